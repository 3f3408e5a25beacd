// The mesh editor's own costs on the sample map: the hover pick over a frame,
// raising a 32 x 32 selection (each vertex bringing its normals, object
// heights, media types and detail blocks up to date), shifting and
// resizing a 256 x 256-cell map with everything on it, and the height
// painter's brush steps and undo there.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "benchmark_support.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/bitmaps.h"
#include "engine/camera/observer.h"
#include "engine/camera/observer_constants.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/services/simulation_services.h"
#include "engine/lifecycle/vorn.h"
#include "render/render.h"
#include "sample_data.h"
#include "sample_map.h"
#include "scarwick/mesh_tools/height_painter.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "tag_files/tag_files.h"
#include "scarwick/scarwick_shell.h"

namespace
{
struct mesh_tools_setup
{
	bitmap_definition *screen = nullptr;
	uint32_t tick = 0;
};

mesh_tools_setup setup;

void render_frame(void)
{
	view_data view = {};
	build_observer_view(&view, 1);
	view.screen = setup.screen;
	view.rasterizer_code = _rasterizer_software;
	render_view(&view);
}

// The sample map open in a tag store of its own, the observer at its marker,
// a frame drawn and the mesh editor set up for the map.
// The next file's benchmarks open maps of their own.
void close_benchmark_map(void)
{
	if (height_painter_is_active()) dispose_height_painter();
	dispose_mesh_editor_for_map();
	open_document_count = 0;
	dispose_render_for_map();
	dispose_observer_for_map();
	close_sample_map();
	dispose_bitmap(setup.screen);
	setup.screen = nullptr;
}

void benchmark_map(void)
{
	if (enter_benchmark_setup(&setup, close_benchmark_map) && setup.screen) return;
	get_system_version();
	initialize_error_manager("mesh_tools_benchmark");
	open_tag_store_in_temporary_folder("mesh-tools-benchmark");
	initialize_sample_map_modules();
	if (!active_screen.screen_initialized) initialize_screen();
	if (!render_is_initialized()) initialize_render();
	sample_tag constants = get_sample_observer_physics_constants();
	if (write_sample_local_tag(&constants) == NONE) std::abort();
	tag map = build_sample_map();
	if (map == tag(NONE) || !write_sample_sprite_tags() || !open_sample_map(map)) std::abort();
	initialize_game_data();
	get_game_data()->type = _game_type_local_synchronized;
	initialize_observer();
	set_local_team_index(int16_t(NONE));
	if (!initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG)) std::abort();
	dispose_render_for_map();
	if (!initialize_render_for_new_map()) std::abort();
	setup.screen = new_bitmap(640, 416, 1280, _bitmap_encoding_555, 0);

	static const mesh_editor_input_sources sources = {
		[] { return setup.tick; }, [](int16_t *x, int16_t *y) { *x = 320, *y = 260; }};
	set_mesh_editor_input_sources(&sources);
	open_document_count = 1;
	initialize_mesh_editor_for_new_map();
	if (!rebuild_mesh_lod_data()) std::abort();
	render_frame();
	view_data view = {};
	build_observer_view(&view, 1);
	if (place_sample_objects(&view.eye.location, view.eye.facing, 200) != 200) std::abort();
	render_frame();
}

// One hover step: a pick by point at the pointer over the last frame.
void BM_hover_pick(benchmark::State &state)
{
	benchmark_map();
	set_current_mesh_tool(_mesh_tool_preview);
	for (auto _ : state)
	{
		setup.tick += MESH_EDITOR_HOVER_PERIOD;
		mesh_editor_idle();
	}
	// 1 when the pointer rests on one of the objects, as it should.
	state.counters["object under the pointer"] = get_highlighted_object() != NONE;
}
BENCHMARK(BM_hover_pick)->Unit(benchmark::kMicrosecond);

// Up and down again, each a whole raise of the 32 x 32 block.
void BM_raise_32x32_selection(benchmark::State &state)
{
	benchmark_map();
	clear_mesh_selection();
	for (int16_t y = 40; y < 72; ++y)
		for (int16_t x = 40; x < 72; ++x) select_mesh_vertex({x, y}, _modifier_shift_bit);
	int32_t delta = 10;
	for (auto _ : state)
	{
		raise_selected_vertices(delta);
		delta = -delta;
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * 32 * 32);
}
BENCHMARK(BM_raise_32x32_selection)->Unit(benchmark::kMillisecond);

