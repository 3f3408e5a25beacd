// The game picture: the lines about a game's options and limits, each with
// its condition; the game a dialog hands it (the in-progress flag dropped, a
// map that cannot be read leaving no picture and no teams); and the picture's
// place when there is none, darkened rather than left as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bitmap_dialogs/game_graphic_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "dialog_fixture.h"
#include "engine/graphics/screen.h"

namespace
{
constexpr tag GAME_GRAPHIC_DIALOG = four_cc("tgag");
constexpr int16_t GRAPHIC_ITEM = 1;

// The usual game: options 0x2000 and 0x4000 set (their lines are those of
// the options left clear), usual difficulty, teams free, ten minutes.
net_game_description usual_game(void)
{
	net_game_description game = {};
	std::snprintf(game.game_name, sizeof(game.game_name), "%s", "Ford");
	new_game_parameter_data &parameters = game.parameters;
	parameters.net_game_type = 0;
	parameters.option_flags = 0x2000 | 0x4000;
	parameters.time_limit = 10 * 1800;
	parameters.scenario_tag = four_cc("none");
	parameters.difficulty_level = 2;
	parameters.team_setup_limit = int16_t(NONE);
	return game;
}

class GameGraphic : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		// Texts 20..33 say which they are; 2 and 3 are the name and type lines.
		std::string texts;
		for (int i = 0; i < 20; ++i) texts += i == 2 || i == 3 ? "%s\r\n" : "-\r\n";
		texts += "second time\r\noption 20\r\nfree teams\r\nno 2000\r\noption 10000\r\nno 4000\r\noption 100000\r\n"
				 "teams of %d\r\n%d minutes\r\nplacement %d minutes\r\nplacement %d seconds\r\ndifficulty %s\r\n"
				 "for %d teams\r\nmore players\r\n";
		write_text_tag(four_cc("stli"), "ingo", texts.c_str());
		write_text_tag(four_cc("stli"), "indl", "timid\r\nsimple\r\nnormal\r\nheroic\r\nlegendary\r\n");
		ASSERT_TRUE(add_dialog_control_type(GAME_GRAPHIC_CONTROL_TYPE, game_graphic_control_handler));
	}

	static std::string info(const net_game_description &game, int16_t map_teams = 2, bool enough = true)
	{
		char text[GAME_GRAPHIC_INFO_TEXT_SIZE];
		build_game_graphic_info_text(&game, map_teams, enough, text, sizeof(text));
		return text;
	}
};
} // namespace

TEST_F(GameGraphic, EachOptionLineAppearsUnderItsCondition)
{
	struct info_case
	{
		const char *what;
		uint32_t options;
		int16_t team_count;
		int32_t second_time;
		int16_t difficulty;
		bool enough;
		const char *expected;
	};
	const info_case cases[] = {
		{"the usual game", 0x6000, int16_t(NONE), 0, 2, true, "10 minutes\r\rfor 2 teams"},
		{"too few players", 0x6000, int16_t(NONE), 0, 2, false, "10 minutes\r\rmore players"},
		{"both cleared options", 0, int16_t(NONE), 0, 2, true, "no 2000\rno 4000\r10 minutes\r\rfor 2 teams"},
		{"free teams", 0x6002, int16_t(NONE), 0, 2, true, "free teams\r10 minutes\r\rfor 2 teams"},
		{"teams of three", 0x6002, 3, 0, 2, true, "teams of 3\r10 minutes\r\rfor 2 teams"},
		{"a placement of 90 ticks", 0x6000, int16_t(NONE), 90, 2, true,
			"10 minutes\rplacement 3 seconds\r\rfor 2 teams"},
		{"a placement of 3600 ticks, shown", 0x6010, int16_t(NONE), 3600, 2, true,
			"second time\r10 minutes\rplacement 2 minutes\r\rfor 2 teams"},
		{"another difficulty", 0x6000, int16_t(NONE), 0, 4, true, "10 minutes\rdifficulty legendary\r\rfor 2 teams"},
		{"the other options", 0x116020, int16_t(NONE), 0, 2, true,
			"option 20\roption 10000\roption 100000\r10 minutes\r\rfor 2 teams"},
		{"option 0x80 hides the block", 0x60A0, 3, 90, 4, true, ""},
	};
	for (const info_case &one : cases)
	{
		SCOPED_TRACE(one.what);
		net_game_description game = usual_game();
		game.parameters.option_flags = one.options;
		game.parameters.team_setup_limit = one.team_count;
		game.parameters.placement_time = one.second_time;
		game.parameters.difficulty_level = one.difficulty;
		EXPECT_EQ(info(game, 2, one.enough), one.expected);
	}
}

