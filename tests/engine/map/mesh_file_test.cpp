/*
 * Checks what saving a map puts on disk: the layout of a new map, the same bytes from repeated
 * saves, the version raised, run-time flags left out, and a file that shrinks with its map. Most
 * tests make a map, change it in memory, call write_mesh and then read the stored tag or file
 * back, often reopening the map to see that it loads the same. The last test makes a save fail
 * part-way and expects both the old file and the open map to survive.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "engine/map/mesh_lod.h"
#include "engine/map/mesh_fixture.h"

namespace
{
class MeshFile : public MeshTest
{
  protected:
	// The x given also goes into the placement data, so markers differ in more than their
	// identifier.
	static marker_data marker(int16_t type, int16_t identifier, int32_t x)
	{
		marker_data result;
		std::memset(&result, 0, sizeof(result));
		result.type = type;
		result.identifier = identifier;
		result.location = {x, 700, 5};
		result.placement[0] = int16_t(x);
		result.object_index = result.object_identifier = int16_t(NONE);
		return result;
	}

	// Only the first letter of the name reaches the definition tag, so names used together need
	// different initials, as "tree" and "hut" have.
	static marker_palette_entry palette_entry(int16_t type, const char *name)
	{
		marker_palette_entry entry;
		std::memset(&entry, 0, sizeof(entry));
		entry.type = type;
		entry.definition_tag = four_cc("abcd") + uint32_t(name[0]);
		entry.team_index = int16_t(NONE);
		return entry;
	}

	// A map with heights, markers of several types and a palette, saved once.
	tag edited_map(const char *name = "edited")
	{
		tag map = new_map(name, 2, 2);
		EXPECT_TRUE(open_map(map));
		// As the editor does: heights changed, then the derived data rebuilt.
		for (int32_t i = 0; i < 64; ++i) get_mesh_cell(i, i / 2)->height = int16_t(40 * i - 900);
		update_mesh_cells(0, 0, 64, 64);
		// The types are given out of order, 1, 6, 1, 11, 1, so that the saving test can tell
		// whether they get sorted.
		const marker_data markers[] = {marker(_marker_scenery, 1000, 1), marker(_marker_model, 1000, 2),
			marker(_marker_scenery, 1001, 3), marker(_marker_model_animation, 1000, 4),
			marker(_marker_scenery, 1002, 5)};
		const marker_palette_entry palette[] = {
			palette_entry(_marker_scenery, "tree"), palette_entry(_marker_model, "hut")};
		EXPECT_TRUE(set_mesh_markers(markers, 5));
		EXPECT_TRUE(set_mesh_marker_palette(palette, 2));
		EXPECT_TRUE(allocate_mesh_lod_data());
		update_mesh_lod_data(0, 0, 63, 63);
		EXPECT_TRUE(write_mesh());
		return map;
	}

	static std::filesystem::path map_file(const char *name)
	{
		return std::filesystem::path("local") / "meshes" / name;
	}
};

TEST_F(MeshFile, NewMapTagHoldsFlatCellsAfterItsHeader)
{
	tag map = new_map("new", 2, 2);
	std::vector<uint8_t> bytes = stored_map(map);
	// Two units of 32 cells make 64 x 64 cells of 12 bytes, 49152 in all, after a 1024-byte
	// header. The empty palette and marker lists both start where the cells end.
	ASSERT_EQ(bytes.size(), 1024u + 49152u);
	EXPECT_EQ(tag_file_get_version(tag_file_find(MESH_DEFINITION_GROUP_TAG, map)), MESH_DEFINITION_VERSION);
	mesh_header header = stored_header(bytes);
	EXPECT_EQ(header.landscape_collection_tag, map);
	EXPECT_EQ(header.data_size, 49152);
	EXPECT_EQ(header.marker_palette_offset, 49152);
	EXPECT_EQ(header.markers_offset, 49152);
	EXPECT_EQ(header.marker_palette_size, 0);
	// Bytes 4 and 5 are the cell's flags, big-endian: 0x0066, the terrain of a new cell.
	const uint8_t flat_cell[12] = {0, 0, 0, 0, 0, 0x66, 0, 0, 0, 0, 0, 0};
	for (size_t cell = 0; cell < 4096; ++cell)
		ASSERT_EQ(std::memcmp(bytes.data() + 1024 + 12 * cell, flat_cell, 12), 0) << cell;
}

TEST_F(MeshFile, BadSizesMakeNoMap)
{
	// One tag serves all three sizes, so each refusal must leave it empty for the next.
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, "bad", MESH_DEFINITION_VERSION);
	for (auto [width, height] : {std::pair<int16_t, int16_t>{0, 2}, {2, -1}, {100, 100}})
	{
		clear_error();
		EXPECT_FALSE(create_mesh_tag(index, write_media_tag(), width, height)) << width << "x" << height;
		EXPECT_NE(get_pending_error(), _error_none);
		EXPECT_EQ(tag_file_get_size(index), 0);
	}
}

TEST_F(MeshFile, SavingTwiceWritesTheSameBytes)
{
	tag map = edited_map();
	std::vector<uint8_t> first = stored_map(map);
	// Highest type first, and the order within a type kept.
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	const int16_t types[] = {11, 6, 1, 1, 1}, identifiers[] = {1000, 1000, 1000, 1001, 1002};
	for (int32_t i = 0; i < count; ++i)
	{
		EXPECT_EQ(markers[i].type, types[i]) << i;
		EXPECT_EQ(markers[i].identifier, identifiers[i]) << i;
	}

	ASSERT_TRUE(write_mesh());
	EXPECT_EQ(stored_map(map), first);
	close_map();
	// Saving after a reload shows that loading changes nothing that is stored.
	ASSERT_TRUE(open_map(map));
	ASSERT_TRUE(write_mesh());
	EXPECT_EQ(stored_map(map), first);
	EXPECT_EQ(get_mesh_cell(10, 5)->height, 40 * 10 - 900);
	EXPECT_EQ(count_markers(_marker_scenery), 3);
	EXPECT_EQ(get_mesh_header()->lod_size, 2048);
}

TEST_F(MeshFile, SavingRaisesAnOlderTagToTheCurrentVersion)
{
	tag map = new_map("old", 2, 2);
	// The bytes stay the same and only the version number drops to 8.
	restore_map(map, stored_map(map), 8);
	ASSERT_TRUE(open_map(map));
	ASSERT_TRUE(write_mesh());
	EXPECT_EQ(tag_file_get_version(tag_file_find(MESH_DEFINITION_GROUP_TAG, map)), MESH_DEFINITION_VERSION);
	EXPECT_EQ(stored_header(stored_map(map)).connector_definition_tag, tag(NONE));
}

TEST_F(MeshFile, RunTimeFlagsAreNotStored)
{
	tag map = new_map("flags", 2, 2);
	ASSERT_TRUE(open_map(map));
	get_mesh_cell(3, 4)->flags |= _mesh_cell_blocked_by_scenery_flag;
	get_mesh_cell(5, 6)->flags |= _mesh_cell_burning_flag;
	ASSERT_TRUE(write_mesh());

	std::vector<uint8_t> bytes = stored_map(map);
	// Cell (3, 4) is number 64 * 4 + 3 = 259, so it starts at byte 1024 + 12 * 259 = 4132 and its
	// flags are at 4136.
	auto stored_flags = [&](int x, int y)
	{
		const uint8_t *cell = bytes.data() + 1024 + 12 * (64 * y + x);
		return uint16_t(cell[4] << 8 | cell[5]);
	};
	EXPECT_EQ(stored_flags(3, 4), NEW_MESH_CELL_TERRAIN);
	EXPECT_EQ(stored_flags(5, 6), NEW_MESH_CELL_TERRAIN);
	// Blocking stays in memory; the fire is out for good.
	EXPECT_TRUE(get_mesh_cell(3, 4)->flags & _mesh_cell_blocked_by_scenery_flag);
	EXPECT_FALSE(get_mesh_cell(5, 6)->flags & _mesh_cell_burning_flag);
}

TEST_F(MeshFile, AShrunkenMapLeavesNoStaleTail)
{
	tag map = edited_map("shrinking");
	uintmax_t before = std::filesystem::file_size(map_file("shrinking"));
	ASSERT_TRUE(set_mesh_markers(nullptr, 0));
	ASSERT_TRUE(write_mesh());
	uintmax_t after = std::filesystem::file_size(map_file("shrinking"));
	EXPECT_EQ(before - after, 5u * SIZEOF_STRUCT_MARKER_DATA);
	// The store's own 64-byte header comes before the tag's data in the file; bytes left over from
	// the longer save would make the file larger than this sum.
	EXPECT_EQ(after, 64u + 1024u + uintmax_t(stored_header(stored_map(map)).data_size));
	close_map();
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(count_markers(NONE), 0);
}

// A save whose write fails part-way, as on a full disk: the file-size limit
// makes every write past it fail.
class FileSizeLimit
{
  public:
	// By default SIGXFSZ ends the process, so it is ignored before the limit drops, and a write
	// past the limit then returns an error instead. Only the soft limit is lowered, since an
	// unprivileged process could not raise the hard one again. The limit holds for the whole
	// process, so keep the object's scope short.
	explicit FileSizeLimit(rlim_t bytes)
	{
		getrlimit(RLIMIT_FSIZE, &saved);
		previous_handler = std::signal(SIGXFSZ, SIG_IGN);
		rlimit limit = saved;
		limit.rlim_cur = bytes;
		setrlimit(RLIMIT_FSIZE, &limit);
	}
	// The limit is lifted before the signal gets its old handler back, so no write can meet the
	// limit with the default action in force.
	~FileSizeLimit()
	{
		setrlimit(RLIMIT_FSIZE, &saved);
		std::signal(SIGXFSZ, previous_handler);
	}

  private:
	rlimit saved;
	void (*previous_handler)(int);
};

TEST_F(MeshFile, AFailedSaveLeavesThePreviousMapOnDisk)
{
	tag map = edited_map("interrupted");
	std::string before = read_whole_file(map_file("interrupted").c_str());
	// The file has to be larger than the 30000-byte limit below, or the save would succeed.
	ASSERT_GT(before.size(), 40000u);
	get_mesh_cell(7, 7)->height = 1234;
	clear_error();
	{
		FileSizeLimit limit(30000);
		EXPECT_FALSE(write_mesh());
	}
	EXPECT_EQ(get_pending_error(), _error_file_system_write);
	EXPECT_EQ(read_whole_file(map_file("interrupted").c_str()), before);
	for (const auto &entry : std::filesystem::directory_iterator("local"))
		EXPECT_FALSE(entry.path().filename().string().starts_with("~saving")) << entry.path();

	// The map stays open as it was and saves once the disk takes it.
	EXPECT_EQ(get_mesh_cell(7, 7)->height, 1234);
	EXPECT_EQ(count_markers(NONE), 5);
	clear_error();
	ASSERT_TRUE(write_mesh());
	close_map();
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(get_mesh_cell(7, 7)->height, 1234);
}
}
