// Plugins and patches: plugin records, the temporary plugin, the plug-in list
// games exchange and the tag data checksum.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/network_services.h"
#include "platform/platform_files.h"
#include "plugin_fixture.h"

namespace
{
using Plugins = PluginTest;

// An array rather than a pointer, so that sizeof(URL_A) counts the text and its NUL: 20 characters
// make 21 bytes in the length check below.
const char URL_A[] = "example.org/plugin-a";

// The tests share two plugins and one patch in the plugins folder. Both plugins carry a 'text' tag
// of the same name, "green hill", with different data, so visible_text tells which of them is
// loaded. The patch holds the other tag, "blue lake".
class PluginList : public PluginTest
{
  protected:
	void SetUp() override
	{
		PluginTest::SetUp();
		write_plugin("plugin a", _tag_file_type_plugin, 1, {text_tag("green hill", "a")}, URL_A);
		write_plugin("plugin b", _tag_file_type_plugin, 1, {text_tag("green hill", "b")}, "example.org/b");
		write_plugin("patch two", _tag_file_type_patch, 2, {text_tag("blue lake", "patch")});
		// An index is a place in the list the open store gives, and write_plugin reopens the store
		// each time. The indexes are therefore taken after the last write.
		a = plugin_index("plugin a");
		b = plugin_index("plugin b");
		patch = plugin_index("patch two");
		// A fatal failure in SetUp keeps the test body from running with NONE as an index.
		ASSERT_TRUE(a != NONE && b != NONE && patch != NONE);
	}

	// Returns the encoded bytes cut to the length encode_plugin_list reports. A refused list,
	// reported as length 0, comes back as an empty vector.
	std::vector<uint8_t> encode(std::vector<int16_t> indexes)
	{
		// The filler is not zero, so a count byte or a NUL that the encoder failed to write would
		// show up in the checks.
		std::vector<uint8_t> buffer(ENCODED_PLUGIN_LIST_SIZE, 0xEE);
		buffer.resize(size_t(encode_plugin_list(indexes.data(), int16_t(indexes.size()), buffer.data())));
		return buffer;
	}

	int16_t a = NONE, b = NONE, patch = NONE;
};

TEST_F(PluginList, EncodedListsDecodeToTheLocalPlugins)
{
	// The order differs from the one in which SetUp wrote the archives, so the decoding below
	// shows that the list's own order is kept. The patch has no url and adds a lone NUL for it;
	// the whole comes to 2 + 12 + 23 + 11 + 30 = 78 bytes.
	std::vector<uint8_t> list = encode({b, patch, a});
	// Count, then per plugin its data CRC, name and url.
	ASSERT_EQ(list.size(),
		2u + 3u * 4u + sizeof("plugin b") + sizeof("example.org/b") + sizeof("patch two") + 1u + sizeof("plugin a") +
			sizeof(URL_A));
	// The count is 16 bits, high byte first.
	EXPECT_EQ(list[0], 0);
	EXPECT_EQ(list[1], 3);
	uint32_t crc = archive_checksum("plugins", "plugin b");
	// The CRC is high byte first too and fills bytes 2 to 5, so the first name starts at byte 6.
	EXPECT_EQ(list[2], uint8_t(crc >> 24));
	EXPECT_EQ(list[5], uint8_t(crc));
	EXPECT_STREQ(reinterpret_cast<const char *>(&list[6]), "plugin b");

	std::vector<uint8_t> original = list;
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS] = {};
	int16_t count = NONE;
	// The old text must be cleared even when nothing is missing.
	char missing[MISSING_PLUGINS_TEXT_SIZE] = "stale";
	EXPECT_TRUE(decode_plugin_list(indexes, &count, list.data(), int32_t(list.size()), missing));
	ASSERT_EQ(count, 3);
	EXPECT_EQ(std::vector<int16_t>(indexes, indexes + 3), (std::vector<int16_t>{b, patch, a}));
	EXPECT_STREQ(missing, "");
	EXPECT_EQ(list, original); // decoded from a copy

