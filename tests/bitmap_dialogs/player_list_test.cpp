// The player lists: team rows with their captains, replacing and updating
// players, rows that are not enabled sinking to the bottom, records that
// name another player, the once-a-minute lobby requests (the drawing is looked at in
// the sample dialog's picture).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "dialog_fixture.h"
#include "sample_list_dialog_data.h"

namespace
{
// The clock and the hooks are plain functions without captures, so the state they share with the
// tests has to live outside the fixture.
uint32_t player_list_test_time = 0;
int buddy_requests = 0, order_requests = 0;
} // namespace

class PlayerLists : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		ASSERT_TRUE(register_sample_list_control_types());
		player_list_test_time = 1000;
		// The lists read this clock instead of the real one, so a test can let minutes pass by
		// adding to a variable.
		set_list_control_clock([] { return player_list_test_time; });
		dialog = new_dialog(SAMPLE_PLAYER_LIST_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
		ASSERT_EQ(count_dialog_controls(dialog), 3);
	}

	void TearDown() override
	{
		// Both are taken out again so that no later test runs on the stopped clock or calls the
		// counting hooks.
		set_list_control_clock(nullptr);
		install_player_list_lobby_hooks(nullptr);
		DialogTest::TearDown();
	}

	// The captain decides the rows: NONE is a player without a team, the player's own id makes him
	// a captain with a team row above his own, and another id makes him a member.
	void add(int32_t id, int32_t captain, const char *name, bool enabled = true, int16_t item = 1)
	{
		const new_player_data player = make_sample_list_player(id, captain, name, "Crows", 0, int16_t(NONE));
		ASSERT_TRUE(add_player_list_player(dialog, item, &player, id, 0, enabled));
	}

	// Each row as "name" or "[team of name]".
	std::vector<std::string> rows(int16_t item = 1)
	{
		std::vector<std::string> shown;
		for (int16_t row = 0; row < get_list_row_count(dialog, item); ++row)
		{
			player_list_data data;
			// The length goes in as the size of the buffer, so it is set anew for each row.
			int16_t length = sizeof(data);
			get_list_row_data(dialog, item, row, &data, &length);
			const std::string name = data.player.appearance.name;
			shown.push_back((data.row_flags & _player_row_team_flag) ? "[team of " + name + "]" : name);
		}
		return shown;
	}
};

TEST_F(PlayerLists, ACaptainsTeamRowSitsAboveItsCaptainAndGoesWithIt)
{
	add(3, NONE, "Solo");
	add(1, 1, "Captain");
	add(2, 1, "Member");
	// Solo was added first but ends below the team, so the order doesn't depend on when a player
	// came in.
	EXPECT_EQ(rows(), (std::vector<std::string>{"[team of Captain]", "Captain", "Member", "Solo"}));
	int16_t team;
	ASSERT_TRUE(get_player_list_row_team(dialog, 1, 0, &team));
	EXPECT_EQ(team, 1);
	EXPECT_FALSE(get_player_list_row_team(dialog, 1, 1, &team));
	// Removing the captain takes two rows, his own and the team's, while the member stays. The
	// second removal finds nobody and returns NONE.
	EXPECT_EQ(remove_player_list_player(dialog, 1, 1), 0);
	EXPECT_EQ(rows(), (std::vector<std::string>{"Member", "Solo"}));
	EXPECT_EQ(remove_player_list_player(dialog, 1, 1), NONE);
}

TEST_F(PlayerLists, AddingAPlayerAgainReplacesItsRows)
{
	add(1, 1, "Captain");
	add(1, 1, "Renamed");
	EXPECT_EQ(rows(), (std::vector<std::string>{"[team of Renamed]", "Renamed"}));
	// The record says 5 but the call says 1. The add fails and the rows already listed for player
	// 1 stay as they were.
	const new_player_data other = make_sample_list_player(5, NONE, "Impostor", "", 0, int16_t(NONE));
	EXPECT_FALSE(add_player_list_player(dialog, 1, &other, 1, 0, true)) << "a record of another player is refused";
	EXPECT_EQ(rows().size(), 2u);
}

