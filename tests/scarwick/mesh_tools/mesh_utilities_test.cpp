// The mesh utilities: what a vertex edit brings up to date around it, the
// media terrain types, the Mesh menu's edge commands, and shifting and
// resizing the map with everything that stands on it.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scarwick/mesh_editor_fixture.h"
#include "scarwick/landscape_planes.h"
#include "engine/graphics/shapes.h"
#include "engine/map/markers.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh_lod.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "expect_fatal.h"
#include "scarwick/mesh_tools/mesh_utilities.h"

namespace
{
// Runs the mesh commands on the fixture's map and compares the result with a copy of the cells,
// markers or planes taken before, or with a full recomputation made afterwards. The copies matter
// because a command changes the live arrays in place or replaces them. Old cells are looked up as
// y * width + x with the width of the copy, which after a resize may no longer be that of the map.
// The larger shift and resize tests also walk the cells' object lists, since objects, markers and
// models have to move together with the ground.
enum : uint16_t
{
	// A value planted in cells before an edit; a cell that still holds it was not written.
	SENTINEL_NORMALS = 0xFFFF
};

std::vector<mesh_cell> copy_cells(void)
{
	return std::vector<mesh_cell>(get_mesh_cells(), get_mesh_cells() + get_mesh_width() * get_mesh_height());
}

// Every object is in the list of the cell it stands in, and only there.
void expect_object_lists_match_positions(void)
{
	// Counts how often each object is met in the lists, so an object that is in two lists, or in
	// none, shows up as a count other than 1.
	std::map<int16_t, int32_t> listed;
	for (int32_t y = 0; y < get_mesh_height(); ++y)
	{
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			for (int16_t index = get_mesh_cell(x, y)->object_list_head; index != NONE;)
			{
				object_data *object = get_object_if_used(index);
				ASSERT_NE(object, nullptr) << "a list holds a free slot at " << x << "," << y;
				EXPECT_EQ(object->location.location.x >> MESH_CELL_SHIFT, x) << index;
				EXPECT_EQ(object->location.location.y >> MESH_CELL_SHIFT, y) << index;
				listed[index] += 1;
				index = object->next_object;
			}
		}
	}
	data_array *objects = get_object_data_array();
	for (int32_t i = 0; i < objects->count; ++i)
	{
		object_data *object = get_object_if_used(int16_t(i));
		// Parasitic objects are exempt from the count, so they may be in no list.
		if (!object || (object->flags & _object_parasitic_flag)) continue;
		EXPECT_EQ(listed[int16_t(i)], 1) << "object " << i;
	}
}

// An object placed by the test itself: no marker made it (things made from
// markers are taken down and made again, in other slots, by a shift).
object_data *get_placed_object(int16_t index)
{
	object_data *object = get_object_if_used(index);
	return object && object->owner == _object_is_scenery && object->owner_index == NONE ? object : nullptr;
}

int32_t count_used_objects(void)
{
	int32_t count = 0;
	data_array *objects = get_object_data_array();
	for (int32_t i = 0; i < objects->count; ++i) count += get_placed_object(int16_t(i)) != nullptr;
	return count;
}

std::vector<marker_data> copy_markers(void)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	return std::vector<marker_data>(markers, markers + count);
}

// Objects placed ahead of the observer, where the sample map's huts stand.
int32_t place_objects(int32_t count)
{
	if (!write_sample_sprite_tags()) return 0;
	render_game_frame(1);
	const view_data *view = get_render_view();
	world_point3d origin = view->eye.location;
	return place_sample_objects(&origin, view->eye.facing, count);
}

