#include "cseries/file_crc.h"

#include <algorithm>

#include "cseries/crc.h"
#include "cseries/memory.h"
#include "cseries/core_hooks.h"
#include "platform/platform_files.h"

uint32_t calculate_crc_of_file(const char *name)
{
	file_refnum refnum;
	if (open_file_for_reading(name, &refnum) != 0) return 0;
	uint32_t crc = calculate_crc_of_opened_file(refnum);
	close_file(refnum);
	return crc;
}

uint32_t calculate_crc_of_opened_file(file_refnum refnum)
{
	if (!build_crc_table()) return 0;
	uint32_t crc = 0;
	void *buffer = new_checked_pointer_here(FILE_CRC_CHUNK_SIZE);
	if (buffer)
	{
		crc = calculate_file_crc(buffer, FILE_CRC_CHUNK_SIZE, refnum);
		dispose_checked_pointer_here(buffer);
	}
	free_crc_table();
	return crc;
}

uint32_t calculate_file_crc(void *buffer, int32_t buffer_size, file_refnum refnum)
{
	assertion(buffer && buffer_size > 0);
	uint32_t position = get_file_position(refnum);
	uint32_t remaining = get_file_length(refnum);
	uint32_t crc = CRC32_INITIAL_VALUE;
	int16_t error = set_file_position(refnum, 0);
	while (!error && remaining > 0)
	{
		uint32_t count = std::min(uint32_t(buffer_size), remaining);
		uint32_t bytes_read = 0;
		error = read_file(refnum, count, buffer, &bytes_read);
		// The file is held without sharing, so it cannot shrink meanwhile;
		// should it all the same, the CRC of what is there is no answer.
		if (!error && bytes_read != count) error = _platform_error_handle_eof;
		if (!error) crc = calculate_buffer_crc(int32_t(bytes_read), crc, buffer);
		remaining -= count;
	}
	set_file_position(refnum, position);
	if (error)
	{
		// A disk that fails to read is no reason to end the program.
		report_core_error_here(_error_file_system_read, "Error: %d", error);
		return 0;
	}
	return ~crc;
}
