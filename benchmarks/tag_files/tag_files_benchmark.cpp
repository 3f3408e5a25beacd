// The tag store with 10,000 tags: opening a folder that holds them (one
// archive of 9,000 tags and 1,000 local tags, a tenth of which shadow archive
// tags) and finding tags by (group, id), as every definition load does. And
// the first opening of a store whose archive holds 64 MB, which reads the
// archive's data through once to check its CRC.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	ARCHIVE_TAGS = 9000,
	LOCAL_TAGS = 1000
};

const tag GROUPS[] = {four_cc("text"), four_cc("stli"), four_cc("obje"), four_cc("unit")};
constexpr int GROUP_COUNT = 4;

std::string tag_name(int i)
{
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	std::snprintf(name, sizeof(name), "tag %d", i);
	return name;
}

// Enters the benchmark's folder under the temporary folder. The first call of
// a process makes it anew and starts the tag store there (true: fill it);
// later calls only enter it (false).
bool enter_fresh_folder(const char *name)
{
	std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
	static std::vector<std::string> built;
	if (std::find(built.begin(), built.end(), name) != built.end())
	{
		std::filesystem::current_path(folder);
		return false;
	}
	built.push_back(name);
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("tag_files_benchmark");
	initialize_tag_files();
	tag_files_open(false, nullptr, 0, int16_t(NONE));
	return true;
}

// Builds the folder once per process, in a temporary folder.
void enter_benchmark_folder(void)
{
	if (!enter_fresh_folder("scarwick-tag-files-benchmark")) return;

	static const char data[] = "benchmark tag data";
	std::vector<std::string> names;
	for (int i = 0; i < ARCHIVE_TAGS + LOCAL_TAGS; ++i) names.push_back(tag_name(i));
	std::vector<sample_tag> archive;
	for (int i = 0; i < ARCHIVE_TAGS; ++i)
		archive.push_back(sample_text_tag(GROUPS[i % GROUP_COUNT], names[size_t(i)].c_str(), data));
	write_sample_archive(
		"tags", "small install", _tag_file_type_foundation, 0, archive.data(), int32_t(archive.size()));
	tag_files_open(false, nullptr, 0, int16_t(NONE));
	for (int i = 0; i < LOCAL_TAGS; ++i)
	{
		// Every tenth local tag takes an archive tag's name and so shadows it.
		int name = i % 10 == 0 ? i : ARCHIVE_TAGS + i;
		sample_tag sample = sample_text_tag(GROUPS[name % GROUP_COUNT], names[size_t(name)].c_str(), data);
		write_sample_local_tag(&sample);
	}
	tag_files_close();
}

void BM_open_folder_with_10000_tags(benchmark::State &state)
{
	enter_benchmark_folder();
	for (auto _ : state)
	{
		tag_files_open(false, nullptr, 0, int16_t(NONE));
		tag_file_info filter;
		tag_file_initialize_filter(&filter);
		benchmark::DoNotOptimize(tag_file_search(&filter, nullptr, NONE));
	}
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	state.counters["visible tags"] = double(tag_file_search(&filter, nullptr, NONE));
}
BENCHMARK(BM_open_folder_with_10000_tags)->Unit(benchmark::kMillisecond);

void BM_1000000_finds(benchmark::State &state)
{
	enter_benchmark_folder();
	tag_files_open(false, nullptr, 0, int16_t(NONE));
	// The (group, id) of every visible tag, and as many that are absent.
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	std::vector<tag_index> visible(size_t(tag_file_search(&filter, nullptr, NONE)));
	tag_file_search(&filter, visible.data(), int32_t(visible.size()));
	std::vector<std::pair<tag, tag>> keys;
	for (size_t i = 0; i < visible.size(); ++i)
	{
		keys.emplace_back(tag_file_get_group_tag(visible[i]), tag_file_get_subgroup_tag(visible[i]));
		keys.emplace_back(GROUPS[i % GROUP_COUNT], uint32_t(i));
	}
	for (auto _ : state)
	{
		int32_t found = 0;
		for (int i = 0; i < 1000000; ++i)
		{
			const auto &key = keys[size_t(i) % keys.size()];
			found += tag_file_find(key.first, key.second) != NONE;
		}
		benchmark::DoNotOptimize(found);
	}
}
BENCHMARK(BM_1000000_finds)->Unit(benchmark::kMillisecond);

enum
{
	LARGE_TAGS = 8,
	LARGE_TAG_SIZE = 8 * 1024 * 1024
};

// A folder whose small install holds eight tags of 8 MB each.
void enter_large_archive_folder(void)
{
	if (!enter_fresh_folder("scarwick-tag-files-benchmark-large")) return;
	std::vector<std::string> names;
	std::vector<std::vector<uint8_t>> contents;
	std::vector<sample_tag> archive;
	for (int i = 0; i < LARGE_TAGS; ++i)
	{
		names.push_back("large " + std::to_string(i));
		contents.emplace_back(size_t(LARGE_TAG_SIZE), uint8_t(i));
	}
	for (int i = 0; i < LARGE_TAGS; ++i)
		archive.push_back({four_cc("text"), names[size_t(i)].c_str(), contents[size_t(i)].data(), LARGE_TAG_SIZE, 0});
	write_sample_archive("tags", "small install", _tag_file_type_foundation, 0, archive.data(), LARGE_TAGS);
	tag_files_close();
}

void BM_first_opening_with_a_64_mb_archive(benchmark::State &state)
{
	enter_large_archive_folder();
	for (auto _ : state)
	{
		// A fresh start: no archive is known to be whole yet.
		initialize_tag_files();
		tag_files_open(false, nullptr, 0, int16_t(NONE));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * LARGE_TAGS * LARGE_TAG_SIZE);
	state.counters["visible tags"] = double(tag_file_count_group(four_cc("text")));
	tag_files_close();
}
BENCHMARK(BM_first_opening_with_a_64_mb_archive)->Unit(benchmark::kMillisecond);
}