TEST_F(MeshEditorFixture, AVertexEditRecomputesTheCellsThatShareItAndNoOthers)
{
	for (int32_t y = 0; y < 4; ++y)
		for (int32_t x = 0; x < 4; ++x) get_mesh_cell(x, y)->normals = SENTINEL_NORMALS;
	set_mesh_point_height(0, 0, 900);
	for (int32_t y = 0; y < 4; ++y)
	{
		for (int32_t x = 0; x < 4; ++x)
		{
			bool shares = x <= 1 && y <= 1;
			// The value left by the edit is read before calculate_mesh_cell_normals overwrites the
			// cell with the reference value.
			uint16_t normals = get_mesh_cell(x, y)->normals;
			if (!shares)
			{
				EXPECT_EQ(normals, SENTINEL_NORMALS) << x << "," << y;
				continue;
			}
			calculate_mesh_cell_normals(x, y);
			EXPECT_EQ(normals, get_mesh_cell(x, y)->normals) << x << "," << y;
		}
	}
}

TEST_F(MeshEditorFixture, NormalsTypesObjectsAndDetailAfterRaisingABlockMatchAFreshComputation)
{
	ASSERT_GT(place_objects(40), 0);
	// Detail data and terrain types are brought up to date first, so that a difference found later
	// comes from the edit alone.
	ASSERT_TRUE(rebuild_mesh_lod_data());
	update_all_media_terrain_types();
	// A 32 x 32 block of vertices around the first object.
	const object_data *first = nullptr;
	for (int32_t i = 0; !first; ++i) first = get_object_if_used(int16_t(i));
	int32_t cx = first->location.location.x >> MESH_CELL_SHIFT, cy = first->location.location.y >> MESH_CELL_SHIFT;
	// The corner is clamped so that all 32 vertices fit on the map: an object in column 5 would
	// give -11, which becomes 0.
	int32_t x0 = std::clamp(cx - 16, 0, get_mesh_width() - 32), y0 = std::clamp(cy - 16, 0, get_mesh_height() - 32);
	for (int32_t y = y0; y < y0 + 32; ++y)
		for (int32_t x = x0; x < x0 + 32; ++x) select_mesh_vertex({int16_t(x), int16_t(y)}, _modifier_shift_bit);
	raise_selected_vertices(700);
	// The raise moves the block as one piece, and the jitter then gives its vertices different
	// heights, so slopes change inside the block as well as at its rim.
	jitter_selected_vertices(300);

	// What the edits left is copied now, because the full recomputation below writes to the same
	// cells and detail data.
	std::vector<mesh_cell> edited = copy_cells();
	int32_t words;
	uint16_t *lod = get_mesh_lod_data(&words);
	std::vector<uint16_t> edited_lod(lod, lod + words);

	update_mesh_cell_normals(0, 0, get_mesh_width(), get_mesh_height());
	update_all_media_terrain_types();
	ASSERT_TRUE(rebuild_mesh_lod_data());
	std::vector<mesh_cell> fresh = copy_cells();
	for (size_t i = 0; i < fresh.size(); ++i)
	{
		ASSERT_EQ(edited[i].normals, fresh[i].normals) << "cell " << i;
		ASSERT_EQ(edited[i].flags, fresh[i].flags) << "cell " << i;
	}
	lod = get_mesh_lod_data(&words);
	EXPECT_EQ(edited_lod, std::vector<uint16_t>(lod, lod + words));

	data_array *objects = get_object_data_array();
	for (int32_t i = 0; i < objects->count; ++i)
	{
		object_data *object = get_object_if_used(int16_t(i));
		if (!object) continue;
		world_point2d point = {object->location.location.x, object->location.location.y};
		const mesh_cell *cell = get_mesh_cell(point.x >> MESH_CELL_SHIFT, point.y >> MESH_CELL_SHIFT);
		// An object stands on the media surface when it floats and its cell has a media flag for
		// at least one triangle; otherwise it stands on the ground.
		bool on_media = (cell->flags & _mesh_cell_media_flags) && (object->flags & _object_floats_flag);
		EXPECT_EQ(object->location.location.z,
			get_mesh_point_height(&point, on_media ? _mesh_height_media : _mesh_height_ground))
			<< "object " << i;
	}
}

struct media_type_case
{
	const char *name;
	uint16_t flags;
	int16_t height, media_height;
	uint16_t expected;
};

