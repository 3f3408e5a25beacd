// The carnage graph ('cgrf'): in the post-game statistics dialogs, one line
// per team showing how a statistic grew over the game, drawn from the samples
// the player statistics keep. The dialog's buttons choose the statistic; the
// carnage header above it names it.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag CARNAGE_GRAPH_CONTROL_TYPE = four_cc("cgrf");

enum : int16_t
{
	_carnage_graph_points = 0,
	_carnage_graph_kills,
	_carnage_graph_damage,
	_carnage_graph_units_remaining,
	_carnage_graph_losses_to_local_team,
	NUMBER_OF_CARNAGE_GRAPH_TYPES
};

enum
{
	// The graph's title strip leaves this much of the control above the lines.
	CARNAGE_GRAPH_TITLE_HEIGHT = 18,
	CARNAGE_GRAPH_BACKGROUND_TRANSPARENCY = 0x5555
};

// The graph's value range over every drawn team, widened by one each way.
struct carnage_graph_range
{
	int32_t minimum;
	int32_t maximum;
};

intptr_t carnage_graph_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// False (and nothing changes) for a type the current game does not offer.
bool set_carnage_graph_type(dialog_data *dialog, int16_t item, int16_t type);
int16_t get_carnage_graph_type(const dialog_data *dialog, int16_t item);
bool carnage_graph_type_is_valid(int16_t type);

// What a line plots: one sample's value for a team, kept as a signed 16-bit sum.
int16_t get_carnage_graph_sample_value(int16_t type, int16_t sample, int16_t team_index);
int16_t get_team_starting_unit_count(int16_t team_index);
carnage_graph_range get_carnage_graph_range(int16_t type, bool include_local_team);
// The lines into `bounds` (in the destination's coordinates).
void draw_carnage_graph(
	bitmap_definition *destination, const rectangle2d *bounds, int16_t type, bool include_local_team);
