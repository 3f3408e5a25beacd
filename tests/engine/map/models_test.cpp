// Placed models on a small flat map: what placing and removing does to the
// cells, the per-cell lookup, the unit normal table, and the segment tests
// from the slab clip up to a segment stopped by a placed hut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/map/models.h"
#include "engine/graphics/shapes.h"
#include "expect_fatal.h"
#include "engine/map/mesh_fixture.h"

namespace
{
// Facing and elevation that leave a geometry upright and unrotated.
constexpr angle UPRIGHT_FACING = 0x4000;
constexpr int16_t UPRIGHT_ELEVATION = -0x4000;

class PlacedModels : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		std::vector<uint8_t> art = write_collection_tag_data(make_sample_hut_collection());
		write_tag(
			COLLECTION_GROUP_TAG, SAMPLE_HUT_NAME, art.data(), int32_t(art.size()), COLLECTION_DEFINITION_VERSION);
		collection_reference_definition colors = {};
		colors.collection_tag = subgroup_tag_from_name(SAMPLE_HUT_NAME);
		colors.permutation_count = 2;
		std::vector<uint8_t> reference = write_collection_reference_tag_data(colors);
		write_tag(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_HUT_NAME, reference.data(), int32_t(reference.size()),
			COLLECTION_REFERENCE_DEFINITION_VERSION);
		map_tag = new_map("models", 2, 2);
		ASSERT_TRUE(open_map(map_tag));
	}

	// The sample hut (a 512 x 512 box of walls 256 high under a roof up to
	// 448, origin at a ground corner) edited, as a model of that name.
	static tag write_hut(const char *name, const std::function<void(sample_geometry &, sample_model &)> &edit = {})
	{
		sample_geometry geometry = make_sample_hut_geometry(subgroup_tag_from_name(SAMPLE_HUT_NAME));
		sample_model model = make_sample_hut_model(tag(NONE), geometry);
		if (edit) edit(geometry, model);
		std::vector<uint8_t> geometry_data = write_geometry_tag_data(geometry);
		write_tag(GEOMETRY_DEFINITION_GROUP_TAG, name, geometry_data.data(), int32_t(geometry_data.size()),
			GEOMETRY_DEFINITION_VERSION);
		model.geometry_tag = subgroup_tag_from_name(name);
		std::vector<uint8_t> model_data = write_model_tag_data(model);
		write_tag(
			MODEL_DEFINITION_GROUP_TAG, name, model_data.data(), int32_t(model_data.size()), MODEL_DEFINITION_VERSION);
		return subgroup_tag_from_name(name);
	}

	static int16_t load_hut(const char *name, const std::function<void(sample_geometry &, sample_model &)> &edit = {})
	{
		int16_t definition = get_model_definition_index(write_hut(name, edit));
		EXPECT_NE(definition, NONE) << name;
		return definition;
	}

	static int16_t place(int16_t definition, int32_t x, int32_t y, int32_t z)
	{
		model_placement placement = {definition, 0, {x, y, z}, UPRIGHT_FACING, UPRIGHT_ELEVATION, int16_t(NONE)};
		int16_t index = new_model(&placement);
		EXPECT_NE(index, NONE);
		return index;
	}

	static uint16_t flags(int32_t x, int32_t y)
	{
		return get_mesh_cell(x, y)->flags;
	}
	static int16_t height(int32_t x, int32_t y)
	{
		return get_mesh_cell(x, y)->height;
	}

	static void paint(int32_t x, int32_t y, uint16_t terrain)
	{
		mesh_cell *cell = get_mesh_cell(x, y);
		cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | terrain);
	}

	tag map_tag = tag(NONE);

	static std::vector<int32_t> covered(int16_t model)
	{
		const int32_t *c = get_model_data(model)->covered_cells;
		return {c[0], c[1], c[2], c[3]};
	}
};

constexpr uint16_t SOLID = _mesh_cell_blocked_by_model_flag;

