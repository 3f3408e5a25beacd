// The map document as a person uses it: Open and Close of the sample map and
// of a 256 x 256-cell map through the document (the engine's new-map and
// leave-map orders, the editor's per-document state and preferences), and
// Save (the save order and the map writer) of each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchmark_support.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/lifecycle/vorn.h"
#include "sample_data.h"
#include "sample_map.h"
#include "scarwick/document/map_document.h"
#include "tag_files/tag_files.h"
#include "world_drawing/world_drawing.h"
#include "scarwick/scarwick_shell.h"

namespace
{
struct document_setup
{
	bool started = false;
	tag sample_map = tag(NONE);
	tag hills_map = tag(NONE);
};

// The sample application folder and a 256 x 256-cell map in a folder of
// their own, and the engine started on them as the editor starts it.
document_setup &benchmark_documents(void)
{
	static document_setup setup;
	// Every benchmark closes the documents it opens: nothing stays to leave.
	if (enter_benchmark_setup(&setup, nullptr) && setup.started) return setup;
	if (setup.started)
	{
		// A game opens the tag store of the working folder.
		std::filesystem::current_path(std::filesystem::temp_directory_path() / "scarwick-map-document-benchmark");
		return setup;
	}
	std::filesystem::path folder = std::filesystem::temp_directory_path() / "scarwick-map-document-benchmark";
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("map_document_benchmark");
	initialize_tag_files();
	if (!build_sample_application_folder()) std::abort();
	setup.sample_map = build_sample_map();
	setup.hills_map = build_sample_hills_map("hills 256", 8);
	if (setup.sample_map == tag(NONE) || setup.hills_map == tag(NONE)) std::abort();
	tag_files_close();
	// As the editor starts: the engine with its drawing.
	install_engine_drawing();
	initialize_vorn();
	initialize_map_document();
	setup.started = true;
	return setup;
}

tag_index map_index(tag map)
{
	return tag_file_find(MESH_GROUP_TAG, map);
}

void open_and_close(benchmark::State &state, tag map)
{
	for (auto _ : state)
	{
		if (!open_map_document(map_index(map))) state.SkipWithError("the map did not open");
		if (!close_map_document()) state.SkipWithError("the map did not close");
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}

void save(benchmark::State &state, tag map)
{
	if (!open_map_document(map_index(map))) state.SkipWithError("the map did not open");
	for (auto _ : state)
	{
		set_document_changed(true);
		if (!save_map_document()) state.SkipWithError("the map was not saved");
	}
	close_map_document();
	state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_document_open_and_close_sample_map(benchmark::State &state)
{
	open_and_close(state, benchmark_documents().sample_map);
}
BENCHMARK(BM_document_open_and_close_sample_map)->Unit(benchmark::kMillisecond);

void BM_document_open_and_close_256_map(benchmark::State &state)
{
	open_and_close(state, benchmark_documents().hills_map);
}
BENCHMARK(BM_document_open_and_close_256_map)->Unit(benchmark::kMillisecond);

void BM_document_save_sample_map(benchmark::State &state)
{
	save(state, benchmark_documents().sample_map);
}
BENCHMARK(BM_document_save_sample_map)->Unit(benchmark::kMillisecond);

void BM_document_save_256_map(benchmark::State &state)
{
	save(state, benchmark_documents().hills_map);
}
BENCHMARK(BM_document_save_256_map)->Unit(benchmark::kMillisecond);
}