TEST_F(MeshEditorFixture, MediaTerrainTypesFollowTheDepthAndKeepOtherTypes)
{
	// The depth is media_height - height, and the low byte of the flags holds one type for each
	// triangle, four bits apiece. Types 0 to 3 are replaced by the depth's class, so 0x0030 at
	// depth 383 becomes 0x0011; 5 and E stay as they are, so 0x00E1 at depth 800 becomes 0x00E3. A
	// dry cell has a negative depth, here -300, and gets class 0.
	const media_type_case cases[] = {
		{"type 5 survives", 0x0055, 0, 500, 0x0055},
		{"depth 500 is class 2", 0x0022, 0, 500, 0x0022},
		{"depth 100 is class 0", 0x0022, 0, 100, 0x0000},
		{"depth 383 is class 1", 0x0030, 0, 383, 0x0011},
		{"depth 768 is class 3", 0x0003, 0, 768, 0x0033},
		{"a dry cell is class 0", 0x0011, 100, -200, 0x0000},
		{"only the measured triangle changes", 0x00E1, 0, 800, 0x00E3},
		{"other flags stay", 0x0822, 0, 100, 0x0800},
	};
	for (const media_type_case &c : cases)
	{
		// Cell (10, 10) is even: it is split along (10, 10)-(11, 11).
		for (auto [x, y] : {std::pair{10, 10}, std::pair{11, 11}})
			get_mesh_cell(x, y)->height = c.height, get_mesh_cell(x, y)->media_height = c.media_height;
		get_mesh_cell(10, 10)->flags = c.flags;
		update_cell_media_terrain_types(10, 10);
		EXPECT_EQ(get_mesh_cell(10, 10)->flags, c.expected) << c.name;
	}
	int32_t last = get_mesh_width() - 1;
	// In the last column there is no opposite corner to measure, so the 2 becomes 6 while the 5 is
	// kept.
	get_mesh_cell(last, 3)->flags = 0x0025;
	update_cell_media_terrain_types(last, 3);
	EXPECT_EQ(get_mesh_cell(last, 3)->flags, 0x0065) << "the last column cannot be measured";
}

TEST_F(MeshEditorFixture, EdgesAreMadeImpassableTwoCellsLowAndFourHigh)
{
	get_mesh_cell(5, 5)->flags = 0x1234;
	make_cell_impassable(5, 5);
	EXPECT_EQ(get_mesh_cell(5, 5)->flags, 0x12FF);

	std::vector<mesh_cell> before = copy_cells();
	make_mesh_edges_impassable();
	int32_t width = get_mesh_width(), height = get_mesh_height();
	for (int32_t y = 0; y < height; ++y)
	{
		for (int32_t x = 0; x < width; ++x)
		{
			// The border is wider on the far sides: with a width of 128 it takes in columns 0 and
			// 1 and columns 124 to 127.
			bool edge = x < 2 || y < 2 || x >= width - 4 || y >= height - 4;
			uint16_t flags = get_mesh_cell(x, y)->flags, old = before[size_t(y * width + x)].flags;
			ASSERT_EQ(flags, edge ? uint16_t((old & 0xFF00) | 0xFF) : old) << x << "," << y;
		}
	}
}

TEST_F(MeshEditorFixture, RaisedEdgesAreOneRowAndColumnLowAndTwoHigh)
{
	std::vector<mesh_cell> before = copy_cells();
	raise_mesh_edges(get_mesh_edge_raise_amount());
	EXPECT_EQ(get_mesh_edge_raise_amount(), 1536);
	int32_t width = get_mesh_width(), height = get_mesh_height();
	for (int32_t y = 0; y < height; ++y)
	{
		for (int32_t x = 0; x < width; ++x)
		{
			bool edge = x == 0 || y == 0 || x >= width - 2 || y >= height - 2;
			// Edge vertices are set to 1536, whatever height they had; the amount is not added to
			// it.
			int16_t expected = edge ? int16_t(1536) : before[size_t(y * width + x)].height;
			ASSERT_EQ(get_mesh_cell(x, y)->height, expected) << x << "," << y;
		}
	}
}

