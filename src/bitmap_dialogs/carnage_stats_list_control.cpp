/*
 * Shows the post-game standings or ranking as a list, on top of the general list control. Filling
 * measures the column titles, adds rows that carry score table positions or ranking entries, and
 * widens the columns to fit the values. The widths land in one shared set of globals, which the
 * row drawing here and the title functions called by the header both read, so a fill has to come
 * before either draws. The handler passes each verb on to the list control and adds its own work
 * around initialize, dispose and draw. Before a draw it refills the list if the statistics have
 * been scored again since the last fill.
 */
#include "bitmap_dialogs/carnage_stats_list_control.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "cseries/checked_formatting.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"
#include "engine/simulation/players/players.h"

namespace
{
enum
{
	// Held back from the control's width before the name column gets what is left.
	STANDINGS_NAME_MARGIN = 15,
	// Taken off the top and the bottom of a row, so the coloured fill is this much smaller on both
	// sides.
	ROW_INSET = 2,
	CELL_TEXT_SIZE = 64,
	// Has to stay 60 times TICKS_PER_SECOND, as the time formatting divides by one and then by the
	// other.
	TICKS_PER_MINUTE = 1800,
	TICKS_PER_SECOND = 30,
	// One digit per flag, 1 to 9, so that each fits a single character cell.
	NUMBER_OF_NUMBERED_FLAG_CELLS = 9,
	ROW_FILL_TRANSPARENCY = 0x8000
};

// Titles of 'in02'.
enum : int16_t
{
	// These values are positions in the string list, so their order must follow the list.
	_standings_name_title = 0,
	_standings_last_capture_title,
	_standings_time_held_title,
	_standings_units_alive_title,
	_standings_kills_title,
	_standings_damage_title,
	_standings_losses_title,
	// Not a title but a format taking two numbers, minutes and seconds.
	_standings_time_format,
	_standings_king_of_the_hill_title,
	_standings_flag_rally_title,
	_standings_scavenger_hunt_title,
	_standings_check_mark
};

// Titles of 'in01'.
enum : int16_t
{
	_ranking_name_title = 0,
	_ranking_points_title,
	_ranking_kills_title,
	_ranking_damage_title,
	_ranking_losses_title,
	_ranking_first_place_title // 5, 6, 7
};

const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
constexpr int32_t CELL_FLAGS = _text_vertically_centered_flag | _text_shadow_flag;

// One instance serves the whole program rather than one per list item, so the most recent fill
// decides the widths. Sharing them is what keeps the header's titles above the columns.
struct carnage_stats_globals
{
	// The scoring pass the rows were filled from; a different current count means they are out of
	// date.
	int16_t score_pass_count;
	// Standings widths, in column-bit order (the score's comes from the game type).
	int16_t name_width;
	int16_t last_capture_width;
	int16_t time_held_width;
	int16_t units_alive_width;
	int16_t kills_width;
	int16_t damage_width;
	int16_t losses_width;
	// Ranking widths.
	int16_t ranking_points_width;
	int16_t ranking_name_width;
	int16_t ranking_place_widths[NUMBER_OF_RANKING_PLACES];
	int16_t ranking_kills_width;
	int16_t ranking_damage_width;
	int16_t ranking_losses_width;
};
// The ranking's points and name widths keep these constants, as no fill changes them. The zero
// widths are set by the first fill of their table.
carnage_stats_globals carnage_stats = {
	0, STANDINGS_LEAST_NAME_WIDTH, 0, 0, 0, 0, 0, 0, RANKING_POINTS_WIDTH, RANKING_NAME_WIDTH, {0, 0, 0}, 0, 0, 0};

// Gives NONE without game data, so callers can pass the result straight on.
int16_t net_game_type(void)
{
	const game_data *game = get_game_data();
	return game ? game->net_game_type : int16_t(NONE);
}

// The font can be asked for only once the interface definition is loaded; callers treat NONE as a
// sign to measure or draw nothing.
int16_t interface_font(void)
{
	return interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
}

// Never gives null for a missing list or an index past its end, but an empty string. The index
// must not be negative, as that is not checked.
const char *title_text(tag list_tag, int16_t index)
{
	const int32_t list = load_string_list(list_tag);
	if (list == NONE || index >= get_string_list_count(list)) return "";
	return get_string_from_list(list, index);
}

// Gives 0 without a font, so columns measured then have no width beyond their gap.
int16_t text_width(const char *text)
{
	const int16_t font = interface_font();
	if (font == NONE) return 0;
	return int16_t(std::clamp<int32_t>(get_text_width(font, int16_t(NONE), text), 0, INT16_MAX));
}

// Only ever grows the width, so it must be reset from a title before a fill begins.
void widen(int16_t &width, const char *text)
{
	width = std::max(width, text_width(text));
}

void widen_number(int16_t &width, int32_t value)
{
	char text[CELL_TEXT_SIZE];
	std::snprintf(text, sizeof(text), "%d", value);
	widen(width, text);
}

// Run once per fill, after the last value has been measured. A second call without measuring the
// titles again would add the gap twice.
void pad(int16_t &width)
{
	width = int16_t(std::min<int32_t>(width + CARNAGE_STATS_COLUMN_GAP, INT16_MAX));
}

// A cell from x to x + width across `band`, clipped to `clip`; x moves past it and the gap.
void draw_cell(bitmap_definition *destination, const rectangle2d &band, const rectangle2d *clip, int32_t &x,
	int16_t width, const char *text, int16_t style, bool centred)
{
	// x is kept in 32 bits while the columns run on, and only the rectangle is clamped to 16.
	rectangle2d cell = {band.top, int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX)), band.bottom,
		int16_t(std::clamp<int32_t>(x + width, INT16_MIN, INT16_MAX))};
	rectangle2d shown;
	const int16_t font = interface_font();
	// The text is laid out in the whole cell and merely clipped to the visible part, so a
	// half-scrolled row keeps its text in place.
	if (text && text[0] && font != NONE && intersect_rectangle2d(&cell, clip, &shown))
		draw_text(destination, nullptr, &cell, &shown, font, style, &white, text,
			CELL_FLAGS | (centred ? _text_centered_flag : 0), 0);
	// Moves on even when nothing was drawn, so that an empty cell still holds its column open.
	x += width + CARNAGE_STATS_COLUMN_GAP;
}

