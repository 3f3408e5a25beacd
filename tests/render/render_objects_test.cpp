// Objects in a frame: a sprite drawn where its projection says and exactly as
// the rasterizer draws its bitmap alone, picked under a point, kept out when
// too near, hidden, reflected or selected; shadows by height; quads built
// from bitmap instances; the destination indicators; the game flag list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/graphics/shapes.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "rasterizer_fixture.h"
#include "render/pick.h"
#include "render/render_clip.h"
#include "render/render_maps.h"
#include "render/render_geometry.h"
#include "render/render_objects.h"
#include "world_drawing/world_drawing.h"
#include "render/render_rasterize.h"
#include "render/render_region.h"
#include "render/render_wireframe.h"
#include "render_frame_fixture.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;
// Tests place objects by offsets from this eye. The view looks along +x, so an amount added to
// EYE_X is depth and an amount added to EYE_Y is sideways. Cells are 512 units wide, so the eye is
// in cell (10000 >> 9, 16000 >> 9) = (19, 31).
constexpr int32_t EYE_X = 10000, EYE_Y = 16000, EYE_Z = 3700;

class ObjectFrameTest : public RenderMapTest
{
  protected:
	// The order matters: the sample tags are written before load_sample_sprite asks for them, and
	// the map is open before any test places an object on it. A failed ASSERT leaves SetUp early
	// and the test body is then not run.
	void SetUp() override
	{
		RenderMapTest::SetUp();
		ASSERT_TRUE(write_sample_sprite_tags());
		open_flat_map("sprites", 2, 0);
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		ASSERT_TRUE(load_sample_sprite(&collection, &definition));
		initialize_game_data();
	}

	// A standing blob (one view, 24 x 24 pixels) at the point.
	int16_t place(int32_t x, int32_t y, int32_t z, uint32_t flags = 0)
	{
		// The request starts zeroed, so a field not set here is 0. Every object starts as scenery
		// without an owner; tests that need a unit or a game flag overwrite the owner afterwards.
		new_object_data request = {};
		request.definition = definition;
		request.owner = _object_is_scenery;
		request.owner_index = int16_t(NONE);
		request.scale = OBJECT_FACTOR_ONE;
		request.location.location = {x, y, z};
		request.collection = collection;
		int16_t index = new_object(&request);
		EXPECT_NE(index, NONE);
		set_object_shape(index, 0, SHAPE_RATE_ONE, 0, 0, 0);
		// The flags are OR-ed in after creation, so whatever new_object and set_object_shape put
		// there is kept.
		get_object(index)->flags |= flags;
		return index;
	}

	// Looking along +x, level.
	view_data level_view(bitmap_definition *bitmap)
	{
		return make_view(bitmap, EYE_X, EYE_Y, EYE_Z, 0, 0);
	}

	// Finds an object's sprites in the last rendered frame by the object index kept in the upper
	// bits of the surface flags. The cast to int16_t turns 0xFFFF into -1, so passing NONE finds
	// the sprites that belong to no object. The pointers refer to that frame's surfaces, so use
	// them before rendering again.
	std::vector<const render_surface *> object_surfaces(int16_t object_index)
	{
		std::vector<const render_surface *> found;
		for_each_surface(get_render_surface_list(),
			[&](render_surface *surface)
			{
				if (surface->shape == _surface_shape_rectangle && surface->routine == _rasterize_sprite_rectangle &&
					int16_t(surface->flags >> SURFACE_IDENTITY_SHIFT) == object_index)
					found.push_back(surface);
			});
		return found;
	}

	int16_t collection = int16_t(NONE);
	int16_t definition = int16_t(NONE);
	test_screen screen{WIDTH, HEIGHT, _bitmap_encoding_555};
};

// The sprite's screen rectangle by the projection: left, top, right, bottom.
std::vector<int32_t> projected_rectangle(
	const view_data *view, const world_point3d &point, const bitmap_instance_data *instance)
{
	// A point ahead of the eye has a negative v[2], which makes k negative. That is why x
	// subtracts and y adds: a larger sideways offset then moves right, and a larger height moves
	// up, to a smaller row. Both results are cut toward zero, and the comparison with the drawn
	// bounds is exact.
	int16_t v[3];
	transform_world_point(view, &point, v, false);
	float k = 1.0f / float(v[2]);
	auto x = [&](int32_t offset)
	{ return int32_t(std::trunc(float(view->centre_x) - float(v[0] + offset) * float(view->projection_scale_x) * k)); };
	auto y = [&](int32_t offset)
	{ return int32_t(std::trunc(float(view->centre_y) + float(v[1] + offset) * float(view->projection_scale_y) * k)); };
	return {x(instance->world_left), y(instance->world_top), x(instance->world_right), y(instance->world_bottom)};
}

