// The post-game statistics of a battle played to its end in the headless
// host, shown by the game's own controls: each team's line of the carnage
// graph, the standings and the ranking tables with their headers, and the
// single-player report. Values are checked against the statistics the game
// kept; with SCARWICK_SNAPSHOT_FOLDER set the drawn dialogs are written there
// as PNG files to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/carnage_graph_control.h"
#include "bitmap_dialogs/carnage_header_control.h"
#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/postgame_report_control.h"
#include "engine/data/game_data.h"
#include "engine/graphics/screen.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/shell/game_controls.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/unit_game_fixture.h"
#include "expect_fatal.h"
#include "sample_post_game_dialog_data.h"
#include "screen_png.h"

namespace
{
uint16_t color_555(const rgb_color &color)
{
	return uint16_t(((color.red >> 11) << 10) | ((color.green >> 11) << 5) | (color.blue >> 11));
}

class PostGameStatistics : public UnitGameTest
{
  protected:
	bitmap_definition *screen = nullptr;
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		UnitGameTest::SetUp();
		initialize_bitmap_dialogs();
		ASSERT_TRUE(register_game_control_types());
		// The battle: the map's units and 60 more mixed in a block, played until
		// both sides have lost units, then ended as the game ends.
		open_map();
		ASSERT_EQ(add_game_host_units(60), 60);
		run_game_host_ticks(900, nullptr);
		end_game();
		update_player_statistics();
		screen = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
	}

	void TearDown() override
	{
		while (dialog_data *open = get_first_dialog()) dispose_dialog(open);
		if (screen) dispose_bitmap(screen);
		UnitGameTest::TearDown();
	}

	dialog_data *open_dialog(tag id)
	{
		dialog = new_dialog(id, nullptr, nullptr, int16_t(NONE), 0);
		return dialog;
	}

	void draw(const char *name)
	{
		const rectangle2d all = {0, 0, SCREEN_HEIGHT, SCREEN_WIDTH};
		const rgb_color backdrop = {9000, 6000, 4000, 0};
		fill_rectangle(screen, &backdrop, &all, nullptr, 0, nullptr);
		redraw_dialog(dialog);
		draw_dialogs(screen);
		if (const char *folder = std::getenv("SCARWICK_SNAPSHOT_FOLDER"))
			EXPECT_TRUE(write_screen_png((std::filesystem::path(folder) / name).c_str(), screen, dialog->bounds));
	}

	uint16_t pixel(int x, int y) const
	{
		return reinterpret_cast<const uint16_t *>(bitmap_row_address(screen, int16_t(y)))[x];
	}

	// The number of pixels of a colour inside an item (dialog coordinates).
	int count_in_item(int16_t item, uint16_t value)
	{
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		offset_rectangle2d(&bounds, dialog->bounds.left, dialog->bounds.top);
		int count = 0;
		for (int y = bounds.top; y < bounds.bottom; ++y)
			for (int x = bounds.left; x < bounds.right; ++x) count += pixel(x, y) == value;
		return count;
	}

	// A player's kills of the other teams' units over the whole game, from the totals.
	static int32_t kills_of_other_teams(int16_t team)
	{
		const statistics_sample *totals = get_player_statistics_totals();
		int32_t kills = 0;
		for (int16_t i = 0; i < get_player_count(); ++i)
			for (int16_t q = 0; q < get_player_count(); ++q)
				if (get_player_data(i)->team_index == team && get_player_data(q)->team_index != team)
					kills += totals->counters[i][STATISTICS_KILLS_COLUMN + q];
		return kills;
	}
};
} // namespace

