// The list of maps a player can start: titles, and which of several maps with
// one name or title is listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "engine/map/mesh_tag.h"
#include "plugin_fixture.h"

namespace
{
// Titles come from the map's header, read by the map layer's reader.
class EntryPoints : public PluginTest
{
  protected:
	void SetUp() override
	{
		PluginTest::SetUp();
		install_map_string_list_reader(read_mesh_string_list_tag);
	}
};

struct listed_map
{
	std::string name;
	std::string title;
	int16_t plugin_index;
	bool operator==(const listed_map &) const = default;
};

void PrintTo(const listed_map &map, std::ostream *stream)
{
	*stream << "{" << map.name << ", " << map.title << ", " << map.plugin_index << "}";
}

std::vector<listed_map> listed_maps(void)
{
	std::vector<tag_file_entry_point_info> infos(size_t(tag_files_get_entry_points(nullptr)));
	EXPECT_EQ(tag_files_get_entry_points(infos.data()), int32_t(infos.size()));
	std::vector<listed_map> maps;
	for (const tag_file_entry_point_info &info : infos)
	{
		EXPECT_EQ(info.subgroup_tag, subgroup_tag_from_name(info.name));
		maps.push_back({info.name, info.title, info.plugin_index});
	}
	std::sort(maps.begin(), maps.end(), [](const listed_map &a, const listed_map &b) { return a.name < b.name; });
	return maps;
}

TEST_F(EntryPoints, OfMapsWithOneNameOrTitleOnlyTheHighestSourceIsListed)
{
	write_foundation_file(0, join({map_tags("green hill", "Green Hill"), map_tags("river")}));
	write_plugin("patch two", _tag_file_type_patch, 2, map_tags("green hill", "Green Hill Remade"));
	write_plugin("plugin a", _tag_file_type_plugin, 1,
		join({map_tags("desert", "Dunes"), map_tags("lonely", "Lonely", "second line\r\n")}));
	write_plugin("plugin b", _tag_file_type_plugin, 1, map_tags("canyon", "DUNES"));
	int16_t patch = plugin_index("patch two");
	int16_t plugin_a = plugin_index("plugin a");
	ASSERT_NE(patch, NONE);
	ASSERT_NE(plugin_a, NONE);

	// The patch replaces the foundation map of its name; two plugins with one
	// title (ignoring case) both drop out; a map without a title list is
	// listed under its name.
	const std::vector<listed_map> expected = {
		{"green hill", "Green Hill Remade", patch}, {"lonely", "Lonely", plugin_a}, {"river", "river", int16_t(NONE)}};
	EXPECT_EQ(listed_maps(), expected);

	// Reopening (and so rescanning the plugins) lists the same maps again.
	open_store();
	open_store();
	EXPECT_EQ(listed_maps(), expected);

	// A local map with the patch map's title hides both green hills.
	std::vector<sample_tag> local = map_tags("my hill", "green hill remade");
	for (const sample_tag &sample : local) ASSERT_NE(write_sample_local_tag(&sample), NONE);
	// Local maps are listed once per run, by its first unrestricted opening.
	initialize_tag_files();
	open_store();
	EXPECT_EQ(listed_maps(),
		(std::vector<listed_map>{{"lonely", "Lonely", plugin_a}, {"my hill", "green hill remade", int16_t(NONE)},
			{"river", "river", int16_t(NONE)}}));

	// Restricted, local maps are neither listed nor hide others.
	open_store(true);
	EXPECT_EQ(listed_maps(), expected);
}

TEST_F(EntryPoints, ArchivesRecordTheirMapsWithTitles)
{
	open_store();
	std::vector<sample_tag> tags =
		join({map_tags("hill", "A very long title that runs past the sixty-three characters a title holds"),
			map_tags("plain"), {text_tag("not a map", "text")}});
	for (const sample_tag &sample : tags) ASSERT_NE(write_sample_local_tag(&sample), NONE);

	tag_index hill = tag_file_find(MESH_DEFINITION_GROUP_TAG, subgroup_tag_from_name("hill"));
	tag_index text = tag_file_find(four_cc("text"), subgroup_tag_from_name("not a map"));
	char title[MAXIMUM_MAP_TITLE_LENGTH + 1];
	EXPECT_FALSE(get_map_title(text, title));
	ASSERT_TRUE(get_map_title(hill, title));
	EXPECT_EQ(std::string(title),
		std::string("A very long title that runs past the sixty-three characters a title holds")
			.substr(0, MAXIMUM_MAP_TITLE_LENGTH));

	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	std::vector<tag_index> all(size_t(tag_file_search(&filter, nullptr, NONE)));
	tag_file_search(&filter, all.data(), int32_t(all.size()));
	int32_t count = 0;
	tag_file_entry_point *made = make_entry_points(all.data(), int32_t(all.size()), &count);
	ASSERT_EQ(count, 2);
	std::vector<std::string> names = {made[0].name, made[1].name};
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"hill", "plain"}));
	dispose_checked_pointer_here(made);
	EXPECT_EQ(make_entry_points(&text, 1, &count), nullptr);
	EXPECT_EQ(count, 0);

	// The archive written from them carries both maps.
	file_reference reference;
	plugin_reference("maps", &reference);
	ASSERT_TRUE(write_monolithic_file(&reference, "", _tag_file_type_plugin, 1, all.data(), int32_t(all.size())));
	tag_file_header header;
	ASSERT_TRUE(read_monolithic_file_header(&reference, &header));
	EXPECT_EQ(header.entry_point_count, 2);
	// The local maps came after the store first opened: only the plugin's are listed.
	open_store();
	int16_t maps = plugin_index("maps");
	EXPECT_EQ(listed_maps(), (std::vector<listed_map>{{"hill", title, maps}, {"plain", "plain", maps}}));
	tag_file_plugin_info info;
	ASSERT_TRUE(tag_file_get_plugin_info(plugin_index("maps"), &info));
	EXPECT_TRUE(info.has_entry_points);
	EXPECT_TRUE(info.game_data);
}
}
