/*
 * Checks that data arrays written into a tag come back as they were, and that an image which does
 * not fit the live arrays is refused. The fixture keeps two small arrays in use, and write_image
 * stores both behind a four-byte marker. The tests then alter the live arrays or the stored bytes,
 * read the image back from offset 4 and look at the pending error and the counters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/data/data.h"
#include "engine/data/engine_tag_fixture.h"

namespace
{
struct part_datum
{
	int16_t identifier;
	int16_t value;
};

class DataArrayImage : public EngineTagTest
{
  protected:
	data_array parts = {"part", 0, 4, sizeof(part_datum), 0};
	// Unlike parts, this array carries 6 bytes of globals, so the image has to hold both kinds.
	data_array tools = {"tool", 0, 2, sizeof(part_datum), 6};

	void SetUp() override
	{
		EngineTagTest::SetUp();
		allocate_data_array(&parts);
		allocate_data_array(&tools);
		initialize_data_array(&parts);
		initialize_data_array(&tools);
	}
	void TearDown() override
	{
		invalidate_data_array(&parts);
		invalidate_data_array(&tools);
		EngineTagTest::TearDown();
	}

	part_datum *part(int32_t index)
	{
		return static_cast<part_datum *>(get_datum(&parts, index));
	}

	// A local tag holding a marker word, then the image of the listed arrays.
	tag_index write_image()
	{
		tag_index index = write_text_tag(four_cc("save"), "image", "HEAD");
		write_data_arrays_to_tag(&index, 4);
		EXPECT_EQ(get_pending_error(), _error_none);
		return index;
	}
};
}

TEST_F(DataArrayImage, ArraysComeBackAsTheyWereSaved)
{
	for (int n = 0; n < 3; ++n) part(new_datum(&parts))->value = int16_t(10 + n);
	// Leaves a hole between the values 10 and 12: count stays 3 while actual_count drops to 2, and
	// the read must restore both.
	delete_datum(&parts, 1);
	std::memcpy(tools.globals, "global", 6);
	int16_t identifier = part(2)->identifier;
	int16_t next = parts.next_identifier;

	tag_index index = write_image();
	EXPECT_EQ(tag_file_get_size(index), 4 + data_array_image_size(&parts) + data_array_image_size(&tools));
	std::vector<uint8_t> header(40);
	ASSERT_TRUE(tag_file_read(index, 4, 40, header.data()));
	EXPECT_STREQ(reinterpret_cast<char *>(header.data()), "part");
	EXPECT_EQ(std::vector<uint8_t>(header.begin() + 32, header.end()), std::vector<uint8_t>(8, 0))
		<< "no address is stored";

	// Wipes the live state and puts a different record in slot 0, so a read that restored nothing
	// could not pass.
	reset_data_array(&parts);
	reset_data_array(&tools);
	new_datum(&parts);
	std::memset(tools.globals, 0, 6);

	read_data_arrays_from_tag(index, 4);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(parts.count, 3);
	EXPECT_EQ(parts.actual_count, 2);
	EXPECT_EQ(parts.first_free_index, 1);
	EXPECT_EQ(parts.next_identifier, next);
	EXPECT_EQ(get_datum_with_identifier(&parts, 2, identifier), part(2));
	EXPECT_EQ(part(2)->value, 12);
	EXPECT_EQ(get_datum_if_used(&parts, 1), nullptr);
	EXPECT_EQ(std::memcmp(tools.globals, "global", 6), 0);
}

TEST_F(DataArrayImage, AnImageOfOtherArraysIsRefusedBeforeAnySlotIsRead)
{
	part(new_datum(&parts))->value = 5;
	tag_index index = write_image();

	// The live arrays now differ from the saved ones in their second array.
	invalidate_data_array(&parts);
	invalidate_data_array(&tools);
	data_array bigger_tools = {"tool", 0, 3, sizeof(part_datum), 6};
	allocate_data_array(&bigger_tools);
	initialize_data_array(&parts);
	initialize_data_array(&bigger_tools);
	part(new_datum(&parts))->value = 99;

	read_data_arrays_from_tag(index, 4);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_TRUE(logged("the stored tool data array does not match the one in memory"));
	EXPECT_EQ(part(0)->value, 99) << "the first array was not touched either";
	EXPECT_EQ(parts.count, 1);
	// The list of initialized arrays holds pointers, so this local must leave it before the
	// function returns.
	invalidate_data_array(&bigger_tools);
}

TEST_F(DataArrayImage, DamagedCountersAreRefused)
{
	new_datum(&parts);
	tag_index index = write_image();
	int16_t bad_count = 9; // above the capacity of 4
	ASSERT_TRUE(tag_file_write(&index, 4 + 26, sizeof(bad_count), &bad_count));
	read_data_arrays_from_tag(index, 4);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_EQ(parts.count, 1);
}

TEST_F(DataArrayImage, ATruncatedImageStopsWithAReadError)
{
	new_datum(&parts);
	tag_index index = write_image();
	tag_index cut = write_tag(four_cc("save"), "cut", nullptr, 0, 1);
	// Room for the marker, the whole parts image and 40 bytes of the tools image. That is as long
	// as the header read in the first test, so the cut falls where the tools slots should follow.
	std::vector<uint8_t> bytes(size_t(4 + data_array_image_size(&parts) + 40));
	ASSERT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
	ASSERT_TRUE(tag_file_write(&cut, 0, int32_t(bytes.size()), bytes.data()));

	read_data_arrays_from_tag(cut, 4);
	EXPECT_NE(get_pending_error(), _error_none);
	EXPECT_TRUE(logged("Unable to read the datum"));
}
