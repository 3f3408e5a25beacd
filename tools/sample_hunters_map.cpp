// The "scripted hunters" sample map: the pursuits map's script (a hidden
// archer hunted, a suicide run, a surround and its proximity watch, a random
// spread, unit changes and a gate that brings in two waves, then a test and
// the warriors' victory) with the hunters and escorts beside it: an archer
// hunts lone warriors, another skirmishes from a rally point, the archers
// attack the nearest warriors; a warrior follows the hunter, another wanders
// between search points, and a third leads it along a route, beckoning. As
// the gate's first wave arrives the archers rout; as the second arrives they
// are handed to the player, which ends the rout. The gate's waves decide the
// end, so the script plays to team 0's victory within a few hundred ticks
// whatever the fights do.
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
// For actions that run from the start. Entries with flags 0 wait until another action's list names
// them: _hide starts _hunt, for instance, through its 'acos' list.
constexpr uint32_t AT_ONCE = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;

// Position matters twice: the enum below indexes this table, and, as the note on the hand-over
// shows, an earlier entry acts before a later one in the same pass.
const sample_action hunter_actions[] = {
	{"hide the archer", four_cc("momo"), AT_ONCE, _deactivate_on_execution},
	{"hunt the hidden archer", four_cc("invi"), 0, _deactivate_never},
	{"spread the warriors", four_cc("ramo"), AT_ONCE, _deactivate_on_execution},
	{"surround the archers", four_cc("surr"), AT_ONCE, _deactivate_never},
	{"archers near", four_cc("enpr"), AT_ONCE, _deactivate_on_successful_execution},
	{"run at the warriors", four_cc("suic"), AT_ONCE, _deactivate_never},
	{"hunt lone warriors", four_cc("assa"), AT_ONCE, _deactivate_never},
	{"attack the nearest warriors", four_cc("atta"), AT_ONCE, _deactivate_on_execution},
	{"skirmish", four_cc("hara"), AT_ONCE, _deactivate_never},
	// Before the rout: handed over as the last wave arrives, they are left
	// alone by the rout in the same pass.
	{"the archers are handed over", four_cc("momo"), 0, _deactivate_on_execution},
	{"the archers rout", four_cc("rout"), 0, _deactivate_on_successful_execution},
	{"follow the hunter", four_cc("foll"), AT_ONCE, _deactivate_never},
	{"wander", four_cc("mean"), AT_ONCE, _deactivate_never},
	{"lead along the route", four_cc("lead"), AT_ONCE, _deactivate_never},
	{"the leader beckons", four_cc("succ"), 0, _deactivate_on_execution},
	{"the leader arrives", four_cc("succ"), 0, _deactivate_on_execution},
	{"the follower falls behind", four_cc("succ"), 0, _deactivate_on_execution},
	{"first wave", four_cc("null"), 0, _deactivate_never},
	{"second wave", four_cc("null"), 0, _deactivate_never},
	{"the gate", four_cc("wokn"), AT_ONCE, _deactivate_never},
	{"the first wave leaves", four_cc("momo"), 0, _deactivate_on_execution},
	{"warriors still stand", four_cc("test"), 0, _deactivate_on_successful_execution},
	{"warriors win", four_cc("vict"), 0, _deactivate_on_execution},
};
// Must follow the table line for line, since these values index the arrays that add_sample_actions
// fills for the table.
enum hunter_action_index
{
	_hide,
	_hunt,
	_spread,
	_surround,
	_near,
	_suicide,
	_assassin,
	_attack,
	_harass,
	_hand_over,
	_rout,
	_follow,
	_meander,
	_lead,
	_beckon,
	_arrival,
	_fallen_behind,
	_first_wave,
	_second_wave,
	_gate,
	_first_wave_leaves,
	_still_stand,
	_victory,
	NUMBER_OF_HUNTER_ACTIONS
};
// Catches a missing or extra entry, but not two that changed places: that would compile and give
// the actions each other's parameters.
static_assert(number_of_elements(hunter_actions) == NUMBER_OF_HUNTER_ACTIONS);

// A place far from both sides, and where the first wave's unit is sent.
constexpr world_point2d GATE_CENTRE = {512 * 20, 512 * 100};
// Map coordinates here are multiples of 512, so the gate's radius is a little more than one such
// step.
constexpr int32_t GATE_RADIUS = 600;

