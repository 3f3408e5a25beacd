// The lobby screen's pieces: the room control over the lobby's real room
// table (which rooms show, which can be picked, which are dimmed, and that an
// unchanged state does not redraw), the chat text rules, the chat list across
// a change of room, the game search preferences over the stored query and
// the room choice.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bitmap_dialogs/bitmap_item_control.h"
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
#include "metaserver/metaserver_order_icons.h"
#include "metaserver/metaserver_rooms.h"
#include "sample_data.h"
#include "sample_front_end_data.h"
#include "sample_list_dialog_data.h"

namespace
{
constexpr int16_t ROOM_ITEM = 2;

// Puts a single room list in a dialog over a table that knows rooms 0, 1, 2, 3 and 5. The gap at 4
// lets tests tell a full room from an unknown one.
class RoomControl : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		// The sample tags are written before the dialog is made, since the room list takes its
		// pictures from them.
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
		// The tests reach the control by its item number, so set-up stops here if the dialog came
		// up without it.
		ASSERT_EQ(count_dialog_controls(dialog), 1);
	}

	void TearDown() override
	{
		// The room table does not belong to the dialog and would carry its rooms into the next
		// test.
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
	// The popup's icon indexes are the room numbers. Room 1 is listed although it is full; only
	// the unknown room 4 is left out.
	std::vector<int16_t> shown(popup->visible_icon_indexes, popup->visible_icon_indexes + popup->visible_count);
	EXPECT_EQ(shown, (std::vector<int16_t>{0, 1, 2, 3, 5}));

	// The value after the item is the current room, here 0.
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
	// Brings the popup in line with the changed table; the list is then read again through the
	// same popup pointer.
	show_room_list_rooms(dialog, ROOM_ITEM);
	shown.assign(popup->visible_icon_indexes, popup->visible_icon_indexes + popup->visible_count);
	EXPECT_EQ(shown, (std::vector<int16_t>{0, 1, 2, 5}));
}

TEST_F(RoomControl, TheSameStateTwiceRedrawsOnce)
{
	set_room_list_state(dialog, ROOM_ITEM, 2, 4, 1);
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
	// The drawing must have cleared the dirty flag first, or the check after the repeated state
	// would prove nothing.
	ASSERT_FALSE(get_dialog_control(dialog, ROOM_ITEM)->flags & _control_dirty_flag);
	set_room_list_state(dialog, ROOM_ITEM, 2, 4, 1);
	EXPECT_FALSE(get_dialog_control(dialog, ROOM_ITEM)->flags & _control_dirty_flag);
	// One changed value, 4 to 5, is enough to make the control dirty again.
	set_room_list_state(dialog, ROOM_ITEM, 2, 5, 1);
	EXPECT_TRUE(get_dialog_control(dialog, ROOM_ITEM)->flags & _control_dirty_flag);
	draw_dialogs(screen.bitmap);
}

// Spaces and tabs alone count as blank. The user id request must match exactly: a trailing space
// or capital letters make it ordinary text.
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
// Prepares the tags, string lists and lobby hooks for dialogs that each test opens itself. The
// room table is left to the tests that need it.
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
		// The string definitions are built anew after the sample lists are written, so that they
		// take those lists in.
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
	// The view remembers how far the list has been filled and for which room. Serial less count
	// puts it before the oldest line still held: with serial 12 and 3 lines, it starts at 9.
	lobby_chat_view view = {get_lobby_chat_line_serial() - get_lobby_chat_line_count(), get_lobby_room_serial()};
	add_lobby_system_line("first");
	add_lobby_system_line("second");
	refresh_lobby_chat_list(dialog, CHAT, &view);
	// The second refresh uses the view the first one updated, so it must find nothing new to add.
	refresh_lobby_chat_list(dialog, CHAT, &view);
	EXPECT_EQ(get_list_row_count(dialog, CHAT), 2) << "each line once";
	// Leaving the room empties its lists (as a room change does); the lines
	// of the room before go from the screen too.
	disconnect_from_metaserver();
	add_lobby_system_line("in the next room");
	// The view still holds the old room's serial, which tells the refresh to empty the list first.
	// Otherwise there would be 3 rows here.
	refresh_lobby_chat_list(dialog, CHAT, &view);
	EXPECT_EQ(get_list_row_count(dialog, CHAT), 1);
}

