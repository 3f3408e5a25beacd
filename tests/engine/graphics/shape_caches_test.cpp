// The collection bitmap and submesh caches, each against a model of its own
// (the bitmap cache places equal blocks as a ring, so it drops them in the
// order they came; the submesh cache drops the texture used longest ago),
// the swap file behind the submesh cache and what a failing read leaves, the
// submesh preload walk, the bitmap preload list and the memory report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstring>
#include <deque>
#include <list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cseries/files.h"
#include "engine/data/engine_tag_fixture.h"
#include "engine/data/preload_definitions.h"
#include "engine/graphics/shape_caches.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "platform/platform_files.h"
#include "sample_map.h"

namespace
{
typedef std::vector<uint8_t> bytes;

int32_t lru_slot_size(void)
{
	return SUBMESH_TEXTURE_SIZE + LRU_CACHE_BLOCK_HEADER_SIZE;
}

class ShapeCaches : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		initialize_sample_map_modules();
	}

	void TearDown() override
	{
		platform_set_file_read_fault(0, 0);
		if (open) close_sample_map();
		set_shape_cache_memory(0, 0);
		EngineTagTest::TearDown();
	}

	// A map of columns × rows submeshes whose landscape has a texture and a
	// shadow tile for each.
	static tag write_map(const char *name, int16_t columns, int16_t rows)
	{
		tag media = write_sample_media(write_sample_landscape("water colours", 1, 1));
		tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, name, MESH_DEFINITION_VERSION);
		EXPECT_EQ(write_sample_landscape(name, columns, rows), tag_file_get_subgroup_tag(index));
		EXPECT_TRUE(create_mesh_tag(index, media, columns, rows));
		return tag_file_get_subgroup_tag(index);
	}

	void open_map(tag map, int32_t texture_slots, int32_t bitmap_cache_size = 0)
	{
		set_shape_cache_memory(bitmap_cache_size, texture_slots * lru_slot_size());
		open = open_sample_map(map);
		ASSERT_TRUE(open);
	}

	static int16_t landscape(void)
	{
		return get_mesh_header()->landscape_collection_index;
	}

	// The texture as the landscape's tag holds it (the collection's own
	// block, read whole at load).
	static bytes stored_texture(int32_t n)
	{
		const bitmap_definition *bitmap = get_collection_bitmap(landscape(), n);
		const uint8_t *pixels = bitmap_row_address(bitmap, 0);
		return bytes(pixels, pixels + SUBMESH_TEXTURE_SIZE);
	}

	static bytes texture(int32_t n, bool changed = false)
	{
		const uint8_t *pixels = get_submesh_texture(landscape(), n, changed);
		return pixels ? bytes(pixels, pixels + SUBMESH_TEXTURE_SIZE) : bytes();
	}

	static float submesh_misses(void)
	{
		float misses, accesses;
		get_lru_cache_statistics(get_submesh_cache(), &misses, &accesses, nullptr);
		return misses;
	}

	bool open = false;
};

TEST_F(ShapeCaches, WithoutMemoryThereAreNoCachesAndTexturesAreTheCollectionsPixels)
{
	tag map = write_map("plain", 2, 2);
	open_map(map, 0);
	EXPECT_EQ(get_bitmap_cache(), nullptr);
	EXPECT_EQ(get_submesh_cache(), nullptr);
	char path[MAXIMUM_FILE_PATH_SIZE];
	ASSERT_TRUE(get_submesh_cache_file(path));
	EXPECT_FALSE(file_exists(path));
	for (int32_t n = 0; n < 8; ++n)
		EXPECT_EQ(
			get_submesh_texture(landscape(), n, false), bitmap_row_address(get_collection_bitmap(landscape(), n), 0))
			<< n;
}

