// Damaged maps: whatever a stored map says, loading it either succeeds or is
// refused with "data corrupted" and leaves no map loaded; it never halts.
#include <gtest/gtest.h>

#include <functional>

#include "engine/map/mesh_lod.h"
#include "engine/map/mesh_fixture.h"

namespace
{
// Each test damages a copy of the intact bytes, writes it over the same tag and opens the map
// again, so the loader meets the damage in the store.
class DamagedMap : public MeshTest
{
  protected:
	// A saved map with every kind of section but map actions and connectors,
	// whose stored bytes the cases damage.
	void SetUp() override
	{
		MeshTest::SetUp();
		map = new_map("damaged", 2, 2);
		ASSERT_TRUE(open_map(map));
		marker_data marker;
		std::memset(&marker, 0, sizeof(marker));
		marker.type = _marker_scenery;
		const marker_data markers[] = {marker, marker};
		marker_palette_entry entry;
		std::memset(&entry, 0, sizeof(entry));
		entry.type = _marker_scenery;
		ASSERT_TRUE(set_mesh_markers(markers, 2));
		ASSERT_TRUE(set_mesh_marker_palette(&entry, 1));
		ASSERT_TRUE(allocate_mesh_lod_data());
		ASSERT_TRUE(write_mesh());
		close_map();
		intact = stored_map(map);
	}

	tag map = tag(NONE);
	std::vector<uint8_t> intact;
};

TEST_F(DamagedMap, IsRefusedWithNothingLoaded)
{
	// A case gets the header decoded to native order beside the raw stored bytes. The header is
	// written back afterwards, so a change made directly to the bytes lasts only if it lies past
	// the header.
	typedef std::function<void(mesh_header *, std::vector<uint8_t> *)> damage;
	auto header_damage = [](std::function<void(mesh_header *)> change) -> damage
	{ return [change](mesh_header *header, std::vector<uint8_t> *) { change(header); }; };
	// Some values wrap in 32 bits: 0x4000 units of 32 cells are 2^19 cells a side, whose product
	// 2^38 wraps to 0, and 0x40000000 markers of 64 bytes are 2^36 bytes, which also wraps to 0.
	// Others miss narrowly: a data size one byte too long, or two 64-byte markers starting 64
	// bytes before the block's end.
	const struct
	{
		const char *name;
		damage change;
	} cases[] = {
		{"zero width", header_damage([](mesh_header *h) { h->width = 0; })},
		{"negative size", header_damage([](mesh_header *h) { h->width = -2, h->height = -2; })},
		{"cells size", header_damage([](mesh_header *h) { h->mesh_size = 12; })},
		{"wrapping grid", header_damage([](mesh_header *h) { h->width = h->height = 0x4000; })},
		{"data past the tag", header_damage([](mesh_header *h) { h->data_size += 1; })},
		{"data offset past the tag", header_damage([](mesh_header *h) { h->data_offset = INT32_MAX; })},
		{"markers before the block", header_damage([](mesh_header *h) { h->markers_offset = -1; })},
		{"markers past the block", header_damage([](mesh_header *h) { h->markers_offset = h->data_size - 64; })},
		{"marker count", header_damage([](mesh_header *h) { h->marker_count = 3; })},
		{"huge marker count", header_damage([](mesh_header *h) { h->marker_count = 0x40000000; })},
		{"palette count", header_damage([](mesh_header *h) { h->marker_palette_count = 2; })},
		{"connector count", header_damage([](mesh_header *h) { h->connector_count = 1; })},
		{"map action count", header_damage([](mesh_header *h) { h->map_action_count = 5; })},
		{"odd coverage", header_damage([](mesh_header *h) { h->media_coverage_size = 1; })},
		{"level of detail size", header_damage([](mesh_header *h) { h->lod_size = 2; })},
		{"marker type",
			[](mesh_header *h, std::vector<uint8_t> *bytes)
			{ (*bytes)[size_t(1024 + h->markers_offset + 64 + 5)] = 12; }},
		{"unit marker above the highest difficulty",
			[](mesh_header *h, std::vector<uint8_t> *bytes)
			{
				// The second marker lies past the 1024-byte header, the markers' offset and one
				// 64-byte record. Stored values are big-endian, so bytes 5 and 11 are the low
				// bytes of its type and minimum difficulty; the zeroed high bytes make the level
				// 5, one more than the highest that loads.
				size_t marker = size_t(1024 + h->markers_offset + 64);
				(*bytes)[marker + 5] = _marker_unit;
				(*bytes)[marker + 11] = 5;
			}},
		{"unit marker below the lowest difficulty",
			[](mesh_header *h, std::vector<uint8_t> *bytes)
			{
				// With both bytes at 0xFF the level reads as -1.
				size_t marker = size_t(1024 + h->markers_offset + 64);
				(*bytes)[marker + 5] = _marker_unit;
				(*bytes)[marker + 10] = (*bytes)[marker + 11] = 0xFF;
			}},
		{"palette type",
			[](mesh_header *h, std::vector<uint8_t> *bytes)
			{ (*bytes)[size_t(1024 + h->marker_palette_offset)] = 0x80; }},
		{"truncated", [](mesh_header *, std::vector<uint8_t> *bytes) { bytes->resize(bytes->size() / 2); }},
	};
	for (const auto &test : cases)
	{
		SCOPED_TRACE(test.name);
		std::vector<uint8_t> bytes = intact;
		mesh_header header = stored_header(bytes);
		test.change(&header, &bytes);
		// The truncated case gets its header back unchanged, so it still promises a data size that
		// half the bytes cannot hold.
		put_stored_header(&bytes, header);
		restore_map(map, bytes);
		// Drops the error of the case before, so the one checked below comes from this load.
		clear_error();
		EXPECT_FALSE(open_map(map));
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
		EXPECT_FALSE(mesh_is_loaded());
		EXPECT_EQ(get_mesh_width(), 0);
	}
	// Nothing of a refused map stays behind to disturb the next one.
	restore_map(map, intact);
	clear_error();
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(count_markers(_marker_scenery), 2);
}

TEST_F(DamagedMap, AUnitMarkerAtTheHighestDifficultyLoads)
{
	std::vector<uint8_t> bytes = intact;
	mesh_header header = stored_header(bytes);
	// Only the second marker becomes a unit; the first stays scenery, hence the count of one.
	size_t marker = size_t(1024 + header.markers_offset + 64);
	bytes[marker + 5] = _marker_unit;
	bytes[marker + 11] = 4;
	restore_map(map, bytes);
	clear_error();
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(count_markers(_marker_unit), 1);
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_unit, int16_t(NONE), int16_t(NONE));
	const marker_data *unit = marker_iterator_next(&iterator);
	ASSERT_TRUE(unit);
	EXPECT_EQ(unit->minimum_difficulty_level, 4);
}

