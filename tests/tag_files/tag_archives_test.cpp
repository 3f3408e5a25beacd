// Archives on disk: what the writer produces, and every check a reader makes
// before it trusts an archive.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tag_files/tag_crc.h"
#include "tag_store_fixture.h"

namespace
{
std::string read_bytes(const char *path)
{
	return read_whole_file(path);
}

void write_bytes(const char *path, const std::string &bytes)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(bytes.data(), std::streamsize(bytes.size()));
}

// Reads big-endian. Each byte goes through uint8_t first, because a plain char may be signed and a
// byte of 0x80 or more would then fill the higher bits with ones. The bytes 00 00 01 40 give
// 0x140, or 320. Nothing checks the offset, so the caller must know that the string is long
// enough.
uint32_t get_u32(const std::string &bytes, size_t offset)
{
	return (uint32_t(uint8_t(bytes[offset])) << 24) | (uint32_t(uint8_t(bytes[offset + 1])) << 16) |
		(uint32_t(uint8_t(bytes[offset + 2])) << 8) | uint32_t(uint8_t(bytes[offset + 3]));
}

void put_u32(std::string &bytes, size_t offset, uint32_t value)
{
	// The shift runs 24, 16, 8, 0, so the highest byte lands first, matching get_u32.
	for (int i = 0; i < 4; ++i) bytes[offset + i] = char(value >> (24 - 8 * i));
}

void put_u16(std::string &bytes, size_t offset, uint16_t value)
{
	bytes[offset] = char(value >> 8);
	bytes[offset + 1] = char(value);
}

uint16_t get_u16(const std::string &bytes, size_t offset)
{
	return uint16_t((uint8_t(bytes[offset]) << 8) | uint8_t(bytes[offset + 1]));
}

// Each call starts a new register, and the result is the register as it stands, without a final
// complement. That is the form the archive's checksum fields hold.
uint32_t tag_crc(const void *data, size_t size)
{
	uint32_t crc;
	crc32_new(&crc);
	return crc32_checksum_buffer(&crc, data, int32_t(size));
}

// Offsets of the first tag header's fields (no entry points).
enum
{
	FILE_SIZE_FIELD = 112,
	FILE_SIGNATURE_FIELD = 124,
	TAG_COUNT_FIELD = 102,
	ENTRY_POINT_COUNT_FIELD = 100,
	// The file header takes 128 bytes and each tag header 64. Without entry points the first tag
	// header therefore starts at 128, and an archive of three tags has its data at 128 + 3 * 64 =
	// 320.
	FIRST_TAG = 128,
	TAG_NAME_FIELD = FIRST_TAG + 4,
	TAG_OFFSET_FIELD = FIRST_TAG + 44,
	TAG_SIZE_FIELD = FIRST_TAG + 48,
	TAG_SIGNATURE_FIELD = FIRST_TAG + 60
};

const char *const SMALL_INSTALL = "tags/small install";

using TagArchives = TagStoreTest;