// Compares three screens pixel by pixel: the full frame, the same frame with the blob hidden, and
// the bitmap drawn alone. Where the lone bitmap wrote a pixel the frame must equal it; everywhere
// else the frame must equal the one without the blob.
TEST_F(ObjectFrameTest, ASpriteIsDrawnWhereItProjectsAsItsBitmapAlone)
{
	// High above the ground: no shadow reaches it.
	const world_point3d point = {EYE_X + 1500, EYE_Y + 100, 3500};
	int16_t blob = place(point.x, point.y, point.z);
	view_data view = level_view(screen.bitmap);
	render_view(&view);
	std::vector<const render_surface *> surfaces = object_surfaces(blob);
	ASSERT_EQ(surfaces.size(), 1u);
	const auto *sprite = reinterpret_cast<const sprite_rectangle_surface *>(surfaces[0]);
	const bitmap_instance_data *instance = get_collection_bitmap_instance(collection, 16);
	std::vector<int32_t> expected = projected_rectangle(&view, point, instance);
	ASSERT_EQ(
		(std::vector<int32_t>{sprite->bounds.left, sprite->bounds.top, sprite->bounds.right, sprite->bounds.bottom}),
		expected);
	// Guards against a rectangle that is empty or a few pixels wide, with which the pixel
	// comparison below would prove little.
	ASSERT_LT(expected[0], expected[2]);
	ASSERT_GT(expected[2] - expected[0], 10);

	// The frame again without the sprite.
	test_screen without(WIDTH, HEIGHT, _bitmap_encoding_555);
	// The object is hidden by a flag instead of being deleted, so its index stays valid. The flag
	// is cleared after the render because the picking part needs the blob back in the frame.
	get_object(blob)->flags |= _object_not_drawn_flag;
	view_data again = level_view(without.bitmap);
	render_view(&again);
	get_object(blob)->flags &= ~_object_not_drawn_flag;

	// The reference: the bitmap alone, through the rasterizer, in the same
	// rectangle over an empty screen.
	test_screen reference(WIDTH, HEIGHT, _bitmap_encoding_555);
	view_data alone = level_view(reference.bitmap);
	// No render_view runs for this screen, so the view transform, the memory pool and the list are
	// prepared by hand, in that order, before a surface is added. The expected rectangle is a
	// copy, so nothing reads the first frame's surfaces once the pool is reset.
	build_view_transform(&alone);
	reset_render_memory_pool();
	surface_list list;
	clear_surface_list(&list);
	// The bounds are passed as left, right, top, bottom, while the expected vector holds left,
	// top, right, bottom; hence the indices 0, 2, 1, 3. The last argument is the view depth,
	// negative because the blob is 1500 units ahead.
	add_rectangle_surface(instance, &list, collection, 0, 0, int16_t(expected[0]), int16_t(expected[2]),
		int16_t(expected[1]), int16_t(expected[3]), -1500);
	rasterize_surface_list(&alone, &list);

	int32_t sprite_pixels = 0;
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x)
		{
			// Right and bottom are exclusive, as in the rasterizer: a sprite from 10 to 20 covers
			// columns 10 to 19.
			bool inside = x >= expected[0] && x < expected[2] && y >= expected[1] && y < expected[3];
			uint16_t drawn = reference.pixel(x, y);
			// A pixel still holding the marker was not written by the lone bitmap, so it is either
			// outside the rectangle or transparent. Transparent pixels inside the rectangle must
			// let the ground show through, which the other branch checks.
			if (drawn != SCREEN_MARKER)
			{
				ASSERT_TRUE(inside) << x << ", " << y;
				ASSERT_EQ(screen.pixel(x, y), drawn) << x << ", " << y;
				++sprite_pixels;
			}
			else
			{
				ASSERT_EQ(screen.pixel(x, y), without.pixel(x, y)) << x << ", " << y;
			}
		}
	// Makes sure the loop really compared sprite pixels; a bitmap that drew nothing would pass
	// every comparison above.
	EXPECT_GT(sprite_pixels, 50);

	// Picking: the object is under the middle of its sprite, and nothing of
	// it outside its rectangle.
	render_view(&view);
	// The pick receives no view, so it works on what was rendered last. Without the render just
	// above, that would be the frame in which the blob was hidden.
	pick_data pick;
	start_pick_by_point(&pick, int16_t((expected[0] + expected[2]) / 2), int16_t((expected[1] + expected[3]) / 2),
		_pick_by_point_flag | _pick_objects_flag);
	EXPECT_EQ(pick_next(&pick), _pick_object);
	EXPECT_EQ(pick.object, blob);
	start_pick_by_point(
		&pick, int16_t(expected[2] + 40), int16_t(expected[3] + 40), _pick_by_point_flag | _pick_objects_flag);
	EXPECT_EQ(pick_next(&pick), _pick_nothing);
}