	// No plugins is a valid list: the two count bytes alone, decoded without an error. The null
	// shows that the missing text is optional.
	std::vector<uint8_t> empty = encode({});
	EXPECT_EQ(empty.size(), 2u);
	EXPECT_TRUE(decode_plugin_list(indexes, &count, empty.data(), int32_t(empty.size()), nullptr));
	EXPECT_EQ(count, 0);
}

TEST_F(PluginList, PluginsThatAreNotHereAreNamedInTheMissingText)
{
	std::vector<uint8_t> list = encode({a, b});
	// The same name under another data CRC is another plugin.
	list[2] ^= 0x01;
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS];
	int16_t count;
	char missing[MISSING_PLUGINS_TEXT_SIZE];
	EXPECT_FALSE(decode_plugin_list(indexes, &count, list.data(), int32_t(list.size()), missing));
	// The plugin that is not found leaves no hole: b, second in the list, moves to the first slot.
	EXPECT_EQ(count, 1);
	EXPECT_EQ(indexes[0], b);
	EXPECT_STREQ(missing, "plugin a - http://example.org/plugin-a\r");

	// Gone from the folder: missing too.
	std::vector<uint8_t> both = encode({a, b});
	// The list was encoded while plugin b was still known, since the encoder needs its index. The
	// store then has to be reopened to read the folder again.
	std::filesystem::remove("plugins/plugin b");
	open_store();
	EXPECT_FALSE(decode_plugin_list(indexes, &count, both.data(), int32_t(both.size()), nullptr));
	EXPECT_EQ(count, 1);
	// A plugin that is not here makes the result false but raises no error; that is kept for
	// damaged lists.
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(PluginList, DamagedListsAreRefusedWithAnError)
{
	std::vector<uint8_t> good = encode({a, b});
	struct row
	{
		const char *what;
		std::vector<uint8_t> bytes;
		// Kept apart from the size of bytes, so that a row can give a length that does not match
		// them.
		int32_t length;
		const char *missing;
		int16_t found;
	};
	std::vector<uint8_t> seventeen = good;
	// Changes the low byte of the count; the bytes still hold two plugins. The count alone is
	// refused, before any plugin is looked up or named.
	seventeen[1] = 17;
	std::vector<uint8_t> negative = good;
	// Sets the top bit of the count: 0x8002 is -32766 as a signed 16-bit number.
	negative[0] = 0x80;
	// One byte over the limit and all zero. Its count would read as a valid 0, so the length is
	// the one thing wrong with it.
	std::vector<uint8_t> long_list(ENCODED_PLUGIN_LIST_SIZE + 1, 0);
	std::vector<uint8_t> unterminated = good;
	// Overwrites everything from the first name on, including the NULs and the second CRC. The
	// count of 2 stays, so two unknown plugins are named.
	std::fill(unterminated.begin() + 6, unterminated.end(), 'x');
	const row rows[] = {
		{"too long", long_list, int32_t(long_list.size()), "", 0},
		{"negative length", good, -1, "", 0},
		{"no room for the count", good, 1, "", 0},
		{"count 17", seventeen, int32_t(seventeen.size()), "", 0},
		{"negative count", negative, int32_t(negative.size()), "", 0},
		// Cut inside the second plugin's url: the first is found, the second
		// is named as far as it could be read.
		{"cut short", good, int32_t(good.size()) - 3, "plugin b - http://<unknown>\r", 1},
		{"name without its NUL", unterminated, int32_t(unterminated.size()),
			"<unknown> - http://<unknown>\r<unknown> - http://<unknown>\r", 0},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		// Without this an error left by one row could pass for the error of the next.
		clear_error();
		int16_t indexes[MAXIMUM_ENCODED_PLUGINS];
		// Neither the 5 nor the "stale" below may survive a refusal: the count and the text are
		// set on failure too.
		int16_t count = 5;
		char missing[MISSING_PLUGINS_TEXT_SIZE] = "stale";
		EXPECT_FALSE(decode_plugin_list(indexes, &count, r.bytes.data(), r.length, missing));
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
		EXPECT_STREQ(missing, r.missing);
		EXPECT_EQ(count, r.found);
	}
	clear_error();
}

