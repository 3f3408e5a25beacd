// A map with 2,000 actions: opening and saving it (the actions loaded from
// and stored into the mesh tag), and its actions written as text and read
// back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "map_actions/map_actions.h"
#include "platform/platform_message_box.h"
#include "sample_data.h"
#include "sample_map.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_text.h"
#include "tag_files/tag_files.h"

namespace
{
// The benchmarks share one saved map, built on the first call to benchmark_map and kept for the
// rest of the process. Each opens that map, works on the actions held in memory and closes it
// again, so one benchmark's work does not reach the next unless write_mesh is called. Setup
// failures abort, while failures in a benchmark are reported through its state.
enum
{
	BENCHMARK_ACTION_COUNT = 2000
};

// Every action names itself, counts, watches a point and links to the one
// before it.
void add_benchmark_actions(void)
{
	for (int32_t n = 0; n < BENCHMARK_ACTION_COUNT; ++n)
	{
		int16_t index = new_map_action(int16_t(NONE));
		if (index == NONE) std::abort();
		set_map_action_type(index, four_cc("wait"));
		// The remainders by 7 and 11 share no factor, so the pair of times repeats only every 77
		// actions.
		set_map_action_trigger_time(index, 30 * (n % 7), n % 11);
		std::string name = "action " + std::to_string(n);
		// Runs from -1000 to 999, so negative, zero and positive integers are all stored and
		// written as text.
		int32_t count = n - 1000;
		// Action 40 gets x = 512 * 8 = 4096 and y = -120; x wraps every 32 actions while y keeps
		// falling.
		world_point2d point = {512 * (n % 32), -3 * n};
		// Relies on new actions taking consecutive indices, so that index - 1 is the action made
		// in the pass before. Action 0 has none, and its 0 is never stored because the last
		// condition below skips the link.
		int16_t previous = n ? get_map_action_identifier(int16_t(index - 1)) : int16_t(0);
		bool set = set_map_action_name(index, name.c_str()) &&
			set_map_action_parameter(index, four_cc("coun"), _parameter_integer, 1, &count) &&
			set_map_action_parameter(index, four_cc("wher"), _parameter_world_point2d, 1, &point) &&
			(!n || set_map_action_parameter(index, four_cc("actv"), _parameter_action_identifier, 1, &previous));
		if (!set) std::abort();
	}
}

// A small map of its own with the actions, saved; made once.
tag benchmark_map(void)
{
	// Set before the map is filled and saved, but every failure after that aborts, so no later
	// call gets a half-made map.
	static tag map = tag(NONE);
	if (map != tag(NONE)) return map;
	get_system_version();
	initialize_error_manager("map_actions_benchmark");
	open_tag_store_in_temporary_folder("map-actions-benchmark");
	initialize_sample_map_modules();
	const sample_tag *templates;
	int32_t template_count = get_sample_map_action_templates(&templates);
	for (int32_t n = 0; n < template_count; ++n)
		if (write_sample_local_tag(&templates[n]) == NONE) std::abort();
	// Answers each message box with 1 in code, so that an unattended run does not wait for a
	// click.
	set_platform_message_box_hook([](void *, const char *, const char *, int) { return 1; });

	tag media_tag = write_sample_media(write_sample_landscape("water colours", 1, 1));
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, "scripted map", MESH_DEFINITION_VERSION);
	// The landscape and the mesh share a name and must share a subgroup tag too; setup stops if
	// they differ.
	if (write_sample_landscape("scripted map", 1, 1) != tag_file_get_subgroup_tag(index)) std::abort();
	if (!create_mesh_tag(index, media_tag, 1, 1)) std::abort();
	map = tag_file_get_subgroup_tag(index);
	if (!open_sample_map(map)) std::abort();
	add_benchmark_actions();
	// Until this write the actions exist only in the open map; the benchmarks read them back from
	// the stored tag.
	if (!write_mesh()) std::abort();
	close_sample_map();
	return map;
}