TEST_F(PlacedModels, AOneCellHutMarksItsCellSnapsItsCornersAndGivesTheTerrainBack)
{
	int16_t hut = load_hut("hut");
	paint(10, 12, 0x33);
	paint(11, 12, 0x22);
	int16_t model = place(hut, 512 * 10, 512 * 12, 300);

	EXPECT_EQ(flags(10, 12) & (SOLID | _mesh_cell_terrain_mask), SOLID | 0xEE);
	EXPECT_EQ(flags(11, 12) & (SOLID | _mesh_cell_terrain_mask), 0x22);
	EXPECT_EQ(covered(model), (std::vector<int32_t>{10, 11, 12, 13}));
	// Its four ground corners land on grid points and pull them up.
	for (auto [x, y] : {std::pair{10, 12}, {11, 12}, {11, 13}, {10, 13}}) EXPECT_EQ(height(x, y), 300) << x << "," << y;
	EXPECT_EQ(height(12, 12), 0);
	EXPECT_EQ(get_mesh_cell_model(10, 12), model);
	EXPECT_EQ(get_mesh_cell_model(11, 12), NONE);
	EXPECT_EQ(get_model_data(model)->flags & _model_reflective_flag, 0);

	// Off the grid, nothing is pulled.
	int16_t other = place(hut, 512 * 20 + 100, 512 * 20, 77);
	EXPECT_EQ(height(20, 20), 0);
	EXPECT_EQ(height(21, 21), 0);
	EXPECT_EQ(flags(20, 20) & SOLID, SOLID);

	// Removal gives each cell the terrain it had and keeps the heights.
	int16_t identifier = get_model_data(model)->identifier;
	EXPECT_EQ(find_model(identifier), model);
	delete_model(model);
	delete_model(other);
	EXPECT_EQ(flags(10, 12) & (SOLID | _mesh_cell_terrain_mask), 0x33);
	EXPECT_EQ(flags(20, 20) & (SOLID | _mesh_cell_terrain_mask), NEW_MESH_CELL_TERRAIN);
	EXPECT_EQ(height(10, 12), 300);
	EXPECT_EQ(get_mesh_cell_model(10, 12), NONE);
	EXPECT_EQ(find_model(identifier), NONE);
}

// A map saved with a model on it stores the ground the model stands on, not
// the model's marks: reopened, the cell has its own terrain again.
TEST_F(PlacedModels, SavingStoresTheGroundUnderAModelNotItsMarks)
{
	int16_t hut = load_hut("hut");
	paint(10, 12, 0x33);
	place(hut, 512 * 10, 512 * 12, 300);
	ASSERT_EQ(flags(10, 12) & (SOLID | _mesh_cell_terrain_mask), SOLID | 0xEE);
	ASSERT_TRUE(write_mesh());
	// The map in memory keeps its marks while the model stands.
	EXPECT_EQ(flags(10, 12) & (SOLID | _mesh_cell_terrain_mask), SOLID | 0xEE);

	ASSERT_TRUE(open_map(map_tag));
	EXPECT_EQ(flags(10, 12) & (SOLID | _mesh_cell_terrain_mask), 0x33);
	EXPECT_EQ(height(10, 12), 300) << "snapped heights are the ground's";
}

TEST_F(PlacedModels, AMultiCellModelCoversCellsOnEverySideAndOverlapsUndoInAnyOrder)
{
	int16_t wide = load_hut("wide hut",
		[](sample_geometry &, sample_model &model)
		{
			model.cells = {{0, 0, _model_cell_solid_flag, 0}, {-1, 0, _model_cell_impassable_flag, 0},
				{0, -2, _model_cell_impassable_second_kind_flag, 0}, {1, 1, 0, 0}};
		});
	paint(9, 10, 0x12);
	int16_t model = place(wide, 512 * 10, 512 * 10, 0);
	EXPECT_EQ(flags(10, 10) & (SOLID | _mesh_cell_terrain_mask), SOLID | 0xEE);
	EXPECT_EQ(flags(9, 10) & (SOLID | _mesh_cell_terrain_mask), 0xEE);
	EXPECT_EQ(flags(10, 8) & (SOLID | _mesh_cell_terrain_mask), 0xFF);
	EXPECT_EQ(flags(11, 11) & (SOLID | _mesh_cell_terrain_mask), NEW_MESH_CELL_TERRAIN);
	// Cells left of and above the location count too.
	EXPECT_EQ(covered(model), (std::vector<int32_t>{9, 12, 8, 12}));
	EXPECT_EQ(get_mesh_cell_model(9, 8), model);
	EXPECT_EQ(get_mesh_cell_model(11, 11), model);
	EXPECT_EQ(get_mesh_cell_model(12, 10), NONE);

	// A hut on the same cell: whichever leaves first, the other's marks stay
	// until it leaves too, and then the cell is as it was.
	int16_t hut = load_hut("hut");
	for (bool wide_leaves_first : {true, false})
	{
		SCOPED_TRACE(wide_leaves_first);
		if (model == NONE) model = place(wide, 512 * 10, 512 * 10, 0);
		int16_t small = place(hut, 512 * 9, 512 * 10, 0);
		EXPECT_EQ(get_mesh_cell_model(9, 10), std::min(model, small));
		delete_model(wide_leaves_first ? model : small);
		int16_t staying = wide_leaves_first ? small : model;
		// The wide model's cell there is impassable, not solid.
		EXPECT_EQ(flags(9, 10) & (SOLID | _mesh_cell_terrain_mask), (wide_leaves_first ? SOLID : 0) | 0xEE);
		EXPECT_EQ(get_mesh_cell_model(9, 10), staying);
		delete_model(staying);
		EXPECT_EQ(flags(9, 10) & (SOLID | _mesh_cell_terrain_mask), 0x12);
		EXPECT_EQ(flags(10, 8) & (SOLID | _mesh_cell_terrain_mask), NEW_MESH_CELL_TERRAIN);
		EXPECT_EQ(get_mesh_cell_model(9, 10), NONE);
		model = int16_t(NONE);
	}
}

