// The tag store's readers of outside bytes: an input is written both as the
// first foundation archive and as a local tag file, and the store is opened
// on them, then every visible tag is read in full, directly and through the
// read-ahead window, and the maps it lists are read. Nothing may halt or read
// out of bounds.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "fuzz_support.h"
#include "sample_data.h"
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
		folders.application = std::filesystem::temp_directory_path() /
			("scarwick-tag-files-fuzz-" + std::to_string(getpid()));
		std::filesystem::remove_all(folders.application);
		std::filesystem::create_directories(folders.application / "local" / "text");
		std::filesystem::current_path(folders.application);
		initialize_tag_files();
		folders.initialized = true;
		std::atexit([] {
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
	write_file("tags/small install", data, size);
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
