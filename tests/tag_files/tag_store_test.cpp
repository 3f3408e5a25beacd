// The store: which of several tags with one (group, id) is visible, lookups,
// searches, and reading directly and through the read-ahead window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "expect_fatal.h"
#include "tag_store_fixture.h"

namespace
{
const tag TEXT = four_cc("text");
// The id of "green hill" takes two letters from each of its two words.
const tag GREEN_HILL = four_cc("grhi");

using TagStore = TagStoreTest;
using TagStoreDeathTest = TagStoreTest;

// A header for a tag that has no file: enough for lookups and searches.
tag_header synthetic_local_header(tag group_tag, tag subgroup_tag, const char *name)
{
	tag_header header = {};
	std::strncpy(header.name, name, MAXIMUM_TAG_NAME_LENGTH);
	header.group_tag = group_tag;
	header.subgroup_tag = subgroup_tag;
	// A local file is a 64-byte header followed by the data, so the data starts at 64.
	header.offset = 64;
	// An owner of NONE marks the header as local. Tests that want a header from an archive
	// overwrite this field.
	header.owner_index = int8_t(NONE);
	header.foundation_file_index = int8_t(NONE);
	header.signature = TAG_HEADER_SIGNATURE;
	return header;
}

TEST_F(TagStore, PatchAndLocalCopyShadowTheFoundationTag)
{
	write_foundation_file(0, {text_tag("green hill", "foundation")});
	write_archive("plugins", "patch two", _tag_file_type_patch, 2, {text_tag("green hill", "patch")});
	EXPECT_EQ(get_latest_patch_version(), 2);

	tag_index patch = tag_file_find(TEXT, GREEN_HILL);
	ASSERT_NE(patch, NONE);
	EXPECT_EQ(tag_data(patch), "patch");
	EXPECT_EQ(tag_file_get_type(patch), _tag_file_type_patch);
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	filter.group_tag = TEXT;
	tag_index found[4];
	// Two tags carry this group and id, but a search returns only the visible one, so the count is
	// 1.
	ASSERT_EQ(tag_file_search(&filter, found, 4), 1);
	EXPECT_EQ(found[0], patch);

	// Writing the visible tag makes a local copy that hides the patch.
	tag_index local = patch;
	// The write replaces the index it is given, so the test passes a copy and keeps the patch's
	// own index for the checks below.
	ASSERT_TRUE(tag_file_write(&local, 0, 5, "LOCAL"));
	EXPECT_NE(local, patch);
	EXPECT_EQ(tag_file_find(TEXT, GREEN_HILL), local);
	EXPECT_EQ(tag_data(local), "LOCAL");
	EXPECT_EQ(tag_file_get_type(local), _tag_file_type_local);
	tag_file_info info;
	// The hidden patch keeps a valid index: its name can still be read, while its info, size and
	// data are refused.
	EXPECT_FALSE(tag_file_get_info(patch, &info));
	EXPECT_EQ(tag_file_get_size(patch), NONE);
	EXPECT_STREQ(tag_file_get_name(patch), "green hill");
	char byte;
	EXPECT_FALSE(tag_file_read(patch, 0, 1, &byte));
	EXPECT_TRUE(std::filesystem::exists("local/text/green hill"));

	// Deleting the copy brings the patch back; taking the patch away brings
	// the foundation tag back.
	ASSERT_TRUE(tag_file_delete(local));
	EXPECT_EQ(tag_file_find(TEXT, GREEN_HILL), patch);
	EXPECT_EQ(tag_data(patch), "patch");
	remove_tag_header(patch);
	tag_index foundation = tag_file_find(TEXT, GREEN_HILL);
	ASSERT_NE(foundation, NONE);
	EXPECT_EQ(tag_data(foundation), "foundation");
	// With no result array and a limit of NONE, the search only counts.
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 1);
}