// Null until the list is initialized with its type, or when that allocation gave nothing.
int16_t *stats_type_of(const dialog_data *dialog, int16_t item)
{
	return static_cast<int16_t *>(get_list_user_data(dialog, item));
}

// Standings ---------------------------------------------------------------------------------

int16_t score_entry_count(bool teams)
{
	// Capped at the number of entries the statistics keep, which makes this the bound for indexing
	// the score tables.
	return std::min<int16_t>(teams ? get_team_count() : get_player_count(),
		teams ? int16_t(MAXIMUM_STATISTICS_TEAMS) : int16_t(MAXIMUM_STATISTICS_PLAYERS));
}

// The player of a player entry, or null when the entry names none.
const player_data *entry_player(int16_t player_entry)
{
	if (player_entry < 0 || player_entry >= score_entry_count(false)) return nullptr;
	// Two steps: the argument is a position in the score table, and the entry found there names
	// the player. Both are checked, since a row can outlive the state it was filled from.
	const int16_t index = get_player_score_entries()[player_entry].index;
	if (index < 0 || index >= get_player_count()) return nullptr;
	return get_player_data(index);
}

// The same two-step lookup for teams, from a table position to the team its entry names.
const team_data *entry_team(int16_t team_entry)
{
	if (team_entry < 0 || team_entry >= score_entry_count(true)) return nullptr;
	const int16_t index = get_team_score_entries()[team_entry].index;
	if (index < 0 || index >= get_team_count()) return nullptr;
	return get_team_data(index);
}

// Accepts null, so the result of entry_team can be passed in directly.
const player_data *team_captain(const team_data *team)
{
	if (!team || team->captain < 0 || team->captain >= get_player_count()) return nullptr;
	return get_player_data(team->captain);
}

// Counts the team's players whatever their entry value, while the fill gives rows only to those
// with value 0. A team of two may therefore be grouped with a single member row beneath it.
int16_t count_team_players(const score_entry &team_entry)
{
	int16_t count = 0;
	for (int16_t i = 0; i < score_entry_count(false); ++i)
		if (const player_data *player = entry_player(i); player && player->team_index == team_entry.index) ++count;
	return count;
}

// "" when the time is negative.
void format_standings_time(char *text, int32_t size, int32_t ticks)
{
	text[0] = 0;
	if (ticks < 0) return;
	// 5430 ticks give 3 minutes, and the remaining 30 ticks give 1 second.
	format_data_text(text, size_t(size), title_text(STANDINGS_TITLES_STRING_LIST, _standings_time_format), "dd",
		ticks / TICKS_PER_MINUTE, (ticks % TICKS_PER_MINUTE) / TICKS_PER_SECOND);
}

// Cells that belong to the team appear once per team: on the team's own row when it is grouped,
// otherwise on its lone player's row. Member rows leave them blank.
bool row_shows_team_cells(const standings_row_data &row)
{
	return row.player_entry == NONE || row.grouped == 0;
}