TEST_F(MeshEditorFixture, TheReflectionClickFlipsTheMediaFlagOfTheTriangleUnderIt)
{
	// Cell (20, 20) is even: triangle 0 below the diagonal fx < fy, 1 above.
	uint16_t before = get_mesh_cell(20, 20)->flags;
	// Here fx is 100 and fy is 400, so the point is in triangle 0; the second point swaps the two
	// and is in triangle 1.
	world_point2d first = {20 * 512 + 100, 20 * 512 + 400};
	toggle_triangle_media_flag(0, &first, 0);
	EXPECT_EQ(get_mesh_cell(20, 20)->flags, before ^ _mesh_cell_first_triangle_media_flag);
	world_point2d second = {20 * 512 + 400, 20 * 512 + 100};
	toggle_triangle_media_flag(0, &second, 0);
	EXPECT_EQ(get_mesh_cell(20, 20)->flags, before ^ _mesh_cell_media_flags);
	toggle_triangle_media_flag(0, &first, 0);
	toggle_triangle_media_flag(0, &second, 0);
	EXPECT_EQ(get_mesh_cell(20, 20)->flags, before);
}

TEST_F(MeshEditorFixture, DetailDataIsSizedForTheMap)
{
	ASSERT_TRUE(rebuild_mesh_lod_data());
	int32_t words;
	ASSERT_NE(get_mesh_lod_data(&words), nullptr);
	// One 16-bit word covers a block of 2 x 2 cells. A map of 128 x 128 has 64 * 64 = 4096 words,
	// or 8192 bytes, and lod_size counts bytes.
	EXPECT_EQ(words * 2, (get_mesh_width() & ~1) * (get_mesh_height() / 2));
	EXPECT_EQ(get_mesh_header()->lod_size, words * 2);
}

// Shift and resize ---------------------------------------------------------------

struct peg_case
{
	int16_t peg;
	int32_t old_width, old_height, new_width, new_height;
	// In cells: where the kept block starts in the new map, and where it starts in the old one. On
	// each axis at most one of the two is above 0: the destination when the map grows, the source
	// when it shrinks.
	int32_t destination_x, destination_y, source_x, source_y;
};

TEST(MeshPegPoints, WhereTheOldCellsStay)
{
	// In this table peg / 3 picks the x side and peg % 3 the y side. For x, 0 keeps the far edge,
	// 1 the centre and 2 the near edge; for y, 0 keeps the near edge, 1 the centre and 2 the far
	// edge. Peg 5 from 64 x 128 to 128 x 64 centres x, so the destination is (128 - 64) / 2 = 32,
	// and keeps the far edge of y, so the source is 128 - 64 = 64.
	const peg_case cases[] = {
		{4, 64, 64, 128, 64, 32, 0, 0, 0},
		{0, 64, 64, 128, 128, 64, 0, 0, 0},
		{2, 64, 64, 128, 128, 64, 64, 0, 0},
		{6, 64, 64, 128, 128, 0, 0, 0, 0},
		{8, 64, 64, 128, 128, 0, 64, 0, 0},
		{1, 128, 128, 64, 64, 0, 0, 64, 32},
		{4, 128, 96, 64, 32, 0, 0, 32, 32},
		{6, 128, 128, 64, 64, 0, 0, 0, 0},
		{5, 64, 128, 128, 64, 32, 0, 0, 64},
	};
	for (const peg_case &c : cases)
	{
		int32_t dx, dy, sx, sy;
		get_mesh_peg_offsets(c.peg, c.old_width, c.old_height, c.new_width, c.new_height, &dx, &dy, &sx, &sy);
		EXPECT_EQ(dx, c.destination_x) << "peg " << c.peg;
		EXPECT_EQ(dy, c.destination_y) << "peg " << c.peg;
		EXPECT_EQ(sx, c.source_x) << "peg " << c.peg;
		EXPECT_EQ(sy, c.source_y) << "peg " << c.peg;
	}
}

TEST(MeshPegPointsDeath, APegOutsideTheNineHalts)
{
	int32_t a, b, c, d;
	EXPECT_FATAL(get_mesh_peg_offsets(9, 64, 64, 64, 64, &a, &b, &c, &d),
		"peg_point >= 0 && peg_point < NUMBER_OF_MESH_PEG_POINTS");
}

