// The scripted effects map: the sample's ground and markers with a script
// that starts the world's effects through their map actions. Nothing runs
// until "start the world effects" is activated (the headless host does so
// with --effects 1); it then sets off, on the script's next pass, a lightning
// strike from the lake shore's sound source at the archers, more rain, the
// sparks at the beacon made from their marker and half faded, the beacon's
// animation cycling from its first frame, a hut turning, the stones by the
// lake revealed, a patch of ground made impassable and costly, team 0's flag
// line, a scripted camera shot with a shake, and a step that only succeeds.
#include "sample_map.h"

#include <vector>

#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "map_actions/map_actions.h"
#include "tag_files/tag_files.h"

namespace
{
const sample_action effect_actions[] = {
	{"start the world effects", four_cc("acto"), 0, _deactivate_on_execution},
	{"strike the archers", four_cc("ligh"), 0, _deactivate_on_execution},
	{"heavier rain", four_cc("pasy"), 0, _deactivate_on_execution},
	{"sparks at the beacon", four_cc("lpgr"), 0, _deactivate_on_execution},
	{"cycle the beacon", four_cc("moan"), 0, _deactivate_on_execution},
	{"turn the hut", four_cc("moef"), 0, _deactivate_on_execution},
	{"reveal the stones", four_cc("dopr"), 0, _deactivate_on_execution},
	{"scorched ground", four_cc("mece"), 0, _deactivate_on_execution},
	{"light's flag line", four_cc("tfar"), 0, _deactivate_on_execution},
	{"look at the lake", four_cc("obmo"), 0, _deactivate_on_execution},
	{"effects started", four_cc("succ"), 0, _deactivate_on_execution},
};
enum effect_action_index
{
	_start,
	_strike,
	_rain,
	_sparks,
	_beacon,
	_hut,
	_stones,
	_ground,
	_flag_line,
	_shot,
	_started,
	NUMBER_OF_EFFECT_ACTIONS
};
static_assert(number_of_elements(effect_actions) == NUMBER_OF_EFFECT_ACTIONS);

bool add_effect_actions(void)
{
	int16_t index[NUMBER_OF_EFFECT_ACTIONS], id[NUMBER_OF_EFFECT_ACTIONS];
	if (!add_sample_actions(effect_actions, NUMBER_OF_EFFECT_ACTIONS, index, id)) return false;
	auto set = [&](int action, const char *field, int16_t type, const auto &values)
	{ return set_sample_action_elements(index[action], field, type, values); };
	auto set_flag = [&](int action, const char *field)
	{ return set_sample_action_parameter(index[action], field, _parameter_flag, 0, nullptr); };

	const std::vector<int16_t> archers = sample_marker_identifiers(_marker_unit, 1);
	const std::vector<int16_t> sound_sources = sample_marker_identifiers(_marker_sound_source, NONE);
	const std::vector<int16_t> sparks = sample_marker_identifiers(_marker_local_projectile_group, NONE);
	const std::vector<int16_t> beacons = sample_marker_identifiers(_marker_model_animation, NONE);
	const std::vector<int16_t> huts = sample_marker_identifiers(_marker_model, NONE);
	if (archers.empty() || sound_sources.empty() || sparks.empty() || beacons.empty() || huts.empty()) return false;
	const int16_t started[] = {id[_strike], id[_rain], id[_sparks], id[_beacon], id[_hut], id[_stones], id[_ground],
		id[_flag_line], id[_shot], id[_started]};
	const int16_t sound_source[] = {sound_sources[0]}, spark_group[] = {sparks[0]}, beacon[] = {beacons[0]},
				  hut[] = {huts[0]};
	const int32_t whole_map[] = {128 * 512};
	const int32_t stone[] = {int32_t(subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME))};
	const int32_t twice[] = {2 << 16}, half[] = {0x8000}, three_seconds[] = {3 << 16}, cost[] = {3}, team[] = {0};
	const int16_t eighth_turn[] = {0x100};
	const uint8_t kill[] = {1};
	const world_point2d ground[] = {
		{512 * 60 + 100, 512 * 20 + 100}, {512 * 61 + 100, 512 * 20 + 100}, {512 * 60 + 100, 512 * 21 + 100}};
	const world_point2d flag_line[] = {{512 * 30, 512 * 60}, {512 * 50, 512 * 60}};
	const world_point2d lake[] = {{512 * 96, 512 * 30}};
	const int16_t north[] = {0x4000};
	const int32_t camera_mode[] = {1};
	return set(_start, "acti", _parameter_action_identifier, started) &&
		set(_strike, "subj", _parameter_monster_identifier, archers) &&
		set(_strike, "soun", _parameter_sound_source_identifier, sound_source) &&
		set(_strike, "radi", _parameter_world_distance, whole_map) &&
		set(_strike, "proj", _parameter_projectile_tag, stone) && set(_rain, "mult", _parameter_fixed, twice) &&
		set(_sparks, "grou", _parameter_local_projectile_group_identifier, spark_group) && set_flag(_sparks, "__on") &&
		set(_sparks, "opac", _parameter_fixed, half) &&
		set(_beacon, "subj", _parameter_model_animation_identifier, beacon) && set_flag(_beacon, "cycl") &&
		set_flag(_beacon, "stfo") && set_flag(_beacon, "rese") && set(_hut, "mode", _parameter_model_identifier, hut) &&
		set(_hut, "dura", _parameter_fixed, three_seconds) && set(_hut, "dyaw", _parameter_angle, eighth_turn) &&
		set(_stones, "type", _parameter_field_name, stone) && set_flag(_stones, "real") &&
		set(_ground, "pnts", _parameter_world_point2d, ground) && set(_ground, "kill", _parameter_flag, kill) &&
		set(_ground, "teco", _parameter_integer, cost) && set(_flag_line, "team", _parameter_integer, team) &&
		set(_flag_line, "poly", _parameter_world_point2d, flag_line) &&
		set(_shot, "mode", _parameter_integer, camera_mode) && set(_shot, "dest", _parameter_world_point2d, lake) &&
		set(_shot, "faci", _parameter_angle, north) && set_flag(_shot, "shak");
}
}

tag build_sample_effects_map(void)
{
	return build_sample_map_with_actions(SAMPLE_EFFECTS_MAP_NAME, add_effect_actions);
}