// A player row carries a team position as well, so the player's is tried first. Null when the
// position is outside the table.
const score_entry *row_entry(const standings_row_data &row)
{
	if (row.player_entry != NONE)
		return row.player_entry >= 0 && row.player_entry < score_entry_count(false)
			? &get_player_score_entries()[row.player_entry]
			: nullptr;
	return row.team_entry >= 0 && row.team_entry < score_entry_count(true) ? &get_team_score_entries()[row.team_entry]
																		   : nullptr;
}

// True only when the players' and the teams' damage both add up to more than zero. The totals use
// 64 bits so that large entries cannot overflow them.
bool damage_is_shown(void)
{
	int64_t players = 0, teams = 0;
	for (int16_t i = 0; i < score_entry_count(false); ++i) players += get_player_score_entries()[i].damage;
	for (int16_t i = 0; i < score_entry_count(true); ++i) teams += get_team_score_entries()[i].damage;
	return players > 0 && teams > 0;
}

// Assigns the widths instead of widening them, which lets a column shrink again on a refill with
// shorter values.
void measure_standings_titles(void)
{
	const struct
	{
		int16_t *width;
		int16_t title;
	} columns[] = {{&carnage_stats.last_capture_width, _standings_last_capture_title},
		{&carnage_stats.time_held_width, _standings_time_held_title},
		{&carnage_stats.units_alive_width, _standings_units_alive_title},
		{&carnage_stats.kills_width, _standings_kills_title}, {&carnage_stats.damage_width, _standings_damage_title},
		{&carnage_stats.losses_width, _standings_losses_title}};
	for (const auto &column : columns)
		*column.width = text_width(title_text(STANDINGS_TITLES_STRING_LIST, column.title));
}

// Measures the same values the row will draw. Team times count only for rows that show them, and
// damage is divided by 100 as on screen, so 12345 is measured as 123.
void widen_standings_columns(const standings_row_data &row)
{
	if (row_shows_team_cells(row))
		if (const team_data *team = entry_team(row.team_entry))
		{
			char text[CELL_TEXT_SIZE];
			format_standings_time(text, sizeof(text), team->time_of_last_capture);
			if (text[0]) widen(carnage_stats.last_capture_width, text);
			format_standings_time(text, sizeof(text), team->time_held);
			if (text[0]) widen(carnage_stats.time_held_width, text);
		}
	if (const score_entry *entry = row_entry(row))
	{
		widen_number(carnage_stats.units_alive_width, entry->units_alive);
		widen_number(carnage_stats.kills_width, entry->kills);
		widen_number(carnage_stats.damage_width, entry->damage / 100);
		widen_number(carnage_stats.losses_width, entry->units_lost);
	}
}

// Adding and measuring go together so that a row cannot enter the list without its values counting
// towards the widths.
void add_standings_row(dialog_data *dialog, int16_t item, int16_t player_entry, int16_t team_entry, int32_t grouped)
{
	const standings_row_data row = {player_entry, team_entry, grouped};
	add_list_row(dialog, item, &row, sizeof(row), -1, true);
	widen_standings_columns(row);
}

// Pads the measured columns, then gives the name column whatever the others leave. The padding has
// to come first, because get_standings_column_width reads those same widths. In a list 500 wide
// the share starts at 485, and each column shown takes off its width and one gap.
void compute_standings_name_width(const dialog_data *dialog, int16_t item)
{
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	int32_t width = rectangle2d_width(&bounds) - STANDINGS_NAME_MARGIN;
	for (int16_t *measured :
		{&carnage_stats.last_capture_width, &carnage_stats.time_held_width, &carnage_stats.units_alive_width,
			&carnage_stats.kills_width, &carnage_stats.damage_width, &carnage_stats.losses_width})
		pad(*measured);
	// Only columns this game type shows take space. The score column is among them, with its fixed
	// width.
	const uint16_t mask = get_standings_column_mask(net_game_type());
	for (uint16_t bit = 1; bit <= _standings_losses_column; bit = uint16_t(bit << 1))
		if ((mask & bit) && bit != _standings_name_column)
			width -= get_standings_column_width(bit) + CARNAGE_STATS_COLUMN_GAP;
	// In a narrow list the name keeps its least width, and the columns after it may run past the
	// edge.
	carnage_stats.name_width = int16_t(std::clamp<int32_t>(width, STANDINGS_LEAST_NAME_WIDTH, INT16_MAX));
}

// Game types without a title here still have a score column; its heading is just blank.
const char *standings_score_title(int16_t type)
{
	switch (type)
	{
	case _net_game_body_count: return title_text(STANDINGS_TITLES_STRING_LIST, _standings_damage_title);
	case _net_game_scavenger_hunt: return title_text(STANDINGS_TITLES_STRING_LIST, _standings_scavenger_hunt_title);
	case _net_game_flag_rally: return title_text(STANDINGS_TITLES_STRING_LIST, _standings_flag_rally_title);
	case _net_game_king_of_the_hill: return title_text(STANDINGS_TITLES_STRING_LIST, _standings_king_of_the_hill_title);
	default: return "";
	}
}