TEST_F(TagStore, PatchesLoadInNumberOrderUpToTheFirstGap)
{
	// The file names sort differently from the patch numbers, and the archives are written in the
	// order 3, 2, 5. Loading by name or by age would therefore give another result than loading by
	// number.
	write_archive("plugins", "a patch three", _tag_file_type_patch, 3, {text_tag("green hill", "three")});
	write_archive("plugins", "z patch two", _tag_file_type_patch, 2, {text_tag("green hill", "two")});
	write_archive("plugins", "b patch five", _tag_file_type_patch, 5, {text_tag("green hill", "five")});
	write_archive("plugins", "plugin", _tag_file_type_plugin, 9, {text_tag("green hill", "plugin")});
	// Patches 2 and 3 follow each other, 4 is missing, so 5 is left out. The plugin's 9 doesn't
	// count as a patch number.
	EXPECT_EQ(get_latest_patch_version(), 3);
	EXPECT_EQ(get_requested_patch_version(), 3);
	EXPECT_EQ(tag_data(tag_file_find(TEXT, GREEN_HILL)), "three");

	// Without patch 2 nothing loads.
	tag_files_close();
	std::filesystem::remove("plugins/z patch two");
	initialize_tag_files();
	open_store();
	// With 2 missing the chain ends before its first patch, and the version stays at 1 although 3
	// and 5 are still in the folder.
	EXPECT_EQ(get_latest_patch_version(), 1);
	// The plugin in the same folder holds a "green hill" too, but the store as opened here doesn't
	// show it.
	EXPECT_EQ(tag_file_find(TEXT, GREEN_HILL), NONE);
	EXPECT_EQ(get_patch_checksum(), 0u);
}

TEST_F(TagStore, OfTwoLocalFilesWithOneIdTheLaterSlotWins)
{
	open_store();
	sample_tag alpha = text_tag("alpha", "first");
	ASSERT_NE(write_sample_local_tag(&alpha), NONE);
	sample_tag recording = sample_text_tag(four_cc("reco"), "alpha", "first recording");
	ASSERT_NE(write_sample_local_tag(&recording), NONE);
	// The copies are made while the store is closed, so that opening it again scans them. A copied
	// file keeps the id in its header but shows its new file name.
	tag_files_close();
	std::filesystem::copy_file("local/text/alpha", "local/text/beta");
	std::filesystem::copy_file("recordings/alpha", "recordings/beta");
	open_store();

	// Both files carry the id "alph"; "beta" is scanned later.
	tag_index visible = tag_file_find(TEXT, four_cc("alph"));
	EXPECT_STREQ(tag_file_get_name(visible), "beta");
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	filter.group_tag = TEXT;
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 1);

	// Recordings keep their ids unique instead.
	EXPECT_STREQ(tag_file_get_name(tag_file_find(four_cc("reco"), four_cc("alph"))), "alpha");
	// The second recording with the id "alph" gets the next free id. Adding one to the last letter
	// turns "alph" into "alpi".
	EXPECT_STREQ(tag_file_get_name(tag_file_find(four_cc("reco"), four_cc("alpi"))), "beta");
}