TEST_F(ObjectFrameTest, WhichObjectsMakeSurfaces)
{
	// Each row places one blob relative to the eye, renders, and counts the sprites that carry its
	// index. Every row shares the view, so only the position or the flags can change the count.
	struct case_row
	{
		const char *name;
		int32_t dx, dy, z;
		uint32_t flags;
		size_t surfaces;
	};
	// The first row is the control: the flag rows use its exact position, so their 0 comes from
	// the flag alone. The sideways row lies 3000 across at depth 1500, about 63 degrees off the
	// view axis.
	const case_row rows[] = {
		{"ahead", 1500, 0, 3500, 0, 1},
		{"34 units ahead", 34, 0, 3700, 0, 0},
		{"behind", -1500, 0, 3500, 0, 0},
		{"far off to the side", 1500, 3000, 3500, 0, 0},
		{"invisible", 1500, 0, 3500, _object_invisible_flag, 0},
		{"not drawn", 1500, 0, 3500, _object_not_drawn_flag, 0},
		{"reflection only, over dry ground", 1500, 0, 3500, _object_reflection_only_flag, 0},
	};
	for (const case_row &row : rows)
	{
		int16_t blob = place(EYE_X + row.dx, EYE_Y + row.dy, row.z, row.flags);
		view_data view = level_view(screen.bitmap);
		render_view(&view);
		// EXPECT is used so that one failing row doesn't hide the results of those after it; the
		// name in the message tells which row failed.
		EXPECT_EQ(object_surfaces(blob).size(), row.surfaces) << row.name;
		// The blob is removed so that the next row's frame holds only its own object.
		delete_object(blob);
	}
	// A view that hides objects draws none.
	int16_t blob = place(EYE_X + 1500, EYE_Y, 3500);
	view_data view = level_view(screen.bitmap);
	// The blob stands where the "ahead" row got one surface, so an empty result can only come from
	// this view flag.
	view.flags |= _view_objects_hidden_flag;
	render_view(&view);
	EXPECT_TRUE(object_surfaces(blob).empty());
}

TEST_F(ObjectFrameTest, ReflectionsAndAttachedObjects)
{
	// Over a reflecting cell whose water lies at 0, a blob at 300 shows
	// twice: upright, and mirrored below the surface with permutation 3.
	const int32_t x = EYE_X + 4000, y = EYE_Y;
	// The shift by 9 turns world units into cells: x = 14000 gives cell 27 and y = 16000 gives
	// cell 31. The cell under the blob needs both the flag and a media height, since the height is
	// the level the reflection is mirrored about.
	get_mesh_cell(x >> 9, y >> 9)->flags |= _mesh_cell_reflective_flag;
	get_mesh_cell(x >> 9, y >> 9)->media_height = 0;
	int16_t blob = place(x, y, 300);
	int16_t rider = place(x, y + 40, 300);
	attach_parasitic_object(blob, rider);
	view_data view = level_view(screen.bitmap);
	// Brings the eye down from 3700 to 350, 50 units above the blob's base, so the blob at depth
	// 4000 and its mirror image below the water are both near the middle of the view.
	view.eye.location.z = 350;
	render_view(&view);
	std::vector<const render_surface *> surfaces = object_surfaces(blob);
	ASSERT_EQ(surfaces.size(), 2u);
	const sprite_rectangle_surface *upright = nullptr, *reflected = nullptr;
	// The flag chooses which pointer is assigned, so the order of the two surfaces in the list
	// doesn't matter. Two surfaces of the same kind would leave the other pointer null, which the
	// next assertion catches.
	for (const render_surface *surface : surfaces)
		(surface->flags & _surface_reflected_flag ? reflected : upright) =
			reinterpret_cast<const sprite_rectangle_surface *>(surface);
	ASSERT_TRUE(upright && reflected);
	EXPECT_EQ(upright->head.flags & (_surface_flipped_flag | _surface_reflected_flag), 0u);
	EXPECT_TRUE(reflected->head.flags & _surface_flipped_flag);
	EXPECT_EQ(reflected->permutation, 3);
	// Rows grow downward, so a larger top means lower on the screen. Mirroring about the water
	// changes height only, which is why the left edges must be equal.
	EXPECT_GT(reflected->bounds.top, upright->bounds.top);
	EXPECT_EQ(reflected->bounds.left, upright->bounds.left);
	// The attached object is drawn with its parent, upright only.
	std::vector<const render_surface *> rider_surfaces = object_surfaces(rider);
	ASSERT_EQ(rider_surfaces.size(), 1u);
	EXPECT_FALSE(rider_surfaces[0]->flags & _surface_reflected_flag);
	// No reflection where the view turns reflections off.
	view.flags |= _view_media_does_not_reflect_flag;
	render_view(&view);
	EXPECT_EQ(object_surfaces(blob).size(), 1u);

	// A reflection-only object shows only its reflection, not turned over.
	get_object(blob)->flags |= _object_reflection_only_flag;
	// Reflections were switched off for the check before this one and have to be allowed again,
	// otherwise this object would have nothing to show at all.
	view.flags &= ~_view_media_does_not_reflect_flag;
	render_view(&view);
	surfaces = object_surfaces(blob);
	ASSERT_EQ(surfaces.size(), 1u);
	EXPECT_TRUE(surfaces[0]->flags & _surface_reflected_flag);
	// This is the difference from the ordinary reflection above, which carries both flags: here
	// the sprite is marked as reflected but is not flipped.
	EXPECT_FALSE(surfaces[0]->flags & _surface_flipped_flag);
}