TEST_F(ShapeCaches, SubmeshTexturesFollowTheRecencyModel)
{
	tag map = write_map("recency", 4, 4);
	const int32_t slots = 5;
	open_map(map, slots);
	ASSERT_TRUE(get_submesh_cache());
	purge_lru_cache(get_submesh_cache());

	std::list<int32_t> model; // least recently used first
	std::mt19937 random(1168);
	for (int32_t access = 0; access < 300; ++access)
	{
		// Mostly a few textures, now and then any of the 32.
		int32_t n = int32_t(random() % 4 ? random() % 7 : random() % 32);
		bool present = std::find(model.begin(), model.end(), n) != model.end();
		model.remove(n);
		if (!present && int32_t(model.size()) == slots) model.pop_front();
		model.push_back(n);

		float misses = submesh_misses();
		bytes pixels = texture(n);
		ASSERT_EQ(submesh_misses() - misses, present ? 0.0f : 1.0f) << "access " << access << " of #" << n;
		ASSERT_EQ(pixels, stored_texture(n)) << "access " << access << " of #" << n;
	}
	EXPECT_EQ(lru_cache_free_block_count(get_submesh_cache()), 0);
}

TEST_F(ShapeCaches, ChangedTexturesComeBackFromTheSwapFile)
{
	tag map = write_map("swap", 2, 2);
	open_map(map, 2);
	char path[MAXIMUM_FILE_PATH_SIZE];
	ASSERT_TRUE(get_submesh_cache_file(path));
	EXPECT_TRUE(file_exists(path));

	uint8_t *pixels = get_submesh_texture(landscape(), 0, true);
	ASSERT_TRUE(pixels);
	bytes changed(SUBMESH_TEXTURE_SIZE);
	for (size_t i = 0; i < changed.size(); ++i) changed[i] = uint8_t(i * 7 + 3);
	std::memcpy(pixels, changed.data(), changed.size());
	// Two others push it out, to the swap file.
	EXPECT_EQ(texture(2), stored_texture(2));
	EXPECT_EQ(texture(4), stored_texture(4));
	platform_file_status status;
	ASSERT_EQ(platform_get_file_status(path, &status), 0);
	EXPECT_GE(status.size, uint64_t(SUBMESH_TEXTURE_SIZE));

	float misses = submesh_misses();
	EXPECT_EQ(texture(0), changed);
	EXPECT_EQ(submesh_misses() - misses, 1.0f);
	// An unchanged texture that went out and back is still the tag's.
	EXPECT_EQ(texture(6), stored_texture(6));
	EXPECT_EQ(texture(2), stored_texture(2));
	EXPECT_EQ(get_pending_error(), _error_none);

	close_sample_map();
	open = false;
	EXPECT_FALSE(file_exists(path));
}

// A read that fails at any point, of the swap file or of the tag, is
// reported; the texture is then the tag's or none, never what the failed
// read left in the block.
TEST_F(ShapeCaches, AFailedReadIsReportedAndItsBlockNeverDrawn)
{
	tag map = write_map("faults", 2, 2);
	open_map(map, 2);

	auto change_and_push_out = [&](uint8_t value)
	{
		uint8_t *pixels = get_submesh_texture(landscape(), 0, true);
		ASSERT_TRUE(pixels);
		std::memset(pixels, value, SUBMESH_TEXTURE_SIZE);
		texture(2);
		texture(4);
	};
	change_and_push_out(0xA1);
	uint32_t before = platform_count_file_reads();
	ASSERT_EQ(texture(0), bytes(SUBMESH_TEXTURE_SIZE, 0xA1));
	uint32_t reads = platform_count_file_reads() - before;
	ASSERT_GE(reads, 1u);

	for (uint32_t failing = 1; failing <= reads + 2; ++failing)
	{
		SCOPED_TRACE(failing);
		uint8_t value = uint8_t(failing);
		change_and_push_out(value);
		clear_error();
		uint32_t start = platform_count_file_reads();
		platform_set_file_read_fault(failing, _platform_error_general_failure);
		bytes pixels = texture(0);
		bool failed = platform_count_file_reads() - start >= failing;
		platform_set_file_read_fault(0, 0);
		if (!failed)
		{
			EXPECT_EQ(pixels, bytes(SUBMESH_TEXTURE_SIZE, value));
			continue;
		}
		EXPECT_EQ(get_pending_error(), _error_file_system_read);
		EXPECT_TRUE(pixels.empty() || pixels == stored_texture(0));
		// And once the device reads again, the texture is whole.
		EXPECT_EQ(texture(0), stored_texture(0));
	}

	// A texture whose tag read fails is none, and its block is the next one
	// reused: the other texture in the cache stays.
	purge_lru_cache(get_submesh_cache());
	texture(2);
	clear_error();
	platform_set_file_read_fault(1, _platform_error_general_failure);
	EXPECT_EQ(get_submesh_texture(landscape(), 6, false), nullptr);
	platform_set_file_read_fault(0, 0);
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	EXPECT_TRUE(logged("failed to read submesh texture #6 from tag file"));
	EXPECT_EQ(texture(6), stored_texture(6));
	float misses = submesh_misses();
	EXPECT_EQ(texture(2), stored_texture(2));
	EXPECT_EQ(submesh_misses(), misses);
}

