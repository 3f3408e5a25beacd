// The world effect procedures on the played sample map: each one's main path
// (cells blocked and costed, the beacon started, a hut turned, a flag line
// set, stones revealed, the weather thickened, a lightning projectile aimed at
// the nearest listed unit, the sparks made from their marker, faded and ended)
// and its refusals: what the map lacks is the script's error, reported through
// the action's error list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/procedures/dormant_projectile_action_proc.h"
#include "map_actions/procedures/lightning_action_proc.h"
#include "map_actions/procedures/local_projectile_group_action_proc.h"
#include "map_actions/procedures/mesh_cell_action_proc.h"
#include "map_actions/procedures/model_animation_action_proc.h"
#include "map_actions/procedures/model_effect_action_proc.h"
#include "map_actions/procedures/observer_movement_action_proc.h"
#include "map_actions/procedures/particle_system_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/succeed_action_proc.h"
#include "map_actions/procedures/team_flag_area_action_proc.h"

namespace
{
// Runs each world effect procedure on actions built from script parameters, then checks its
// result, what it changed in the map and what it logged. Subjects come from the map's own markers,
// so a test looks up a marker's identifier first and then the model, animation or group that
// carries it. Several procedures return 0 both when they have done their work and when they
// refuse, so the error watch is what separates the two. The error watch stays active once set, and
// a test that expects a second error clears it in between. The last test checks that the procedure
// table leads to these same functions.
inline constexpr tag PNTS = four_cc("pnts"), KILL = four_cc("kill"), TECO = four_cc("teco"), SUBJ = four_cc("subj"),
					 EQUALS = four_cc("___="), STFO = four_cc("stfo"), RESE = four_cc("rese"), STOP = four_cc("stop"),
					 MODE = four_cc("mode"), DURA = four_cc("dura"), DYAW = four_cc("dyaw"), PROJ = four_cc("proj"),
					 TEAM = four_cc("team"), POLY = four_cc("poly"), TYPE = four_cc("type"), REAL = four_cc("real"),
					 RERA = four_cc("rera"), SWIT = four_cc("swit"), MULT = four_cc("mult"), SOUN = four_cc("soun"),
					 RADI = four_cc("radi"), GROU = four_cc("grou"), ON = four_cc("__on"), OFF = four_cc("_off"),
					 OPAC = four_cc("opac");
// An identifier no marker of the sample map carries.
constexpr int16_t UNKNOWN_IDENTIFIER = 0x5A5A;

class WorldEffectProcedures : public ProcedureTest
{
  protected:
	// The first marker of the type in array order decides. When there is none, the failure is
	// recorded but the test runs on with NONE, so some callers assert on what they look up with
	// it.
	static int16_t marker_identifier(int16_t type)
	{
		int32_t count;
		const marker_data *markers = get_mesh_markers(&count);
		for (int32_t i = 0; i < count; ++i)
			if (markers[i].type == type) return markers[i].identifier;
		ADD_FAILURE() << "no marker of type " << type;
		return int16_t(NONE);
	}

	static uint16_t cell_flags(int32_t x, int32_t y)
	{
		return get_mesh_cell(x, y)->flags;
	}

