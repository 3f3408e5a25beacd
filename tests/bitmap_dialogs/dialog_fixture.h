// A fixture for the dialog toolkit: an application folder with the sample
// interface collection and the sample dialog resources written as local tags,
// the definition groups readied as for a map, the control types registered,
// and helpers to build input events and off-screen game screens.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/data/definitions.h"
#include "engine/data/engine_tag_fixture.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "sample_dialog_data.h"

class DialogTest : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		static bool started = []
		{
			initialize_definition_groups();
			initialize_shapes();
			initialize_string_definitions();
			initialize_fonts();
			initialize_game_data();
			initialize_bitmap_dialogs();
			return true;
		}();
		(void)started;
		for (const sample_tag &sample : get_sample_dialog_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
		initialize_shapes_for_new_map();
		initialize_string_definitions_for_new_map();
		get_game_data()->local_time = 100;
	}

	void TearDown() override
	{
		while (dialog_data *dialog = get_first_dialog()) dispose_dialog(dialog);
		set_dialog_main_idle_procedure(nullptr);
		dispose_fonts_for_map();
		dispose_string_definitions_for_map();
		dispose_shapes_for_map();
		EngineTagTest::TearDown();
	}

	// Writes a resource of our own as a local 'bina' tag.
	void write_resource(tag id, const rectangle2d &bounds, const std::vector<sample_dialog_control> &controls)
	{
		std::vector<uint8_t> bytes = write_dialog_resource_tag_data(bounds, controls);
		write_tag(DIALOG_RESOURCE_GROUP_TAG, tag_to_string(id), bytes.data(), int32_t(bytes.size()), 1);
	}

	static action_queue_entry no_input(void)
	{
		action_queue_entry event = {};
		event.character = event.key_code = int16_t(NONE);
		return event;
	}

	static action_queue_entry key_event(int16_t key_code, int16_t character = int16_t(NONE), bool shift = false)
	{
		action_queue_entry event = no_input();
		event.key_code = key_code;
		event.character = character;
		if (shift) set_action_flag(&event, _dialog_shift_flag, true);
		return event;
	}

	// The mouse at a screen point, the button down (and pressed in this poll) or up.
	static action_queue_entry mouse_event(int16_t x, int16_t y, bool down, bool pressed_now)
	{
		action_queue_entry event = no_input();
		event.mouse_x = x;
		event.mouse_y = y;
		set_action_flag(&event, _dialog_mouse_down_flag, down);
		set_action_flag(&event, _dialog_mouse_pressed_flag, pressed_now);
		return event;
	}

	// The screen point at the centre of an item.
	static point2d item_centre(const dialog_data *dialog, int16_t item)
	{
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		return {int16_t(dialog->bounds.left + (bounds.left + bounds.right) / 2),
			int16_t(dialog->bounds.top + (bounds.top + bounds.bottom) / 2)};
	}

	// A press and a release over an item: two events.
	static void click_at_item(const dialog_data *dialog, int16_t item)
	{
		const point2d point = item_centre(dialog, item);
		action_queue_entry press = mouse_event(point.x, point.y, true, true);
		dispatch_dialog_event(&press);
		action_queue_entry release = mouse_event(point.x, point.y, false, false);
		dispatch_dialog_event(&release);
	}
};

// An off-screen game screen, 640 x 416 at 5-5-5, filled with one value.
struct dialog_test_screen
{
	static constexpr uint16_t MARKER = 0x7C1F;
	bitmap_definition *bitmap;
	dialog_test_screen()
	{
		bitmap = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
		fill(MARKER);
	}
	~dialog_test_screen()
	{
		dispose_bitmap(bitmap);
	}
	dialog_test_screen(const dialog_test_screen &) = delete;
	dialog_test_screen &operator=(const dialog_test_screen &) = delete;
	void fill(uint16_t value)
	{
		for (int16_t y = 0; y < SCREEN_HEIGHT; ++y)
		{
			auto *row = reinterpret_cast<uint16_t *>(bitmap_row_address(bitmap, y));
			for (int x = 0; x < SCREEN_WIDTH; ++x) row[x] = value;
		}
	}
	uint16_t pixel(int x, int y) const
	{
		return reinterpret_cast<const uint16_t *>(bitmap_row_address(bitmap, int16_t(y)))[x];
	}
};