TEST_F(TagArchives, WriterOutputReadsBack)
{
	// The third tag gives its size outright because its data begins with a zero byte, so a length
	// taken from the string would be 0 instead of 4.
	write_foundation_file(0,
		{text_tag("alpha", "first text"), sample_text_tag(four_cc("stli"), "beta", "x\ny"),
			sample_tag{four_cc("wind"), "calm", "\0\1\2\3", 4, int16_t(NONE)}});

	tag_index alpha = tag_file_find(four_cc("text"), four_cc("alph"));
	ASSERT_NE(alpha, NONE);
	EXPECT_EQ(tag_data(alpha), "first text");
	EXPECT_EQ(tag_file_get_type(alpha), _tag_file_type_foundation);
	EXPECT_EQ(tag_file_get_version(alpha), 1);
	EXPECT_EQ(tag_data(tag_file_find(four_cc("stli"), four_cc("beta"))), "x\ny");
	// The other four foundation files are missing.
	EXPECT_FALSE(tag_files_have_all_foundation_files());

	std::string bytes = read_bytes(SMALL_INSTALL);
	// The fixed offsets below are read without a range check, so a file shorter than its headers
	// has to end the test here.
	ASSERT_GE(bytes.size(), 128u + 3 * 64u);
	EXPECT_EQ(get_u16(bytes, 0), _tag_file_type_foundation);
	EXPECT_EQ(std::string(bytes.data() + 4), "small install");
	EXPECT_EQ(get_u16(bytes, TAG_COUNT_FIELD), 3);
	EXPECT_EQ(get_u32(bytes, FILE_SIZE_FIELD), bytes.size());
	EXPECT_EQ(get_u32(bytes, FILE_SIGNATURE_FIELD), four_cc("dng2"));
	// A "wind" tag is game data.
	EXPECT_EQ(get_u32(bytes, 108), 1u);
	// The checksum at 104 covers everything behind the headers, here from byte 320 to the end of
	// the file.
	size_t data_offset = 128 + 3 * 64;
	EXPECT_EQ(get_u32(bytes, 104), tag_crc(bytes.data() + data_offset, bytes.size() - data_offset));
	std::string header = bytes.substr(0, 128);
	// The header checksum cannot include its own value, so it is computed with its field zeroed.
	// It covers only the 128 bytes of the file header.
	put_u32(header, 116, 0);
	EXPECT_EQ(get_u32(bytes, 116), tag_crc(header.data(), header.size()));
	// Tags lie in list order right behind the headers.
	EXPECT_EQ(get_u32(bytes, TAG_OFFSET_FIELD), data_offset);
	EXPECT_EQ(get_u32(bytes, TAG_SIGNATURE_FIELD), four_cc("vrn2"));
	// The local tags the writer was fed are gone again.
	EXPECT_TRUE(std::filesystem::is_empty("local/text"));
}

TEST_F(TagArchives, WriterLeavesOutTagsThatStayLocal)
{
	open_store();
	std::vector<tag_index> tags;
	for (tag group_tag : {four_cc("pref"), four_cc("reco"), four_cc("save"), four_cc("text")})
	{
		sample_tag sample = sample_text_tag(group_tag, "kept", "data");
		// The returned indexes are what the archive writer takes, so all four tags must exist
		// before it runs.
		tags.push_back(write_sample_local_tag(&sample));
		ASSERT_NE(tags.back(), NONE);
	}
	file_reference reference;
	file_reference_initialize(&reference, _file_reference_application_relative);
	file_reference_add_directory(&reference, "plugins");
	file_reference_set_name(&reference, "mixed");
	ASSERT_TRUE(write_monolithic_file(
		&reference, "example.org/mixed", _tag_file_type_plugin, 7, tags.data(), int32_t(tags.size())));

	std::string bytes = read_bytes("plugins/mixed");
	// Four tags go in and one is counted: "pref", "reco" and "save" are dropped. The text tag came
	// last in the list but takes the first header, so a dropped tag leaves no empty header behind.
	EXPECT_EQ(get_u16(bytes, TAG_COUNT_FIELD), 1);
	EXPECT_EQ(get_u32(bytes, FIRST_TAG + 36), four_cc("text"));
	EXPECT_EQ(std::string(bytes.data() + 36), "example.org/mixed");
	EXPECT_EQ(get_u16(bytes, 2), 7);
}

TEST_F(TagArchives, StoredNameIsNeverTrusted)
{
	write_archive("plugins", "first name", _tag_file_type_plugin, 1, {text_tag("alpha", "a")});
	// The header inside the file still says "first name", so from here on the two names disagree.
	std::filesystem::rename("plugins/first name", "plugins/second.name");

	file_reference reference;
	file_reference_initialize(&reference, _file_reference_application_relative);
	file_reference_add_directory(&reference, "plugins");
	file_reference_set_name(&reference, "second.name");
	tag_file_header header;
	ASSERT_TRUE(read_monolithic_file_header(&reference, &header));
	EXPECT_STREQ(header.name, "second.name");
	EXPECT_EQ(header.type, _tag_file_type_plugin);
	EXPECT_EQ(header.tag_count, 1);
	// The checksum comes back as zero in the header handed to the caller, so it can't be compared
	// with the file's own field afterwards.
	EXPECT_EQ(header.header_checksum, 0u);
}

