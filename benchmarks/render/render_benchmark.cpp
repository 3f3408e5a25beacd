// One frame of the sample map as the observer first sees it, whole and by
// stage: the visible region, the mesh's triangles, clipping, the volatile
// maps, rasterizing; whole frames with 0, 100 and 1,000 sprites in view and
// with 50 more placed huts in view; and a tick of airborne motion for 1,000
// objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmark_support.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/shape_caches.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"
#include "engine/map/object_motion.h"
#include "engine/map/objects.h"
#include "engine/camera/observer.h"
#include "engine/camera/observer_constants.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "engine/services/simulation_services.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/view.h"
#include "engine/lifecycle/vorn.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "hardware/back_ends/direct3d_rasterizer.h"
#include "hardware/back_ends/direct3d_setup.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_graphics_device.h"
#include "render/render.h"
#include "render/render_clip.h"
#include "render/render_maps.h"
#include "render/render_rasterize.h"
#include "render/render_region.h"
#include "render/render_scene.h"
#include "render/render_surfaces.h"
#include "sample_data.h"
#include "sample_downpour.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "world_drawing/world_drawing.h"

namespace
{
struct frame_setup
{
	bitmap_definition *screen;
	tag map;
};

// The sample map open in a tag store of its own, the observer at its marker
// and the renderer started.
frame_setup setup = {};

// The next file's benchmarks open maps of their own.
void close_benchmark_frame(void)
{
	dispose_render_for_map();
	dispose_observer_for_map();
	close_sample_map();
	dispose_bitmap(setup.screen);
	setup = {};
}

frame_setup &benchmark_frame(void)
{
	if (enter_benchmark_setup(&setup, close_benchmark_frame) && setup.screen) return setup;
	get_system_version();
	initialize_error_manager("render_benchmark");
	open_tag_store_in_temporary_folder("render-benchmark");
	initialize_sample_map_modules();
	// The renderer first: a map opening hands it its media coverage and tables.
	// An engine start run by an earlier benchmark of the process may have
	// started them already.
	if (!active_screen.screen_initialized) initialize_screen();
	if (!render_is_initialized()) initialize_render();
	// The effects reach the frame through the world drawing, as in the game.
	install_world_drawing_hooks();
	sample_tag constants = get_sample_observer_physics_constants();
	if (write_sample_local_tag(&constants) == NONE) std::abort();
	tag map = build_sample_map();
	if (map == tag(NONE) || !write_sample_sprite_tags() || !open_sample_map(map)) std::abort();

	initialize_game_data();
	get_game_data()->type = _game_type_local_synchronized;
	initialize_observer();
	set_local_team_index(int16_t(NONE));
	if (!initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG)) std::abort();
	if (!initialize_render_for_new_map()) std::abort();

	setup.screen = new_bitmap(640, 416, 1280, _bitmap_encoding_555, 0);
	setup.map = map;
	return setup;
}

view_data observer_view(void)
{
	view_data view = {};
	build_observer_view(&view, 1);
	view.screen = benchmark_frame().screen;
	view.rasterizer_code = _rasterizer_software;
	return view;
}

