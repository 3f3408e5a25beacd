/*
 * Checks the 1,024-byte header of a map tag: its stored byte order, the values a new map gets, the
 * steps that bring older versions up to 11, the refusal of inconsistent layouts and the cleaning
 * of movie names. Most tests build a valid header for a small map, change a field or two and look
 * at the result. The version tests start from patterned bytes instead, so that a field changed by
 * mistake shows up. Section offsets count from the start of the data block, which follows the
 * header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/map/mesh_tag.h"

namespace
{
// Fills every byte with 0x5A, a value no version step writes, so a whole-header comparison shows
// both a missed field and one that should have been left alone.
mesh_header patterned_header(void)
{
	mesh_header header;
	std::memset(&header, 0x5A, sizeof(header));
	return header;
}

mesh_header new_header(int16_t width, int16_t height)
{
	mesh_header header;
	build_new_mesh_header(&header, four_cc("land"), four_cc("watr"), width, height);
	return header;
}

// Builds the value byte by byte, so the result doesn't depend on the host's byte order. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t stored_u32(const uint8_t *bytes, int offset)
{
	return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
		bytes[offset + 3];
}

TEST(MeshHeader, StoredFormIsBigEndianAndRoundTrips)
{
	mesh_header header = new_header(3, 2);
	// The two bytes differ, so an unwanted swap of a skipped field would be seen.
	header.unused_114 = 0x1234;
	header.unused_226 = 0x5678;
	std::strcpy(header.cutscene_movie_names[1], "intro");
	header.unused_1008[0] = 0x77;
	// Swapping works in place; the untouched original stays in host order for the comparisons
	// below.
	mesh_header stored = header;
	byte_swap_data("mesh header", &stored, sizeof(stored), 1, mesh_header_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);

	EXPECT_EQ(stored_u32(bytes, 0), four_cc("land"));
	EXPECT_EQ(stored_u32(bytes, 4), four_cc("watr"));
	EXPECT_EQ(bytes[8] << 8 | bytes[9], 3);
	// A map unit is 32 cells on a side and a cell takes 12 bytes: 3 x 2 units give 96 x 64 cells,
	// 73,728 bytes.
	EXPECT_EQ(stored_u32(bytes, 16), uint32_t(96 * 64 * 12));
	EXPECT_EQ(stored_u32(bytes, 24), 1024u);
	EXPECT_EQ(stored_u32(bytes, 68), four_cc("gras"));
	EXPECT_EQ(stored_u32(bytes, 108), 0xF333u);
	EXPECT_EQ(bytes[112] << 8 | bytes[113], 2048);
	EXPECT_EQ(stored_u32(bytes, 272), 0x3F000000u); // 0.5
	// Skipped fields keep their bytes as they are.
	EXPECT_EQ(std::memcmp(bytes + 114, &header.unused_114, 2), 0);
	EXPECT_EQ(std::memcmp(bytes + 226, &header.unused_226, 2), 0);
	EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 300 + 64), "intro");
	EXPECT_EQ(bytes[1008], 0x77);
	for (int offset : {20, 32, 48, 64, 200, 212, 296}) EXPECT_EQ(stored_u32(bytes, offset), 0u) << offset;

	// Swapping is its own inverse, so a second pass with the same table must restore every byte.
	byte_swap_data("mesh header", &stored, sizeof(stored), 1, mesh_header_bs_data);
	EXPECT_EQ(std::memcmp(&stored, &header, sizeof(header)), 0);
}

TEST(MeshHeader, NewMapValues)
{
	mesh_header header = new_header(2, 2);
	EXPECT_EQ(header.mesh_size, 49152);
	EXPECT_EQ(header.data_size, 49152);
	EXPECT_EQ(header.data_offset, 1024);
	// Empty sections still get an offset: the end of the cells, 64 x 64 x 12 = 49,152.
	EXPECT_EQ(header.marker_palette_offset, 49152);
	EXPECT_EQ(header.markers_offset, 49152);
	for (int16_t section = _mesh_section_marker_palette; section < NUMBER_OF_MESH_SECTIONS; ++section)
		EXPECT_EQ(get_mesh_section(&header, section).size, 0) << section;
	EXPECT_EQ(header.connector_definition_tag, tag(NONE));
	EXPECT_EQ(header.unused_80, NONE);
	EXPECT_EQ(header.ambient_sound_tag, tag(NONE));
	EXPECT_EQ(header.wind_tag, tag(NONE));
	EXPECT_EQ(header.second_string_list_tag, tag(NONE));
	// Reads 13 consecutive four-byte words through one pointer, which relies on these fields lying
	// without gaps from byte 140 to 191.
	const tag *words_140_to_191 = &header.string_list_tag;
	for (int i = 0; i < 13; ++i) EXPECT_EQ(words_140_to_191[i], tag(NONE)) << i;
	EXPECT_EQ(header.blood_colors[0], -1);
	EXPECT_EQ(header.blood_colors[1], 0);
	const int16_t shading_3[4] = {0, 0, 3932, 0}, shading_4[4] = {-1, int16_t(0xA147), 0, 0};
	EXPECT_EQ(std::memcmp(header.landscape_shading_3, shading_3, 8), 0);
	EXPECT_EQ(std::memcmp(header.landscape_shading_4, shading_4, 8), 0);
	EXPECT_EQ(header.landscape_shading_1, 230);
	EXPECT_EQ(header.landscape_shading_2, 26);
	EXPECT_FLOAT_EQ(header.reverb_decay_time, 1.493f);
	// No fog, as the version step gives old maps.
	for (int16_t component : header.fog_color) EXPECT_EQ(component, -1);
	EXPECT_EQ(header.fog_density, 0.0f);
	char reason[TEMPORARY_TEXT_SIZE];
	EXPECT_TRUE(check_mesh_header(&header, 1024 + 49152, reason)) << reason;
}

// What each version brings, applied to a header of patterned bytes.
void step_6(mesh_header *header)
{
	header->unused_80 = NONE;
}
void step_8(mesh_header *header)
{
	header->landscape_shading_1 = 230;
	header->landscape_shading_2 = 26;
	// The fourth component of both arrays is left out on purpose: the step must keep its old
	// bytes, while a new map has zero there.
	header->landscape_shading_3[0] = 0, header->landscape_shading_3[1] = 0, header->landscape_shading_3[2] = 3932;
	header->landscape_shading_4[0] = -1, header->landscape_shading_4[1] = int16_t(0xA147),
	header->landscape_shading_4[2] = 0;
	header->landscape_shading_5 = 0xF333;
}
void step_9(mesh_header *header)
{
	header->connector_definition_tag = tag(NONE);
}
void step_10(mesh_header *header)
{
	// The whole field is cleared, not just each name's first byte, since the test compares every
	// byte.
	std::memset(header->cutscene_movie_names, 0, sizeof(header->cutscene_movie_names));
}
void step_11(mesh_header *header)
{
	header->second_string_list_tag = tag(NONE);
	header->fog_color[0] = header->fog_color[1] = header->fog_color[2] = -1;
	header->unused_502 = 0;
	header->fog_density = 0;
}

TEST(MeshHeader, OlderVersionsStepUpToEleven)
{
	struct version_case
	{
		int16_t version;
		std::function<void(mesh_header *)> expected;
	};
	// Each case lists the steps after its starting version, in order. Nothing is listed for
	// version 7, and a version 11 header must come through unchanged.
	const version_case cases[] = {
		{5, [](mesh_header *h) { step_6(h), step_8(h), step_9(h), step_10(h), step_11(h); }},
		{7, [](mesh_header *h) { step_8(h), step_9(h), step_10(h), step_11(h); }},
		{10, [](mesh_header *h) { step_11(h); }},
		{11, [](mesh_header *) {}},
	};
	for (const version_case &test : cases)
	{
		SCOPED_TRACE(test.version);
		mesh_header header = patterned_header(), expected = patterned_header();
		test.expected(&expected);
		ASSERT_TRUE(update_mesh_header_version(&header, test.version));
		EXPECT_EQ(std::memcmp(&header, &expected, sizeof(header)), 0);
	}
}

TEST(MeshHeader, VersionsOutsideTheStepsAreRefused)
{
	// 4 and 12 are the nearest neighbours of the accepted range 5 to 11.
	for (int16_t version : {int16_t(-1), int16_t(0), int16_t(4), int16_t(12), int16_t(300)})
	{
		mesh_header header = patterned_header();
		EXPECT_FALSE(update_mesh_header_version(&header, version)) << version;
	}
}

TEST(MeshHeader, DamagedLayoutsAreRefused)
{
	// Header, cells, LOD words (32 x 32 of two bytes) and one connector of 64 bytes: 52,288 in
	// all, with no byte to spare.
	const int64_t tag_size = 1024 + 49152 + 2048 + 64;
	struct damage_case
	{
		const char *name;
		std::function<void(mesh_header *)> damage;
		bool accepted;
	};
	// Some cases defeat a simple check. Width and height of -2 multiply to the same cell size as 2
	// x 2, so the sign itself must be tested. INT32_MAX + INT32_MAX wraps to -2 in 32 bits, which
	// would seem to lie inside the tag. LOD data may be absent, but 2,046 bytes is one word short
	// of a full set.
	const damage_case cases[] = {
		{"intact", [](mesh_header *) {}, true},
		{"zero width", [](mesh_header *h) { h->width = 0; }, false},
		{"negative sizes", [](mesh_header *h) { h->width = -2, h->height = -2; }, false},
		{"cells size wrong", [](mesh_header *h) { h->mesh_size -= 12; }, false},
		{"huge grid", [](mesh_header *h) { h->width = h->height = 32767, h->mesh_size = int32_t(0x80000000u); }, false},
		{"data past the tag", [](mesh_header *h) { h->data_size += 2048 + 64 + 1; }, false},
		{"data overlaps the header", [](mesh_header *h) { h->data_offset = 512; }, false},
		{"offset wraps", [](mesh_header *h) { h->data_offset = INT32_MAX, h->data_size = INT32_MAX; }, false},
		{"negative section offset", [](mesh_header *h) { h->markers_offset = -64; }, false},
		{"section past the block",
			[](mesh_header *h) { h->markers_offset = h->data_size - 32, h->markers_size = 64, h->marker_count = 1; },
			false},
		{"marker count beyond its section", [](mesh_header *h) { h->marker_count = 1; }, false},
		{"negative marker count", [](mesh_header *h) { h->marker_count = -1; }, false},
		{"palette count beyond its section", [](mesh_header *h) { h->marker_palette_count = 3; }, false},
		{"connector count beyond its section", [](mesh_header *h) { h->connector_count = 2; }, false},
		{"connector count short of its section", [](mesh_header *h) { h->connector_count = 0; }, false},
		{"map actions beyond their section", [](mesh_header *h) { h->map_action_count = 1; }, false},
		{"odd coverage", [](mesh_header *h) { h->media_coverage_size = 1; }, false},
		{"short LOD data", [](mesh_header *h) { h->lod_size = 2046; }, false},
		{"no LOD data", [](mesh_header *h) { h->lod_size = 0; }, true},
	};
	for (const damage_case &test : cases)
	{
		mesh_header header = new_header(2, 2);
		// The intact layout puts the LOD words right after the cells and the connector after them,
		// filling the data block exactly; each case then breaks this one valid header.
		header.data_size = 49152 + 2048 + 64;
		header.lod_offset = 49152, header.lod_size = 2048;
		header.connectors_offset = 49152 + 2048, header.connectors_size = 64, header.connector_count = 1;
		test.damage(&header);
		// Starts empty, so that text found after a refusal must have come from the check.
		char reason[TEMPORARY_TEXT_SIZE] = "";
		EXPECT_EQ(check_mesh_header(&header, tag_size, reason), test.accepted) << test.name << ": " << reason;
		if (!test.accepted)
		{
			EXPECT_NE(reason[0], 0) << test.name;
		}
	}
}

TEST(MeshHeader, MovieNamesArePlainFileNames)
{
	struct name_case
	{
		std::string stored;
		// The name expected afterwards: empty if it is cleared, null if it is only cut to fit.
		const char *kept;
	};
	const name_case cases[] = {
		{"intro", "intro"}, {"ending.mov", "ending.mov"}, {"..\\..\\secret", ""}, {"movies/intro", ""}, {"C:intro", ""},
		{"in..tro", ""}, {std::string(64, 'm'), nullptr}, // fills its field: cut to 63
	};
	for (const name_case &test : cases)
	{
		mesh_header header = new_header(2, 2);
		// Copies no terminator. The short names rely on the new header's zero bytes after them,
		// while the 64-letter one leaves its field without an end.
		std::memcpy(header.cutscene_movie_names[2], test.stored.data(), test.stored.size());
		bool cleared = sanitize_cutscene_movie_names(&header);
		const char *name = header.cutscene_movie_names[2];
		if (test.kept)
		{
			EXPECT_STREQ(name, test.kept) << test.stored;
			// The result reports a cleared name only; cutting an overlong one, as below, returns
			// false.
			EXPECT_EQ(cleared, !*test.kept) << test.stored;
		}
		else
		{
			EXPECT_EQ(std::strlen(name), 63u);
			EXPECT_FALSE(cleared);
		}
	}
}
}
