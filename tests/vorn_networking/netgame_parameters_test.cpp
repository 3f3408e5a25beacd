// The game parameters dialog over the sample dialog and maps: a description
// shown and read back unchanged, the player's changes read into it, stored
// values pulled into range, the mode with the two computer sides, and the
// dialog run as the player runs it (OK and Cancel).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/dialog_fixture.h"
#include "bitmap_dialogs/double_arrow_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "engine/shell/game_controls.h"
#include "sample_data.h"
#include "sample_front_end_data.h"
#include "sample_value_dialog_data.h"
#include "vorn_networking/netgame_parameters_dialog.h"
#include "vorn_networking/vorn_networking.h"

namespace
{
// Drives the dialog in two ways. Most tests open it and call its set-up, item and read functions
// directly on a description; the last one runs it modally, with scripted_turn as the idle
// procedure taking one of these steps each turn. Both work on the sample maps and tags that the
// fixture writes, and on a flag that stands for a restricted room.
typedef std::function<void(dialog_data *)> dialog_step;
std::deque<dialog_step> script;

// Each turn of the modal dialog takes the next step (a pressed button's
// flash first runs out); with none left it is cancelled.
void scripted_turn(void)
{
	// The idle procedure may be called while no modal dialog is up, and then no step may be used
	// up.
	dialog_data *dialog = get_modal_dialog();
	if (!dialog) return;
	if (dialog->flash_item != NONE)
	{
		// A button pressed flashes for a few polls before it counts.
		action_queue_entry poll = {};
		// With NONE in both codes the event carries no key, so it only lets the flash run on.
		poll.character = poll.key_code = int16_t(NONE);
		dispatch_dialog_event(&poll);
		return;
	}
	// Cancelling when the steps have run out ends the modal loop, so a script that is too short
	// fails its test instead of hanging it.
	if (script.empty())
	{
		click_dialog_item(dialog, nullptr, _net_parameters_cancel_item);
		return;
	}
	// The step is copied and taken off the queue before it runs, because it may end the dialog.
	dialog_step step = script.front();
	script.pop_front();
	step(dialog);
}

// The hook below takes no arguments, so a test tells it what to answer through this variable.
bool restricted = false;
bool in_restricted_room(void)
{
	return restricted;
}

class NetGameParameters : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;
	tag forest = tag(NONE), village = tag(NONE);

	// The order matters: the sample maps and tags have to be written before the entry point cache
	// is built, and the cache has to be built before the two maps can be looked up by name.
	void SetUp() override
	{
		DialogTest::SetUp();
		ASSERT_TRUE(write_sample_entry_point_maps());
		for (const sample_tag &sample : get_sample_front_end_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
		const sample_tag *lists = nullptr;
		int32_t count = get_sample_string_lists(&lists);
		for (int32_t i = 0; i < count; ++i) ASSERT_NE(write_sample_local_tag(&lists[i]), NONE);
		initialize_string_definitions_for_new_map();
		ASSERT_TRUE(register_game_control_types());
		ASSERT_TRUE(build_entry_point_cache());
		forest = map_named("301 Forest heart");
		village = map_named("50 The burning village");
		restricted = false;
		// Only the restricted room question is answered; the other hooks stay empty. The table is
		// static so that it outlives SetUp.
		static const network_lobby_hooks hooks = {
			nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, in_restricted_room};
		install_network_lobby_hooks(&hooks);
		script.clear();
	}

	void TearDown() override
	{
		script.clear();
		install_network_lobby_hooks(nullptr);
		// A failed ASSERT in SetUp returns before the cache is built, and TearDown still runs
		// then, hence the question.
		if (entry_point_cache_is_built()) dispose_entry_point_cache();
		DialogTest::TearDown();
	}

	// Searches the cache by the entry's full name, skipping indices that give no entry. A missing
	// map is reported as a failure and yields NONE, since ASSERT cannot be used in a function that
	// returns a value.
	static tag map_named(const char *name)
	{
		for (int16_t n = 0; n < get_entry_point_cache_count(); ++n)
			if (const entry_point_data *entry = get_entry_point_cache_entry(n))
				if (std::string(entry->name) == name) return entry->map_tag;
		ADD_FAILURE() << name << " is not among the sample maps";
		return tag(NONE);
	}

	// A game on the forest map that every item of the dialog says something of.
	net_game_description make_description(void)
	{
		new_game_parameter_data parameters = {};
		set_default_new_game_data(&parameters, _game_type_network, forest);
		parameters.net_game_type = 1; // the forest map's one scoring type
		parameters.time_limit = 36000;
		parameters.placement_time = 900;
		parameters.maximum_players = 6;
		parameters.team_setup_limit = int16_t(NONE);
		parameters.difficulty_level = 3;
		// The version flag here is what makes the description read as version 3 in the last test.
		parameters.option_flags = _net_game_option_teams_allowed_flag | _net_game_option_2000_flag |
			_net_game_option_host_watches_flag | _net_game_option_version_3_flag;
		net_game_description description;
		build_net_game_description(&description, "Forest fight", "secret", &parameters, DEFAULT_NET_GAME_PORT, 0, 3);
		return description;
	}

	// Returns null when the dialog could not be made, so callers assert on the result before they
	// touch any item.
	dialog_data *open(net_game_description *description)
	{
		dialog = new_dialog(NET_GAME_PARAMETERS_DIALOG, nullptr, nullptr, 0, 0);
		EXPECT_NE(dialog, nullptr);
		if (dialog) set_up_net_game_parameters_dialog(dialog, description, _net_parameters_from_lobby);
		return dialog;
	}
};
} // namespace