// Ranking -----------------------------------------------------------------------------------

void measure_ranking_titles(void)
{
	// Each fill starts over from the title widths, which the entries can then only widen.
	carnage_stats.ranking_kills_width = text_width(title_text(RANKING_TITLES_STRING_LIST, _ranking_kills_title));
	carnage_stats.ranking_damage_width = text_width(title_text(RANKING_TITLES_STRING_LIST, _ranking_damage_title));
	carnage_stats.ranking_losses_width = text_width(title_text(RANKING_TITLES_STRING_LIST, _ranking_losses_title));
	for (int16_t place = 0; place < NUMBER_OF_RANKING_PLACES; ++place)
		carnage_stats.ranking_place_widths[place] =
			text_width(title_text(RANKING_TITLES_STRING_LIST, int16_t(_ranking_first_place_title + place)));
}

void widen_ranking_columns(const ranking_entry &entry)
{
	widen_number(carnage_stats.ranking_kills_width, entry.kills);
	widen_number(carnage_stats.ranking_damage_width, entry.damage / 100);
	widen_number(carnage_stats.ranking_losses_width, entry.lost_units);
	for (int16_t place = 0; place < NUMBER_OF_RANKING_PLACES; ++place)
		widen_number(carnage_stats.ranking_place_widths[place], entry.places[place]);
}

// Points and name are left out because their widths are fixed; padding them here would make them
// grow with each fill.
void pad_ranking_columns(void)
{
	pad(carnage_stats.ranking_kills_width);
	pad(carnage_stats.ranking_damage_width);
	pad(carnage_stats.ranking_losses_width);
	for (int16_t &width : carnage_stats.ranking_place_widths) pad(width);
}

// Handler -----------------------------------------------------------------------------------

void initialize_carnage_stats_list(dialog_data *dialog, int16_t item)
{
	// The type lives in its own small block, attached to the list as user data and freed by the
	// dispose verb. If there is no block, the list behaves as standings.
	auto *type = static_cast<int16_t *>(new_checked_pointer_here(sizeof(int16_t)));
	if (type) *type = _carnage_stats_standings;
	// Attached before the refill, which reads the type back through the list.
	set_list_user_data(dialog, item, type);
	refill_carnage_stats_list(dialog, item);
	set_list_row_height(dialog, item, CARNAGE_STATS_ROW_HEIGHT);
	set_list_flag(dialog, item, _list_takes_focus_flag | _list_draws_frame_flag, false);
	set_list_flag(dialog, item, _list_draws_scroll_bar_background_flag, true);
	set_list_margins(dialog, item, 2, 2);
	set_list_draw_proc(dialog, item, draw_standings_row);
	// Records the pass just used, so the first draw does not fill the list a second time.
	carnage_stats.score_pass_count = get_player_statistics_score_pass_count();
}

// Brings rows and row drawing in line with the current state just before the list draws itself.
void prepare_carnage_stats_draw(dialog_data *dialog, int16_t item)
{
	const int16_t passes = get_player_statistics_score_pass_count();
	if (passes != carnage_stats.score_pass_count)
	{
		redraw_dialog_item(dialog, item);
		refill_carnage_stats_list(dialog, item);
		carnage_stats.score_pass_count = passes;
	}
	// The draw function is chosen anew on each draw, so a changed type needs no other call. It
	// must match the rows in the list, since the two kinds have different layouts and the draw
	// functions assert their length.
	const int16_t type = get_carnage_stats_type(dialog, item);
	switch (type)
	{
	case _carnage_stats_standings: set_list_draw_proc(dialog, item, draw_standings_row); break;
	case _carnage_stats_ranking: set_list_draw_proc(dialog, item, draw_ranking_row); break;
	default:
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "What kind of stats are %d", type);
		vhalt(reason);
	}
	}
}
} // namespace

intptr_t carnage_stats_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_initialize:
	{
		// The list control has to set itself up first; the work here needs its list and is skipped
		// when there is none.
		const intptr_t result = list_control_handler(verb, dialog, item, data);
		if (get_list_control_list(dialog, item)) initialize_carnage_stats_list(dialog, item);
		return result;
	}
	case _control_verb_dispose:
		// The type block is released while the list's data still exists, and the pointer is
		// cleared so the list control finds nothing left there to use.
		if (auto *extra = static_cast<list_control_data *>(static_cast<control_dispose_data *>(data)->extra_data))
		{
			if (extra->user_data) dispose_checked_pointer_here(extra->user_data);
			extra->user_data = nullptr;
		}
		return list_control_handler(verb, dialog, item, data);
	case _control_verb_draw:
		// Has to run before the list control draws, so that the rows and widths it uses are
		// current.
		if (get_list_control_list(dialog, item)) prepare_carnage_stats_draw(dialog, item);
		return list_control_handler(verb, dialog, item, data);
	default: return list_control_handler(verb, dialog, item, data);
	}
}

