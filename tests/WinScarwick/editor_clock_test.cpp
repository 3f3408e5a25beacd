// The editor's clock on an open map: the scenery animates, the wind blows and
// the model animations play, and nothing else of the world moves. Units
// stand, bolts, waves and fire stay as they were, no projectile flies, and
// the commands the clock sends for synchronisation never pile up.
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/data/data.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/keyboard.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animations.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/world_effects/scenery.h"
#include "game_host.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/map_actions.h"
#include "scarwick/map_document_fixture.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "shell_fixture.h"

namespace
{
enum
{
	// The most the clock runs in one turn of a local game.
	TICKS_PER_TURN = 4
};

int32_t ticks_per_turn(void)
{
	return TICKS_PER_TURN;
}

// The world as a game would change it: every slot array in use, but what the
// editor's clock may move (the scenery's and the model animations' frames,
// and the frame models these place) and what is only drawn (local effects,
// weather). Objects are kept with their animation frame left out.
struct world_state
{
	std::map<std::string, std::vector<uint8_t>> arrays;
	std::vector<int16_t> heights, media_heights;
	std::vector<uint16_t> cell_flags;
	int32_t fire_spread_countdown = 0;
};

bool array_may_change(const data_array *array)
{
	const data_array *moving[] = {get_animated_scenery_data_array(), get_model_animation_data_array(),
		get_model_data_array(), get_local_projectile_group_data_array(), get_local_projectile_data_array(),
		get_particle_data_array()};
	for (const data_array *allowed : moving)
		if (allowed == array) return true;
	return false;
}

std::vector<uint8_t> objects_without_their_frames(const data_array *array)
{
	std::vector<uint8_t> bytes;
	for (int16_t i = 0; i < array->count; ++i)
	{
		object_data object;
		std::memcpy(&object, static_cast<const uint8_t *>(array->data) + int64_t(i) * array->size, sizeof(object));
		object.frame = 0;
		object.frame_tick = 0;
		const uint8_t *raw = reinterpret_cast<const uint8_t *>(&object);
		bytes.insert(bytes.end(), raw, raw + sizeof(object));
	}
	return bytes;
}

world_state take_world_state(void)
{
	world_state state;
	for (int32_t position = 0; position < get_cached_data_array_count(); ++position)
	{
		const data_array *array = get_cached_data_array(position);
		if (array->count == NONE || !array->data || array_may_change(array)) continue;
		std::vector<uint8_t> &bytes = state.arrays[array->name];
		if (array == get_object_data_array())
			bytes = objects_without_their_frames(array);
		else
		{
			const uint8_t *data = static_cast<const uint8_t *>(array->data);
			bytes.assign(data, data + int64_t(array->count) * array->size);
		}
	}
	for (int64_t i = 0; i < int64_t(get_mesh_width()) * get_mesh_height(); ++i)
	{
		const mesh_cell &cell = get_mesh_cells()[i];
		state.heights.push_back(cell.height);
		state.media_heights.push_back(cell.media_height);
		state.cell_flags.push_back(cell.flags);
	}
	state.fire_spread_countdown = get_fire_spread_countdown();
	return state;
}

// What moves in the editor, to show that its clock did run. (The sample map
// has no wind; the clock's own test follows its step.)
struct moving_state
{
	std::vector<int8_t> scenery_frames;
	std::vector<int16_t> animation_frames;
};

moving_state take_moving_state(void)
{
	moving_state state;
	data_array *scenery = get_animated_scenery_data_array();
	for (int16_t i = 0; i < scenery->count; ++i)
		if (auto *entry = static_cast<const animated_scenery_data *>(get_datum_if_used(scenery, i)))
			state.scenery_frames.push_back(entry->frame);
	data_array *animations = get_model_animation_data_array();
	for (int16_t i = 0; i < animations->count; ++i)
		if (auto *animation = static_cast<const model_animation_data *>(get_datum_if_used(animations, i)))
			state.animation_frames.push_back(animation->frame);
	return state;
}

int32_t used_slots(data_array *array)
{
	int32_t used = 0;
	for (int16_t i = 0; array->count != NONE && i < array->count; ++i) used += get_datum_if_used(array, i) != nullptr;
	return used;
}

// The editor as it starts (engine, mesh editor, map document) around a frame
// on the offscreen platform, with the sample map opened by its Open command;
// its loop turns take four input ticks each.
class EditorClock : public ShellFixture
{
  protected:
	virtual tag enter_map_folder(void)
	{
		return enter_sample_map_folder();
	}

