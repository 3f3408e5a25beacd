// Archives of plugins, patches and maps for the tests of plugins and entry
// points: maps are 'mesh' tags whose header names a string list, the title's
// source.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/map/mesh_tag.h"
#include "tag_store_fixture.h"

class PluginTest : public TagStoreTest
{
  protected:
	// A map tag; with a title it comes with its string list (named after
	// the map with " titles") whose first line is the title.
	std::vector<sample_tag> map_tags(const char *name, const char *title = nullptr, const char *more_lines = "")
	{
		std::vector<uint8_t> &header = keep(std::vector<uint8_t>(SIZEOF_STRUCT_MESH_HEADER, 0));
		std::vector<sample_tag> tags;
		if (title)
		{
			const std::string &list_name = keep_text(std::string(name) + " titles");
			const std::string &text = keep_text(std::string(title) + "\r\n" + more_lines);
			tag list_tag = subgroup_tag_from_name(list_name.c_str());
			for (int byte = 0; byte < 4; ++byte) header[140 + byte] = uint8_t(list_tag >> (24 - 8 * byte));
			tags.push_back(sample_text_tag(four_cc("stli"), list_name.c_str(), text.c_str()));
		}
		tags.push_back(sample_tag{
			MESH_DEFINITION_GROUP_TAG, keep_text(name).c_str(), header.data(), int32_t(header.size()), int16_t(NONE)});
		return tags;
	}

	static std::vector<sample_tag> join(std::initializer_list<std::vector<sample_tag>> parts)
	{
		std::vector<sample_tag> all;
		for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
		return all;
	}

	// Like write_archive, with a url; the store is reopened on it.
	static void write_plugin(
		const char *name, int16_t type, int16_t version, const std::vector<sample_tag> &tags, const char *url = "")
	{
		if (!tag_files_is_open()) open_store();
		std::vector<tag_index> indexes;
		for (const sample_tag &sample : tags)
		{
			tag_index index = write_sample_local_tag(&sample);
			ASSERT_NE(index, NONE) << sample.name;
			indexes.push_back(index);
		}
		file_reference reference;
		plugin_reference(name, &reference);
		ASSERT_TRUE(write_monolithic_file(&reference, url, type, version, indexes.data(), int32_t(indexes.size())));
		for (tag_index index : indexes) tag_file_delete(index);
		open_store();
	}

	static void plugin_reference(const char *name, file_reference *reference)
	{
		file_reference_initialize(reference, _file_reference_application_relative);
		file_reference_add_directory(reference, "plugins");
		file_reference_set_name(reference, name);
	}

	// The data CRC an archive's header gives.
	static uint32_t archive_checksum(const char *folder, const char *name)
	{
		file_reference reference;
		file_reference_initialize(&reference, _file_reference_application_relative);
		file_reference_add_directory(&reference, folder);
		file_reference_set_name(&reference, name);
		tag_file_header header;
		EXPECT_TRUE(read_monolithic_file_header(&reference, &header)) << name;
		return header.checksum;
	}

	static int16_t plugin_index(const char *name)
	{
		std::vector<tag_file_plugin_info> infos(size_t(tag_file_get_plugins(nullptr)));
		tag_file_get_plugins(infos.data());
		for (size_t i = 0; i < infos.size(); ++i)
			if (std::strcmp(infos[i].name, name) == 0) return int16_t(i);
		return int16_t(NONE);
	}

	std::string visible_text(const char *name)
	{
		tag_index index = tag_file_find(four_cc("text"), subgroup_tag_from_name(name));
		return index == NONE ? "<none>" : tag_data(index);
	}

  private:
	std::vector<uint8_t> &keep(std::vector<uint8_t> bytes)
	{
		return kept_bytes.emplace_back(std::move(bytes));
	}

	const std::string &keep_text(std::string text)
	{
		return kept_texts.emplace_back(std::move(text));
	}

	// Sample tags point at their data until the archive is written.
	std::deque<std::vector<uint8_t>> kept_bytes;
	std::deque<std::string> kept_texts;
};