TEST_F(PluginList, AListTooLongForItsBufferIsRefusedNotCut)
{
	// Together with the longest names this makes each entry 100 bytes long, CRC and NULs included.
	std::string url(MONOLITHIC_URL_LENGTH, 'u');
	std::vector<int16_t> indexes;
	for (char letter = 'a'; letter < 'g'; ++letter)
	{
		std::string name = std::string(MAXIMUM_TAG_NAME_LENGTH - 1, 'p') + letter;
		write_plugin(name.c_str(), _tag_file_type_plugin, 1, {}, url.c_str());
	}
	// A second loop, because each write above reopens the store with one more plugin in its list,
	// which could move the indexes already taken.
	for (char letter = 'a'; letter < 'g'; ++letter)
		indexes.push_back(plugin_index((std::string(MAXIMUM_TAG_NAME_LENGTH - 1, 'p') + letter).c_str()));
	// Five long ones fit, six do not.
	clear_error();
	// Five entries take 502 bytes; a sixth would make 602.
	EXPECT_EQ(encode({indexes.begin(), indexes.begin() + 5}).size(), 2u + 5u * 100u);
	// Nothing of a list that does not fit is handed out: the encoder returns 0 instead of the
	// first five.
	EXPECT_EQ(encode(indexes).size(), 0u);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	clear_error();
}

TEST_F(PluginList, PluginInformationForDialogs)
{
	// With null the call just counts, which is how a caller learns the size of the array to pass;
	// plugin_index does the same.
	EXPECT_EQ(tag_file_get_plugins(nullptr), 3);
	tag_file_plugin_info infos[3];
	EXPECT_EQ(tag_file_get_plugins(infos), 3);
	tag_file_plugin_info info;
	ASSERT_TRUE(tag_file_get_plugin_info(patch, &info));
	EXPECT_STREQ(info.name, "patch two");
	EXPECT_TRUE(info.patch);
	EXPECT_FALSE(info.has_entry_points);
	EXPECT_FALSE(info.game_data);
	// Both records start uninitialised and are compared byte by byte, so both calls must fill the
	// whole record alike, unused bytes included.
	EXPECT_EQ(std::memcmp(&info, &infos[patch], sizeof(info)), 0);
	// With three plugins the valid indexes are 0 to 2, so 3 is the first one past the end.
	EXPECT_FALSE(tag_file_get_plugin_info(-1, &info));
	EXPECT_FALSE(tag_file_get_plugin_info(3, &info));
	EXPECT_FALSE(tag_file_get_plugin_info(int16_t(NONE), &info));
}

TEST_F(PluginList, TheTemporaryPluginComesAndGoes)
{
	write_foundation_file(0, {text_tag("green hill", "foundation"), text_tag("blue lake", "foundation")});
	// Being in the folder does not load a plugin: the foundation file's tag shows through. A patch
	// is loaded with the store, so "blue lake" already comes from it.
	EXPECT_EQ(visible_text("green hill"), "foundation");
	EXPECT_EQ(visible_text("blue lake"), "patch");

	load_temporary_plugin(a);
	EXPECT_EQ(get_temporary_plugin_index(), a);
	EXPECT_EQ(visible_text("green hill"), "a");
	// Loading the same plugin twice must leave it loaded.
	load_temporary_plugin(a);
	EXPECT_EQ(visible_text("green hill"), "a");
	// A second one replaces the first.
	load_temporary_plugin(b);
	EXPECT_EQ(get_temporary_plugin_index(), b);
	EXPECT_EQ(visible_text("green hill"), "b");
	// The names are given in capitals to show that case does not matter. That plugin B is found
	// this way proves that A is absent because it was unloaded, not because of the spelling.
	EXPECT_EQ(find_loaded_tag_file("PLUGIN A", archive_checksum("plugins", "plugin a")), NONE);
	EXPECT_NE(find_loaded_tag_file("PLUGIN B", archive_checksum("plugins", "plugin b")), NONE);
	unload_temporary_plugin();
	EXPECT_EQ(get_temporary_plugin_index(), NONE);
	EXPECT_EQ(visible_text("green hill"), "foundation");

	// A plugin loaded as a patch is not loaded again, and unloading leaves the patch.
	load_temporary_plugin(patch);
	EXPECT_EQ(get_temporary_plugin_index(), patch);
	unload_temporary_plugin();
	EXPECT_EQ(visible_text("blue lake"), "patch");

	// Closing the store forgets it.
	load_temporary_plugin(a);
	open_store();
	EXPECT_EQ(get_temporary_plugin_index(), NONE);
	EXPECT_EQ(visible_text("green hill"), "foundation");
}

