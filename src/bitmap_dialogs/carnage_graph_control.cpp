/*
 * Plots one line per team over the length of a game from the recorded player statistics samples.
 * The handler keeps a single graph type in the item's extra data; a draw fills the background,
 * checks that type and passes it to draw_carnage_graph. That function first asks
 * get_carnage_graph_range for the scale, then walks the samples again to place the points. Both
 * passes add up the same per-sample values under the same team filter, so a change to one has to
 * be made in the other or lines leave the plot. Nothing is cached between draws.
 */
#include "bitmap_dialogs/carnage_graph_control.h"

#include <algorithm>
#include <climits>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/definitions.h"
#include "engine/data/game_data.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/unit_definitions.h"

namespace
{
enum
{
	// Units of this class belong to nobody and are not counted at the start.
	UNCOUNTED_MONSTER_CLASS = 5
};

const rgb_color black = {0, 0, 0, 0};

// Asserts that the item has its extra data, so callers dereference the result without a check of
// their own.
int16_t *graph_extra(const dialog_data *dialog, int16_t item)
{
	auto *extra = static_cast<int16_t *>(get_dialog_item_extra_data(dialog, item));
	vassert(extra, "carnage_extra");
	return extra;
}

// NONE stands in when there is no game data, which spares callers a null check.
int16_t current_net_game_type(void)
{
	const game_data *game = get_game_data();
	return game ? game->net_game_type : int16_t(NONE);
}

// The result bounds both the row and the column indices into a sample's counters, hence the cap at
// the number of players the statistics hold.
int16_t statistics_player_count(void)
{
	return std::min<int16_t>(get_player_count(), MAXIMUM_STATISTICS_PLAYERS);
}

// A player adds to its team's line only with entry value 0, except in the custom game.
bool player_counts(int16_t player_index)
{
	return current_net_game_type() == _net_game_custom || get_player_data(player_index)->entry_value == 0;
}

int16_t player_team(int16_t player_index)
{
	return get_player_data(player_index)->team_index;
}

// Every count is taken as its low 16 bits.
int16_t low16(int32_t value)
{
	// Going through unsigned types keeps the low bits whatever the sign: 70000 becomes 4464 and
	// 40000 becomes -25536.
	return int16_t(uint16_t(uint32_t(value)));
}

// A team needs a captain with a valid player index, because its line takes the captain's colour.
bool team_is_drawn(int16_t team_index, bool include_local_team)
{
	const team_data *team = get_team_data(team_index);
	if (team->captain < 0 || team->captain >= get_player_count()) return false;
	return include_local_team || team_index != get_local_team_index();
}

// Call only for a team that passed team_is_drawn; the captain index is used here unchecked.
rgb_color get_team_graph_color(int16_t team_index)
{
	return get_player_data(get_team_data(team_index)->captain)->appearance.primary_color;
}

// Clamped before the cast, since converting a float outside the int16_t range is undefined:
// 40000.0 ends as 32767.
int16_t truncate_coordinate(float value)
{
	return int16_t(std::clamp<float>(value, float(INT16_MIN), float(INT16_MAX)));
}

// The starting type is written directly, without the game type check that set_carnage_graph_type
// makes.
intptr_t create_carnage_graph(void)
{
	auto *extra = static_cast<int16_t *>(new_checked_pointer_here(sizeof(int16_t)));
	if (extra) *extra = _carnage_graph_points;
	return reinterpret_cast<intptr_t>(extra);
}

// The background goes down first so that the lines lie on top of it. The range check catches only
// numbers outside the enum; whether the current game offers the type is settled when it is set.
void draw_carnage_graph_control(dialog_data *dialog, int16_t item, bitmap_definition *destination)
{
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	fill_rectangle(destination, &black, &bounds, nullptr, CARNAGE_GRAPH_BACKGROUND_TRANSPARENCY,
		get_dialog_transparency_table(CARNAGE_GRAPH_BACKGROUND_TRANSPARENCY));
	const int16_t type = *graph_extra(dialog, item);
	if (type < 0 || type >= NUMBER_OF_CARNAGE_GRAPH_TYPES)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "What kind of graph is %d", type);
		vhalt(reason);
	}
	draw_carnage_graph(destination, &bounds, type, true);
}
} // namespace