// The lookup index must give what the walk over all headers gives: the last
// local header in slot order, else the first header of the highest file slot.
TEST_F(TagStore, FindAgreesWithTheWalkOverAllHeadersAfterAddsAndRemovals)
{
	open_store();
	struct live_header
	{
		tag_index index;
		tag subgroup_tag;
		int8_t owner_index;
	};
	std::vector<live_header> live;
	// A fixed start value makes each run take the same steps, so a failing step number can be
	// reproduced.
	uint32_t state = 99;
	auto next = [&](uint32_t limit)
	{
		state = state * 1103515245u + 12345u;
		// The low bits of such a generator repeat after short periods, so they are shifted away
		// before the remainder is taken.
		return (state >> 8) % limit;
	};
	for (int step = 0; step < 3000; ++step)
	{
		// About two steps in three add a header, so the list grows while removals keep opening
		// gaps. An empty list forces an add, since there is nothing to remove.
		if (live.empty() || next(3) != 0)
		{
			tag_header header = synthetic_local_header(TEXT, next(6), "pair");
			// The owners run from -1 to 2, with -1 as the local one. With only six ids, headers
			// soon compete for the same id.
			header.owner_index = int8_t(int(next(4)) - 1);
			tag_index index = add_tag_header(&header);
			ASSERT_NE(index, NONE);
			live.push_back({index, header.subgroup_tag, header.owner_index});
		}
		else
		{
			size_t victim = next(uint32_t(live.size()));
			remove_tag_header(live[victim].index);
			live.erase(live.begin() + ptrdiff_t(victim));
		}

		std::vector<live_header> by_slot = live;
		// The low 16 bits of an index are its slot. The live list is in the order of adding, which
		// stops matching slot order once a freed slot is used again.
		std::sort(by_slot.begin(), by_slot.end(),
			[](const live_header &a, const live_header &b) { return (a.index & 0xFFFF) < (b.index & 0xFFFF); });
		for (tag subgroup_tag = 0; subgroup_tag < 6; ++subgroup_tag)
		{
			const live_header *winner = nullptr;
			for (const live_header &header : by_slot)
			{
				if (header.subgroup_tag != subgroup_tag) continue;
				bool local = header.owner_index == NONE;
				// A local header replaces whatever came before, so the last one wins, and no
				// archive header can replace it. The strict comparison keeps the first of equal
				// owners. For owners 1, 2, 2 in slot order, the header in the second slot wins.
				if (!winner || local || (winner->owner_index != NONE && header.owner_index > winner->owner_index))
					winner = &header;
			}
			ASSERT_EQ(tag_file_find(TEXT, subgroup_tag), winner ? winner->index : NONE) << "step " << step;
		}
	}
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	std::vector<tag> visible_ids;
	for (const live_header &header : live)
	{
		tag_file_info info;
		// Info is given only for visible headers, so the number of successes must equal what an
		// open search counts.
		if (tag_file_get_info(header.index, &info)) visible_ids.push_back(info.subgroup_tag);
	}
	EXPECT_EQ(int32_t(visible_ids.size()), tag_file_search(&filter, nullptr, NONE));
}

TEST_F(TagStore, FiltersAndGroupListings)
{
	open_store();
	const char *const names[] = {"one", "two", "three"};
	for (int16_t version = 1; version <= 3; ++version)
	{
		sample_tag sample = text_tag(names[version - 1], "text");
		tag_index index = write_sample_local_tag(&sample);
		// The setters take the index by pointer, as tag_file_write does, so the later call has to
		// use the value the earlier one left.
		ASSERT_TRUE(tag_file_set_version(&index, version));
		ASSERT_TRUE(tag_file_set_user_value(&index, 100 + version));
	}
	sample_tag list = sample_text_tag(four_cc("stli"), "two", "a\nb");
	ASSERT_NE(write_sample_local_tag(&list), NONE);

	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 4);
	// The limit caps the count as well as the results, so 2 comes back although four tags match.
	EXPECT_EQ(tag_file_search(&filter, nullptr, 2), 2);
	filter.version = 2;
	// The version in a filter is a lower limit: 2 lets versions 2 and 3 through. The string list
	// falls below it, which is why adding the group leaves the count at 2.
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 2);
	filter.group_tag = TEXT;
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 2);
	filter.user_value = 103;
	tag_index found;
	ASSERT_EQ(tag_file_search(&filter, &found, NONE), 1);
	// This tag has version 3 while the filter still asks for 2, which confirms the lower limit.
	EXPECT_STREQ(tag_file_get_name(found), "three");

	tag_file_initialize_filter(&filter);
	std::strcpy(filter.name, "TWO");
	// Names are compared without regard to case, so "TWO" finds both the text tag and the string
	// list.
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 2);
	filter.type = _tag_file_type_plugin;
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 0);

	EXPECT_EQ(tag_file_count_group(TEXT), 3);
	// Positions count from zero, so 2 is the third and last tag of the group.
	EXPECT_STREQ(tag_file_get_name(tag_file_get_nth_in_group(TEXT, 2)), "three");
	EXPECT_EQ(tag_file_get_nth_in_group(TEXT, 3), NONE);
	EXPECT_EQ(tag_file_get_nth_in_group(TEXT, -1), NONE);

	// The list of indexes ends with a zero.
	const tag_index in_list[] = {tag_file_find(four_cc("stli"), four_cc("two ")), 0};
	// The name differs from the listed tag's on purpose: group and id alone decide the match, and
	// changing the group below is enough to break it.
	tag_header header = synthetic_local_header(four_cc("stli"), four_cc("two "), "x");
	EXPECT_TRUE(tag_in_list(&header, in_list));
	header.group_tag = TEXT;
	EXPECT_FALSE(tag_in_list(&header, in_list));
}

