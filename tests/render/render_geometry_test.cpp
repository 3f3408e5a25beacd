// Placed models in a frame: a hut drawn standing upright and facing the way
// its marker faces (its front wall toward the marker's arrow) at every
// facing, its pixels checked against rows projected in the test; back faces
// culled, two-sided faces mirrored, dependencies raised, reflections tinted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/media_definitions.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "rasterizer_fixture.h"
#include "render/render_geometry.h"
#include "render/render_surfaces.h"
#include "render_frame_fixture.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;
constexpr char HUT[] = "drawn hut";
// Where the hut stands (its centre) and how far the eye is from it.
constexpr int32_t HUT_X = 16384, HUT_Y = 16384, EYE_DISTANCE = 2500, EYE_Z = 128;
// Upright: the geometry's z axis up.
constexpr int16_t UPRIGHT_ELEVATION = -0x4000;

enum hut_color
{
	_side_walls_red,
	_front_wall_blue,
	_roof_green,
	NUMBER_OF_HUT_COLORS
};

// A collection of three solid 32 x 32 textures: red, blue and green.
sample_collection make_colored_hut_collection(void)
{
	sample_collection collection;
	collection.colors.color_count = 4;
	collection.colors.colors[0] = {0, 0, 0, 0};
	collection.colors.colors[1] = {65535, 0, 0, 0};
	collection.colors.colors[2] = {0, 0, 65535, 0};
	collection.colors.colors[3] = {0, 65535, 0, 0};
	const char *names[NUMBER_OF_HUT_COLORS] = {"red", "blue", "green"};
	for (int16_t n = 0; n < NUMBER_OF_HUT_COLORS; ++n)
	{
		bitmap_definition *bitmap = new_bitmap(32, 32, 32, _bitmap_encoding_8bit, 0);
		for (int16_t y = 0; y < 32; ++y)
			for (int16_t x = 0; x < 32; ++x) bitmap_row_address(bitmap, y)[x] = uint8_t(n + 1);
		collection.bitmaps.push_back(make_sample_collection_bitmap(names[n], bitmap));
		dispose_bitmap(bitmap);
		bitmap_instance_data instance = {};
		instance.bitmap_index = n;
		collection.instances.push_back(instance);
		collection.sequences.push_back({names[n], 0, 0x10000, 1, 1, {0, 0, 0}, {n}});
	}
	return collection;
}

// The sample hut with its centre as its origin, its front wall (the y = 0
// side, surfaces 0 and 1) blue, its other walls red and its roof green.
sample_geometry make_colored_hut_geometry(tag reference)
{
	sample_geometry hut = make_sample_hut_geometry(reference);
	hut.origin = {256, 256, 0};
	hut.materials.resize(NUMBER_OF_HUT_COLORS);
	for (int16_t n = 0; n < NUMBER_OF_HUT_COLORS; ++n) hut.materials[size_t(n)].sequence_index = n;
	for (size_t s = 0; s < hut.surfaces.size(); ++s)
		hut.surfaces[s].material_index = s < 2 ? _front_wall_blue : s < 8 ? _side_walls_red : _roof_green;
	return hut;
}