// The walk's order by an independent model: submeshes breadth first from the
// start, neighbours in their fixed order, both bitmaps of each, until the
// cache has no free block when the next queued submesh comes up.
TEST_F(ShapeCaches, PreloadingLoadsTheNearestSubmeshesFirst)
{
	tag map = write_map("preload", 8, 8);
	struct preload_case
	{
		int32_t x, y, slots;
	};
	const preload_case cases[] = {
		{4 * SUBMESH_WORLD_SIZE + 100, 3 * SUBMESH_WORLD_SIZE + 5, 7},
		{0, 0, 12},
		{1000000, -1000000, 9},
		{2 * SUBMESH_WORLD_SIZE, 6 * SUBMESH_WORLD_SIZE, 200},
	};
	const int8_t neighbours[8][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}};
	for (const preload_case &test : cases)
	{
		SCOPED_TRACE(test.slots);
		open_map(map, test.slots);
		purge_lru_cache(get_submesh_cache());
		preload_submesh_textures_around(test.x, test.y);

		std::list<int32_t> model;
		int32_t used = 0;
		auto load = [&](int32_t n)
		{
			bool present = std::find(model.begin(), model.end(), n) != model.end();
			model.remove(n);
			if (!present && int32_t(model.size()) == test.slots) model.pop_front();
			if (!present) used = std::min(used + 1, test.slots);
			model.push_back(n);
		};
		std::vector<std::pair<int32_t, int32_t>> queue = {
			{std::clamp(test.x / SUBMESH_WORLD_SIZE, 0, 7), std::clamp(test.y / SUBMESH_WORLD_SIZE, 0, 7)}};
		std::set<std::pair<int32_t, int32_t>> visited = {queue[0]};
		for (size_t next = 0; next < queue.size() && used < test.slots; ++next)
		{
			for (const auto &step : neighbours)
			{
				std::pair<int32_t, int32_t> at = {queue[next].first + step[0], queue[next].second + step[1]};
				if (at.first < 0 || at.second < 0 || at.first > 7 || at.second > 7 || visited.count(at)) continue;
				load(2 * (at.first + 8 * at.second));
				load(2 * (at.first + 8 * at.second) + 1);
				queue.push_back(at);
				visited.insert(at);
			}
		}

		EXPECT_EQ(test.slots - lru_cache_free_block_count(get_submesh_cache()), int32_t(model.size()));
		float misses = submesh_misses();
		for (int32_t n : model) EXPECT_EQ(texture(n), stored_texture(n)) << n;
		EXPECT_EQ(submesh_misses(), misses) << "every texture the model holds was loaded";
		close_sample_map();
		open = false;
	}
}