// The units remaining type falls to the default and is refused, although the sampling, range and
// drawing code below handle it.
bool carnage_graph_type_is_valid(int16_t type)
{
	switch (type)
	{
	case _carnage_graph_points: return current_net_game_type() == _net_game_stampede;
	case _carnage_graph_kills:
	case _carnage_graph_damage:
	case _carnage_graph_losses_to_local_team: return true;
	default: return false;
	}
}

// Sums one sample over the players of the team that count, picking counters by graph type. The
// result is the change within that sample, not a total; callers add the samples up themselves. An
// index outside the samples gives 0.
int16_t get_carnage_graph_sample_value(int16_t type, int16_t sample, int16_t team_index)
{
	int16_t sample_count, interval, ticks;
	const statistics_sample *samples = get_player_statistics_samples(&sample_count, &interval, &ticks);
	if (!samples || sample < 0 || sample >= sample_count) return 0;
	const statistics_sample &entry = samples[sample];
	const int16_t players = statistics_player_count();
	const int16_t local_team = get_local_team_index();
	int16_t sum = 0;
	// Adding as unsigned makes the sum wrap at 16 bits instead of overflowing: 32767 plus 1 gives
	// -32768.
	auto add = [&sum](int32_t count) { sum = int16_t(uint16_t(uint16_t(sum) + uint16_t(low16(count)))); };
	for (int16_t i = 0; i < players; ++i)
	{
		if (player_team(i) != team_index || !player_counts(i)) continue;
		switch (type)
		{
		case _carnage_graph_points: add(entry.counters[i][STATISTICS_POINTS_COLUMN]); break;
		// The row is the player who made the kill and the column the player who suffered it. Kills
		// within the team are left out.
		case _carnage_graph_kills:
			for (int16_t q = 0; q < players; ++q)
				if (player_team(q) != team_index) add(entry.counters[i][STATISTICS_KILLS_COLUMN + q]);
			break;
		case _carnage_graph_damage:
			for (int16_t q = 0; q < players; ++q)
				if (player_team(q) != team_index) add(entry.counters[i][q]);
			break;
		// Losses are entered as negative numbers, to be taken off the starting count. Kills by all
		// counted players, teammates included, and by the environment row are used: three lost to
		// players and one to the environment give -4.
		case _carnage_graph_units_remaining:
			for (int16_t a = 0; a < players; ++a) add(-int32_t(low16(entry.counters[a][STATISTICS_KILLS_COLUMN + i])));
			add(-int32_t(low16(entry.counters[STATISTICS_ENVIRONMENT_ROW][STATISTICS_KILLS_COLUMN + i])));
			break;
		// Rows and columns swap roles here: the local team's players are the killers and player i
		// the victim. The NONE test keeps players without a team from matching when there is no
		// local team.
		case _carnage_graph_losses_to_local_team:
			for (int16_t q = 0; q < players; ++q)
				if (local_team != NONE && player_team(q) == local_team)
					add(entry.counters[q][STATISTICS_KILLS_COLUMN + i]);
			break;
		default: break;
		}
	}
	return sum;
}

// Adds up the units of the unit types owned by the team's players. Types whose definition is not
// loaded, or whose owner is not a current player, are skipped, and the sum wraps at 16 bits like
// the sample values.
int16_t get_team_starting_unit_count(int16_t team_index)
{
	const unit_type_statistics *statistics = get_unit_type_statistics();
	int16_t sum = 0;
	for (int32_t type = 0; type < get_unit_definition_count() && type < MAXIMUM_UNIT_TYPE_STATISTICS; ++type)
	{
		const auto *definition =
			static_cast<const unit_definition *>(get_definition_if_loaded(get_unit_definition_group(), type));
		if (!definition) continue;
		const int16_t owner = definition->owner_player_index;
		if (owner < 0 || owner >= get_player_count()) continue;
		if (get_monster_definition(definition->monster_definition_index)->monster_class == UNCOUNTED_MONSTER_CLASS)
			continue;
		if (player_team(owner) != team_index) continue;
		sum = int16_t(uint16_t(uint16_t(sum) + uint16_t(low16(statistics[type].units))));
	}
	return sum;
}