TEST_F(NetGameParameters, TheDialogShowsADescriptionAndReadsItBackUnchanged)
{
	net_game_description description = make_description();
	// The dialog gets a copy, so that the original can serve as the expected values even if
	// setting up changes what it is given.
	net_game_description shown = description;
	ASSERT_NE(open(&shown), nullptr);
	// Reading starts from the description that was shown. Fields for which the dialog has no item,
	// such as the port and the player count, must come through as they were.
	net_game_description read = shown;
	read_net_game_parameters_dialog(dialog, &read);
	const new_game_parameter_data &before = description.parameters, &after = read.parameters;
	EXPECT_STREQ(read.game_name, "Forest fight");
	EXPECT_STREQ(read.password, "secret");
	EXPECT_EQ(read.flags & _net_game_has_password_flag, _net_game_has_password_flag);
	EXPECT_STREQ(read.map_name, "301 Forest heart");
	EXPECT_EQ(after.scenario_tag, before.scenario_tag);
	EXPECT_EQ(after.net_game_type, before.net_game_type);
	EXPECT_EQ(after.time_limit, before.time_limit);
	EXPECT_EQ(after.placement_time, before.placement_time);
	EXPECT_EQ(after.maximum_players, before.maximum_players);
	EXPECT_EQ(after.team_setup_limit, before.team_setup_limit);
	EXPECT_EQ(after.difficulty_level, before.difficulty_level);
	EXPECT_EQ(after.option_flags, before.option_flags);
	EXPECT_EQ(read.port, description.port);
	EXPECT_EQ(read.player_count, description.player_count);
}