// Twelve bitmaps of one size, a sequence showing them in order.
sample_collection ring_collection(void)
{
	sample_collection collection;
	collection.colors.color_count = 4;
	sample_collection_sequence frames = {"frames", 0, 0x10000, 1, 12, {0, 0, 0}, {}};
	for (int16_t n = 0; n < 12; ++n)
	{
		bitmap_definition *bitmap = new_bitmap(16, 8, 16, _bitmap_encoding_8bit, 0);
		for (int16_t y = 0; y < 8; ++y) std::memset(bitmap_row_address(bitmap, y), 1 + n * 8 + y, 16);
		collection.bitmaps.push_back(make_sample_collection_bitmap(("bitmap " + std::to_string(n)).c_str(), bitmap));
		dispose_bitmap(bitmap);
		bitmap_instance_data instance = {};
		instance.bitmap_index = n;
		frames.instance_indexes.push_back(n);
		collection.instances.push_back(instance);
	}
	collection.sequences.push_back(frames);
	return collection;
}

TEST_F(ShapeCaches, CollectionBitmapsFollowTheAllocationRing)
{
	sample_collection art = ring_collection();
	bytes data = write_collection_tag_data(art);
	write_tag(COLLECTION_GROUP_TAG, "ring", data.data(), int32_t(data.size()), 4);
	int32_t stored_size = int32_t(art.bitmaps[0].stored.size());
	int32_t block = (stored_size + LRA_CACHE_BLOCK_HEADER_SIZE + LRA_CACHE_BLOCK_ALIGNMENT - 1) /
		LRA_CACHE_BLOCK_ALIGNMENT * LRA_CACHE_BLOCK_ALIGNMENT;
	const int32_t capacity = 4;
	open_map(write_map("ring map", 2, 2), 0, capacity * block);
	ASSERT_TRUE(get_bitmap_cache());
	int16_t collection = load_collection(subgroup_tag_from_name("ring"));
	ASSERT_NE(collection, NONE);

	std::deque<int32_t> model; // oldest placed first
	std::mt19937 random(1167);
	for (int32_t access = 0; access < 200; ++access)
	{
		int32_t n = int32_t(random() % 6 ? random() % 5 : random() % 12);
		bool present = std::find(model.begin(), model.end(), n) != model.end();
		if (!present)
		{
			if (int32_t(model.size()) == capacity) model.pop_front();
			model.push_back(n);
		}
		float misses, accesses;
		get_lra_cache_statistics(get_bitmap_cache(), &misses, nullptr, nullptr);
		const bitmap_definition *bitmap = get_collection_bitmap(collection, n);
		float misses_after;
		get_lra_cache_statistics(get_bitmap_cache(), &misses_after, &accesses, nullptr);
		ASSERT_EQ(misses_after - misses, present ? 0.0f : 1.0f) << "access " << access << " of #" << n;
		ASSERT_EQ(bitmap->width, 16);
		ASSERT_EQ(bitmap->height, 8);
		for (int16_t y = 0; y < 8; ++y)
			ASSERT_EQ(bytes(bitmap_row_address(bitmap, y), bitmap_row_address(bitmap, y) + 16),
				bytes(16, uint8_t(1 + n * 8 + y)))
				<< "access " << access << " of #" << n << ", row " << y;
	}
	EXPECT_EQ(get_pending_error(), _error_none);

	// A sequence loads frame by frame and stops after the load that pushed
	// others out: the fifth of an empty four-block ring.
	purge_lra_cache(get_bitmap_cache());
	bool purged = false;
	EXPECT_EQ(load_sequence_bitmaps(collection, 0, &purged), capacity + 1);
	EXPECT_TRUE(purged);
	purge_lra_cache(get_bitmap_cache());
	EXPECT_EQ(load_sequence_bitmaps(collection, 0, &purged), capacity + 1);

	// A bitmap the cache cannot read comes from the collection's own block.
	purge_lra_cache(get_bitmap_cache());
	clear_error();
	platform_set_file_read_fault(1, _platform_error_general_failure);
	const bitmap_definition *bitmap = get_collection_bitmap(collection, 3);
	platform_set_file_read_fault(0, 0);
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	EXPECT_EQ(
		bytes(bitmap_row_address(bitmap, 2), bitmap_row_address(bitmap, 2) + 16), bytes(16, uint8_t(1 + 3 * 8 + 2)));
}