	void SetUp() override
	{
		ShellFixture::SetUp();
		parent_folder = std::filesystem::current_path();
		map = enter_map_folder();
		ASSERT_NE(map, tag(NONE));
		get_system_version();
		initialize_error_manager("scarwick");
		initialize_vorn();
		started = true;
		initialize_mesh_editor();
		document_prompts = recorded_document_prompts{};
		static const editor_prompt_procedures prompts = {
			pick_listed_tag, nullptr, nullptr, nullptr, nullptr, answer_from_list};
		install_editor_prompt_procedures(&prompts);
		set_platform_message_box_hook(
			[](void *, const char *text, const char *, int)
			{
				document_prompts.boxes.push_back(text);
				return int(_message_box_ok);
			});
		initialize_map_document();
		document_prompts.tags_to_pick.push_back(tag_file_find(MESH_GROUP_TAG, map));
		ASSERT_TRUE(handle_menu_command(_command_open) && open_document_count == 1) << get_error_text();
		set_editor_input_drain(ticks_per_turn);
	}

	void TearDown() override
	{
		set_editor_input_drain(nullptr);
		if (open_document_count > 0)
		{
			document_prompts.answers = {_prompt_answer_no};
			close_map_document();
		}
		set_current_mesh_tool(_mesh_tool_preview);
		dispose_mesh_editor();
		install_editor_prompt_procedures(nullptr);
		set_platform_message_box_hook(nullptr);
		ShellFixture::TearDown();
		if (started)
		{
			exit_exclusive_mode();
			dispose_keyboard();
		}
		tag_files_close();
		clear_error();
		std::filesystem::current_path(parent_folder);
	}

	// Runs loop turns until the clock has run `ticks` game ticks; counts the
	// turns after which the scenery and the model animations showed frames
	// they had not shown after the turn before.
	void run_editor_ticks(int32_t ticks, int32_t *scenery_changes = nullptr, int32_t *animation_changes = nullptr)
	{
		editor_loop_state state = {false};
		int32_t end = get_game_data()->game_time + ticks;
		moving_state last = take_moving_state();
		for (int32_t turn = 0; get_game_data()->game_time < end && turn < 2 * ticks; ++turn)
		{
			run_editor_loop_turn(frame.get(), &state, false);
			moving_state now = take_moving_state();
			if (scenery_changes) *scenery_changes += now.scenery_frames != last.scenery_frames;
			if (animation_changes) *animation_changes += now.animation_frames != last.animation_frames;
			last = now;
		}
		ASSERT_EQ(get_game_data()->game_time, end);
	}

	std::filesystem::path parent_folder;
	tag map = tag(NONE);
	bool started = false;
};

void expect_same_world(const world_state &before, const world_state &after)
{
	for (const auto &[name, bytes] : before.arrays)
	{
		auto found = after.arrays.find(name);
		ASSERT_NE(found, after.arrays.end()) << name;
		EXPECT_TRUE(found->second == bytes) << "the \"" << name << "\" array changed";
	}
	EXPECT_EQ(after.arrays.size(), before.arrays.size());
	int32_t heights = 0, media_heights = 0, flags = 0;
	for (size_t i = 0; i < before.heights.size(); ++i)
	{
		heights += after.heights[i] != before.heights[i];
		media_heights += after.media_heights[i] != before.media_heights[i];
		flags += after.cell_flags[i] != before.cell_flags[i];
	}
	EXPECT_EQ(heights, 0) << "vertex heights changed";
	EXPECT_EQ(media_heights, 0) << "water heights changed";
	EXPECT_EQ(flags, 0) << "cell flags changed";
	EXPECT_EQ(after.fire_spread_countdown, before.fire_spread_countdown);
}
}

TEST_F(EditorClock, TheSampleMapOnlyAnimatesItsSceneryAndModels)
{
	const world_state before = take_world_state();
	const moving_state moving = take_moving_state();
	ASSERT_FALSE(moving.scenery_frames.empty());
	ASSERT_FALSE(moving.animation_frames.empty());

	int32_t scenery_changes = 0, animation_changes = 0;
	run_editor_ticks(300, &scenery_changes, &animation_changes);
	expect_same_world(before, take_world_state());
	// The clock did run: the banner waved and the beacon turned, again and again.
	EXPECT_GT(scenery_changes, 5);
	EXPECT_GT(animation_changes, 5);
	EXPECT_EQ(get_pending_error(), _error_none) << get_error_text();
}

