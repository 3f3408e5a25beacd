// The unit selection in the running single-player level: the gesture machine
// driven by action-queue entries as the input task makes them, against the
// last frame drawn (picking matches the drawn surfaces), and the command
// records its orders leave in the outgoing queue.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/interface/action_queue.h"
#include "engine/map/objects.h"
#include "engine/shell/selection.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/players/alliances.h"
#include "engine/interface/console_menu.h"
#include "engine/graphics/bitmap_text.h"
#include "front_end_fixture.h"
#include "render/pick.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/units/monster_definitions.h"
#include "render/render.h"
#include "engine/graphics/screen.h"
#include "engine/camera/observer.h"

namespace
{
struct screen_unit
{
	int16_t monster;
	int16_t x, y;
};

class Selection : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		if (HasFatalFailure()) return;
		ASSERT_TRUE(start_new_single_player_game(scripted_map, true));
		// Entering the map drops what was queued before it: the frames come after.
		pass();
		pass(2);
		pass(2);
		ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
		ASSERT_TRUE(selection_is_initialized());
		look_at(true);
		drain_outgoing();
	}

	// Turns the camera to the local player's units (or the others') and draws
	// frames there.
	void look_at(bool own)
	{
		// The first unit of the side and those within 4096 world units of it.
		monster_list list = {};
		data_array *array = get_monster_data_array();
		const object_data *first = nullptr;
		for (int16_t i = 0; i < array->count && list.count < MAXIMUM_NUMBER_OF_SELECTED_MONSTERS; ++i)
		{
			const monster_data *monster = get_monster_data_if_used(i);
			if (!monster || bool(get_monster_control_flags(i) & _monster_commandable_by_local_player) != own) continue;
			const object_data *object = get_object(monster->object_index);
			if (!first) first = object;
			if (std::abs(object->location.location.x - first->location.location.x) < 4096 &&
				std::abs(object->location.location.y - first->location.location.y) < 4096)
				list.monsters[list.count++] = i;
		}
		center_observer_on_monsters(&list);
		pass(2);
		pass(2);
		find_units_on_screen();
	}

	void look_at_enemies(void)
	{
		look_at(false);
	}

	// Where each unit lies under the pointer in the last frame: the first
	// direct (not near) hit found on a 4-pixel grid.
	void find_units_on_screen(void)
	{
		units.clear();
		std::map<int16_t, screen_unit> found;
		for (int16_t y = 20; y < 400; y += 8)
			for (int16_t x = 20; x < 620; x += 8)
			{
				pick_data pick = {};
				start_pick_by_point(&pick, x, y, _pick_objects_flag);
				if (pick_next(&pick) != _pick_object) continue;
				const object_data *object = get_object_if_used(pick.object);
				if (!object || object->owner != _object_is_unit || pick.object_near) continue;
				if (!found.count(object->owner_index)) found[object->owner_index] = {object->owner_index, x, y};
			}
		for (const auto &one : found) units.push_back(one.second);
	}

	std::vector<screen_unit> own_units(void) const
	{
		std::vector<screen_unit> own;
		for (const screen_unit &one : units)
			if (get_monster_control_flags(one.monster) & _monster_commandable_by_local_player) own.push_back(one);
		return own;
	}

	std::vector<screen_unit> enemy_units(void) const
	{
		std::vector<screen_unit> enemies;
		for (const screen_unit &one : units)
			if (!(get_monster_control_flags(one.monster) & _monster_on_local_or_allied_team)) enemies.push_back(one);
		return enemies;
	}

	void drain_outgoing(void)
	{
		command_buffer buffer;
		while (dequeue_outgoing_command(&buffer))
		{
		}
	}

	// The verbs of the records waiting in the outgoing queue, and the last
	// record kept.
	std::vector<int> take_outgoing(command_buffer *last = nullptr)
	{
		std::vector<int> verbs;
		command_buffer buffer;
		while (dequeue_outgoing_command(&buffer))
		{
			verbs.push_back(buffer.header()->verb);
			if (last) *last = buffer;
		}
		return verbs;
	}

	// One entry straight into the selection, stamped with the clock kept here.
	void feed(int16_t x, int16_t y, std::initializer_list<int16_t> flags)
	{
		action_queue_entry entry = blank_entry();
		entry.time = clock++;
		entry.mouse_x = x;
		entry.mouse_y = y;
		for (int16_t flag : flags) set_action_flag(&entry, flag, true);
		update_selection(&entry);
	}

	void click(int16_t x, int16_t y, std::initializer_list<int16_t> modifiers = {})
	{
		press(x, y, modifiers);
		release(x, y);
	}

	// A point of open ground at least 40 pixels from every unit found.
	bool find_ground(int16_t *gx, int16_t *gy)
	{
		for (int16_t y = 300; y > 60; y -= 10)
			for (int16_t x = 100; x < 540; x += 10)
			{
				bool clear = true;
				for (const screen_unit &one : units)
					if (std::abs(one.x - x) < 40 && std::abs(one.y - y) < 40) clear = false;
				if (!clear) continue;
				pick_data pick = {};
				start_pick_by_point(&pick, x, y, 0x1AC);
				if (pick_next(&pick) != _pick_mesh_triangle) continue;
				*gx = x;
				*gy = y;
				return true;
			}
		return false;
	}

	void press(int16_t x, int16_t y, std::initializer_list<int16_t> modifiers = {})
	{
		action_queue_entry entry = blank_entry();
		entry.time = clock++;
		entry.mouse_x = x;
		entry.mouse_y = y;
		set_action_flag(&entry, _left_button_action_flag, true);
		set_action_flag(&entry, _left_button_pressed_action_flag, true);
		for (int16_t flag : modifiers) set_action_flag(&entry, flag, true);
		update_selection(&entry);
	}

	void drag(int16_t x, int16_t y, std::initializer_list<int16_t> modifiers = {})
	{
		action_queue_entry entry = blank_entry();
		entry.time = clock++;
		entry.mouse_x = x;
		entry.mouse_y = y;
		set_action_flag(&entry, _left_button_action_flag, true);
		for (int16_t flag : modifiers) set_action_flag(&entry, flag, true);
		update_selection(&entry);
	}

	void release(int16_t x, int16_t y)
	{
		feed(x, y, {});
	}

	std::vector<int16_t> selection(void) const
	{
		std::vector<int16_t> list;
		for (int16_t i = 0; i < get_selection_count(); ++i) list.push_back(get_selected_monster(i));
		return list;
	}

	std::vector<screen_unit> units;
	int32_t clock = 1000;
};