TEST_F(PluginList, APluginFileThatIsGoneOrChangedLeavesNoTemporaryPlugin)
{
	// Gone.
	std::filesystem::rename("plugins/plugin a", "plugin a");
	clear_error();
	// The store has not been reopened, so the index is still valid in its list although the file
	// has moved.
	load_temporary_plugin(a);
	EXPECT_EQ(get_temporary_plugin_index(), NONE);
	// This test writes no foundation file, so without a plugin nothing supplies the tag.
	EXPECT_EQ(visible_text("green hill"), "<none>");

	// Changed since the folder was read: another file under the same name.
	std::filesystem::copy_file("plugins/plugin b", "plugins/plugin a");
	clear_error();
	load_temporary_plugin(a);
	// The file now holds plugin b's archive, which does not match what the store recorded for
	// plugin a.
	EXPECT_EQ(get_pending_error(), _error_data_mismatch);
	EXPECT_EQ(get_temporary_plugin_index(), NONE);
	EXPECT_EQ(visible_text("green hill"), "<none>");
	clear_error();
}

// A loaded archive is held open: the store lets go of it before it is rewritten.
void replace_archive(const char *path)
{
	// Leaves the store closed; callers write the new archive before they ask for a checksum again.
	tag_files_close();
	std::filesystem::remove(path);
}

// The checksum covers the foundation files and the loaded patches, and the
// headers alone give the same value as the opening.
TEST_F(Plugins, TheTagDataChecksumFollowsFoundationFilesAndPatches)
{
	open_store();
	// The value with no archives at all, on which the files' CRCs are then combined.
	uint32_t seed = get_tag_data_checksum();
	EXPECT_NE(get_tag_data_checksum_version_term(NET_GAME_VERSION),
		get_tag_data_checksum_version_term(PREVIOUS_NET_GAME_VERSION));

	write_foundation_file(0, {text_tag("green hill", "one")});
	uint32_t with_foundation = get_tag_data_checksum();
	// Each file's header CRC goes in by exclusive or, so the value does not depend on the order of
	// the files.
	EXPECT_EQ(with_foundation, seed ^ archive_checksum("tags", "small install"));
	replace_archive("tags/small install");
	write_foundation_file(0, {text_tag("green hill", "two")});
	uint32_t changed_foundation = get_tag_data_checksum();
	EXPECT_NE(changed_foundation, with_foundation);
	// Works the value out again from the headers; it must agree with what opening the store gave.
	compute_tag_data_checksum();
	EXPECT_EQ(get_tag_data_checksum(), changed_foundation);

	write_archive("plugins", "patch two", _tag_file_type_patch, 2, {text_tag("green hill", "patch")});
	uint32_t patch_crc = archive_checksum("plugins", "patch two");
	// The argument is a patch version, not a plugin index; a version without a loaded patch gives
	// 0.
	EXPECT_EQ(get_plugin_checksum(2), patch_crc);
	EXPECT_EQ(get_plugin_checksum(3), 0u);
	EXPECT_EQ(get_tag_data_checksum(), changed_foundation ^ patch_crc);
	replace_archive("plugins/patch two");
	write_archive("plugins", "patch two", _tag_file_type_patch, 2, {text_tag("green hill", "patched again")});
	EXPECT_NE(get_tag_data_checksum(), changed_foundation ^ patch_crc);
	uint32_t opened = get_tag_data_checksum();
	compute_tag_data_checksum();
	EXPECT_EQ(get_tag_data_checksum(), opened);

	// A patch above a gap counts for nothing; a plugin never counts.
	write_archive("plugins", "patch four", _tag_file_type_patch, 4, {text_tag("green hill", "four")});
	write_archive("plugins", "plugin", _tag_file_type_plugin, 3, {text_tag("green hill", "plugin")});
	// Patches count as long as their versions follow on from 2. Version 3 exists just as a plugin,
	// which does not fill the gap, so patch 4 is left out and the latest stays 2.
	EXPECT_EQ(get_tag_data_checksum(), opened);
	EXPECT_EQ(get_latest_patch_version(), 2);
}
}

