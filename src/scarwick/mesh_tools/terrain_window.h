// The Terrain Types window's logic, without the toolkit: the rows it lists
// (sixteen types, 12 pixels each, a 30-pixel swatch and the name), the
// swatch colours, the click that chooses the current type, and the flood fill
// the terrain painter runs on a Shift-click.
#pragma once

#include <cstdint>

enum
{
	TERRAIN_WINDOW_ROW_HEIGHT = 12,
	TERRAIN_WINDOW_SWATCH_WIDTH = 30,
	// The names start here, after the swatch and a gap.
	TERRAIN_WINDOW_TEXT_LEFT = 35,
	// A fill lists at most this many cells.
	MAXIMUM_TERRAIN_FILL_CELLS = 512
};

#define TERRAIN_WINDOW_TITLE "Terrain Types"

// True while the current tool is Terrain Painting.
bool terrain_window_is_wanted(void);

// The row at window y becomes the current type when it is selectable (true);
// rows 12 and 13 and below the last row choose nothing.
bool select_terrain_type_row(int32_t y);

// The swatch of a type in 8-bit red, green and blue: the colour dimmed by the
// overlay value and lifted by it; pure black is shown white.
struct terrain_swatch_color
{
	uint8_t red, green, blue;
};
terrain_swatch_color get_terrain_type_swatch_color(int16_t terrain_type);

// Fills the connected area of the cell (column, row): a triangle matches when
// bit t of the mask is clear for its type t, and matching triangles take the
// current type. The fill spreads across the sides of matching triangles and
// lists at most 512 cells; when it needs more it stops there, partly done,
// and says so on the console. Answers the number of cells listed.
int32_t fill_terrain(int32_t column, int32_t row, uint16_t mask);
