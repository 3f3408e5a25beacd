/*
 * Keeps one set of globals that the zoom, the pixel mapping, the overlay drawing and the selection
 * drag all read. A map opening sets the zoom limits and then the zoom, on which the conversions
 * between world and overhead pixels depend. Drawing goes from markers and observer through those
 * conversions to the caller's painter, while landscape tiles are built apart from it, unscaled. A
 * mouse press either moves the observer or opens a drag, whose moves turn pixels back into cells
 * and set bits in the mesh selection. Window procedures are optional, and each is tested before it
 * is called.
 */
#include "scarwick/pictures/overhead_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/bit_vectors.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/camera/observer.h"
#include "engine/graphics/shapes.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "scarwick/document/commands.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/pictures/shadow_map_utils.h"
#include "scarwick/scarwick_shell.h"

namespace
{
enum
{
	// Desktop assumed while no window tells its own.
	HEADLESS_DESKTOP_WIDTH = 640,
	// Equal to the height reserved for the 3D view, so no free height is left and a map opened
	// without a window starts at the smallest base zoom.
	HEADLESS_DESKTOP_HEIGHT = 480,
	MARKER_CIRCLE_RADIUS = 2,
	SMALL_MARKER_CIRCLE_RADIUS = 1
};

constexpr float SMALLEST_BASE_ZOOM = 0.1f;

// A shadow-map value: the texel is as bright as its colour.
constexpr uint32_t FULL_LIGHT = 255;

// Static storage starts this at zero apart from the two colours, so the zoom is 0 and has_zoom is
// false until a map sets them.
struct overhead_view_globals_data
{
	overhead_window_procedures window;
	float zoom, minimum_zoom, maximum_zoom;
	bool has_zoom;
	uint32_t observer_color = DEFAULT_OVERHEAD_OBSERVER_COLOR;
	uint32_t point_color = DEFAULT_OVERHEAD_POINT_COLOR;
	world_point2d map_action_points[MAXIMUM_OVERHEAD_MAP_ACTION_POINTS];
	int16_t map_action_point_count;
	bool map_action_points_joined;
	overhead_sound_radii_procedure sound_radii;
	// The selection drag: where it began and where the pointer is.
	bool dragging;
	// Both are in overhead pixels, not world units, and mean something only while dragging is
	// true.
	overhead_point press, pointer;
	// The landscape pictures' change count when the landscape was last drawn.
	uint32_t drawn_picture_changes;
};

overhead_view_globals_data overhead_view_globals;

// Counts whole tiles of 32 cells: a mesh 128 cells wide has 4, and a remainder would be dropped.
int32_t tiles_across(void)
{
	return get_mesh_width() / OVERHEAD_TILE_CELLS;
}

int32_t tiles_down(void)
{
	return get_mesh_height() / OVERHEAD_TILE_CELLS;
}

bool answer_overhead_zoom(float *zoom, float *minimum, float *maximum)
{
	return get_overhead_zoom_limits(zoom, minimum, maximum);
}

// For limits 0.0625 and 2, a doubling from 1.5 to 3 comes back as 2.
float clamp_zoom(float zoom)
{
	const overhead_view_globals_data &g = overhead_view_globals;
	if (g.minimum_zoom > zoom) return g.minimum_zoom;
	if (g.maximum_zoom < zoom) return g.maximum_zoom;
	return zoom;
}

// Truncated on purpose: the picture and the mapping agree pixel for pixel.
int32_t scale(int32_t value)
{
	return int32_t(float(value) * overhead_view_globals.zoom);
}

// Divides by the zoom, so a map must have set one first; overhead_mouse_down turns presses away
// while it is 0. Truncation here and in scale means a round trip can land a pixel short.
int32_t unscale(int32_t pixel)
{
	return int32_t(float(pixel) / overhead_view_globals.zoom);
}

// Drawing ----------------------------------------------------------------------------

struct overhead_drawing
{
	const overhead_painter *painter;
	// Passed back untouched to the painter's procedures; nothing here looks inside it.
	void *context;
};

// The radius is in overhead pixels and is not scaled here: marker dots keep their size at any
// zoom, and a caller with a world radius must scale it first.
void circle(const overhead_drawing &d, const world_point3d &location, int32_t r, uint32_t color, bool filled = true)
{
	overhead_point p = overhead_point_from_world(location.x, location.y);
	d.painter->circle(d.context, p.x, p.y, r, color, filled);
}

// A marker's palette index counts only entries of its own type, so the table is walked and
// matching types are counted. With entries of types A, B, A, a marker of type A and index 1 gets
// the third entry. Null when the palette holds too few of that type, which callers must test.
const marker_palette_entry *palette_entry_of(const marker_data *marker)
{
	int32_t count;
	const marker_palette_entry *entries = get_mesh_marker_palette(&count);
	for (int32_t i = 0, found = 0; i < count; ++i)
	{
		if (entries[i].type != marker->type) continue;
		if (found == marker->palette_index) return &entries[i];
		found += 1;
	}
	return nullptr;
}

// The markers of the tool's type: all of them, or those of its chosen palette entry.
template <typename visit_procedure> void for_each_tool_marker(int16_t tool, bool show_all, visit_procedure visit)
{
	int16_t type = get_mesh_tool_marker_type(tool);
	// A tool that places no markers has no type in range, and the visit is never called for it.
	if (type < 0 || type >= NUMBER_OF_MARKER_TYPES) return;
	// NONE as the palette index leaves the iteration open to the whole type.
	int16_t palette_index = int16_t(NONE);
	if (!show_all)
	{
		int16_t selection = get_mesh_tool_palette_selection(tool);
		// Nothing chosen yet: nothing to show.
		if (selection < 1) return;
		// The tool's selection counts from 1 and marker palette indices from 0: selection 3 visits
		// markers with index 2.
		palette_index = int16_t(selection - 1);
	}
	marker_iterator iterator;
	marker_iterator_new(&iterator, type, palette_index, int16_t(NONE));
	while (marker_data *marker = marker_iterator_next(&iterator)) visit(marker);
}

// The units a designer sees are the map's unit markers, where they were
// placed: the editor shows each unit marker as a placeholder object and never
// puts the game's unit procedures in the marker table, so its world makes no
// units that could stand elsewhere.
void draw_unit_markers(const overhead_drawing &d, const scarwick_preferences *preferences)
{
	bool show_all = preferences->unit_tool_flags & _tool_show_all_flag;
	for_each_tool_marker(_mesh_tool_place_unit, show_all,
		[&](const marker_data *marker)
		{
			const marker_palette_entry *entry = palette_entry_of(marker);
			// A marker whose palette entry is not found is drawn in the enemy colour.
			bool friendly = entry && entry->team_index == 0;
			overhead_point p = overhead_point_from_world(marker->location.x, marker->location.y);
			d.painter->square(d.context, p.x, p.y, friendly ? OVERHEAD_FRIENDLY_UNIT_COLOR : OVERHEAD_ENEMY_UNIT_COLOR);
		});
}

// The source's dot is drawn first, so it still shows when the palette entry, the radii procedure
// or its answer is lacking. Radii come in world units: 1280 shifted by 6 is 20, a ring of 10
// pixels at zoom 0.5.
void draw_sound_source(const overhead_drawing &d, const marker_data *marker, uint16_t flags)
{
	uint32_t point_color = overhead_view_globals.point_color;
	circle(d, marker->location, MARKER_CIRCLE_RADIUS, point_color);
	const marker_palette_entry *entry = palette_entry_of(marker);
	int32_t inner = 0, outer = 0;
	if (!entry || !overhead_view_globals.sound_radii ||
		!overhead_view_globals.sound_radii(entry->definition_index, &inner, &outer))
		return;
	// The radii are rings around the source: filled, they would hide the
	// landscape under them.
	if (flags & _tool_show_inner_radii_flag)
		circle(d, marker->location, scale(inner >> OVERHEAD_WORLD_SHIFT), OVERHEAD_INNER_RADIUS_COLOR, false);
	if (flags & _tool_show_outer_radii_flag)
		circle(d, marker->location, scale(outer >> OVERHEAD_WORLD_SHIFT), OVERHEAD_OUTER_RADIUS_COLOR, false);
}

void draw_map_action_points(const overhead_drawing &d)
{
	const overhead_view_globals_data &g = overhead_view_globals;
	overhead_point previous = {};
	for (int16_t i = 0; i < g.map_action_point_count; ++i)
	{
		overhead_point p = overhead_point_from_world(g.map_action_points[i].x, g.map_action_points[i].y);
		d.painter->circle(d.context, p.x, p.y, MARKER_CIRCLE_RADIUS, g.point_color, true);
		// The first point has no predecessor; without the index test a line would run to it from
		// the picture's corner.
		if (g.map_action_points_joined && i > 0)
			d.painter->line(d.context, previous.x, previous.y, p.x, p.y, g.point_color);
		previous = p;
	}
}

void draw_tool_markers(const overhead_drawing &d, const scarwick_preferences *preferences)
{
	int16_t tool = get_current_mesh_tool();
	uint32_t color = overhead_view_globals.point_color;
	// Both lambdas capture by reference, which holds because the visits finish before this
	// function returns.
	auto circles = [&](bool show_all, int32_t r) {
		for_each_tool_marker(tool, show_all, [&](const marker_data *marker) { circle(d, marker->location, r, color); });
	};
	switch (tool)
	{
	case _mesh_tool_place_scenery:
		circles(preferences->scenery_tool_flags & _tool_show_all_flag, SMALL_MARKER_CIRCLE_RADIUS);
		break;
	case _mesh_tool_place_model:
	case _mesh_tool_place_model_animation:
		circles(preferences->model_tool_flags & _tool_show_all_flag, MARKER_CIRCLE_RADIUS);
		break;
	case _mesh_tool_place_observer: circles(true, MARKER_CIRCLE_RADIUS); break;
	case _mesh_tool_place_projectile:
	case _mesh_tool_place_local_projectile_group: circles(true, SMALL_MARKER_CIRCLE_RADIUS); break;
	case _mesh_tool_place_sound_source:
	{
		uint16_t flags = preferences->sound_source_tool_flags;
		for_each_tool_marker(
			tool, flags & _tool_show_all_flag, [&](const marker_data *marker) { draw_sound_source(d, marker, flags); });
		break;
	}
	// These points come from the view's own list, not from the marker table.
	case _mesh_tool_map_actions: draw_map_action_points(d); break;
	default: break;
	}
}

void draw_observer(const overhead_drawing &d)
{
	int32_t x, y;
	angle facing;
	get_observer_position(&x, &y, &facing);
	overhead_point p = overhead_point_from_world(x, y);
	uint32_t color = overhead_view_globals.observer_color;
	d.painter->circle(d.context, p.x, p.y, MARKER_CIRCLE_RADIUS, color, true);
	// The picture is mirrored in x, so the facing's x goes the other way.
	int32_t dx = cosine(facing) * OVERHEAD_FACING_LINE_LENGTH / TRIG_MAGNITUDE;
	// Multiplied before dividing, since sine over its magnitude alone would truncate to 0 in
	// integers for nearly all angles.
	int32_t dy = sine(facing) * OVERHEAD_FACING_LINE_LENGTH / TRIG_MAGNITUDE;
	d.painter->line(d.context, p.x, p.y, p.x - dx, p.y + dy, color);
}

// Selection --------------------------------------------------------------------------

void select_dragged_cells(uint32_t modifiers)
{
	const overhead_view_globals_data &g = overhead_view_globals;
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// A drag can leave the picture, and the leftmost pixels map to the mesh width itself, so
	// columns and rows are brought into the mesh before they become bit numbers.
	auto column = [&](int32_t x) { return std::clamp(overhead_cell_column(x), int32_t(0), width - 1); };
	auto row = [&](int32_t y) { return std::clamp(overhead_cell_row(y), int32_t(0), height - 1); };
	// Mirrored: the larger x shows the smaller column.
	int32_t left = column(std::max(g.press.x, g.pointer.x)), right = column(std::min(g.press.x, g.pointer.x));
	int32_t top = row(std::min(g.press.y, g.pointer.y)), bottom = row(std::max(g.press.y, g.pointer.y));
	vassert(left <= right, "world_rect.left<=world_rect.right");
	// Tested on each move, not just at the press: with Shift held the rectangle joins what is
	// already selected, and once Shift is released it replaces it.
	if (!(modifiers & _modifier_shift_bit)) clear_mesh_selection();
	bit_vector *selection = get_mesh_selection();
	if (!selection) return;
	// Cells are numbered row by row, so each row of the rectangle is one run of bits. With a mesh
	// 64 wide, columns 3 to 5 of row 2 run from 131 to 133.
	for (int32_t r = top; r <= bottom; ++r)
		set_bit_range(selection, uint32_t(left + r * width), uint32_t(right + r * width));
}

// Asked at the press and again on each move, so changing to another tool during a drag stops the
// selection from changing while the frame still follows the pointer.
bool tool_selects_vertices(void)
{
	int16_t tool = get_current_mesh_tool();
	return tool == _mesh_tool_select_vertex || tool == _mesh_tool_select_cell;
}
} // namespace

