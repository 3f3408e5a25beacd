// The lobby screen's pieces: the room control over the lobby's real room
// table (which rooms show, which can be picked, which are dimmed, and that an
// unchanged state does not redraw), the chat text rules, the chat list across
// a change of room, the game search preferences over the stored query and
// the room choice.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap_dialogs/dialog_fixture.h"
#include "bitmap_dialogs/icon_popup_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "bitmap_dialogs/game_list_pref_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/chat_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "engine/shell/game_controls.h"
#include "engine/shell/main_menu.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_dialogs.h"
#include "metaserver_lib/client/common/metaserver_client.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver/metaserver_rooms.h"
#include "sample_data.h"
#include "sample_front_end_data.h"

namespace
{
constexpr int16_t ROOM_ITEM = 2;

class RoomControl : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		for (const sample_tag &sample : get_sample_front_end_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
		ASSERT_TRUE(register_game_control_types());
		// The lobby's own hooks over its room table.
		install_online_lobby();
		initialize_metaserver_rooms();
		// Room 1 is full (its first count at the limit), room 4 unknown.
		for (int16_t room : {0, 2, 3, 5}) ASSERT_TRUE(add_metaserver_room(room, int16_t(room), 0, 0x7F000001, 1, 0));
		ASSERT_TRUE(add_metaserver_room(1, METASERVER_ROOM_LIMIT, 3, 0x7F000001, 1, 2));
		write_resource(
			four_cc("trom"), {20, 20, 300, 420}, {{ROOM_LIST_CONTROL_TYPE, ROOM_ITEM, 0, 0, {10, 10, 46, 130}, ""}});
		dialog = new_dialog(four_cc("trom"), nullptr, nullptr, int16_t(NONE), 0);
		ASSERT_EQ(count_dialog_controls(dialog), 1);
	}

	void TearDown() override
	{
		dispose_metaserver_rooms();
		// Everything the lobby installed goes, so no later test's main menu
		// offers the lobby's network set-up.
		install_room_list_lobby_hooks(nullptr);
		install_player_list_lobby_hooks(nullptr);
		install_network_setup_hooks(nullptr);
		DialogTest::TearDown();
	}
};
} // namespace

TEST_F(RoomControl, ShowsTheKnownRoomsAndOffersOnlyThoseWithRoom)
{
	const icon_popup_data *popup = get_icon_popup_data(dialog, ROOM_ITEM);
	ASSERT_TRUE(popup->ready) << "the room pictures are loaded";
	std::vector<int16_t> shown(popup->visible_icon_indexes, popup->visible_icon_indexes + popup->visible_count);
	EXPECT_EQ(shown, (std::vector<int16_t>{0, 1, 2, 3, 5}));

	set_room_list_state(dialog, ROOM_ITEM, 0, 2, 1);
	struct case_data
	{
		int16_t room;
		bool selectable;
		bool dimmed;
	} cases[] = {{0, true, false}, {1, false, true}, {2, true, false}, {4, false, true}, {5, true, false}};
	for (const case_data &c : cases)
	{
		EXPECT_EQ(room_is_selectable(c.room), c.selectable) << "room " << c.room;
		EXPECT_EQ(room_is_dimmed(c.room), c.dimmed) << "room " << c.room;
	}
	// The current room is never dimmed, full or not.
	set_room_list_state(dialog, ROOM_ITEM, 1, 2, 1);
	EXPECT_FALSE(room_is_dimmed(1));
	EXPECT_FALSE(room_is_selectable(1));

	// A room the lobby drops leaves the popup.
	remove_metaserver_room(3);
	show_room_list_rooms(dialog, ROOM_ITEM);
	shown.assign(popup->visible_icon_indexes, popup->visible_icon_indexes + popup->visible_count);
	EXPECT_EQ(shown, (std::vector<int16_t>{0, 1, 2, 5}));
}

TEST_F(RoomControl, TheSameStateTwiceRedrawsOnce)
{
	set_room_list_state(dialog, ROOM_ITEM, 2, 4, 1);
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
	ASSERT_FALSE(get_dialog_control(dialog, ROOM_ITEM)->flags & _control_dirty_flag);
	set_room_list_state(dialog, ROOM_ITEM, 2, 4, 1);
	EXPECT_FALSE(get_dialog_control(dialog, ROOM_ITEM)->flags & _control_dirty_flag);
	set_room_list_state(dialog, ROOM_ITEM, 2, 5, 1);
	EXPECT_TRUE(get_dialog_control(dialog, ROOM_ITEM)->flags & _control_dirty_flag);
	draw_dialogs(screen.bitmap);
}

TEST(LobbyScreen, ChatTextRules)
{
	struct case_data
	{
		const char *text;
		bool blank;
		bool asks_user_id;
	} cases[] = {
		{"", true, false},
		{"   ", true, false},
		{" \t \t", true, false},
		{" hi", false, false},
		{".userid", false, true},
		{".userid ", false, false},
		{"userid", false, false},
		{".USERID", false, false},
	};
	for (const case_data &c : cases)
	{
		EXPECT_EQ(lobby_chat_text_is_blank(c.text), c.blank) << '"' << c.text << '"';
		EXPECT_EQ(lobby_chat_text_asks_user_id(c.text), c.asks_user_id) << '"' << c.text << '"';
	}
}