class ModelFrameTest : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		std::vector<uint8_t> art = write_collection_tag_data(make_colored_hut_collection());
		write_tag(COLLECTION_GROUP_TAG, HUT, art.data(), int32_t(art.size()), COLLECTION_DEFINITION_VERSION);
		collection_reference_definition colors = {};
		colors.collection_tag = subgroup_tag_from_name(HUT);
		colors.permutation_count = 1;
		std::vector<uint8_t> reference = write_collection_reference_tag_data(colors);
		write_tag(COLLECTION_REFERENCE_GROUP_TAG, HUT, reference.data(), int32_t(reference.size()),
			COLLECTION_REFERENCE_DEFINITION_VERSION);
		open_flat_map("models drawn", 2, 0);
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		initialize_game_data();
	}

	int16_t load_hut(const std::function<void(sample_geometry &)> &edit = {})
	{
		sample_geometry geometry = make_colored_hut_geometry(subgroup_tag_from_name(HUT));
		if (edit) edit(geometry);
		sample_model model = make_sample_hut_model(tag(NONE), geometry);
		for (model_permutation &permutation : model.permutations) permutation.material_views[_roof_green] = 0;
		std::vector<uint8_t> geometry_data = write_geometry_tag_data(geometry);
		write_tag(GEOMETRY_DEFINITION_GROUP_TAG, HUT, geometry_data.data(), int32_t(geometry_data.size()),
			GEOMETRY_DEFINITION_VERSION);
		model.geometry_tag = subgroup_tag_from_name(HUT);
		std::vector<uint8_t> model_data = write_model_tag_data(model);
		write_tag(
			MODEL_DEFINITION_GROUP_TAG, HUT, model_data.data(), int32_t(model_data.size()), MODEL_DEFINITION_VERSION);
		int16_t definition = get_model_definition_index(subgroup_tag_from_name(HUT));
		EXPECT_NE(definition, NONE);
		return definition;
	}

	// A hut placed as a marker of that facing places it, standing upright.
	static int16_t place(int16_t definition, angle facing, world_point3d location = {HUT_X, HUT_Y, 0})
	{
		model_placement placement = {definition, 0, location, facing, UPRIGHT_ELEVATION, int16_t(NONE)};
		int16_t index = new_model(&placement);
		EXPECT_NE(index, NONE);
		return index;
	}

	test_screen screen{WIDTH, HEIGHT, _bitmap_encoding_555};
};

// The dominant colour of a 5-5-5 pixel, or NONE for none of the hut's.
int32_t hut_color_of(uint16_t pixel)
{
	int32_t r = (pixel >> 10) & 31, g = (pixel >> 5) & 31, b = pixel & 31;
	if (r > 8 && g == 0 && b == 0) return _side_walls_red;
	if (b > 8 && r == 0 && g == 0) return _front_wall_blue;
	if (g > 8 && r == 0 && b == 0) return _roof_green;
	return NONE;
}

// The screen row of a point at height z, `distance` ahead of a level eye at
// EYE_Z: the pinhole projection with the view's own scale and centre.
int32_t projected_row(const view_data &view, int32_t z, double distance)
{
	return int32_t(std::lround(view.centre_y - double(z - EYE_Z) * view.projection_scale_y / distance));
}

// The colours down the screen's centre column.
std::vector<int32_t> centre_column(const test_screen &screen, const view_data &view)
{
	std::vector<int32_t> colors;
	for (int32_t y = 0; y < HEIGHT; ++y) colors.push_back(hut_color_of(screen.pixel(view.centre_x, y)));
	return colors;
}