overhead_zoom_range compute_overhead_zoom_range(
	int32_t desktop_width, int32_t desktop_height, int32_t tiles_across, int32_t tiles_down)
{
	// Held at 0 for a desktop lower than the reserve, which then falls to the smallest base zoom
	// below.
	int32_t free_height = std::max(desktop_height - int32_t(OVERHEAD_RESERVED_DESKTOP_HEIGHT), int32_t(0));
	float base = 0;
	// Guards the divisions against a map with no tiles. For a 1920 x 1080 desktop and 4 x 4 tiles,
	// width gives 1920 / 1024 = 1.875 and height 600 / 1024 = 0.586; the smaller is the base, with
	// limits of about 0.073 and 2.34.
	if (tiles_across > 0 && tiles_down > 0)
		base = std::min(float(desktop_width) / float(tiles_across * OVERHEAD_TILE_TEXELS),
			float(free_height) / float(tiles_down * OVERHEAD_TILE_TEXELS));
	if (!(base > 0)) base = SMALLEST_BASE_ZOOM;
	return {base, base / 8, base * 4};
}

// The procedures are copied, so the caller's structure need not outlive the call. Null removes
// them all.
void install_overhead_window_procedures(const overhead_window_procedures *procedures)
{
	overhead_view_globals.window = procedures ? *procedures : overhead_window_procedures{};
}

