// The Maps menu's picture commands: each import and export command works on
// its own layer of the whole map through the file dialog, and the lighting
// commands are enabled only with the map's lighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform_dialogs.h"
#include "scarwick/pictures/map_picture_commands.h"
#include "scarwick/map_pictures_fixture.h"
#include "scarwick/pictures/shadow_editor.h"

namespace
{
class MapPictureCommandsTest : public MapPicturesTest
{
  protected:
	void SetUp() override
	{
		MapPicturesTest::SetUp();
		ASSERT_TRUE(open_map(new_picture_map("commanded", 2, 1)));
		set_platform_file_dialog_hook(choose_path);
		chosen_path() = (std::filesystem::current_path() / "command.bmp").string();
	}

	void TearDown() override
	{
		set_platform_file_dialog_hook(nullptr);
		dispose_shadow_editor_for_document();
		MapPicturesTest::TearDown();
	}

	static bool run(uint16_t command)
	{
		const map_picture_command *entry = find_map_picture_command(command);
		EXPECT_NE(entry, nullptr) << command;
		return entry && entry->body();
	}
};

struct layer_case
{
	uint16_t import_command, export_command;
	int16_t kind;
	uint8_t value; // a pixel value the layer holds exactly
};

const layer_case layer_cases[] = {
	{32789, 32790, _map_bitmap_shadow, 3},
	{32792, 32793, _map_bitmap_color, 7},
	{32796, 32797, _map_bitmap_displacement, 100},
	{32896, 32797, _map_bitmap_displacement, 90},
	{32798, 32799, _map_bitmap_water_level, 77},
	{32800, 32801, _map_bitmap_terrain, 9 * 16},
};

TEST_F(MapPictureCommandsTest, EachCommandWorksOnItsOwnLayer)
{
	for (const layer_case &c : layer_cases)
	{
		windows_bitmap_image image;
		ASSERT_TRUE(build_map_bitmap_image(c.kind, -1, -1, &image));
		std::fill(image.pixels.begin(), image.pixels.end(), c.value);
		ASSERT_TRUE(write_map_bitmap_file(chosen_path().c_str(), image));
		EXPECT_TRUE(run(c.import_command)) << c.import_command;
		ASSERT_TRUE(build_map_bitmap_image(c.kind, -1, -1, &image));
		// Heights in the last row and column of cells lean toward the grid's
		// edge (height 0 beyond it): the picture's last rows and first columns.
		for (int32_t y = 0; y < image.height - 8; ++y)
			for (int32_t x = 8; x < image.width; ++x)
				ASSERT_EQ(image.pixels[size_t(y) * size_t(image.width) + size_t(x)], c.value) << c.import_command;

		std::filesystem::remove(chosen_path());
		EXPECT_FALSE(run(c.export_command)) << "an export changes nothing";
		std::ifstream file(chosen_path(), std::ios::binary);
		std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
		EXPECT_EQ(bytes, build_windows_bitmap(image)) << c.export_command;
	}
	EXPECT_TRUE(messages().empty());
}

TEST_F(MapPictureCommandsTest, LightingCommandsNeedTheMapsLighting)
{
	const uint16_t lighting_commands[] = {32786, 32787, 32788, 32791};
	for (uint16_t command : lighting_commands)
		EXPECT_FALSE(map_picture_command_enabled(find_map_picture_command(command)));
	EXPECT_TRUE(map_picture_command_enabled(find_map_picture_command(32785)));

	std::vector<uint8_t> stored = write_mesh_lighting_tag_data(*get_default_mesh_lighting_data());
	write_tag(MESH_LIGHTING_GROUP_TAG, "command light", stored.data(), int32_t(stored.size()), MESH_LIGHTING_VERSION);
	initialize_shadow_editor_for_document(subgroup_tag_from_name("command light"));
	for (uint16_t command : lighting_commands)
		EXPECT_TRUE(map_picture_command_enabled(find_map_picture_command(command)));
	EXPECT_TRUE(run(32786));
	EXPECT_TRUE(landscape_changes_pending());
	// No animation selected: nothing to do.
	EXPECT_FALSE(run(32791));
}

// Open, change, save, change again, close: only the saved change is on disk.
TEST_F(MapPictureCommandsTest, TheDocumentStepsKeepUnsavedChangesOffTheDisk)
{
	close_map();
	tag map = new_picture_map("documented", 1, 1);
	ASSERT_TRUE(open_map(map));
	std::vector<uint8_t> stored = write_mesh_lighting_tag_data(*get_default_mesh_lighting_data());
	write_tag(MESH_LIGHTING_GROUP_TAG, "documented", stored.data(), int32_t(stored.size()), MESH_LIGHTING_VERSION);
	get_mesh_header()->mesh_lighting_tag = subgroup_tag_from_name("documented");
	begin_map_pictures_for_document();
	EXPECT_TRUE(lighting_commands_enabled());
	ASSERT_TRUE(run(32785)); // No Shadows
	EXPECT_TRUE(save_map_pictures_for_document());
	std::vector<uint8_t> saved = stored_landscape(map);
	ASSERT_TRUE(run(32786)); // Basic Lighting, not saved
	end_map_pictures_for_document();
	EXPECT_FALSE(lighting_commands_enabled());
	EXPECT_FALSE(landscape_changes_pending());
	close_map();
	EXPECT_EQ(stored_landscape(map), saved);
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(tile_pixels(1), std::vector<uint8_t>(65536, 255));
}

TEST_F(MapPictureCommandsTest, EveryCommandIsListedOnce)
{
	for (int16_t i = 0; i < get_map_picture_command_count(); ++i)
	{
		const map_picture_command *entry = get_map_picture_command(i);
		EXPECT_EQ(find_map_picture_command(entry->command), entry) << entry->command;
	}
	EXPECT_EQ(find_map_picture_command(32795), nullptr) << "the bounds dialog is not a picture command";
}
} // namespace
