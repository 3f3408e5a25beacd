// The editor's marker work on the sample map: placing 1,000 markers with
// their placeholders, selecting 200 objects and dragging them (each move
// taking its object out of and into its cell and writing its marker), and
// saving a map of 2,000 markers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "benchmark_support.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/scenery.h"
#include "sample_data.h"
#include "sample_map.h"
#include "scarwick/objects/connecting.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/objects/object_selection.h"
#include "tag_files/tag_files.h"

namespace
{
// Opens the sample map once and lets the benchmarks share it, with `opened` telling whether that
// setup stands. Each benchmark calls benchmark_map first, notes how many markers the map has, and
// adds its own after them at points given by ground(). remove_markers_from then cuts the list back
// to the noted count, so the next benchmark starts with as many markers as this one did.
bool opened = false;

// The next file's benchmarks open maps of their own.
void close_benchmark_map(void)
{
	close_sample_map();
	opened = false;
}

void benchmark_map(void)
{
	if (enter_benchmark_setup(&opened, close_benchmark_map) && opened) return;
	// Can be set this early because a failure further down aborts the program.
	opened = true;
	get_system_version();
	initialize_error_manager("markers_benchmark");
	open_tag_store_in_temporary_folder("markers-benchmark");
	initialize_sample_map_modules();
	initialize_editor_markers();
	if (!initialize_connecting()) std::abort();
	tag map = build_sample_map();
	if (map == tag(NONE) || !open_sample_map(map)) std::abort();
	// Comes after open_sample_map, as it prepares connecting for the map now open.
	initialize_connecting_for_new_map();
}

// Gives the centre of a cell, 100 to a row, starting at cell (8, 8). Cells are 512 units wide, so
// n = 150 is cell (58, 9), at x = 29,952 and y = 4,864. The height is read from the mesh, so a map
// must be open.
world_point3d ground(int32_t n)
{
	world_point2d point = {(8 + n % 100) * 512 + 256, (8 + n / 100) * 512 + 256};
	return {point.x, point.y, get_mesh_point_height(&point, _mesh_height_ground)};
}

// Removes the markers (and their things) placed from `first` on.
void remove_markers_from(int32_t first)
{
	int32_t count;
	get_mesh_markers(&count);
	while (count > first)
	{
		// Fetched again on each pass, so no pointer or count is used after a deletion. Working
		// from the end leaves the markers below `first` alone, and each thing goes before its
		// marker.
		marker_data *markers = get_mesh_markers(&count);
		delete_marker_instance(&markers[count - 1]);
		delete_marker(&markers[count - 1]);
		get_mesh_markers(&count);
	}
}

void BM_place_1000_markers(benchmark::State &state)
{
	benchmark_map();
	int32_t before;
	get_mesh_markers(&before);
	for (auto _ : state)
	{
		for (int32_t n = 0; n < 1000; ++n)
		{
			world_point3d where = ground(n);
			if (place_marker(_marker_observer, 1, &where, 0, false, true) == NONE) std::abort();
		}
		// Removal is not timed, but without it every iteration would add another 1,000 markers to
		// the map.
		state.PauseTiming();
		remove_markers_from(before);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_place_1000_markers)->Unit(benchmark::kMillisecond);

// Selecting 200 scenery objects and dragging them a cell and back.
void BM_select_and_move_200_objects(benchmark::State &state)
{
	benchmark_map();
	int32_t before;
	get_mesh_markers(&before);
	std::vector<int16_t> objects;
	for (int32_t n = 0; n < 200; ++n)
	{
		// Every third point is used, so the 200 objects stand in different cells, the last at n =
		// 597 in cell (105, 13).
		world_point3d where = ground(n * 3);
		int16_t object = place_marker(_marker_scenery, 1, &where, 0, false, true);
		if (object == NONE) std::abort();
		objects.push_back(object);
	}
	for (auto _ : state)
	{
		// The previous iteration leaves all 200 selected.
		deselect_all_objects();
		for (int16_t object : objects) select_object(object);
		// Taken before the first drag, so the second one brings the selection back to where it
		// started.
		world_point2d center = get_selection_center();
		world_point3d there = {center.x + 512, center.y, 0}, back = {center.x, center.y, 0};
		drag_selected_objects(&there, true);
		drag_selected_objects(&back, true);
	}
	deselect_all_objects();
	remove_markers_from(before);
	state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_select_and_move_200_objects)->Unit(benchmark::kMillisecond);

void BM_save_map_with_2000_markers(benchmark::State &state)
{
	benchmark_map();
	int32_t before;
	get_mesh_markers(&before);
	for (int32_t n = 0; n < 2000; ++n)
	{
		world_point3d where = ground(n);
		if (place_marker(_marker_observer, 1, &where, 0, false, true) == NONE) std::abort();
	}
	// The mesh is written only if the connectors were saved.
	for (auto _ : state)
		if (!save_connectors() || !write_mesh()) std::abort();
	// Counted before the removal, and includes the markers the map already had.
	int32_t count;
	get_mesh_markers(&count);
	state.counters["markers"] = count;
	remove_markers_from(before);
}
BENCHMARK(BM_save_map_with_2000_markers)->Unit(benchmark::kMillisecond);
}