// For each facing the hut's front wall looks along the marker's arrow (the
// facing less half a turn); an eye out along the arrow, looking back, sees
// the blue front wall under the green roof, exactly between the rows the
// walls' top and bottom and the roof's apex project to; an eye on the other
// side sees a red wall.
TEST_F(ModelFrameTest, AHutStandsUprightAndFacesItsMarker)
{
	int16_t hut = load_hut();
	const angle facings[] = {0x4000, 0, 0x8000, 0xC000, 0x2000, 0x6000};
	for (angle facing : facings)
	{
		SCOPED_TRACE(testing::Message() << "facing " << facing);
		int16_t model = place(hut, facing);
		ASSERT_EQ(get_mesh_cell_model(HUT_X >> 9, HUT_Y >> 9), model);
		double arrow = (int32_t(facing) - 0x8000) * 2.0 * M_PI / 65536.0;
		for (bool from_front : {true, false})
		{
			SCOPED_TRACE(from_front ? "from the front" : "from behind");
			double side = from_front ? 1.0 : -1.0;
			auto eye_x = int32_t(std::lround(HUT_X + side * EYE_DISTANCE * std::cos(arrow)));
			auto eye_y = int32_t(std::lround(HUT_Y + side * EYE_DISTANCE * std::sin(arrow)));
			angle look = angle(from_front ? facing : facing + 0x8000);
			view_data view = make_view(screen.bitmap, eye_x, eye_y, EYE_Z, look, 0);
			render_view(&view);

			std::vector<int32_t> column = centre_column(screen, view);
			double wall = EYE_DISTANCE - 256.0;
			int32_t wall_top = projected_row(view, 256, wall), wall_bottom = projected_row(view, 0, wall);
			int32_t apex = projected_row(view, 448, EYE_DISTANCE);
			ASSERT_LT(apex + 4, wall_top);
			ASSERT_LT(wall_top + 4, wall_bottom);
			int32_t wall_color = from_front ? _front_wall_blue : _side_walls_red;
			for (int32_t y = wall_top + 2; y <= wall_bottom - 2; ++y) EXPECT_EQ(column[size_t(y)], wall_color) << y;
			for (int32_t y = apex + 2; y <= wall_top - 2; ++y) EXPECT_EQ(column[size_t(y)], _roof_green) << y;
			for (int32_t y = 0; y <= apex - 2; ++y) EXPECT_EQ(column[size_t(y)], NONE) << y;
			for (int32_t y = wall_bottom + 2; y < HEIGHT; ++y) EXPECT_EQ(column[size_t(y)], NONE) << y;
		}
		delete_model(model);
	}
}

// The hut's surfaces as recorded for one draw, from a view looking at its
// front: the front wall's two faces drawn, the back wall's culled, the front
// roof face raised above the wall faces it lists.
TEST_F(ModelFrameTest, BackFacesAreCulledAndDependenciesRaised)
{
	int16_t hut = load_hut();
	int16_t model = place(hut, 0x4000);
	// The front faces -y: look at it from there, along +y.
	view_data view = make_view(screen.bitmap, HUT_X, HUT_Y - EYE_DISTANCE, EYE_Z, 0x4000, 0);
	render_view(&view);
	for (int16_t s : {0, 1, 8}) EXPECT_NE(get_recorded_geometry_surface(s), nullptr) << s;
	// The back wall and the side walls seen edge on are not drawn.
	for (int16_t s : {4, 5}) EXPECT_EQ(get_recorded_geometry_surface(s), nullptr) << s;
	int32_t roof = get_recorded_geometry_surface(8)->head.depth;
	for (int16_t s : {0, 1}) EXPECT_GT(roof, get_recorded_geometry_surface(s)->head.depth) << s;
	// Each recorded face carries the model and its own index for picking.
	uint32_t flags = get_recorded_geometry_surface(8)->head.flags;
	EXPECT_EQ((flags >> SURFACE_IDENTITY_SHIFT) & 0x7F, uint32_t(model));
	EXPECT_EQ(flags >> SURFACE_GEOMETRY_SURFACE_SHIFT, 8u);
}

// A two-sided face seen from its back is drawn with its corners mirrored; a
// one-sided face is not drawn at all from there.
TEST_F(ModelFrameTest, TwoSidedFacesSeenFromBehindAreMirrored)
{
	int16_t hut = load_hut();
	place(hut, 0x4000);
	// Inside the hut, under the roof, looking up at the front roof face.
	view_data view = make_view(screen.bitmap, HUT_X, HUT_Y + 100, 200, 0xC000, 0x1800);
	render_view(&view);
	const textured_triangle_surface *roof = get_recorded_geometry_surface(8);
	ASSERT_NE(roof, nullptr);
	const geometry_definition *geometry = get_geometry_definition(get_model_definition(hut)->geometry_index);
	const geometry_surface *surface = get_geometry_surface(geometry, 8);
	EXPECT_TRUE(surface->flags & _geometry_surface_back_side_seen_flag);
	// Entry i holds corner 2 - i.
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(roof->vertices[i].vertex->identity_a, surface->corners[2 - i].vertex_index) << i;
	// The front wall, one-sided, faces away from an eye inside.
	EXPECT_EQ(get_recorded_geometry_surface(0), nullptr);
}