TEST_F(PlayerLists, AnUpdateFollowsTheCaptaincy)
{
	add(1, 1, "Captain");
	add(2, 1, "Member");
	// Player 1 now follows player 2, who is not yet a captain, so for a moment the list has no
	// team row. The next update, which makes 2 his own captain, brings one back.
	new_player_data player = make_sample_list_player(1, 2, "Captain", "Crows", 0, int16_t(NONE));
	ASSERT_TRUE(update_player_list_player(dialog, 1, &player, 1));
	EXPECT_EQ(rows().size(), 2u) << "no longer a captain: the team row goes";
	player = make_sample_list_player(2, 2, "Member", "Ravens", 0, int16_t(NONE));
	ASSERT_TRUE(update_player_list_player(dialog, 1, &player, 2));
	EXPECT_EQ(rows(), (std::vector<std::string>{"[team of Member]", "Member", "Captain"}));
	EXPECT_FALSE(update_player_list_player(dialog, 1, &player, 9)) << "a player without a row";
	player_appearance_data appearance;
	ASSERT_TRUE(get_player_appearance_by_id(dialog, 1, 2, &appearance));
	std::strcpy(appearance.name, "Aaron");
	ASSERT_TRUE(set_player_appearance_by_id(dialog, 1, &appearance, 2));
	// Setting an appearance changes only the player's own row; the team row still shows the name
	// it was made with.
	EXPECT_EQ(rows(), (std::vector<std::string>{"[team of Member]", "Aaron", "Captain"}))
		<< "the team row keeps its copy";
	EXPECT_FALSE(set_player_appearance_by_id(dialog, 1, &appearance, 9));
}

TEST_F(PlayerLists, APlayerNotEnabledDeselectsTheListAndSinks)
{
	add(1, NONE, "Bravo");
	add(2, NONE, "Alpha");
	ASSERT_EQ(select_player_list_player(dialog, 1, 1), 0);
	EXPECT_EQ(get_selected_player_list_id(dialog, 1), 1);
	// By name Aardvark would come first, so finding it last proves that not being enabled
	// outweighs the name. Adding it also clears the selection made above.
	add(3, NONE, "Aardvark", false);
	EXPECT_EQ(get_selected_player_list_id(dialog, 1), NONE);
	EXPECT_EQ(rows().back(), "Aardvark");
	player_list_data data;
	int16_t length = sizeof(data);
	get_list_row_data(dialog, 1, 2, &data, &length);
	// The offset in the order key is what puts such rows below the enabled ones.
	EXPECT_GE(data.order_key, PLAYER_LIST_DISABLED_ORDER_OFFSET);
	EXPECT_EQ(set_player_list_player_marked(dialog, 1, 3, true), 0);
	EXPECT_TRUE(player_list_player_is_marked(dialog, 1, 3));
	EXPECT_FALSE(player_list_player_is_marked(dialog, 1, 1));
	empty_player_list(dialog, 1);
	EXPECT_FALSE(player_list_has_player(dialog, 1, 1));
}

TEST_F(PlayerLists, BuddyAndOrderListsAskTheLobbyOnceAMinute)
{
	// The counters outlive a single test, so they start from zero here.
	buddy_requests = order_requests = 0;
	const player_list_lobby_hooks hooks = {
		[] { ++buddy_requests; }, [] { ++order_requests; }, [](int32_t) { return uint8_t(0); }, nullptr};
	install_player_list_lobby_hooks(&hooks);
	EXPECT_TRUE(get_dialog_control(dialog, 2)->flags & _control_wants_idle_flag);
	EXPECT_FALSE(get_dialog_control(dialog, 1)->flags & _control_wants_idle_flag);
	idle_dialogs();
	// Whether the first pass already asks is left open; the later checks count from whatever it
	// did.
	const int buddy_after_first = buddy_requests, order_after_first = order_requests;
	player_list_test_time += PLAYER_LIST_REQUEST_INTERVAL + 60001;
	idle_dialogs();
	EXPECT_EQ(buddy_requests, buddy_after_first + 1);
	EXPECT_EQ(order_requests, order_after_first + 1);
	player_list_test_time += 59000;
	idle_dialogs();
	EXPECT_EQ(buddy_requests, buddy_after_first + 1) << "within a minute of the last request";
	// 59000 + 1001 = 60001 since the last request, just over a minute, so this pass asks again.
	player_list_test_time += 1001;
	idle_dialogs();
	EXPECT_EQ(buddy_requests, buddy_after_first + 2);
}