TEST_F(Selection, TheLevelShowsUnitsOfBothSides)
{
	EXPECT_GE(own_units().size(), 2u) << units.size() << " units on screen";
	look_at_enemies();
	EXPECT_GE(enemy_units().size(), 1u);
}
} // namespace

namespace
{
// What a record carries, decoded.
struct order
{
	int verb = NONE;
	int16_t flags = 0;
	int16_t general_type = NONE;
	int16_t units = 0;
	int16_t targets = 0;
	int16_t waypoints = 0;
};

order decode_order(command_buffer *buffer)
{
	order one;
	command_cursor cursor;
	command_header *record = buffer->header();
	one.verb = record->verb;
	begin_command_decoding(&cursor, record, record->verb);
	int16_t count = 0;
	switch (record->verb)
	{
	case _general_command:
	{
		auto *data = static_cast<general_command_data *>(decode_command_data(&cursor, 4, general_command_data_bs_data));
		if (data) one.general_type = data->type;
		decode_command_array(&cursor, &one.units, 2, identifier_bs_data);
		break;
	}
	case _movement_command:
	{
		auto *data =
			static_cast<movement_command_data *>(decode_command_data(&cursor, 8, movement_command_data_bs_data));
		if (data) one.flags = data->flags;
		decode_command_array(&cursor, &one.units, 2, identifier_bs_data);
		decode_command_array(&cursor, &one.waypoints, 8, waypoint_bs_data);
		break;
	}
	case _target_command:
	{
		auto *data = static_cast<int16_t *>(decode_command_data(&cursor, 2, flags_command_data_bs_data));
		if (data) one.flags = *data;
		decode_command_array(&cursor, &one.units, 2, identifier_bs_data);
		decode_command_array(&cursor, &one.targets, 2, identifier_bs_data);
		break;
	}
	default: (void)count; break;
	}
	return one;
}
} // namespace