void grow_to_256(void)
{
	benchmark_map();
	if (get_mesh_width() != 256 && !resize_mesh(256, 256, 4)) std::abort();
	if (!rebuild_mesh_lod_data()) std::abort();
}

void BM_shift_256x256(benchmark::State &state)
{
	grow_to_256();
	int32_t dx = 1;
	for (auto _ : state)
	{
		shift_mesh_cells(dx, 0);
		dx = -dx;
	}
}
BENCHMARK(BM_shift_256x256)->Unit(benchmark::kMillisecond);

// Growing by one unit of 32 cells each way and back.
void BM_resize_256x256(benchmark::State &state)
{
	grow_to_256();
	for (auto _ : state)
	{
		resize_mesh(288, 288, 4);
		resize_mesh(256, 256, 4);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_resize_256x256)->Unit(benchmark::kMillisecond);

// Raising a 32 x 32 selection on the 256 x 256 map: an edit's cost does not
// grow with the map.
void BM_raise_32x32_selection_on_256x256(benchmark::State &state)
{
	grow_to_256();
	initialize_mesh_editor_for_new_map();
	for (int16_t y = 100; y < 132; ++y)
		for (int16_t x = 100; x < 132; ++x) select_mesh_vertex({x, y}, _modifier_shift_bit);
	int32_t delta = 10;
	for (auto _ : state)
	{
		raise_selected_vertices(delta);
		delta = -delta;
	}
}
BENCHMARK(BM_raise_32x32_selection_on_256x256)->Unit(benchmark::kMillisecond);

// The painters -----------------------------------------------------------------------
//
// One brush step of each kind on the 256 x 256 map, the radius in cells as
// the argument (a frame at 30 frames a second is 33.3 ms).

void height_brush_step(benchmark::State &state, int16_t tool, int16_t filter)
{
	grow_to_256();
	if (height_painter_is_active()) dispose_height_painter();
	if (!initialize_height_painter()) std::abort();
	height_painter_preferences preferences;
	default_height_painter_preferences(&preferences);
	preferences.tool = tool;
	preferences.filter = filter;
	preferences.radius = float(state.range(0));
	set_height_painter_preferences(&preferences);
	int32_t tick = 1000;
	bool lower = false;
	for (auto _ : state)
	{
		// Raising and lowering in turn keeps the map as it was. A filter
		// always starts from the committed heights, so holding it still is
		// its steady cost: every point under the brush filtered.
		height_painter_stroke(lower, 128.5f, 128.5f, ++tick);
		lower = tool == _height_painter_raise_tool && !lower;
	}
	height_painter_end_stroke();
	dispose_height_painter();
}

void BM_height_brush_step_raise(benchmark::State &state)
{
	height_brush_step(state, _height_painter_raise_tool, _filter_elevation_adjustment);
}
BENCHMARK(BM_height_brush_step_raise)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_height_brush_step_smooth(benchmark::State &state)
{
	height_brush_step(state, _height_painter_filter_tool, _filter_smooth);
}
BENCHMARK(BM_height_brush_step_smooth)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_height_brush_step_roughen(benchmark::State &state)
{
	height_brush_step(state, _height_painter_filter_tool, _filter_noise);
}
BENCHMARK(BM_height_brush_step_roughen)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// Undo and redo of a stroke of 40 steps of radius 32 across the map: each
// writes back the stroke's whole rectangle.
void BM_height_painter_undo_large_stroke(benchmark::State &state)
{
	grow_to_256();
	if (height_painter_is_active()) dispose_height_painter();
	if (!initialize_height_painter()) std::abort();
	height_painter_preferences preferences;
	default_height_painter_preferences(&preferences);
	preferences.radius = 32;
	preferences.raise_rate = 0.5f;
	set_height_painter_preferences(&preferences);
	for (int32_t step = 0; step < 40; ++step) height_painter_stroke(false, 60.0f + step * 3, 128, 5000 + step);
	height_painter_end_stroke();
	rectangle2d dirty = get_height_painter_state().dirty_bounds;
	for (auto _ : state) height_painter_undo();
	dispose_height_painter();
	state.counters["points"] = double(rectangle2d_width(&dirty)) * rectangle2d_height(&dirty);
}
BENCHMARK(BM_height_painter_undo_large_stroke)->Unit(benchmark::kMillisecond);
}