// Copies the text by pointer and length before the output is ended, so the result does not depend
// on the output buffer afterwards. The copy is part of the export timing.
std::string benchmark_text(void)
{
	begin_text_output();
	write_map_action_text();
	std::string text(get_text_output(), size_t(get_text_output_length()));
	end_text_output();
	return text;
}

void BM_open_map_with_actions(benchmark::State &state)
{
	// Called ahead of the loop, so building the map on first use is not timed.
	tag map = benchmark_map();
	int16_t count = 0;
	for (auto _ : state)
	{
		if (!open_sample_map(map)) state.SkipWithError("the map did not open");
		count = get_map_action_count();
		close_sample_map();
	}
	state.counters["actions"] = count;
}
BENCHMARK(BM_open_map_with_actions)->Unit(benchmark::kMillisecond);

void BM_save_map_with_actions(benchmark::State &state)
{
	tag map = benchmark_map();
	// An error set before the loop makes it run zero times.
	if (!open_sample_map(map)) state.SkipWithError("the map did not open");
	for (auto _ : state)
		if (!write_mesh()) state.SkipWithError("the map was not saved");
	close_sample_map();
}
BENCHMARK(BM_save_map_with_actions)->Unit(benchmark::kMillisecond);

void BM_load_stored_actions(benchmark::State &state)
{
	tag map = benchmark_map();
	if (!open_sample_map(map)) state.SkipWithError("the map did not open");
	int32_t count = 0, size = 0;
	// Built once outside the timing; each iteration loads this same block, which this function
	// must dispose of after the loop.
	uint8_t *stored = build_map_actions_for_saving(&count, &size);
	for (auto _ : state)
		if (!load_map_actions(count, size, stored, true)) state.SkipWithError("the actions did not load");
	dispose_checked_pointer(stored, __FILE_NAME__, __LINE__);
	// Widened to 64 bits before multiplying, so a long run does not overflow the byte total.
	state.SetBytesProcessed(int64_t(state.iterations()) * size);
	close_sample_map();
}
BENCHMARK(BM_load_stored_actions)->Unit(benchmark::kMicrosecond);

void BM_build_stored_actions(benchmark::State &state)
{
	tag map = benchmark_map();
	if (!open_sample_map(map)) state.SkipWithError("the map did not open");
	for (auto _ : state)
	{
		int32_t count = 0, size = 0;
		uint8_t *stored = build_map_actions_for_saving(&count, &size);
		// Disposed of in every iteration to keep memory from growing, so the timing covers the
		// release as well as the build.
		dispose_checked_pointer(stored, __FILE_NAME__, __LINE__);
	}
	close_sample_map();
}
BENCHMARK(BM_build_stored_actions)->Unit(benchmark::kMicrosecond);

void BM_export_actions_as_text(benchmark::State &state)
{
	tag map = benchmark_map();
	if (!open_sample_map(map)) state.SkipWithError("the map did not open");
	load_map_action_keywords();
	size_t length = 0;
	for (auto _ : state) length = benchmark_text().size();
	state.counters["bytes"] = double(length);
	close_sample_map();
}
BENCHMARK(BM_export_actions_as_text)->Unit(benchmark::kMillisecond);

void BM_import_actions_from_text(benchmark::State &state)
{
	tag map = benchmark_map();
	if (!open_sample_map(map)) state.SkipWithError("the map did not open");
	load_map_action_keywords();
	std::string text = benchmark_text();
	// Each import replaces the actions instead of adding to them, so the count should still be
	// 2,000 after any number of iterations. The check below therefore needs to run only once,
	// outside the timing.
	for (auto _ : state) replace_map_actions_from_text(text.data(), int32_t(text.size()));
	if (get_map_action_count() != BENCHMARK_ACTION_COUNT) state.SkipWithError("the text lost actions");
	close_sample_map();
}
BENCHMARK(BM_import_actions_from_text)->Unit(benchmark::kMillisecond);
}