	// Goes through every slot up to the array's maximum and returns the used indices in ascending
	// order. Lists taken before and after a call show which projectile is new.
	std::vector<int16_t> projectiles_now(void) const
	{
		std::vector<int16_t> list;
		data_array *array = get_projectile_data_array();
		for (int16_t i = 0; i < array->maximum_count; ++i)
			if (get_projectile_if_used(i)) list.push_back(i);
		return list;
	}
};

// Mesh cells ------------------------------------------------------------------------

TEST_F(WorldEffectProcedures, MeshCellsAreBlockedAndCostedTwiceNamedAlike)
{
	int16_t action = add_action("cells", MESH_CELL_ACTION_TYPE);
	// A cell is 512 units wide, so 512 * 60 + 10 falls in cell 60 and 512 * 61 + 500 still in cell
	// 61. The third point repeats the first, and a cell named twice must end up like one named
	// once.
	set_elements<world_point2d>(action, PNTS, _parameter_world_point2d,
		{{512 * 60 + 10, 512 * 20 + 10}, {512 * 61 + 500, 512 * 20}, {512 * 60 + 10, 512 * 20 + 10}});
	set_elements<uint8_t>(action, KILL, _parameter_flag, {1});
	set_elements<int32_t>(action, TECO, _parameter_integer, {3});
	// The neighbour just past the two named cells shows that the change does not spread.
	uint16_t untouched = cell_flags(62, 20);
	EXPECT_EQ(mesh_cell_action_proc(action), _map_action_execution_succeeded_flag);
	for (int32_t x : {60, 61})
	{
		EXPECT_TRUE(cell_flags(x, 20) & _mesh_cell_blocked_by_model_flag) << x;
		// The cost is held twice, once in each four-bit half: 3 gives 0x33.
		EXPECT_EQ(cell_flags(x, 20) & _mesh_cell_terrain_mask, 0x33) << x;
	}
	EXPECT_EQ(cell_flags(62, 20), untouched);
	EXPECT_TRUE(logged("Killing cells"));
	EXPECT_TRUE(logged("Setting terrain cost to 3"));

	// A kill value of 0 clears the flag again, leaving the cost.
	set_elements<uint8_t>(action, KILL, _parameter_flag, {0});
	// Zero elements and no data leave the action without a cost, so the next run deals with the
	// kill flag alone and the 0x33 set before must survive it.
	ASSERT_TRUE(set_map_action_parameter(action, TECO, _parameter_integer, 0, nullptr));
	EXPECT_EQ(mesh_cell_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_FALSE(cell_flags(60, 20) & _mesh_cell_blocked_by_model_flag);
	EXPECT_EQ(cell_flags(60, 20) & _mesh_cell_terrain_mask, 0x33);
	EXPECT_TRUE(logged("Unkilling cells"));
	EXPECT_FALSE(reported_error());
}

TEST_F(WorldEffectProcedures, MeshCellsOutsideTheMapAreSkippedAndABadCostRefused)
{
	int16_t action = add_action("cells", MESH_CELL_ACTION_TYPE);
	// An action without points returns 0 and logs the reason, but this is not counted as a script
	// error.
	EXPECT_EQ(mesh_cell_action_proc(action), 0);
	EXPECT_TRUE(logged("No cells found for operation!"));
	// The x of -5 must round down to cell -1. Plain division would cut it to 0 and block a cell on
	// the map's edge. The second point is cell 70, 71, inside the map.
	set_elements<world_point2d>(action, PNTS, _parameter_world_point2d, {{-5, 512 * 3}, {512 * 70, 512 * 71}});
	set_elements<uint8_t>(action, KILL, _parameter_flag, {1});
	// One point outside does not fail the action: it is logged and skipped, and the remaining
	// point is still handled.
	EXPECT_EQ(mesh_cell_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(logged("Cell out of bounds: -1 not in [0, 127] or 3 not in [0, 127]!"));
	EXPECT_TRUE(cell_flags(70, 71) & _mesh_cell_blocked_by_model_flag);
	EXPECT_FALSE(reported_error());

	// 16 needs five bits, while each copy of the cost has four, so it is refused rather than cut
	// down.
	set_elements<int32_t>(action, TECO, _parameter_integer, {16});
	uint16_t before = cell_flags(70, 71);
	EXPECT_EQ(mesh_cell_action_proc(action), 0);
	EXPECT_TRUE(reported_error());
	EXPECT_EQ(cell_flags(70, 71), before);
}

// Model animations ------------------------------------------------------------------

TEST_F(WorldEffectProcedures, TheBeaconStartsForwardsFromItsFirstFrame)
{
	int16_t beacon = find_model_animation(marker_identifier(_marker_model_animation));
	ASSERT_NE(beacon, NONE);
	model_animation_data *animation = get_model_animation(beacon);
	// Stopped and not playing forwards, so that the running state and the direction found
	// afterwards are the procedure's work.
	animation->state = _model_animation_stopped;
	animation->flags &= uint16_t(~_model_animation_playing_forwards_flag);
	int16_t action = add_action("beacon", MODEL_ANIMATION_ACTION_TYPE);
	set_elements<int16_t>(action, SUBJ, _parameter_model_animation_identifier, {animation->identifier});
	set_flag(action, STFO);
	set_flag(action, RESE);
	EXPECT_EQ(model_animation_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(animation->state, _model_animation_running);
	EXPECT_TRUE(animation->flags & _model_animation_playing_forwards_flag);
	EXPECT_EQ(animation->frame, 0);
	EXPECT_FALSE(reported_error());
}

TEST_F(WorldEffectProcedures, AFailedFrameTestLeavesTheAnimationAlone)
{
	int16_t beacon = find_model_animation(marker_identifier(_marker_model_animation));
	ASSERT_NE(beacon, NONE);
	model_animation_data *animation = get_model_animation(beacon);
	animation->state = _model_animation_running;
	int16_t action = add_action("beacon", MODEL_ANIMATION_ACTION_TYPE);
	set_elements<int16_t>(action, SUBJ, _parameter_model_animation_identifier, {animation->identifier});
	// One past the current frame, so the comparison fails and the stop flag must have no effect.
	set_elements<int32_t>(action, EQUALS, _parameter_integer, {animation->frame + 1});
	set_flag(action, STOP);
	EXPECT_EQ(model_animation_action_proc(action), 0);
	EXPECT_EQ(animation->state, _model_animation_running);

	// Setting the field again replaces its value. Now the frames agree and the same action stops
	// the animation.
	set_elements<int32_t>(action, EQUALS, _parameter_integer, {animation->frame});
	EXPECT_EQ(model_animation_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(animation->state, _model_animation_stopped);
	EXPECT_TRUE(logged("frame: " + std::to_string(animation->frame) + " == " + std::to_string(animation->frame)));
	EXPECT_FALSE(reported_error());

	// An unknown animation returns 0 just as the failed frame test did, but this time an error is
	// reported.
	set_elements<int16_t>(action, SUBJ, _parameter_model_animation_identifier, {UNKNOWN_IDENTIFIER});
	EXPECT_EQ(model_animation_action_proc(action), 0);
	EXPECT_TRUE(reported_error());
}

// Model effects ---------------------------------------------------------------------

TEST_F(WorldEffectProcedures, AHutTurnsUnderAModelEffect)
{
	int16_t hut = find_model(marker_identifier(_marker_model));
	ASSERT_NE(hut, NONE);
	int16_t action = add_action("hut", MODEL_EFFECT_ACTION_TYPE);
	set_elements<int16_t>(action, MODE, _parameter_model_identifier, {get_model_data(hut)->identifier});
	// Fixed-point values have 16 fraction bits, so 2 << 16 is 2.0 seconds. At 30 ticks a second
	// that becomes the duration of 60 checked below.
	set_elements<int32_t>(action, DURA, _parameter_fixed, {2 << 16});
	set_elements<int16_t>(action, DYAW, _parameter_angle, {0x100});
	// The result is 0 although the effect has been created, so success is read from the effect
	// itself.
	EXPECT_EQ(model_effect_action_proc(action), 0);
	int16_t effect = find_model_effect(hut);
	ASSERT_NE(effect, NONE);
	EXPECT_EQ(get_model_effect(effect)->duration, 60);
	EXPECT_EQ(get_model_effect(effect)->facing_rate, 0x100);
	// The effect keeps the action's identifier, not its index.
	EXPECT_EQ(get_model_effect(effect)->map_action, get_map_action_identifier(action));
	EXPECT_FALSE(reported_error());
}

TEST_F(WorldEffectProcedures, AModelEffectOnWhatTheMapLacksIsAnError)
{
	int16_t action = add_action("hut", MODEL_EFFECT_ACTION_TYPE);
	set_elements<int16_t>(action, MODE, _parameter_model_identifier, {UNKNOWN_IDENTIFIER});
	EXPECT_EQ(model_effect_action_proc(action), 0);
	EXPECT_TRUE(reported_error());

	// A second action with a model that does exist, so that only the projectile tag can be at
	// fault.
	int16_t projectile = add_action("hut's shot", MODEL_EFFECT_ACTION_TYPE);
	int16_t hut = find_model(marker_identifier(_marker_model));
	set_elements<int16_t>(projectile, MODE, _parameter_model_identifier, {get_model_data(hut)->identifier});
	set_elements<int32_t>(projectile, PROJ, _parameter_field_name, {int32_t(four_cc("none"))});
	// The first refusal has set the watch off. Clearing its active flag makes the next check
	// depend on a new error.
	get_map_action(error_watch)->flags &= ~_map_action_active_flag;
	EXPECT_EQ(model_effect_action_proc(projectile), 0);
	EXPECT_TRUE(reported_error());
	// A refused action must not leave an effect behind on a hut that is itself valid.
	EXPECT_EQ(find_model_effect(hut), NONE);
}

// Team flag areas -------------------------------------------------------------------

TEST_F(WorldEffectProcedures, ATeamGetsItsFlagLineAndABadTeamIsRefused)
{
	int16_t action = add_action("line", TEAM_FLAG_AREA_ACTION_TYPE);
	set_elements<int32_t>(action, TEAM, _parameter_integer, {1});
	set_elements<world_point2d>(action, POLY, _parameter_world_point2d, {{100, 200}, {3000, 4000}});
	// The result is 0 for a line that was set and for a refused team, so the area and the error
	// watch have to show which it was.
	EXPECT_EQ(team_flag_area_action_proc(action), 0);
	const flag_team_area *area = get_team_flag_area(1);
	ASSERT_NE(area, nullptr);
	EXPECT_TRUE(area->flags & 0x1);
	EXPECT_EQ(area->line[0], (world_point2d{100, 200}));
	EXPECT_EQ(area->line[1], (world_point2d{3000, 4000}));
	EXPECT_FALSE(reported_error());

	// Teams count from 0, so the maximum itself is the first number out of range.
	set_elements<int32_t>(action, TEAM, _parameter_integer, {MAXIMUM_FLAG_TEAM_AREAS});
	EXPECT_EQ(team_flag_area_action_proc(action), 0);
	EXPECT_TRUE(reported_error());
}

// Dormant projectiles ----------------------------------------------------------------

TEST_F(WorldEffectProcedures, HiddenStonesAreRevealedAllOrOneAtRandom)
{
	std::vector<int16_t> stones = {lay_stone(512 * 110, 512 * 110), lay_stone(512 * 111, 512 * 110)};
	// Hides every dormant projectile in use on the map, not just the two laid here.
	auto hide_all = [&]()
	{
		data_array *objects = get_object_data_array();
		for (int16_t i = 0; i < objects->count; ++i)
			if (object_data *object = get_object_if_used(i); object && object->owner == _object_is_dormant_projectile)
				object->flags |= _object_invisible_flag;
	};
	auto visible = [&](int16_t object) { return !(get_object(object)->flags & _object_invisible_flag); };
	hide_all();
	int16_t action = add_action("stones", DORMANT_PROJECTILE_ACTION_TYPE);
	set_elements<int32_t>(action, TYPE, _parameter_field_name, {int32_t(stone_tag)});
	// A type alone is not enough: without either reveal flag the procedure returns 0.
	EXPECT_EQ(dormant_projectile_action_proc(action), 0) << "neither reveal asked for";
	set_flag(action, REAL);
	EXPECT_EQ(dormant_projectile_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(visible(stones[0]) && visible(stones[1]));

	// A separate action, because the first one still carries the flag that reveals all.
	int16_t one = add_action("one stone", DORMANT_PROJECTILE_ACTION_TYPE);
	set_elements<int32_t>(one, TYPE, _parameter_field_name, {int32_t(stone_tag)});
	set_flag(one, RERA);
	EXPECT_EQ(dormant_projectile_action_proc(one), _map_action_execution_succeeded_flag);
	// The choice is random, so the test counts the visible dormant projectiles instead of
	// expecting a certain one.
	int32_t shown = 0;
	data_array *objects = get_object_data_array();
	for (int16_t i = 0; i < objects->count; ++i)
		if (const object_data *object = get_object_if_used(i); object && object->owner == _object_is_dormant_projectile)
			shown += !(object->flags & _object_invisible_flag);
	EXPECT_EQ(shown, 1);
	EXPECT_TRUE(logged("revealing object"));
	EXPECT_FALSE(reported_error());
}

TEST_F(WorldEffectProcedures, AStoneTypeTheTagsLackIsAnError)
{
	int16_t action = add_action("stones", DORMANT_PROJECTILE_ACTION_TYPE);
	set_flag(action, REAL);
	// A missing type is only logged. A type that is given but unknown, as set further down, is a
	// script error.
	EXPECT_EQ(dormant_projectile_action_proc(action), 0);
	EXPECT_TRUE(logged("no projectile type found!"));
	EXPECT_FALSE(reported_error());
	set_elements<int32_t>(action, TYPE, _parameter_field_name, {int32_t(four_cc("none"))});
	EXPECT_EQ(dormant_projectile_action_proc(action), 0);
	EXPECT_TRUE(reported_error());
}

// The particle system ----------------------------------------------------------------

TEST_F(WorldEffectProcedures, TheWeatherSwitchesAndThickens)
{
	// The pointer is kept for the whole test and read again after each call, so it shows the live
	// state.
	const particle_globals *weather = get_particle_globals();
	ASSERT_NE(weather, nullptr) << "the sample map has rain";
	int16_t action = add_action("rain", PARTICLE_SYSTEM_ACTION_TYPE);
	// With neither a multiplier nor a switch there is nothing to do, and the result is 0 without
	// an error.
	EXPECT_EQ(particle_system_action_proc(action), 0);
	// 3 << 15 is 1.5 with 16 fraction bits. The weather keeps its multiplier with 8, so 1.5 * 256
	// gives the 384 checked below.
	set_elements<int32_t>(action, MULT, _parameter_fixed, {3 << 15});
	EXPECT_EQ(particle_system_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(weather->number_multiplier, 384);
	// The weather must be at rest here, or the changing flag seen later could not be put down to
	// the switch.
	ASSERT_FALSE(weather->changing);
	int16_t switching = add_action("switch", PARTICLE_SYSTEM_ACTION_TYPE);
	set_flag(switching, SWIT);
	EXPECT_EQ(particle_system_action_proc(switching), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(weather->changing) << "the weather turns toward its other state";
	EXPECT_TRUE(logged("Switching particle system state"));
	EXPECT_FALSE(reported_error());
}

// Lightning -------------------------------------------------------------------------

struct lightning_case
{
	// Becomes the end of the test's name, so it must be unique and made of letters, digits and
	// underscores.
	const char *name;
	int32_t radius;
	// Whether the projectile is expected to have the nearest unit as its target.
	bool reaches;
};

class LightningStrike : public WorldEffectProcedures, public testing::WithParamInterface<lightning_case>
{
};

TEST_P(LightningStrike, AimsAtTheNearestListedUnitWithinReach)
{
	const lightning_case &c = GetParam();
	const marker_data *source = find_marker(_marker_sound_source, marker_identifier(_marker_sound_source));
	ASSERT_NE(source, nullptr);
	std::vector<int16_t> units = units_of_team(NONE);
	// With a single unit there would be no nearest one to choose.
	ASSERT_GE(units.size(), 2u);
	std::vector<int16_t> identifiers;
	// The test works out the nearest unit itself, so that the procedure's choice is checked
	// against a separate calculation.
	int16_t nearest = int16_t(NONE);
	int64_t best = 0;
	for (int16_t unit : units)
	{
		identifiers.push_back(identifier_of(unit));
		world_point3d at = location_of(unit);
		// The differences are widened to 64 bits before squaring: a map side is 128 * 512 = 65536
		// units, and its square no longer fits in 32 bits.
		int64_t dx = at.x - source->location.x, dy = at.y - source->location.y;
		// NONE lets the first unit in whatever its distance. After that only a strictly smaller
		// distance replaces the best, so the earlier unit wins a tie.
		if (nearest == NONE || dx * dx + dy * dy < best) nearest = unit, best = dx * dx + dy * dy;
	}
	int16_t action = add_action("strike", LIGHTNING_ACTION_TYPE);
	set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
	set_elements<int16_t>(action, SOUN, _parameter_sound_source_identifier, {source->identifier});
	set_elements<int32_t>(action, RADI, _parameter_world_distance, {c.radius});
	set_elements<int32_t>(action, PROJ, _parameter_projectile_tag, {int32_t(stone_tag)});
	std::vector<int16_t> before = projectiles_now();
	// The result is 0 even when the strike happens, so the test looks for one more projectile
	// instead.
	EXPECT_EQ(lightning_action_proc(action), 0);
	std::vector<int16_t> after = projectiles_now();
	ASSERT_EQ(after.size(), before.size() + 1);
	int16_t made = int16_t(NONE);
	// The index in use now but not before belongs to the new projectile.
	for (int16_t p : after)
		if (std::find(before.begin(), before.end(), p) == before.end()) made = p;
	ASSERT_NE(made, NONE);
	EXPECT_EQ(get_projectile(made)->definition_index, stone);
	// With nobody in reach the projectile is still made, only without a target.
	EXPECT_EQ(get_projectile(made)->target_unit_index, c.reaches ? nearest : int16_t(NONE));
	EXPECT_FALSE(reported_error());
}

// The radii are the extremes: 65536 units, the full side of the map, and 0, which takes in no
// unit.
INSTANTIATE_TEST_SUITE_P(Cases, LightningStrike,
	testing::Values(lightning_case{"over_the_whole_map", 128 * 512, true}, lightning_case{"reaching_nobody", 0, false}),
	[](const testing::TestParamInfo<lightning_case> &info) { return std::string(info.param.name); });

TEST_F(WorldEffectProcedures, LightningFromNowhereOrOfNoProjectileIsAnError)
{
	int16_t action = add_action("strike", LIGHTNING_ACTION_TYPE);
	set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, {identifier_of(units_of_team(NONE)[0])});
	set_elements<int16_t>(action, SOUN, _parameter_sound_source_identifier, {UNKNOWN_IDENTIFIER});
	set_elements<int32_t>(action, RADI, _parameter_world_distance, {1000});
	set_elements<int32_t>(action, PROJ, _parameter_projectile_tag, {int32_t(stone_tag)});
	// Taken once ahead of both refusals, so the comparison at the end covers the two together.
	size_t before = projectiles_now().size();
	EXPECT_EQ(lightning_action_proc(action), 0);
	EXPECT_TRUE(reported_error());

	get_map_action(error_watch)->flags &= ~_map_action_active_flag;
	// The source is put right here, which leaves the projectile tag as the only thing wrong.
	set_elements<int16_t>(action, SOUN, _parameter_sound_source_identifier, {marker_identifier(_marker_sound_source)});
	set_elements<int32_t>(action, PROJ, _parameter_projectile_tag, {int32_t(four_cc("none"))});
	EXPECT_EQ(lightning_action_proc(action), 0);
	EXPECT_TRUE(reported_error());
	EXPECT_EQ(projectiles_now().size(), before);
}

// Local projectile groups ------------------------------------------------------------

TEST_F(WorldEffectProcedures, TheSparksAreMadeFromTheirMarkerFadedAndEnded)
{
	int16_t identifier = marker_identifier(_marker_local_projectile_group);
	int16_t group;
	// The played map may have made the group already. It is deleted so that the identifier leads
	// to no group, and a group found later must come from the action.
	if (translate_local_projectile_group_identifiers_to_indices(&identifier, &group, 1) == 1)
		delete_local_projectile_group(group);
	ASSERT_EQ(translate_local_projectile_group_identifiers_to_indices(&identifier, &group, 1), 0);

	int16_t action = add_action("sparks", LOCAL_PROJECTILE_GROUP_ACTION_TYPE);
	set_elements<int16_t>(action, GROU, _parameter_local_projectile_group_identifier, {identifier});
	EXPECT_EQ(local_projectile_group_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(translate_local_projectile_group_identifiers_to_indices(&identifier, &group, 1), 0)
		<< "without '__on' no group is made";
	set_flag(action, ON);
	// 0x18000 is 1.5, more than full opacity. The group must hold 0xFFFF, the largest 16-bit
	// value, and not a wrapped one. The same run makes the group and then fades it.
	set_elements<int32_t>(action, OPAC, _parameter_fixed, {0x18000});
	EXPECT_EQ(local_projectile_group_action_proc(action), _map_action_execution_succeeded_flag);
	ASSERT_EQ(translate_local_projectile_group_identifiers_to_indices(&identifier, &group, 1), 1);
	EXPECT_EQ(get_local_projectile_group(group)->opacity, 0xFFFF);

	// A new action without the '__on' flag, so that this run only ends the group.
	int16_t ending = add_action("sparks out", LOCAL_PROJECTILE_GROUP_ACTION_TYPE);
	set_elements<int16_t>(ending, GROU, _parameter_local_projectile_group_identifier, {identifier});
	set_flag(ending, OFF);
	EXPECT_EQ(local_projectile_group_action_proc(ending), _map_action_execution_succeeded_flag);
	// Ending is a state and not an immediate removal, so the index found earlier can still be
	// read.
	EXPECT_EQ(get_local_projectile_group(group)->state, _local_projectile_group_ending);
	EXPECT_FALSE(reported_error());

	set_elements<int16_t>(ending, GROU, _parameter_local_projectile_group_identifier, {UNKNOWN_IDENTIFIER});
	EXPECT_EQ(local_projectile_group_action_proc(ending), 0);
	EXPECT_TRUE(reported_error());
}

// The table ----------------------------------------------------------------------------

TEST_F(WorldEffectProcedures, EachTypeRunsItsProcedureInAPlayedMap)
{
	// Pairs each action type with the function expected for it. A type whose procedure is replaced
	// or renamed has to be changed here too.
	const struct
	{
		tag type;
		map_action_procedure procedure;
	} rows[] = {{MESH_CELL_ACTION_TYPE, mesh_cell_action_proc},
		{MODEL_ANIMATION_ACTION_TYPE, model_animation_action_proc},
		{MODEL_EFFECT_ACTION_TYPE, model_effect_action_proc}, {LIGHTNING_ACTION_TYPE, lightning_action_proc},
		{PARTICLE_SYSTEM_ACTION_TYPE, particle_system_action_proc},
		{LOCAL_PROJECTILE_GROUP_ACTION_TYPE, local_projectile_group_action_proc},
		{DORMANT_PROJECTILE_ACTION_TYPE, dormant_projectile_action_proc},
		{TEAM_FLAG_AREA_ACTION_TYPE, team_flag_area_action_proc}, {SUCCEED_ACTION_TYPE, succeed_action_proc},
		{OBSERVER_MOVEMENT_ACTION_TYPE, observer_movement_action_proc}};
	for (const auto &row : rows) EXPECT_EQ(get_map_action_procedure(row.type), row.procedure) << row.type;
	// Goes through the engine's own execution of an action, where the other tests call their
	// procedure directly.
	EXPECT_EQ(execute_map_action(add_action("pass", SUCCEED_ACTION_TYPE)), _map_action_execution_succeeded_flag);
}
}
