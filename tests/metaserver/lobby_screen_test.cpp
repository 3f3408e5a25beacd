// The lobby screen's pieces: the room control over the lobby's real room
// table (which rooms show, which can be picked, which are dimmed, and that an
// unchanged state does not redraw), the chat text rules, and the lobby's game
// as the net game description a join hands on.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap_dialogs/dialog_fixture.h"
#include "bitmap_dialogs/icon_popup_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "engine/shell/game_controls.h"
#include "engine/shell/main_menu.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver/metaserver_rooms.h"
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