TEST_F(PlacedModels, ReflectiveOverAReflectiveCellOrWithAFirstPassSurface)
{
	int16_t hut = load_hut("hut");
	get_mesh_cell(30, 30)->flags |= _mesh_cell_reflective_flag;
	EXPECT_EQ(get_model_data(place(hut, 512 * 30, 512 * 30, 0))->flags & _model_reflective_flag, 1);
	EXPECT_EQ(get_model_data(place(hut, 512 * 31, 512 * 30, 0))->flags & _model_reflective_flag, 0);
	int16_t wet = load_hut("wet hut",
		[](sample_geometry &geometry, sample_model &)
		{ geometry.surfaces[3].flags |= _geometry_surface_first_pass_flag; });
	EXPECT_EQ(get_model_data(place(wet, 512 * 40, 512 * 40, 0))->flags & _model_reflective_flag, 1);
}

TEST_F(PlacedModels, AModelMarkerPlacesItsModelUnderTheMarkersIdentifier)
{
	marker_palette_entry entry = {};
	entry.type = _marker_model;
	entry.definition_tag = write_hut("hut");
	entry.team_index = 0;
	marker_data marker = {};
	marker.type = _marker_model;
	marker.identifier = 1234;
	marker.location = {512 * 5, 512 * 6, 0};
	marker.placement[0] = int16_t(UPRIGHT_FACING);
	marker.placement[1] = UPRIGHT_ELEVATION;
	const int16_t permutation = 1;
	std::memcpy(marker.user_data, &permutation, sizeof(permutation));
	ASSERT_TRUE(set_mesh_marker_palette(&entry, 1));
	ASSERT_TRUE(set_mesh_markers(&marker, 1));
	place_markers();

	int32_t count;
	marker_palette_entry *placed_entry = get_mesh_marker_palette(&count);
	marker_data *placed = get_mesh_markers(&count);
	EXPECT_EQ(placed_entry->team_index, NONE);
	EXPECT_EQ(placed_entry->instance_count, 1);
	int16_t model = find_model(1234);
	ASSERT_NE(model, NONE);
	EXPECT_EQ(placed->object_index, model);
	EXPECT_EQ(get_model_data(model)->permutation, 1);
	EXPECT_EQ(flags(5, 6) & SOLID, SOLID);
	delete_marker_instance(placed);
	EXPECT_EQ(flags(5, 6) & (SOLID | _mesh_cell_terrain_mask), NEW_MESH_CELL_TERRAIN);
	EXPECT_EQ(find_model(1234), NONE);
}