void initialize_overhead_view(void)
{
	get_menu_state_queries()->get_overhead_zoom = answer_overhead_zoom;
}

void initialize_overhead_view_for_map(void)
{
	overhead_view_globals_data &g = overhead_view_globals;
	if (g.window.prepare_for_map) g.window.prepare_for_map();
	// Zoom 0 differs from any starting zoom, so set_overhead_zoom below does not return early and
	// the window is told even when the new map starts at the old map's zoom.
	g.zoom = 0;
	g.dragging = false;
	int32_t width = HEADLESS_DESKTOP_WIDTH, height = HEADLESS_DESKTOP_HEIGHT;
	if (g.window.get_desktop_size) g.window.get_desktop_size(&width, &height);
	overhead_zoom_range range = compute_overhead_zoom_range(width, height, tiles_across(), tiles_down());
	// The limits are stored before the zoom is set, so a window procedure called by that change
	// already reads the new map's values.
	g.minimum_zoom = range.minimum;
	g.maximum_zoom = range.maximum;
	g.has_zoom = true;
	set_overhead_zoom(range.base);
}

float get_overhead_zoom(void)
{
	return overhead_view_globals.zoom;
}

bool get_overhead_zoom_limits(float *zoom, float *minimum, float *maximum)
{
	const overhead_view_globals_data &g = overhead_view_globals;
	*zoom = g.zoom;
	*minimum = g.minimum_zoom;
	*maximum = g.maximum_zoom;
	// The three values are written even when the answer is false, so the result must be checked
	// before they are used.
	return g.has_zoom && mesh_is_loaded();
}