TEST_F(MeshEditorFixture, ShiftingMovesCellsObjectsMarkersAndModelsTogether)
{
	ASSERT_GT(place_objects(40), 0);
	// One object in the first column, which the shift pushes off the map.
	{
		object_data *some = nullptr;
		for (int32_t i = 0; !some; ++i) some = get_placed_object(int16_t(i));
		// Objects lie in one array, so the distance from slot 0 is the index. The object leaves
		// its cell's list while its position still names that cell; it can then be moved without
		// spoiling the list.
		remove_object_from_mesh(int16_t(some - get_object(0)));
	}
	int32_t objects_before = count_used_objects();
	std::vector<mesh_cell> before = copy_cells();
	std::vector<marker_data> markers_before = copy_markers();
	std::map<int16_t, world_point3d> object_places;
	data_array *objects = get_object_data_array();
	for (int32_t i = 0; i < objects->count; ++i)
		if (object_data *object = get_placed_object(int16_t(i))) object_places[int16_t(i)] = object->location.location;
	// Put the first object back, in column 0.
	object_data *edge_object = get_object(object_places.begin()->first);
	// The std::map is sorted by slot, so its first entry is the object taken off the mesh above.
	// Its position is set before add_object_to_mesh, so that it goes into the list of a cell in
	// column 0.
	edge_object->location.location.x = 100;
	add_object_to_mesh(object_places.begin()->first);
	object_places.begin()->second.x = 100;

	// The dialog's 1 column: cells move one column down in x.
	ASSERT_TRUE(shift_mesh_cells(-1, 0));
	int32_t width = get_mesh_width(), height = get_mesh_height();
	for (int32_t y = 0; y < height; ++y)
	{
		for (int32_t x = 0; x < width; ++x)
		{
			const mesh_cell *cell = get_mesh_cell(x, y);
			if (x == width - 1)
			{
				ASSERT_EQ(cell->height, 0) << "the uncovered column is empty";
				continue;
			}
			ASSERT_EQ(cell->height, before[size_t(y * width + x + 1)].height) << x << "," << y;
			ASSERT_EQ(cell->media_height, before[size_t(y * width + x + 1)].media_height) << x << "," << y;
		}
	}
	expect_object_lists_match_positions();
	EXPECT_EQ(count_used_objects(), objects_before - 1) << "the object in column 0 went with its ground";
	for (auto [index, place] : object_places)
	{
		object_data *object = get_placed_object(index);
		if (place.x < 512)
		{
			EXPECT_EQ(object, nullptr);
			continue;
		}
		ASSERT_NE(object, nullptr) << index;
		EXPECT_EQ(object->location.location.x, place.x - 512) << index;
		EXPECT_EQ(object->location.location.y, place.y) << index;
	}
	std::vector<marker_data> markers_after = copy_markers();
	// Markers are compared by index, which needs the shift to keep their number and order.
	ASSERT_EQ(markers_after.size(), markers_before.size());
	for (size_t i = 0; i < markers_after.size(); ++i)
	{
		EXPECT_EQ(markers_after[i].location.x, markers_before[i].location.x - 512) << i;
		if (markers_after[i].type == _marker_model)
		{
			ASSERT_NE(markers_after[i].object_index, NONE) << "the model is placed again";
			world_point2d origin;
			get_model_origin(markers_after[i].object_index, &origin);
			EXPECT_EQ(origin.x, markers_after[i].location.x) << i;
		}
	}
}