// The ranking is offered only in a network game; standings are valid in any game, even without
// game data.
bool carnage_stats_type_is_valid(int16_t type)
{
	if (type == _carnage_stats_standings) return true;
	const game_data *game = get_game_data();
	return type == _carnage_stats_ranking && game && game->type == _game_type_network;
}

// Returns false and changes nothing when the type is not offered or the list has no place to store
// it.
bool set_carnage_stats_type(dialog_data *dialog, int16_t item, int16_t type)
{
	if (!carnage_stats_type_is_valid(type)) return false;
	int16_t *stored = stats_type_of(dialog, item);
	if (!stored) return false;
	*stored = type;
	redraw_dialog_item(dialog, item);
	// Comes after the new type is stored, because the refill reads it to choose the rows.
	refill_carnage_stats_list(dialog, item);
	return true;
}

// Falls back to standings when no type is stored, which matches the type a new list starts with.
int16_t get_carnage_stats_type(const dialog_data *dialog, int16_t item)
{
	const int16_t *type = stats_type_of(dialog, item);
	return type ? *type : int16_t(_carnage_stats_standings);
}

// An unknown type leaves the rows alone here; the next draw halts on it.
void refill_carnage_stats_list(dialog_data *dialog, int16_t item)
{
	switch (get_carnage_stats_type(dialog, item))
	{
	case _carnage_stats_standings: fill_standings_list(dialog, item); break;
	case _carnage_stats_ranking: fill_ranking_list(dialog, item); break;
	default: break;
	}
}

// Bit 0 is the score, then come name, last capture, time held, units alive, kills, damage and
// losses. So 0x73 shows score, name, units alive, kills and damage, 0xF3 adds losses, 0xF7 adds
// the last capture as well, and 0x7F has everything but losses.
uint16_t get_standings_column_mask(int16_t type)
{
	switch (type)
	{
	case _net_game_steal_the_bacon:
	case _net_game_last_man_on_the_hill: return 0x7F;
	case _net_game_scavenger_hunt:
	case _net_game_flag_rally:
	case _net_game_territories:
	case _net_game_captures: return 0xF7;
	case _net_game_body_count:
	case _net_game_capture_the_flag:
	case _net_game_balls_on_parade:
	case _net_game_king_of_the_hill:
	case _net_game_assassination:
	case _net_game_hunting:
	case _net_game_custom: return 0xF3;
	default: return 0x73;
	}
}

// Fixed by game type instead of measured, so a change to what format_standings_score writes may
// need a change here. The gap is not included; the layout adds it.
int16_t get_standings_score_width(int16_t type)
{
	switch (type)
	{
	case _net_game_body_count:
	case _net_game_king_of_the_hill: return 50;
	case _net_game_scavenger_hunt:
	case _net_game_flag_rally: return 90;
	case _net_game_territories:
	case _net_game_captures:
	case _net_game_stampede:
	case _net_game_hunting: return 25;
	default: return 13;
	}
}

// The widths of the name and the measured columns are those of the last standings fill. A value
// that is not a single known column bit gives 0.
int16_t get_standings_column_width(uint16_t column)
{
	switch (column)
	{
	case _standings_score_column: return get_standings_score_width(net_game_type());
	case _standings_name_column: return carnage_stats.name_width;
	case _standings_last_capture_column: return carnage_stats.last_capture_width;
	case _standings_time_held_column: return carnage_stats.time_held_width;
	case _standings_units_alive_column: return carnage_stats.units_alive_width;
	case _standings_kills_column: return carnage_stats.kills_width;
	case _standings_damage_column: return carnage_stats.damage_width;
	case _standings_losses_column: return carnage_stats.losses_width;
	default: return 0;
	}
}