// One way to spoil an archive. The function edits a copy of the good bytes in place, and the
// message is the piece of the warning that the reader must log for it.
struct damage_case
{
	const char *what;
	void (*damage)(std::string &bytes);
	const char *message;
};

TEST_F(TagArchives, DamagedArchivesAreRefusedAndTheStoreGoesOn)
{
	write_foundation_file(0, {text_tag("alpha", "first text")});
	// This second archive stays intact throughout. Finding its tag shows that refusing the first
	// file doesn't keep the later ones from loading.
	write_foundation_file(1, {text_tag("other", "still here")});
	const std::string good = read_bytes(SMALL_INSTALL);

	// The good file is 128 + 64 + 10 = 202 bytes long, with its data at 192. Taking off one byte
	// leaves 201 against a stored 202, and a tag size of 11 ends at 203. The offset 0x7FFFFFFF
	// plus the size 10 doesn't fit in a signed 32-bit sum, so a plain comparison of offset + size
	// with the file size could miss it. 0xFFFF and 0xFFFFFFFF are -1 when read as signed numbers.
	const damage_case cases[] = {
		{"size one byte more", [](std::string &b) { put_u32(b, FILE_SIZE_FIELD, get_u32(b, FILE_SIZE_FIELD) + 1); },
			"had a bad header"},
		{"truncated by one byte", [](std::string &b) { b.pop_back(); }, "had a bad header"},
		{"shorter than a header", [](std::string &b) { b.resize(100); }, "has no header"},
		{"bad signature", [](std::string &b) { put_u32(b, FILE_SIGNATURE_FIELD, four_cc("dng3")); },
			"had a bad header"},
		{"10,000 tags", [](std::string &b) { put_u16(b, TAG_COUNT_FIELD, 10000); }, "had a bad header"},
		{"negative tag count", [](std::string &b) { put_u16(b, TAG_COUNT_FIELD, 0xFFFF); }, "had a bad header"},
		{"negative entry point count", [](std::string &b) { put_u16(b, ENTRY_POINT_COUNT_FIELD, 0xFFFF); },
			"had a bad header"},
		{"entry points beyond the file", [](std::string &b) { put_u16(b, ENTRY_POINT_COUNT_FIELD, 500); },
			"had a bad header"},
		{"bad tag signature", [](std::string &b) { put_u32(b, TAG_SIGNATURE_FIELD, 0); }, "found an invalid tag"},
		{"negative tag size", [](std::string &b) { put_u32(b, TAG_SIZE_FIELD, 0xFFFFFFFF); }, "found an invalid tag"},
		{"tag past the end", [](std::string &b) { put_u32(b, TAG_SIZE_FIELD, get_u32(b, TAG_SIZE_FIELD) + 1); },
			"found an invalid tag"},
		{"tag inside the headers", [](std::string &b) { put_u32(b, TAG_OFFSET_FIELD, 128); }, "found an invalid tag"},
		{"tag offset overflowing", [](std::string &b) { put_u32(b, TAG_OFFSET_FIELD, 0x7FFFFFFF); },
			"found an invalid tag"},
		{"tag name with a separator", [](std::string &b) { b[TAG_NAME_FIELD + 1] = '/'; }, "found an invalid tag"},
		{"unterminated tag name", [](std::string &b) { std::memset(&b[TAG_NAME_FIELD], 'n', 32); },
			"found an invalid tag"},
	};
	for (const damage_case &test : cases)
	{
		SCOPED_TRACE(test.what);
		// Every case starts from the good bytes, so the damage never adds up.
		std::string bytes = good;
		test.damage(bytes);
		// The store is closed before the file under it is rewritten.
		tag_files_close();
		write_bytes(SMALL_INSTALL, bytes);
		// Each case as a run of its own, with a fresh log.
		initialize_error_manager("scarwick");
		initialize_tag_files();
		open_store();

		EXPECT_EQ(tag_file_find(four_cc("text"), four_cc("alph")), NONE);
		// One warning naming the file, and nothing pending that would stop
		// whatever the caller does next (opening a map).
		EXPECT_EQ(get_pending_error(), _error_none);
		std::string log = log_text();
		size_t warning = log.find("warning: ");
		ASSERT_NE(warning, std::string::npos) << log;
		// A search from just behind the first warning must find no second one, so each refusal is
		// reported once.
		EXPECT_EQ(log.find("warning: ", warning + 1), std::string::npos) << log;
		EXPECT_NE(log.find(test.message, warning), std::string::npos) << log;
		// The log writes the path with a backslash, unlike SMALL_INSTALL.
		EXPECT_NE(log.find("tags\\small install", warning), std::string::npos) << log;
		EXPECT_EQ(tag_data(tag_file_find(four_cc("text"), four_cc("othe"))), "still here");
	}

	// The same bytes undamaged load.
	tag_files_close();
	write_bytes(SMALL_INSTALL, good);
	initialize_error_manager("scarwick");
	open_store();
	EXPECT_EQ(tag_data(tag_file_find(four_cc("text"), four_cc("alph"))), "first text");
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(TagArchives, TagOfTheLargestSizeLoadsAndOneByteMoreDoesNot)
{
	std::string large(MAXIMUM_TAG_SIZE, 'x');
	// The last byte differs from the rest, so the one-byte read below proves that it reached the
	// very end of the tag.
	large.back() = 'y';
	write_foundation_file(0, {sample_tag{four_cc("text"), "large", large.data(), int32_t(large.size()), 0}});
	tag_index index = tag_file_find(four_cc("text"), four_cc("larg"));
	ASSERT_NE(index, NONE);
	EXPECT_EQ(tag_file_get_size(index), MAXIMUM_TAG_SIZE);
	char last;
	EXPECT_TRUE(tag_file_read(index, MAXIMUM_TAG_SIZE - 1, 1, &last));
	EXPECT_EQ(last, 'y');

	tag_files_close();
	std::string bytes = read_bytes(SMALL_INSTALL);
	bytes.push_back('z');
	// Both size fields grow along with the file. The lengths then agree with each other, and the
	// limit on a tag's size is what the tag now breaks.
	put_u32(bytes, FILE_SIZE_FIELD, uint32_t(bytes.size()));
	put_u32(bytes, TAG_SIZE_FIELD, MAXIMUM_TAG_SIZE + 1);
	write_bytes(SMALL_INSTALL, bytes);
	open_store();
	EXPECT_EQ(tag_file_find(four_cc("text"), four_cc("larg")), NONE);
	EXPECT_NE(log_text().find("found an invalid tag in the monolithic file"), std::string::npos);
}

TEST_F(TagArchives, SampleFolderHasAllFoundationFiles)
{
	ASSERT_TRUE(build_sample_application_folder());
	EXPECT_TRUE(tag_files_have_all_foundation_files());
	EXPECT_NE(tag_file_find(four_cc("stli"), subgroup_tag_from_name("sample strings")), NONE);
	EXPECT_EQ(
		tag_file_get_foundation_file_index(tag_file_find(four_cc("text"), subgroup_tag_from_name("large sample"))), 2);

	// A missing foundation file clears the flag; the others still load.
	tag_files_close();
	std::filesystem::remove("tags/large install");
	open_store();
	EXPECT_FALSE(tag_files_have_all_foundation_files());
	// The tag that was in the removed file is gone, while the medium sample, kept in another one,
	// is still found.
	EXPECT_EQ(tag_file_find(four_cc("text"), subgroup_tag_from_name("large sample")), NONE);
	EXPECT_NE(tag_file_find(four_cc("text"), subgroup_tag_from_name("medium sample")), NONE);
}
}
