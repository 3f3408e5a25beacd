// Particles in a frame: a particle drawn where its projection says and exactly
// as the rasterizer draws its bitmap alone; what keeps one out of a frame
// (distance, the ground); its shadow by height; its opacity by fade mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "world_drawing/local_projectile_drawing.h"
#include "world_drawing/world_drawing.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "render/rasterizer_fixture.h"
#include "render/render_frame_fixture.h"
#include "render/render_maps.h"
#include "render/render_rasterize.h"
#include "render/render_scene.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;
constexpr int32_t EYE_X = 10000, EYE_Y = 16000, EYE_Z = 3700;

// Draws particles over a flat map, either in a whole frame through render_view or singly through
// surfaces_for and shade_for. Those two leave their view and region in the members, where a test
// can still read them after the call.
class LocalProjectileFrameTest : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		// The sample tags are written before the map is opened and before load_blob looks up its
		// sprite collection.
		ASSERT_TRUE(write_sample_local_effect_tags());
		open_flat_map("particles", 4, 0);
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		// Makes render_view call the procedure below for the particles. TearDown installs the
		// world drawing hooks again, so the replacement does not outlast the test.
		set_local_projectile_drawing_procedure(draw_local_projectiles_of_test);
	}

	void TearDown() override
	{
		install_world_drawing_hooks();
		RenderMapTest::TearDown();
	}

	static void draw_local_projectiles_of_test(view_data *view, mesh_region *region)
	{
		draw_local_projectile_groups(view, region);
	}

	// One standing blob (one view, no rotation), unanimated, natural size.
	int32_t load_blob(uint32_t flags = 0, int16_t fade_mode = 0)
	{
		// Starts from the default definition and changes only what the tests depend on, so the
		// other fields keep valid values.
		local_projectile_group_definition group = *get_default_local_projectile_group_definition();
		group.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
		group.sequence = 0;
		group.flags = _local_projectile_group_not_animated_flag | flags;
		// The group brings no particles of its own; place() adds the single one the tests count.
		group.count = 0;
		group.radius_range = 0;
		group.fade_mode = fade_mode;
		std::vector<uint8_t> bytes = write_local_projectile_group_tag_data(group);
		char name[32];
		// The name is made from the flags and the fade mode, so each variant has a tag of its own
		// and asking again for the same one finds it.
		std::snprintf(name, sizeof(name), "blob %x %d", unsigned(flags), int(fade_mode));
		sample_tag sample = {
			LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		// Written only the first time. A later call with the same arguments goes straight to
		// loading the tag.
		if (tag_file_find(LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, subgroup_tag_from_name(name)) == NONE)
		{
			EXPECT_NE(write_sample_local_tag(&sample), NONE);
		}
		return load_local_projectile_group_definition(subgroup_tag_from_name(name));
	}

	// A group of one particle at the point.
	int16_t place(int32_t definition, const world_point3d &point)
	{
		new_local_projectile_group_data data;
		initialize_new_local_projectile_group_data(&data, int16_t(definition), point);
		int16_t group = new_local_projectile_group(&data);
		EXPECT_NE(group, NONE);
		// The particle is added by hand at the exact point, so the group has one particle whose
		// place is known.
		add_local_projectile_to_group(group, &point);
		return group;
	}

	view_data level_view(bitmap_definition *bitmap)
	{
		return make_view(bitmap, EYE_X, EYE_Y, EYE_Z, 0, 0);
	}

	// Picks the particles out of the list left by the last render_view. The pointers lead into
	// that frame's surfaces, so they must be used before the next frame is rendered.
	static std::vector<const sprite_rectangle_surface *> particle_sprites(void)
	{
		std::vector<const sprite_rectangle_surface *> found;
		for_each_surface(get_render_surface_list(),
			[&](render_surface *surface)
			{
				// Three conditions tell a particle from the rest of the scene: a rectangle, drawn
				// by the sprite routine, with 0xFFFF in the identity bits of its flags.
				if (surface->shape == _surface_shape_rectangle && surface->routine == _rasterize_sprite_rectangle &&
					(surface->flags >> SURFACE_IDENTITY_SHIFT) == 0xFFFF)
					found.push_back(reinterpret_cast<const sprite_rectangle_surface *>(surface));
			});
		return found;
	}

	// The particle drawn alone into a view of its own visible cell.
	size_t surfaces_for(const world_point3d &eye, const world_point3d &point, int32_t definition)
	{
		test_screen screen(WIDTH, HEIGHT, _bitmap_encoding_555);
		view = make_view(screen.bitmap, eye.x, eye.y, eye.z, 0, 0);
		build_view_transform(&view);
		// The pool is reset at the start of the call and not at the end, so the shadow stamps can
		// still be read from the view after it returns.
		reset_render_memory_pool();
		view.surface_buckets = new_surface_buckets();
		clear_surface_buckets(view.surface_buckets);
		// Both lists start empty, so a shadow found afterwards belongs to this particle.
		view.shadow_list = view.light_list = nullptr;
		// A cell is 512 units wide, hence the shift by 9. A point at x = 7000 lies in cell 13, and
		// the row runs from 13 up to but not including 14.
		row = {int16_t(point.x >> 9), int16_t((point.x >> 9) + 1)};
		region = {};
		region.first_row = int16_t(point.y >> 9);
		region.end_row = int16_t(region.first_row + 1);
		region.left = row.start;
		// The region keeps a pointer to the row, which is why the row is a member too and not a
		// local variable.
		region.rows = &row;
		// The group is created at height 0 and only then moved to the height under test, so that
		// creation does not depend on that height.
		int16_t group = place(definition, {point.x, point.y, 0});
		local_projectile_group_data *state = get_local_projectile_group(group);
		state->center.z = point.z;
		// With no offset the particle stands exactly at the group's centre, the point passed to
		// the drawing.
		get_local_projectile(state->first_projectile)->offset = {0, 0, 0};
		local_projectile_drawing drawing = {&view, &region, false, state, get_local_projectile(state->first_projectile),
			&state->center, get_local_projectile_group_definition(definition), 0xFFFF, int16_t(NONE), int16_t(NONE)};
		draw_local_projectile(&drawing);
		// The group can go once it is drawn: the surfaces are already in the buckets, and the next
		// call starts without an old particle.
		delete_local_projectile_group(group);
		surface_list list;
		clear_surface_list(&list);
		merge_surface_buckets(&list, view.surface_buckets);
		size_t count = 0;
		// Counts the surfaces in the buckets. A shadow goes to the view's shadow list and is not
		// among them.
		for_each_surface(&list, [&](render_surface *) { ++count; });
		return count;
	}

	// The shade (the transparency) of the particle's direct or mirrored image.
	uint16_t shade_for(const world_point3d &eye, const world_point3d &point, int32_t definition, bool mirrored)
	{
		test_screen screen(WIDTH, HEIGHT, _bitmap_encoding_555);
		view = make_view(screen.bitmap, eye.x, eye.y, eye.z, 0, 0);
		build_view_transform(&view);
		reset_render_memory_pool();
		view.surface_buckets = new_surface_buckets();
		clear_surface_buckets(view.surface_buckets);
		view.shadow_list = view.light_list = nullptr;
		row = {int16_t(point.x >> 9), int16_t((point.x >> 9) + 1)};
		region = {};
		region.first_row = int16_t(point.y >> 9);
		region.end_row = int16_t(region.first_row + 1);
		region.left = row.start;
		region.rows = &row;
		int16_t group = place(definition, {point.x, point.y, 0});
		local_projectile_group_data *state = get_local_projectile_group(group);
		state->center.z = point.z;
		get_local_projectile(state->first_projectile)->offset = {0, 0, 0};
		// Differs from surfaces_for in passing on whether the mirrored image is wanted.
		local_projectile_drawing drawing = {&view, &region, mirrored, state,
			get_local_projectile(state->first_projectile), &state->center,
			get_local_projectile_group_definition(definition), 0xFFFF, int16_t(NONE), int16_t(NONE)};
		draw_local_projectile(&drawing);
		delete_local_projectile_group(group);
		surface_list list;
		clear_surface_list(&list);
		merge_surface_buckets(&list, view.surface_buckets);
		// Only a placeholder until a sprite is found; the count below makes sure that exactly one
		// was.
		uint16_t shade = 0xFFFF;
		int32_t count = 0;
		for_each_surface(&list,
			[&](render_surface *surface)
			{
				if (surface->routine == _rasterize_sprite_rectangle)
					shade = reinterpret_cast<sprite_rectangle_surface *>(surface)->shade, ++count;
			});
		EXPECT_EQ(count, 1);
		return shade;
	}

	view_data view = {};
	mesh_region region = {};
	mesh_region_row row = {};
};