TEST_F(Selection, GesturesAsATable)
{
	std::vector<screen_unit> own = own_units();
	ASSERT_GE(own.size(), 2u);
	int16_t gx, gy;
	ASSERT_TRUE(find_ground(&gx, &gy));
	const screen_unit a = own[0], b = own[1];
	const int16_t L = _left_button_action_flag, P = _left_button_pressed_action_flag,
				  D = _left_double_click_action_flag, S = _shift_modifier_action_flag;
	struct step
	{
		int16_t x, y;
		std::vector<int16_t> flags;
		int32_t ticks_later; // before this entry
	};
	struct gesture_case
	{
		const char *name;
		std::vector<step> steps;
		std::vector<int16_t> selected; // exactly these, in order (NONE: do not check)
		int16_t state;
	};
	auto at = [](const screen_unit &u, std::vector<int16_t> flags, int32_t later = 1) {
		return step{u.x, u.y, flags, later};
	};
	const gesture_case table[] = {
		{"a click selects the unit alone", {at(a, {L, P}), at(a, {})}, {a.monster}, _selection_idle},
		{"a press on the unit holds it while the button is down", {at(a, {L, P})}, {a.monster}, _selection_pressed},
		{"Shift-click adds", {at(a, {L, P}), at(a, {}), at(b, {L, P, S}), at(b, {S})}, {a.monster, b.monster},
			_selection_idle},
		{"Shift-click again removes",
			{at(a, {L, P}), at(a, {}), at(b, {L, P, S}), at(b, {S}), at(a, {L, P, S}), at(a, {S})}, {b.monster},
			_selection_idle},
		{"a click on the ground with nothing selected does nothing", {{gx, gy, {L, P}, 1}, {gx, gy, {}, 1}}, {},
			_selection_idle},
		{"moving 7 pixels is no band yet", {{gx, gy, {L, P}, 1}, {int16_t(gx + 7), int16_t(gy + 7), {L}, 1}}, {},
			_selection_pressed_on_ground},
		{"moving 8 pixels starts a band", {{gx, gy, {L, P}, 1}, {int16_t(gx + 8), gy, {L}, 1}}, {}, _selection_band},
		{"a band over the whole view takes the own units", {{8, 408, {L, P}, 1}, {632, 8, {L}, 1}, {632, 8, {}, 1}},
			{NONE}, _selection_idle},
		{"with units selected a quick drag on the ground is a facing drag",
			{at(a, {L, P}), at(a, {}), {gx, gy, {L, P}, 1}, {int16_t(gx + 20), gy, {L}, 1}}, {a.monster},
			_selection_facing_drag},
		{"a drag held past 15 ticks becomes a band",
			{at(a, {L, P}), at(a, {}), {gx, gy, {L, P}, 1}, {int16_t(gx + 20), gy, {L}, 16}}, {NONE}, _selection_band},
		{"a double click in time selects the same kind nearby", {at(a, {L, P}), at(a, {}), at(a, {L, P, D}, 3)}, {NONE},
			_selection_done},
		{"a double click too late is a new click", {at(a, {L, P}), at(a, {}), at(a, {L, P, D}, 11)}, {a.monster},
			_selection_pressed},
		{"clearing the selection", {at(a, {L, P}), at(a, {}), at(a, {_clear_selection_action_flag})}, {},
			_selection_done},
	};
	for (const gesture_case &one : table)
	{
		SCOPED_TRACE(one.name);
		// Every case starts from nothing selected, idle.
		deselect_all_monsters();
		feed(600, 400, {});
		clock += 30;
		for (const step &s : one.steps)
		{
			clock += s.ticks_later - 1;
			action_queue_entry entry = blank_entry();
			entry.time = clock++;
			entry.mouse_x = s.x;
			entry.mouse_y = s.y;
			for (int16_t flag : s.flags) set_action_flag(&entry, flag, true);
			update_selection(&entry);
		}
		EXPECT_EQ(get_selection_globals()->state, one.state);
		if (one.selected.size() != 1 || one.selected[0] != NONE) EXPECT_EQ(selection(), one.selected);
		// The mark the renderer draws follows the list.
		for (int16_t unit : selection())
			EXPECT_TRUE(get_object(get_monster_data(unit)->object_index)->flags & _object_selected_flag);
		// Release every button before the next case.
		feed(600, 400, {});
		drain_outgoing();
	}
}