// Whatever of a game stands on the map being edited (units of two teams side by
// side, a bolt between two of them, a shock wave under them, fire lit beside
// them) stays as it was while the editor's clock runs.
TEST_F(EditorClock, UnitsAndWorldEffectsOnAnEditedMapStandStill)
{
	ASSERT_EQ(add_game_host_units(6), 6);
	std::string reason;
	ASSERT_TRUE(start_sample_world_effects_directly(&reason)) << reason;
	ASSERT_GT(used_slots(get_monster_data_array()), 0);
	const world_state before = take_world_state();

	run_editor_ticks(300);
	expect_same_world(before, take_world_state());
}

// The clock of a local game sends a synchronisation record every 170 ticks;
// an edited map plays none of them, and drops them at their tick instead of
// keeping them until "incoming" overflows and the editor stops.
TEST_F(EditorClock, AnHourOfEditingLeavesNoCommandWaiting)
{
	const int32_t empty = get_incoming_command_queue_free_space();
	game_data *game = get_game_data();
	// An hour of input ticks (60 a second), as the loop hands them to the clock.
	for (int32_t turn = 0; turn < 60 * 60 * 60 / TICKS_PER_TURN; ++turn)
	{
		update_game_time(TICKS_PER_TURN);
		ASSERT_FALSE(game->flags.load() & _game_out_of_sync_flag) << "turn " << turn << ": " << get_error_text();
	}
	// The clock keeps a few ticks in reserve behind the ticks it was given.
	EXPECT_GT(game->game_time, 60 * 60 * 60 - 4 * TICKS_PER_TURN);
	update_game_time(TICKS_PER_TURN);
	EXPECT_EQ(get_incoming_command_queue_free_space(), empty);
}

// The editor registers no action procedure and its clock runs no action:
// every action of the sample map, and one that would run at once in a game,
// keeps its flags, its next trigger time and its parameters.
TEST_F(EditorClock, RunsNoMapAction)
{
	EXPECT_EQ(get_map_action_procedure_count(), 0);
	int16_t eager = new_map_action(int16_t(NONE));
	ASSERT_NE(eager, NONE);
	set_map_action_type(eager, four_cc("chic"));
	get_map_action(eager)->flags |= _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
	auto take_actions = [](void)
	{
		std::vector<uint8_t> bytes;
		for (int16_t i = 0; i < get_map_action_count(); ++i)
		{
			const map_action *action = get_map_action_if_used(i);
			if (!action) continue;
			const uint8_t *record = reinterpret_cast<const uint8_t *>(action);
			bytes.insert(bytes.end(), record, record + sizeof(map_action));
		}
		const uint8_t *parameters = get_map_action_parameter_buffer(0);
		bytes.insert(bytes.end(), parameters, parameters + get_map_action_parameter_buffer_size());
		return bytes;
	};
	ASSERT_GE(get_map_action_count(), 4);
	const std::vector<uint8_t> before = take_actions();
	run_editor_ticks(300);
	EXPECT_TRUE(take_actions() == before);
	EXPECT_FALSE(get_map_action(eager)->flags & _map_action_active_flag);
}

// The scripted map opened in the editor: the clock runs none of its actions,
// which stay as they were loaded, inactive, whatever their trigger times say.
class EditorClockOnTheScriptedMap : public EditorClock
{
  protected:
	tag enter_map_folder(void) override
	{
		return enter_sample_map_folder(true);
	}
};

TEST_F(EditorClockOnTheScriptedMap, RunsNoneOfTheScriptsActions)
{
	EXPECT_EQ(get_map_action_procedure_count(), 0);
	std::vector<map_action> actions_before;
	for (int16_t i = 0; i < get_map_action_count(); ++i)
		if (const map_action *action = get_map_action_if_used(i)) actions_before.push_back(*action);
	ASSERT_GE(actions_before.size(), 10u) << "the scripted map has an action of every played procedure";
	const uint8_t *parameters = get_map_action_parameter_buffer(0);
	const std::vector<uint8_t> parameters_before(parameters, parameters + get_map_action_parameter_buffer_size());

	run_editor_ticks(300);

	size_t at = 0;
	for (int16_t i = 0; i < get_map_action_count(); ++i)
	{
		const map_action *action = get_map_action_if_used(i);
		if (!action) continue;
		ASSERT_LT(at, actions_before.size());
		EXPECT_EQ(std::memcmp(action, &actions_before[at], sizeof(map_action)), 0) << "action #" << i;
		EXPECT_FALSE(action->flags & _map_action_active_flag) << "action #" << i;
		++at;
	}
	EXPECT_EQ(at, actions_before.size());
	parameters = get_map_action_parameter_buffer(0);
	EXPECT_TRUE(
		std::vector<uint8_t>(parameters, parameters + get_map_action_parameter_buffer_size()) == parameters_before);
}