// Adds the actions first, because their ids are needed to link them, then picks units from the
// map's markers and fills in the parameters. Returns false when the map has too few markers or a
// parameter is refused.
bool add_hunter_actions(void)
{
	// index addresses an action while its parameters are set; id is the value stored in other
	// actions' lists to refer to it.
	int16_t index[NUMBER_OF_HUNTER_ACTIONS], id[NUMBER_OF_HUNTER_ACTIONS];
	if (!add_sample_actions(hunter_actions, NUMBER_OF_HUNTER_ACTIONS, index, id)) return false;
	// Takes values by reference so that an array reaches the call with its length. This is why
	// even single values below are one-element arrays.
	auto set = [&](int action, const char *field, int16_t type, const auto &values)
	{ return set_sample_action_elements(index[action], field, type, values); };
	// A flag set this way has no value: its presence is the setting, so the count is 0 and the
	// data null. set_byte stores an explicit byte under the same parameter type.
	auto set_flag = [&](int action, const char *field)
	{ return set_map_action_parameter(index[action], string_to_tag(field), _parameter_flag, 0, nullptr); };
	auto set_byte = [&](int action, const char *field, uint8_t value)
	{ return set_map_action_parameter(index[action], string_to_tag(field), _parameter_flag, 1, &value); };

	const std::vector<int16_t> warriors = sample_marker_identifiers(_marker_unit, 0);
	const std::vector<int16_t> archers = sample_marker_identifiers(_marker_unit, 1);
	const std::vector<int16_t> huts = sample_marker_identifiers(_marker_model, NONE);
	// The groups below index up to warriors[3], archers[2] and huts[0], so the counts are checked
	// first.
	if (warriors.size() < 4 || archers.size() < 3 || huts.empty()) return false;
	// One unit can serve several actions: archers[1] runs, skirmishes and attacks, and archers[2]
	// hunts, attacks and is the first wave. The hidden archers[0] is not among the attackers, so
	// the rout and the hand-over pass it by.
	const int16_t hidden[] = {archers[0]}, runner[] = {archers[1]}, first_wave[] = {archers[2]};
	const int16_t lone_hunter[] = {archers[2]}, skirmisher[] = {archers[1]}, attackers[] = {archers[1], archers[2]};
	const int16_t hunters[] = {warriors[0], warriors[1]}, flankers[] = {warriors[2], warriors[3]};
	const int16_t defenders[] = {warriors[0], warriors[1], warriors[2], warriors[3]};
	const int16_t follower[] = {warriors[1]}, followed[] = {warriors[0]};
	// warriors[3] is at once flanker, defender, wanderer, the led unit and the second wave, so
	// several actions give it orders.
	const int16_t wanderer[] = {warriors[3]}, leader[] = {warriors[2]}, led[] = {warriors[3]};
	const int16_t second_wave[] = {warriors[3]};
	const int16_t gate_models[] = {huts[0]};
	const int16_t hunt[] = {id[_hunt]}, waves[] = {id[_first_wave], id[_second_wave]}, rout[] = {id[_rout]};
	// Paired with waves by position: the first wave's arrival starts _first_wave_leaves, which
	// goes on to start _rout, and the second wave's arrival starts _hand_over.
	const int16_t arrivals[] = {id[_first_wave_leaves], id[_hand_over]}, check[] = {id[_still_stand]};
	const int16_t win[] = {id[_victory]}, beckon[] = {id[_beckon]}, arrival[] = {id[_arrival]};
	const int16_t fallen_behind[] = {id[_fallen_behind]};
	const world_point2d search_points[] = {{512 * 80, 512 * 86}, {512 * 84, 512 * 92}};
	const world_point2d spread_centre[] = {{512 * 46, 512 * 46}}, gate_centre[] = {GATE_CENTRE};
	const world_point2d rally_point[] = {{512 * 84, 512 * 90}};
	const world_point2d escape_points[] = {{512 * 120, 512 * 120}, {512 * 120, 512 * 70}};
	const world_point2d wander_points[] = {{512 * 50, 512 * 36}, {512 * 36, 512 * 50}};
	// A short route from where the leader stands: it arrives within a few passes.
	const marker_data *leader_marker = find_marker(_marker_unit, warriors[2]);
	if (!leader_marker) return false;
	const world_point2d start = {leader_marker->location.x, leader_marker->location.y};
	const world_point2d route[] = {start, {start.x + 512, start.y + 512}};
	// The route's two points lie about 724 units apart, well inside the arrival radius of 4096.
	const int32_t arrival_radius[] = {4096}, far_behind[] = {6000};
	const int32_t spread_radius[] = {1536}, gate_radius[] = {GATE_RADIUS};
	// The duration is fixed point with 16 fraction bits, so 4 << 16 is 4.0 seconds; the other
	// three values are plain integers.
	const int32_t four_seconds[] = {4 << 16}, three[] = {3}, none[] = {0}, team_zero[] = {0};
	const int32_t beckon_delay[] = {60, 30};
	const int32_t near_range[] = {0}, desired_range[] = {1024}, far_range[] = {8192}, by_waypoints[] = {0};
	// Each call must succeed, and && stops at the first that fails. The id lists link the script:
	// _gate names its waves, the actions for their arrivals and _still_stand, which in turn names
	// _victory; _lead names _beckon and _arrival, and _follow names _fallen_behind. An action with
	// flags 0 that lost its place in these lists would have nothing here to start it.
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
		set(_assassin, "subj", _parameter_monster_identifier, lone_hunter) &&
		set(_attack, "subj", _parameter_monster_identifier, attackers) &&
		set(_attack, "obje", _parameter_monster_identifier, defenders) && set_flag(_attack, "near") &&
		set(_harass, "subj", _parameter_monster_identifier, skirmisher) &&
		set(_harass, "wayp", _parameter_world_point2d, rally_point) &&
		set(_rout, "subj", _parameter_monster_identifier, attackers) &&
		set(_rout, "dest", _parameter_world_point2d, escape_points) &&
		set(_hand_over, "subj", _parameter_monster_identifier, attackers) && set_byte(_hand_over, "user", 1) &&
		set(_follow, "subj", _parameter_monster_identifier, follower) &&
		set(_follow, "obje", _parameter_monster_identifier, followed) &&
		set(_follow, "fora", _parameter_world_distance, far_behind) &&
		set(_follow, "acfa", _parameter_action_identifier, fallen_behind) &&
		set(_meander, "subj", _parameter_monster_identifier, wanderer) &&
		set(_meander, "wayp", _parameter_world_point2d, wander_points) && set_flag(_meander, "thre") &&
		set(_lead, "subj", _parameter_monster_identifier, led) &&
		set(_lead, "lead", _parameter_monster_identifier, leader) &&
		set(_lead, "mira", _parameter_world_distance, near_range) &&
		set(_lead, "dera", _parameter_world_distance, desired_range) &&
		set(_lead, "mara", _parameter_world_distance, far_range) &&
		set(_lead, "type", _parameter_integer, by_waypoints) && set(_lead, "wayp", _parameter_world_point2d, route) &&
		set(_lead, "debe", _parameter_integer, beckon_delay) &&
		set(_lead, "beck", _parameter_action_identifier, beckon) &&
		set(_lead, "rata", _parameter_world_distance, arrival_radius) &&
		set(_lead, "succ", _parameter_action_identifier, arrival) &&
		set(_first_wave, "subj", _parameter_monster_identifier, first_wave) &&
		set(_second_wave, "subj", _parameter_monster_identifier, second_wave) &&
		set(_gate, "mode", _parameter_model_identifier, gate_models) &&
		set(_gate, "cent", _parameter_world_point2d, gate_centre) &&
		set(_gate, "radi", _parameter_world_distance, gate_radius) &&
		set(_gate, "dura", _parameter_fixed, four_seconds) && set(_gate, "wave", _parameter_action_identifier, waves) &&
		set(_gate, "acow", _parameter_action_identifier, arrivals) &&
		set(_gate, "acos", _parameter_action_identifier, check) &&
		set(_first_wave_leaves, "subj", _parameter_monster_identifier, first_wave) &&
		set_flag(_first_wave_leaves, "invi") && set_flag(_first_wave_leaves, "drem") &&
		set(_first_wave_leaves, "acos", _parameter_action_identifier, rout) &&
		set(_still_stand, "team", _parameter_integer, team_zero) &&
		set(_still_stand, "___>", _parameter_integer, none) &&
		set(_still_stand, "acos", _parameter_action_identifier, win) && set_flag(_victory, "ligh") &&
		set_flag(_victory, "noce");
}
}

tag build_sample_hunters_map(void)
{
	// Setup runs as a callback, because add_hunter_actions reads unit and model markers and can
	// work only once they are placed.
	return build_sample_map_with_actions(SAMPLE_HUNTERS_MAP_NAME, add_hunter_actions);
}