TEST_F(TagStore, GroupListingsStopAt1024)
{
	open_store();
	for (uint32_t i = 0; i < 1500; ++i)
	{
		// Every header gets an id of its own, so none hides another and all 1500 would be listed
		// but for the limit.
		tag_header header = synthetic_local_header(TEXT, i, "many");
		ASSERT_NE(add_tag_header(&header), NONE);
	}
	EXPECT_EQ(tag_file_count_group(TEXT), 1024);
	EXPECT_NE(tag_file_get_nth_in_group(TEXT, 1023), NONE);
	EXPECT_EQ(tag_file_get_nth_in_group(TEXT, 1024), NONE);
}

TEST_F(TagStore, FullHeaderArrayRefusesAndCreateLeavesNothingBehind)
{
	open_store();
	for (int32_t i = 0; i < MAXIMUM_TAG_HEADERS; ++i)
	{
		tag_header header = synthetic_local_header(four_cc("form"), uint32_t(i), "filler");
		ASSERT_NE(add_tag_header(&header), NONE);
	}
	tag_header one_more = synthetic_local_header(four_cc("form"), 0xFFFFFF, "one more");
	EXPECT_EQ(add_tag_header(&one_more), NONE);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	EXPECT_NE(log_text().find("there are no more free tag_headers for 'one more'"), std::string::npos);

	EXPECT_EQ(tag_file_create(TEXT, "phantom", 1), NONE);
	// The create failed for want of a free header, so no file may be left that a later scan would
	// pick up as a tag.
	EXPECT_FALSE(std::filesystem::exists("local/text/phantom"));
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	filter.group_tag = TEXT;
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 0);
}

TEST_F(TagStore, ReadsOutsideATagFailWithoutTouchingItsNeighbour)
{
	// The two tags lie back to back in the archive, so a read running past the first would return
	// bytes of the second.
	write_foundation_file(0, {text_tag("first", "AAAA"), text_tag("second", "BBBB")});
	tag_index first = tag_file_find(TEXT, four_cc("firs"));
	ASSERT_NE(first, NONE);
	sample_tag local_sample = text_tag("local", "CCCC");
	tag_index local = write_sample_local_tag(&local_sample);

	const struct
	{
		int32_t offset;
		int32_t size;
	} ranges[] = {{2, 4}, {4, 1}, {-1, 2}, {0, -1}, {0x7FFFFFFF, 2}};
	for (tag_index index : {first, local})
	{
		for (const auto &range : ranges)
		{
			SCOPED_TRACE(range.offset);
			// The filler shows whether a refused read wrote anything into the buffer.
			char buffer[8] = "-------";
			// Cleared for each range, so the error seen below comes from this read and not from an
			// earlier one.
			clear_error();
			EXPECT_FALSE(tag_file_read(index, range.offset, range.size, buffer));
			EXPECT_EQ(get_pending_error(), _error_data_corrupted);
			EXPECT_FALSE(tag_file_read_ahead(index, range.offset, range.size, buffer));
			EXPECT_STREQ(buffer, "-------");
		}
	}
	char buffer[4];
	EXPECT_TRUE(tag_file_read_ahead(first, 0, 4, buffer));
	EXPECT_EQ(std::string(buffer, 4), "AAAA");
	EXPECT_TRUE(tag_file_read_ahead(local, 0, 4, buffer));
	EXPECT_EQ(std::string(buffer, 4), "CCCC");
	// An empty read at the very end is allowed; only a range that leaves the tag fails.
	EXPECT_TRUE(tag_file_read(first, 4, 0, buffer));
}

