/*
 * Builds and draws a numbered list of teams or team mates at the right edge of the view. The rows
 * are not stored: build_menu_rows reads the player and team data afresh for drawing and for the
 * text query, so both number the rows alike. The shared state is the kind of list and whether a
 * map is open. Initialisation comes first, then the new-map and dispose steps alternate; setting
 * or reading the kind outside an open map trips an assertion, while drawing then does nothing.
 */
#include "engine/interface/console_menu.h"

#include <cstdio>
#include <iterator>

#include "cseries/assertions.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/console.h"
#include "engine/interface/interface.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/players.h"

namespace
{
struct menu_globals_data
{
	bool allocated = false;
	int32_t initialized = 0;
	int16_t kind = _console_menu_none;
};

menu_globals_data menu_globals;

enum
{
	MENU_ROW_WIDTH = 200,
	MENU_ROW_HEIGHT = 22,
	MENU_ROW_GAP = 4,
	MENU_ROW_TRANSPARENCY = 0x8000,
	// A player who no longer takes part is not offered units.
	_menu_player_left_flag = 0x4
};

struct menu_row
{
	rgb_color color;
	char text[80];
};

// The rows of the menu of `kind`, in order; their count.
int16_t build_menu_rows(int16_t kind, menu_row *rows, int16_t maximum)
{
	// The count also supplies the number shown, so skipped entries leave no gap: if the second of
	// four candidates is skipped, the rest read 1, 2, 3. Code that acts on a number has to apply
	// the same order and filters.
	int16_t count = 0;
	const int16_t local_team = get_local_team_index();
	if (kind == _console_menu_teams)
	{
		for (int16_t t = 0; t < get_team_count() && count < maximum; ++t)
		{
			const team_data *team = get_team_data(t);
			if (t == local_team || !team || team->member_count <= 0) continue;
			// The captain's index is checked before use because both the row's colour and its name
			// come from that player.
			if (team->captain < 0 || team->captain >= get_player_count()) continue;
			const player_data *leader = get_player_data(team->captain);
			// A team of one goes by its player's name, a larger team by its captain's team name.
			const char *name = team->member_count < 2 ? leader->appearance.name : leader->appearance.team_name;
			bool allied = local_team != NONE && teams_are_allied(local_team, t);
			rows[count].color = leader->appearance.primary_color;
			// The precision stops the copy after PLAYER_NAME_LENGTH characters, so a name need not
			// be terminated within that length.
			std::snprintf(rows[count].text, sizeof(rows[count].text), "%d. %s%.*s", int(count + 1),
				allied ? get_check_mark_string() : " ", int(PLAYER_NAME_LENGTH), name);
			count += 1;
		}
		return count;
	}
	if (local_team == NONE) return 0;
	const int16_t local_player = get_local_player_index();
	for (int16_t p = 0; p < get_player_count() && count < maximum; ++p)
	{
		const player_data *player = get_player_data(p);
		if (p == local_player || player->team_index != local_team || (player->flags & _menu_player_left_flag)) continue;
		rows[count].color = player->appearance.secondary_color;
		std::snprintf(rows[count].text, sizeof(rows[count].text), "%d. %.*s", int(count + 1), int(PLAYER_NAME_LENGTH),
			player->appearance.name);
		count += 1;
	}
	return count;
}

void check_menu(void)
{
	vassert(menu_globals.allocated && menu_globals.initialized, "menu_globals && menu_globals->initialized");
}
}

void initialize_console_menu(void)
{
	menu_globals.allocated = true;
	menu_globals.initialized = 0;
}

void initialize_console_menu_for_new_map(void)
{
	// Two new-map steps without a dispose between them trip this; the kind is then reset so that
	// no menu carries over.
	vassert(menu_globals.allocated && !menu_globals.initialized, "menu_globals && !menu_globals->initialized");
	menu_globals.initialized = 1;
	menu_globals.kind = _console_menu_none;
}

void dispose_console_menu_for_map(void)
{
	menu_globals.initialized = 0;
}

void set_console_menu(int16_t kind)
{
	check_menu();
	assertion(kind >= _console_menu_none && kind <= _console_menu_teams);
	menu_globals.kind = kind;
}

int16_t get_console_menu(void)
{
	check_menu();
	return menu_globals.kind;
}

int16_t get_console_menu_rows(char texts[][80], int16_t maximum)
{
	menu_row rows[MAXIMUM_PLAYERS_PER_GAME];
	int16_t count = build_menu_rows(menu_globals.kind, rows, int16_t(std::size(rows)));
	// Copies at most maximum rows but returns the full count: a caller with room for 4 may be told
	// 6 and has to limit its own reading.
	for (int16_t i = 0; i < count && i < maximum; ++i) std::snprintf(texts[i], 80, "%s", rows[i].text);
	return count;
}

void draw_console_menu(bitmap_definition *destination)
{
	if (!menu_globals.initialized || menu_globals.kind == _console_menu_none) return;
	assertion(menu_globals.kind == _console_menu_team_players || menu_globals.kind == _console_menu_teams);
	menu_row rows[MAXIMUM_PLAYERS_PER_GAME];
	int16_t count = build_menu_rows(menu_globals.kind, rows, int16_t(std::size(rows)));
	bool doubled = (destination->flags & _pixel_doubled_bitmap_flag) != 0;
	// Sizes are halved on a pixel-doubled destination: 200 by 22 with a gap of 4 becomes 100 by 11
	// with a gap of 2.
	int16_t shift = doubled ? 1 : 0;
	int16_t width = int16_t(MENU_ROW_WIDTH >> shift), height = int16_t(MENU_ROW_HEIGHT >> shift),
			gap = int16_t(MENU_ROW_GAP >> shift);
	int32_t font = get_interface_font(doubled ? 2 : 1);
	const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	const int16_t floor = get_console_floor(destination);
	for (int16_t r = 0; r < count; ++r)
	{
		int16_t left = int16_t(destination->width - width - gap);
		// The first row is on top. Three full-size rows step by 26, so their tops lie 104, 78 and
		// 52 above the floor; the last one ends 30 above it, which leaves a row's place free below
		// the list.
		int16_t top = int16_t(floor - (count - r + 1) * (height + gap));
		rectangle2d box = {top, left, int16_t(top + height), int16_t(left + width)};
		fill_rectangle(destination, &rows[r].color, &box, nullptr, MENU_ROW_TRANSPARENCY, get_transparency_table(0));
		if (font != NONE)
			draw_text(destination, nullptr, &box, nullptr, font, int16_t(NONE), &white, rows[r].text,
				_text_vertically_centered_flag, 0);
	}
}
