/*
 * Draws a small map of the landscape over the play view, with units, flags, a shared sketch and
 * the camera on it, and turns clicks on it into camera moves or order points. For each map it
 * prepares two recoloured copies of the landscape picture, one coloured by side and one by team. A
 * redraw copies the current one into an 8-bit working bitmap and paints the overlays on it;
 * draw_overhead_map, run as a render post effect, blends that onto the screen. Input drives the
 * open and close fade, whose state and tick count the drawing reads. Each map needs
 * initialize_overhead_map_for_new_map, and dispose_overhead_map_for_map before the next.
 */
#include "engine/shell/overhead_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/camera_modes.h"
#include "engine/interface/console.h"
#include "engine/interface/console_popup.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monster_visibility.h"
#include "engine/simulation/units/monsters.h"
#include "engine/shell/status_bar.h"
#include "render/render_rasterize.h"
#include "tag_files/tag_files.h"

namespace
{
// The stroke distances are in pixels of the working bitmap, the arrow lengths in world units: 7680
// is 15 cells of 512, the head's 2560 is 5.
enum
{
	WORLD_UNITS_PER_CELL = 512,
	WINDOW_SIZE = 128,
	_map_scrolls_flag = 0x80000,
	_map_window_is_whole_picture_flag = 0x8000000,
	_option_enemies_on_overhead_map = 0x4000,
	NEVER_SHOWN_CLASS = 5,
	STROKE_POINT_DISTANCE = 10,
	STROKE_POINT_MINIMUM_DISTANCE = 2,
	ARROW_LENGTH = 7680,
	ARROW_HEAD_LENGTH = 2560,
	POST_EFFECT_PRIORITY = 1
};

// Indexed by overlay kind. In team colours, kinds from 4 up mean team kind - 4 instead and take
// their captain's colour.
const rgb_color fixed_colors[6] = {
	{0xFFFF, 0xFFFF, 0, 0},
	{0, 0, 0xFFFF, 0},
	{0xFFFF, 0xFFFF, 0, 0},
	{0xFFFF, 0, 0, 0},
	{0, 0xFFFF, 0, 0},
	{0xFFFF, 0, 0, 0},
};

// One byte per row; draw_overhead_map_flags reads the lowest bit as the leftmost pixel.
const uint8_t flag_glyphs[2][6] = {
	{0x3F, 0x3F, 0x33, 0x33, 0x3F, 0x3F},
	{0x33, 0x33, 0x0C, 0x0C, 0x33, 0x33},
};

overhead_map_globals_data *overhead_map_globals = nullptr;

// For code that runs only once the map exists. The public entry points that may run earlier test
// the pointer themselves.
overhead_map_globals_data &globals(void)
{
	vassert(overhead_map_globals, "overhead_map_globals");
	return *overhead_map_globals;
}

// Along with game_time, paces the redraws; both are 0 when there is no game data.
int32_t local_time(void)
{
	const game_data *data = get_game_data();
	return data ? data->local_time.load() : 0;
}

int32_t game_time(void)
{
	const game_data *data = get_game_data();
	return data ? data->game_time : 0;
}

// Keeps the top five bits of each 16-bit channel: full red and green with no blue gives 0x7FE0.
uint16_t pack_555(const rgb_color &color)
{
	return uint16_t(((color.red >> 11) << 10) | ((color.green >> 11) << 5) | (color.blue >> 11));
}

int32_t mesh_width_units(void)
{
	return get_mesh_width() * WORLD_UNITS_PER_CELL;
}

int32_t mesh_height_units(void)
{
	return get_mesh_height() * WORLD_UNITS_PER_CELL;
}

// Picture size and window corner as the destination sees them.
void scaled_frame(int32_t *w, int32_t *h, int32_t *left, int32_t *top)
{
	// half_size means the destination is pixel doubled, so everything is halved. Both coordinate
	// conversions use this, so map coordinates are in destination pixels, not those of the working
	// bitmap.
	const overhead_map_globals_data &g = globals();
	int32_t shift = g.half_size ? 1 : 0;
	*w = g.picture_width >> shift;
	*h = g.picture_height >> shift;
	*left = g.window_left >> shift;
	*top = g.window_top >> shift;
}

// Returns the landscape collection's own picture, or null if the map has none that can be shown.
// It is borrowed: this code copies it and does not dispose of it.
bitmap_definition *get_overhead_map_picture(void)
{
	if (!mesh_is_loaded()) return nullptr;
	int16_t collection = get_mesh_header()->landscape_collection_index;
	if (collection == NONE || !collection_sequence_valid(collection, 0))
	{
		// A map without a picture is an ordinary case, so no error is left behind for a later
		// check to find.
		clear_error();
		return nullptr;
	}
	bitmap_definition *picture = get_shape_bitmap(collection, 0, 0, 0, nullptr, nullptr);
	if (!picture || picture->width > MAXIMUM_OVERHEAD_MAP_PICTURE_SIZE ||
		picture->height > MAXIMUM_OVERHEAD_MAP_PICTURE_SIZE)
		return nullptr;
	// Only a plain 8-bit picture can be shown.
	if ((picture->flags &
			(_1bit_transparency_encoded_flag | _4bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag)) ||
		picture->width != picture->bytes_per_row || picture->width <= 0 || picture->height <= 0)
		return nullptr;
	return picture;
}

// Returns the captain's player index. For a bad team index or a team without a valid captain it
// returns NONE and leaves color as it was.
int16_t team_with_captain_color(int16_t team_index, rgb_color *color)
{
	if (team_index < 0 || team_index >= get_team_count()) return int16_t(NONE);
	const team_data *team = get_team_data(team_index);
	if (!team || team->captain < 0 || team->captain >= get_player_count()) return int16_t(NONE);
	*color = get_player_data(team->captain)->appearance.primary_color;
	return team->captain;
}

// The overlay colours take the palette's least used indices; the picture's
// pixels of those indices are repainted with the nearest other colour.
bool build_overhead_map_colors(int16_t mode)
{
	// Mode 0 colours by side, mode 1 by team. On false, nothing has been stored for the mode and
	// the partial work is already freed.
	overhead_map_globals_data &g = globals();
	const bitmap_definition *picture = g.picture;
	vassert(picture->width == picture->bytes_per_row, "bitmap->width==bitmap->bytes_per_row");
	int16_t collection = get_mesh_header()->landscape_collection_index;
	uint16_t *table = static_cast<uint16_t *>(new_collection_drawing_table(collection, nullptr, true));
	if (!table) return false;
	// Index 0 is what copy_overhead_map_picture writes where nothing is to be seen.
	table[0] = 0;
	color_table *colors = get_collection_color_table(collection);
	bitmap_definition *copy =
		new_bitmap(picture->width, picture->height, picture->bytes_per_row, _bitmap_encoding_8bit, 0);
	// The color table belongs to the collection, so only the drawing table and the copy are
	// released.
	if (!copy || !colors)
	{
		dispose_collection_drawing_table(table);
		if (copy) dispose_bitmap(copy);
		return false;
	}
	for (int32_t row = 0; row < picture->height; ++row)
		std::memcpy(bitmap_row_address(copy, row), bitmap_row_address(picture, row), size_t(picture->width));
	rgb_color palette[256];
	int32_t color_count = std::min<int32_t>(get_color_table_count(colors), 256);
	// Indices past the end of the color table count as black, so the searches below can run over
	// all 256.
	for (int32_t i = 0; i < 256; ++i) palette[i] = i < color_count ? colors->colors[i] : rgb_color{0, 0, 0, 0};
	int32_t uses[256] = {};
	for (int32_t row = 0; row < copy->height; ++row)
	{
		const uint8_t *pixels = bitmap_row_address(copy, row);
		for (int32_t x = 0; x < copy->width; ++x) uses[pixels[x]] += 1;
	}
	// Mode 1 has the four fixed kinds plus one per team: three teams give 7, and the cap of 20
	// leaves room for 16.
	int16_t overlays = mode == 0 ? int16_t(6) : int16_t(std::min<int32_t>(get_team_count() + 4, 20));
	uint8_t *indices = g.overlay_indices[mode];
	// 255 stands for no colour; put_pixel drops it, so a kind without an index draws nothing.
	std::memset(indices, 255, NUMBER_OF_OVERHEAD_MAP_OVERLAYS);
	bool taken[256] = {};
	for (int16_t j = 0; j < overlays; ++j)
	{
		int32_t best = -1;
		// The strict comparison gives ties to the lowest index. The counts are those from before
		// any repainting.
		for (int32_t i = 0; i < 256; ++i)
			if (!taken[i] && (best < 0 || uses[i] < uses[best])) best = i;
		taken[best] = true;
		indices[j] = uint8_t(best);
		rgb_color remembered = palette[best];
		palette[best] = {0, 0, 0, 0};
		int32_t nearest = 0, nearest_distance = INT32_MAX;
		for (int32_t l = 0; l < 256; ++l)
		{
			// The squares are weighted 2, 5 and 1 for red, green and blue: a difference of 100
			// costs 50000 in green but 10000 in blue.
			int32_t dr = (palette[l].red >> 4) - (remembered.red >> 4);
			int32_t dg = (palette[l].green >> 4) - (remembered.green >> 4);
			int32_t db = (palette[l].blue >> 4) - (remembered.blue >> 4);
			// Squares of 12-bit differences: 64-bit sums.
			int64_t distance = 2 * int64_t(dr) * dr + 5 * int64_t(dg) * dg + int64_t(db) * db;
			if (distance < nearest_distance)
			{
				nearest_distance = int32_t(std::min<int64_t>(distance, INT32_MAX - 1));
				nearest = l;
			}
		}
		// The index is about to get an overlay colour, and terrain left on it would light up in
		// that colour.
		for (int32_t row = 0; row < copy->height; ++row)
		{
			uint8_t *pixels = bitmap_row_address(copy, row);
			for (int32_t x = 0; x < copy->width; ++x)
				if (pixels[x] == best) pixels[x] = uint8_t(nearest);
		}
	}
	// The overlay colours go in after all indices are chosen, so the searches above compare
	// landscape colours alone.
	for (int16_t j = 0; j < overlays; ++j)
	{
		rgb_color color = fixed_colors[std::min<int16_t>(j, 5)];
		if (mode == 1 && j >= 4)
		{
			rgb_color team_color;
			if (team_with_captain_color(int16_t(j - 4), &team_color) != NONE)
				color = team_color;
			else
				// Teams without a captain keep the enemy red.
				color = fixed_colors[_overlay_enemy];
		}
		table[indices[j]] = pack_555(color);
	}
	// The table and the copy now belong to the globals; dispose_overhead_map_for_map frees them.
	g.color_tables[mode] = table;
	g.pictures[mode] = copy;
	return true;
}

// Doesn't repaint. The working bitmap still holds indices of the old mode, so this has to be
// followed by a full copy of the new mode's picture.
void select_color_mode(int16_t mode)
{
	overhead_map_globals_data &g = globals();
	g.color_mode = mode;
	g.current_color_table = g.color_tables[mode];
	g.current_overlay_indices = g.overlay_indices[mode];
}

uint8_t overlay(int16_t kind)
{
	const overhead_map_globals_data &g = globals();
	// Team kinds can run past the table; they give 255, which put_pixel ignores.
	if (kind < 0 || kind >= NUMBER_OF_OVERHEAD_MAP_OVERLAYS) return 255;
	return g.current_overlay_indices[kind];
}

void put_pixel(int32_t x, int32_t y, uint8_t index)
{
	bitmap_definition *bitmap = globals().working_bitmap;
	// All clipping for lines, dots and flags is done here, in pixels of the working bitmap.
	if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height || index == 255) return;
	bitmap_row_address(bitmap, y)[x] = index;
}

