/*
 * Draws debugging information over the finished frame. The wireframe and waypoints come first and
 * do not depend on the debug mode; the mode then picks one builder, which fills a fixed buffer
 * that is drawn as a single block of text. The group builders append to what the buffer holds, so
 * build_screen_debug_text empties it before choosing one. Registration with the renderer's post
 * effects is what gets the drawing called.
 */
#include "world_drawing/screen_debug_overlay.h"

#include <cstdio>
#include <cstring>

#include "cseries/formatting.h"
#include "engine/data/definitions.h"
#include "engine/data/game_data.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/screen.h"
#include "engine/interface/interface.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_definitions.h"
#include "platform/platform_time.h"
#include "render/render.h"
#include "render/render_rasterize.h"
#include "render/render_wireframe.h"

namespace
{
// These are the numbers get_screen_debug_mode returns, so their order matters; 2 keeps its place
// though it produces no text.
enum
{
	_screen_debug_off,
	_screen_debug_frame_rate,
	_screen_debug_empty,
	_screen_debug_render_statistics,
	_screen_debug_spatial_groups,
	_screen_debug_spatial_supergroups,
	_screen_debug_attack_ai_requests
};

constexpr uint32_t SCREEN_DEBUG_WIREFRAME_MASK = 4;
// A group's strength is a 16.16 fixed-point word.
constexpr int32_t FIXED_ONE = 0x10000;
constexpr int32_t SCREEN_DEBUG_TEXT_FLAGS = _text_right_justified_flag | _text_wrap_flag;

// A whole of 0 gives 0%, as when nothing was drawn or excluded.
double percentage(int32_t part, int32_t whole)
{
	return whole ? 100.0 * double(part) / double(whole) : 0.0;
}

// The total is drawn plus excluded: 30 drawn and 10 excluded for the mesh print as "#30/#40
// (75.00%) mesh".
void append_pair(char *text, int32_t drawn, int32_t excluded, const char *name, const char *after)
{
	int32_t total = drawn + excluded;
	append_sprintf(text, SCREEN_DEBUG_TEXT_SIZE, "#%d/#%d (%3.2f%%) %s%s", int(drawn), int(total),
		percentage(drawn, total), name, after);
}

// Appends the line only when all of it fits, so a long list ends on a whole line.
void append_whole_line(char *text, const char *line)
{
	// With 1000 characters used, a line of 23 fits and leaves the last byte for the terminator;
	// one of 24 is dropped whole. The callers go on after a drop, so a shorter later line can
	// still be added and the printed numbers can skip.
	size_t used = std::strlen(text), length = std::strlen(line);
	if (used + length < SCREEN_DEBUG_TEXT_SIZE) std::memcpy(text + used, line, length + 1);
}

// Positions and lengths hold 512 units to a cell, so 768 prints as 1.50.
double world_units(int32_t value)
{
	return double(value) / 512.0;
}

// A negative type is not looked up; it prints as "?", as does a type without a name.
const char *unit_type_name(int16_t type)
{
	const char *name = type >= 0 ? get_definition_name(get_monster_definition_group(), type) : nullptr;
	return name ? name : "?";
}

// One line a group: its place in the list, the members' type, centre and
// radius in cells, the strength the attack planner sent against it over its
// own, and that ratio.
void build_spatial_group_text(char *text)
{
	int32_t identifier = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next, ++identifier)
	{
		// The ratio is 16.16 fixed point, so 0x18000 prints as 1.500; the two strengths print as
		// raw hexadecimal.
		int32_t assigned, ratio;
		get_attack_ai_group_assignment(group, &assigned, &ratio);
		char line[TEMPORARY_TEXT_SIZE];
		std::snprintf(line, sizeof(line), "#%d %s (%3.2f,%3.2f) r==%3.2f pow==%x/%x==%3.3f\r", int(identifier),
			unit_type_name(group->type), world_units(group->x), world_units(group->y), world_units(group->radius),
			unsigned(assigned), unsigned(group->strength), double(ratio) / double(FIXED_ONE));
		append_whole_line(text, line);
	}
}

void build_spatial_supergroup_text(char *text)
{
	int32_t identifier = 0;
	for (const spatial_supergroup *group = get_first_spatial_supergroup(); group; group = group->next, ++identifier)
	{
		char line[TEMPORARY_TEXT_SIZE];
		std::snprintf(line, sizeof(line), "#%d @ (%3.2f,%3.2f) radius==%3.2f,rng==%3.2f,pow==%x\r", int(identifier),
			world_units(group->x), world_units(group->y), world_units(group->radius), world_units(group->reach),
			unsigned(group->strength));
		append_whole_line(text, line);
	}
}

void build_render_statistics_text(char *text)
{
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	const int16_t *drawn = statistics.drawn, *excluded = statistics.excluded;
	text[0] = 0;
	append_pair(
		text, drawn[_render_statistics_triangles], excluded[_render_statistics_triangles], "triangles for ", "");
	append_sprintf(text, SCREEN_DEBUG_TEXT_SIZE, "#%d/#%d (%3.2f%%) bytes\r", int(statistics.pool_bytes_used),
		int(statistics.pool_size), percentage(statistics.pool_bytes_used, statistics.pool_size));
	// The trailing text of each row sets the layout: a comma keeps the next pair on the same line
	// and a carriage return ends it, which puts each kind beside its reflected form.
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
	// A second call finds the effect registered and does not add it again, which would draw
	// everything twice a frame.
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
	case _screen_debug_spatial_groups: build_spatial_group_text(text); break;
	case _screen_debug_spatial_supergroups: build_spatial_supergroup_text(text); break;
	case _screen_debug_attack_ai_requests: describe_attack_ai_requests(text, SCREEN_DEBUG_TEXT_SIZE); break;
	default: break;
	}
	return text;
}

// The view must not be null, but it may lack a screen, in which case nothing is drawn or reset.
void draw_screen_debug_info(view_data *view)
{
	bitmap_definition *screen = view->screen;
	if (!screen) return;
	int16_t wireframe = get_wireframe_mode();
	if (wireframe == 1 || wireframe == 2)
		draw_wireframe(
			screen, SCREEN_DEBUG_WIREFRAME_MASK, wireframe == 1 ? _wireframe_debug_landscape : _wireframe_debug_models);
	draw_waypoints();

	int16_t mode = get_screen_debug_mode();
	if (mode == _screen_debug_off)
	{
		reset_screen_frame_rate();
		return;
	}
	char text[SCREEN_DEBUG_TEXT_SIZE];
	build_screen_debug_text(mode, text);
	// The interface must be loaded before its font is asked for; an empty text, as in mode 2, ends
	// here too.
	if (!*text || !interface_definition_loaded()) return;
	int16_t font = get_interface_font(2);
	if (font == NONE) return;
	const rgb_color white = {65535, 65535, 65535, 0};
	rectangle2d bounds = {0, 0, screen->height, screen->width};
	draw_text(screen, nullptr, &bounds, nullptr, font, int16_t(NONE), &white, text, SCREEN_DEBUG_TEXT_FLAGS, 0);
}