namespace
{
TEST_F(Plugins, BuildersGatherLocalTagsIntoArchives)
{
	open_store();
	// The last number is the foundation file each tag belongs to: 0 for alpha and 2 for beta, with
	// none for file 1.
	const sample_tag locals[] = {
		{four_cc("text"), "alpha", "a", 1, 0},
		{four_cc("text"), "beta", "b", 1, 2},
	};
	std::vector<tag_index> written;
	for (const sample_tag &sample : locals) written.push_back(write_sample_local_tag(&sample));
	ASSERT_NE(written[0], NONE);
	ASSERT_NE(written[1], NONE);

	// Both builders read the local tags, so they must run before these are deleted. After that the
	// archives are the sole source of the tags.
	EXPECT_TRUE(build_foundation_files());
	// The file's name goes through the tag-name rule.
	EXPECT_TRUE(build_plugin_file("fixes: part two", "example.org/fixes", true, 2, nullptr, nullptr));
	for (tag_index index : written) tag_file_delete(index);
	open_store();

	// The colon in the given name has become an underscore.
	int16_t patch = plugin_index("fixes_ part two");
	ASSERT_NE(patch, NONE);
	EXPECT_EQ(get_plugin_checksum(2), archive_checksum("plugins", "fixes_ part two"));
	std::vector<uint8_t> list(ENCODED_PLUGIN_LIST_SIZE);
	int16_t length = encode_plugin_list(&patch, 1, list.data());
	// Skips the count (2 bytes), the CRC (4 bytes) and the name with its NUL to reach the url.
	EXPECT_EQ(
		std::string(reinterpret_cast<const char *>(list.data()) + 6 + sizeof("fixes_ part two")), "example.org/fixes");
	EXPECT_GT(length, 0);

	// Without the patch, which carries every local tag, the foundation files' own show.
	tag_files_close();
	std::filesystem::remove("plugins/fixes_ part two");
	open_store();
	EXPECT_TRUE(tag_files_have_all_foundation_files());
	const struct
	{
		const char *name;
		int16_t foundation_file_index;
	} expected[] = {{"alpha", 0}, {"beta", 2}};
	for (const auto &e : expected)
	{
		SCOPED_TRACE(e.name);
		// The filter asks for the name in one given foundation file, so a tag put into the wrong
		// file is not counted. With no result array the search just returns the number of matches.
		tag_file_info filter;
		tag_file_initialize_filter(&filter);
		std::strcpy(filter.name, e.name);
		filter.type = _tag_file_type_foundation;
		filter.foundation_file_index = e.foundation_file_index;
		EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 1);
	}
	// Foundation file 1 got no tags: an empty archive.
	EXPECT_EQ(std::filesystem::file_size("tags/medium install"), sizeof(tag_file_header));
	EXPECT_GT(std::filesystem::file_size("tags/large install"), sizeof(tag_file_header));
}
}