TEST_F(PostGameStatistics, TheGraphDrawsEachTeamsCumulativeKillsInItsColour)
{
	ASSERT_TRUE(get_game_data()->flags.load() & _game_ended_flag);
	ASSERT_NE(open_dialog(SAMPLE_POST_GAME_STATISTICS_DIALOG), nullptr);
	ASSERT_EQ(count_dialog_controls(dialog), 4);
	EXPECT_FALSE(set_carnage_graph_type(dialog, _sample_graph_item, _carnage_graph_points));
	EXPECT_FALSE(set_carnage_graph_type(dialog, _sample_graph_item, _carnage_graph_units_remaining));
	ASSERT_TRUE(set_carnage_graph_type(dialog, _sample_graph_item, _carnage_graph_kills));
	set_carnage_header_type(dialog, _sample_graph_header_item, _carnage_graph_kills, true);
	draw("post_game_kills.png");

	int16_t samples, interval, ticks;
	get_player_statistics_samples(&samples, &interval, &ticks);
	ASSERT_GE(samples, 2);
	int32_t all_kills = 0;
	for (int16_t team = 0; team < get_team_count(); ++team)
	{
		int32_t line_end = 0;
		for (int16_t j = 0; j < samples; ++j) line_end += get_carnage_graph_sample_value(_carnage_graph_kills, j, team);
		EXPECT_EQ(line_end, kills_of_other_teams(team)) << "team " << team;
		all_kills += line_end;
		// A line that never leaves zero runs along the plot's bottom edge, outside it.
		const rgb_color colour = get_player_data(get_team_data(team)->captain)->appearance.primary_color;
		if (line_end > 0) EXPECT_GT(count_in_item(_sample_graph_item, color_555(colour)), 20) << "team " << team;
	}
	EXPECT_GT(all_kills, 0);
	const carnage_graph_range range = get_carnage_graph_range(_carnage_graph_kills, true);
	EXPECT_EQ(range.minimum, 0);

	// Every other graph the game offers draws from the same samples.
	ASSERT_TRUE(set_carnage_graph_type(dialog, _sample_graph_item, _carnage_graph_damage));
	set_carnage_header_type(dialog, _sample_graph_header_item, _carnage_graph_damage, true);
	draw("post_game_damage.png");
	ASSERT_TRUE(set_carnage_graph_type(dialog, _sample_graph_item, _carnage_graph_losses_to_local_team));
	EXPECT_EQ(get_carnage_graph_type(dialog, _sample_graph_item), _carnage_graph_losses_to_local_team);
}

TEST_F(PostGameStatistics, TheStandingsShowEachTeamsEntryAsTheStatisticsKeptIt)
{
	ASSERT_NE(open_dialog(SAMPLE_POST_GAME_STATISTICS_DIALOG), nullptr);
	set_carnage_header_type(dialog, _sample_table_header_item, _carnage_stats_standings, false);
	draw("post_game_standings.png");
	// Two players on two teams: one ungrouped row per team, in the order of standing.
	ASSERT_EQ(get_list_row_count(dialog, _sample_table_item), get_team_count());
	const score_entry *players = get_player_score_entries();
	for (int16_t row = 0; row < get_list_row_count(dialog, _sample_table_item); ++row)
	{
		standings_row_data data;
		int16_t length = sizeof(data);
		get_list_row_data(dialog, _sample_table_item, row, &data, &length);
		EXPECT_EQ(data.team_entry, row);
		EXPECT_EQ(data.grouped, 0);
		const score_entry &entry = players[data.player_entry];
		EXPECT_EQ(get_player_data(entry.index)->team_index, get_team_score_entries()[row].index);
		const struct
		{
			uint16_t column;
			int32_t value;
		} cells[] = {{_standings_units_alive_column, entry.units_alive}, {_standings_kills_column, entry.kills},
			{_standings_losses_column, entry.units_lost}};
		for (const auto &cell : cells)
		{
			char text[64];
			ASSERT_TRUE(get_standings_cell_text(&data, cell.column, text, sizeof(text)));
			EXPECT_EQ(std::string(text), std::to_string(cell.value)) << "column " << cell.column;
		}
		char name[64];
		ASSERT_TRUE(get_standings_cell_text(&data, _standings_name_column, name, sizeof(name)));
		EXPECT_STREQ(name, get_player_data(entry.index)->appearance.name);
	}
	EXPECT_GT(players[0].units_lost + players[1].units_lost, 0);
	// The sample's soldiers are worth points: a loss and the harm done carry a value.
	for (int16_t i = 0; i < get_player_count(); ++i)
		if (players[i].units_lost > 0) EXPECT_GT(players[i].value_lost, 0) << "player " << i;
	EXPECT_GT(players[0].damage + players[1].damage, 0);
	EXPECT_GE(get_standings_column_width(_standings_name_column), STANDINGS_LEAST_NAME_WIDTH);
}