TEST_F(ObjectFrameTest, ReflectionsOfStillObjectsRippleWithTheWater)
{
	const int32_t x = EYE_X + 4000, y = EYE_Y;
	get_mesh_cell(x >> 9, y >> 9)->flags |= _mesh_cell_reflective_flag;
	get_mesh_cell(x >> 9, y >> 9)->media_height = 0;
	int16_t blob = place(x, y, 300);
	int16_t media_index = get_mesh_header()->media_definition_index;
	ASSERT_NE(media_index, NONE);
	media_definition *media = get_media_definition(media_index);
	// The media definition is changed in place, so its two wave values are saved here and put back
	// at the end. As used below, entry 2 is the amplitude of the z wave and entry 5 its frequency.
	const int16_t z_wave[2] = {media->unused_104[2], media->unused_104[5]};
	view_data view = level_view(screen.bitmap);
	view.eye.location.z = 350;
	// Renders a new frame and returns the reflection's left, top, right and bottom. Without a
	// reflection it records a failure and returns an empty vector, which is why the loop below
	// checks the size before it indexes.
	auto reflected_bounds = [&]
	{
		render_view(&view);
		for (const render_surface *surface : object_surfaces(blob))
			if (surface->flags & _surface_reflected_flag)
			{
				const auto *sprite = reinterpret_cast<const sprite_rectangle_surface *>(surface);
				return std::vector<int32_t>{
					sprite->bounds.left, sprite->bounds.top, sprite->bounds.right, sprite->bounds.bottom};
			}
		ADD_FAILURE() << "no reflection";
		return std::vector<int32_t>{};
	};
	// With amplitude 0 the water is flat, which gives the bounds that both cases are compared
	// with.
	media->unused_104[2] = 0;
	std::vector<int32_t> calm = reflected_bounds();
	// The z wave: amplitude 1200 at frequency 1.
	media->unused_104[2] = 1200;
	media->unused_104[5] = 1;
	// A wave passes through zero at some places and times. If its offset were 0 at this point, the
	// standing blob would match the calm bounds and the ripple case would fail for no good reason.
	ASSERT_NE(media_wave_offset(x, y, 2), 0);
	struct
	{
		const char *name;
		int16_t velocity_x;
		bool ripples;
	} cases[] = {{"standing still", 0, true}, {"moving", 3, false}};
	for (const auto &c : cases)
	{
		// Each case sets the velocity itself. With velocity 3 the reflection must return to the
		// calm bounds although the wave is still running, so motion alone turns the ripple off.
		get_object(blob)->location.velocity.x = c.velocity_x;
		std::vector<int32_t> bounds = reflected_bounds();
		EXPECT_EQ(bounds != calm, c.ripples) << c.name;
		// Only the height changes, never the sides.
		if (bounds.size() == 4)
		{
			EXPECT_EQ(bounds[0], calm[0]) << c.name;
		}
	}
	media->unused_104[2] = z_wave[0];
	media->unused_104[5] = z_wave[1];
}

