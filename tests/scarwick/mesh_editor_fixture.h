// The engine started on the sample folder with the sample map open through
// the engine's new-map road, the mesh editor set up for it, and the editor's
// clock and pointer in the test's hands.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/editor_services.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/mesh.h"
#include "platform/platform_screen.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/render_surfaces.h"
#include "sample_data.h"
#include "sample_map.h"
#include "sample_folder.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "tag_files/tag_files.h"
#include "scarwick/scarwick_shell.h"

struct fake_editor_input
{
	uint32_t tick = 1000;
	int16_t x = 0, y = 0;
};

inline fake_editor_input fake_input;

class MeshEditorFixture : public testing::Test
{
  protected:
	void SetUp() override
	{
		fake_input = fake_editor_input{};
		parent_folder = std::filesystem::current_path();
		map = enter_sample_map_folder();
		ASSERT_NE(map, tag(NONE));

		initialize_vorn();
		started = true;
		initialize_mesh_editor();
		static const mesh_editor_input_sources sources = {
			[] { return fake_input.tick; }, [](int16_t *x, int16_t *y) { *x = fake_input.x, *y = fake_input.y; }};
		set_mesh_editor_input_sources(&sources);
		new_game_data new_game = {};
		set_default_new_game_data(&new_game.parameters, _game_type_local, map);
		new_game.player_count = 1;
		new_game.local_player_index = 0;
		ASSERT_TRUE(initialize_vorn_for_new_map(&new_game)) << get_error_text();
		get_game_data()->front_end_state = _editor_game_state_editing;
		open_document_count = 1;
		initialize_mesh_editor_for_new_map();
	}

	void TearDown() override
	{
		// The tool, view and palette choices a run starts with, for whatever runs next.
		set_current_mesh_tool(_mesh_tool_preview);
		for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
			if (get_mesh_tool_palette_number(tool) != NONE) set_mesh_tool_palette_selection(tool, int16_t(NONE));
		dispose_mesh_editor_for_map();
		set_mesh_editor_input_sources(nullptr);
		dispose_mesh_editor();
		open_document_count = 0;
		if (started)
		{
			dispose_vorn_for_map();
			exit_exclusive_mode();
			// The input task the start-up began ends as at exit, so no later
			// test shares the timer with it.
			dispose_keyboard();
		}
		tag_files_close();
		clear_error();
		std::filesystem::current_path(parent_folder);
	}

	static void render_frame(void)
	{
		render_game_frame(1);
	}

	// Renders a frame and counts the pixels of a 5-5-5 colour in what the
	// window was given to show.
	static int32_t count_presented_pixels(uint16_t color)
	{
		static int32_t count;
		static uint16_t wanted;
		static const platform_screen_hooks hooks = {[](const uint8_t *pixels)
			{
				const uint16_t *words = reinterpret_cast<const uint16_t *>(pixels);
				count = 0;
				for (int32_t i = 0; i < PLATFORM_SCREEN_WIDTH * PLATFORM_SCREEN_HEIGHT; ++i)
					count += words[i] == wanted;
			},
			nullptr, nullptr};
		count = -1, wanted = color;
		set_platform_screen_hooks(&hooks);
		render_frame();
		set_platform_screen_hooks(nullptr);
		return count;
	}

	// The mesh triangles of the last frame that picking can hit.
	template <typename visitor> static void for_each_mesh_triangle(visitor visit)
	{
		surface_list *list = get_render_surface_list();
		if (!list) return;
		for (render_surface *surface = list->first_surface; surface; surface = surface->next)
		{
			if (surface->shape != _surface_shape_triangle || surface->routine != _rasterize_landscape_triangle)
				continue;
			if (surface->flags & (_surface_excluded_flag | _surface_reflected_flag)) continue;
			visit(reinterpret_cast<const landscape_triangle_surface *>(surface));
		}
	}

	// A screen point over a mesh vertex, near the middle of the view.
	static bool find_vertex_point(int16_t *x, int16_t *y)
	{
		int32_t best = INT32_MAX;
		for_each_mesh_triangle(
			[&](const landscape_triangle_surface *triangle)
			{
				for (const triangle_vertex_entry &entry : triangle->vertices)
				{
					int32_t dx = entry.vertex->screen_x - 320, dy = entry.vertex->screen_y - 260;
					if (dx * dx + dy * dy < best)
					{
						best = dx * dx + dy * dy;
						*x = entry.vertex->screen_x, *y = entry.vertex->screen_y;
					}
				}
			});
		return best != INT32_MAX;
	}

	// A screen point on a mesh triangle with no vertex within picking reach.
	static bool find_open_ground_point(int16_t *x, int16_t *y)
	{
		bool found = false;
		for_each_mesh_triangle(
			[&](const landscape_triangle_surface *triangle)
			{
				if (found) return;
				const render_vertex *a = triangle->vertices[0].vertex, *b = triangle->vertices[1].vertex,
									*c = triangle->vertices[2].vertex;
				int16_t cx = int16_t((a->screen_x + b->screen_x + c->screen_x) / 3);
				int16_t cy = int16_t((a->screen_y + b->screen_y + c->screen_y) / 3);
				if (cx < 100 || cx > 540 || cy < 100 || cy > 316) return;
				pick_data pick;
				start_pick_by_point(&pick, cx, cy, _pick_mesh_vertices_flag | _pick_mesh_triangles_flag);
				int32_t kind = pick_next(&pick);
				if (kind != _pick_mesh_triangle) return;
				while (kind == _pick_mesh_triangle) kind = pick_next(&pick);
				if (kind == _pick_mesh_vertex) return;
				*x = cx, *y = cy;
				found = true;
			});
		return found;
	}

	// A click: press at the fake tick and release at once.
	static void click(uint32_t modifiers, int16_t x, int16_t y)
	{
		fake_input.x = x, fake_input.y = y;
		mesh_editor_mouse_down(fake_input.tick, modifiers, x, y);
		mesh_editor_mouse_up(0);
	}

	// The selected vertices (x, y), the extra row included.
	static std::set<std::pair<int32_t, int32_t>> selected_vertices(void)
	{
		std::set<std::pair<int32_t, int32_t>> vertices;
		for (int32_t y = 0; y <= get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
				if (mesh_vertex_is_selected(x, y)) vertices.insert({x, y});
		return vertices;
	}

	static int32_t selected_vertex_count(void)
	{
		return int32_t(selected_vertices().size());
	}

	std::filesystem::path parent_folder;
	tag map = tag(NONE);
	bool started = false;
};
