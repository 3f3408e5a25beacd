// The Submesh tool's popup: each code acts on the submesh under the point
// only; "Protected" flips and grays the lighting items; the import and export
// items go through the file dialog the shell installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform_dialogs.h"
#include "scarwick/map_pictures_fixture.h"
#include "scarwick/pictures/shadow_editor.h"
#include "scarwick/pictures/shadow_tool_popup.h"

namespace
{
// Runs the popup's command codes and item states against a fresh map of two submeshes side by
// side, with the point in the second. Each test sends a code to run_shadow_tool_command, whose
// result tells whether the map changed, then compares pixels or item states. Submesh 0's pixels
// fill the first 65536 bytes and submesh 1's follow, so one half shows the effect and the other
// shows that nothing spilled over. The file dialog hook is set before each test and cleared after
// it.
class ShadowToolPopupTest : public MapPicturesTest
{
  protected:
	void SetUp() override
	{
		MapPicturesTest::SetUp();
		ASSERT_TRUE(open_map(new_picture_map("popup map", 2, 1)));
		set_platform_file_dialog_hook(choose_path);
		// Export and import both get this one path, so a test can export, edit the file and import
		// it again.
		chosen_path() = (std::filesystem::current_path() / "submesh.bmp").string();
	}

	void TearDown() override
	{
		set_platform_file_dialog_hook(nullptr);
		dispose_shadow_editor_for_document();
		MapPicturesTest::TearDown();
	}

	// A point inside submesh 1 (world x 0x4000 and on).
	const world_point2d second = {0x4000 + 1000, 5000};
};

TEST_F(ShadowToolPopupTest, ItemsCarryTheirCodes)
{
	const uint32_t codes[NUMBER_OF_SHADOW_TOOL_ITEMS] = {0x8F0001, 0x8F0003, 0x8F0004, 0x8F0005, 0x8F0006, 0x8F0008,
		0x8F0009, 0x900001, 0x900002, 0x910001, 0x910002, 0x910004, 0x910005, 0x920001, 0x920002};
	for (int16_t i = 0; i < NUMBER_OF_SHADOW_TOOL_ITEMS; ++i)
	{
		EXPECT_EQ(get_shadow_tool_item(i)->item, FIRST_SHADOW_TOOL_ITEM + i);
		EXPECT_EQ(get_shadow_tool_code(uint16_t(FIRST_SHADOW_TOOL_ITEM + i)), codes[i]) << i;
	}
	// An item number outside the popup's range maps to code 0, the same value a dismissed menu
	// hands to the command.
	EXPECT_EQ(get_shadow_tool_code(32869), 0u);
	EXPECT_FALSE(run_shadow_tool_command(0, &second)) << "a dismissed menu";
}

TEST_F(ShadowToolPopupTest, NoShadowsAndProtectionActOnTheSubmeshUnderThePoint)
{
	std::vector<uint8_t> before = tile_pixels(1);
	ASSERT_TRUE(run_shadow_tool_command(0x8F0003, &second));
	std::vector<uint8_t> after = tile_pixels(1);
	// 65536 is 256 * 256, one submesh: the first must be untouched and the second wholly 255.
	EXPECT_TRUE(std::equal(after.begin(), after.begin() + 65536, before.begin()));
	EXPECT_TRUE(std::all_of(after.begin() + 65536, after.end(), [](uint8_t p) { return p == 255; }));

	bool enabled, checked;
	// Taken before protection is switched on, so the grayed state in the loop below can only come
	// from the toggle.
	get_shadow_tool_item_state(32871, &second, &enabled, &checked);
	EXPECT_TRUE(enabled);
	ASSERT_TRUE(run_shadow_tool_command(0x8F0001, &second));
	get_shadow_tool_item_state(32870, &second, &enabled, &checked);
	EXPECT_TRUE(checked);
	for (uint16_t item = 32871; item <= 32874; ++item)
	{
		get_shadow_tool_item_state(item, &second, &enabled, &checked);
		EXPECT_FALSE(enabled) << item;
	}
	// Without the map's lighting the lighting items are grayed everywhere.
	const world_point2d first = {100, 100};
	// This point lies in submesh 0, which was never protected, so the item is gray here for want
	// of lighting alone.
	get_shadow_tool_item_state(32872, &first, &enabled, &checked);
	EXPECT_FALSE(enabled);
	EXPECT_FALSE(run_shadow_tool_command(0x8F0004, &first));
}

TEST_F(ShadowToolPopupTest, ImportAndExportGoThroughTheFileDialog)
{
	std::vector<uint8_t> before = tile_pixels(0);
	ASSERT_FALSE(run_shadow_tool_command(0x900002, &second)) << "an export changes nothing";
	windows_bitmap_image image;
	ASSERT_TRUE(read_map_bitmap_file(chosen_path().c_str(), &image));
	EXPECT_EQ(image.width, 256);
	// Only the pixels change; the size stays as exported, and the value 5 marks what the import
	// brings in.
	std::memset(image.pixels.data(), 5, image.pixels.size());
	std::vector<uint8_t> bytes = build_windows_bitmap(image);
	ASSERT_TRUE(write_whole_file_safely(chosen_path().c_str(), bytes.data(), bytes.size()));
	ASSERT_TRUE(run_shadow_tool_command(0x900001, &second));
	std::vector<uint8_t> after = tile_pixels(0);
	EXPECT_TRUE(std::equal(after.begin(), after.begin() + 65536, before.begin()));
	EXPECT_TRUE(std::all_of(after.begin() + 65536, after.end(), [](uint8_t p) { return p == 5; }));
}
} // namespace