TEST_F(ObjectFrameTest, ObjectsInWaterAreCutAtItsSurface)
{
	// The whole map under water 200 deep by its coverage: every texel row
	// turns covered at texel 0 and runs to its end.
	const int32_t texels = get_mesh_width() * 8;
	std::vector<int16_t> region;
	for (int32_t row = 0; row < get_mesh_height() * 8; ++row) region.insert(region.end(), {0, int16_t(texels)});
	dispose_media_coverage();
	// The size is given in bytes, hence the factor 2 for int16_t. Each texel row adds two values,
	// so a mesh 64 cells high would give 512 rows, 1024 values and 2048 bytes.
	ASSERT_TRUE(initialize_media_coverage(region.data(), int32_t(region.size() * 2)));
	// Locals are destroyed in reverse order, so this object, declared after the region, drops the
	// coverage while the vector's memory still exists. Its destructor also runs when an ASSERT
	// leaves the test early. Keep it below the region's declaration.
	struct restore
	{
		~restore()
		{
			dispose_media_coverage();
			initialize_media_coverage(nullptr, 0);
		}
	} restore_before_the_region_goes;
	const int32_t x = EYE_X + 3000, y = EYE_Y;
	// Coverage says where water is but not how high, so the cells need the media flags and the
	// height as well. The point is in cell (25, 31), and its neighbours are set too: columns 24 to
	// 26, rows 30 to 32.
	for (int32_t cy = (y >> 9) - 1; cy <= (y >> 9) + 1; ++cy)
		for (int32_t cx = (x >> 9) - 1; cx <= (x >> 9) + 1; ++cx)
		{
			get_mesh_cell(cx, cy)->flags |= _mesh_cell_media_flags;
			get_mesh_cell(cx, cy)->media_height = 200;
		}

	// Half under (100 .. 210): cut at the screen row of the surface above
	// its point (the clipper then keeps the rows on the screen); sticking
	// out, it still casts its shadow.
	int16_t wading = place(x, y, 100);
	view_data view = level_view(screen.bitmap);
	view.eye.location.z = 600;
	render_view(&view);
	std::vector<const render_surface *> surfaces = object_surfaces(wading);
	ASSERT_EQ(surfaces.size(), 1u);
	const auto *sprite = reinterpret_cast<const sprite_rectangle_surface *>(surfaces[0]);
	const world_point3d surface_point = {x, y, 200};
	int16_t v[3];
	transform_world_point(&view, &surface_point, v, false);
	// The expected cut is the screen row of the water surface at the blob's own depth. With the
	// eye at 600 and the water at 200, v[1] is about -400 and v[2] about -3000, so the quotient is
	// positive and the row lies below the centre. The product is taken in 32 bits because it can
	// exceed an int16_t.
	EXPECT_EQ(sprite->bounds.clip_bottom, view.centre_y + int32_t(v[1]) * view.projection_scale_y / v[2]);
	EXPECT_LE(sprite->bounds.clip_top, 0);
	// The cut has to fall strictly between the sprite's top and bottom. Otherwise the sprite would
	// be wholly shown or wholly hidden, and the case would not test a partial cut.
	EXPECT_GT(sprite->bounds.clip_bottom, sprite->bounds.top);
	EXPECT_LT(sprite->bounds.clip_bottom, sprite->bounds.bottom);
	EXPECT_NE(view.shadow_list, nullptr);

	// Wholly under: nothing of a scenery object is left to draw, and no
	// shadow falls.
	get_object(wading)->location.location.z = 0;
	// The blob is 110 units high, so from 0 it reaches 110 and stays under the water at 200.
	// Rebuilding the view puts the eye back at EYE_Z, so its height has to be set again.
	view = level_view(screen.bitmap);
	view.eye.location.z = 600;
	render_view(&view);
	EXPECT_TRUE(object_surfaces(wading).empty());
	EXPECT_EQ(view.shadow_list, nullptr);
	// A view that hides media cuts nothing.
	view.flags |= _view_media_hidden_flag;
	render_view(&view);
	ASSERT_EQ(object_surfaces(wading).size(), 1u);
	// A clip row at or past the screen's height cuts nothing, so the whole sprite is drawn
	// although its object is still under water.
	EXPECT_GE(reinterpret_cast<const sprite_rectangle_surface *>(object_surfaces(wading)[0])->bounds.clip_bottom,
		view.screen_height);
}

TEST_F(ObjectFrameTest, SelectedObjectsGetAFourStripBox)
{
	int16_t blob = place(EYE_X + 1500, EYE_Y, 3500, _object_selected_flag);
	view_data view = level_view(screen.bitmap);
	render_view(&view);
	std::vector<const transparent_rectangle_surface *> strips;
	for_each_surface(get_render_surface_list(),
		[&](render_surface *surface)
		{
			if (surface->routine == _rasterize_transparent_rectangle)
				strips.push_back(reinterpret_cast<const transparent_rectangle_surface *>(surface));
		});
	// The box is four separate strips, one for each side. The count is asserted first because the
	// loop after it would pass on an empty list.
	ASSERT_EQ(strips.size(), 4u);
	for (const transparent_rectangle_surface *strip : strips)
	{
		EXPECT_EQ(strip->transparency, SELECTION_TRANSPARENCY);
		int32_t w = strip->bounds.right - strip->bounds.left, h = strip->bounds.bottom - strip->bounds.top;
		// Each strip is one pixel thick: the upright sides have width 1 and the level sides have
		// height 1.
		EXPECT_TRUE(w == 1 || h == 1);
	}
	// Under the pointer only: the lighter box.
	get_object(blob)->flags = (get_object(blob)->flags & ~_object_selected_flag) | _object_highlighted_flag;
	render_view(&view);
	for_each_surface(get_render_surface_list(),
		[&](render_surface *surface)
		{
			if (surface->routine == _rasterize_transparent_rectangle)
			{
				EXPECT_EQ(reinterpret_cast<const transparent_rectangle_surface *>(surface)->transparency,
					HIGHLIGHT_TRANSPARENCY);
			}
		});
	// The blob is still highlighted, so this view flag is what keeps its box out of the list.
	view.flags |= _view_no_selection_boxes_flag;
	render_view(&view);
	for_each_surface(get_render_surface_list(),
		[&](render_surface *surface) { EXPECT_NE(surface->routine, _rasterize_transparent_rectangle); });
}

