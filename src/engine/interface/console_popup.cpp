/*
 * Shows one timed message box with a title and a text, and fades it out. show_popup_message stores
 * the texts, their measured width and the local start time; draw_popup derives the fade from the
 * time passed and is also what ends the popup, so an expired popup counts as shown until the next
 * draw. The new-map step has to precede showing, and the dispose step makes drawing and the shown
 * query treat the popup as absent.
 */
#include "engine/interface/console_popup.h"

#include <cstring>

#include "cseries/assertions.h"
#include "engine/data/game_data.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"

namespace
{
enum
{
	POPUP_HEIGHT = 22,
	POPUP_TEXT_GAP = 20,
	POPUP_TEXT_MARGIN = 50
};

// A start time of NONE marks the popup as absent; the remaining fields then hold stale or default
// values.
struct popup_globals_data
{
	bool allocated = false;
	int32_t initialized = 0;
	// NONE: nothing shown. Kept in 64 bits so a popup shown at local time 0
	// is shown too.
	int64_t start_time = NONE;
	int16_t duration = DEFAULT_POPUP_DURATION;
	char title[POPUP_TEXT_SIZE] = {};
	char text[POPUP_TEXT_SIZE] = {};
	int32_t width = 0;
};

popup_globals_data popup_globals;

void check_popup(void)
{
	vassert(popup_globals.allocated && popup_globals.initialized, "popup_globals && popup_globals->initialized");
}

int32_t local_time_now(void)
{
	game_data *game = get_game_data();
	return game ? game->local_time.load(std::memory_order_relaxed) : 0;
}

bool screen_is_pixel_doubled(void)
{
	return active_screen.screen_initialized && !(active_screen.flags & _screen_high_resolution_flag);
}

void copy_popup_text(char *destination, const char *source, int32_t font, int32_t *width)
{
	// Clearing the whole buffer and copying at most 128 characters keeps the result terminated. A
	// null source leaves an empty string and adds nothing to the width.
	std::memset(destination, 0, POPUP_TEXT_SIZE);
	if (!source) return;
	std::strncpy(destination, source, POPUP_TEXT_SIZE - 1);
	if (font != NONE) *width += get_text_width(font, int16_t(NONE), destination);
}
}

void initialize_popup(void)
{
	popup_globals.allocated = true;
	popup_globals.initialized = 0;
}

void initialize_popup_for_new_map(void)
{
	vassert(popup_globals.allocated && !popup_globals.initialized, "popup_globals && !popup_globals->initialized");
	// The reset to defaults also clears allocated, which therefore has to be set again.
	popup_globals = popup_globals_data{};
	popup_globals.allocated = true;
	popup_globals.initialized = 1;
}

void dispose_popup_for_map(void)
{
	popup_globals.initialized = 0;
}

void show_popup_message(const char *title, const char *text, int16_t duration)
{
	check_popup();
	bool doubled = screen_is_pixel_doubled();
	int32_t font = get_interface_font(doubled ? 2 : 1);
	popup_globals.start_time = local_time_now();
	popup_globals.duration = duration;
	popup_globals.width = 0;
	copy_popup_text(popup_globals.title, title, font, &popup_globals.width);
	copy_popup_text(popup_globals.text, text, font, &popup_globals.width);
	// The margin separates the two texts, so a lone title gets none. Full-size texts 40 and 60
	// wide make a box 150 wide.
	if (title && text) popup_globals.width += doubled ? POPUP_TEXT_MARGIN / 2 : POPUP_TEXT_MARGIN;
}

bool popup_is_initialized(void)
{
	return popup_globals.initialized != 0;
}

bool popup_is_shown(void)
{
	return popup_globals.initialized && popup_globals.start_time != NONE;
}

int32_t get_popup_width(void)
{
	return popup_globals.width;
}

void draw_popup(bitmap_definition *destination)
{
	if (!popup_globals.initialized || popup_globals.start_time == NONE) return;
	bool doubled = (destination->flags & _pixel_doubled_bitmap_flag) != 0;
	int32_t font = get_interface_font(doubled ? 2 : 1);
	int16_t height = int16_t(doubled ? POPUP_HEIGHT / 2 : POPUP_HEIGHT);
	int16_t left = int16_t((destination->width - popup_globals.width) / 2);
	// A third of the free height goes above the box: with 480 rows and a box of 22, the top is at
	// 152.
	int16_t top = int16_t((destination->height - height) / 3);
	rectangle2d box = {top, left, int16_t(top + height), int16_t(left + popup_globals.width)};

	// Ticks past the full display time, worked out in 64 bits so the subtraction can't overflow.
	// Zero or less means the popup is not fading yet.
	int64_t over = int64_t(local_time_now()) - popup_globals.start_time - popup_globals.duration;
	uint16_t fade = 0;
	if (over >= POPUP_FADE_TICKS)
	{
		// Ends the popup; this last call still draws, at full fade.
		popup_globals.start_time = NONE;
		fade = 0xFFFF;
	}
	else if (over > 0)
	{
		// With seven fade ticks, one tick over gives 9362 and six give 56173, so the value stays
		// within 16 bits.
		fade = uint16_t(over * 65536 / POPUP_FADE_TICKS);
	}

	const rgb_color black = {0, 0, 0, 0};
	// The box starts half transparent and covers the other half of the range while the text covers
	// all of it, so both reach 0xFFFF together.
	fill_rectangle(destination, &black, &box, nullptr, uint16_t(0x8000 + fade / 2), get_transparency_table(0));
	if (font == NONE) return;
	rgb_color color;
	get_interface_color(56, &color);
	if (*popup_globals.text)
	{
		draw_text(destination, nullptr, &box, nullptr, font, int16_t(NONE), &color, popup_globals.title,
			_text_vertically_centered_flag, fade);
		// The second text's area starts after the title and the gap, and the text is set against
		// the box's right edge.
		box.left = int16_t(box.left + get_text_width(font, int16_t(NONE), popup_globals.title) +
			(doubled ? POPUP_TEXT_GAP / 2 : POPUP_TEXT_GAP));
		draw_text(destination, nullptr, &box, nullptr, font, int16_t(NONE), &color, popup_globals.text,
			_text_vertically_centered_flag | _text_right_justified_flag, fade);
	}
	else
	{
		draw_text(destination, nullptr, &box, nullptr, font, int16_t(NONE), &color, popup_globals.title,
			_text_centered_flag | _text_vertically_centered_flag, fade);
	}
}