TEST_F(MeshEditorFixture, GrowingWithTheCentrePegPutsOldColumn0AtColumn32)
{
	std::vector<mesh_cell> before = copy_cells();
	std::vector<marker_data> markers_before = copy_markers();
	int32_t old_width = get_mesh_width(), old_height = get_mesh_height();
	// Water covering texels 100..179 of texel row 40, nothing elsewhere.
	std::vector<uint16_t> coverage;
	// Each texel row is a list of the x positions at which cover starts and stops, closed by the
	// row's width. A dry row is one word; row 40 is 100, 180, width, so the whole region has one
	// word a row plus 2.
	for (int32_t y = 0; y < old_height * 8; ++y)
	{
		if (y == 40) coverage.insert(coverage.end(), {100, 180});
		coverage.push_back(uint16_t(old_width * 8));
	}
	ASSERT_TRUE(set_mesh_media_coverage(coverage.data(), int32_t(coverage.size())));
	std::vector<uint8_t> colors_before = landscape_plane(0), shadows_before = landscape_plane(1);
	color_table table_before = *get_collection_color_table(get_mesh_header()->landscape_collection_index);
	// Only the width grows and peg 4 is the centre, so the old cells move by 64 / 2 = 32 columns
	// and by no rows.
	ASSERT_TRUE(resize_mesh(old_width + 64, old_height, 4));
	EXPECT_EQ(get_mesh_width(), old_width + 64);
	EXPECT_EQ(get_mesh_header()->width, (old_width + 64) / 32);
	for (int32_t y = 0; y < old_height; y += 5)
		for (int32_t x = 0; x < old_width; x += 3)
			ASSERT_EQ(get_mesh_cell(x + 32, y)->height, before[size_t(y * old_width + x)].height) << x << "," << y;
	EXPECT_EQ(get_mesh_cell(0, 0)->height, 0);
	EXPECT_EQ(get_mesh_cell(31, 7)->height, 0);

	// The landscape collection has the new size, its pictures stay on their
	// ground, the new ground is plain and the colours are the map's own.
	int16_t collection = get_mesh_header()->landscape_collection_index;
	ASSERT_NE(collection, NONE);
	EXPECT_EQ(get_collection_bitmap_count(collection), 2 * ((old_width + 64) / 32) * (old_height / 32));
	EXPECT_EQ(std::memcmp(get_collection_color_table(collection), &table_before, sizeof(table_before)), 0);
	// Old pixel column 0 is new column 256; the 256 columns each side are new.
	int32_t old_pixels = old_width * 8, new_pixels = (old_width + 64) * 8;
	auto moved_plane = [&](const std::vector<uint8_t> &before)
	{
		// The expected plane starts as plain 0xFF and takes in each old row 256 pixels to the
		// right, which is 32 columns of 8 pixels.
		std::vector<uint8_t> plane(size_t(new_pixels) * size_t(old_height * 8), 0xFF);
		for (int32_t y = 0; y < old_height * 8; ++y)
			std::memcpy(&plane[size_t(y) * size_t(new_pixels) + 256], &before[size_t(y) * size_t(old_pixels)],
				size_t(old_pixels));
		return plane;
	};
	EXPECT_EQ(first_difference(landscape_plane(0), moved_plane(colors_before), new_pixels), "");
	EXPECT_EQ(first_difference(landscape_plane(1), moved_plane(shadows_before), new_pixels), "");

	// The water's coverage moved with its ground.
	int32_t words;
	const uint16_t *moved = get_mesh_media_coverage(&words);
	ASSERT_EQ(words, old_height * 8 + 2);
	EXPECT_EQ(get_mesh_header()->media_coverage_size, words * 2);
	// The 40 dry rows before it take one word each, so row 40 starts at word 40. Its edges move by
	// 32 * 8 = 256 texels: 100 to 356 and 180 to 436.
	std::vector<uint16_t> row_40(moved + 40, moved + 43);
	EXPECT_EQ(row_40, (std::vector<uint16_t>{356, 436, uint16_t(new_pixels)}));
	for (int32_t y = 0; y < 40; ++y) EXPECT_EQ(moved[y], new_pixels) << y;

	// The level of detail is the new map's, as a whole rebuild gives it.
	int32_t lod_words;
	const uint16_t *lod = get_mesh_lod_data(&lod_words);
	ASSERT_EQ(lod_words, ((old_width + 64) / 2) * (old_height / 2));
	EXPECT_EQ(get_mesh_header()->lod_size, lod_words * 2);
	// Copied first, because the full update writes into the same words.
	std::vector<uint16_t> lod_after(lod, lod + lod_words);
	update_mesh_lod_data(0, 0, get_mesh_width(), get_mesh_height());
	EXPECT_EQ(lod_after, std::vector<uint16_t>(lod, lod + lod_words));
	std::vector<marker_data> markers_after = copy_markers();
	ASSERT_EQ(markers_after.size(), markers_before.size());
	for (size_t i = 0; i < markers_after.size(); ++i)
		EXPECT_EQ(markers_after[i].location.x, markers_before[i].location.x + 32 * 512)
			<< "markers stay on their ground";
	expect_object_lists_match_positions();
	EXPECT_EQ(get_mesh_selection_bit_count(), uint32_t((old_width + 64) * (old_height + 1)))
		<< "the selection is sized for the new map";
	// The last vertex of the extra row has the highest index, so selecting it shows that the new
	// size is in force.
	select_mesh_vertex({int16_t(old_width + 63), int16_t(old_height)}, 0);
	EXPECT_TRUE(mesh_selection_exists());
}