// A 'prel' tag's bytes: the header's eight words, the first list, and more.
bytes preload_tag_bytes(std::vector<int32_t> words, std::vector<uint8_t> rest)
{
	bytes data;
	for (int32_t word : words)
		for (int shift = 24; shift >= 0; shift -= 8) data.push_back(uint8_t(uint32_t(word) >> shift));
	data.insert(data.end(), rest.begin(), rest.end());
	return data;
}

int32_t read_word(const bytes &data, size_t offset)
{
	return int32_t(uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 | uint32_t(data[offset + 2]) << 8 |
		data[offset + 3]);
}

TEST_F(ShapeCaches, ThePreloadListIsWrittenSortedAndReadBack)
{
	tag map = write_map("listed", 2, 2);
	open_map(map, 0);
	// A first list of two records and a stale tail of an older bitmap list.
	bytes first_list = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
	bytes rest = first_list;
	rest.insert(rest.end(), 24, 0xEE);
	bytes original = preload_tag_bytes({2, 32, 16, 0, 3, 48, 24, 0}, rest);
	tag_index index = write_tag(PRELOAD_DEFINITION_GROUP_TAG, "listed", original.data(), int32_t(original.size()), 1);
	ASSERT_EQ(tag_file_get_subgroup_tag(index), map);
	initialize_preload_definitions();

	const std::pair<int16_t, int32_t> recorded[] = {{2, 5}, {1, 9}, {2, 1}, {1, 0}, {-1, 7}};
	for (const auto &entry : recorded) record_bitmap_preload_entry(entry.first, entry.second);
	ASSERT_TRUE(write_bitmap_preload_data(map));

	std::vector<bitmap_preload_data> entries;
	ASSERT_TRUE(read_bitmap_preload_data(map, &entries));
	std::vector<std::pair<int16_t, int32_t>> read_back;
	for (const bitmap_preload_data &entry : entries) read_back.push_back({entry.collection_index, entry.bitmap_index});
	std::vector<std::pair<int16_t, int32_t>> expected(std::begin(recorded), std::end(recorded));
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(read_back, expected);

	index = tag_file_find(PRELOAD_DEFINITION_GROUP_TAG, map);
	bytes stored(size_t(tag_file_get_size(index)));
	ASSERT_TRUE(tag_file_read(index, 0, int32_t(stored.size()), stored.data()));
	EXPECT_EQ(stored.size(), size_t(48 + 5 * 8));
	EXPECT_EQ(read_word(stored, 16), 5);
	EXPECT_EQ(read_word(stored, 20), 48);
	EXPECT_EQ(read_word(stored, 24), 40);
	EXPECT_EQ(bytes(stored.begin() + 32, stored.begin() + 48), first_list);
	// The engine's own reader still finds the first list.
	load_preload_data(map);
	int32_t count = 0;
	const preload_data *records = get_preload_data(&count);
	ASSERT_EQ(count, 2);
	EXPECT_EQ(records[1].second, 4);
	dispose_preload_definitions_for_map();
}

