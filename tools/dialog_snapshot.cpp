// Draws the sample dialogs into an off-screen game screen and writes each as
// a PNG, to look at what the controls draw.
//
//   dialog_snapshot <output folder>
//
// The dialogs come from the sample data (the interface collection, the
// 'bina' resources, the sample font) written into a temporary folder; each
// is opened as the game would open it, given a little state, drawn whole,
// then changed once more and drawn with its dirty rectangles only.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "platform/platform_crc.h"
#include "sample_data.h"
#include "sample_dialog_data.h"
#include "sample_list_dialog_data.h"
#include "sample_value_dialog_data.h"
#include "screen_png.h"

namespace
{
// A little state per dialog, so that every look shows.
void give_state(dialog_data *dialog, tag id)
{
	const int16_t collection = get_dialog_interface_collection();
	if (id == SAMPLE_CHECKBOX_DIALOG)
	{
		set_checkbox_value(dialog, 2, true);
		set_dialog_item_enabled(dialog, 2, false);
	}
	if (id == SAMPLE_RADIO_DIALOG) set_radio_button_group(dialog, 1, 2, 3);
	if (id == SAMPLE_BUTTON_DIALOG) get_dialog_control(dialog, 2)->pressed = 1;
	if (id == SAMPLE_STATIC_TEXT_DIALOG) set_dialog_item_enabled(dialog, 2, false);
	if (id == SAMPLE_EDIT_DIALOG)
	{
		set_dialog_focus_item(dialog, 1);
		set_edittext_control_selection(dialog, 1, 0, 6);
	}
	if (id == SAMPLE_BITMAP_DIALOG)
	{
		const rgb_color gold = {60000, 50000, 16000, 0};
		set_bitmap_item_color(dialog, 1, &gold);
		set_bitmap_item_shape(dialog, 2, collection, RADIO_BUTTON_SEQUENCE, 1);
		set_bitmap_item_shape(dialog, 3, collection, WIDE_BUTTON_SEQUENCE, 0);
		static const char caption[] = "PORTRAIT";
		set_bitmap_item_text(dialog, 3, get_interface_font(0), &sample_dialog_colors[0], caption, 0x21);
	}
}

// A change drawn with dirty rectangles only, over the whole drawing.
void change_once(dialog_data *dialog, tag id)
{
	if (id == SAMPLE_CHECKBOX_DIALOG) set_checkbox_value(dialog, 1, true);
	if (id == SAMPLE_STATIC_TEXT_DIALOG) set_static_text(dialog, 1, "THE BATTLE BEGINS AT NOON.");
	if (id == SAMPLE_EDIT_DIALOG) set_edittext_control_text(dialog, 2, "LONGER SECRET");
}

const char *dialog_file_name(tag id)
{
	static char name[64];
	std::snprintf(name, sizeof(name), "dialog_%s.png", tag_to_string(id));
	return name;
}
} // namespace

int main(int argc, char **argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
		return 2;
	}
	const std::filesystem::path output = std::filesystem::absolute(argv[1]);
	std::filesystem::create_directories(output);
	open_tag_store_in_temporary_folder("dialog_snapshot");
	// The map list's cache logs the damaged sample map it leaves out.
	get_system_version();
	initialize_error_manager("dialog_snapshot");
	// The unit status display picks its marks by the screen's size: a game at 640 x 480.
	active_screen.resolution_code = 0;
	if (!write_sample_entry_point_maps() || !write_sample_dialog_environment() || !start_sample_dialog_engine() ||
		!register_sample_list_control_types() || !register_sample_value_control_types())
	{
		std::fprintf(stderr, "the sample dialog data could not be read: %s\n", get_error_text());
		return 1;
	}
	bitmap_definition *screen = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
	int failures = 0;
	for (const sample_dialog_resource &resource : make_sample_dialog_resources())
	{
		dialog_data *dialog = new_dialog(resource.id, nullptr, nullptr, int16_t(NONE), 0);
		if (!dialog || count_dialog_controls(dialog) != int16_t(resource.controls.size()))
		{
			std::fprintf(stderr, "%s: the dialog did not open whole\n", tag_to_string(resource.id));
			++failures;
			continue;
		}
		const rectangle2d clear = {0, 0, SCREEN_HEIGHT, SCREEN_WIDTH};
		const rgb_color backdrop = {9000, 6000, 4000, 0};
		fill_rectangle(screen, &backdrop, &clear, nullptr, 0, nullptr);
		give_state(dialog, resource.id);
		give_sample_list_dialog_state(dialog, resource.id);
		give_sample_value_dialog_state(dialog, resource.id);
		draw_dialogs(screen);
		change_once(dialog, resource.id);
		draw_dialogs(screen);
		rectangle2d area = dialog->bounds;
		inset_rectangle2d(&area, -8, -8);
		const std::string path = (output / dialog_file_name(resource.id)).string();
		if (!write_screen_png(path.c_str(), screen, area))
		{
			std::fprintf(stderr, "can't write %s\n", path.c_str());
			++failures;
		}
		else
		{
			std::printf("%s\n", path.c_str());
		}
		dispose_dialog(dialog);
	}
	dispose_bitmap(screen);
	return failures ? 1 : 0;
}
