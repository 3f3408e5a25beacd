/*
 * Draws debugging aids over a rendered view: wireframe and waypoints first, then a block of text
 * picked by the screen debug mode. Registered as a render post effect, draw_screen_debug_info has
 * build_screen_debug_text fill a buffer on its stack and draws the result across the screen
 * bitmap. An empty string is how a mode says it has nothing to show, and drawing stops there.
 * Wireframe and waypoints come before the mode is tested, so they appear even with the text off.
 */
#include "engine/interface/screen_debug_overlay.h"

#include <cstdio>
#include <cstring>

#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/screen.h"
#include "engine/interface/interface.h"
#include "platform/platform_time.h"
#include "render/render.h"
#include "render/render_rasterize.h"
#include "render/render_wireframe.h"

namespace
{
enum
{
	_screen_debug_off,
	_screen_debug_frame_rate,
	_screen_debug_empty,
	_screen_debug_render_statistics
};

constexpr uint32_t SCREEN_DEBUG_WIREFRAME_MASK = 4;
constexpr int32_t SCREEN_DEBUG_TEXT_FLAGS = _text_right_justified_flag | _text_wrap_flag;

// A zero whole gives 0 instead of a division by zero; 30 of 40 gives 75.0.
double percentage(int32_t part, int32_t whole)
{
	return whole ? 100.0 * double(part) / double(whole) : 0.0;
}

void append_pair(char *text, int32_t drawn, int32_t excluded, const char *name, const char *after)
{
	// The two counts are disjoint here, so the total is their sum: 30 drawn and 10 excluded print
	// as "#30/#40 (75.00%)".
	int32_t total = drawn + excluded;
	append_sprintf(text, SCREEN_DEBUG_TEXT_SIZE, "#%d/#%d (%3.2f%%) %s%s", int(drawn), int(total),
		percentage(drawn, total), name, after);
}

void build_render_statistics_text(char *text)
{
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	const int16_t *drawn = statistics.drawn, *excluded = statistics.excluded;
	// The rest is appended, so the text must start as an empty string.
	text[0] = 0;
	append_pair(
		text, drawn[_render_statistics_triangles], excluded[_render_statistics_triangles], "triangles for ", "");
	append_sprintf(text, SCREEN_DEBUG_TEXT_SIZE, "#%d/#%d (%3.2f%%) bytes\r", int(statistics.pool_bytes_used),
		int(statistics.pool_size), percentage(statistics.pool_bytes_used, statistics.pool_size));
	// Each row carries its own separator, so the order of the rows is the layout: a plain kind and
	// its reflected twin share a line, and the last row ends without one.
	struct
	{
		int16_t counter;
		const char *name;
		const char *after;
	} rows[] = {{_render_statistics_mesh, "mesh", ", "}, {_render_statistics_reflected_mesh, "reflected mesh", ",\r"},
		{_render_statistics_model, "model", ", "}, {_render_statistics_reflected_model, "reflected model", ",\r"},
		{_render_statistics_rectangle, "rectangle", ", "},
		{_render_statistics_reflected_rectangle, "reflected rectangle", ",\r"},
		{_render_statistics_media, "media", ", "}, {_render_statistics_transparent, "transparent", ""}};
	for (const auto &row : rows) append_pair(text, drawn[row.counter], excluded[row.counter], row.name, row.after);
}
}

void initialize_screen_debug_overlay(void)
{
	// The check keeps a second call from registering the effect twice.
	if (!render_post_effect_registered(draw_screen_debug_info))
		register_render_post_effect(SCREEN_DEBUG_POST_EFFECT_PRIORITY, draw_screen_debug_info);
}

const char *build_screen_debug_text(int16_t mode, char text[SCREEN_DEBUG_TEXT_SIZE])
{
	text[0] = 0;
	switch (mode)
	{
	case _screen_debug_frame_rate:
	{
		game_data *game = get_game_data();
		char line[TEMPORARY_TEXT_SIZE];
		update_screen_frame_rate_text(uint32_t(platform_monotonic_milliseconds()), game ? game->game_time : 0, line);
		std::strncpy(text, line, SCREEN_DEBUG_TEXT_SIZE - 1);
		break;
	}
	case _screen_debug_render_statistics: build_render_statistics_text(text); break;
	// The simulation's groups and the attack planner's requests have no
	// module here yet: their modes show nothing.
	default: break;
	}
	return text;
}

void draw_screen_debug_info(view_data *view)
{
	bitmap_definition *screen = view->screen;
	if (!screen) return;
	int16_t wireframe = get_wireframe_mode();
	// Any wireframe mode other than 1 (landscape) or 2 (models) draws none.
	if (wireframe == 1 || wireframe == 2)
		draw_wireframe(
			screen, SCREEN_DEBUG_WIREFRAME_MASK, wireframe == 1 ? _wireframe_debug_landscape : _wireframe_debug_models);
	draw_waypoints();

	int16_t mode = get_screen_debug_mode();
	if (mode == _screen_debug_off)
	{
		// Runs on every frame drawn with the mode off, not just on the switch.
		reset_screen_frame_rate();
		return;
	}
	char text[SCREEN_DEBUG_TEXT_SIZE];
	build_screen_debug_text(mode, text);
	// The interface definition must be loaded before its font is asked for below.
	if (!*text || !interface_definition_loaded()) return;
	int16_t font = get_interface_font(2);
	if (font == NONE) return;
	const rgb_color white = {65535, 65535, 65535, 0};
	rectangle2d bounds = {0, 0, screen->height, screen->width};
	draw_text(screen, nullptr, &bounds, nullptr, font, int16_t(NONE), &white, text, SCREEN_DEBUG_TEXT_FLAGS, 0);
}