// Units are boxed in the colour of their relation, which the simulation
// answers, in the interface's colours; a marked unit gets an opaque orange
// frame one pixel outside the box. Other objects take colour 5.
TEST_F(ObjectFrameTest, UnitBoxesTakeTheirRelationsColour)
{
	int16_t blob = place(EYE_X + 1500, EYE_Y, 3500, _object_selected_flag);
	get_object(blob)->owner = _object_is_unit;
	// The hook is asked about the unit, which is the owner index, not the object index; 7 is set
	// here so that the test can tell which of them was passed.
	get_object(blob)->owner_index = 7;
	// Static because the hooks are plain function pointers: a lambda that captured a local could
	// not be converted to one, while a static can be used without capture.
	static int16_t asked_unit;
	// The second hook encodes the requested colour index in the red channel, so a strip's red
	// tells which index was asked for: 3000 means index 3 and 5000 means index 5.
	render_object_hooks hooks = {[](int16_t unit) -> unit_selection_style
		{
			asked_unit = unit;
			return {_enemy_selection_color, true};
		},
		[](int16_t index, rgb_color *color)
		{
			*color = {uint16_t(index * 1000), 2, 3, 0};
			return true;
		}};
	install_render_object_hooks(&hooks);
	// Puts the usual hooks back when the test ends, also after a failed ASSERT. It is declared
	// after the hooks and so destroyed before them, which means the installed hooks never outlive
	// the local they came from.
	struct restore_hooks
	{
		~restore_hooks()
		{
			install_world_drawing_hooks();
		}
	} restore;
	view_data view = level_view(screen.bitmap);
	auto strips = [&]()
	{
		render_view(&view);
		std::vector<const transparent_rectangle_surface *> found;
		for_each_surface(get_render_surface_list(),
			[&](render_surface *surface)
			{
				if (surface->routine == _rasterize_transparent_rectangle)
					found.push_back(reinterpret_cast<const transparent_rectangle_surface *>(surface));
			});
		return found;
	};
	std::vector<const transparent_rectangle_surface *> found = strips();
	EXPECT_EQ(asked_unit, 7);
	ASSERT_EQ(found.size(), 8u);
	int16_t box_left = INT16_MAX, frame_left = INT16_MAX;
	int32_t box = 0, frame = 0;
	for (const transparent_rectangle_surface *strip : found)
	{
		// Strips are told apart by colour and transparency, not by their order in the list. The
		// smallest left edge of each group is that of its left side, and the frame's must be one
		// pixel further out than the box's.
		if (strip->red == 3000 && strip->green == 2 && strip->transparency == SELECTION_TRANSPARENCY)
			++box, box_left = std::min(box_left, strip->bounds.left);
		if (strip->red == 65535 && strip->green == 32767 && strip->blue == 0 && strip->transparency == 0)
			++frame, frame_left = std::min(frame_left, strip->bounds.left);
	}
	EXPECT_EQ(box, 4);
	EXPECT_EQ(frame, 4);
	EXPECT_EQ(frame_left, box_left - 1);

	// The same object is now scenery, though its owner index is still 7. The mark belongs to
	// units, so the four frame strips disappear and the box takes colour 5.
	get_object(blob)->owner = _object_is_scenery;
	found = strips();
	ASSERT_EQ(found.size(), 4u);
	for (const transparent_rectangle_surface *strip : found) EXPECT_EQ(strip->red, 5000);
}