TEST_F(PlacedModels, NormalTableHas46RingsOfEvenlySpreadUnitNormals)
{
	std::vector<int32_t> rings;
	int16_t ring_z = 0;
	for (int16_t i = 0; i < NUMBER_OF_PRECALCULATED_MODEL_NORMALS; ++i)
	{
		world_vector3d n;
		get_model_normal(i, &n);
		int64_t squared = int64_t(n.x) * n.x + int64_t(n.y) * n.y + int64_t(n.z) * n.z;
		ASSERT_NEAR(std::sqrt(double(squared)), TRIG_MAGNITUDE, 64) << i;
		if (i == 0 || n.z != ring_z) rings.push_back(0), ring_z = n.z;
		rings.back() += 1;
		if (i % 97 == 0)
		{
			EXPECT_EQ(find_nearest_model_normal(&n), i);
		}
	}
	ASSERT_EQ(rings.size(), 46u);
	EXPECT_EQ((std::vector<int32_t>(rings.begin(), rings.begin() + 3)), (std::vector<int32_t>{1, 7, 13}));
	EXPECT_EQ(*std::max_element(rings.begin(), rings.end()), 90);
	EXPECT_EQ(rings[22], 90);
	EXPECT_EQ(rings[23], 90);
	EXPECT_EQ(rings.back(), 1);
	EXPECT_FATAL(get_model_normal(NUMBER_OF_PRECALCULATED_MODEL_NORMALS, nullptr),
		"normal_index>=0 && normal_index<NUMBER_OF_PRECALCULATED_MODEL_NORMALS");
}

struct slab_case
{
	const char *what;
	int32_t d, n;
	bool kept;
	int32_t t_enter, t_exit; // after the clip of [0x1000, 0xF000]
};

TEST(ModelSegmentClip, OneSlab)
{
	const slab_case cases[] = {
		{"parallel, outside", 0, 5, false, 0x1000, 0xF000},
		{"parallel, inside", 0, -5, true, 0x1000, 0xF000},
		{"parallel, on the plane", 0, 0, true, 0x1000, 0xF000},
		{"entering halfway", 100, 50, true, 0x8000, 0xF000},
		{"leaving halfway", -100, -50, true, 0x1000, 0x8000},
		{"starting inside, moving in", 100, -50, true, 0x1000, 0xF000},
		{"reaching the plane after the end", 100, 150, false, 0x1000, 0xF000},
		{"leaving before the start", -100, 5, false, 0x1000, 0xF000},
		// 0x8000 << 16 does not fit 32 bits.
		{"far plane", 0x10000, 0x8000, true, 0x8000, 0xF000},
		// A short step far inside a slab stays inside it.
		{"short step far inside", 1, -0x10000, true, 0x1000, 0xF000},
	};
	for (const slab_case &c : cases)
	{
		int32_t t_enter = 0x1000, t_exit = 0xF000;
		EXPECT_EQ(clip_segment_parameter(c.d, c.n, &t_enter, &t_exit), c.kept) << c.what;
		if (c.kept)
		{
			EXPECT_EQ(std::make_pair(t_enter, t_exit), std::make_pair(c.t_enter, c.t_exit)) << c.what;
		}
	}
}

TEST(ModelSegmentClip, SegmentAgainstARectangleNamesTheSideItMeets)
{
	struct rectangle_case
	{
		world_point2d from, to;
		int16_t side;
		world_point2d contact;
	};
	const rectangle_case cases[] = {
		{{0, 150}, {200, 150}, 0, {100, 150}}, // through the left side
		{{150, 0}, {150, 200}, 1, {150, 100}}, // through the bottom
		{{0, 0}, {200, 200}, 1, {100, 100}}, // through the corner: a y side wins
		{{150, 150}, {160, 160}, NONE, {150, 150}}, // starting inside
		{{0, 300}, {300, 300}, NONE, {}}, // passing by
		{{50, 50}, {50, 50}, NONE, {}}, // no length
	};
	for (const rectangle_case &c : cases)
	{
		world_point2d contact = {-1, -1};
		EXPECT_EQ(intersect_segment_with_rectangle(100, 200, 100, 200, &c.from, &c.to, &contact), c.side)
			<< c.from.x << "," << c.from.y;
		if (c.side != NONE)
		{
			EXPECT_EQ(std::make_pair(contact.x, contact.y), std::make_pair(c.contact.x, c.contact.y));
		}
	}
}

