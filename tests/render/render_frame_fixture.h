// Frames of a real map: the renderer started, a map open, and views built
// the way the observer builds them.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "engine/map/mesh.h"
#include "engine/camera/observer.h"
#include "engine/camera/observer_constants.h"
#include "engine/graphics/screen.h"
#include "engine/services/simulation_services.h"
#include "engine/graphics/view.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/mesh_fixture.h"
#include "render/render.h"
#include "render/render_rasterize.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"
#include "sample_data.h"
#include "sample_map.h"

// A view with the observer's fixed settings, its eye at (x, y, z) world units.
inline view_data make_view(bitmap_definition *screen, int32_t x, int32_t y, int32_t z, angle facing, int16_t elevation)
{
	view_data view = {};
	view.screen = screen;
	view.field_of_view = VIEW_FIELD_OF_VIEW;
	view.horizontal_scale = 1.0f;
	view.vertical_scale = 1.0f;
	view.vertical_centre_offset = VIEW_VERTICAL_CENTRE_OFFSET;
	view.horizontal_centre_offset = 0.0f;
	view.eye.location = {x, y, z};
	view.eye.facing = facing;
	view.eye.elevation = elevation;
	view.rasterizer_code = _rasterizer_software;
	return view;
}

// The renderer started once per process and readied for each test's map.
class RenderMapTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		if (!active_screen.screen_initialized) initialize_screen();
		// Only the renderer's own post effects: those of modules an earlier
		// test of this process started (the console's needs a map of its own)
		// stay registered until exit.
		dispose_render_post_effects();
		initialize_render();
		dispose_render_for_map();
		ASSERT_TRUE(initialize_render_for_new_map());
		reset_render_memory_pool();
	}

	void TearDown() override
	{
		dispose_render_for_map();
		MeshTest::TearDown();
	}

	// A flat map of units × 32 cells a side, open, every cell at `ground`.
	void open_flat_map(const char *name, int16_t units, int16_t ground = 0)
	{
		ASSERT_TRUE(open_map(new_map(name, units, units)));
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x) get_mesh_cell(x, y)->height = ground;
	}
};

// Surfaces of a list, first to last.
template <class visit> void for_each_surface(const surface_list *list, visit procedure)
{
	for (render_surface *surface = list->first_surface; surface; surface = surface->next) procedure(surface);
}

// The sample map open with the observer at its marker, in a local game;
// close_sample_map_observer ends what this started.
inline void open_sample_map_with_observer(const std::function<bool(tag)> &open_map)
{
	sample_tag constants = get_sample_observer_physics_constants();
	ASSERT_NE(write_sample_local_tag(&constants), NONE);
	tag map = build_sample_map();
	ASSERT_NE(map, tag(NONE));
	ASSERT_TRUE(open_map(map));
	initialize_game_data();
	get_game_data()->type = _game_type_local_synchronized;
	initialize_observer();
	set_local_team_index(int16_t(NONE));
	ASSERT_TRUE(initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG));
}

inline void close_sample_map_observer(void)
{
	dispose_observer_for_map();
}