TEST_F(Selection, ABandTakesOnlyCommandableUnitsAndTheDoubleClickTheSameKind)
{
	std::vector<screen_unit> own = own_units();
	ASSERT_GE(own.size(), 2u);
	press(8, 408);
	drag(632, 8);
	release(632, 8);
	std::vector<int16_t> picked = selection();
	EXPECT_GE(picked.size(), own.size() < 30 ? own.size() : 30u);
	for (int16_t unit : picked)
		EXPECT_TRUE(get_monster_control_flags(unit) & _monster_commandable_by_local_player) << unit;
	for (int16_t unit : picked) EXPECT_EQ(get_monster_data(unit)->team_index, get_local_team_index());
	// The double click: everything of the clicked unit's kind and owner nearby.
	deselect_all_monsters();
	click(own[0].x, own[0].y);
	feed(own[0].x, own[0].y,
		{_left_button_action_flag, _left_button_pressed_action_flag, _left_double_click_action_flag});
	feed(own[0].x, own[0].y, {});
	const monster_data *clicked = get_monster_data(own[0].monster);
	EXPECT_GE(get_selection_count(), 1);
	for (int16_t unit : selection())
	{
		EXPECT_EQ(get_monster_data(unit)->owner_player_index, clicked->owner_player_index);
		EXPECT_EQ(get_monster_definition(get_monster_data(unit)->monster_definition_index)->collection_index,
			get_monster_definition(clicked->monster_definition_index)->collection_index);
	}
}

TEST_F(Selection, OrdersLeaveTheRightRecords)
{
	std::vector<screen_unit> own = own_units();
	ASSERT_GE(own.size(), 2u);
	int16_t gx, gy;
	ASSERT_TRUE(find_ground(&gx, &gy));
	command_buffer last;

	// A click on the ground moves the selection there: one record, one waypoint.
	click(own[0].x, own[0].y);
	drain_outgoing();
	click(gx, gy);
	std::vector<int> verbs = take_outgoing(&last);
	ASSERT_EQ(verbs, std::vector<int>{_movement_command});
	order move = decode_order(&last);
	EXPECT_EQ(move.units, 1);
	EXPECT_EQ(move.waypoints, 1);
	// The player's orders go out as nobody's: the clock stamps them.
	EXPECT_EQ(last.header()->player_index, uint8_t(COMMAND_NO_PLAYER));
	EXPECT_FALSE(move.flags & _movement_has_final_facing_flag);

	// Shift-clicks collect waypoints; the click without Shift sends them all.
	for (int i = 0; i < 10; ++i) feed(600, 400, {});
	click(int16_t(gx - 60), gy, {_shift_modifier_action_flag});
	click(int16_t(gx + 60), gy, {_shift_modifier_action_flag});
	EXPECT_TRUE(take_outgoing().empty());
	EXPECT_EQ(get_selection_globals()->waypoint_count, 2);
	click(gx, int16_t(gy - 40));
	ASSERT_EQ(take_outgoing(&last), std::vector<int>{_movement_command});
	EXPECT_EQ(decode_order(&last).waypoints, 3);

	// A quick drag gives the facing.
	press(gx, gy);
	drag(int16_t(gx + 30), gy);
	release(int16_t(gx + 30), gy);
	ASSERT_EQ(take_outgoing(&last), std::vector<int>{_movement_command});
	EXPECT_TRUE(decode_order(&last).flags & _movement_has_final_facing_flag);

	// A click on an enemy attacks it.
	look_at_enemies();
	std::vector<screen_unit> enemies = enemy_units();
	ASSERT_GE(enemies.size(), 1u);
	ASSERT_EQ(get_selection_count(), 1);
	click(enemies[0].x, enemies[0].y);
	ASSERT_EQ(take_outgoing(&last), std::vector<int>{_target_command});
	order attack = decode_order(&last);
	EXPECT_EQ(attack.units, 1);
	EXPECT_GE(attack.targets, 1);
	EXPECT_TRUE(get_object(get_monster_data(enemies[0].monster)->object_index)->flags & _object_targeted_flag);

	// The command keys: each a general command of its type for the selection.
	struct key_case
	{
		int16_t flag;
		int16_t type;
	};
	const key_case keys[] = {
		{_stop_action_flag, _general_command_stop},
		{_scatter_action_flag, _general_command_scatter},
		{_retreat_action_flag, _general_command_retreat},
		{_stand_ground_action_flag, _general_command_stand_ground},
		{_taunt_action_flag, _general_command_taunt},
	};
	for (const key_case &key : keys)
	{
		SCOPED_TRACE(key.type);
		feed(600, 400, {key.flag});
		ASSERT_EQ(take_outgoing(&last), std::vector<int>{_general_command});
		EXPECT_EQ(decode_order(&last).general_type, key.type);
	}
	// Nothing selected, no order.
	deselect_all_monsters();
	feed(600, 400, {_stop_action_flag});
	EXPECT_TRUE(take_outgoing().empty());
}