// The water's edges move with their ground to the texel, whichever way the
// map grows or shrinks: runs at the row's first and last columns and at a
// cell's edges read the same at their new place, and the new ground is dry.
TEST_F(MeshEditorFixture, TheWatersEdgesMoveWithTheirGroundToTheTexel)
{
	const struct
	{
		const char *name;
		int32_t width_change, height_change;
		int16_t peg_point;
	} cases[] = {
		{"grown at the right and bottom", 32, 32, 6},
		{"grown at the left and top", 32, 32, 2},
		{"shrunk at the left and top", -32, -32, 2},
		{"shrunk at the right and bottom", -32, -32, 6},
	};
	// The cases run on one map in turn, each starting from the size the one before left; the two
	// shrinks undo the two growths.
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		const int32_t old_width = get_mesh_width(), old_height = get_mesh_height();
		const int32_t texels_across = old_width * 8, texels_down = old_height * 8;
		// One byte per texel, kept as the plain picture of the water that the resized coverage is
		// checked against.
		std::vector<uint8_t> covered(size_t(texels_across) * size_t(texels_down), 0);
		// Rows at the top, the middle and the bottom, each with runs at both
		// ends, across a cell's edge and of one texel.
		const int32_t rows[] = {0, 1, texels_down / 2, texels_down - 1};
		for (int32_t y : rows)
		{
			uint8_t *row = covered.data() + size_t(y) * size_t(texels_across);
			for (int32_t x :
				{0, 1, 7, 8, 300, texels_across / 2 - 1, texels_across / 2, texels_across - 2, texels_across - 1})
				row[x] = 1;
		}
		std::vector<uint16_t> region = encode_media_coverage_region(covered.data(), texels_across, texels_down);
		ASSERT_TRUE(set_mesh_media_coverage(region.data(), int32_t(region.size())));

		int32_t destination_x, destination_y, source_x, source_y;
		get_mesh_peg_offsets(c.peg_point, old_width, old_height, old_width + c.width_change,
			old_height + c.height_change, &destination_x, &destination_y, &source_x, &source_y);
		// Cells become texels at 8 to 1. Growing at the left gives a destination of 32 and dx =
		// 256; shrinking there gives a source of 32 and dx = -256.
		const int32_t dx = (destination_x - source_x) * 8, dy = (destination_y - source_y) * 8;
		ASSERT_TRUE(resize_mesh(old_width + c.width_change, old_height + c.height_change, c.peg_point));
		ASSERT_EQ(get_media_coverage_texel_width(), (old_width + c.width_change) * 8);
		for (int32_t old_y : rows)
		{
			// The rows above and below are checked too, so water that slips by one row is caught.
			for (int32_t y : {old_y + dy - 1, old_y + dy, old_y + dy + 1})
			{
				if (y < 0 || y >= get_media_coverage_texel_height()) continue;
				for (int32_t x = 0; x < get_media_coverage_texel_width(); ++x)
				{
					int32_t from_x = x - dx, from_y = y - dy;
					// A texel that maps back outside the old map lies on new ground and must be
					// dry.
					bool expected = from_x >= 0 && from_x < texels_across && from_y >= 0 && from_y < texels_down &&
						covered[size_t(from_y) * size_t(texels_across) + size_t(from_x)];
					ASSERT_EQ(point_in_media_coverage(x, y), expected) << "texel " << x << ", " << y;
				}
			}
		}
	}
}

