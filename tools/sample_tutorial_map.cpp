// The tutorial, "vt00": the sample's ground and soldiers with two lessons. The
// first waits for the overhead map's key (the camera's keys wait with it); the
// second waits for a move order (other orders are dropped, while the camera,
// the map and the selection stay free); a few seconds after a move order, time
// to watch the warriors march, the tutorial is won. The prologue's text tells
// the player what to do.
#include <cstdint>
#include <iterator>

#include "cseries/cseries.h"
#include "engine/data/game_data.h"
#include "map_actions/engine/sniffing.h"
#include "map_actions/map_actions.h"
#include "sample_map.h"

namespace
{
constexpr uint32_t AT_ONCE = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;

const sample_action tutorial_actions[] = {
	{"open the overhead map", four_cc("tute"), AT_ONCE, _deactivate_on_execution},
	{"give a move order", four_cc("tute"), _map_action_no_initial_delay_flag, _deactivate_on_execution},
	{"lessons learnt", four_cc("vict"), 0, _deactivate_on_execution},
};
enum tutorial_action_index
{
	_overhead_map_lesson,
	_move_lesson,
	_victory,
	NUMBER_OF_TUTORIAL_ACTIONS
};
static_assert(number_of_elements(tutorial_actions) == NUMBER_OF_TUTORIAL_ACTIONS);

// The sniffer's cases: the overhead map's control, and any movement command.
constexpr int32_t OVERHEAD_MAP_CASE = FIRST_INPUT_SNIFF_TYPE;
constexpr int32_t MOVEMENT_CASE = FIRST_COMMAND_SNIFF_TYPE + 5;
constexpr int32_t MARCHING_TICKS = 4 * GAME_TICKS_PER_SECOND;

bool add_tutorial_actions(void)
{
	int16_t index[NUMBER_OF_TUTORIAL_ACTIONS], id[NUMBER_OF_TUTORIAL_ACTIONS];
	if (!add_sample_actions(tutorial_actions, NUMBER_OF_TUTORIAL_ACTIONS, index, id)) return false;
	set_map_action_trigger_time(index[_victory], MARCHING_TICKS, 0);
	const int32_t overhead_map_case[] = {OVERHEAD_MAP_CASE}, movement_case[] = {MOVEMENT_CASE};
	const int16_t next_lesson[] = {id[_move_lesson]}, won[] = {id[_victory]};
	return set_sample_action_elements(index[_overhead_map_lesson], "case", _parameter_integer, overhead_map_case) &&
		set_sample_action_elements(index[_overhead_map_lesson], "acos", _parameter_action_identifier, next_lesson) &&
		set_sample_action_elements(index[_move_lesson], "case", _parameter_integer, movement_case) &&
		set_sample_action_elements(index[_move_lesson], "acos", _parameter_action_identifier, won) &&
		set_sample_action_parameter(index[_victory], "ligh", _parameter_flag, 0, nullptr) &&
		set_sample_action_parameter(index[_victory], "noce", _parameter_flag, 0, nullptr);
}
}

tag build_sample_tutorial_map(void)
{
	return build_sample_map_with_actions(SAMPLE_TUTORIAL_MAP_NAME, add_tutorial_actions);
}