// Bresenham's line in any direction, both ends included. From (0, 0) to (3, 1) it sets (0, 0), (1,
// 0), (2, 1) and (3, 1).
void plot_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t index)
{
	int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
	int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, error = dx + dy;
	for (;;)
	{
		put_pixel(x0, y0, index);
		if (x0 == x1 && y0 == y1) break;
		int32_t e2 = 2 * error;
		if (e2 >= dy)
		{
			error += dy;
			x0 += sx;
		}
		if (e2 <= dx)
		{
			error += dx;
			y0 += sy;
		}
	}
}

void draw_overhead_map_sketch(int16_t count, const sketch_point *points)
{
	uint8_t index = overlay(_overlay_sketch);
	for (int16_t i = 1; i < count; ++i)
	{
		const sketch_point &a = points[i - 1], &b = points[i];
		// The point (0, 0) ends a stroke. A, B, (0, 0), C, D draws A to B and C to D, with nothing
		// between B and C.
		if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) continue;
		plot_line(a.x, a.y, b.x, b.y, index);
	}
}

void copy_overhead_map_picture(void)
{
	overhead_map_globals_data &g = globals();
	const bitmap_definition *picture = g.pictures[g.color_mode];
	bitmap_definition *bitmap = g.working_bitmap;
	if (!g.scrolling)
	{
		// Without scrolling the picture is copied row for row, so the two have to agree in every
		// dimension.
		if (bitmap->width != picture->width || bitmap->height != picture->height ||
			bitmap->bytes_per_row != picture->bytes_per_row)
			vhalt("bitmaps don't match");
		for (int32_t row = 0; row < picture->height; ++row)
			std::memcpy(bitmap_row_address(bitmap, row), bitmap_row_address(picture, row), size_t(picture->width));
	}
	else
	{
		// A scrolling map shows a window around the centre of the visibility buffers, and in it
		// just the cells explored so far.
		int16_t centre_x = 0, centre_y = 0;
		visibility_globals *visibility = get_monster_visibility_buffers(&centre_x, &centre_y);
		const int32_t W = picture->width, H = picture->height;
		const int32_t w = get_mesh_width(), h = get_mesh_height();
		// World x grows to the left on the picture, hence w - centre_x. With a 256 pixel picture,
		// 128 cells and centre_x 32 the centre is at 192 and a 128 pixel window starts at 128.
		int32_t left = W * (w - centre_x) / std::max(w, int32_t(1)) - g.window_width / 2;
		int32_t top = H * centre_y / std::max(h, int32_t(1)) - g.window_height / 2;
		// Keeps the window on the picture; if the picture is the smaller of the two, the window
		// starts at 0.
		left = std::max(0, std::min<int32_t>(left, W - g.window_width));
		top = std::max(0, std::min<int32_t>(top, H - g.window_height));
		g.window_left = int16_t(left);
		g.window_top = int16_t(top);
		int32_t columns = std::min<int32_t>(g.window_width, W - left);
		int32_t rows = std::min<int32_t>(g.window_height, H - top);
		// Cells per picture pixel in 16.16 fixed point: 128 cells over 256 pixels make 32768, half
		// a cell.
		int64_t step_x = int64_t(w) * 65536 / W, step_y = int64_t(h) * 65536 / H;
		int32_t min_x = 32767, max_x = -32768;
		// Buffers of another size than the mesh would be read at the wrong cells, so without a
		// match nothing counts as explored.
		bool explored_map = visibility && visibility->permanent && visibility->width == w && visibility->height == h;
		for (int32_t row = 0; row < bitmap->height; ++row)
			std::memset(bitmap_row_address(bitmap, row), 0, size_t(bitmap->bytes_per_row));
		for (int32_t row = 0; row < rows; ++row)
		{
			const uint8_t *source = bitmap_row_address(picture, top + row) + left;
			uint8_t *destination = bitmap_row_address(bitmap, row);
			int64_t cell_y = (int64_t(top + row) * step_y) >> 16;
			// Starts just inside the last cell, because the picture's left edge is the highest x,
			// and goes down by one step per column.
			int64_t fixed_x = int64_t(w) * 65536 - 1 - int64_t(left) * step_x;
			for (int32_t column = 0; column < columns; ++column, fixed_x -= step_x)
			{
				int64_t cell_x = fixed_x >> 16;
				bool explored = false;
				if (explored_map && cell_x >= 0 && cell_x < w && cell_y >= 0 && cell_y < h)
				{
					// Sixteen cells share a word, two bits each, and the lower bit is the one
					// tested: cell 21 is bit 10 of word 1.
					uint32_t word = visibility->permanent[cell_y * visibility->words_per_row + cell_x / 16];
					explored = (word >> (2 * (cell_x % 16))) & 1;
				}
				destination[column] = explored ? source[column] : 0;
				if (explored)
				{
					// The outermost explored columns, kept for the centring below.
					min_x = std::min(min_x, column);
					max_x = std::max(max_x, column);
				}
			}
		}
		// The shift that centres the explored columns in the window: explored from 20 to 59 in a
		// window of 128 gives 24. draw_overhead_map adds it to the map's position.
		g.centring_x = int16_t((g.window_width - (max_x - min_x)) / 2 - min_x);
		g.centring_y = 0;
		// Clears 4, 2, 1 and 1 pixels at both ends of the outer rows, which rounds the corners.
		// pointer_inside_map also treats these zeros as outside.
		static const int16_t corners[4] = {4, 2, 1, 1};
		for (int32_t r = 0; r < 4 && r < bitmap->height; ++r)
			for (int32_t bottom = 0; bottom < 2; ++bottom)
			{
				uint8_t *pixels = bitmap_row_address(bitmap, bottom ? bitmap->height - 1 - r : r);
				int16_t n = std::min<int16_t>(corners[r], bitmap->width);
				std::memset(pixels, 0, size_t(n));
				std::memset(pixels + bitmap->width - n, 0, size_t(n));
			}
	}
	// Two rows in the sketch colour at top and bottom show that the map is in sketch mode.
	if (g.sketch_mode)
	{
		uint8_t red = overlay(_overlay_sketch);
		for (int32_t r = 0; r < 2 && r < bitmap->height; ++r)
		{
			std::memset(bitmap_row_address(bitmap, r), red, size_t(bitmap->width));
			std::memset(bitmap_row_address(bitmap, bitmap->height - 1 - r), red, size_t(bitmap->width));
		}
	}
}