TEST_F(LobbyDialogs, SearchPreferencesShowTheStoredQueryAndGiveItBack)
{
	// The struct is zeroed first because it is compared byte by byte below, including the part of
	// the name after its end.
	metaserver_game_search_query stored = {};
	stored.first = int16_t(NONE);
	stored.game_type = 3;
	stored.first_filter = 2;
	stored.second_filter = 0;
	stored.third_filter = 2;
	stored.fourth_filter = 2;
	stored.fifth_filter = 1;
	std::strcpy(stored.game_name, "Dusk raid");
	// The dialog fills itself from the stored query, so this has to come before it opens.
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
	// For example, the third filter is 2, so button 7 shows (2 + 1) modulo 3 = 0, and the second
	// filter is 0, so button 9 shows 1.
	for (const auto &b : buttons) EXPECT_EQ(get_button_state(dialog, b.button), b.state) << "button " << b.button;
	EXPECT_TRUE(get_checkbox_value(dialog, 5));
	EXPECT_EQ(get_selected_string_list_value(dialog, 6), 3);
	EXPECT_FALSE(get_checkbox_value(dialog, 3)) << "no map asked for";

	metaserver_game_search_query read;
	// The query starts uninitialised, so the comparison holds only if the read fills in every
	// byte.
	read_lobby_search_preferences(dialog, &read);
	EXPECT_EQ(std::memcmp(&read, &stored, sizeof(read)), 0) << "what came in goes out unchanged";

	// The button's picture has three views, so a click can step it through
	// the three answers; state 1 comes back as value 0.
	const button_data *button = static_cast<const button_data *>(get_dialog_item_extra_data(dialog, 7));
	EXPECT_EQ(button->state_count, 3);
	set_button_state(dialog, 7, 1);
	// The hit handler answers true while the dialog should stay open, and false when it is done.
	EXPECT_TRUE(handle_lobby_search_preferences_hit(dialog, 7));
	// Without the scoring type's check box no type is asked for.
	set_checkbox_value(dialog, 5, false);
	EXPECT_TRUE(handle_lobby_search_preferences_hit(dialog, 5));
	// Clearing check box 5 must also drop the selection in list 6, which is where the scoring type
	// was shown.
	EXPECT_EQ(get_list_selection(dialog, 6), NONE);
	EXPECT_FALSE(handle_lobby_search_preferences_hit(dialog, 16)) << "OK closes the dialog";
	dispose_dialog(dialog);

	// Read back after the dialog is gone, which shows that OK stored the query. The two edited
	// fields changed, and the filter and name that were not touched kept their values.
	metaserver_game_search_query kept;
	ASSERT_TRUE(get_stored_metaserver_search_query(&kept));
	EXPECT_EQ(kept.third_filter, 0);
	EXPECT_EQ(kept.game_type, NONE);
	EXPECT_EQ(kept.fifth_filter, 1);
	EXPECT_STREQ(kept.game_name, "Dusk raid");
}

TEST_F(LobbyDialogs, TheRoomChoiceAnswersTheRoomPickedOrNoneOnCancel)
{
	// This fixture makes no rooms of its own, so the test fills the table before the dialog opens
	// and empties it after the dialog has gone.
	initialize_metaserver_rooms();
	for (int16_t room : {0, 2, 3}) ASSERT_TRUE(add_metaserver_room(room, 0, 0, 0x7F000001, 1, 0));
	dialog_data *dialog = open_lobby_room_choice();
	ASSERT_TRUE(dialog);
	set_room_list_room(dialog, 3, 2);
	EXPECT_EQ(lobby_room_choice_answer(dialog, 1), 2);
	// Room 2 is still picked at this point; item 2 is the cancel and answers NONE whatever the
	// pick.
	EXPECT_EQ(lobby_room_choice_answer(dialog, 2), NONE);
	dispose_dialog(dialog);
	dispose_metaserver_rooms();
}