// A model in reflecting media is drawn twice, the copy with the media's tint
// blended into its shade; a view without reflections, or a model that does
// not reflect, draws it once.
TEST_F(ModelFrameTest, ReflectionsAreTintedAndCanBeTurnedOff)
{
	int16_t hut = load_hut();
	int16_t model = place(hut, 0x4000);
	auto count_model_surfaces = [&](uint32_t view_flags, bool *reflected, uint16_t *reflected_shade)
	{
		view_data view = make_view(screen.bitmap, HUT_X, HUT_Y - EYE_DISTANCE, 600, 0x4000, -0x800);
		view.flags = view_flags;
		render_view(&view);
		int32_t count = 0;
		*reflected = false;
		for_each_surface(get_render_surface_list(),
			[&](render_surface *surface)
			{
				if (surface->routine != _rasterize_textured_triangle) return;
				++count;
				if (surface->flags & _surface_reflected_flag)
				{
					*reflected = true;
					*reflected_shade = reinterpret_cast<textured_triangle_surface *>(surface)->shade;
				}
			});
		return count;
	};

	bool reflected = false;
	uint16_t shade = 0;
	int32_t plain = count_model_surfaces(0, &reflected, &shade);
	EXPECT_GT(plain, 0);
	EXPECT_FALSE(reflected);

	get_model_data(model)->flags |= _model_reflective_flag;
	int16_t media = get_mesh_header()->media_definition_index;
	ASSERT_NE(media, NONE);
	get_media_definition(media)->reflection_tint = 0x4000;
	int32_t both = count_model_surfaces(0, &reflected, &shade);
	EXPECT_GT(both, plain);
	EXPECT_TRUE(reflected);
	// 65,535 - (65,535 - tint) x 65,535 >> 16 for an unshaded model.
	EXPECT_EQ(shade, uint16_t(65535u - ((uint32_t(65535 - 0x4000) * 65535u) >> 16)));

	EXPECT_EQ(count_model_surfaces(_view_media_does_not_reflect_flag, &reflected, &shade), plain);
	EXPECT_FALSE(reflected);
	EXPECT_EQ(count_model_surfaces(_view_models_hidden_flag, &reflected, &shade), 0);
}
} // namespace

namespace
{
// An object drawn as a geometry goes through the same drawing, its faces
// carrying the object's index, its materials from the geometry's own colours.
TEST_F(ModelFrameTest, AnObjectWithAGeometryIsDrawnAsOne)
{
	int16_t hut = load_hut();
	ASSERT_TRUE(write_sample_sprite_tags());
	int16_t collection, definition;
	ASSERT_TRUE(load_sample_sprite(&collection, &definition));
	new_object_data request = {};
	request.definition = definition;
	request.owner = _object_is_scenery;
	request.owner_index = int16_t(NONE);
	request.scale = OBJECT_FACTOR_ONE;
	request.location.location = {HUT_X, HUT_Y, 0};
	request.location.facing = 0x4000;
	request.location.elevation = UPRIGHT_ELEVATION;
	request.collection = collection;
	int16_t object = new_object(&request);
	ASSERT_NE(object, NONE);
	get_object(object)->geometry = int8_t(get_model_definition(hut)->geometry_index);

	view_data view = make_view(screen.bitmap, HUT_X, HUT_Y - EYE_DISTANCE, EYE_Z, 0x4000, 0);
	render_view(&view);
	int32_t faces = 0;
	for_each_surface(get_render_surface_list(),
		[&](render_surface *surface)
		{
			if (surface->routine != _rasterize_textured_triangle) return;
			EXPECT_EQ((surface->flags >> SURFACE_IDENTITY_SHIFT) & 0x7F, uint32_t(object));
			++faces;
		});
	// The front wall's two faces and the roof's front face at least.
	EXPECT_GE(faces, 3);
	std::vector<int32_t> column = centre_column(screen, view);
	EXPECT_EQ(column[size_t(view.centre_y)], _front_wall_blue);
}
} // namespace