TEST_F(ObjectFrameTest, ShadowsFadeWithHeightAndStayInsideTheRegion)
{
	struct strength_case
	{
		int32_t height;
		bool light;
		uint16_t strength;
		int32_t shift;
	};
	// Above the ground, strength falls over 3072 units. At 100 the loss is 65536 * 100 / 3072 =
	// 2133, leaving 63403, and the shift is 2133 * 1536 / 65536, cut to 49. At height 0 the full
	// 65536 doesn't fit in 16 bits, so 65535 is expected. Below the ground the range is 512, for a
	// light 1024, and neither row set has a shift.
	const strength_case cases[] = {{0, false, 65535, 0}, {-256, false, 32768, 0}, {-512, false, 0, 0},
		{1536, false, 32768, 768}, {3072, false, 0, 1536}, {512, true, 32768, 0}, {1024, true, 0, 0},
		{100, false, 63403, 49}};
	for (const strength_case &c : cases)
	{
		// Starts at -1, a value no row expects, so a call that never wrote the shift would be
		// noticed.
		int32_t shift = -1;
		EXPECT_EQ(get_object_shadow_strength(c.height, c.light, &shift), c.strength) << c.height;
		EXPECT_EQ(shift, c.shift) << c.height;
	}

	// Stamps near the region's far edge are dropped rather than wrapped to
	// its near side.
	struct stamp_case
	{
		int32_t x, y, shift;
		bool kept;
		int16_t stamp_x, stamp_y;
	};
	// The region starts at cell (10, 4), which is world point (5120, 2048). The two offsets are
	// stored shifted left by 10 and stand for 768 and 384 units.
	mesh_region region = {};
	region.left = 10;
	region.first_row = 4;
	shadow_map_data shadow = {};
	shadow.values[_shadow_map_x_offset] = 768 << 10;
	shadow.values[_shadow_map_y_offset] = 384 << 10;
	// A stamp's position is the point minus the region's origin, minus the offset, plus the shift,
	// and it must fit in an int16_t. The first row gives 1000 - 768 = 232 and 1000 - 384 = 616.
	// The second reaches exactly 32767, and one more unit of shift drops it. At the low end -32000
	// - 768 = -32768 is kept and one unit less is dropped.
	const stamp_case stamps[] = {{10 * 512 + 1000, 4 * 512 + 1000, 0, true, 232, 616},
		{10 * 512 + 63 * 512 + 511, 4 * 512 + 100, 768, true, 32767, 484},
		{10 * 512 + 63 * 512 + 511, 4 * 512 + 100, 769, false, 0, 0},
		{10 * 512 - 32000, 4 * 512, 0, true, -32768, -384}, {10 * 512 - 32001, 4 * 512, 0, false, 0, 0},
		{10 * 512, 4 * 512 + 63 * 512 + 511 + 1000, 0, false, 0, 0}};
	for (const stamp_case &c : stamps)
	{
		const world_point2d point = {c.x, c.y};
		int16_t x = 0, y = 0;
		EXPECT_EQ(get_shadow_stamp_position(&point, c.shift, &region, &shadow, &x, &y), c.kept) << c.x << ", " << c.y;
		if (c.kept)
		{
			EXPECT_EQ(x, c.stamp_x);
			EXPECT_EQ(y, c.stamp_y);
		}
	}

	// Standing on the ground, the blob queues its shadow for the light values.
	place(EYE_X + 1500, EYE_Y, 0);
	view_data view = level_view(screen.bitmap);
	view.eye.location.z = 1200;
	render_view(&view);
	const view_data *last = get_render_view();
	ASSERT_NE(last, nullptr);
	const volatile_map_stamp *stamp = static_cast<const volatile_map_stamp *>(view.shadow_list);
	ASSERT_NE(stamp, nullptr);
	EXPECT_EQ(stamp->strength, 65535);
	// The stamp's x is relative to the region, 512 units to a cell, less 12 * 64 = 768, the same
	// offset as in the table above. The blob stands at height 0, so there is no shift to add and
	// the strength is full.
	EXPECT_EQ(stamp->x, EYE_X + 1500 - view.region_x * 512 - 12 * 64);
	EXPECT_EQ(stamp->next, nullptr);
	EXPECT_EQ(view.light_list, nullptr);
}

TEST_F(ObjectFrameTest, QuadsFromBitmapInstances)
{
	view_data view = level_view(screen.bitmap);
	// These calls add surfaces without a rendered frame, so the transform and the memory pool have
	// to be made ready first.
	build_view_transform(&view);
	reset_render_memory_pool();
	bitmap_instance_data instance = {};
	instance.flags = _bitmap_instance_texture_flag;
	instance.world_top = 100;
	instance.world_bottom = -20;
	instance.world_left = -30;
	instance.world_right = 50;
	const int16_t centre[3] = {10, 20, -500};

	// Stretched along no direction at all: every corner on the centre line,
	// offset only across.
	surface_list list;
	clear_surface_list(&list);
	const int16_t nowhere[3] = {0, 0, 0};
	bitmap_instance_quad_parameters stretched = {0, 1, 0, 0, 256, 256, 0};
	add_bitmap_instance_surface(&instance, centre, nowhere, &view, &list, &stretched);
	int triangles = 0;
	for_each_surface(&list,
		[&](render_surface *surface)
		{
			++triangles;
			EXPECT_EQ(surface->routine, _rasterize_textured_quad_half);
			const auto *half = reinterpret_cast<const textured_quad_half_surface *>(surface);
			EXPECT_EQ(half->permutation, 0);
			// With a zero direction and no orientation nothing moves the corners apart, so the
			// world bounds of the instance leave no trace and every vertex lies at (10, 20, -500).
			for (const triangle_vertex_entry &entry : half->vertices)
			{
				EXPECT_EQ(entry.vertex->view_x, centre[0]);
				EXPECT_EQ(entry.vertex->view_y, centre[1]);
				EXPECT_EQ(entry.vertex->view_z, centre[2]);
			}
		});
	EXPECT_EQ(triangles, 2);

	// Oriented across a direction along the view's x axis; mirrored.
	clear_surface_list(&list);
	const int16_t along_x[3] = {0, 1000, 0};
	bitmap_instance_quad_parameters mirrored = {_quad_oriented_flag | _quad_mirrored_flag, 1, 0, 0, 512, 256, 0};
	add_bitmap_instance_surface(&instance, centre, along_x, &view, &list, &mirrored);
	for_each_surface(&list,
		[&](render_surface *surface)
		{
			EXPECT_EQ(surface->flags & (_surface_reflected_flag | _surface_flipped_flag),
				uint32_t(_surface_reflected_flag | _surface_flipped_flag));
			// A mirrored quad takes permutation 3 like the reflected sprites of objects, while the
			// plain quad above kept the 0 it was given.
			EXPECT_EQ(reinterpret_cast<const textured_quad_half_surface *>(surface)->permutation, 3);
		});

	// A flat rectangle: instance flags become surface flags; no object.
	bitmap_instance_data flat = {};
	flat.flags = _bitmap_instance_mirrored_flag | 0x2;
	clear_surface_list(&list);
	sprite_rectangle_surface *rectangle = add_rectangle_surface(&flat, &list, 1, 2, 0, 0, 10, 0, 10, -300);
	// With no object the upper 16 bits are all ones, which read back as NONE. The destination
	// indicators are found through the same value.
	EXPECT_EQ(rectangle->head.flags, 0xFFFF0000u | _surface_mirrored_flag | _surface_flipped_flag);
	EXPECT_EQ(int16_t(rectangle->head.flags >> SURFACE_IDENTITY_SHIFT), NONE);
	EXPECT_EQ(list.last_surface, &rectangle->head);
}