// Leaves the text empty for a null entry and for game types without a score to show.
void format_standings_score(char *text, int32_t size, int16_t type, const score_entry *entry)
{
	text[0] = 0;
	if (!entry || size < 1) return;
	switch (type)
	{
	case _net_game_body_count: std::snprintf(text, size_t(size), "%d", entry->damage / 100); break;
	case _net_game_steal_the_bacon:
	case _net_game_last_man_on_the_hill:
	case _net_game_capture_the_flag:
	case _net_game_balls_on_parade:
		// These games show only whether there is a score: a check mark for anything but zero,
		// otherwise nothing.
		if (entry->score != 0)
			std::snprintf(text, size_t(size), "%s", title_text(STANDINGS_TITLES_STRING_LIST, _standings_check_mark));
		break;
	case _net_game_scavenger_hunt:
	case _net_game_flag_rally:
	{
		// The entry must come from the team table, as its index is taken as a team.
		const team_data *team =
			entry->index >= 0 && entry->index < get_team_count() ? get_team_data(entry->index) : nullptr;
		char cells[NUMBER_OF_NUMBERED_FLAG_CELLS + 1];
		// Each flag keeps its own position, with a space where it was not touched. Bits 0 and 2
		// alone give a 1, a space, a 3 and six more spaces, so digits line up between rows.
		for (int bit = 0; bit < NUMBER_OF_NUMBERED_FLAG_CELLS; ++bit)
			cells[bit] = team && (team->numbered_flags_touched & (1u << bit)) ? char('1' + bit) : ' ';
		cells[NUMBER_OF_NUMBERED_FLAG_CELLS] = 0;
		std::snprintf(text, size_t(size), "%s", cells);
		break;
	}
	case _net_game_territories:
	case _net_game_captures:
	case _net_game_stampede:
	case _net_game_hunting:
	case _net_game_assassination:
		if (entry->score != 0) std::snprintf(text, size_t(size), "%d", entry->score);
		break;
	// The score is a time in ticks: 2730 is 91 seconds, formatted as 1 and 31.
	case _net_game_king_of_the_hill:
		format_data_text(text, size_t(size), title_text(STANDINGS_TITLES_STRING_LIST, _standings_time_format), "dd",
			(entry->score / TICKS_PER_SECOND) / 60, (entry->score / TICKS_PER_SECOND) % 60);
		break;
	default: break;
	}
}

// Walks the teams in score order and puts each team's players under it. Titles are measured first
// because rows widen those widths, and the name column comes last because it takes the space the
// others leave.
void fill_standings_list(dialog_data *dialog, int16_t item)
{
	measure_standings_titles();
	remove_all_list_rows(dialog, item);
	const score_entry *teams = get_team_score_entries();
	for (int16_t t = 0; t < score_entry_count(true); ++t)
	{
		const int16_t count = count_team_players(teams[t]);
		if (count == 0) continue;
		// A team of three gets a team row followed by its member rows. A team of one gets only the
		// player's row, ungrouped, which then shows the team cells too.
		const int32_t grouped = count >= 2 ? 1 : 0;
		if (grouped) add_standings_row(dialog, item, int16_t(NONE), t, 1);
		for (int16_t i = 0; i < score_entry_count(false); ++i)
		{
			const player_data *player = entry_player(i);
			// The test for NONE keeps players without a team out, even if an entry's index is NONE
			// as well.
			if (!player || player->team_index != teams[t].index || player->team_index == NONE) continue;
			if (player->entry_value != 0) continue;
			add_standings_row(dialog, item, i, t, grouped);
		}
	}
	compute_standings_name_width(dialog, item);
}

// False means that the row no longer resolves to a team, a score entry and a player or captain.
// True with empty text is an ordinary blank cell, such as a team value on a member row.
bool get_standings_cell_text(const standings_row_data *row, uint16_t column, char *text, int32_t size)
{
	text[0] = 0;
	const team_data *team = entry_team(row->team_entry);
	const player_data *player = row->player_entry == NONE ? nullptr : entry_player(row->player_entry);
	const player_data *captain = team_captain(team);
	const score_entry *entry = row_entry(*row);
	if (!team || !entry || (row->player_entry != NONE && !player) || (row->player_entry == NONE && !captain))
		return false;
	const bool team_cells = row_shows_team_cells(*row);
	switch (column)
	{
	case _standings_score_column:
		// Takes the team's entry even on a lone player's row, since the score shown is the team's.
		if (team_cells) format_standings_score(text, size, net_game_type(), &get_team_score_entries()[row->team_entry]);
		break;
	case _standings_name_column:
	{
		const char *name = player ? player->appearance.name : captain->appearance.team_name;
		// The precision limits how much of the name is read, so one that fills its field without a
		// terminator does no harm.
		std::snprintf(text, size_t(size), "%.*s", int(PLAYER_NAME_LENGTH - 1), name);
		break;
	}
	case _standings_last_capture_column:
		if (team_cells) format_standings_time(text, size, team->time_of_last_capture);
		break;
	case _standings_time_held_column:
		if (team_cells) format_standings_time(text, size, team->time_held);
		break;
	case _standings_units_alive_column: std::snprintf(text, size_t(size), "%d", entry->units_alive); break;
	case _standings_kills_column: std::snprintf(text, size_t(size), "%d", entry->kills); break;
	case _standings_damage_column:
		// Left blank, with the column still in place, until both players and teams have damage to
		// show.
		if (damage_is_shown()) std::snprintf(text, size_t(size), "%d", entry->damage / 100);
		break;
	case _standings_losses_column: std::snprintf(text, size_t(size), "%d", entry->units_lost); break;
	default: break;
	}
	return true;
}