TEST_F(NetGameParameters, ThePlayersChangesAreReadIntoTheDescription)
{
	net_game_description copy = make_description();
	ASSERT_NE(open(&copy), nullptr);
	set_double_arrow_values(dialog, _net_parameters_time_limit_item, -1, -1, 54000);
	// Boxes 31 and 33 belong to the 2000 and host-watches options: with both cleared, just the
	// teams and version flags of the original four are left.
	set_checkbox_value(dialog, 31, false);
	set_checkbox_value(dialog, 33, false);
	set_checkbox_value(dialog, _net_parameters_placement_item, false);
	ASSERT_TRUE(select_string_list_value(dialog, _net_parameters_difficulty_item, 1));
	set_edittext_control_text(dialog, _net_parameters_password_item, "");
	// The call names the time limit item, yet every change made above is read: one changed item
	// makes the handler read the whole dialog.
	handle_net_game_parameters_item(dialog, _net_parameters_time_limit_item, &copy, _net_parameters_from_lobby);
	EXPECT_EQ(copy.parameters.time_limit, 54000);
	EXPECT_EQ(copy.parameters.placement_time, 0);
	EXPECT_EQ(copy.parameters.difficulty_level, 1);
	// Clearing the password text must also clear the password flag, which is checked below with
	// the options.
	EXPECT_EQ(
		copy.parameters.option_flags, uint32_t(_net_game_option_teams_allowed_flag | _net_game_option_version_3_flag));
	EXPECT_EQ(copy.password[0], 0);
	EXPECT_EQ(copy.flags & _net_game_has_password_flag, 0);

	// Another map offers other scoring types: the village only the first.
	fill_net_map_list(dialog, village, false);
	// The game had scoring type 1, which the village does not offer, so choosing that map also
	// moves the scoring to type 0.
	handle_net_game_parameters_item(dialog, _net_parameters_maps_item, &copy, _net_parameters_from_lobby);
	EXPECT_EQ(copy.parameters.scenario_tag, village);
	EXPECT_STREQ(copy.map_name, "50 The burning village");
	EXPECT_EQ(copy.parameters.net_game_type, 0);

	// OK: at least two players, the replay mark of the game as it was, and
	// the marks of an accepted description of this version.
	set_double_arrow_values(dialog, _net_parameters_players_item, -1, -1, 1);
	handle_net_game_parameters_item(dialog, _net_parameters_players_item, &copy, _net_parameters_from_lobby);
	// While the dialog is open a count of 1 is kept as the player set it; only accepting raises it
	// to 2.
	EXPECT_EQ(copy.parameters.maximum_players, 1);
	net_game_description accepted = {};
	// The accepted description is a separate record. The replay flag is not in the edited copy and
	// reaches the result through the last argument.
	accept_net_game_parameters(dialog, &copy, &accepted, _net_game_option_replay_flag);
	EXPECT_EQ(accepted.parameters.maximum_players, 2);
	EXPECT_EQ(accepted.parameters.option_flags,
		uint32_t(_net_game_option_teams_allowed_flag | _net_game_option_version_3_flag | _net_game_option_replay_flag |
			_net_game_option_accepted_flag));
	EXPECT_EQ(accepted.parameters.unused_42, 0) << "no plug-in holds the sample maps";
}

TEST_F(NetGameParameters, StoredTimeLimitsArePulledIntoRange)
{
	// The limit lies between 1800 and 162000, and a restricted room raises the lower end to 10800.
	// So 600 becomes 1800 or 10800 depending on the room, 200000 drops to 162000, 54000 stays, and
	// -1 is treated as too small rather than as no limit.
	struct case_data
	{
		int32_t stored;
		bool restricted;
		int32_t shown;
	} cases[] = {
		{600, false, 1800}, {600, true, 10800}, {200000, false, 162000}, {54000, true, 54000}, {-1, false, 1800}};
	for (const case_data &c : cases)
	{
		// Must be set before the dialog is opened, since the set-up asks the hook which items to
		// offer.
		restricted = c.restricted;
		// The rule is checked twice: on its own here, and below as the value the opened dialog
		// shows.
		EXPECT_EQ(clamp_net_time_limit(c.stored, c.restricted), c.shown) << c.stored;
		net_game_description description = make_description();
		description.parameters.time_limit = c.stored;
		ASSERT_NE(open(&description), nullptr);
		EXPECT_EQ(get_double_arrow_value(dialog, _net_parameters_time_limit_item), c.shown) << c.stored;
		// A restricted room offers neither the computer sides nor option 0x100000.
		EXPECT_EQ(dialog_item_is_visible(dialog, _net_parameters_extra_sides_item), !c.restricted);
		// Every row opens a dialog of its own, so this one goes before the next is made.
		dispose_dialog(dialog);
	}
}

