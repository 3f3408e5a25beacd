// The tag store's readers of outside bytes: an input is written both as the
// first foundation archive (with the data CRC its sections give, so that the
// readers past the CRC check are reached) and as a local tag file, and the
// store is opened on them, then every visible tag is read in full, directly
// and through the read-ahead window, and the maps it lists are read. Nothing
// may halt or read out of bounds.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_crc.h"
#include "tag_files/tag_files.h"

namespace
{
void write_file(const char *path, const uint8_t *data, size_t size)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

struct fuzz_folders
{
	bool initialized;
	std::filesystem::path original;
	std::filesystem::path application;
};
fuzz_folders folders;

// Each run works in one application folder of its own in the temporary
// folder, and goes back afterwards: libFuzzer reads its corpus by paths that
// may be relative to the working folder.
void enter_application_folder(void)
{
	folders.original = std::filesystem::current_path();
	if (!folders.initialized)
	{
		folders.application =
			std::filesystem::temp_directory_path() / ("scarwick-tag-files-fuzz-" + std::to_string(getpid()));
		std::filesystem::remove_all(folders.application);
		std::filesystem::create_directories(folders.application / "local" / "text");
		std::filesystem::current_path(folders.application);
		initialize_tag_files();
		folders.initialized = true;
		std::atexit(
			[]
			{
				std::error_code ignored;
				std::filesystem::remove_all(folders.application, ignored);
			});
	}
	std::filesystem::current_path(folders.application);
}

void leave_application_folder(void)
{
	std::filesystem::current_path(folders.original);
}

void read_every_tag(void)
{
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	std::vector<tag_index> tags(size_t(tag_file_search(&filter, nullptr, NONE)));
	tag_file_search(&filter, tags.data(), int32_t(tags.size()));
	std::vector<uint8_t> buffer;
	for (tag_index index : tags)
	{
		int32_t size = tag_file_get_size(index);
		buffer.resize(size_t(size) + 1);
		tag_file_read(index, 0, size, buffer.data());
		tag_file_read_ahead(index, size / 2, size - size / 2, buffer.data());
		tag_file_read_ahead(index, 0, size, buffer.data());
	}
}

// The store refuses an archive whose data does not match its CRC; the input
// as an archive gets the CRC its sections give, so that what follows the
// check is reached too.
std::vector<uint8_t> with_matching_data_crc(const uint8_t *data, size_t size)
{
	std::vector<uint8_t> archive(data, data + size);
	if (size < sizeof(tag_file_header)) return archive;
	auto field = [&](size_t offset) { return size_t((archive[offset] << 8) | archive[offset + 1]); };
	size_t data_offset =
		sizeof(tag_file_header) + field(100) * sizeof(tag_file_entry_point) + field(102) * sizeof(tag_header);
	if (field(100) >= 0x8000 || field(102) >= 0x8000 || data_offset > size) return archive;
	uint32_t crc;
	crc32_new(&crc);
	crc32_checksum_buffer(&crc, archive.data() + data_offset, int32_t(size - data_offset));
	for (int byte = 0; byte < 4; ++byte) archive[104 + size_t(byte)] = uint8_t(crc >> (24 - 8 * byte));
	return archive;
}

void add_file_seed(const char *name, const char *path)
{
	std::ifstream stream(path, std::ios::binary);
	std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
	add_fuzz_seed(name, bytes.data(), bytes.size());
}
}

void write_fuzz_seeds(void)
{
	std::filesystem::path seeds = std::filesystem::absolute(fuzz_support::seed_folder);
	enter_application_folder();
	tag_files_open(false, nullptr, 0, int16_t(NONE));
	static const char text[] = "a small text tag\n";
	static const char strings[] = "one\ntwo\nthree\n";
	// A map, so the archive lists an entry point.
	static uint8_t map_header[1024];
	const sample_tag tags[] = {sample_text_tag(four_cc("text"), "seed text", text),
		sample_text_tag(four_cc("stli"), "seed strings", strings),
		sample_tag{four_cc("mesh"), "seed map", map_header, int32_t(sizeof(map_header)), int16_t(NONE)}};
	write_sample_archive("tags", "seed archive", _tag_file_type_foundation, 0, tags, 3);
	write_sample_archive("tags", "seed empty archive", _tag_file_type_foundation, 0, tags, 0);
	tag_index local = write_sample_local_tag(&tags[0]);
	tag_files_close();
	fuzz_support::seed_folder = seeds;
	add_file_seed("archive", "tags/seed archive");
	add_file_seed("empty archive", "tags/seed empty archive");
	add_file_seed("local tag", "local/text/seed text");
	(void)local;
	leave_application_folder();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	enter_application_folder();
	tag_files_close();
	std::vector<uint8_t> archive = with_matching_data_crc(data, size);
	write_file("tags/small install", archive.data(), archive.size());
	write_file("local/text/fuzzed", data, size);
	// The error manager keeps one pending error; each input starts clean.
	clear_error();
	tag_files_open(false, nullptr, 0, int16_t(NONE));
	read_every_tag();

	file_reference reference;
	file_reference_initialize(&reference, _file_reference_application_relative);
	file_reference_add_directory(&reference, "tags");
	file_reference_set_name(&reference, "small install");
	tag_file_header header;
	// The file is loaded and held open by the store: close it first.
	tag_files_close();
	if (read_monolithic_file_header(&reference, &header)) read_monolithic_file_entry_points(&reference, &header, NONE);
	leave_application_folder();
	return 0;
}
