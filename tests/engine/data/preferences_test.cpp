/*
 * Checks the preferences store by sending a small settings block through load, change, save and
 * dispose, then looking at what comes back. Tests build a definition under a name; the name picks
 * the stored tag, while version, size and validate procedure decide whether its contents are
 * accepted or replaced by defaults. The fixture's load and store both dispose the block before
 * they return, so calls on one definition can follow each other. Outcomes are read from the
 * returned values, the stored tag's bytes and version, the pending error and the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/data/preferences.h"
#include "engine/data/engine_tag_fixture.h"
#include "expect_fatal.h"
#include "file_faults.h"

namespace
{
struct sample_settings
{
	int32_t volume;
	int16_t speed;
	int16_t checked; // the validate procedure refuses 0x7777
};
static_assert(sizeof(sample_settings) == 8);
// Field widths in the order of sample_settings: 4 + 2 + 2 bytes give the 8 asserted above. A field
// added to the struct needs its width here too, or the swap would no longer fit the block.
const bs_data sample_settings_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _bs_array_end};

// Leaves checked unset, so a test can tell from its 0 that the block was zeroed beforehand.
void default_settings(void *block)
{
	auto *settings = static_cast<sample_settings *>(block);
	settings->volume = 50;
	settings->speed = 3;
}

// 0x7777 reads the same in either byte order, so the verdict does not depend on when the bytes are
// swapped.
bool settings_are_valid(void *block)
{
	return static_cast<const sample_settings *>(block)->checked != 0x7777;
}

preferences_definition make_definition(const char *name, int16_t version, int32_t size = sizeof(sample_settings))
{
	preferences_definition definition = {
		"", size, version, default_settings, settings_are_valid, sample_settings_bs_data, PREFERENCES_VERSION_CODE};
	// strncpy adds no terminator when the source fills the limit, so the copy stops one byte
	// before the end of the name.
	std::strncpy(definition.name, name, sizeof(definition.name) - 1);
	return definition;
}

class Preferences : public EngineTagTest
{
  protected:
	// Copies the values out before disposing, since the block is given up there. It copies 8 bytes
	// whatever size the definition states, so that size must be at least 8. The definition must
	// not be loaded on entry: a second load halts.
	static sample_settings load(preferences_definition *definition)
	{
		sample_settings settings;
		std::memcpy(&settings, load_preferences(definition), sizeof(settings));
		dispose_preferences(definition);
		return settings;
	}

	// Loads, changes and saves the block.
	static void store(preferences_definition *definition, int32_t volume, int16_t checked = 0)
	{
		auto *settings = static_cast<sample_settings *>(load_preferences(definition));
		settings->volume = volume;
		settings->checked = checked;
		save_preferences(definition);
		// A swap left in the live block would show here on a little-endian machine: 80
		// (0x00000050) would read as 0x50000000.
		EXPECT_EQ(settings->volume, volume) << "the block in memory is unchanged by saving";
		dispose_preferences(definition);
	}
};
}

TEST_F(Preferences, MissingBlocksGetDefaultsAndSavedOnesComeBack)
{
	preferences_definition definition = make_definition("sound", 1);
	sample_settings settings = load(&definition);
	EXPECT_EQ(settings.volume, 50);
	EXPECT_EQ(settings.checked, 0) << "the block is zeroed before the defaults";

	store(&definition, 80);
	tag_index index = stored_preferences_tag("sound");
	ASSERT_NE(index, NONE);
	EXPECT_EQ(tag_file_get_subgroup_tag(index), string_to_tag("sound"));
	uint8_t stored[8];
	ASSERT_TRUE(tag_file_read(index, 0, 8, stored));
	// A volume of 80 is stored as 0, 0, 0, 80, so its fourth byte carries it; unswapped
	// little-endian bytes would put it in stored[0].
	EXPECT_EQ(stored[3], 80) << "stored big-endian";

	// Saved again over itself, and after the store is opened anew.
	store(&definition, 90);
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	EXPECT_EQ(load(&definition).volume, 90);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(Preferences, OtherVersionsSizesAndRejectedBlocksBecomeDefaults)
{
	preferences_definition first = make_definition("progress", 1);
	store(&first, 77);

	// Shares its name with first, so the lookup finds the version 1 record and turns it down for
	// the version alone.
	preferences_definition newer = make_definition("progress", 2);
	EXPECT_EQ(load(&newer).volume, 50);

	preferences_definition wider = make_definition("progress", 1, 12);
	// The swap data has to cover 12 bytes (4 + 2 + 2 + 4), which leaves the stored length of 8 as
	// the one mismatch.
	const bs_data wider_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _4byte, _bs_array_end};
	wider.byte_swap_definition = wider_bs_data;
	EXPECT_EQ(load(&wider).volume, 50);

	// Falling back to the defaults writes nothing: the 77 survives both refused loads.
	EXPECT_EQ(load(&first).volume, 77);
	// Saving does not validate. The refused value replaces the 77 in the store, and the next load
	// turns it down.
	store(&first, 66, 0x7777);
	EXPECT_EQ(load(&first).volume, 50) << "the validate procedure refused it";
	EXPECT_EQ(get_pending_error(), _error_none) << "no message";
}

TEST_F(Preferences, ABlockOfAnotherVersionIsReplacedAndSavedBack)
{
	preferences_definition old_layout = make_definition("game", 1);
	store(&old_layout, 12);

	preferences_definition current = make_definition("game", 2);
	EXPECT_EQ(load(&current).volume, 50);
	store(&current, 34);
	tag_index index = stored_preferences_tag("game");
	ASSERT_NE(index, NONE);
	// The saved record has to take the definition's version, or the next load would refuse it
	// again and give 50.
	EXPECT_EQ(tag_file_get_version(index), 2);
	EXPECT_EQ(load(&current).volume, 34);
}

// A save that the system fails at any of its writes, syncs or renames keeps
// the stored settings byte for byte and says it failed; one that fails only
// to sync the folder after the new record is in place says that instead.
TEST_F(Preferences, ASaveFailingAtAnyPointSaysWhatHappened)
{
	preferences_definition definition = make_definition("networking", 1);
	store(&definition, 21);
	// Counting runs one save without faults, which leaves 22 stored; stored_volume starts from
	// that. The points fit the later saves as long as those perform the same file operations.
	std::vector<file_fault_point> points = count_file_fault_points([&] { store(&definition, 22); });
	ASSERT_FALSE(points.empty());
	int32_t stored_volume = 22;
	for (const file_fault_point &point : points)
	{
		SCOPED_TRACE(describe(point));
		const std::string before = read_whole_file("preferences/networking");
		initialize_error_manager("scarwick");
		fail_file_operation(point);
		store(&definition, 99);
		// Cleared before the checks, because they read and load files themselves.
		clear_file_faults();

		// Only the last sync comes after the new record took the old one's place.
		bool in_place = point.operation == _platform_fault_sync && point.call == point.of_calls;
		// One message or the other is expected, not both. With three syncs, say, failing call 3 of
		// 3 is the folder case, while failing call 1 or 2 counts as a failed write.
		EXPECT_EQ(logged("couldn't write networking preferences"), !in_place);
		EXPECT_EQ(logged("its folder couldn't be synced (the disk is full)"), in_place);
		EXPECT_NE(get_pending_error(), _error_none);
		clear_error();
		// Once a new record is in place, 99 is what later rounds must find, even when their own
		// save fails.
		if (in_place)
			stored_volume = 99;
		else
			EXPECT_EQ(read_whole_file("preferences/networking"), before);
		EXPECT_EQ(load(&definition).volume, stored_volume);
		// A failed save must not leave a file whose name starts with "~" in the folder.
		for (const auto &entry : std::filesystem::directory_iterator("preferences"))
			EXPECT_FALSE(entry.path().filename().string().starts_with("~")) << entry.path();
	}
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	EXPECT_EQ(load(&definition).volume, stored_volume);
}

TEST_F(Preferences, ABlockNeverLoadedIsNotSaved)
{
	preferences_definition definition = make_definition("input", 1);
	// With no block loaded there is nothing to write, so the call returns without halting and
	// creates no tag.
	save_preferences(&definition);
	EXPECT_EQ(stored_preferences_tag("input"), NONE);
}

TEST_F(Preferences, ANameWithAShortFirstWordIsStillFound)
{
	// Its id made for loading would differ from the one made when the tag is
	// created, so blocks are found by name.
	preferences_definition definition = make_definition("my settings", 1);
	store(&definition, 5);
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	EXPECT_EQ(load(&definition).volume, 5);
}

TEST_F(Preferences, TheSystemsBlockNamesGiveTheSameIdEitherWay)
{
	// These names begin with a word of at least four letters, unlike "my settings" above, and both
	// functions agree on their ids.
	for (const char *name :
		{"scarwick", "game", "progress", "screen preferences", "input", "corvelnet", "networking", "sound"})
		EXPECT_EQ(string_to_tag(name), subgroup_tag_from_name(name)) << name;
}

TEST_F(Preferences, MisuseHalts)
{
	preferences_definition definition = make_definition("sound", 1);
	load_preferences(&definition);
	EXPECT_FATAL(load_preferences(&definition), "sound preferences are already loaded\\.");
	dispose_preferences(&definition);

	preferences_definition unmarked = make_definition("sound", 1);
	unmarked.version_code = 0;
	EXPECT_FATAL(load_preferences(&unmarked), "sound preferences missing valid version code");
	preferences_definition bare = make_definition("sound", 1);
	bare.byte_swap_definition = nullptr;
	EXPECT_FATAL(load_preferences(&bare), "sound preferences have no byte swapping data, genius\\.");
}

// A stored record the loader does not take leaves a line in the log with the
// reason; a missing one (the first run) leaves none.
TEST_F(Preferences, AStoredRecordNotTakenSaysWhyInTheLog)
{
	struct record_case
	{
		const char *name;
		// 0 means that no tag is written for the case.
		int16_t stored_version;
		std::vector<uint8_t> bytes;
		const char *line; // null: nothing is logged
	};
	// The three stored records are turned down for length (6 bytes, not 8), value, and version (7,
	// not 1). "flipped" holds little-endian numbers, yet its 0x7777 reads the same either way, so
	// the validate procedure refuses it. None of them holds a volume of 50, so a 50 from the load
	// means the defaults were used.
	const record_case cases[] = {
		{"cut short", 1, {0, 0, 0, 80, 0, 3},
			"the stored cut short preferences are not used (it is #6 bytes long, not #8)"},
		{"flipped", 1, {80, 0, 0, 0, 3, 0, 0x77, 0x77},
			"the stored flipped preferences are not used (its values are not valid)"},
		{"old", 7, {0, 0, 0, 80, 0, 3, 0, 0}, "the stored old preferences are not used (it is of version #7, not #1)"},
		{"never saved", 0, {}, nullptr},
	};
	for (const record_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		if (c.stored_version)
		{
			tag_index index = tag_file_create(four_cc("pref"), c.name, c.stored_version);
			ASSERT_NE(index, NONE);
			ASSERT_TRUE(tag_file_write(&index, 0, int32_t(c.bytes.size()), c.bytes.data()));
		}
		preferences_definition definition = make_definition(c.name, 1);
		EXPECT_EQ(load(&definition).volume, 50);
		// Just the opening of the message, without a reason, so that a line giving any reason
		// would fail the "never saved" case.
		const std::string mention = std::string("the stored ") + c.name + " preferences";
		if (c.line)
			EXPECT_TRUE(logged(std::string(c.line) + "; the defaults are\n")) << log_text();
		else
			EXPECT_EQ(log_text().find(mention), std::string::npos) << log_text();
	}
	// Refused records go to the log alone; no error is left pending.
	EXPECT_EQ(get_pending_error(), _error_none);
}
