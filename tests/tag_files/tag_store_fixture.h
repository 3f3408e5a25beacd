// A fixture for the tag store's tests: each test works in an application
// folder of its own (a fresh folder made in the test's working folder, so the
// tests also run side by side in one process), with the error manager and the
// store started there. Archives and local tags are made with the engine's own
// writers (tools/sample_data.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"
#include "test_support.h"

class TagStoreTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		parent_folder = std::filesystem::current_path();
		std::string folder = (parent_folder / "application-XXXXXX").string();
		ASSERT_TRUE(mkdtemp(folder.data()));
		application_folder = folder;
		std::filesystem::current_path(application_folder);
		get_system_version();
		initialize_error_manager("scarwick");
		initialize_tag_files();
	}

	void TearDown() override
	{
		tag_files_close();
		// The errors a test provoked stay with it.
		clear_error();
		std::filesystem::current_path(parent_folder);
	}

	static void open_store(bool restricted = false)
	{
		ASSERT_TRUE(tag_files_open(restricted, nullptr, 0, int16_t(NONE)));
	}

	// Writes the archive and reopens the store so that it is loaded.
	static void write_archive(
		const char *folder, const char *name, int16_t type, int16_t version, const std::vector<sample_tag> &tags)
	{
		if (!tag_files_is_open()) open_store();
		ASSERT_TRUE(write_sample_archive(folder, name, type, version, tags.data(), int32_t(tags.size())));
		open_store();
	}

	static void write_foundation_file(int16_t index, const std::vector<sample_tag> &tags)
	{
		write_archive("tags", get_tag_file_string(int16_t(_tag_file_string_first_foundation_file + index)),
			_tag_file_type_foundation, 0, tags);
	}

	static std::string log_text(void)
	{
		return read_whole_file(LOG_FILE_NAME);
	}

	static std::string tag_data(tag_index index)
	{
		std::string data(size_t(std::max(tag_file_get_size(index), 0)), '\0');
		if (!tag_file_read(index, 0, int32_t(data.size()), data.data())) return "<unreadable>";
		return data;
	}

	std::filesystem::path parent_folder;
	std::filesystem::path application_folder;
};

inline sample_tag text_tag(const char *name, const char *text)
{
	return sample_text_tag(four_cc("text"), name, text);
}