TEST_F(DamagedMap, ShortTagIsRefused)
{
	// 1000 bytes do not even hold the 1024-byte header.
	std::vector<uint8_t> bytes(intact.begin(), intact.begin() + 1000);
	restore_map(map, bytes);
	EXPECT_FALSE(open_map(map));
	EXPECT_FALSE(mesh_is_loaded());
}

// A bad movie name costs the name, not the map. A plain name is kept, one with path parts becomes
// empty, and one that fills its field without a terminator loses its last character to make room
// for it.
TEST_F(DamagedMap, UnsafeMovieNamesAreCleared)
{
	std::vector<uint8_t> bytes = intact;
	mesh_header header = stored_header(bytes);
	std::strcpy(header.cutscene_movie_names[0], "ending");
	std::strcpy(header.cutscene_movie_names[1], "..\\..\\boot.ini");
	std::memset(header.cutscene_movie_names[2], 'x', CUTSCENE_MOVIE_NAME_LENGTH);
	put_stored_header(&bytes, header);
	restore_map(map, bytes);
	ASSERT_TRUE(open_map(map));
	const mesh_header *loaded = get_mesh_header();
	EXPECT_STREQ(loaded->cutscene_movie_names[0], "ending");
	EXPECT_STREQ(loaded->cutscene_movie_names[1], "");
	EXPECT_EQ(std::strlen(loaded->cutscene_movie_names[2]), size_t(CUTSCENE_MOVIE_NAME_LENGTH - 1));
}
}