TEST_F(Selection, FormationKeysAndPresets)
{
	std::vector<screen_unit> own = own_units();
	ASSERT_GE(own.size(), 2u);
	click(own[0].x, own[0].y);
	click(own[1].x, own[1].y, {_shift_modifier_action_flag});
	ASSERT_EQ(get_selection_count(), 2);

	// A number key outside preset mode picks the formation.
	action_queue_entry key = blank_entry();
	set_action_flag(&key, _number_key_pressed_action_flag, true);
	set_action_flag_value(&key, _number_key_action_flag, 3);
	key.time = clock++;
	update_selection(&key);
	EXPECT_EQ(get_selection_formation(), 3);
	EXPECT_EQ(get_monster_data(own[0].monster)->formation_index, 3);
	EXPECT_EQ(get_common_formation(), 3);
	EXPECT_EQ(get_command_mode(), _command_mode_formation);

	// Preset mode: holding 5 for 16 ticks stores the selection there...
	feed(600, 400, {_command_mode_0_action_flag});
	ASSERT_EQ(get_command_mode(), _command_mode_preset);
	drain_outgoing();
	action_queue_entry hold = blank_entry();
	set_action_flag(&hold, _command_mode_0_held_action_flag, true);
	set_action_flag_value(&hold, _number_key_action_flag, 5);
	for (int i = 0; i < 15; ++i)
	{
		hold.time = clock++;
		update_selection(&hold);
	}
	EXPECT_EQ(get_selection_preset(5)->count, 0) << "stored too early";
	hold.time = clock++;
	update_selection(&hold);
	ASSERT_EQ(get_selection_preset(5)->count, 2);
	command_buffer last;
	ASSERT_EQ(take_outgoing(&last), std::vector<int>{_preset_selection_command});
	EXPECT_EQ(get_command_mode(), _command_mode_none);

	// The preset travels in its record: replayed (as a recording plays the
	// local player's records back) into a game that lost it, it comes back.
	// Saved games are not built; this record is what keeps presets today.
	const monster_list stored = *get_selection_preset(5);
	set_selection_preset(5, 0, nullptr);
	ASSERT_EQ(get_selection_preset(5)->count, 0);
	const int16_t type = get_game_data()->type;
	get_game_data()->type = _game_type_playback;
	last.header()->player_index = uint8_t(get_local_player_index());
	execute_command(last.header(), int16_t(NONE));
	get_game_data()->type = type;
	ASSERT_EQ(get_selection_preset(5)->count, stored.count);
	for (int16_t i = 0; i < stored.count; ++i) EXPECT_EQ(get_selection_preset(5)->monsters[i], stored.monsters[i]);

	// ...and a tap recalls it (the recall ends the mode).
	deselect_all_monsters();
	feed(600, 400, {_command_mode_0_action_flag});
	action_queue_entry tap = blank_entry();
	set_action_flag(&tap, _command_mode_0_held_action_flag, true);
	set_action_flag_value(&tap, _number_key_action_flag, 5);
	tap.time = clock++;
	update_selection(&tap);
	EXPECT_EQ(get_selection_count(), 2);
	EXPECT_EQ(get_command_mode(), _command_mode_none);

	// Tapping Alt: the mode lasts while it is held and ends on the ninth tick after.
	feed(600, 400, {_command_mode_0_action_flag, _command_mode_0_held_action_flag});
	feed(600, 400, {_command_mode_0_held_action_flag});
	for (int i = 0; i < 8; ++i)
	{
		feed(600, 400, {});
		EXPECT_EQ(get_command_mode(), _command_mode_preset) << i;
	}
	feed(600, 400, {});
	EXPECT_EQ(get_command_mode(), _command_mode_none);

	// The next-preset key selects the preset holding the selection (cycling
	// with one non-empty preset comes back to it); forgetting empties it.
	deselect_all_monsters();
	click(own[0].x, own[0].y);
	feed(600, 400, {_next_preset_action_flag});
	EXPECT_EQ(get_selection_count(), 2);
	feed(600, 400, {_forget_preset_action_flag});
	EXPECT_EQ(get_selection_preset(5)->count, 0);
	EXPECT_EQ(get_selection_count(), 0);

	// A replayed preset record fills the preset from identifiers; a unit that
	// is gone is dropped.
	int16_t identifiers[3];
	int16_t indices[2] = {own[0].monster, own[1].monster};
	translate_monster_indices_to_identifiers(indices, identifiers, 2);
	identifiers[2] = 0x7FFF;
	set_selection_preset(7, 3, identifiers);
	EXPECT_EQ(get_selection_preset(7)->count, 2);
	set_selection_preset(16, 3, identifiers);
	set_selection_preset(-1, 3, identifiers);
}