TEST_F(LocalProjectileFrameTest, AParticleIsDrawnWhereItProjectsAsItsBitmapAlone)
{
	// 1500 units ahead, 100 to the side and 200 below the eye. At a height of 3500 the particle
	// casts no shadow, so the frames with and without it differ only by its sprite.
	const world_point3d point = {EYE_X + 1500, EYE_Y + 100, 3500};
	int32_t blob = load_blob();
	ASSERT_NE(blob, NONE);
	int16_t group = place(blob, point);

	test_screen screen(WIDTH, HEIGHT, _bitmap_encoding_555);
	view_data frame = level_view(screen.bitmap);
	render_view(&frame);
	std::vector<const sprite_rectangle_surface *> sprites = particle_sprites();
	ASSERT_EQ(sprites.size(), 1u);

	// The standing sequence's one instance, projected here.
	const local_projectile_group_definition *definition = get_local_projectile_group_definition(blob);
	int16_t collection = definition->collection_index;
	const bitmap_instance_data *instance = get_collection_bitmap_instance(collection, 16);
	int16_t v[3];
	transform_world_point(&frame, &point, v, false);
	// The divisor is depth: the same offset covers fewer pixels the farther away the point is.
	float k = 1.0f / float(v[2]);
	auto x = [&](int32_t offset)
	{ return int32_t(std::trunc(float(frame.centre_x) - float(v[0] + offset) * float(frame.projection_scale_x) * k)); };
	auto y = [&](int32_t offset)
	{ return int32_t(std::trunc(float(frame.centre_y) + float(v[1] + offset) * float(frame.projection_scale_y) * k)); };
	// The instance's four edges are offsets from the particle's point, added to it in view space
	// before the division by depth.
	const int32_t expected[4] = {
		x(instance->world_left), y(instance->world_top), x(instance->world_right), y(instance->world_bottom)};
	// A reference into the first frame's list, so it is compared here, before the second
	// render_view replaces that list.
	const rectangle_surface_bounds &bounds = sprites[0]->bounds;
	ASSERT_EQ((std::vector<int32_t>{bounds.left, bounds.top, bounds.right, bounds.bottom}),
		(std::vector<int32_t>(expected, expected + 4)));
	// A rectangle only a few pixels wide would leave the pixel comparison below with little to
	// prove.
	ASSERT_GT(expected[2] - expected[0], 10);

	// The same frame with the group hidden, and the bitmap alone through the
	// rasterizer in the same rectangle.
	test_screen without(WIDTH, HEIGHT, _bitmap_encoding_555);
	// Hiding the group leaves the rest of the scene unchanged, which gives the background for the
	// pixels the particle does not cover.
	get_local_projectile_group(group)->flags |= _local_projectile_group_invisible_flag;
	view_data again = level_view(without.bitmap);
	render_view(&again);
	EXPECT_TRUE(particle_sprites().empty());

	test_screen reference(WIDTH, HEIGHT, _bitmap_encoding_555);
	view_data alone = level_view(reference.bitmap);
	// No render_view runs for this view, so its transform has to be built here before the
	// rasterizer uses it.
	build_view_transform(&alone);
	reset_render_memory_pool();
	surface_list list;
	clear_surface_list(&list);
	int16_t color_table =
		get_collection_reference_definition(definition->collection_reference_index)->shading_table_indexes[0];
	// The edges are passed as left, right, top, bottom, while the array holds left, top, right,
	// bottom; hence the indexes 0, 2, 1, 3.
	add_rectangle_surface(instance, &list, collection, color_table, 0, int16_t(expected[0]), int16_t(expected[2]),
		int16_t(expected[1]), int16_t(expected[3]), -1500);
	rasterize_surface_list(&alone, &list);

	int32_t particle_pixels = 0;
	for (int32_t py = 0; py < HEIGHT; ++py)
		for (int32_t px = 0; px < WIDTH; ++px)
		{
			uint16_t drawn = reference.pixel(px, py);
			// A pixel that no longer holds the marker was drawn by the bitmap, and the frame must
			// show the same value there. Everywhere else the frame must match the one without the
			// particle, which also covers the bitmap's transparent pixels.
			if (drawn != SCREEN_MARKER)
			{
				ASSERT_TRUE(px >= expected[0] && px < expected[2] && py >= expected[1] && py < expected[3]);
				ASSERT_EQ(screen.pixel(px, py), drawn) << px << ", " << py;
				++particle_pixels;
			}
			else
			{
				ASSERT_EQ(screen.pixel(px, py), without.pixel(px, py)) << px << ", " << py;
			}
		}
	// Makes sure the bitmap drew something; with an empty reference the loop would compare nothing
	// but background.
	EXPECT_GT(particle_pixels, 50);
}