// A recording counts as a network game when its net_game_type is neither NONE nor 0. Such a replay
// has everything visible on the map.
bool game_is_network_replay(void)
{
	const game_data *data = get_game_data();
	return data && data->type == _game_type_playback && data->net_game_type != NONE && data->net_game_type != 0;
}

void build_overhead_map_unit_dots(void)
{
	overhead_map_globals_data &g = globals();
	const game_data *data = get_game_data();
	int16_t local_team = get_local_team_index();
	// Once the local team is out of a network game, team colours are requested. elimination_notice
	// makes that happen once, so the player can still switch back, and the change shows from the
	// next redraw.
	if (data && data->type == _game_type_network && local_team != NONE && !g.elimination_notice)
	{
		const team_data *team = get_team_data(local_team);
		if (team && (team->flags & _team_eliminated_flag))
		{
			g.requested_color_mode = 1;
			g.elimination_notice = true;
		}
	}
	// The list is rebuilt on each redraw; units past MAXIMUM_OVERHEAD_MAP_DOTS get no dot.
	g.dot_count = 0;
	data_array *units = get_monster_data_array();
	uint32_t options = data ? data->option_flags : 0;
	for (int16_t i = 0; i < units->count && g.dot_count < MAXIMUM_OVERHEAD_MAP_DOTS; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		if (!monster || (monster->flags & _monster_is_inactive_flag)) continue;
		const object_data *object = get_object_if_used(monster->object_index);
		if (!object) continue;
		const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
		int16_t kind = int16_t(NONE);
		// An observer has no side: each active unit is shown in its team's colour, with neither
		// the class nor the visibility test.
		if (g.observer)
		{
			kind = int16_t(4 + monster->team_index);
		}
		else if (definition->monster_class != NEVER_SHOWN_CLASS)
		{
			uint16_t control = get_monster_control_flags(i);
			// The local player's controllable units are own; the rest of the team and its allies
			// are allied, including own units that can't be controlled. Enemies need the game
			// option or full visibility, and must not be submerged.
			if ((control & _monster_on_local_or_allied_team) ||
				(local_team != NONE && teams_are_allied(local_team, monster->team_index)))
				kind = (control & _monster_owned_by_local_player) && !(monster->flags & _monster_is_uncontrollable_flag)
					? int16_t(_overlay_own)
					: int16_t(_overlay_allied);
			else if (((options & _option_enemies_on_overhead_map) || g.everything_visible) &&
				!(object->flags & (_object_submerged_flag | 0x8000000)))
				kind = _overlay_enemy;
			// Team colours change just the colour; which units are shown was settled above.
			if (kind != NONE && g.color_mode == 1) kind = int16_t(4 + monster->team_index);
		}
		if (kind == NONE) continue;
		g.dots[g.dot_count++] = {monster->object_index, kind};
	}
	// Green is drawn last, on top.
	auto order = [](int16_t kind)
	{
		switch (kind)
		{
		case _overlay_allied: return 1;
		case _overlay_neutral: return 2;
		case _overlay_enemy: return 3;
		case _overlay_own: return 4;
		default: return 0;
		}
	};
	// Later dots paint over earlier ones. The stable sort keeps units of equal rank in array
	// order, so overlapping dots don't swap from one redraw to the next.
	std::stable_sort(g.dots, g.dots + g.dot_count,
		[&](const overhead_map_dot &a, const overhead_map_dot &b)
		{ return order(a.color_kind) < order(b.color_kind); });
	for (int16_t i = 0; i < g.dot_count; ++i)
	{
		const object_data *object = get_object_if_used(g.dots[i].object_index);
		if (!object) continue;
		world_point2d at = {object->location.location.x, object->location.location.y};
		point2d p = world_to_overhead_map(&at);
		int32_t x = p.x - 2, y = p.y;
		// A dot that doesn't fit is left out whole, so no half dots appear along the edge.
		if (x < 0 || y < 0 || x >= g.working_bitmap->width - 1 || y >= g.working_bitmap->height - 1) continue;
		uint8_t index = overlay(g.dots[i].color_kind);
		for (int32_t dy = 0; dy < 2; ++dy)
			for (int32_t dx = 0; dx < 2; ++dx) put_pixel(x + dx, y + dy, index);
	}
}