// Stores the value as given; the limits are applied by the callers that zoom in and out.
void set_overhead_zoom(float zoom)
{
	overhead_view_globals_data &g = overhead_view_globals;
	if (zoom == g.zoom) return;
	g.zoom = zoom;
	if (g.window.zoom_changed) g.window.zoom_changed();
}

void zoom_overhead_in(void)
{
	// From the starting zoom two doublings reach the maximum and three halvings the minimum: a
	// base of 0.5 runs from 0.0625 to 2.
	set_overhead_zoom(clamp_zoom(overhead_view_globals.zoom * 2));
}

void zoom_overhead_out(void)
{
	set_overhead_zoom(clamp_zoom(overhead_view_globals.zoom / 2));
}

int32_t get_overhead_tile_size(void)
{
	return int32_t(overhead_view_globals.zoom * float(OVERHEAD_TILE_TEXELS));
}

void get_overhead_picture_size(int32_t *width, int32_t *height)
{
	// Truncated once per tile and then multiplied, so all tiles have the same whole size: at zoom
	// 0.3 a tile is 76 pixels and four of them 304.
	int32_t size = get_overhead_tile_size();
	*width = mesh_is_loaded() ? tiles_across() * size : 0;
	*height = mesh_is_loaded() ? tiles_down() * size : 0;
}

