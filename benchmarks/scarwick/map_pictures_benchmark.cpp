// The map pictures' heavy commands: baking the light of the sample map (128 x
// 128 cells) and of a 256 x 256-cell map of generated hills, and exporting
// and importing a 1,024 x 1,024 colour map (the sample map's), file bytes
// included.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "benchmark_support.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "sample_data.h"
#include "sample_map.h"
#include "scarwick/pictures/shadow_editor.h"
#include "scarwick/pictures/shadow_map_utils.h"
#include "tag_files/tag_files.h"

namespace
{
// Times work on whichever map is open, so a benchmark calls open_benchmark_map before its timed
// loop. The first call of maps() builds both maps and keeps their tags in `made`; later calls
// return those tags until close_benchmark_maps clears them. `made.open` names the open map, and
// switching disposes the shadow editor and drops landscape changes before the old mesh closes. A
// setup step that fails aborts the program, so no timing comes from a half-built map.
struct benchmark_maps
{
	tag sample = tag(NONE);
	tag big = tag(NONE);
	tag open = tag(NONE);
};

benchmark_maps made;

// The next file's benchmarks open maps of their own.
void close_benchmark_maps(void)
{
	if (made.open != tag(NONE))
	{
		dispose_shadow_editor_for_document();
		forget_landscape_changes();
		close_sample_map();
	}
	// Clearing the tags makes the sample test in maps() fail, so a later call builds both maps
	// again.
	made = {};
}

benchmark_maps &maps(void)
{
	if (enter_benchmark_setup(&made, close_benchmark_maps) && made.sample != tag(NONE)) return made;
	get_system_version();
	initialize_error_manager("map_pictures_benchmark");
	open_tag_store_in_temporary_folder("map-pictures-benchmark");
	initialize_sample_map_modules();
	made.sample = build_sample_map();
	if (made.sample == tag(NONE)) std::abort();

	// 256 x 256 cells: 8 x 8 submeshes of the sample map's hills, its light.
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, "big map", MESH_DEFINITION_VERSION);
	// The landscape and the mesh are both named "big map" and must end up with the same subgroup
	// tag.
	if (write_sample_landscape("big map", 8, 8) != tag_file_get_subgroup_tag(index)) std::abort();
	if (!create_mesh_tag(index, subgroup_tag_from_name(SAMPLE_MEDIA_NAME), 8, 8)) std::abort();
	made.big = tag_file_get_subgroup_tag(index);
	if (!open_sample_map(made.big)) std::abort();
	// Set before write_mesh, because open_benchmark_map later reads this tag from the header to
	// start the shadow editor.
	get_mesh_header()->mesh_lighting_tag = subgroup_tag_from_name(SAMPLE_LIGHTING_NAME);
	// The sample hills repeat every 128 cells: cell (200, 130) takes the height of (72, 2).
	for (int32_t y = 0; y < 256; ++y)
		for (int32_t x = 0; x < 256; ++x) get_mesh_cell(x, y)->height = sample_map_height(x % 128, y % 128);
	update_mesh_cells(0, 0, 256, 256);
	if (!write_mesh()) std::abort();
	// `made.open` is still NONE here, so no map may stay open on return.
	close_sample_map();
	return made;
}

void open_benchmark_map(tag map)
{
	benchmark_maps &made = maps();
	// Further runs on the same map skip the reopening and keep the shadow editor as it is.
	if (made.open == map) return;
	if (made.open != tag(NONE))
	{
		dispose_shadow_editor_for_document();
		forget_landscape_changes();
		close_sample_map();
	}
	if (!open_sample_map(map)) std::abort();
	made.open = map;
	initialize_shadow_editor_for_document(get_mesh_header()->mesh_lighting_tag);
	if (!lighting_commands_enabled()) std::abort();
}

// The benchmark's argument is the lighting mode. Items are 64 per cell: 128 x 128 x 64 = 1,048,576
// an iteration on the sample map, four times that on the big one.
void bake(benchmark::State &state, tag map)
{
	open_benchmark_map(map);
	int16_t mode = int16_t(state.range(0));
	for (auto _ : state)
		if (!run_lighting_command(mode, -1, -1)) state.SkipWithError("nothing was lit");
	state.SetItemsProcessed(int64_t(state.iterations()) * get_mesh_width() * get_mesh_height() * 64);
}

void BM_bake_sample_map_lighting(benchmark::State &state)
{
	bake(state, maps().sample);
}
BENCHMARK(BM_bake_sample_map_lighting)
	->Arg(_lighting_basic)
	->Arg(_lighting_mesh_shading)
	->Arg(_lighting_model_shading)
	->Unit(benchmark::kMillisecond);

void BM_bake_256_by_256_map_lighting(benchmark::State &state)
{
	bake(state, maps().big);
}
BENCHMARK(BM_bake_256_by_256_map_lighting)
	->Arg(_lighting_basic)
	->Arg(_lighting_mesh_shading)
	->Arg(_lighting_model_shading)
	->Unit(benchmark::kMillisecond);

void BM_export_1024_color_map(benchmark::State &state)
{
	open_benchmark_map(maps().sample);
	// Kept outside the loop because the byte rate is worked out from the last file's size.
	size_t bytes = 0;
	for (auto _ : state)
	{
		windows_bitmap_image image;
		build_map_bitmap_image(_map_bitmap_color, -1, -1, &image);
		bytes = build_windows_bitmap(image).size();
		benchmark::DoNotOptimize(bytes);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_export_1024_color_map)->Unit(benchmark::kMillisecond);

void BM_import_1024_color_map(benchmark::State &state)
{
	open_benchmark_map(maps().sample);
	// Exported before the timing starts, which gives the import a file that fits the open map.
	windows_bitmap_image exported;
	build_map_bitmap_image(_map_bitmap_color, -1, -1, &exported);
	std::vector<uint8_t> file = build_windows_bitmap(exported);
	for (auto _ : state)
	{
		windows_bitmap_image image;
		// The import runs only on a picture that parsed.
		if (parse_windows_bitmap(file.data(), file.size(), &image) != _windows_bitmap_ok ||
			!import_map_bitmap_image(_map_bitmap_color, -1, -1, image))
			state.SkipWithError("the picture was refused");
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
	// The map stays open for the next benchmark, so the imports' landscape changes are dropped
	// here.
	forget_landscape_changes();
}
BENCHMARK(BM_import_1024_color_map)->Unit(benchmark::kMillisecond);
} // namespace