void draw_overhead_map_flags(void)
{
	overhead_map_globals_data &g = globals();
	data_array *flags = get_game_flag_data_array();
	if (!flags) return;
	int16_t local_team = get_local_team_index();
	for (int16_t i = 0; i < flags->count; ++i)
	{
		const game_flag_data *flag = get_game_flag(i);
		if (!flag || (flag->flags & 0x2)) continue;
		const object_data *object = get_object_if_used(flag->object_index);
		if (!object || (object->flags & _object_dimmed_flag)) continue;
		// In team colours an owned flag takes its team's kind. Otherwise it is neutral without an
		// owner, own for the local team and enemy for any other.
		int16_t owner = flag->controlling_team;
		int16_t kind = g.color_mode == 1 && owner != NONE ? int16_t(4 + owner)
			: owner == NONE                               ? int16_t(_overlay_neutral)
			: owner == local_team                         ? int16_t(_overlay_own)
														  : int16_t(_overlay_enemy);
		const uint8_t *glyph = flag_glyphs[flag->unused_6 != 0 ? 1 : 0];
		world_point2d at = {object->location.location.x, object->location.location.y};
		point2d p = world_to_overhead_map(&at);
		int32_t x = p.x - 5, y = p.y - 3;
		// Like the dots, a flag is drawn whole or not at all.
		if (x < 0 || y < 0 || x + 6 > g.working_bitmap->width || y + 6 > g.working_bitmap->height) continue;
		uint8_t index = overlay(kind);
		// On odd counts the clear pixels of the glyph are painted instead of the set ones, so the
		// flag blinks by inverting.
		bool odd = g.blink_counter & 1;
		for (int32_t row = 0; row < 6; ++row)
			for (int32_t column = 0; column < 6; ++column)
			{
				bool set = (glyph[row] >> column) & 1;
				if (set != odd) put_pixel(x + column, y + row, index);
			}
	}
}

// Issues the collected stroke points as a sketch command. A nonzero value is sent even without
// points; clear says the stroke is over.
void send_overhead_map_stroke(bool clear, int16_t value)
{
	overhead_map_globals_data &g = globals();
	if (g.stroke_point_count == 0 && value == 0) return;
	// A (0, 0) closes the piece, so the next one sent isn't joined to it. Input stops one point
	// short of the maximum to leave room for it.
	if (g.stroke_point_count > 0 && g.stroke_point_count < MAXIMUM_STROKE_POINTS)
		g.stroke_points[g.stroke_point_count++] = {0, 0};
	issue_sketch_command(value, g.stroke_point_count, reinterpret_cast<const int16_t *>(g.stroke_points));
	// The same points go into this machine's own sketch.
	add_overhead_map_sketch_points(get_local_player_index(), g.stroke_point_count, g.stroke_points);
	if (clear || g.stroke_point_count == 0)
	{
		g.stroke_point_count = 0;
	}
	else
	{
		// The next stroke goes on from the last real point.
		sketch_point last = g.stroke_point_count >= 2 ? g.stroke_points[g.stroke_point_count - 2] : g.stroke_points[0];
		g.stroke_points[0] = last;
		g.stroke_point_count = 1;
	}
}

