// The sample map the editor opens: built with the engine's own writers, it
// loads, answers what it was made from, and saves back to the same bytes.
#include <gtest/gtest.h>

#include "engine/map/mesh_lighting.h"
#include "engine/map/model_animations.h"
#include "engine/map/models.h"
#include "engine/simulation/world_effects/scenery.h"

#include "engine/map/mesh_fixture.h"

namespace
{
// Each test begins with a newly built map that is already open, its tag kept in the fixture. The
// tests question the engine's loaded map and compare the answers with the functions and constants
// it was generated from: first the ground, then the tags named in the header, then the markers and
// what they placed. The last test instead compares stored bytes across saving and reopening. The
// checks in the setup are fatal because a test body means nothing without an open map.
class SampleMap : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		map = build_sample_map();
		ASSERT_NE(map, tag(NONE));
		// Cleared between building and opening, so an error found pending later comes from the
		// opening and not from the build.
		clear_error();
		ASSERT_TRUE(open_map(map));
	}

	tag map = tag(NONE);
};

TEST_F(SampleMap, CellsHoldTheGeneratedGround)
{
	ASSERT_EQ(get_mesh_width(), SAMPLE_MAP_WIDTH * 32);
	ASSERT_EQ(get_mesh_height(), SAMPLE_MAP_HEIGHT * 32);
	int16_t lowest = INT16_MAX, highest = INT16_MIN;
	int32_t wet_cells = 0, terrain_counts[16] = {};
	for (int32_t y = 0; y < get_mesh_height(); ++y)
	{
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			int16_t height = sample_map_height(x, y);
			// A cell is 512 world units wide, so cell (3, 2) has its vertex at (1536, 1024).
			// Exactly on a vertex the height must equal the generated one, with no blending.
			world_point2d vertex = {512 * x, 512 * y};
			// Cells under the huts answer as blocked; their ground is kept.
			int16_t found = get_mesh_cell(x, y)->flags & _mesh_cell_blocked_by_model_flag
				? get_mesh_cell(x, y)->height
				: get_mesh_point_height(&vertex, _mesh_height_ground);
			ASSERT_EQ(found, height) << x << "," << y;
			// An offset of (100, 300) stays inside the 512-unit cell and off its edges, so the
			// point belongs to this cell alone.
			world_point2d inside = {512 * x + 100, 512 * y + 300};
			const mesh_cell *cell = get_mesh_cell(x, y);
			// The terrain type is the low four bits of the flags, which is why sixteen counters
			// are enough. Cells are indexed row by row: y times the width, plus x.
			int16_t terrain = cell->flags & _mesh_cell_blocked_by_model_flag
				? int16_t(get_mesh_cell_flags_without_models(y * get_mesh_width() + x, cell->flags) & 0xF)
				: get_mesh_point_terrain_type(&inside);
			ASSERT_EQ(terrain, sample_map_terrain_type(height));
			lowest = std::min(lowest, height), highest = std::max(highest, height);
			wet_cells += bool(get_mesh_cell(x, y)->flags & _mesh_cell_fully_under_media_flag);
			terrain_counts[sample_map_terrain_type(height)] += 1;
		}
	}
	// Hills and valleys, a lake, and several kinds of ground.
	EXPECT_LT(lowest, SAMPLE_MAP_WATER_LEVEL - 100);
	EXPECT_GT(highest, 1200);
	EXPECT_GT(wet_cells, 50);
	int32_t terrain_types = 0;
	// Adds one for each type that occurs at all, however many cells it has.
	for (int32_t count : terrain_counts) terrain_types += count > 0;
	EXPECT_GE(terrain_types, 4);

	// Between vertices the ground lies between its corners.
	for (int32_t x = 1; x < 100; x += 7)
	{
		// For x = 8 this is (4296, 25911), inside cell (8, 50), so the corners are columns 8 and 9
		// of rows 50 and 51. Testing only the range leaves the way of blending open.
		world_point2d point = {512 * x + 200, 512 * 50 + 311};
		int16_t h = get_mesh_point_height(&point, _mesh_height_ground);
		int16_t corners[] = {sample_map_height(x, 50), sample_map_height(x + 1, 50), sample_map_height(x, 51),
			sample_map_height(x + 1, 51)};
		EXPECT_GE(h, *std::min_element(corners, corners + 4));
		EXPECT_LE(h, *std::max_element(corners, corners + 4));
	}
}