TEST_F(ObjectFrameTest, DestinationIndicatorsFollowTheirCommit)
{
	world_location location = {};
	location.location = {EYE_X + 1500, EYE_Y, 3500};
	EXPECT_EQ(get_destination_indicator_count(), 0);
	// Adds more than the list is meant to hold; the count must stop at the maximum.
	for (int i = 0; i < 31; ++i) add_destination_indicator(&location, collection, 0);
	EXPECT_EQ(get_destination_indicator_count(), MAXIMUM_DESTINATION_INDICATORS);

	// Indicators belong to no object, so their sprites are counted by the identity NONE. The view
	// is made anew for each frame.
	auto indicator_surfaces = [&]
	{
		view_data view = level_view(screen.bitmap);
		render_view(&view);
		return object_surfaces(int16_t(NONE)).size();
	};
	EXPECT_EQ(indicator_surfaces(), size_t(MAXIMUM_DESTINATION_INDICATORS));
	// The time is set before the commit because the indicators' remaining life is measured from
	// it. Committed at 100, they are still drawn at 107, after 7 ticks, and gone at 108, after 8.
	get_game_data()->game_time = 100;
	set_destination_indicators_state(_destination_indicators_commit);
	get_game_data()->game_time = 107;
	EXPECT_EQ(indicator_surfaces(), size_t(MAXIMUM_DESTINATION_INDICATORS));
	get_game_data()->game_time = 108;
	EXPECT_EQ(indicator_surfaces(), 0u);
	// A new one after the commit starts a new set.
	add_destination_indicator(&location, collection, 0);
	EXPECT_EQ(get_destination_indicator_count(), 1);
	// The new indicator was never committed, so this state removes it. The reset after it leaves
	// nothing behind for other tests.
	set_destination_indicators_state(_destination_indicators_drop_uncommitted);
	EXPECT_EQ(get_destination_indicator_count(), 0);
	reset_destination_indicators();
}

TEST_F(ObjectFrameTest, GameFlagsInTheRegionAreListedWhileTheSwitchIsOn)
{
	// Of the three objects only this one should be listed: the second is plain scenery, and the
	// third is a game flag but invisible.
	int16_t flag = place(EYE_X + 1500, EYE_Y, 0);
	get_object(flag)->owner = _object_is_game_flag;
	place(EYE_X + 1600, EYE_Y, 0);
	int16_t hidden = place(EYE_X + 1700, EYE_Y, 0, _object_invisible_flag);
	get_object(hidden)->owner = _object_is_game_flag;
	view_data view = level_view(screen.bitmap);
	render_view(&view);
	mesh_region *region = find_visible_mesh_region(&view);
	// The switch is still off here, so the call must add nothing although a flag stands in the
	// region; the same call counts 1 once the switch is on.
	collect_visible_flags(region);
	EXPECT_EQ(get_listed_game_flag_count(), 0);
	set_listing_game_flags(true);
	collect_visible_flags(region);
	EXPECT_EQ(get_listed_game_flag_count(), 1);
	set_listing_game_flags(false);
	// The map's dispose forgets them: a frame between maps has no flag to draw.
	dispose_render_for_map();
	EXPECT_EQ(get_listed_game_flag_count(), 0);
	// The render state is set up again after the dispose above, so the fixture ends with the map
	// state it began with.
	ASSERT_TRUE(initialize_render_for_new_map());
}
}