// Draws the coloured band and then the cells from left to right in bit order. Cell texts are made
// anew from the current score tables at each draw; the row itself holds only positions.
void draw_standings_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t, uint16_t)
{
	assertion(length == sizeof(standings_row_data));
	standings_row_data row;
	// Copied out so that the code does not depend on how the list aligns its row data.
	std::memcpy(&row, data, sizeof(row));
	char text[CELL_TEXT_SIZE];
	// A row whose entries no longer name a player or team is left blank until the refill.
	if (!get_standings_cell_text(&row, _standings_name_column, text, sizeof(text))) return;
	const team_data *team = entry_team(row.team_entry);
	const player_data *player = row.player_entry == NONE ? nullptr : entry_player(row.player_entry);
	const player_data *captain = team_captain(team);
	rectangle2d band = *row_bounds;
	band.top = int16_t(band.top + ROW_INSET);
	band.bottom = int16_t(band.bottom - ROW_INSET);
	// Without a player the captain is known to exist, because the name lookup above has already
	// failed for a row lacking both. Members of a group take their secondary colour, which sets
	// them apart from the team row.
	const rgb_color *fill = !player ? &captain->appearance.primary_color
		: row.grouped               ? &player->appearance.secondary_color
									: &player->appearance.primary_color;
	fill_rectangle(destination, fill, &band, visible_bounds, ROW_FILL_TRANSPARENCY,
		get_dialog_transparency_table(ROW_FILL_TRANSPARENCY));
	const uint16_t mask = get_standings_column_mask(net_game_type());
	int32_t x = band.left;
	for (uint16_t bit = 1; bit <= _standings_losses_column; bit = uint16_t(bit << 1))
	{
		if (!(mask & bit)) continue;
		const int16_t width = get_standings_column_width(bit);
		get_standings_cell_text(&row, bit, text, sizeof(text));
		if (bit == _standings_name_column)
		{
			// The indent is also taken off the width, so the cell's right edge stays put. With an
			// indent of 10, a name column 150 wide at x 60 is drawn from 70 and is 140 wide.
			const int32_t indent = player && row.grouped ? STANDINGS_MEMBER_INDENT : 0;
			int32_t left = x + indent;
			draw_cell(destination, band, visible_bounds, left, int16_t(width - indent), text,
				player ? int16_t(NONE) : int16_t(_italic_font_style), false);
			// draw_cell moved only the indented copy, so x is advanced here by the full column
			// width.
			x += width + CARNAGE_STATS_COLUMN_GAP;
			continue;
		}
		draw_cell(destination, band, visible_bounds, x, width, text, int16_t(NONE), true);
	}
}

// Uses the same mask, widths and gaps as draw_standings_row, so titles stand above their columns
// when both start at the same left edge.
void draw_standings_titles(bitmap_definition *destination, const rectangle2d *bounds)
{
	const int16_t type = net_game_type();
	const uint16_t mask = get_standings_column_mask(type);
	// Indexed by column number. The first slot is only a placeholder, because the score column
	// gets its title from the game type.
	const int16_t titles[] = {int16_t(NONE), _standings_name_title, _standings_last_capture_title,
		_standings_time_held_title, _standings_units_alive_title, _standings_kills_title, _standings_damage_title,
		_standings_losses_title};
	int32_t x = bounds->left;
	for (int column = 0; column < 8; ++column)
	{
		const uint16_t bit = uint16_t(1u << column);
		if (!(mask & bit)) continue;
		const char *title = bit == _standings_score_column ? standings_score_title(type)
														   : title_text(STANDINGS_TITLES_STRING_LIST, titles[column]);
		draw_cell(destination, *bounds, bounds, x, get_standings_column_width(bit), title, int16_t(NONE),
			bit != _standings_name_column);
	}
}

// Adds the ranking entries in the order the statistics give them, skipping players who are gone,
// have a nonzero entry value or have no team. Measuring comes before the rows and padding after
// them.
void fill_ranking_list(dialog_data *dialog, int16_t item)
{
	measure_ranking_titles();
	remove_all_list_rows(dialog, item);
	const ranking_entry *entries = get_player_ranking_entries();
	const int16_t count = std::min<int16_t>(get_player_ranking_count(), score_entry_count(false));
	for (int16_t i = 0; i < count; ++i)
	{
		const ranking_entry &entry = entries[i];
		if (entry.player_index < 0 || entry.player_index >= get_player_count()) continue;
		const player_data *player = get_player_data(entry.player_index);
		if (player->entry_value != 0 || player->team_index == NONE) continue;
		add_list_row(dialog, item, &entry, sizeof(entry), -1, true);
		widen_ranking_columns(entry);
	}
	pad_ranking_columns();
}