void BM_render_view(benchmark::State &state)
{
	benchmark_frame();
	for (auto _ : state)
	{
		view_data view = observer_view();
		render_view(&view);
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
	state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_render_view)->Unit(benchmark::kMillisecond);

// The same frame through the Direct3D back end on the graphics device (Mesa's
// software OpenGL where there is no card), read back as the game's snapshot
// reads it, beside BM_render_view.
void BM_render_view_direct3d(benchmark::State &state)
{
	benchmark_frame();
	char renderer[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	if (!probe_graphics_device(renderer, sizeof(renderer)))
	{
		state.SkipWithError(renderer);
		return;
	}
	const screen_data saved = active_screen;
	install_direct3d_back_end();
	direct3d_driver_description driver = {
		renderer, 0x10 | 0x20 | 0x4, {false, true, true, true, true, false, false}, true};
	screen_device device;
	if (!check_direct3d_driver(&driver, &device)) std::abort();
	active_screen.device = &device;
	active_screen.rasterizer_code = _rasterizer_direct3d;
	active_screen.encoding = _bitmap_encoding_555;
	active_screen.width = 640;
	active_screen.height = 416;
	active_screen.brightness = 256;
	if (!initialize_hardware_rasterizer()) std::abort();
	rectangle2d whole = {0, 0, 416, 640};
	bitmap_definition *frame = new_bitmap(640, 416, 1280, _bitmap_encoding_555, 0);
	for (auto _ : state)
	{
		view_data view = observer_view();
		view.screen = get_hardware_screen_bitmap(&whole);
		view.rasterizer_code = _rasterizer_direct3d;
		begin_hardware_scene();
		render_view(&view);
		end_hardware_scene();
		copy_hardware_screen_to_bitmap(&whole, frame);
		swap_hardware_screen();
	}
	state.SetLabel(renderer);
	state.SetItemsProcessed(int64_t(state.iterations()));
	state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
	dispose_bitmap(frame);
	dispose_hardware_rasterizer();
	install_hardware_rasterizer_back_end(_rasterizer_direct3d, nullptr);
	install_hardware_device_scan(nullptr);
	active_screen = saved;
}
BENCHMARK(BM_render_view_direct3d)->Unit(benchmark::kMillisecond);

void delete_all_objects(void)
{
	data_array *objects = get_object_data_array();
	for (int32_t i = 0; i < objects->count; ++i)
		if (get_object_if_used(int16_t(i))) delete_object(int16_t(i));
}

// The sample map's objects: a fan of walking sprites where the observer looks.
void BM_render_view_with_sprites(benchmark::State &state)
{
	benchmark_frame();
	delete_all_objects();
	view_data start = observer_view();
	if (place_sample_objects(&start.eye.location, start.eye.facing, int32_t(state.range(0))) != state.range(0))
		std::abort();
	int64_t drawn = 0;
	for (auto _ : state)
	{
		view_data view = observer_view();
		render_view(&view);
		render_statistics statistics = {};
		get_render_statistics(&statistics);
		drawn = statistics.drawn[_render_statistics_rectangle];
	}
	state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
	state.counters["sprites drawn"] = double(drawn);
	delete_all_objects();
}
BENCHMARK(BM_render_view_with_sprites)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The sample map's own huts, then as many more placed in a fan ahead of the
// observer, upright and turned every way, off the cell grid.
void BM_render_view_with_models(benchmark::State &state)
{
	benchmark_frame();
	view_data start = observer_view();
	int16_t hut = get_model_definition_index(subgroup_tag_from_name(SAMPLE_HUT_NAME));
	if (hut == NONE) std::abort();
	std::vector<int16_t> placed;
	int32_t forward_x = cosine(start.eye.facing), forward_y = sine(start.eye.facing);
	for (int32_t i = 0; i < state.range(0); ++i)
	{
		int32_t distance = 3000 + (i / 10) * 900, across = (i % 10 - 5) * 700;
		world_point2d point = {start.eye.location.x + ((distance * forward_x - across * forward_y) >> 14) + 37,
			start.eye.location.y + ((distance * forward_y + across * forward_x) >> 14) + 61};
		model_placement placement = {hut, int16_t(i % 2), {point.x, point.y, get_mesh_point_height(&point, 0)},
			angle(i * 0x1800), -0x4000, int16_t(NONE)};
		int16_t model = new_model(&placement);
		if (model == NONE) std::abort();
		placed.push_back(model);
	}
	int64_t faces = 0;
	for (auto _ : state)
	{
		view_data view = observer_view();
		render_view(&view);
		render_statistics statistics = {};
		get_render_statistics(&statistics);
		faces = statistics.drawn[_render_statistics_model];
	}
	state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
	state.counters["model faces drawn"] = double(faces);
	for (int16_t model : placed) delete_model(model);
}
BENCHMARK(BM_render_view_with_models)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

// Local effects over the sample map: none at all (its sparks removed, no
// weather), then rain (the argument's number of particles, up to 256, through
// a 4-cell grid repeated over the view: 186 put about 2,000 in view, 256 about
// 2,760) and a group of 500 sparks where the observer looks: the counter gives
// the particles drawn, the frame rates the cost against the bare map.
void remove_local_effects(void)
{
	data_array *groups = get_local_projectile_group_data_array();
	for (int32_t i = 0; i < groups->count; ++i) delete_local_projectile_group(int16_t(i));
	dispose_particle_system_for_map();
}

void BM_render_view_with_particles(benchmark::State &state)
{
	benchmark_frame();
	remove_local_effects();
	if (state.range(0))
	{
		particle_system_definition rain =
			make_sample_downpour(int16_t(std::min<int64_t>(state.range(0), MAXIMUM_PARTICLES_PER_MAP)));
		std::vector<uint8_t> bytes = write_particle_system_tag_data(rain);
		// A tag of its own for each number of particles.
		const std::string name = "benchmark rain " + std::to_string(rain.number_of_particles);
		sample_tag sample = {
			PARTICLE_SYSTEM_DEFINITION_GROUP_TAG, name.c_str(), bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		if (tag_file_find(PARTICLE_SYSTEM_DEFINITION_GROUP_TAG, subgroup_tag_from_name(name.c_str())) == NONE &&
			write_sample_local_tag(&sample) == NONE)
			std::abort();
		if (!initialize_particle_system_for_new_map(subgroup_tag_from_name(name.c_str()))) std::abort();
		for (int tick = 0; tick < 30; ++tick) update_particle_system();

		local_projectile_group_definition sparks = make_sample_local_projectile_group();
		sparks.flags &= ~uint32_t(_local_projectile_group_has_lifetime_flag);
		sparks.count = 500;
		sparks.radius_range = 1500;
		sparks.physics_tag = tag(NONE);
		bytes = write_local_projectile_group_tag_data(sparks);
		sample = {LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, "benchmark sparks", bytes.data(), int32_t(bytes.size()),
			int16_t(NONE)};
		if (tag_file_find(LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, subgroup_tag_from_name("benchmark sparks")) ==
				NONE &&
			write_sample_local_tag(&sample) == NONE)
			std::abort();
		int32_t definition = load_local_projectile_group_definition(subgroup_tag_from_name("benchmark sparks"));
		view_data start = observer_view();
		world_point2d ahead = {start.eye.location.x + ((3000 * cosine(start.eye.facing)) >> 14),
			start.eye.location.y + ((3000 * sine(start.eye.facing)) >> 14)};
		new_local_projectile_group_data data;
		initialize_new_local_projectile_group_data(
			&data, int16_t(definition), {ahead.x, ahead.y, get_mesh_point_height(&ahead, 0) + 200});
		if (definition == NONE || new_local_projectile_group(&data) == NONE) std::abort();
	}
	int64_t drawn = 0;
	for (auto _ : state)
	{
		view_data view = observer_view();
		render_view(&view);
		drawn = 0;
		for (render_surface *surface = get_render_surface_list()->first_surface; surface; surface = surface->next)
			if (surface->routine == _rasterize_sprite_rectangle && (surface->flags >> SURFACE_IDENTITY_SHIFT) == 0xFFFF)
				++drawn;
	}
	state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
	state.counters["particles drawn"] = double(drawn);
	remove_local_effects();
}
BENCHMARK(BM_render_view_with_particles)
	->Arg(0)
	->Arg(186)
	->Arg(MAXIMUM_PARTICLES_PER_MAP)
	->Unit(benchmark::kMillisecond);

// One tick of ballistic motion for 1,000 objects thrown about the map; an
// object that comes to rest is thrown again.
void BM_update_airborne_objects(benchmark::State &state)
{
	benchmark_frame();
	delete_all_objects();
	view_data start = observer_view();
	const int32_t count = 1000;
	if (place_sample_objects(&start.eye.location, start.eye.facing, count) != count) std::abort();
	auto throw_object = [](int16_t i)
	{
		object_data *object = get_object(i);
		object->flags &= ~uint32_t(_object_motion_state_flags);
		object->location.velocity = {int16_t(int32_t(i % 17) - 8), int16_t(int32_t(i % 13) - 6), 40};
	};
	std::vector<int16_t> thrown;
	for (int32_t i = 0; i < get_object_data_array()->count; ++i)
		if (get_object_if_used(int16_t(i))) thrown.push_back(int16_t(i));
	for (int16_t i : thrown) throw_object(i);
	for (auto _ : state)
	{
		for (int16_t i : thrown)
		{
			if (get_object(i)->flags & _object_on_ground_flag) throw_object(i);
			benchmark::DoNotOptimize(update_airborne_object(i));
		}
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * count);
	delete_all_objects();
}
BENCHMARK(BM_update_airborne_objects)->Unit(benchmark::kMicrosecond);

void BM_find_visible_mesh_region(benchmark::State &state)
{
	benchmark_frame();
	view_data view = observer_view();
	for (auto _ : state)
	{
		reset_render_memory_pool();
		build_view_transform(&view);
		benchmark::DoNotOptimize(find_visible_mesh_region(&view));
	}
}
BENCHMARK(BM_find_visible_mesh_region)->Unit(benchmark::kMicrosecond);

// The view transform, the region and the mesh's triangles in their buckets.
void prepare_mesh(view_data *view, surface_list *list)
{
	reset_render_memory_pool();
	build_view_transform(view);
	mesh_region *region = find_visible_mesh_region(view);
	view->surface_buckets = new_surface_buckets();
	clear_surface_buckets(view->surface_buckets);
	draw_mesh(view, region);
	clear_surface_list(list);
	merge_surface_buckets(list, view->surface_buckets);
}

void BM_region_and_mesh(benchmark::State &state)
{
	benchmark_frame();
	view_data view = observer_view();
	surface_list list;
	for (auto _ : state) prepare_mesh(&view, &list);
}
BENCHMARK(BM_region_and_mesh)->Unit(benchmark::kMicrosecond);

void BM_region_mesh_and_clip(benchmark::State &state)
{
	benchmark_frame();
	view_data view = observer_view();
	surface_list list;
	for (auto _ : state)
	{
		prepare_mesh(&view, &list);
		clip_surfaces(&view, &list);
	}
}
BENCHMARK(BM_region_mesh_and_clip)->Unit(benchmark::kMicrosecond);

void BM_volatile_maps(benchmark::State &state)
{
	benchmark_frame();
	view_data view = observer_view();
	reset_render_memory_pool();
	build_view_transform(&view);
	mesh_region *region = find_visible_mesh_region(&view);
	for (auto _ : state)
	{
		// A moving view copies the colours every frame.
		invalidate_volatile_color_map();
		build_volatile_color_map(&view, region);
	}
}
BENCHMARK(BM_volatile_maps)->Unit(benchmark::kMicrosecond);

void BM_rasterize(benchmark::State &state)
{
	benchmark_frame();
	view_data view = observer_view();
	surface_list list;
	prepare_mesh(&view, &list);
	clip_surfaces(&view, &list);
	for (auto _ : state) rasterize_surface_list(&view, &list);
}
BENCHMARK(BM_rasterize)->Unit(benchmark::kMicrosecond);
// The sample map opened again with its textures in a submesh cache of 32
// slots and its other bitmaps in a 1 MB bitmap cache (a swap file beside
// them); the whole frame with the caches empty (every texture read again,
// from the swap file or the tag) and full.
void reopen_benchmark_map(int32_t bitmap_cache_size, int32_t submesh_cache_size)
{
	frame_setup &setup = benchmark_frame();
	close_sample_map();
	dispose_render_for_map();
	set_shape_cache_memory(bitmap_cache_size, submesh_cache_size);
	if (!open_sample_map(setup.map) || !initialize_render_for_new_map()) std::abort();
}

void BM_render_view_with_caches(benchmark::State &state)
{
	bool cold = state.range(0) != 0;
	reopen_benchmark_map(1 << 20, 32 * (SUBMESH_TEXTURE_SIZE + LRU_CACHE_BLOCK_HEADER_SIZE));
	if (!get_submesh_cache() || !get_bitmap_cache()) std::abort();
	for (auto _ : state)
	{
		if (cold)
		{
			state.PauseTiming();
			purge_lru_cache(get_submesh_cache());
			purge_lra_cache(get_bitmap_cache());
			invalidate_volatile_color_map();
			state.ResumeTiming();
		}
		view_data view = observer_view();
		render_view(&view);
	}
	float misses, accesses;
	get_lru_cache_statistics(get_submesh_cache(), &misses, &accesses, nullptr);
	state.counters["texture misses/frame"] = double(misses) / double(state.iterations());
	reopen_benchmark_map(0, 0);
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_render_view_with_caches)->ArgName("cold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}