namespace
{
// The CD volume: the folder "disc", mounted from the device "sr0" labelled vorn2.
struct cd_volume
{
	cd_volume()
	{
		// The mount line needs absolute paths, for the device as well as the folder.
		std::string folder = std::filesystem::current_path().string();
		std::filesystem::create_directories("disc/tags");
		std::filesystem::create_directories("by-label");
		std::ofstream("sr0").put('\0');
		std::ofstream("mounts") << folder << "/sr0 " << folder << "/disc udf ro 0 0\n";
		// A relative link is resolved from the folder it lies in, so "../sr0" leads from by-label
		// back to the device file.
		std::filesystem::create_symlink("../sr0", "by-label/vorn2");
		platform_set_volume_sources("mounts", "by-label");
	}
	~cd_volume()
	{
		// The two paths are relative to this test's folder and must not stay in use for later
		// tests.
		platform_set_volume_sources(nullptr, nullptr);
	}
};

TEST_F(Plugins, TheCacheFileCopiesTagsOfTheCdVolumeThatThenShadowsThem)
{
	// "far" is written before "near", and this order in the archive is what the offsets are
	// checked against below.
	write_foundation_file(2, {text_tag("far", "on the disc"), text_tag("near", "also on the disc")});
	write_foundation_file(0, {text_tag("home", "on the disk")});
	tag_files_close();
	// Must come before the rename, as it creates disc/tags; the store is opened after both, so
	// that it finds the volume.
	cd_volume volume;
	std::filesystem::rename("tags/large install", "disc/tags/large install");
	open_store();
	ASSERT_TRUE(tag_files_cd_volume_present());
	ASSERT_EQ(visible_text("far"), "on the disc");

	const tag TEXT = four_cc("text");
	// "near" is asked for before "far", against their order on the disc. "home" lies in a
	// foundation file off the volume and "nowhere" does not exist; both are passed over without
	// failing the build, so four entries give two tags.
	const tag_file_cache_entry entries[] = {{TEXT, subgroup_tag_from_name("near")},
		{TEXT, subgroup_tag_from_name("home")}, {TEXT, subgroup_tag_from_name("far")},
		{TEXT, subgroup_tag_from_name("nowhere")}};
	ASSERT_TRUE(build_cache_file(entries, 4));
	file_reference reference;
	file_reference_initialize(&reference, _file_reference_application_relative);
	file_reference_add_directory(&reference, "tags");
	file_reference_set_name(&reference, CACHE_FILE_NAME);
	tag_file_header header;
	ASSERT_TRUE(read_monolithic_file_header(&reference, &header));
	EXPECT_EQ(header.type, _tag_file_type_cache);
	EXPECT_EQ(header.version, -1);
	// Only the tags on the volume, in the order they lie there.
	EXPECT_EQ(header.tag_count, 2);

	ASSERT_TRUE(load_cache_file());
	// Looked up after the cache file is loaded, so the same group and name now lead to its copies
	// instead of the tags on the disc.
	tag_index far = tag_file_find(TEXT, subgroup_tag_from_name("far"));
	tag_index near = tag_file_find(TEXT, subgroup_tag_from_name("near"));
	EXPECT_EQ(tag_file_get_type(far), _tag_file_type_cache);
	EXPECT_EQ(tag_file_get_type(near), _tag_file_type_cache);
	// The order on the disc wins over the order of the entries.
	EXPECT_LT(tag_file_get_offset(far), tag_file_get_offset(near));
	EXPECT_EQ(visible_text("far"), "on the disc");
	// A tag that was not copied is still found where it was.
	EXPECT_EQ(tag_file_get_type(tag_file_find(TEXT, subgroup_tag_from_name("home"))), _tag_file_type_foundation);

	// Takes the copies away again; the same lookups fall back to the foundation file on the
	// volume.
	unload_cache_files();
	EXPECT_EQ(tag_file_get_type(tag_file_find(TEXT, subgroup_tag_from_name("far"))), _tag_file_type_foundation);
	EXPECT_EQ(visible_text("near"), "also on the disc");
}
}