TEST_F(NetGameParameters, TheModeWithTwoComputerSidesPlaysItsScoringWithoutTimeLimit)
{
	net_game_description copy = make_description();
	// Set beforehand so that the test can see the mode clear it.
	copy.parameters.option_flags |= _net_game_option_100000_flag;
	ASSERT_NE(open(&copy), nullptr);
	set_checkbox_value(dialog, _net_parameters_extra_sides_item, true);
	handle_net_game_parameters_item(dialog, _net_parameters_extra_sides_item, &copy, _net_parameters_from_lobby);
	EXPECT_EQ(copy.parameters.net_game_type, EXTRA_SIDES_SCORING_TYPE);
	// The mode stores NONE, meaning no time limit, and drops the placement time of 900 as well.
	EXPECT_EQ(copy.parameters.time_limit, NONE);
	EXPECT_EQ(copy.parameters.placement_time, 0);
	EXPECT_NE(copy.parameters.option_flags & _net_game_option_extra_sides_flag, 0u);
	EXPECT_EQ(copy.parameters.option_flags & _net_game_option_100000_flag, 0u);
	// The mode settles these items itself, so the player must not be able to change them while it
	// is on.
	for (int16_t item : {_net_parameters_time_limit_item, _net_parameters_teams_item, _net_parameters_scoring_item,
			 _net_parameters_option_35_item})
		EXPECT_FALSE(dialog_item_is_enabled(dialog, item)) << "item " << item;
	// Back to an ordinary game: the items come back.
	set_checkbox_value(dialog, _net_parameters_extra_sides_item, false);
	handle_net_game_parameters_item(dialog, _net_parameters_extra_sides_item, &copy, _net_parameters_from_lobby);
	EXPECT_TRUE(dialog_item_is_enabled(dialog, _net_parameters_time_limit_item));
	// Leaving the mode must put a real limit back; NONE left over from it would make an ordinary
	// game endless.
	EXPECT_NE(copy.parameters.time_limit, NONE);
}

TEST_F(NetGameParameters, RunAsThePlayerRunsItOkStoresAndCancelLeavesTheDescription)
{
	set_dialog_main_idle_procedure(scripted_turn);
	net_game_description description = make_description();
	// A full copy, because Cancel has to leave every byte alone and not just the two fields the
	// script changes.
	const net_game_description before = description;
	// Each step takes a turn of its own, so the dialog handles one change before the next is made.
	script = {[](dialog_data *d) { set_double_arrow_values(d, _net_parameters_time_limit_item, -1, -1, 72000); },
		[](dialog_data *d) { set_edittext_control_text(d, _net_parameters_name_item, "Other game"); },
		[](dialog_data *d) { click_dialog_item(d, nullptr, _net_parameters_cancel_item); }};
	EXPECT_FALSE(run_net_game_parameters_dialog(nullptr, &description, _net_parameters_from_lobby));
	EXPECT_EQ(std::memcmp(&description, &before, sizeof(description)), 0) << "Cancel changed the description";

	// A name of blanks keeps OK disabled; a real one lets the game be made.
	script = {[](dialog_data *d) { set_edittext_control_text(d, _net_parameters_name_item, "   "); },
		[](dialog_data *d) { EXPECT_FALSE(dialog_item_is_enabled(d, _net_parameters_ok_item)); },
		[](dialog_data *d) { set_edittext_control_text(d, _net_parameters_name_item, "Marsh war"); },
		[](dialog_data *d) { set_double_arrow_values(d, _net_parameters_time_limit_item, -1, -1, 72000); },
		[](dialog_data *d)
		{
			EXPECT_TRUE(dialog_item_is_enabled(d, _net_parameters_ok_item));
			click_dialog_item(d, nullptr, _net_parameters_ok_item);
		}};
	EXPECT_TRUE(run_net_game_parameters_dialog(nullptr, &description, _net_parameters_from_lobby));
	// An empty script shows that all the steps ran and that OK ended the dialog, not the cancel
	// that follows a used-up script.
	EXPECT_TRUE(script.empty());
	EXPECT_STREQ(description.game_name, "Marsh war");
	EXPECT_EQ(description.parameters.time_limit, 72000);
	EXPECT_NE(description.parameters.option_flags & _net_game_option_accepted_flag, 0u);
	EXPECT_EQ(get_net_game_description_version(&description), 3);
}
