// CRC-32 of whole files.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "cseries/crc.h"
#include "cseries/file_crc.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "test_support.h"

namespace
{
std::string random_contents(size_t count, uint32_t seed)
{
	// A fixed seed gives the same bytes on every run, so a failing size can be repeated.
	std::mt19937 generator(seed);
	std::string result(count, 0);
	for (char &byte : result) byte = char(generator());
	return result;
}

void write_contents(const std::string &path, const std::string &contents)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream << contents;
}
}

TEST(FileCrc, EqualsTheBufferCrcAroundTheChunkSizeAndKeepsThePosition)
{
	// The sizes cover an empty file, one below, at and above a full chunk, and a file that needs
	// two full chunks and a rest.
	const size_t sizes[] = {
		0, 1000, FILE_CRC_CHUNK_SIZE - 1, FILE_CRC_CHUNK_SIZE, FILE_CRC_CHUNK_SIZE + 1, 2 * FILE_CRC_CHUNK_SIZE + 17};
	for (size_t size : sizes)
	{
		std::string contents = random_contents(size, uint32_t(size));
		write_contents("crc", contents);
		// This builds and frees the table itself, so it must run while no table is built; a second
		// build would halt.
		uint32_t expected = calculate_crc_of_data(contents.data(), int32_t(size));
		EXPECT_EQ(calculate_crc_of_file("crc"), expected) << size;

		file_refnum refnum;
		ASSERT_EQ(open_file_for_reading("crc", &refnum), 0);
		// Starting a third of the way in shows that the CRC covers the file from its start and
		// that the old position is put back.
		uint32_t position = uint32_t(size / 3);
		set_file_position(refnum, position);
		EXPECT_EQ(calculate_crc_of_opened_file(refnum), expected) << size;
		EXPECT_EQ(get_file_position(refnum), position) << size;

		// A caller's small buffer walks the file in many chunks.
		char buffer[999];
		// With a buffer of its own the caller must also build the table first and free it
		// afterwards.
		ASSERT_TRUE(build_crc_table());
		EXPECT_EQ(calculate_file_crc(buffer, sizeof(buffer), refnum), expected) << size;
		free_crc_table();
		EXPECT_EQ(get_file_position(refnum), position) << size;
		close_file(refnum);
	}
	// A known value guards against the file and buffer routines agreeing on a wrong result.
	EXPECT_EQ(calculate_crc_of_data("123456789", 9), 0xCBF43926u);
	write_contents("check", "123456789");
	EXPECT_EQ(calculate_crc_of_file("check"), 0xCBF43926u);
}

TEST(FileCrc, AMissingFileGivesZero)
{
	EXPECT_EQ(calculate_crc_of_file("missing"), 0u);
}

TEST(FileCrc, AReadErrorIsReportedNotHalted)
{
	get_system_version();
	initialize_error_manager("scarwick");
	write_contents("unreadable", random_contents(5000, 5));
	file_refnum refnum;
	// Open for writing only, so every read fails.
	ASSERT_EQ(open_file_for_write_only("unreadable", &refnum), 0);
	set_file_position(refnum, 10);
	// Zero is also the CRC of an empty file, so a caller needs the pending error to tell a failed
	// read apart.
	EXPECT_EQ(calculate_crc_of_opened_file(refnum), 0u);
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	EXPECT_EQ(get_file_position(refnum), 10u);
	close_file(refnum);
	clear_error();
	// The log still holds the error after clear_error has removed the pending one.
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("Error: 6"), std::string::npos);
}
