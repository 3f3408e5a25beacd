// The "scripted pursuits" sample map: the sample's ground and soldiers with a
// script of the unit procedures. As the game begins a modification hides one
// archer and sends the warriors' first pair hunting it; the second pair spread
// out, surround the archers and watch for them to come near; another archer
// runs at the warriors to use its ability among them. Meanwhile a gate of the
// huts brings in two waves far from the fight: the first wave is taken off the
// map as it arrives, the gate brings in the second, and once it has no wave
// left it succeeds; a test that the warriors still stand then declares the
// warriors' (team 0's) victory.
#include <cstdint>
#include <iterator>
#include <vector>

#include "cseries/cseries.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "map_actions/map_actions.h"
#include "sample_map.h"

namespace
{
constexpr uint32_t AT_ONCE = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;

const sample_action pursuit_actions[] = {
	{"hide the archer", four_cc("momo"), AT_ONCE, _deactivate_on_execution},
	{"hunt the hidden archer", four_cc("invi"), 0, _deactivate_never},
	{"spread the warriors", four_cc("ramo"), AT_ONCE, _deactivate_on_execution},
	{"surround the archers", four_cc("surr"), AT_ONCE, _deactivate_never},
	{"archers near", four_cc("enpr"), AT_ONCE, _deactivate_on_successful_execution},
	{"run at the warriors", four_cc("suic"), AT_ONCE, _deactivate_never},
	{"first wave", four_cc("null"), 0, _deactivate_never},
	{"second wave", four_cc("null"), 0, _deactivate_never},
	{"the gate", four_cc("wokn"), AT_ONCE, _deactivate_never},
	{"the first wave leaves", four_cc("momo"), 0, _deactivate_on_execution},
	{"warriors still stand", four_cc("test"), 0, _deactivate_on_successful_execution},
	{"warriors win", four_cc("vict"), 0, _deactivate_on_execution},
};
enum pursuit_action_index
{
	_hide,
	_hunt,
	_spread,
	_surround,
	_near,
	_suicide,
	_first_wave,
	_second_wave,
	_gate,
	_first_wave_leaves,
	_still_stand,
	_victory,
	NUMBER_OF_PURSUIT_ACTIONS
};
static_assert(number_of_elements(pursuit_actions) == NUMBER_OF_PURSUIT_ACTIONS);

// A place far from both sides, and where the first wave's unit is sent.
constexpr world_point2d GATE_CENTRE = {512 * 20, 512 * 100};
constexpr int32_t GATE_RADIUS = 600;

bool add_pursuit_actions(void)
{
	int16_t index[NUMBER_OF_PURSUIT_ACTIONS], id[NUMBER_OF_PURSUIT_ACTIONS];
	if (!add_sample_actions(pursuit_actions, NUMBER_OF_PURSUIT_ACTIONS, index, id)) return false;
	auto set = [&](int action, const char *field, int16_t type, const auto &values)
	{
		return set_map_action_parameter(
			index[action], string_to_tag(field), type, int16_t(std::size(values)), std::data(values));
	};
	auto set_flag = [&](int action, const char *field)
	{ return set_map_action_parameter(index[action], string_to_tag(field), _parameter_flag, 0, nullptr); };
	auto set_byte = [&](int action, const char *field, uint8_t value)
	{ return set_map_action_parameter(index[action], string_to_tag(field), _parameter_flag, 1, &value); };

	const std::vector<int16_t> warriors = sample_marker_identifiers(_marker_unit, 0);
	const std::vector<int16_t> archers = sample_marker_identifiers(_marker_unit, 1);
	const std::vector<int16_t> huts = sample_marker_identifiers(_marker_model, NONE);
	if (warriors.size() < 4 || archers.size() < 3 || huts.empty()) return false;
	const int16_t hidden[] = {archers[0]}, runner[] = {archers[1]}, first_wave[] = {archers[2]};
	const int16_t hunters[] = {warriors[0], warriors[1]}, flankers[] = {warriors[2], warriors[3]};
	const int16_t second_wave[] = {warriors[3]};
	const int16_t gate_models[] = {huts[0]};
	const int16_t hunt[] = {id[_hunt]}, waves[] = {id[_first_wave], id[_second_wave]};
	const int16_t first_arrival[] = {id[_first_wave_leaves]}, check[] = {id[_still_stand]}, win[] = {id[_victory]};
	const world_point2d search_points[] = {{512 * 80, 512 * 86}, {512 * 84, 512 * 92}};
	const world_point2d spread_centre[] = {{512 * 46, 512 * 46}}, gate_centre[] = {GATE_CENTRE};
	const int32_t spread_radius[] = {1536}, gate_radius[] = {GATE_RADIUS};
	const int32_t one_second[] = {1 << 16}, three[] = {3}, none[] = {0}, team_zero[] = {0};
	return set(_hide, "subj", _parameter_monster_identifier, hidden) && set_byte(_hide, "majk", 1) &&
		set(_hide, "expe", _parameter_integer, three) && set(_hide, "acos", _parameter_action_identifier, hunt) &&
		set(_hunt, "invi", _parameter_monster_identifier, hidden) &&
		set(_hunt, "subj", _parameter_monster_identifier, hunters) &&
		set(_hunt, "wayp", _parameter_world_point2d, search_points) &&
		set(_spread, "subj", _parameter_monster_identifier, flankers) &&
		set(_spread, "cent", _parameter_world_point2d, spread_centre) &&
		set(_spread, "radi", _parameter_world_distance, spread_radius) &&
		set(_surround, "subj", _parameter_monster_identifier, flankers) &&
		set(_surround, "time", _parameter_integer, three) &&
		set(_near, "subj", _parameter_monster_identifier, flankers) &&
		set(_suicide, "subj", _parameter_monster_identifier, runner) && set_flag(_suicide, "dumb") &&
		set(_first_wave, "subj", _parameter_monster_identifier, first_wave) &&
		set(_second_wave, "subj", _parameter_monster_identifier, second_wave) &&
		set(_gate, "mode", _parameter_model_identifier, gate_models) &&
		set(_gate, "cent", _parameter_world_point2d, gate_centre) &&
		set(_gate, "radi", _parameter_world_distance, gate_radius) &&
		set(_gate, "dura", _parameter_fixed, one_second) && set(_gate, "wave", _parameter_action_identifier, waves) &&
		set(_gate, "acow", _parameter_action_identifier, first_arrival) &&
		set(_gate, "acos", _parameter_action_identifier, check) &&
		set(_first_wave_leaves, "subj", _parameter_monster_identifier, first_wave) &&
		set_flag(_first_wave_leaves, "invi") && set_flag(_first_wave_leaves, "drem") &&
		set(_still_stand, "team", _parameter_integer, team_zero) &&
		set(_still_stand, "___>", _parameter_integer, none) &&
		set(_still_stand, "acos", _parameter_action_identifier, win) && set_flag(_victory, "ligh") &&
		set_flag(_victory, "noce");
}
}

tag build_sample_pursuits_map(void)
{
	return build_sample_map_with_actions(SAMPLE_PURSUITS_MAP_NAME, add_pursuit_actions);
}
