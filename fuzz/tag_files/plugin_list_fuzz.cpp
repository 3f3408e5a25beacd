// The plug-in list a peer or a recording sends: decoded against a plugins
// folder of three plugins. Nothing may halt, read out of bounds or give
// indexes of plugins that are not there.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
struct fuzz_folders
{
	bool ready;
	std::filesystem::path original;
	std::filesystem::path application;
	int16_t plugin_count;
};
fuzz_folders folders;

// One application folder with three plugins, made once; the store stays open
// on it between inputs.
void enter_application_folder(void)
{
	folders.original = std::filesystem::current_path();
	if (!folders.ready)
	{
		folders.application =
			std::filesystem::temp_directory_path() / ("scarwick-plugin-list-fuzz-" + std::to_string(getpid()));
		std::filesystem::remove_all(folders.application);
		std::filesystem::create_directories(folders.application);
		std::filesystem::current_path(folders.application);
		initialize_tag_files();
		tag_files_open(false, nullptr, 0, int16_t(NONE));
		static const char one[] = "one", two[] = "two";
		const sample_tag first = sample_text_tag(four_cc("text"), "first", one);
		const sample_tag second = sample_text_tag(four_cc("text"), "second", two);
		write_sample_archive("plugins", "plugin one", _tag_file_type_plugin, 1, &first, 1);
		write_sample_archive("plugins", "plugin two", _tag_file_type_plugin, 1, &second, 1);
		write_sample_archive("plugins", "patch two", _tag_file_type_patch, 2, &second, 1);
		tag_files_open(false, nullptr, 0, int16_t(NONE));
		folders.plugin_count = tag_file_get_plugins(nullptr);
		folders.ready = true;
		std::atexit(
			[]
			{
				tag_files_close();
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
}

void write_fuzz_seeds(void)
{
	std::filesystem::path seeds = std::filesystem::absolute(fuzz_support::seed_folder);
	enter_application_folder();
	uint8_t buffer[ENCODED_PLUGIN_LIST_SIZE];
	const int16_t all[] = {0, 1, 2};
	add_fuzz_seed("three", buffer, size_t(encode_plugin_list(all, 3, buffer)));
	add_fuzz_seed("one", buffer, size_t(encode_plugin_list(all + 1, 1, buffer)));
	add_fuzz_seed("empty", buffer, size_t(encode_plugin_list(all, 0, buffer)));
	(void)seeds;
	leave_application_folder();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	enter_application_folder();
	clear_error();
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS];
	int16_t count = NONE;
	char missing[MISSING_PLUGINS_TEXT_SIZE];
	// Lengths beyond the list's size are refused before the bytes are read.
	int32_t length = size > ENCODED_PLUGIN_LIST_SIZE + 1 ? ENCODED_PLUGIN_LIST_SIZE + 1 : int32_t(size);
	// An exact-size copy on the heap, so reads past the end are caught.
	std::vector<uint8_t> bytes(data, data + size_t(length));
	bytes.reserve(1); // the list is never a null pointer, even when empty
	bool all_present = decode_plugin_list(indexes, &count, bytes.data(), length, missing);
	if (count < 0 || count > MAXIMUM_ENCODED_PLUGINS) __builtin_trap();
	for (int16_t i = 0; i < count; ++i)
		if (indexes[i] < 0 || indexes[i] >= folders.plugin_count) __builtin_trap();
	if (std::strlen(missing) >= MISSING_PLUGINS_TEXT_SIZE) __builtin_trap();
	if (all_present && missing[0]) __builtin_trap();
	// What decoded is encoded again (it always fits: these plugins have short names).
	uint8_t again[ENCODED_PLUGIN_LIST_SIZE];
	if (all_present && encode_plugin_list(indexes, count, again) == 0) __builtin_trap();
	leave_application_folder();
	return 0;
}