TEST_F(LocalProjectileFrameTest, DistanceAndGroundKeepParticlesOut)
{
	int32_t blob = load_blob();
	// The same blob with one flag more, so a different result at the same point can only come from
	// that flag.
	int32_t buried = load_blob(_local_projectile_group_drawn_below_ground_flag);
	const world_point3d eye = {4000, 16000, 800};
	// Ahead along +x, at 29,000 and at 30,720 units: the first only.
	EXPECT_EQ(surfaces_for(eye, {eye.x + 29000, eye.y, 300}, blob), 1u);
	// 30,720 units is 60 cells of 512, so the drawing limit lies above 29,000 and no higher than
	// this.
	EXPECT_EQ(surfaces_for(eye, {eye.x + 30720, eye.y, 300}, blob), 0u);
	// Ten units under the ground: only with the flag that draws it anyway.
	EXPECT_EQ(surfaces_for(eye, {eye.x + 3000, eye.y, -10}, blob), 0u);
	EXPECT_EQ(surfaces_for(eye, {eye.x + 3000, eye.y, -10}, buried), 1u);
	// Behind the eye: nothing.
	EXPECT_EQ(surfaces_for(eye, {eye.x - 3000, eye.y, 300}, blob), 0u);
}

TEST_F(LocalProjectileFrameTest, ShadowsWeakenAndShiftWithHeight)
{
	int32_t blob = load_blob();
	const world_point3d eye = {4000, 16000, 800};
	const struct
	{
		int32_t height;
		uint16_t strength; // 0: no shadow
		// How far the shadow moves along both x and y: half the height, so 1536 gives 768.
		int32_t shift;
	} rows[] = {{0, 65279, 0}, {1536, 32640, 768}, {3072, 0, 0}, {4000, 0, 0}};
	// The strength falls evenly to nothing at 3072. At 1536, half of that, it is 32640, half of
	// the 65279 on the ground.
	for (const auto &row : rows)
	{
		world_point3d point = {eye.x + 3000, eye.y + 40, row.height};
		// Called for the shadow it leaves in the view; the surface count is not needed here.
		surfaces_for(eye, point, blob);
		const auto *stamp = static_cast<const volatile_map_stamp *>(view.shadow_list);
		if (!row.strength)
		{
			EXPECT_EQ(stamp, nullptr) << row.height;
			continue;
		}
		ASSERT_NE(stamp, nullptr) << row.height;
		EXPECT_EQ(stamp->strength, row.strength) << row.height;
		// The sample shadow's corner lies 768 units back and 384 up from the point.
		EXPECT_EQ(stamp->x, point.x + row.shift - region.left * 512 - 768) << row.height;
		// Stamps are placed relative to the region's corner. For the first row, x is 7000 - 13 x
		// 512 - 768 = -424 and y is 16040 - 31 x 512 - 384 = -216.
		EXPECT_EQ(stamp->y, point.y + row.shift - region.first_row * 512 - 384) << row.height;
	}
}

