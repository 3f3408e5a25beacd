// What the player information shows of a player's statistics.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "metaserver/metaserver_lobby_dialogs.h"

namespace
{
// Every score and rank record tells its own number k: score values 10 + k,
// 20 + k, 30 + k, 40 + k, points 1000 + k, games k; rank value n of record k
// is 300 + k × 10 + n, its title "R k".
const metaserver_player_info &numbered_info(void)
{
	static metaserver_player_info info;
	info = {};
	for (int16_t k = 0; k < NUMBER_OF_PLAYER_SCORE_RECORDS; ++k)
	{
		player_score_record &score = info.head.scores[k];
		score.shorts1[2] = int16_t(10 + k);
		score.shorts0[1] = int16_t(20 + k);
		score.longs0[0] = 30 + k;
		score.longs0[1] = 40 + k;
		score.long1 = 1000 + k;
		score.shorts0[0] = k;
		player_rank_record &rank = info.head.ranks[k];
		std::snprintf(rank.title, sizeof(rank.title), "R %d", int(k));
		for (int n = 1; n <= 10; ++n) rank.values[n - 1] = 300 + k * 10 + n;
	}
	info.head.first_rank = 5;
	info.head.second_rank = 9;
	return info;
}
} // namespace

TEST(LobbyPlayerStatistics, EachScoringTypeAndCategoryReadsItsOwnRecords)
{
	const metaserver_player_info &info = numbered_info();
	const struct
	{
		int16_t type, category;
		int16_t record; // the score and rank record expected
		int32_t rank;
	} cases[] = {
		{0, 0, 1, 5}, // all games: the second record of the group
		{0, 1, 19, 9}, {1, 0, 3, 5}, // type 1 is slot 1
		{5, 0, 2, 5}, // type 5 is slot 0
		{12, 0, 8, 5}, // type 12 is slot 6
		{13, 1, 23, 9}, // type 13 is slot 3, in the second group
		{3, 1, 24, 9}, // type 3 is slot 4
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(testing::Message() << "type " << one.type << " category " << one.category);
		lobby_player_statistics s;
		ASSERT_TRUE(get_lobby_player_statistics(&info, one.type, one.category, &s));
		const int32_t k = one.record;
		EXPECT_EQ(s.points, 1000 + k);
		EXPECT_EQ(s.rank, one.rank);
		EXPECT_EQ(s.values[0], 10 + k);
		EXPECT_EQ(s.values[1], 20 + k);
		EXPECT_EQ(s.values[2], 30 + k);
		EXPECT_EQ(s.values[3], 40 + k);
		EXPECT_EQ(s.games, k);
		char title[32];
		std::snprintf(title, sizeof(title), "R %d", int(k));
		EXPECT_STREQ(s.rank_title, title);
		// Bars: value over rank value 2, 6, 8, 10; markers rank value 1, 5, 7, 9 over the same.
		const int wholes[4] = {2, 6, 8, 10}, markers[4] = {1, 5, 7, 9};
		for (int i = 0; i < 4; ++i)
		{
			int32_t whole = 300 + k * 10 + wholes[i];
			EXPECT_EQ(s.fills[i], lobby_bar_position(s.values[i], whole)) << i;
			EXPECT_EQ(s.markers[i], lobby_bar_position(300 + k * 10 + markers[i], whole)) << i;
		}
	}
}

TEST(LobbyPlayerStatistics, TypesAndCategoriesOutsideTheListAreRefused)
{
	const metaserver_player_info &info = numbered_info();
	const int16_t bad[][2] = {{14, 0}, {-1, 0}, {0, 2}, {0, -1}};
	for (const auto &one : bad)
	{
		lobby_player_statistics s;
		EXPECT_FALSE(get_lobby_player_statistics(&info, one[0], one[1], &s)) << one[0] << " " << one[1];
	}
}

TEST(LobbyPlayerStatistics, BarPositionsAreRoundedAndHeldToTheBar)
{
	const struct
	{
		int32_t value, whole, position;
	} cases[] = {
		{1, 2, 128},
		{1, 3, 85}, // 85.33
		{2, 3, 171}, // 170.67
		{11, 302, 9}, // 9.32
		{3, 0, 0}, // no whole
		{3, -4, 0},
		{500, 100, 256}, // above the whole
		{-5, 10, 0},
		{100, 100, 256},
	};
	for (const auto &one : cases)
		EXPECT_EQ(lobby_bar_position(one.value, one.whole), one.position) << one.value << "/" << one.whole;
}
