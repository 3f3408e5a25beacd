// Frames of a real map: the renderer started, a map open, and views built
// the way the observer builds them.
#pragma once

#include <gtest/gtest.h>

#include "engine/mesh.h"
#include "engine/screen.h"
#include "engine/view.h"
#include "engine/mesh_fixture.h"
#include "render/render.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"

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
template <class visit>
void for_each_surface(const surface_list *list, visit procedure)
{
	for (render_surface *surface = list->first_surface; surface; surface = surface->next) procedure(surface);
}