TEST_F(LocalProjectileFrameTest, OpacityFollowsTheFadeMode)
{
	// Lifetime 40 ticks; the standing sequence's one frame at 4 ticks.
	const struct
	{
		// Modes 1 and 3 follow the age over the lifetime, rising and falling; 2 and 4 do the same
		// within one animation frame. Mode 0 stays at full opacity, and so does 9, a value outside
		// these.
		int16_t mode;
		int32_t age, expiration;
		int8_t tick;
		// At age 10 of 40 a quarter of 65536 is 16384, and the falling mode gives 65535 - 16384 =
		// 49151. The full value is held at 65535 to fit 16 bits. A lifetime of 0 counts as over,
		// so mode 3 gives 0 there.
		uint16_t opacity;
	} rows[] = {{0, 10, 40, 0, 65535}, {1, 10, 40, 0, 16384}, {1, 40, 40, 0, 65535}, {3, 10, 40, 0, 49151},
		{3, 40, 40, 0, 0}, {3, 0, 0, 0, 0}, {2, 0, 40, 1, 16384}, {2, 0, 40, 4, 65535}, {4, 0, 40, 1, 49151},
		{4, 0, 40, 4, 0}, {9, 10, 40, 1, 65535}};
	for (const auto &row : rows)
	{
		int32_t index = load_blob(0, row.mode);
		ASSERT_NE(index, NONE);
		local_projectile_data particle;
		// Fields not set below are zero, so the result depends only on the row and the four ticks
		// per frame.
		std::memset(&particle, 0, sizeof(particle));
		particle.ticks_per_frame = 4;
		particle.tick_in_frame = row.tick;
		particle.age = row.age;
		particle.expiration_time = row.expiration;
		EXPECT_EQ(get_local_projectile_opacity(&particle, get_local_projectile_group_definition(index)), row.opacity)
			<< row.mode << " " << row.age << " " << int(row.tick);
	}
}
} // namespace