// On true, dx and dy are the pointer's distance from the map's corner in destination pixels. They
// may also have been written when the result is false.
bool pointer_inside_map(const action_queue_entry *entry, int16_t *dx, int16_t *dy)
{
	overhead_map_globals_data &g = globals();
	point2d pointer = {entry->mouse_x, entry->mouse_y};
	// The rectangle comes from the last draw. set_overhead_map_open empties it, so there is
	// nothing to hit until the map has been drawn again.
	if (!point_in_rectangle2d(&g.map_rectangle, &pointer)) return false;
	*dx = int16_t(pointer.x - g.map_rectangle.left);
	*dy = int16_t(pointer.y - g.map_rectangle.top);
	if (g.scrolling)
	{
		int32_t x = g.half_size ? *dx * 2 : *dx, y = g.half_size ? *dy * 2 : *dy;
		if (x >= g.working_bitmap->width || y >= g.working_bitmap->height) return false;
		// Unexplored ground and the rounded corners aren't part of a scrolling map, so a click
		// there is left to the view behind.
		if (bitmap_row_address(g.working_bitmap, y)[x] == 0) return false;
	}
	return true;
}

// The ground the camera sees, as a trapezoid: from 6 cells ahead and 7 to each side out to 30
// cells ahead and 15 to each side.
void get_observer_view_outline(point2d outline[4])
{
	int32_t x, y;
	angle facing;
	get_observer_position(&x, &y, &facing);
	int32_t c = cosine(facing), s = sine(facing);
	struct offset
	{
		int32_t ahead, side;
	};
	// Listed around the edge, the near pair in reverse order of the far one, so the polygon
	// doesn't cross itself.
	const offset corners[4] = {{15360, -7680}, {15360, 7680}, {3072, 3584}, {3072, -3584}};
	for (int32_t i = 0; i < 4; ++i)
	{
		// Turns each offset by the facing; the shift by 14 removes the scale of the sine table.
		// The products are taken in 64 bits.
		int64_t wx = x + ((int64_t(corners[i].ahead) * c - int64_t(corners[i].side) * s) >> 14);
		int64_t wy = y + ((int64_t(corners[i].ahead) * s + int64_t(corners[i].side) * c) >> 14);
		world_point2d at = {int32_t(wx), int32_t(wy)};
		outline[i] = world_to_overhead_map(&at);
	}
}

// Takes a point relative to the map, moves it to the nearest edge if it lies outside, and returns
// it in destination coordinates.
point2d clamp_to_map(point2d p)
{
	const overhead_map_globals_data &g = globals();
	int16_t width = int16_t(g.map_rectangle.right - g.map_rectangle.left);
	int16_t height = int16_t(g.map_rectangle.bottom - g.map_rectangle.top);
	// std::clamp needs its lower bound no higher than the upper one, so an empty rectangle gets 0
	// as its limit.
	p.x = std::clamp<int16_t>(p.x, 0, int16_t(std::max(0, width - 1)));
	p.y = std::clamp<int16_t>(p.y, 0, int16_t(std::max(0, height - 1)));
	return {int16_t(p.x + g.map_rectangle.left), int16_t(p.y + g.map_rectangle.top)};
}

void sketch_executed_open(void)
{
	// Through the status bar's map button, so that it shows the map open.
	if (get_status_bar_dialog())
		set_overhead_map_button(_overhead_map_button_on);
	else
		set_overhead_map_open(true);
}

void sketch_executed_clear(void)
{
	// This runs because a clear command was executed; sending again from here would answer each
	// command with another.
	clear_overhead_map_sketch(false);
}

void sketch_executed_points(int16_t player_index, int16_t count, const uint8_t *points)
{
	sketch_point copy[MAXIMUM_STROKE_POINTS];
	// Limits the count to the local array before copying.
	count = std::clamp<int16_t>(count, 0, MAXIMUM_STROKE_POINTS);
	std::memcpy(copy, points, size_t(count) * sizeof(sketch_point));
	add_overhead_map_sketch_points(player_index, count, copy);
}

// initialize_overhead_map also recognizes its registration by this procedure's address.
void draw_overhead_map_post_effect(view_data *view)
{
	draw_overhead_map(view);
}
} // namespace

void initialize_overhead_map(void)
{
	if (!overhead_map_globals)
	{
		overhead_map_globals =
			static_cast<overhead_map_globals_data *>(std::calloc(1, sizeof(overhead_map_globals_data)));
		if (!overhead_map_globals)
		{
			report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for overhead map globals",
				int(sizeof(overhead_map_globals_data)));
			return;
		}
	}
	// This may run more than once, and a second registration would blend the map onto the screen
	// twice.
	bool registered = false;
	for (int16_t i = 0; i < get_number_of_registered_post_effects(); ++i)
		registered |= get_registered_post_effects()[i].procedure == draw_overhead_map_post_effect;
	if (!registered) register_render_post_effect(POST_EFFECT_PRIORITY, draw_overhead_map_post_effect);
	// initialize_overhead_map_for_new_map asserts this is false.
	overhead_map_globals->initialized = false;
}

// Executed sketch commands reach the map through these three procedures.
void install_overhead_map_command_hooks(command_shell_hooks *hooks)
{
	hooks->add_overhead_map_sketch_points = sketch_executed_points;
	hooks->open_overhead_map = sketch_executed_open;
	hooks->clear_overhead_map_sketch = sketch_executed_clear;
}

void initialize_overhead_map_for_new_map(void)
{
	if (!overhead_map_globals) return;
	bitmap_definition *picture = get_overhead_map_picture();
	// The memset below would lose the bitmaps and tables of a map not yet disposed of.
	vassert(!overhead_map_globals->initialized, "overhead_map_globals && !overhead_map_globals->initialized");
	std::memset(overhead_map_globals, 0, sizeof(*overhead_map_globals));
	overhead_map_globals_data &g = *overhead_map_globals;
	g.state = _overhead_map_closed;
	g.window_width = g.window_height = WINDOW_SIZE;
	if (picture)
	{
		const game_data *data = get_game_data();
		int16_t local_team = get_local_team_index();
		bool network = data && data->type == _game_type_network;
		// A network replay shows all units, and so does a network game watched without a team.
		// Only the latter counts as observer.
		g.everything_visible = game_is_network_replay() || (network && local_team == NONE);
		g.observer = network && local_team == NONE;
		g.picture = picture;
		g.picture_width = picture->width;
		g.picture_height = picture->height;
		uint32_t map_flags = get_mesh_header()->map_flags;
		g.scrolling = (map_flags & _map_scrolls_flag) != 0;
		int16_t width = picture->width, height = picture->height, bytes = picture->bytes_per_row;
		if (g.scrolling)
		{
			// With this flag the window is the whole picture: nothing scrolls, but unexplored
			// ground is still hidden.
			if (map_flags & _map_window_is_whole_picture_flag)
			{
				g.window_width = picture->width;
				g.window_height = picture->height;
			}
			// The working bitmap is no larger than the picture or the window: a 256 pixel picture
			// in a 128 pixel window needs 128.
			width = std::min(width, g.window_width);
			height = std::min(height, g.window_height);
			bytes = std::min(bytes, g.window_width);
		}
		g.working_bitmap = new_bitmap(width, height, bytes, _bitmap_encoding_8bit, _bitmap_color_key_transparency_flag);
		if (g.working_bitmap && build_overhead_map_colors(0) && build_overhead_map_colors(1))
		{
			// With everything visible there is no own side to tell apart, so the map starts in
			// team colours.
			g.color_mode = g.requested_color_mode = g.everything_visible ? 1 : 0;
			select_color_mode(g.color_mode);
		}
	}
	// One test covers a missing picture, a failed bitmap and a failed color mode, since each
	// leaves one of these null.
	if (g.color_tables[0] && g.color_tables[1] && g.working_bitmap)
	{
		g.sketch_mode = false;
		g.elimination_notice = false;
		g.initialized = true;
		return;
	}
	if (console_is_initialized()) console_printf(false, "### overhead map preprocessing failed");
	// Frees whatever was built before the failure. The map then stays uninitialized, which the
	// input and drawing check for.
	dispose_overhead_map_for_map();
}