// Points are fixed-point with 65536 to the whole: 98304 is printed as 1.50. The added half is a
// tiny nudge in the last fixed-point place.
void format_ranking_points(char *text, int32_t size, int32_t points)
{
	std::snprintf(text, size_t(size), "%2.2f", (double(points) + 0.5) / 65536.0);
}

// The cells must keep the order used by draw_ranking_titles, as both simply step x along the same
// widths. Name and colour come from the current player data, the numbers from the row.
void draw_ranking_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible_bounds,
	const void *data, int16_t length, int16_t, uint16_t)
{
	assertion(length == sizeof(ranking_entry));
	ranking_entry entry;
	std::memcpy(&entry, data, sizeof(entry));
	// The row may be older than the player list, so one whose player is gone stays blank.
	if (entry.player_index < 0 || entry.player_index >= get_player_count()) return;
	const player_data *player = get_player_data(entry.player_index);
	rectangle2d band = *row_bounds;
	band.top = int16_t(band.top + ROW_INSET);
	band.bottom = int16_t(band.bottom - ROW_INSET);
	fill_rectangle(destination, &player->appearance.primary_color, &band, visible_bounds, ROW_FILL_TRANSPARENCY,
		get_dialog_transparency_table(ROW_FILL_TRANSPARENCY));
	char text[CELL_TEXT_SIZE];
	int32_t x = band.left;
	format_ranking_points(text, sizeof(text), entry.points);
	draw_cell(destination, band, visible_bounds, x, carnage_stats.ranking_points_width, text, int16_t(NONE), true);
	char name[PLAYER_NAME_LENGTH];
	// Copied and cut off with a zero, as the stored name may fill its whole field.
	std::memcpy(name, player->appearance.name, sizeof(name));
	name[sizeof(name) - 1] = 0;
	draw_cell(destination, band, visible_bounds, x, carnage_stats.ranking_name_width, name, int16_t(NONE), false);
	for (int16_t place = 0; place < NUMBER_OF_RANKING_PLACES; ++place)
	{
		std::snprintf(text, sizeof(text), "%d", entry.places[place]);
		draw_cell(
			destination, band, visible_bounds, x, carnage_stats.ranking_place_widths[place], text, int16_t(NONE), true);
	}
	std::snprintf(text, sizeof(text), "%d", entry.kills);
	draw_cell(destination, band, visible_bounds, x, carnage_stats.ranking_kills_width, text, int16_t(NONE), true);
	std::snprintf(text, sizeof(text), "%d", entry.damage / 100);
	draw_cell(destination, band, visible_bounds, x, carnage_stats.ranking_damage_width, text, int16_t(NONE), true);
	std::snprintf(text, sizeof(text), "%d", entry.lost_units);
	draw_cell(destination, band, visible_bounds, x, carnage_stats.ranking_losses_width, text, int16_t(NONE), true);
}

// The titles pass through draw_cell with the rows' widths and the same centring, in the same
// order: points, name, the places, kills, damage and losses.
void draw_ranking_titles(bitmap_definition *destination, const rectangle2d *bounds)
{
	int32_t x = bounds->left;
	auto title = [](int16_t index) { return title_text(RANKING_TITLES_STRING_LIST, index); };
	draw_cell(destination, *bounds, bounds, x, carnage_stats.ranking_points_width, title(_ranking_points_title),
		int16_t(NONE), true);
	draw_cell(destination, *bounds, bounds, x, carnage_stats.ranking_name_width, title(_ranking_name_title),
		int16_t(NONE), false);
	for (int16_t place = 0; place < NUMBER_OF_RANKING_PLACES; ++place)
		draw_cell(destination, *bounds, bounds, x, carnage_stats.ranking_place_widths[place],
			title(int16_t(_ranking_first_place_title + place)), int16_t(NONE), true);
	draw_cell(destination, *bounds, bounds, x, carnage_stats.ranking_kills_width, title(_ranking_kills_title),
		int16_t(NONE), true);
	draw_cell(destination, *bounds, bounds, x, carnage_stats.ranking_damage_width, title(_ranking_damage_title),
		int16_t(NONE), true);
	draw_cell(destination, *bounds, bounds, x, carnage_stats.ranking_losses_width, title(_ranking_losses_title),
		int16_t(NONE), true);
}