// Follows each drawn team's running total and keeps the extremes. For points with samples 3, -5
// and 4 the totals are 3, -2 and 2, so the range -2 to 3 is returned as -3 to 4. The other types
// pin the minimum to 1, which the widening turns into 0.
carnage_graph_range get_carnage_graph_range(int16_t type, bool include_local_team)
{
	int16_t sample_count, interval, ticks;
	get_player_statistics_samples(&sample_count, &interval, &ticks);
	// The bounds start inverted so that the first total replaces both.
	carnage_graph_range range = {INT32_MAX, INT32_MIN};
	for (int16_t team = 0; team < get_team_count(); ++team)
	{
		if (!team_is_drawn(team, include_local_team)) continue;
		if (type == _carnage_graph_units_remaining)
		{
			range.maximum = std::max<int32_t>(range.maximum, get_team_starting_unit_count(team));
			range.minimum = 1;
			continue;
		}
		int32_t s = 0;
		for (int16_t j = 0; j < sample_count; ++j)
		{
			s += get_carnage_graph_sample_value(type, j, team);
			range.maximum = std::max(range.maximum, s);
			range.minimum = type == _carnage_graph_points ? std::min(range.minimum, s) : 1;
		}
	}
	// Widened by one each way; with no team drawn the bounds stay where they started.
	if (range.maximum < INT32_MAX) range.maximum += 1;
	if (range.minimum > INT32_MIN) range.minimum -= 1;
	return range;
}

void draw_carnage_graph(
	bitmap_definition *destination, const rectangle2d *bounds, int16_t type, bool include_local_team)
{
	int16_t sample_count, interval, ticks;
	get_player_statistics_samples(&sample_count, &interval, &ticks);
	if (sample_count < 1) return;
	rectangle2d plot = *bounds;
	plot.top = int16_t(plot.top + CARNAGE_GRAPH_TITLE_HEIGHT);
	// The ticks past the last full interval count too: 10 samples of 30 ticks with 12 ticks over
	// make 312. Sample j is plotted at j times the interval, so the last one, at 270, stops short
	// of the right edge.
	const int32_t duration = int32_t(sample_count) * interval + ticks;
	const carnage_graph_range range = get_carnage_graph_range(type, include_local_team);
	const float x_scale = duration == 0 ? 0.0f : float(plot.right - plot.left) / float(duration);
	// Taken in 64 bits because with no team drawn the bounds lie near opposite ends of the 32-bit
	// range.
	const int64_t span = int64_t(range.maximum) - range.minimum;
	const float y_scale = span == 0 ? 0.0f : float(plot.bottom - plot.top) / float(span);
	int16_t base = plot.bottom;
	// Only a range reaching below zero gets a zero line. With a range of -3 to 4 on a plot 70
	// high, one unit is 10 pixels and the line lies 30 above the bottom.
	if (range.minimum < 0)
	{
		base = truncate_coordinate(float(plot.bottom) - float(-int64_t(range.minimum)) * y_scale);
		const point2d left = {plot.left, base}, right = {plot.right, base};
		draw_line(destination, &black, 0, nullptr, &plot, &left, &right);
	}
	for (int16_t team = 0; team < get_team_count(); ++team)
	{
		if (!team_is_drawn(team, include_local_team)) continue;
		const rgb_color color = get_team_graph_color(team);
		int32_t s = 0;
		// Lines start at zero on the left edge. The first sample has the same x, so the first
		// segment is vertical.
		point2d previous = {plot.left, base};
		if (type == _carnage_graph_units_remaining)
		{
			// This graph counts down, so the total and the first point start from the team's
			// initial units instead of zero.
			s = get_team_starting_unit_count(team);
			previous.y = truncate_coordinate(float(plot.bottom) - float(int64_t(s) - range.minimum) * y_scale);
		}
		for (int16_t j = 0; j < sample_count; ++j)
		{
			s += get_carnage_graph_sample_value(type, j, team);
			const point2d next = {truncate_coordinate(float(plot.left) + float(int32_t(j) * interval) * x_scale),
				truncate_coordinate(float(plot.bottom) - float(int64_t(s) - range.minimum) * y_scale)};
			draw_line(destination, &color, 0, nullptr, &plot, &previous, &next);
			previous = next;
		}
	}
}

intptr_t carnage_graph_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_carnage_graph();
	case _control_verb_draw:
		draw_carnage_graph_control(dialog, item, static_cast<control_draw_data *>(data)->destination);
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

// A successful change asks for a redraw, which works out the new scale and lines from the samples.
bool set_carnage_graph_type(dialog_data *dialog, int16_t item, int16_t type)
{
	if (!carnage_graph_type_is_valid(type)) return false;
	*graph_extra(dialog, item) = type;
	redraw_dialog_item(dialog, item);
	return true;
}

int16_t get_carnage_graph_type(const dialog_data *dialog, int16_t item)
{
	return *graph_extra(dialog, item);
}