// Frees what belongs to one map and keeps the globals for the next. g.picture is the collection's
// and isn't touched.
void dispose_overhead_map_for_map(void)
{
	if (!overhead_map_globals) return;
	overhead_map_globals_data &g = *overhead_map_globals;
	for (int16_t mode = 0; mode < 2; ++mode)
	{
		dispose_collection_drawing_table(g.color_tables[mode]);
		g.color_tables[mode] = nullptr;
		if (g.pictures[mode]) dispose_bitmap(g.pictures[mode]);
		g.pictures[mode] = nullptr;
	}
	if (g.working_bitmap) dispose_bitmap(g.working_bitmap);
	g.working_bitmap = nullptr;
	// It pointed at one of the tables just freed.
	g.current_color_table = nullptr;
	g.initialized = false;
}

const overhead_map_globals_data *get_overhead_map_globals(void)
{
	return overhead_map_globals;
}

// Gives destination pixels relative to the window's corner, with x mirrored. On a 256 pixel
// picture of a mesh 65536 units wide, unscrolled, x 16384 lands at 193.
point2d world_to_overhead_map(const world_point2d *point)
{
	int32_t W, H, left, top;
	scaled_frame(&W, &H, &left, &top);
	int64_t x = W - int64_t(W - 1) * point->x / std::max(mesh_width_units(), int32_t(1)) - left;
	int64_t y = int64_t(H - 1) * point->y / std::max(mesh_height_units(), int32_t(1)) - top;
	// Points far off the mesh are held to the 16-bit range, so they stay on the right side of the
	// map instead of wrapping round.
	return {int16_t(std::clamp<int64_t>(x, -32768, 32767)), int16_t(std::clamp<int64_t>(y, -32768, 32767))};
}

// The way back from a pixel to the world, also mirrored: in the same example, column 128 gives x
// 32767.
world_point2d overhead_map_to_world(int16_t dx, int16_t dy)
{
	int32_t W, H, left, top;
	scaled_frame(&W, &H, &left, &top);
	int64_t w = mesh_width_units(), h = mesh_height_units();
	return {
		int32_t(w - 1 - w * (dx + left) / std::max(W, int32_t(1))), int32_t(h * (dy + top) / std::max(H, int32_t(1)))};
}

// Handles one queue entry and returns true if the map used up the mouse input. An order click
// isn't reported as used; it is left for get_overhead_map_click.
bool handle_overhead_map_input(const action_queue_entry *entry)
{
	if (!overhead_map_globals || !overhead_map_globals->initialized) return false;
	overhead_map_globals_data &g = *overhead_map_globals;
	bool used = false;
	// A click lasts for one entry: each call drops the previous one.
	g.click_pending = false;
	if (test_action_flag(entry, _toggle_overhead_map_action_flag))
	{
		// With a status bar the toggle goes through its button, so button and map stay in step.
		if (get_status_bar_dialog())
			set_overhead_map_button(_overhead_map_button_toggle);
		else
			set_overhead_map_open(g.state == _overhead_map_closed || g.state == _overhead_map_closing);
	}
	if (g.state != _overhead_map_closed)
	{
		bool left = test_action_flag(entry, _left_button_action_flag);
		bool right = test_action_flag(entry, _right_button_action_flag);
		if (left || right)
		{
			int16_t dx = 0, dy = 0;
			bool inside = pointer_inside_map(entry, &dx, &dy);
			// Decided when the button goes down: 1 began outside, 2 on the map. A drag begun in
			// the world doesn't start moving the camera when it crosses the map.
			if (g.press_kind == 0) g.press_kind = inside ? 2 : 1;
			if (g.press_kind == 2 && inside)
			{
				if (g.sketch_mode && left)
				{
					// Sketch points are kept in pixels of the working bitmap, so they mean the
					// same on a halved map.
					int32_t x = g.half_size ? dx * 2 : dx, y = g.half_size ? dy * 2 : dy;
					if (x < g.working_bitmap->width && y < g.working_bitmap->height &&
						g.stroke_point_count < MAXIMUM_STROKE_POINTS - 1)
					{
						bool add = g.stroke_point_count == 0;
						if (!add)
						{
							const sketch_point &last = g.stroke_points[g.stroke_point_count - 1];
							// The larger of the two axis distances. More than 10 adds a point at
							// once; 3 to 10 needs a new local tick as well; 2 or less adds
							// nothing. From (40, 40) to (45, 42) is 5, so it waits for the next
							// tick.
							int32_t distance = std::max(std::abs(last.x - x), std::abs(last.y - y));
							add = distance > STROKE_POINT_DISTANCE ||
								(distance > STROKE_POINT_MINIMUM_DISTANCE && local_time() != g.last_point_time);
						}
						// Points are single bytes on the wire.
						if (add && x <= 255 && y <= 255)
						{
							if (g.stroke_point_count == 0) g.stroke_start_time = local_time();
							g.last_point_time = local_time();
							g.stroke_points[g.stroke_point_count++] = {uint8_t(x), uint8_t(y)};
							// Draws the new piece straight into the working bitmap, so the line
							// follows the pointer between redraws.
							if (g.stroke_point_count >= 2)
								draw_overhead_map_sketch(2, &g.stroke_points[g.stroke_point_count - 2]);
						}
					}
					// The press belongs to the sketch even when no point was added.
					used = true;
				}
				else
				{
					world_point2d point = overhead_map_to_world(dx, dy);
					bool windows = test_action_flag(entry, _option_modifier_action_flag);
					// The right button, or the left with the option modifier, marks an order point
					// at the moment of the press; holding the button doesn't repeat it.
					if ((test_action_flag(entry, _left_button_pressed_action_flag) && windows) ||
						test_action_flag(entry, _right_button_pressed_action_flag))
					{
						g.click_pending = true;
						g.click_point = point;
					}
					else if (left && !windows && get_camera_mode() == 0 && observer_exists())
					{
						int32_t x, y;
						angle facing;
						get_observer_position(&x, &y, &facing);
						observer_point to = {point.x, point.y, facing};
						move_observer_to_point(&to);
						used = true;
					}
				}
			}
		}
		else
		{
			// With both buttons up the next press is judged afresh, and the rest of the stroke is
			// sent as finished.
			g.press_kind = 0;
			if (g.stroke_point_count) send_overhead_map_stroke(true, 0);
		}
		// One tick per call, so the fade runs at the rate entries are handled. A closed map
		// doesn't count.
		g.transition_ticks += 1;
		if (g.state == _overhead_map_opening && g.transition_ticks >= OVERHEAD_MAP_FADE_TICKS)
			g.state = _overhead_map_open;
		if (g.state == _overhead_map_closing && g.transition_ticks >= OVERHEAD_MAP_FADE_TICKS)
			g.state = _overhead_map_closed;
	}
	return used;
}