std::string pattern(size_t size, uint32_t seed)
{
	std::string bytes(size, '\0');
	// The i / 251 term keeps the bytes from repeating every 256. With seed 1, byte 0 is 1 and byte
	// 256 is 2, so data taken from the wrong offset shows up.
	for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed + i / 251) & 0xFF);
	return bytes;
}

TEST_F(TagStore, ReadAheadGivesTheBytesOfEveryRequest)
{
	const std::string big = pattern(40000, 1);
	const std::string small = pattern(5000, 2);
	write_foundation_file(0,
		{sample_tag{TEXT, "big", big.data(), int32_t(big.size()), 0},
			sample_tag{TEXT, "small", small.data(), int32_t(small.size()), 0}});
	tag_index big_index = tag_file_find(TEXT, four_cc("big "));
	tag_index small_index = tag_file_find(TEXT, four_cc("smal"));
	ASSERT_NE(big_index, NONE);
	ASSERT_NE(small_index, NONE);

	auto check = [&](tag_index index, const std::string &data, int32_t offset, int32_t size)
	{
		SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
		std::string buffer(size_t(size), '\0');
		ASSERT_TRUE(tag_file_read_ahead(index, offset, size, buffer.data()));
		EXPECT_EQ(buffer, data.substr(size_t(offset), size_t(size)));
	};
	// The window opens at the big tag's first byte.
	check(big_index, big, 0, 100);
	// Ends exactly at the window's end, then continues in the next window.
	check(big_index, big, 16284, 100);
	// The read before this one ended at 16284 + 100 = 16384, so this one starts exactly where the
	// first window stops.
	check(big_index, big, 16384, 50);
	// Larger than the window: read straight, the window stays usable.
	check(big_index, big, 1000, 20000);
	// 16434 is where the 50 bytes read before the large request ended, so this carries on as if
	// that request had not come between.
	check(big_index, big, 16434, 10);
	// Across the window's end, backwards, the other tag, and the file's end.
	check(big_index, big, 32700, 200);
	check(big_index, big, 10, 10);
	check(small_index, small, 0, 5000);
	check(big_index, big, 39990, 10);
	check(small_index, small, 4990, 10);
	check(big_index, big, 0, 0);

	uint32_t state = 12345;
	auto next = [&](uint32_t limit)
	{
		state = state * 1103515245u + 12345u;
		return (state >> 8) % limit;
	};
	for (int i = 0; i < 3000; ++i)
	{
		bool use_big = next(2);
		const std::string &data = use_big ? big : small;
		int32_t offset = int32_t(next(uint32_t(data.size())));
		// The size may be anything from zero up to the rest of the tag or 20000, whichever is
		// less. For the big tag some requests are therefore larger than the window.
		int32_t size = int32_t(next(std::min<uint32_t>(uint32_t(data.size()) - uint32_t(offset), 20000) + 1));
		check(use_big ? big_index : small_index, data, offset, size);
		// A failed assertion inside check only leaves check itself, so the loop has to stop on its
		// own.
		if (HasFailure()) break;
	}
}

TEST_F(TagStoreDeathTest, StaleIndexesAndAClosedStoreHalt)
{
	open_store();
	sample_tag sample = text_tag("short lived", "x");
	tag_index index = write_sample_local_tag(&sample);
	ASSERT_TRUE(tag_file_delete(index));
	// Asking for the name of a deleted tag gives a placeholder, while asking for its info below
	// halts.
	EXPECT_STREQ(tag_file_get_name(index), "<unknown>");
	tag_file_info info;
	EXPECT_FATAL(tag_file_get_info(index, &info), "tag header index #[0-9]+ \\(0x[0-9a-f]+\\) .* is unused or changed");
	tag_files_close();
	EXPECT_FATAL(tag_file_find(TEXT, GREEN_HILL), "tag_file_globals.open");
}
}
