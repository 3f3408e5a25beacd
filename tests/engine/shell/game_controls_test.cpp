// The game's control types join the toolkit's after its built-in ones: every
// row of the game's list whose control is built is found by its code, the
// others are named as waiting, and a second registration adds nothing.
#include <gtest/gtest.h>

#include <set>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/shell/game_controls.h"

TEST(GameControlTypes, RegisteredAfterTheBuiltInOnesAndOnlyOnce)
{
	// Other tests of the same process may have registered types before: the
	// registry only grows, so what this registration adds is counted.
	ASSERT_TRUE(register_builtin_control_types());
	const int16_t before = count_dialog_control_types();

	EXPECT_TRUE(register_game_control_types());
	std::set<tag> waiting;
	for (int16_t i = 0; get_waiting_game_control_type(i) != tag(NONE); ++i)
		waiting.insert(get_waiting_game_control_type(i));
	int16_t built = 0;
	std::set<tag> codes;
	for (int16_t row = 0; row < NUMBER_OF_GAME_CONTROL_TYPES; ++row)
	{
		tag type = get_game_control_type(row);
		codes.insert(type);
		bool found = find_dialog_control_handler(type) != nullptr;
		// A built control is registered; one still to come is named as waiting.
		EXPECT_NE(found, waiting.count(type) == 1) << "row " << row;
		built += found;
	}
	// 23 distinct codes, from 'chat' to 'lstm'.
	EXPECT_EQ(codes.size(), size_t(NUMBER_OF_GAME_CONTROL_TYPES));
	EXPECT_EQ(get_game_control_type(0), four_cc("chat"));
	EXPECT_EQ(get_game_control_type(NUMBER_OF_GAME_CONTROL_TYPES - 1), four_cc("lstm"));
	EXPECT_EQ(size_t(built) + waiting.size(), size_t(NUMBER_OF_GAME_CONTROL_TYPES));
	const int16_t after = count_dialog_control_types();
	EXPECT_GE(after, before);
	EXPECT_LE(after, before + built);

	// A second registration adds nothing.
	EXPECT_TRUE(register_game_control_types());
	EXPECT_EQ(count_dialog_control_types(), after);
}
