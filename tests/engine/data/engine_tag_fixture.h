// A fixture for the engine modules that read tags: each test works in an
// application folder of its own with the error manager and the tag store
// started there. Tags are written as local tags with the engine's own writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"
#include "test_support.h"

class EngineTagTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		parent_folder = std::filesystem::current_path();
		std::string folder = (parent_folder / "application-XXXXXX").string();
		ASSERT_TRUE(mkdtemp(folder.data()));
		std::filesystem::current_path(folder);
		get_system_version();
		initialize_error_manager("scarwick");
		initialize_tag_files();
		ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	}

	void TearDown() override
	{
		tag_files_close();
		clear_error();
		std::filesystem::current_path(parent_folder);
	}

	// A local tag of that group and name (a four-letter name is its own id)
	// holding the bytes, with the given version.
	static tag_index write_tag(tag group_tag, const char *name, const void *data, int32_t size, int16_t version)
	{
		tag_index index = tag_file_create(group_tag, name, version);
		EXPECT_NE(index, NONE) << name;
		if (size)
		{
			EXPECT_TRUE(tag_file_write(&index, 0, size, data)) << name;
		}
		return index;
	}

	static tag_index write_text_tag(tag group_tag, const char *name, const std::string &text)
	{
		return write_tag(group_tag, name, text.data(), int32_t(text.size()), 1);
	}

	// The stored preferences record of that name; NONE when none is stored.
	static tag_index stored_preferences_tag(const char *name)
	{
		tag_file_info filter;
		tag_file_initialize_filter(&filter);
		std::strcpy(filter.name, name);
		filter.group_tag = four_cc("pref");
		tag_index index = NONE;
		tag_file_search(&filter, &index, 1);
		return index;
	}

	// That record as it lies on disk (big-endian); a failure, and no bytes,
	// when none is stored.
	static std::vector<uint8_t> stored_preferences_bytes(const char *name)
	{
		tag_index index = stored_preferences_tag(name);
		EXPECT_NE(index, NONE) << name;
		if (index == NONE) return {};
		std::vector<uint8_t> bytes(size_t(tag_file_get_size(index)));
		EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data())) << name;
		return bytes;
	}

	static std::string log_text()
	{
		return read_whole_file(LOG_FILE_NAME);
	}
	static bool logged(const std::string &text)
	{
		return log_text().find(text) != std::string::npos;
	}

	std::filesystem::path parent_folder;
};