TEST_F(Selection, ADeadUnitLeavesTheSelectionAndThePresets)
{
	std::vector<screen_unit> own = own_units();
	ASSERT_GE(own.size(), 2u);
	click(own[0].x, own[0].y);
	click(own[1].x, own[1].y, {_shift_modifier_action_flag});
	store_selection_preset(2);
	delete_monster(own[0].monster, true);
	EXPECT_EQ(selection(), std::vector<int16_t>{own[1].monster});
	EXPECT_EQ(get_selection_preset(2)->count, 1);
	EXPECT_EQ(get_selection_preset(2)->monsters[0], own[1].monster);
}

// The console menu lists what exists now: the other teams with players (a
// check mark before an ally), or the other players of the local team.
TEST_F(Selection, TheConsoleMenuRowsComeFromThePlayersAndTeams)
{
	char rows[8][80];
	set_console_menu(_console_menu_team_players);
	EXPECT_EQ(get_console_menu_rows(rows, 8), 0) << "the light's team has one player";
	set_console_menu(_console_menu_teams);
	ASSERT_EQ(get_console_menu_rows(rows, 8), 1);
	const int16_t other_team = int16_t(get_local_team_index() == 0 ? 1 : 0);
	const player_data *leader = get_player_data(get_team_data(other_team)->captain);
	EXPECT_EQ(std::string(rows[0]), std::string("1.  ") + leader->appearance.name);
	set_alliance(get_local_team_index(), other_team, true);
	ASSERT_EQ(get_console_menu_rows(rows, 8), 1);
	EXPECT_EQ(std::string(rows[0]), std::string("1. ") + get_check_mark_string() + leader->appearance.name);
	set_alliance(get_local_team_index(), other_team, false);
	// Drawn over a frame without a halt.
	pass();
	set_console_menu(_console_menu_none);
}