namespace
{
class LobbyDialogs : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		for (const sample_tag &sample : get_sample_front_end_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
		const sample_tag *lists;
		int32_t list_count = get_sample_string_lists(&lists);
		for (int32_t i = 0; i < list_count; ++i) ASSERT_NE(write_sample_local_tag(&lists[i]), NONE);
		dispose_string_definitions_for_map();
		initialize_string_definitions_for_new_map();
		ASSERT_TRUE(register_game_control_types());
		install_online_lobby();
		// The lobby starts from an empty room.
		disconnect_from_metaserver();
	}

	void TearDown() override
	{
		disconnect_from_metaserver();
		install_room_list_lobby_hooks(nullptr);
		install_player_list_lobby_hooks(nullptr);
		install_game_list_pref_lobby_hooks(nullptr);
		install_network_setup_hooks(nullptr);
		DialogTest::TearDown();
	}
};
} // namespace

TEST_F(LobbyDialogs, TheChatListStartsAgainInAnotherRoom)
{
	constexpr int16_t CHAT = 5;
	write_resource(four_cc("tcha"), {20, 20, 300, 420}, {{CHAT_LIST_CONTROL_TYPE, CHAT, 0, 0, {10, 10, 250, 380}, ""}});
	dialog_data *dialog = new_dialog(four_cc("tcha"), nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_TRUE(dialog);
	lobby_chat_view view = {get_lobby_chat_line_serial() - get_lobby_chat_line_count(), get_lobby_room_serial()};
	add_lobby_system_line("first");
	add_lobby_system_line("second");
	refresh_lobby_chat_list(dialog, CHAT, &view);
	refresh_lobby_chat_list(dialog, CHAT, &view);
	EXPECT_EQ(get_list_row_count(dialog, CHAT), 2) << "each line once";
	// Leaving the room empties its lists (as a room change does); the lines
	// of the room before go from the screen too.
	disconnect_from_metaserver();
	add_lobby_system_line("in the next room");
	refresh_lobby_chat_list(dialog, CHAT, &view);
	EXPECT_EQ(get_list_row_count(dialog, CHAT), 1);
}

TEST_F(LobbyDialogs, SearchPreferencesShowTheStoredQueryAndGiveItBack)
{
	metaserver_game_search_query stored = {};
	stored.first = int16_t(NONE);
	stored.game_type = 3;
	stored.first_filter = 2;
	stored.second_filter = 0;
	stored.third_filter = 2;
	stored.fourth_filter = 2;
	stored.fifth_filter = 1;
	std::strcpy(stored.game_name, "Dusk raid");
	ASSERT_TRUE(save_metaserver_state(NONE, nullptr, &stored, NONE));

	dialog_data *dialog = open_lobby_search_preferences();
	ASSERT_TRUE(dialog);
	// Buttons 7, 9, 11, 13 hold the third, second, fifth and fourth filters;
	// a value v shows as state (v + 1) modulo 3.
	const struct
	{
		int16_t button;
		int16_t state;
	} buttons[] = {{7, 0}, {9, 1}, {11, 2}, {13, 0}};
	for (const auto &b : buttons) EXPECT_EQ(get_button_state(dialog, b.button), b.state) << "button " << b.button;
	EXPECT_TRUE(get_checkbox_value(dialog, 5));
	EXPECT_EQ(get_selected_string_list_value(dialog, 6), 3);
	EXPECT_FALSE(get_checkbox_value(dialog, 3)) << "no map asked for";

	metaserver_game_search_query read;
	read_lobby_search_preferences(dialog, &read);
	EXPECT_EQ(std::memcmp(&read, &stored, sizeof(read)), 0) << "what came in goes out unchanged";

	// The button's picture has three views, so a click can step it through
	// the three answers; state 1 comes back as value 0.
	const button_data *button = static_cast<const button_data *>(get_dialog_item_extra_data(dialog, 7));
	EXPECT_EQ(button->state_count, 3);
	set_button_state(dialog, 7, 1);
	EXPECT_TRUE(handle_lobby_search_preferences_hit(dialog, 7));
	// Without the scoring type's check box no type is asked for.
	set_checkbox_value(dialog, 5, false);
	EXPECT_TRUE(handle_lobby_search_preferences_hit(dialog, 5));
	EXPECT_EQ(get_list_selection(dialog, 6), NONE);
	EXPECT_FALSE(handle_lobby_search_preferences_hit(dialog, 16)) << "OK closes the dialog";
	dispose_dialog(dialog);

	metaserver_game_search_query kept;
	ASSERT_TRUE(get_stored_metaserver_search_query(&kept));
	EXPECT_EQ(kept.third_filter, 0);
	EXPECT_EQ(kept.game_type, NONE);
	EXPECT_EQ(kept.fifth_filter, 1);
	EXPECT_STREQ(kept.game_name, "Dusk raid");
}

TEST_F(LobbyDialogs, TheRoomChoiceAnswersTheRoomPickedOrNoneOnCancel)
{
	initialize_metaserver_rooms();
	for (int16_t room : {0, 2, 3}) ASSERT_TRUE(add_metaserver_room(room, 0, 0, 0x7F000001, 1, 0));
	dialog_data *dialog = open_lobby_room_choice();
	ASSERT_TRUE(dialog);
	set_room_list_room(dialog, 3, 2);
	EXPECT_EQ(lobby_room_choice_answer(dialog, 1), 2);
	EXPECT_EQ(lobby_room_choice_answer(dialog, 2), NONE);
	dispose_dialog(dialog);
	dispose_metaserver_rooms();
}
