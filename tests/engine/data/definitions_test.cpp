/*
 * Checks how a definition group turns tags into records in memory. A load looks for the tag among
 * the slots already filled, and otherwise reads it, swaps its bytes, compares its stored version
 * with the group's, converts an older layout if it can, and runs the postprocess callback. The
 * callbacks are plain functions, so they report through one global that the fixture resets before
 * each test. The group must be initialized once and then opened for a map before a load, and
 * disposing it for the map closes it again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/data/engine_tag_fixture.h"
#include "expect_fatal.h"

namespace
{
// The test group's record, stored big-endian.
struct gizmo_definition
{
	int16_t kind;
	int16_t flags;
	int32_t weight;
};
static_assert(sizeof(gizmo_definition) == 8);
// One element made of two 2-byte fields and a 4-byte field. The sum of 8 must equal the group's
// record size, or initializing the group halts.
const bs_data gizmo_definition_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _bs_array_end};

const tag GIZMO_GROUP_TAG = four_cc("obje");

// What the callbacks saw, and the results they are to return. Assigning a fresh value resets the
// counts and makes both callbacks succeed.
struct callback_counts
{
	int postprocessed = 0;
	int converted = 0;
	bool postprocess_result = true;
	bool convert_result = true;
	std::vector<int16_t> converted_from;
};
callback_counts callbacks;

bool postprocess_gizmo(definition_group *, int32_t, tag_index, void *)
{
	callbacks.postprocessed += 1;
	return callbacks.postprocess_result;
}

// Stands in for the upgrade of an older layout. The original already has its bytes swapped, since
// a stored weight of 7 comes out as 70 here. The factor of ten makes a converted record easy to
// tell from one that was only read.
bool convert_gizmo(definition_group *, tag_index, int16_t stored_version, const void *original, void *definition)
{
	callbacks.converted += 1;
	callbacks.converted_from.push_back(stored_version);
	gizmo_definition old_layout;
	// Copied because a void pointer gives no promise that the bytes are aligned for the struct.
	std::memcpy(&old_layout, original, sizeof(old_layout));
	auto *current = static_cast<gizmo_definition *>(definition);
	current->weight = old_layout.weight * 10;
	return callbacks.convert_result;
}

// A postprocess that loads its own tag again, as one referring back would.
definition_group *reentered_group;
bool postprocess_loading_itself(definition_group *group, int32_t definition_index, tag_index, void *)
{
	callbacks.postprocessed += 1;
	// The inner load must find the slot that is still being processed. A new slot would give
	// another index, and this would then return false and fail the outer load.
	return load_definition(reentered_group, get_definition_subgroup_tag(group, definition_index)) == definition_index;
}

std::vector<uint8_t> stored_gizmo(int16_t kind, int32_t weight)
{
	// Builds the bytes by shifting, high byte first, so the result is big-endian whatever the
	// host. The flags are zero.
	return {uint8_t(kind >> 8), uint8_t(kind), 0, 0, uint8_t(weight >> 24), uint8_t(weight >> 16), uint8_t(weight >> 8),
		uint8_t(weight)};
}

class DefinitionGroups : public EngineTagTest
{
  protected:
	// The group is at version 2 and has three slots, so a fourth tag overflows it. The convert
	// callback starts out as null, and the version test sets it where needed.
	definition_group gizmos = {"gizmo", GIZMO_GROUP_TAG, 2, 3, sizeof(gizmo_definition), nullptr, postprocess_gizmo,
		nullptr, nullptr, gizmo_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

	void SetUp() override
	{
		EngineTagTest::SetUp();
		callbacks = callback_counts();
		initialize_definition_groups();
		initialize_definition_group(&gizmos);
		// Moves count from NONE to 0. Searching a group that was not opened this way halts.
		initialize_definition_group_for_new_map(&gizmos);
	}

	// Returns the subgroup tag instead of the file's index, because that is what load_definition
	// takes.
	static tag write_gizmo(const char *name, int16_t version, int16_t kind = 1, int32_t weight = 7)
	{
		std::vector<uint8_t> bytes = stored_gizmo(kind, weight);
		tag_index index = write_tag(GIZMO_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), version);
		return tag_file_get_subgroup_tag(index);
	}

	gizmo_definition *gizmo(int32_t index)
	{
		return static_cast<gizmo_definition *>(get_definition(&gizmos, index));
	}
	bool postprocessed(int32_t index)
	{
		return get_definition_flags(&gizmos, index) & (1u << _definition_postprocessed_bit);
	}
};
}

TEST_F(DefinitionGroups, LoadingATagTwiceGivesOneIndexAndOnePostprocess)
{
	// Every byte differs, so a missed swap shows: on a little-endian host the kind would read as
	// 0x0201.
	tag id = write_gizmo("cogs", 2, 0x0102, 0x01020304);
	int32_t index = load_definition(&gizmos, id);
	ASSERT_EQ(index, 0);
	EXPECT_EQ(load_definition(&gizmos, id), index);
	EXPECT_EQ(callbacks.postprocessed, 1);
	EXPECT_EQ(gizmo(index)->kind, 0x0102);
	EXPECT_EQ(gizmo(index)->weight, 0x01020304);
	EXPECT_TRUE(postprocessed(index));
	EXPECT_EQ(gizmos.count, 1);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_STREQ(get_definition_name(&gizmos, index), "cogs");
	EXPECT_EQ(get_definition_tag_index(&gizmos, index), tag_file_find(GIZMO_GROUP_TAG, id));
}

TEST_F(DefinitionGroups, VersionStepByStoredVersion)
{
	struct
	{
		const char *name;
		int16_t stored_version;
		bool with_convert;
		bool convert_result;
		error_code error;
		const char *message;
		bool done;
		// The version rows all store a weight of 7. It stays 7 when the record is refused without
		// conversion, and is 70 for oldf too, because the converter writes its result before it
		// returns false. The newer row has a converter and still fails: only older data is
		// converted.
		int32_t weight;
	} cases[] = {
		{"same", 2, false, true, _error_none, nullptr, true, 7},
		{"newer", 3, true, true, _error_data_version_mismatch, "gizmo definition for 'newer' is too new (#3>#2).",
			false, 7},
		{"older", 1, false, true, _error_data_version_mismatch, "gizmo definition for 'older' is too old (#1<#2).",
			false, 7},
		{"olds", 1, true, true, _error_none, nullptr, true, 70},
		{"oldf", 1, true, false, _error_data_version_mismatch, "gizmo definition for 'oldf' is too old (#1<#2).", false,
			70},
	};
	for (auto &test_case : cases)
	{
		SCOPED_TRACE(test_case.name);
		clear_error();
		callbacks = callback_counts();
		// Must come after the reset above, which sets the result back to true.
		callbacks.convert_result = test_case.convert_result;
		gizmos.convert = test_case.with_convert ? convert_gizmo : nullptr;
		// Does nothing on the first pass, as the fixture has opened the group already. Later
		// passes need it because each one ends by disposing the group.
		initialize_definition_group_for_new_map(&gizmos);

		tag id = write_gizmo(test_case.name, test_case.stored_version);
		int32_t index = load_definition(&gizmos, id);
		// The index is returned even when the step failed.
		ASSERT_NE(index, NONE);
		EXPECT_EQ(get_pending_error(), test_case.error);
		if (test_case.message)
		{
			EXPECT_TRUE(logged(test_case.message));
		}
		EXPECT_EQ(postprocessed(index), test_case.done);
		EXPECT_EQ(callbacks.postprocessed, test_case.done ? 1 : 0);
		EXPECT_EQ(gizmo(index)->weight, test_case.weight);
		if (test_case.with_convert && test_case.stored_version < 2)
		{
			EXPECT_EQ(callbacks.converted_from, std::vector<int16_t>{test_case.stored_version});
		}

		// A failed step is tried again by the next load of the tag.
		clear_error();
		EXPECT_EQ(load_definition(&gizmos, id), index);
		EXPECT_EQ(get_pending_error(), test_case.error);
		// Empties the group, since five tags would not fit into its three slots.
		dispose_definition_group_for_map(&gizmos);
	}
}

TEST_F(DefinitionGroups, FailedPostprocessIsReportedAndNotRepeated)
{
	callbacks.postprocess_result = false;
	tag id = write_gizmo("cogs", 2);
	int32_t index = load_definition(&gizmos, id);
	EXPECT_EQ(index, 0);
	EXPECT_EQ(get_pending_error(), _error_unknown);
	EXPECT_TRUE(logged("gizmo definition postprocess failed on 'cogs'."));
	// The postprocess counts as done even though it failed, so this load finds the slot and does
	// not call it again. A failed version step, by contrast, is tried again.
	load_definition(&gizmos, id);
	EXPECT_EQ(callbacks.postprocessed, 1);
}

TEST_F(DefinitionGroups, APostprocessLoadingItsOwnTagDoesNotRecurse)
{
	gizmos.postprocess = postprocess_loading_itself;
	reentered_group = &gizmos;
	EXPECT_EQ(load_definition(&gizmos, write_gizmo("cogs", 2)), 0);
	EXPECT_EQ(callbacks.postprocessed, 1);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(DefinitionGroups, NoneMissingAndShortTagsGiveNone)
{
	EXPECT_EQ(load_definition(&gizmos, tag(NONE)), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_TRUE(logged("tried to read non-existant (i.e., NONE) gizmo definition"));

	clear_error();
	EXPECT_EQ(load_definition(&gizmos, four_cc("lost")), NONE);
	EXPECT_EQ(get_pending_error(), _error_file_system_open);
	EXPECT_TRUE(logged("couldn't read header for gizmo definition 'lost'."));

	clear_error();
	// Two bytes short of the 8-byte record, so the header is found but the read of the record
	// fails.
	const uint8_t six_bytes[6] = {0, 1, 0, 0, 0, 0};
	tag short_id = tag_file_get_subgroup_tag(write_tag(GIZMO_GROUP_TAG, "stub", six_bytes, 6, 2));
	EXPECT_EQ(load_definition(&gizmos, short_id), NONE);
	EXPECT_NE(get_pending_error(), _error_none);
	EXPECT_TRUE(logged("couldn't read gizmo definition for 'stub' (stub)."));
	// None of the three failures may keep a slot, or bad tags would slowly fill the group.
	EXPECT_EQ(gizmos.count, 0);
	EXPECT_EQ(callbacks.postprocessed, 0);
}

TEST_F(DefinitionGroups, AShortTagInAnArchiveNeverTakesTheNextTagsBytes)
{
	// Reading a full 8-byte record from this tag would run two bytes past its end, and in an
	// archive there may be another tag's data there.
	const uint8_t six_bytes[6] = {0, 1, 0, 0, 0, 0};
	std::vector<uint8_t> next = stored_gizmo(5, 5);
	const sample_tag tags[] = {
		{GIZMO_GROUP_TAG, "stub", six_bytes, 6, 0}, {GIZMO_GROUP_TAG, "next", next.data(), int32_t(next.size()), 0}};
	ASSERT_TRUE(write_sample_archive(
		"tags", get_tag_file_string(_tag_file_string_first_foundation_file), _tag_file_type_foundation, 0, tags, 2));
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	// Makes sure the tag itself is found, so the NONE below comes from its length and not from a
	// missing tag.
	ASSERT_NE(tag_file_find(GIZMO_GROUP_TAG, four_cc("stub")), NONE);

	EXPECT_EQ(load_definition(&gizmos, four_cc("stub")), NONE);
	EXPECT_NE(get_pending_error(), _error_none);
	EXPECT_EQ(gizmos.count, 0);
}

TEST_F(DefinitionGroups, AFullGroupRefusesWithItsMessage)
{
	for (const char *name : {"alfa", "brav", "char"}) ASSERT_NE(load_definition(&gizmos, write_gizmo(name, 2)), NONE);
	EXPECT_EQ(load_definition(&gizmos, write_gizmo("delt", 2)), NONE);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	EXPECT_TRUE(logged("there are no more free gizmo definitions for 'delt'."));
	// There is no tag to take a name from, so the message uses a placeholder.
	EXPECT_EQ(add_definition(&gizmos, tag(NONE), gizmo(0)), NONE);
	EXPECT_TRUE(logged("there are no more free gizmo definitions for '<unknown>'."));
}

TEST_F(DefinitionGroups, RemovingTheLastSlotLetsTheNextLoadReuseIt)
{
	load_definition(&gizmos, write_gizmo("alfa", 2));
	int32_t last = load_definition(&gizmos, write_gizmo("brav", 2));
	// Returns true because the slot could be given back: it was the last one, so count drops from
	// 2 to 1 and the next load takes index 1 again.
	EXPECT_TRUE(remove_definition(&gizmos, last));
	EXPECT_EQ(gizmos.count, 1);

	int32_t reused = load_definition(&gizmos, write_gizmo("char", 2, 9, 9));
	EXPECT_EQ(reused, last);
	EXPECT_EQ(gizmo(reused)->kind, 9);
	// The mark left by the removed definition must not carry over, or the new record would never
	// be postprocessed. The count of 3 below confirms that it was.
	EXPECT_TRUE(postprocessed(reused));
	EXPECT_EQ(callbacks.postprocessed, 3);
}

TEST_F(DefinitionGroups, RemovingAnInnerSlotHidesItsTag)
{
	tag first = write_gizmo("alfa", 2);
	load_definition(&gizmos, first);
	load_definition(&gizmos, write_gizmo("brav", 2));
	// Slot 1 is still in use, so count cannot drop and the call returns false. Slot 0 stays behind
	// as a hole that searches skip, and the reload below goes to the end, at index 2, without
	// filling it.
	EXPECT_FALSE(remove_definition(&gizmos, 0));
	EXPECT_EQ(gizmos.count, 2);
	EXPECT_EQ(find_definition(&gizmos, first), NONE);
	EXPECT_EQ(get_definition_if_loaded(&gizmos, 0), nullptr);
	EXPECT_NE(get_definition_if_loaded(&gizmos, 1), nullptr);
	EXPECT_STREQ(get_definition_name(&gizmos, 0), "<unknown>");
	EXPECT_EQ(get_definition_tag_index(&gizmos, 0), NONE);

	// Loading the tag again gives it a new slot.
	EXPECT_EQ(load_definition(&gizmos, first), 2);
}

TEST_F(DefinitionGroups, MarkingUnknownDetachesTheSlotFromItsTag)
{
	tag id = write_gizmo("alfa", 2);
	load_definition(&gizmos, id);
	// Unlike a removal, this keeps the record readable by index. Only the link to its tag is cut,
	// so a search by tag no longer finds it.
	mark_definition_unknown(&gizmos, 0);
	EXPECT_EQ(get_definition_subgroup_tag(&gizmos, 0), UNKNOWN_SUBGROUP_TAG);
	EXPECT_EQ(find_definition(&gizmos, id), NONE);
	EXPECT_NE(get_definition_if_loaded(&gizmos, 0), nullptr);
}

TEST_F(DefinitionGroups, ANewMapEmptiesTheGroupAndASecondCallKeepsIt)
{
	tag id = write_gizmo("alfa", 2);
	load_definition(&gizmos, id);
	initialize_definition_group_for_new_map(&gizmos);
	EXPECT_EQ(find_definition(&gizmos, id), 0) << "a second new-map call changes nothing";

	// Sets count to NONE, which is what lets the next new-map call start the group afresh at 0.
	dispose_definition_group_for_map(&gizmos);
	EXPECT_EQ(gizmos.count, NONE);
	initialize_definition_group_for_new_map(&gizmos);
	EXPECT_EQ(gizmos.count, 0);
	EXPECT_EQ(load_definition(&gizmos, id), 0);
	EXPECT_EQ(callbacks.postprocessed, 2) << "the new map's load runs the postprocess again";
}

TEST_F(DefinitionGroups, MisuseHalts)
{
	definition_group unregistered = {
		"unregistered", GIZMO_GROUP_TAG, 1, 1, 8, nullptr, nullptr, nullptr, nullptr, gizmo_definition_bs_data, 0xFDDB};
	EXPECT_FATAL(initialize_definition_group(&unregistered), "unregistered definitions missing valid version code");
	EXPECT_FATAL(initialize_definition_group(&gizmos), "gizmo definitions already initialized");
	// The group is open but empty, so not even index 0 is valid.
	EXPECT_FATAL(get_definition(&gizmos, 0), "gizmo definition index #0 not in \\[0,#0\\)");
	EXPECT_FATAL(find_definition(&unregistered, 1), "unregistered definitions are empty");

	// The byte swapping codes describe 8 bytes while the group claims 12.
	definition_group wrong_size = {"lopsided", GIZMO_GROUP_TAG, 1, 1, 12, nullptr, nullptr, nullptr, nullptr,
		gizmo_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};
	EXPECT_FATAL(initialize_definition_group(&wrong_size), "lopsided bs data @0x[0-9a-f]+ is #8/#12 bytes");

	definition_group no_codes = {
		"bare", GIZMO_GROUP_TAG, 1, 1, 8, nullptr, nullptr, nullptr, nullptr, nullptr, DEFINITION_GROUP_VERSION_CODE};
	// A group without codes can be initialized and opened. It halts only once a tag has to be
	// read, here one stored at this group's version 1.
	initialize_definition_group(&no_codes);
	initialize_definition_group_for_new_map(&no_codes);
	tag id = write_gizmo("alfa", 1);
	EXPECT_FATAL(load_definition(&no_codes, id), "bare definition has no byte swapping data, genius.");
}

TEST_F(DefinitionGroups, MemoryUsageAndUnusedTagLogs)
{
	start_logging_memory_usage(true);
	// Loaded in the order brav, alfa, while the expected log lists alfa first, so the output is
	// sorted by name.
	load_definition(&gizmos, write_gizmo("brav", 2));
	load_definition(&gizmos, write_gizmo("alfa", 2));
	// This tag and the next are written but never loaded, which puts them in the unused list and
	// outside the total of 16.
	write_gizmo("char", 2);
	write_text_tag(four_cc("text"), "note", "twelve bytes");

	std::FILE *file = std::tmpfile();
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(write_memory_usage_log(file), 16);
	write_unused_tags_log(file);
	// Besides going back to the start, this is required between writing to a stream and reading
	// from it.
	std::rewind(file);
	std::string text(4096, 0);
	// Cuts the buffer down to the bytes actually read, so that the exact comparison below is not
	// upset by trailing zeros.
	text.resize(std::fread(text.data(), 1, text.size(), file));
	std::fclose(file);

	EXPECT_EQ(text,
		"\tOBJE.alfa\t8\n\tOBJE.brav\t8\n\tTotal for OBJE tags\t16\n\n\tTOTAL:\t16\n\n"
		"\nUNUSED TAGS:\n\tOBJE.char\t8\n\tTEXT.note\t12\n");
}