TEST_F(LocalProjectileFrameTest, TheMediaDimsMirroredParticlesOnly)
{
	int32_t blob = load_blob();
	ASSERT_NE(blob, NONE);
	const int16_t media = get_mesh_header()->media_definition_index;
	ASSERT_NE(media, NONE);
	const world_point3d eye = {4000, 16000, 800};
	const world_point3d point = {eye.x + 3000, eye.y, 300};
	// Full opacity is 65535 x 65535 / 65536; the reflection keeps the share
	// of it the media lets through.
	const int64_t opacity = int64_t(65535) * 65535 / 65536;
	for (uint16_t media_opacity : {uint16_t(0), uint16_t(0x4000), uint16_t(0xC000)})
	{
		// The field is signed, so 0xC000 is stored as a negative number and has to be read back as
		// unsigned to mean 49152.
		get_media_definition(media)->reflection_tint = int16_t(media_opacity);
		// The direct image ignores the media: full opacity comes to 65534, so the shade is 1 in
		// all three passes.
		EXPECT_EQ(shade_for(eye, point, blob, false), 65535 - opacity) << media_opacity;
		// Shade is the complement of opacity. With 0x4000 the media lets 49151 parts through,
		// 65534 x 49151 / 65536 is 49149, and the shade is 16386. Even a media value of 0 costs
		// one unit in rounding and gives 2.
		EXPECT_EQ(shade_for(eye, point, blob, true), 65535 - opacity * (65535 - media_opacity) / 65536)
			<< media_opacity;
	}
}