TEST_F(PlacedModels, BoundsClipKeepsInsideStartsParallelRunsAndGrazes)
{
	// Box (5120, 5120, 0) .. (5632, 5632, 448).
	int16_t model = place(load_hut("hut"), 5120, 5120, 0);
	struct bounds_case
	{
		const char *what;
		world_point3d from, to;
		bool meets;
	};
	const bounds_case cases[] = {
		{"starting inside", {5300, 5300, 100}, {9000, 5300, 100}, true},
		{"parallel above", {4000, 5300, 500}, {7000, 5300, 500}, false},
		{"parallel through", {4000, 5300, 400}, {7000, 5300, 400}, true},
		{"ending on the face", {4000, 5300, 100}, {5120, 5300, 100}, true},
		{"grazing the top", {4000, 5300, 448}, {7000, 5300, 448}, true},
		{"stopping short", {4000, 5300, 100}, {5119, 5300, 100}, false},
		{"beside it", {4000, 5000, 100}, {7000, 5000, 100}, false},
	};
	for (const bounds_case &c : cases)
		EXPECT_EQ(model_bounds_intersect_segment(model, &c.from, &c.to), c.meets) << c.what;
	world_point3d p = {5300, 5300, 100};
	EXPECT_FATAL(model_bounds_intersect_segment(model, &p, &p), "d.x!= 0 \\|\\| d.y!= 0 \\|\\| d.z!= 0");
}

TEST_F(PlacedModels, BoxHitsNameTheNearestTriangleAndThePointOnIt)
{
	const geometry_definition *hut = get_geometry_definition(load_geometry_definition(write_hut("hut")));
	// The x = 0 wall is surfaces 6 (upper triangle) and 7 (lower), split
	// along the diagonal from (0, 512, 0) to (0, 0, 256).
	struct hit_case
	{
		const char *what;
		geometry_vertex q, p;
		int16_t surface;
		geometry_vertex hit;
	};
	const hit_case cases[] = {
		{"low on the wall", {-100, 256, 100}, {100, 256, 100}, 7, {0, 256, 100}},
		{"high on the wall", {-100, 256, 200}, {100, 256, 200}, 6, {0, 256, 200}},
		{"through both walls: the nearer", {-100, 256, 100}, {700, 256, 100}, 7, {0, 256, 100}},
		{"from the far side: the nearer", {700, 300, 50}, {-100, 300, 50}, 3, {512, 300, 50}},
		{"ending on the wall", {-100, 256, 100}, {0, 256, 100}, 7, {0, 256, 100}},
		{"running along the wall", {0, 100, 100}, {0, 400, 100}, int16_t(NONE), {}},
		{"inside, touching nothing", {100, 100, 100}, {400, 400, 100}, int16_t(NONE), {}},
		{"down through the roof", {300, 256, 600}, {300, 256, 300}, 9, {300, 256, 415}},
	};
	for (const hit_case &c : cases)
	{
		geometry_vertex hit = {-1, -1, -1};
		int16_t surface = geometry_segment_intersection(hut, &c.p, &c.q, &hit);
		EXPECT_EQ(surface, c.surface) << c.what;
		if (c.surface != NONE)
		{
			EXPECT_EQ((std::vector<int16_t>{hit.x, hit.y, hit.z}), (std::vector<int16_t>{c.hit.x, c.hit.y, c.hit.z}))
				<< c.what;
		}
	}

	// Surfaces ignored by segments are passed through.
	const geometry_definition *open = get_geometry_definition(load_geometry_definition(write_hut("open hut",
		[](sample_geometry &geometry, sample_model &)
		{
			for (int s : {6, 7}) geometry.surfaces[size_t(s)].flags |= _geometry_surface_ignored_by_segments_flag;
		})));
	geometry_vertex q = {-100, 256, 100}, p = {700, 256, 100}, hit;
	EXPECT_EQ(geometry_segment_intersection(open, &p, &q, &hit), 3);
	// The crossing is a 9-bit fraction of the segment, taken toward its start:
	// 800 units give 391/512 of the way, two units short of the far wall.
	EXPECT_EQ(hit.x, 510);
}

