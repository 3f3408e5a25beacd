/*
 * These tests take the preferences through starts and stops and check both the record in memory
 * and the bytes kept in the stored tag. A typical case initializes, disposes, changes the stored
 * bytes or the settings, then initializes again to see what the load makes of them. The run count
 * is the witness throughout: it goes on from the stored number when a record is accepted and is 1
 * when the defaults replace it. The last test stands apart from the fixture and changes only the
 * process environment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "engine/lifecycle/preferences_password.h"
#include "engine/shell/game_preferences.h"

namespace
{
class GamePreferences : public EngineTagTest
{
  protected:
	void TearDown() override
	{
		// Runs before the base class teardown, and also after tests that have already disposed, so
		// a second dispose in a row has to be harmless.
		dispose_game_preferences();
		EngineTagTest::TearDown();
	}

	// Replaces the stored record by these bytes.
	static void store_bytes(const std::vector<uint8_t> &bytes, int16_t version = GAME_PREFERENCES_VERSION)
	{
		tag_index index = stored_preferences_tag("game");
		if (index == NONE) index = tag_file_create(four_cc("pref"), "game", version);
		// A fatal assertion returns from this helper only; the calling test goes on.
		ASSERT_NE(index, NONE);
		ASSERT_TRUE(tag_file_replace_data(&index, version, int32_t(bytes.size()), bytes.data()));
	}

	// High byte first: 300 is written as 0x01, 0x2C. The caller must leave room for two bytes at
	// the offset, as nothing checks it.
	static void put_16(std::vector<uint8_t> &bytes, size_t offset, uint16_t value)
	{
		bytes[offset] = uint8_t(value >> 8);
		bytes[offset + 1] = uint8_t(value);
	}

	static void expect_defaults(const game_preferences *preferences, int16_t run_count)
	{
		// 0x13E includes 0x2, the static menu flag.
		EXPECT_EQ(preferences->flags, 0x13Eu);
		EXPECT_EQ(preferences->difficulty_level, 2);
		EXPECT_EQ(preferences->reached_entry_point_count, 1);
		EXPECT_EQ(preferences->reached_entry_points[0], four_cc("l1  "));
		EXPECT_EQ(preferences->run_count, run_count);
		EXPECT_EQ(preferences->last_tip_index, 0);
		EXPECT_FALSE(preferences_password_is_set(preferences->password));
	}
};
}

// A fresh install starts with the defaults, counts the start and stores the
// record big-endian in the layout other copies of the game read.
TEST_F(GamePreferences, AFreshStartStoresTheDefaultsCountedOnce)
{
	initialize_game_preferences();
	expect_defaults(get_game_preferences(), 1);

	// Read with no save or dispose before it, so the start itself must have written the record.
	std::vector<uint8_t> bytes = stored_preferences_bytes("game");
	// Flags take bytes 0 to 3, difficulty 4 and 5, the reached count 6 and 7, then 300 four-byte
	// entry points run from 8 to 1207 and the run count follows at 1208.
	ASSERT_EQ(bytes.size(), 1276u);
	EXPECT_EQ(bytes[3], 0x3E);
	EXPECT_EQ(bytes[2], 0x01);
	EXPECT_EQ(bytes[5], 2) << "difficulty";
	EXPECT_EQ(bytes[7], 1) << "reached count";
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[8]), 4), "l1  ");
	EXPECT_EQ(bytes[1209], 1) << "run count";
	EXPECT_EQ(get_pending_error(), _error_none);
}

// Every setting survives a save and a new start (the run count goes up by one
// each start); the password is kept as its digest.
TEST_F(GamePreferences, SettingsRoundTripAcrossStarts)
{
	initialize_game_preferences();
	game_preferences *preferences = get_game_preferences();
	// 0x2 is left out here so that the check after the reload can only pass if loading sets it.
	preferences->flags = 0x1 | 0x4 | 0x80 | 0x100;
	preferences->difficulty_level = 4;
	preferences->last_tip_index = 17;
	store_preferences_password(preferences->password, "ferryman");
	mark_entry_point_reached(four_cc("l2  "));
	save_game_preferences();
	dispose_game_preferences();

	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	initialize_game_preferences();
	preferences = get_game_preferences();
	EXPECT_EQ(preferences->flags, uint32_t(0x1 | 0x2 | 0x4 | 0x80 | 0x100))
		<< "the static menu flag is set at every load";
	EXPECT_EQ(preferences->difficulty_level, 4);
	EXPECT_EQ(preferences->last_tip_index, 17);
	EXPECT_EQ(preferences->run_count, 2);
	EXPECT_TRUE(entry_point_was_reached(four_cc("l1  ")));
	EXPECT_TRUE(entry_point_was_reached(four_cc("l2  ")));
	EXPECT_FALSE(entry_point_was_reached(four_cc("l3  ")));
	EXPECT_TRUE(preferences_password_matches(preferences->password, "ferryman"));
	EXPECT_FALSE(preferences_password_matches(preferences->password, "ferrymen"));

	std::vector<uint8_t> bytes = stored_preferences_bytes("game");
	EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("ferryman"), std::end("ferryman") - 1), bytes.end())
		<< "never the password in the clear";
}

// Stored values out of range are repaired or the record is refused for the
// defaults, as every load checks.
TEST_F(GamePreferences, StoredRecordsAreCheckedAtLoad)
{
	struct record_case
	{
		const char *what;
		size_t offset;
		uint16_t value; // a 16-bit big-endian value written there
		int16_t expected_difficulty;
		int16_t expected_count;
		// True when the whole record is refused; the two expected values are then not looked at.
		bool defaults;
	};
	// Difficulty is clamped to the nearer end of 0 to 4, but a count outside 0 to 300 drops to 0
	// rather than to 300. As signed 16-bit values, 0xFFFF is -1 and 0x8000 is -32768.
	const record_case cases[] = {
		{"difficulty 7 loads as 4", 4, 7, 4, 1, false},
		{"a negative difficulty loads as 0", 4, 0xFFFF, 0, 1, false},
		{"a count of 301 loads as 0", 6, 301, 2, 0, false},
		{"a negative count loads as 0", 6, 0x8000, 2, 0, false},
		{"a count of 300 is kept", 6, 300, 2, 300, false},
		{"a password field that is text is refused", 1212, 0x6162, 2, 1, true},
	};
	for (const record_case &test : cases)
	{
		SCOPED_TRACE(test.what);
		// A start and a stop leave a valid default record, so each case differs from it only by
		// the bytes changed below.
		initialize_game_preferences();
		dispose_game_preferences();
		std::vector<uint8_t> bytes = stored_preferences_bytes("game");
		bytes[3] &= uint8_t(~0x02); // the static menu flag off in the stored record
		// An accepted record then shows 41 after the next start, a refused one 1.
		put_16(bytes, 1208, 40); // run count
		put_16(bytes, test.offset, test.value);
		store_bytes(bytes);

		initialize_game_preferences();
		const game_preferences *preferences = get_game_preferences();
		if (test.defaults)
		{
			expect_defaults(preferences, 1);
		}
		else
		{
			EXPECT_EQ(preferences->difficulty_level, test.expected_difficulty);
			EXPECT_EQ(preferences->reached_entry_point_count, test.expected_count);
			EXPECT_EQ(preferences->run_count, 41);
			EXPECT_TRUE(preferences->flags & _game_preference_static_menu_flag);
		}
		dispose_game_preferences();
		// Start the next case from a fresh record.
		tag_index index = stored_preferences_tag("game");
		ASSERT_NE(index, NONE);
		ASSERT_TRUE(tag_file_delete(index));
	}
}

TEST_F(GamePreferences, RecordsOfAnotherSizeOrVersionGiveTheDefaults)
{
	initialize_game_preferences();
	dispose_game_preferences();
	std::vector<uint8_t> bytes = stored_preferences_bytes("game");
	// Difficulty 3 differs from the default 2, so a record loaded by mistake would show.
	put_16(bytes, 4, 3);

	// 1212 bytes remain of 1276; the version stays current, so only the size is wrong.
	std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 64);
	store_bytes(shorter);
	initialize_game_preferences();
	expect_defaults(get_game_preferences(), 1);
	dispose_game_preferences();

	// Full size again, so only the version can cause the refusal.
	store_bytes(bytes, 2);
	initialize_game_preferences();
	expect_defaults(get_game_preferences(), 1);
}

TEST_F(GamePreferences, EntryPointsAreStoredOnceAndAtMostThreeHundred)
{
	initialize_game_preferences();
	mark_entry_point_reached(four_cc("l2  "));
	mark_entry_point_reached(four_cc("l2  "));
	// The first start already holds "l1  ", so two marks of "l2  " make 2, not 3.
	EXPECT_EQ(get_game_preferences()->reached_entry_point_count, 2);
	// Filled to 299 in place (each mark saves, which is slow), then the 300th
	// and the 301st marked.
	game_preferences *preferences = get_game_preferences();
	// Starts at 2 to keep the two real entries; the values are all different, so none counts as a
	// duplicate.
	for (int16_t i = 2; i < 299; ++i) preferences->reached_entry_points[i] = tag(0x10000 + i);
	preferences->reached_entry_point_count = 299;
	mark_entry_point_reached(tag(0x10000 + 299));
	mark_entry_point_reached(four_cc("zz99"));
	EXPECT_EQ(get_game_preferences()->reached_entry_point_count, 300);
	EXPECT_FALSE(entry_point_was_reached(four_cc("zz99"))) << "the 301st is not stored";
	EXPECT_TRUE(entry_point_was_reached(tag(0x10000 + 299)));
	EXPECT_TRUE(entry_point_was_reached(tag(0x10000 + 2)));

	// Marking saves at once.
	std::vector<uint8_t> bytes = stored_preferences_bytes("game");
	// 300 is 0x012C, high byte first.
	EXPECT_EQ(bytes[6], 0x01);
	EXPECT_EQ(bytes[7], 0x2C);
}

TEST(GamePreferencesLocale, TheProcessLocaleNamesTheLanguage)
{
	struct locale_case
	{
		const char *lc_all;
		const char *lang;
		int32_t identifier;
		bool german, japanese;
	};
	// An empty LC_ALL gives way to LANG, while a filled one wins over it. Whatever follows the
	// country, such as ".UTF-8@euro", has no effect, and "de" alone gives the same as "de_DE". The
	// language must match as a whole: "dex_DE" gives 0.
	const locale_case cases[] = {
		{"", "de_DE.UTF-8", 1031, true, false},
		{"de_CH.UTF-8", "en_US.UTF-8", 2055, true, false},
		{"", "de_AT", 3079, true, false},
		{"", "de_LU.UTF-8@euro", 4103, true, false},
		{"", "de_LI", 5127, true, false},
		{"", "de", 1031, true, false},
		{"", "ja_JP.UTF-8", 1041, false, true},
		{"", "en_US.UTF-8", 1033, false, false},
		{"", "C", 0, false, false},
		{"", "", 0, false, false},
		{"", "dex_DE", 0, false, false},
	};
	const char *saved_names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
	std::string saved[3];
	bool had[3];
	for (int i = 0; i < 3; ++i)
	{
		const char *value = std::getenv(saved_names[i]);
		// Keeps an unset variable apart from one set to an empty string, so the end of the test
		// can restore either.
		had[i] = value != nullptr;
		// Copied, because later setenv calls may invalidate the pointer getenv returned.
		saved[i] = value ? value : "";
	}
	// LC_MESSAGES ranks between LC_ALL and LANG, so a value from the tester's own environment
	// could override the table's LANG.
	unsetenv("LC_MESSAGES");
	for (const locale_case &test : cases)
	{
		SCOPED_TRACE(std::string(test.lc_all) + " / " + test.lang);
		setenv("LC_ALL", test.lc_all, 1);
		setenv("LANG", test.lang, 1);
		EXPECT_EQ(get_system_locale_identifier(), test.identifier);
		EXPECT_EQ(system_language_is_german(), test.german);
		EXPECT_EQ(system_language_is_japanese(), test.japanese);
	}
	// The loop above uses only EXPECT checks, which don't leave the test, so a mismatch still
	// reaches this restoring step.
	for (int i = 0; i < 3; ++i)
		if (had[i])
			setenv(saved_names[i], saved[i].c_str(), 1);
		else
			unsetenv(saved_names[i]);
}