TEST_F(LobbyDialogs, ThePlayerInformationShowsThePlayersPictureInItsColours)
{
	for (const sample_tag &sample : make_sample_list_dialog_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
	dialog_data *dialog = open_lobby_player_info(1001, "Briar");
	ASSERT_TRUE(dialog);
	// The pointer is kept for the whole test, so each later check sees what the last show call put
	// into item 25.
	const bitmap_item_data *picture = static_cast<const bitmap_item_data *>(get_dialog_item_extra_data(dialog, 25));
	ASSERT_TRUE(picture);
	metaserver_player_info info = {};
	std::strcpy(info.name, "Briar");
	info.head.icon_value = 3;
	// Each colour is red, green, blue and a fourth value of 0. Channels use all 16 bits, so 0xF000
	// does not fit a signed 16-bit value and needs the cast; its bits come back as 0xF000 in
	// rgb_color.
	const int16_t primary[4] = {int16_t(0xF000), 0x1000, 0x2000, 0},
				  secondary[4] = {0x0100, 0x7000, int16_t(0xE000), 0};
	std::memcpy(info.head.primary_color, primary, sizeof(primary));
	std::memcpy(info.head.secondary_color, secondary, sizeof(secondary));
	show_lobby_player_info(dialog, &info, true);
	const int16_t pictures = load_dialog_collection(PLAYER_LIST_COLLECTION_TAG);
	ASSERT_NE(pictures, NONE);
	EXPECT_EQ(picture->collection, pictures);
	EXPECT_EQ(picture->sequence, _player_list_icon_sequence);
	EXPECT_EQ(picture->frame, 3) << "the frame its icon value names";
	ASSERT_TRUE(picture->has_color_changes);
	rgb_color colors[2];
	// The first colour change is the player's primary colour and the second the secondary one.
	std::memcpy(colors, picture->color_changes, sizeof(colors));
	EXPECT_EQ(colors[0].red, 0xF000);
	EXPECT_EQ(colors[0].blue, 0x2000);
	EXPECT_EQ(colors[1].green, 0x7000);
	EXPECT_EQ(colors[1].blue, 0xE000);
	// Another player's picture replaces it.
	info.head.icon_value = 7;
	show_lobby_player_info(dialog, &info, false);
	EXPECT_EQ(picture->frame, 7);
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
	dispose_dialog(dialog);
}

TEST_F(LobbyDialogs, OrderIconsComeFromTheOrderCollectionsByName)
{
	ASSERT_TRUE(load_order_icons());
	ASSERT_EQ(get_order_icon_collection_count(), 2);
	// The values run through the collections 64 at a time: 66 is 64 + 2, so it gives frame 2 of
	// the second. 130 would need a third collection, and it falls back to frame 0 of the first, as
	// a negative value does.
	const struct
	{
		int16_t value;
		const char *collection;
		int16_t frame;
	} cases[] = {
		{1, "internal order icons a", 1},
		{66, "internal order icons b", 2},
		{130, "internal order icons a", 0}, // a third collection there is not
		{-5, "internal order icons a", 0},
	};
	for (const auto &c : cases)
	{
		int16_t collection, frame;
		ASSERT_TRUE(get_order_icon(c.value, &collection, &frame)) << c.value;
		EXPECT_STREQ(get_collection_name(collection), c.collection) << c.value;
		EXPECT_EQ(frame, c.frame) << c.value;
	}
	dispose_order_icons();
	int16_t collection, frame;
	EXPECT_FALSE(get_order_icon(1, &collection, &frame)) << "none after they went";
}

TEST_F(LobbyDialogs, APlayerRowOfTheLobbyShowsItsOrdersIcon)
{
	for (const sample_tag &sample : make_sample_list_dialog_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
	ASSERT_TRUE(load_order_icons());
	write_resource(four_cc("tpla"), {20, 20, 300, 420}, {{PLAYER_LIST_CONTROL_TYPE, 1, 0, 0, {10, 10, 250, 380}, ""}});
	dialog_data *dialog = new_dialog(four_cc("tpla"), nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_TRUE(dialog);
	new_player_data player = make_sample_list_player(1001, NONE, "Briar", "", 1, NONE);
	player.entry_value = 1; // the order
	ASSERT_TRUE(add_player_list_player(dialog, 1, &player, 1001, 0, true));
	// Each drawing gets a screen of its own on the heap, so earlier pictures stay available for
	// comparison. The redraw request makes the dialog draw even where nothing has changed.
	auto drawn = [dialog]
	{
		auto screen = std::make_unique<dialog_test_screen>();
		redraw_dialog(dialog);
		draw_dialogs(screen->bitmap);
		return screen;
	};
	auto differing = [](const dialog_test_screen &a, const dialog_test_screen &b)
	{
		int count = 0;
		for (int y = 0; y < SCREEN_HEIGHT; ++y)
			for (int x = 0; x < SCREEN_WIDTH; ++x) count += a.pixel(x, y) != b.pixel(x, y);
		return count;
	};
	// The player already has an order here, but showing it has not been turned on, so this is the
	// picture without an icon.
	auto plain = drawn();
	ASSERT_EQ(set_player_list_player_shows_order(dialog, 1, 1001, true), 0);
	auto with_icon = drawn();
	// Asks only for a clear difference, so the test does not depend on the exact picture of the
	// icon.
	EXPECT_GT(differing(*plain, *with_icon), 20) << "the order's icon is drawn";
	// A player of no order shows none.
	player.entry_value = 0;
	ASSERT_TRUE(update_player_list_player(dialog, 1, &player, 1001));
	// Showing orders is still turned on for this player, so a picture equal to the plain one comes
	// from the order value 0 alone.
	EXPECT_EQ(differing(*plain, *drawn()), 0);
	dispose_dialog(dialog);
	dispose_order_icons();
}