TEST_F(ShapeCaches, DamagedPreloadListsAreRefused)
{
	struct damage_case
	{
		const char *what;
		bytes data;
	};
	const damage_case cases[] = {
		{"shorter than its header", bytes(20, 0)},
		{"a negative count", preload_tag_bytes({0, 32, 0, 0, -1, 32, -8, 0}, {})},
		{"entries inside the header", preload_tag_bytes({0, 32, 0, 0, 1, 24, 8, 0}, bytes(8, 0))},
		{"a size that is not the count's", preload_tag_bytes({0, 32, 0, 0, 2, 32, 8, 0}, bytes(16, 0))},
		{"entries past the tag's end", preload_tag_bytes({0, 32, 0, 0, 2, 32, 16, 0}, bytes(15, 0))},
		{"an offset that wraps", preload_tag_bytes({0, 32, 0, 0, 1, INT32_MAX - 4, 8, 0}, bytes(8, 0))},
		{"too many entries", preload_tag_bytes({0, 32, 0, 0, 5000, 32, 40000, 0}, bytes(40000, 0))},
	};
	for (const damage_case &test : cases)
	{
		SCOPED_TRACE(test.what);
		clear_error();
		std::vector<bitmap_preload_data> entries(3);
		EXPECT_FALSE(unpack_bitmap_preload_data(test.data.data(), int32_t(test.data.size()), "damaged", &entries));
		EXPECT_TRUE(entries.empty());
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	}
	clear_error();
	std::vector<bitmap_preload_data> entries;
	bytes good = preload_tag_bytes({0, 32, 0, 0, 1, 32, 8, 0}, {0, 0, 0, 9, 0, 3, 0, 0});
	ASSERT_TRUE(unpack_bitmap_preload_data(good.data(), int32_t(good.size()), "good", &entries));
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_EQ(entries[0].bitmap_index, 9);
	EXPECT_EQ(entries[0].collection_index, 3);
}

TEST_F(ShapeCaches, TheMemoryReportListsEveryCollection)
{
	tag map = write_map("report", 2, 2);
	open_map(map, 0);
	dump_shapes_memory_usage();
	dump_shapes_memory_usage();

	std::string expected = "report\n\n";
	int32_t blocks = 0, total = 0;
	for (int16_t n = 0; n < MAXIMUM_COLLECTIONS; ++n)
	{
		int32_t size;
		if (!get_collection_data(n, &size)) continue;
		char line[256];
		std::snprintf(line, sizeof(line), "%50s % 2d % 8d\n", get_collection_name(n),
			get_collection_header(n)->shading_table_count, size);
		expected += line;
		blocks += get_collection_header(n)->shading_table_count;
		total += size;
	}
	char line[256];
	std::snprintf(line, sizeof(line), "%50s % 2d % 8d\n\n", "", blocks, total);
	expected += line;
	EXPECT_GT(total, 0);
	// The file layer names a new file as the engine always showed it; any
	// case finds it.
	std::string found;
	for (const auto &entry : std::filesystem::directory_iterator("."))
	{
		std::string name = entry.path().filename().string();
		std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
		if (name == "shapes memory dump") found = entry.path().string();
	}
	ASSERT_FALSE(found.empty());
	EXPECT_EQ(read_whole_file(found.c_str()), expected + expected);
}

// The caches sit below the map: they learn of the loaded map only through
// the procedure the map puts in place when it starts. Without it there is no
// map for them (nothing to preload, no name at the head of the report); the
// map's own start-up puts it back.
TEST_F(ShapeCaches, TheCachesSeeTheMapOnlyThroughTheMapsProcedure)
{
	tag map = write_map("seen", 2, 2);
	open_map(map, 6);
	auto report_head = [](void)
	{
		std::string text;
		for (const auto &entry : std::filesystem::directory_iterator("."))
		{
			std::string name = entry.path().filename().string();
			std::transform(
				name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
			if (name != "shapes memory dump") continue;
			text = read_whole_file(entry.path().string().c_str());
			std::filesystem::remove(entry.path());
		}
		return text.substr(0, text.find('\n'));
	};
	struct landscape_case
	{
		bool installed;
		int32_t preloaded;
		const char *report_head;
	};
	// A 2 x 2 map: four submeshes of two textures each, more than the six slots.
	const landscape_case cases[] = {{false, 0, ""}, {true, 6, "seen"}};
	for (const landscape_case &test : cases)
	{
		SCOPED_TRACE(test.installed);
		if (test.installed)
			initialize_mesh();
		else
			set_shape_cache_landscape_procedure(nullptr);
		purge_lru_cache(get_submesh_cache());
		preload_submesh_textures_around(0, 0);
		EXPECT_EQ(6 - lru_cache_free_block_count(get_submesh_cache()), test.preloaded);
		dump_shapes_memory_usage();
		EXPECT_EQ(report_head(), test.report_head);
	}
	initialize_mesh();
}
}