void redraw_overhead_map_bitmap(void)
{
	overhead_map_globals_data &g = globals();
	if (!g.initialized) return;
	// Sends the stroke so far while the button may still be down; its last point is kept so the
	// line goes on.
	if (g.stroke_point_count) send_overhead_map_stroke(false, 0);
	// Has to come before the copy: picture, overlay indices and color table must all be of one
	// mode.
	if (g.requested_color_mode != g.color_mode) select_color_mode(g.requested_color_mode);
	copy_overhead_map_picture();
	build_overhead_map_unit_dots();
	draw_overhead_map_flags();
	draw_overhead_map_sketch(g.sketch_point_count, g.sketch_points);
	// The local time is recorded only here, so a redraw forced sooner doesn't make the flags blink
	// faster.
	if (local_time() - g.last_redraw_local_time > OVERHEAD_MAP_FADE_TICKS)
	{
		g.blink_counter += 1;
		g.last_redraw_local_time = local_time();
	}
	g.last_redraw_game_time = game_time();
	g.drawn = true;
}

void draw_overhead_map(view_data *view)
{
	if (!overhead_map_globals) return;
	overhead_map_globals_data &g = *overhead_map_globals;
	if (!g.initialized || g.state == _overhead_map_closed || !g.working_bitmap || !g.current_color_table) return;
	bitmap_definition *destination = view->screen;
	if (!destination) return;
	uint32_t ticks = uint32_t(g.transition_ticks);
	// A higher blend is fainter. Opening runs from 0xFFFF down to 0x4000, where the open map
	// stays, and closing goes back up. shade does the same for the camera lines, between 0xFFFF
	// and 0.
	uint16_t blend = uint16_t(ticks * 0xBFFF / OVERHEAD_MAP_FADE_TICKS);
	uint16_t shade = uint16_t(std::min<uint32_t>(ticks, OVERHEAD_MAP_FADE_TICKS) * 0xFFFF / OVERHEAD_MAP_FADE_TICKS);
	switch (g.state)
	{
	case _overhead_map_opening:
		blend = uint16_t(0xFFFF - blend);
		shade = uint16_t(0xFFFF - shade);
		break;
	case _overhead_map_open:
		blend = 0x4000;
		shade = 0;
		break;
	case _overhead_map_closing: blend = uint16_t(std::min<uint32_t>(blend + 0x4000u, 0xFFFF)); break;
	default: vhalt("unknown overhead map state");
	}
	// The working bitmap is reused between frames. It is redrawn if it hasn't been since the map
	// opened, or when either clock has moved past the limit.
	if (!g.drawn || game_time() - g.last_redraw_game_time > OVERHEAD_MAP_FADE_TICKS ||
		local_time() - g.last_redraw_local_time > OVERHEAD_MAP_FADE_TICKS)
		redraw_overhead_map_bitmap();
	g.half_size = (destination->flags & _pixel_doubled_bitmap_flag) != 0;
	int16_t shift = g.half_size ? 1 : 0;
	int16_t width = int16_t(g.working_bitmap->width >> shift), height = int16_t(g.working_bitmap->height >> shift);
	// Five pixels from the right edge, before centring: on a 640 pixel screen an unshifted 128
	// pixel map spans 507 to 635.
	int16_t right = int16_t(view->screen_width + ((g.centring_x - 5) >> shift));
	// Below the status bar, or the placement dialog standing in its place.
	int16_t top = int16_t((g.centring_y + 5 + get_status_bar_covered_height()) >> shift);
	// Set before the camera is drawn: clamp_to_map needs it below, and pointer_inside_map uses it
	// for the next input.
	g.map_rectangle = {top, int16_t(right - width), int16_t(top + height), right};
	point2d corner = {g.map_rectangle.left, g.map_rectangle.top};
	copy_bitmap(
		destination, &corner, g.working_bitmap, nullptr, g.current_color_table, blend, get_transparency_table(0));

	// The camera: an arrow along its facing, and its field of view.
	int32_t x, y;
	angle facing;
	if (!observer_exists()) return;
	get_observer_position(&x, &y, &facing);
	// The point at a given distance from a start along an angle, in world units.
	auto along = [&](int32_t fx, int32_t fy, angle a, int32_t length)
	{
		world_point2d p = {int32_t(fx + int64_t(cosine(a)) * length / TRIG_MAGNITUDE),
			int32_t(fy + int64_t(sine(a)) * length / TRIG_MAGNITUDE)};
		return p;
	};
	world_point2d p0 = {x, y};
	world_point2d p1 = along(x, y, facing, ARROW_LENGTH);
	// Both strokes of the head start at the tip, a third as long as the shaft.
	world_point2d h1 = along(p1.x, p1.y, angle(facing + 0x9555), ARROW_HEAD_LENGTH);
	world_point2d h2 = along(p1.x, p1.y, angle(facing + 0x6AAB), ARROW_HEAD_LENGTH);
	// Each end is clamped by itself, so an arrow reaching past the map is cut short at the edge
	// but still seen.
	point2d a0 = clamp_to_map(world_to_overhead_map(&p0)), a1 = clamp_to_map(world_to_overhead_map(&p1));
	const rgb_color &yellow = fixed_colors[_overlay_camera];
	// Fully open lines have shade 0 and are drawn solid, without the transparency table.
	const uint8_t *table = shade ? get_transparency_table(0) : nullptr;
	draw_line(destination, &yellow, shade, table, &g.map_rectangle, &a0, &a1);
	if (active_screen.flags & _screen_high_resolution_flag)
	{
		point2d b1 = clamp_to_map(world_to_overhead_map(&h1)), b2 = clamp_to_map(world_to_overhead_map(&h2));
		draw_line(destination, &yellow, shade, table, &g.map_rectangle, &a1, &b1);
		draw_line(destination, &yellow, shade, table, &g.map_rectangle, &a1, &b2);
	}
	point2d outline[4];
	get_observer_view_outline(outline);
	for (point2d &p : outline) p = clamp_to_map(p);
	frame_polygon(destination, &yellow, &g.map_rectangle, shade, table, outline, 4);
}