// A format text from the data that asks for other arguments is shown as it
// stands, never read as conversions.
TEST_F(GameGraphic, AFormatThatAsksForOtherArgumentsStandsAsItIs)
{
	std::string texts;
	for (int i = 0; i < 28; ++i) texts += "-\r\n";
	texts += "%s%s%n minutes\r\n";
	write_text_tag(four_cc("stli"), "ingo", texts.c_str());
	EXPECT_EQ(info(usual_game()).substr(0, 16), "%s%s%n minutes\r\r");
}

TEST_F(GameGraphic, AGameHandedOverIsKeptWithoutItsInProgressFlagAndAnUnreadableMapShowsNoPicture)
{
	write_resource(GAME_GRAPHIC_DIALOG, {20, 20, 220, 320},
		{{GAME_GRAPHIC_CONTROL_TYPE, GRAPHIC_ITEM, 0, 0, {10, 10, 190, 290}, ""}});
	dialog_data *dialog = new_dialog(GAME_GRAPHIC_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	net_game_description game = usual_game();
	game.flags = 0x15;
	// A plug-in list that does not decode: no plug-in is taken from it.
	game.parameters.unused_42 = 3;
	std::memset(game.parameters.encoded_plugin_list, 0xEE, sizeof(game.parameters.encoded_plugin_list));
	set_game_graphic_description(dialog, GRAPHIC_ITEM, &game, int16_t(NONE));
	const game_graphic_data *held = get_game_graphic_data(dialog, GRAPHIC_ITEM);
	ASSERT_NE(held, nullptr);
	EXPECT_EQ(held->description.flags, 0x14);
	EXPECT_EQ(std::memcmp(&held->description, &game, offsetof(net_game_description, flags)), 0);
	EXPECT_EQ(held->picture_collection, NONE);
	EXPECT_EQ(held->map_team_count, 0);
	EXPECT_EQ(held->plugin_index, NONE);

	// Without a picture its place is darkened, text drawn over it.
	dialog_test_screen screen;
	screen.fill(0x7FFF);
	redraw_dialog(dialog);
	draw_dialogs(screen.bitmap);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, GRAPHIC_ITEM, &bounds);
	const uint16_t corner = screen.pixel(dialog->bounds.left + bounds.left + 2, dialog->bounds.top + bounds.bottom - 3);
	EXPECT_LT(corner & 0x1F, 0x1F) << "the picture's place was left as it was";
	EXPECT_GT(corner & 0x1F, 0) << "the place was filled opaque, not darkened";
	dispose_dialog(dialog);
}

// A dialog resource from the game data may hold another control at the
// picture's item: the game is not written over that control's record.
TEST_F(GameGraphic, AGameForAnItemThatIsNoPictureLeavesThatItemAlone)
{
	write_resource(
		GAME_GRAPHIC_DIALOG, {20, 20, 220, 320}, {{four_cc("stat"), GRAPHIC_ITEM, 0, 0, {10, 10, 30, 290}, "Game"}});
	dialog_data *dialog = new_dialog(GAME_GRAPHIC_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	net_game_description game = usual_game();
	set_game_graphic_description(dialog, GRAPHIC_ITEM, &game, int16_t(NONE));
	char text[64] = "";
	get_static_text(dialog, GRAPHIC_ITEM, text, sizeof(text));
	EXPECT_STREQ(text, "Game");
	EXPECT_TRUE(logged("shows no game picture")) << log_text();
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
	dispose_dialog(dialog);
}