overhead_point overhead_point_from_world(int32_t x, int32_t y)
{
	int32_t map_right = get_mesh_width() * WORLD_UNITS_PER_MESH_CELL;
	// Subtracting from the map's right edge does the mirroring: the highest x lands at pixel 0.
	// The shift to 64-unit steps comes before the zoom, so positions within one step share a
	// pixel.
	return {scale((map_right - x) >> OVERHEAD_WORLD_SHIFT), scale(y >> OVERHEAD_WORLD_SHIFT)};
}

world_point2d world_point_from_overhead(int32_t x, int32_t y)
{
	int32_t map_right = get_mesh_width() * WORLD_UNITS_PER_MESH_CELL;
	return {map_right - (unscale(x) << OVERHEAD_WORLD_SHIFT), unscale(y) << OVERHEAD_WORLD_SHIFT};
}

int32_t overhead_cell_column(int32_t x)
{
	// A cell is 256 / 32 = 8 texels wide, hence the shift by 3. At zoom 1, pixel 16 gives the
	// width less 2, while pixels 0 to 7 give the width itself, so the result needs clamping before
	// it is used as an index.
	return get_mesh_width() - (unscale(x) >> 3);
}

int32_t overhead_cell_row(int32_t y)
{
	return unscale(y) >> 3;
}

uint32_t get_overhead_observer_color(void)
{
	return overhead_view_globals.observer_color;
}

uint32_t get_overhead_point_color(void)
{
	return overhead_view_globals.point_color;
}

void set_overhead_observer_color(uint32_t color)
{
	overhead_view_globals.observer_color = color;
}

void set_overhead_point_color(uint32_t color)
{
	overhead_view_globals.point_color = color;
}

void empty_overhead_map_action_points(void)
{
	// Only the count is reset; old points stay in the array but are not read, and new ones
	// overwrite them.
	overhead_view_globals.map_action_point_count = 0;
	overhead_view_globals.map_action_points_joined = false;
}

void set_overhead_map_action_points_joined(bool joined)
{
	overhead_view_globals.map_action_points_joined = joined;
}

int16_t add_overhead_map_action_point(int32_t x, int32_t y)
{
	overhead_view_globals_data &g = overhead_view_globals;
	if (g.map_action_point_count >= MAXIMUM_OVERHEAD_MAP_ACTION_POINTS) return int16_t(NONE);
	g.map_action_points[g.map_action_point_count] = {x, y};
	// Returns the index just filled, then counts it: the first point gets 0.
	return g.map_action_point_count++;
}

int16_t get_overhead_map_action_point_count(void)
{
	return overhead_view_globals.map_action_point_count;
}

int32_t get_overhead_tile_index(int32_t row, int32_t column)
{
	// Tiles are numbered left to right in the map but shown mirrored. With 4 across, row 1 starts
	// at tile 4 * 2 - 0 - 1 = 7 and ends at tile 4.
	return tiles_across() * (row + 1) - column - 1;
}

bool build_overhead_tile(int32_t tile_index, uint16_t *pixels)
{
	constexpr int32_t N = OVERHEAD_TILE_TEXELS;
	// Cleared before anything can fail, so a failed tile is black rather than leftover pixels. The
	// buffer must hold 256 x 256 values.
	std::memset(pixels, 0, sizeof(uint16_t) * N * N);
	const uint8_t *texels = get_mesh_texture_tile(tile_index);
	int16_t collection = get_mesh_header()->landscape_collection_index;
	if (!texels || collection == NONE)
	{
		report_error_here(_error_data_corrupted,
			"landscape tile #%d is not a 256 x 256 8-bit bitmap; the overhead view shows it empty.", int(tile_index));
		return false;
	}
	const uint16_t *shades = static_cast<const uint16_t *>(get_collection_brightest_shading_table(collection, 0));
	// The light the map's lighting left on each texel darkens it as in the
	// 3D view, so a new lighting shows here too; a tile without a shadow map
	// is fully lit.
	const uint8_t *light = get_mesh_shadow_tile(tile_index);
	for (int32_t y = 0; y < N; ++y)
		for (int32_t x = 0; x < N; ++x)
		{
			uint16_t color = shades[texels[y * N + x]];
			// Only the destination is mirrored: texel 0 of a row goes to pixel 255. The light is
			// read at the texel's own index, so it stays with the ground it belongs to.
			pixels[y * N + (N - 1 - x)] = light ? lit_overhead_color(color, light[y * N + x]) : color;
		}
	return true;
}