TEST_F(PlacedModels, ASegmentIntoAPlacedHutStopsOnItsWall)
{
	const int32_t x = 512 * 20, y = 512 * 20;
	int16_t model = place(load_hut("hut"), x, y, 0);
	// From the cell west of the hut, into the hut's cell.
	world_point3d from = {x - 300, y + 256, 100}, to = {x + 100, y + 256, 100};
	world_vector3d normal = {};
	int16_t hit_model = int16_t(NONE);
	ASSERT_TRUE(find_model_collision(&from, &to, &normal, &hit_model, 0));
	EXPECT_EQ(hit_model, model);
	EXPECT_EQ((std::vector<int32_t>{to.x, to.y, to.z}), (std::vector<int32_t>{x, y + 256, 100}));
	EXPECT_EQ((std::vector<int16_t>{normal.x, normal.y, normal.z}), (std::vector<int16_t>{-TRIG_MAGNITUDE, 0, 0}));

	// A mover of radius 64 stops that far off the wall.
	to = {x + 100, y + 256, 100};
	ASSERT_TRUE(find_model_collision(&from, &to, &normal, &hit_model, 64));
	EXPECT_EQ(to.x, x - 64);

	// Over the roof there is nothing to hit.
	to = {x + 100, y + 256, 600};
	from.z = 600;
	EXPECT_FALSE(find_model_collision(&from, &to, &normal, &hit_model, 0));
	EXPECT_EQ(to.x, x + 100);

	bool first_leg, second_leg;
	const world_point3d near_start = {x - 1000, y + 256, 100}, far_start = {x - 3000, y + 256, 100};
	const world_point3d target = {x + 256, y + 256, 100}, high_target = {x + 256, y + 256, 1000};
	test_models_along_trajectory(&near_start, &target, 0, &first_leg, &second_leg);
	EXPECT_TRUE(first_leg && second_leg);
	// A long level throw: the first leg ends 2048 units out, the second
	// comes in through the wall.
	test_models_along_trajectory(&far_start, &target, 0, &first_leg, &second_leg);
	EXPECT_FALSE(first_leg);
	EXPECT_TRUE(second_leg);
	const world_point3d high_start = {x - 3000, y + 256, 1000};
	test_models_along_trajectory(&high_start, &high_target, 0, &first_leg, &second_leg);
	EXPECT_FALSE(first_leg || second_leg);
}

// A shot at its own origin, and a throw straight up whose legs have no level
// run, cross nothing, even inside a hut's cell; the walk does not halt.
TEST_F(PlacedModels, TrajectoryLegsOfNoLengthCrossNothing)
{
	const int32_t x = 512 * 20, y = 512 * 20;
	place(load_hut("hut"), x, y, 0);
	const world_point3d inside = {x + 256, y + 256, 100}, overhead = {x + 256, y + 256, 3100};
	bool first_leg = true, second_leg = true;
	test_models_along_trajectory(&inside, &inside, 0x4000, &first_leg, &second_leg);
	EXPECT_FALSE(first_leg || second_leg);
	first_leg = second_leg = true;
	test_models_along_trajectory(&inside, &overhead, 0x4000, &first_leg, &second_leg);
	EXPECT_FALSE(first_leg || second_leg);
}
}

namespace
{
// A shot far from every model crosses none, and the models' cells follow
// them: a hut placed after the first shots is hit, and none is hit once the
// huts are gone, wherever they stood.
TEST_F(PlacedModels, ShotsCrossTheHutsThatStandWhenTheyAreFired)
{
	const int32_t x = 512 * 20, y = 512 * 20, far_x = 512 * 50;
	auto crosses = [](int32_t hut_x, int32_t hut_y)
	{
		const world_point3d from = {hut_x - 1000, hut_y + 256, 100}, to = {hut_x + 256, hut_y + 256, 100};
		bool first_leg = false, second_leg = false;
		test_models_along_trajectory(&from, &to, 0, &first_leg, &second_leg);
		return first_leg || second_leg;
	};
	EXPECT_FALSE(crosses(x, y)) << "no hut yet";
	const int16_t hut = place(load_hut("hut"), x, y, 0);
	EXPECT_TRUE(crosses(x, y));
	EXPECT_FALSE(crosses(far_x, y)) << "far from the hut";
	const int16_t far_hut = place(load_hut("far hut"), far_x, y, 0);
	EXPECT_TRUE(crosses(far_x, y));
	delete_model(hut);
	EXPECT_FALSE(crosses(x, y)) << "the first hut is gone";
	EXPECT_TRUE(crosses(far_x, y));
	delete_model(far_hut);
	EXPECT_FALSE(crosses(far_x, y)) << "both are gone";
}
}