void set_overhead_map_open(bool open)
{
	if (!overhead_map_globals) return;
	overhead_map_globals_data &g = *overhead_map_globals;
	// Done before the state changes: leaving sketch mode redraws the map without its bars and
	// drops the unsent stroke.
	if (!open && g.sketch_mode) set_overhead_map_sketch_mode(false);
	if (!g.initialized) return;
	switch (g.state)
	{
	case _overhead_map_closed:
		if (open)
		{
			g.state = _overhead_map_opening;
			g.transition_ticks = 0;
			g.last_redraw_local_time = 0;
			// Forces a redraw on the first frame, as the bitmap still shows the map as it was when
			// last open.
			g.drawn = false;
		}
		break;
	case _overhead_map_opening:
		if (!open)
		{
			g.state = _overhead_map_closing;
			// Turns back from the same point of the fade instead of jumping: after 3 ticks of
			// opening, closing starts 4 short of its end.
			g.transition_ticks = OVERHEAD_MAP_FADE_TICKS - 1 - g.transition_ticks;
		}
		break;
	case _overhead_map_open:
		if (!open)
		{
			g.state = _overhead_map_closing;
			g.sketch_mode = false;
			g.transition_ticks = 0;
		}
		break;
	case _overhead_map_closing:
		if (open)
		{
			g.state = _overhead_map_opening;
			g.transition_ticks = OVERHEAD_MAP_FADE_TICKS - 1 - g.transition_ticks;
		}
		break;
	}
	// The old place no longer counts for the pointer until the next draw sets it again.
	g.map_rectangle = {};
}

void set_overhead_map_sketch_mode(bool on)
{
	overhead_map_globals_data &g = globals();
	g.sketch_mode = on;
	// Whatever hasn't been sent is dropped, both on entering and on leaving.
	g.stroke_point_count = 0;
	if (!g.initialized) return;
	redraw_overhead_map_bitmap();
	// A command with no points, just the flag; executing an open command goes through
	// sketch_executed_open.
	if (on) send_overhead_map_stroke(false, _sketch_opens_overhead_map_flag);
}

// send is true for the player's own clearing and false when carrying out a command.
void clear_overhead_map_sketch(bool send)
{
	overhead_map_globals_data &g = globals();
	g.sketch_point_count = 0;
	g.stroke_point_count = 0;
	if (!g.initialized) return;
	redraw_overhead_map_bitmap();
	if (send) send_overhead_map_stroke(false, _sketch_clears_flag);
}

// Appends to the visible sketch. When it would overflow, the oldest points make way: two places
// left and five points to add drops the first three.
void add_overhead_map_sketch_points(int16_t, int16_t count, const sketch_point *points)
{
	overhead_map_globals_data &g = globals();
	count = std::clamp<int16_t>(count, 0, MAXIMUM_STROKE_POINTS);
	int32_t new_points_needed = g.sketch_point_count + count - MAXIMUM_VISIBLE_SKETCH_POINTS;
	vassert(new_points_needed <= MAXIMUM_VISIBLE_SKETCH_POINTS, "new_points_needed<=MAXIMUM_VISIBLE_SKETCH_POINTS");
	if (new_points_needed > 0)
	{
		// The ranges overlap, so this has to be memmove.
		std::memmove(g.sketch_points, g.sketch_points + new_points_needed,
			sizeof(sketch_point) * size_t(g.sketch_point_count - new_points_needed));
		g.sketch_point_count = int16_t(g.sketch_point_count - new_points_needed);
	}
	std::memcpy(g.sketch_points + g.sketch_point_count, points, sizeof(sketch_point) * size_t(count));
	g.sketch_point_count = int16_t(g.sketch_point_count + count);
}

// Null unless the last handled entry was an order click. The point lies in the globals and a later
// click overwrites it.
const world_point2d *get_overhead_map_click(void)
{
	return overhead_map_globals && overhead_map_globals->click_pending ? &overhead_map_globals->click_point : nullptr;
}

// True only once the fade has finished; use get_overhead_map_state to tell opening or closing.
bool overhead_map_is_open(void)
{
	return overhead_map_globals && overhead_map_globals->state == _overhead_map_open;
}

int16_t get_overhead_map_state(void)
{
	return overhead_map_globals ? overhead_map_globals->state : int16_t(_overhead_map_closed);
}

void toggle_overhead_map_colors(void)
{
	if (!overhead_map_globals || !overhead_map_globals->initialized) return;
	// Without the list of mode names the colours can't be switched at all.
	if (tag_file_find(four_cc("stli"), OVERHEAD_MAP_COLOR_NAMES_TAG) == NONE) return;
	int32_t list = load_string_list(OVERHEAD_MAP_COLOR_NAMES_TAG);
	if (list == NONE)
	{
		clear_error();
		return;
	}
	overhead_map_globals_data &g = *overhead_map_globals;
	// Just a request: the next redraw switches, and clearing drawn makes that happen on the next
	// frame the map is drawn.
	g.requested_color_mode = int16_t(g.requested_color_mode ? 0 : 1);
	g.drawn = false;
	if (popup_is_initialized())
		show_popup_message(get_string_from_list(list, 0), get_string_from_list(list, g.requested_color_mode + 1), 15);
}