TEST_F(PostGameStatistics, TheRankingIsOfferedInNetworkGamesAndCountsTheGameJustEnded)
{
	ASSERT_NE(open_dialog(SAMPLE_POST_GAME_STATISTICS_DIALOG), nullptr);
	EXPECT_FALSE(set_carnage_stats_type(dialog, _sample_table_item, _carnage_stats_ranking));
	get_game_data()->type = _game_type_network;
	ASSERT_TRUE(set_carnage_stats_type(dialog, _sample_table_item, _carnage_stats_ranking));
	set_carnage_header_type(dialog, _sample_table_header_item, _carnage_stats_ranking, false);
	draw("post_game_ranking.png");
	get_game_data()->type = _game_type_local_synchronized;
	ASSERT_EQ(get_list_row_count(dialog, _sample_table_item), get_player_count());
	int32_t points = 0;
	for (int16_t row = 0; row < get_list_row_count(dialog, _sample_table_item); ++row)
	{
		ranking_entry entry;
		int16_t length = sizeof(entry);
		get_list_row_data(dialog, _sample_table_item, row, &entry, &length);
		ASSERT_EQ(length, int16_t(sizeof(entry)));
		const score_entry *player = nullptr;
		for (int16_t i = 0; i < get_player_count(); ++i)
			if (get_player_score_entries()[i].index == entry.player_index) player = &get_player_score_entries()[i];
		ASSERT_NE(player, nullptr);
		EXPECT_EQ(entry.kills, player->kills);
		EXPECT_EQ(entry.lost_units, player->units_lost);
		EXPECT_EQ(entry.places[0] + entry.places[1] + entry.places[2], 1);
		points += entry.points;
	}
	// One game between two teams: a first place (1) and a second (1/2), or a shared place.
	EXPECT_TRUE(points == 65536 + 32768 || points == 2 * 65536 || points == 65536) << points;
}

TEST_F(PostGameStatistics, TheReportLaysOutTheSummaryOfTheGameInSections)
{
	build_game_summary();
	const post_game_message_text *text = get_post_game_message_text();
	ASSERT_TRUE(text->sections & _post_game_title_section);
	ASSERT_NE(open_dialog(SAMPLE_POST_GAME_REPORT_DIALOG), nullptr);
	const rgb_color gold = {60000, 50000, 16000, 0};
	set_postgame_report_colors(dialog, _sample_report_item, &gold, nullptr, nullptr);
	draw("post_game_report.png");
	EXPECT_GT(count_in_item(_sample_report_item, color_555(gold)), 0);
	// The boxes follow one another with a 10-pixel gap.
	rectangle2d bounds, first, next;
	get_dialog_item_bounds(dialog, _sample_report_item, &bounds);
	ASSERT_TRUE(get_postgame_report_section_box(0, &bounds, &first));
	EXPECT_EQ(first.top, bounds.top);
	EXPECT_EQ(first.bottom - first.top, POSTGAME_REPORT_TITLE_HEIGHT);
	for (int16_t section = 1; section < NUMBER_OF_POST_GAME_SECTIONS; ++section)
	{
		if (!get_postgame_report_section_box(section, &bounds, &next)) continue;
		EXPECT_EQ(next.top, first.bottom + POSTGAME_REPORT_SECTION_GAP);
		EXPECT_EQ(next.bottom - next.top, text->line_counts[section] * 14 + 25);
		first = next;
	}
}