TEST_F(MeshEditorFixture, ShrinkingDeletesEveryMarkerAndObjectBeyondTheNewEdge)
{
	ASSERT_GT(place_objects(40), 0);
	std::vector<marker_data> markers_before = copy_markers();
	int32_t kept_markers = 0, outside_models = 0;
	const int32_t size = 64;
	for (const marker_data &marker : markers_before)
	{
		// Peg 6 keeps the near corner in place, so the far edges are the only sides that can lose
		// anything.
		bool inside = marker.location.x < size * 512 && marker.location.y < size * 512;
		kept_markers += inside;
		outside_models += !inside && marker.type == _marker_model;
	}
	// On a map where everything already lay inside the new size, the checks below would pass
	// without a single deletion.
	ASSERT_GT(outside_models + int32_t(markers_before.size()) - kept_markers, 0)
		<< "the sample map has nothing to lose";

	set_current_mesh_vertex({100, 100});
	ASSERT_TRUE(resize_mesh(size, size, 6));
	EXPECT_EQ(get_current_height(), get_mesh_cell(size - 1, size - 1)->height)
		<< "a current vertex beyond the new edge answers for the nearest cell";
	std::vector<marker_data> markers_after = copy_markers();
	EXPECT_EQ(int32_t(markers_after.size()), kept_markers);
	for (const marker_data &marker : markers_after)
	{
		EXPECT_LT(marker.location.x, size * 512);
		EXPECT_LT(marker.location.y, size * 512);
	}
	data_array *models = get_model_data_array();
	for (int32_t i = 0; i < models->count; ++i)
	{
		if (!get_datum_if_used(models, i)) continue;
		world_point2d origin;
		get_model_origin(int16_t(i), &origin);
		EXPECT_LT(origin.x, size * 512) << "model " << i;
		EXPECT_LT(origin.y, size * 512) << "model " << i;
	}
	expect_object_lists_match_positions();
	data_array *objects = get_object_data_array();
	for (int32_t i = 0; i < objects->count; ++i)
		if (object_data *object = get_object_if_used(int16_t(i)))
		{
			EXPECT_LT(object->location.location.x, size * 512);
			EXPECT_LT(object->location.location.y, size * 512);
		}
}

TEST_F(MeshEditorFixture, MarkersOutsideAreDeletedByTheirOwnPlaceWithTheFarEdgeExcluded)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	ASSERT_GT(count, 2);
	markers[0].location.x = 10 * 512; // on the far edge: outside
	markers[1].location.x = 10 * 512 - 1; // inside
	// Both markers get a y well inside the bounds, so x alone decides which one is kept.
	markers[1].location.y = 5 * 512;
	markers[0].location.y = 5 * 512;
	std::vector<marker_data> before = copy_markers();
	delete_markers_outside(0, 10, 0, 10);
	std::vector<marker_data> after = copy_markers();
	int32_t expected = 0;
	// Counts the survivors by the rule itself, with x and y from 0 to 5119, since other markers
	// may lie in the area too.
	for (const marker_data &marker : before)
		expected += marker.location.x >= 0 && marker.location.x < 10 * 512 && marker.location.y >= 0 &&
			marker.location.y < 10 * 512;
	EXPECT_EQ(int32_t(after.size()), expected);
	bool kept_inside = false, kept_edge = false;
	for (const marker_data &marker : after)
	{
		// Deleting may move markers to other indices, so the two are found again by identifier and
		// type together.
		kept_inside |= marker.identifier == before[1].identifier && marker.type == before[1].type;
		kept_edge |= marker.identifier == before[0].identifier && marker.type == before[0].type;
	}
	EXPECT_TRUE(kept_inside);
	EXPECT_FALSE(kept_edge);
}
}