uint16_t lit_overhead_color(uint16_t color, uint8_t light)
{
	// Adding half the divisor rounds to nearest: 31 under a light of 128 is (3968 + 127) / 255 =
	// 16. A light of 255 returns the channel unchanged and 0 gives black.
	auto channel = [light](uint32_t value) { return (value * light + FULL_LIGHT / 2) / FULL_LIGHT; };
	uint32_t red = channel((color >> 10) & 0x1F), green = channel((color >> 5) & 0x1F), blue = channel(color & 0x1F);
	return uint16_t((red << 10) | (green << 5) | blue);
}

bool overhead_landscape_is_stale(void)
{
	// Compared for inequality, not order, so a change count that wraps around still shows as a
	// change.
	return overhead_view_globals.drawn_picture_changes != get_landscape_picture_change_count();
}

// To be called once the landscape has been drawn; until then the view keeps answering that it is
// stale.
void note_overhead_landscape_drawn(void)
{
	overhead_view_globals.drawn_picture_changes = get_landscape_picture_change_count();
}

void draw_overhead_overlays(const overhead_painter *painter, void *context)
{
	const scarwick_preferences *preferences = get_scarwick_preferences();
	if (!preferences || !mesh_is_loaded()) return;
	overhead_drawing d = {painter, context};
	// Later calls paint over earlier ones: units lie lowest, then the tool's markers and the
	// observer, with the drag's frame on top.
	draw_unit_markers(d, preferences);
	draw_tool_markers(d, preferences);
	draw_observer(d);
	const overhead_view_globals_data &g = overhead_view_globals;
	if (g.dragging) painter->frame(context, g.press.x, g.press.y, g.pointer.x, g.pointer.y, OVERHEAD_RUBBER_BAND_COLOR);
}

void set_overhead_sound_radii_procedure(overhead_sound_radii_procedure procedure)
{
	overhead_view_globals.sound_radii = procedure;
}

bool overhead_mouse_down(int32_t x, int32_t y, uint32_t modifiers)
{
	overhead_view_globals_data &g = overhead_view_globals;
	if (!mesh_is_loaded() || g.zoom <= 0) return false;
	if (modifiers & _modifier_shift_bit)
	{
		// Shift with any other tool does nothing at all; it does not fall through to moving the
		// observer.
		if (!tool_selects_vertices()) return false;
		// The press alone selects nothing; cells are first selected by the next move.
		g.press = g.pointer = {x, y};
		g.dragging = true;
		return true;
	}
	world_point2d point = world_point_from_overhead(x, y);
	int32_t observer_x, observer_y;
	angle facing;
	get_observer_position(&observer_x, &observer_y, &facing);
	// The present facing is passed along, so only the point looked at changes.
	observer_point target = {point.x, point.y, facing};
	move_observer_to_point(&target);
	// False although the press was used: no drag began, so the window need not keep the pointer.
	return false;
}

void overhead_mouse_move(int32_t x, int32_t y, uint32_t modifiers)
{
	overhead_view_globals_data &g = overhead_view_globals;
	if (!g.dragging || !mesh_is_loaded()) return;
	g.pointer = {x, y};
	if (tool_selects_vertices()) select_dragged_cells(modifiers);
	if (g.window.redraw) g.window.redraw();
}

void overhead_mouse_up(void)
{
	overhead_view_globals_data &g = overhead_view_globals;
	if (!g.dragging) return;
	// Cleared before the redraw, which would otherwise draw the frame once more. The selection
	// made by the moves stays.
	g.dragging = false;
	update_menus();
	if (g.window.redraw) g.window.redraw();
}

bool overhead_drag_is_active(void)
{
	return overhead_view_globals.dragging;
}