TEST_F(SampleMap, EveryTagItNamesLoads)
{
	EXPECT_EQ(get_pending_error(), _error_none);
	const mesh_header *header = get_mesh_header();
	EXPECT_EQ(header->landscape_collection_tag, map);
	EXPECT_NE(header->landscape_collection_index, NONE);
	ASSERT_NE(header->media_definition_index, NONE);
	EXPECT_NE(get_media_definition(header->media_definition_index)->collection_reference_index, NONE);
	EXPECT_EQ(header->string_list_index, NONE);
	EXPECT_NE(header->connector_definition_index, NONE);
	initialize_mesh_lighting_definitions();
	initialize_mesh_lighting_for_new_map();
	EXPECT_NE(load_mesh_lighting(header->mesh_lighting_tag), nullptr);
	dispose_mesh_lighting_for_map();
}

TEST_F(SampleMap, MarkersAndPaletteArePlaced)
{
	// NONE counts markers of every type. The 14 are 3 models, 1 model animation, 4 scenery, 1
	// projectile, 1 projectile group, 2 units, the observer and the sound source; a marker added
	// to the sample map changes this sum too.
	EXPECT_EQ(count_markers(NONE), 14 + int32_t(number_of_elements(sample_unit_placements)));
	// The huts stand as placed models and the beacon shows its first frame.
	EXPECT_EQ(count_markers(_marker_model), 3);
	EXPECT_EQ(count_markers(_marker_model_animation), 1);
	marker_data *markers;
	int32_t count;
	markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		if (markers[i].type == _marker_model)
		{
			EXPECT_NE(markers[i].object_index, NONE) << i;
		}
		if (markers[i].type != _marker_model_animation) continue;
		// Fatal, since the index is used for a lookup on the next line.
		ASSERT_NE(markers[i].object_index, NONE);
		EXPECT_NE(get_model_animation(markers[i].object_index)->frame_model, NONE);
	}
	// The fence joins the two oak trees.
	int32_t connector_count;
	const mesh_connector *fence = get_mesh_connectors(&connector_count);
	ASSERT_EQ(connector_count, 1);
	EXPECT_EQ(fence->point_count, 2);
	// A connector names its ends by marker identifier, not by position in the marker array, so
	// they are looked up by type and identifier.
	EXPECT_NE(find_marker(_marker_scenery, fence->marker_identifiers[1]), nullptr);
	// Two oak trees, a boulder and the waving banner.
	EXPECT_EQ(count_markers(_marker_scenery), 4);
	EXPECT_EQ(count_marker_palette_entries(_marker_scenery), 3);
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == _marker_scenery && markers[i].palette_index == 2)
		{
			ASSERT_NE(markers[i].object_index, NONE);
			EXPECT_NE(get_object(markers[i].object_index)->scenery_animation_index, NO_SCENERY_ANIMATION);
		}
	// A stone lies on the ground as a dormant projectile; sparks over the beacon.
	EXPECT_EQ(count_markers(_marker_projectile), 1);
	EXPECT_EQ(count_markers(_marker_local_projectile_group), 1);
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == _marker_projectile)
		{
			ASSERT_NE(markers[i].object_index, NONE);
			EXPECT_EQ(get_object(markers[i].object_index)->owner, _object_is_dormant_projectile);
		}
	EXPECT_EQ(count_markers(_marker_unit), 2 + int32_t(number_of_elements(sample_unit_placements)));
	EXPECT_EQ(count_marker_palette_entries(_marker_unit), 2);
	marker_data *observer = find_marker(_marker_observer, FIRST_MARKER_IDENTIFIER);
	ASSERT_NE(observer, nullptr);
	world_point2d point = {observer->location.x, observer->location.y};
	EXPECT_EQ(observer->location.z, get_mesh_point_height(&point, _mesh_height_surface));
	EXPECT_NE(find_marker(_marker_scenery, FIRST_MARKER_IDENTIFIER + 2), nullptr);
	marker_data *sound = find_marker(_marker_sound_source, FIRST_MARKER_IDENTIFIER);
	ASSERT_NE(sound, nullptr);
	int16_t volume;
	// The volume is the first two bytes of the marker's untyped data; copying them out needs no
	// particular alignment.
	std::memcpy(&volume, sound->user_data, sizeof(volume));
	EXPECT_EQ(volume, 288);
	int32_t words;
	EXPECT_NE(get_mesh_lod_data(&words), nullptr);
	EXPECT_EQ(words, 64 * 64);
}

TEST_F(SampleMap, SavesAndReloadsToIdenticalBytes)
{
	// Taken before any save, so both comparisons are against the builder's own bytes.
	std::vector<uint8_t> built = stored_map(map);
	ASSERT_TRUE(write_mesh());
	EXPECT_EQ(stored_map(map), built);
	// The second save starts from what was read back, so it also catches a value that loading
	// changes.
	close_map();
	ASSERT_TRUE(open_map(map));
	ASSERT_TRUE(write_mesh());
	EXPECT_EQ(stored_map(map), built);
}
}
