/*
 * Draws the renderer's surfaces, the two bars and the 2D layer's characters, lines, fills and
 * bitmaps on a 3dfx board. One function table, render_3dfx_back_end, gives the hardware layer its
 * entry points; a second gives the surface drawers to draw_hardware_surfaces, which calls back
 * with surfaces already cut to the view. A drawer turns its shape into board vertices, sets
 * filtering, mode, colour, palette and texture as it needs them, then sends the polygon.
 * render_3dfx_globals remembers the state last sent so that a repeat costs no board call, which
 * holds only while changes go through the setters here. initialize_3dfx_rasterizer has to succeed
 * before anything is drawn, and has to run again after dispose_3dfx_rasterizer.
 */
#include "hardware/back_ends/render_3dfx.h"

#include <algorithm>
#include <cmath>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/data/lra_cache.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "engine/graphics/view.h"
#include "engine/interface/interface.h"
#include "engine/map/mesh.h"
#include "hardware/back_ends/hardware_surfaces.h"
#include "hardware/back_ends/setup_3dfx.h"
#include "hardware/back_ends/utilities_3dfx.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_3dfx_board.h"
#include "render/render_clip.h"
#include "render/render_maps.h"
#include "render/render_rasterize_private.h"
#include "render/render_surfaces.h"

namespace
{
// Pixel centres lie on whole coordinates, as the software rasterizer samples.
constexpr float PIXEL_CENTRE = 0.5f;
// Vertex arrays of this size are filled without a further count check, so
// MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE must not exceed it, and hardware_polygon_fits must go on
// refusing 2D polygons of more than 16 points.
constexpr int32_t MAXIMUM_3DFX_VERTICES = 16;
constexpr uint32_t NO_CONSTANT_COLOR = 0xFFFFFFFFu;

// The fields from selector to palette mirror what the board was last told. Each setter compares
// with them and returns early on a match, so they must be reset whenever the board loses its
// state, as initialize_3dfx_rasterizer does.
struct render_3dfx_globals_data
{
	bool rasterizer_initialized;
	bool exit_procedure_registered;
	// Above one, the preallocated textures live in unit 0 and the texture cache in unit 1; with a
	// single unit both share unit 0.
	int16_t tmu_count;
	int16_t selector = int16_t(NONE);
	int16_t mode = int16_t(NONE);
	uint32_t constant_color = NO_CONSTANT_COLOR;
	int32_t dither_mode = 2;
	// Compared by address only: a table rewritten in place is not noticed until this is set to
	// null.
	const uint16_t *palette;
	// Where the bars were last handed over (their strips are drawn there).
	hardware_bar_places bars;
};
render_3dfx_globals_data render_3dfx_globals = {};

// The flag is raised only near the end of a successful initialize_3dfx_rasterizer and dropped by
// dispose_3dfx_rasterizer, so this catches drawing outside that span.
void assert_initialized(void)
{
	vassert(render_3dfx_globals.rasterizer_initialized, "rasterizer_initialized");
}

// A vertex at a position of the destination, sent snapped.
board_vertex screen_vertex(
	const bitmap_definition *destination, float x, float y, float oow, float s = 0.0f, float t = 0.0f)
{
	board_vertex vertex = {};
	// Positions arrive relative to the destination bitmap; its hardware origin moves them to their
	// place on the whole screen.
	vertex.x = x + float(destination->hardware_origin_left) + GLIDE_SNAPPING_BIAS;
	vertex.y = y + float(destination->hardware_origin_top) + GLIDE_SNAPPING_BIAS;
	vertex.oow = oow;
	// The board interpolates s/w, t/w and 1/w linearly across the screen and divides per pixel, so
	// the texture coordinates go in already multiplied by oow. With oow 0.5, s 128 is sent as 64.
	vertex.units[0] = {s * oow, t * oow, oow};
	return vertex;
}

// How much the smaller side's coordinate is shifted: s and t run over the
// texture's larger side.
void texture_shifts(const bitmap_definition *bitmap, int16_t *u_shift, int16_t *v_shift)
{
	// The longer side spans 256 units and the shorter one proportionally fewer. For a 256 by 64
	// texture d is 8 - 6 = 2, so v is shifted by 2 and t runs over 0 to 64 while s keeps 0 to 256.
	// A square texture shifts neither.
	const int16_t d = int16_t(bitmap->hardware_width_bits - bitmap->hardware_height_bits);
	*u_shift = d < 0 ? int16_t(-d) : int16_t(0);
	*v_shift = d > 0 ? d : int16_t(0);
}

// Selector 1 is passed in both cases because bitmap textures come from the cache, which lies in
// unit 1 on a board with several units. The constant colour is set only for a fade; the plain
// texture mode leaves the old one in place.
void set_mode_of_transparency(uint16_t transparency)
{
	if (transparency)
	{
		// The faded mode scales the texture's alpha by the constant colour's alpha, so the two
		// calls belong together.
		set_3dfx_mode(_3dfx_mode_faded_texture, 1);
		set_3dfx_constant_color(glide_transparency_alpha(transparency));
	}
	else
		set_3dfx_mode(_3dfx_mode_texture, 1);
}

// The clipped corners of a renderer polygon as board vertices, s and t
// shifted for the bitmap's smaller side (none without a bitmap).
void get_polygon_vertices(view_data *view, const hardware_polygon &polygon, const bitmap_definition *bitmap,
	board_vertex vertices[MAXIMUM_3DFX_VERTICES])
{
	// Without a bitmap both shifts stay zero, so u and v each use the full 256 unit range, as the
	// landscape tiles need.
	int16_t u_shift = 0, v_shift = 0;
	if (bitmap) texture_shifts(bitmap, &u_shift, &v_shift);
	for (int16_t i = 0; i < polygon.count; ++i)
	{
		const triangle_vertex_entry *corner = polygon.corners[i];
		// Corners name pixels, so half a pixel moves them to the pixel centres. Each corner has
		// its own 1/w, which is what gives the texture its perspective.
		vertices[i] = screen_vertex(view->screen, float(corner->vertex->screen_x) + PIXEL_CENTRE,
			float(corner->vertex->screen_y) + PIXEL_CENTRE, hardware_reciprocal_depth(corner->vertex->view_z),
			float(corner->u >> u_shift) / 256.0f, float(corner->v >> v_shift) / 256.0f);
	}
}

void draw_textured_surface(view_data *view, render_surface *, const hardware_polygon &polygon,
	const surface_texture &texture, uint16_t transparency)
{
	bitmap_definition *bitmap = const_cast<bitmap_definition *>(texture.texture);
	board_vertex vertices[MAXIMUM_3DFX_VERTICES];
	get_polygon_vertices(view, polygon, bitmap, vertices);
	// A null shading table is ignored by the setter, which leaves the previous palette on the
	// board.
	set_3dfx_palette(texture.shading_table);
	set_3dfx_filtering(true);
	set_mode_of_transparency(transparency);
	// A texture that cannot be selected drops the polygon; the state set above stays, and the
	// cached values still match the board.
	if (!select_3dfx_bitmap_texture(bitmap)) return;
	board_draw_polygon(polygon.count, vertices);
}

void draw_landscape_surface(
	view_data *view, const landscape_triangle_surface *landscape, const hardware_polygon &polygon)
{
	board_vertex vertices[MAXIMUM_3DFX_VERTICES];
	get_polygon_vertices(view, polygon, nullptr, vertices);
	set_3dfx_filtering(true);
	// Selector 0 routes unit 0 to the output, since landscape tiles are preallocated textures and
	// those are kept in unit 0.
	set_3dfx_mode(_3dfx_mode_opaque_texture, 0);
	const int32_t identifier = uint16_t(landscape->texture_block);
	// Tiles are kept by texture block, so a tile is built and sent only when no slot holds it.
	// render_3dfx_view forgets the slots when the tiles' colours change.
	int16_t slot = find_preallocated_texture_slot(_3dfx_preallocated_landscape, identifier);
	if (slot == NONE)
	{
		void *tile = get_3dfx_preallocated_texture_buffer(_3dfx_preallocated_landscape);
		build_volatile_map_cell(landscape->texture_block, static_cast<uint16_t *>(tile));
		// NONE leaves the choice of slot to the callee, and the slot it returns is the one
		// selected below.
		slot = download_preallocated_texture(_3dfx_preallocated_landscape, int16_t(NONE), identifier, tile, 0);
	}
	select_3dfx_preallocated_texture(_3dfx_preallocated_landscape, slot);
	board_draw_polygon(polygon.count, vertices);
}

void draw_sprite_surface(view_data *view, render_surface *surface, const hardware_rectangle &r,
	const surface_texture &texture, uint16_t transparency)
{
	bitmap_definition *bitmap = const_cast<bitmap_definition *>(texture.texture);
	int32_t u0, u1, v0, v1;
	// The range covers only the bitmap's part of the padded hardware texture, shortened for the
	// pixels cut off and run backward when mirrored.
	get_3dfx_sprite_range(bitmap->width, uint16_t(bitmap->hardware_width), surface->flags & _surface_mirrored_flag,
		r.width, r.cut_left, r.cut_right, &u0, &u1);
	get_3dfx_sprite_range(bitmap->height, uint16_t(bitmap->hardware_height), surface->flags & _surface_flipped_flag,
		r.height, r.cut_top, r.cut_bottom, &v0, &v1);
	int16_t u_shift, v_shift;
	texture_shifts(bitmap, &u_shift, &v_shift);
	// The shifts come after the ranges because get_3dfx_sprite_range measures every side as 65536
	// for the full hardware size, whatever the texture's shape.
	u0 >>= u_shift, u1 >>= u_shift, v0 >>= v_shift, v1 >>= v_shift;
	// The whole sprite stands at one depth, so its four corners share one 1/w and its texture
	// shows no perspective.
	const float oow = hardware_reciprocal_depth(surface->depth);
	const bitmap_definition *screen = view->screen;
	const float s0 = float(u0) / 256.0f, s1 = float(u1) / 256.0f, t0 = float(v0) / 256.0f, t1 = float(v1) / 256.0f;
	// A rectangle's bounds are pixel edges and not centres, so no half pixel is added here, unlike
	// for the polygon corners.
	const board_vertex quad[4] = {screen_vertex(screen, float(r.left), float(r.top), oow, s0, t0),
		screen_vertex(screen, float(r.right), float(r.top), oow, s1, t0),
		screen_vertex(screen, float(r.right), float(r.bottom), oow, s1, t1),
		screen_vertex(screen, float(r.left), float(r.bottom), oow, s0, t1)};
	if (!select_3dfx_bitmap_texture(bitmap)) return;
	set_3dfx_filtering(true);
	set_mode_of_transparency(transparency);
	set_3dfx_palette(texture.shading_table);
	board_draw_planar_polygon(4, quad);
}

void draw_filled_rectangle_surface(
	view_data *view, const transparent_rectangle_surface *rectangle, const hardware_rectangle &r)
{
	const bitmap_definition *screen = view->screen;
	const board_vertex quad[4] = {screen_vertex(screen, float(r.left), float(r.top), 1.0f),
		screen_vertex(screen, float(r.right), float(r.top), 1.0f),
		screen_vertex(screen, float(r.right), float(r.bottom), 1.0f),
		screen_vertex(screen, float(r.left), float(r.bottom), 1.0f)};
	set_3dfx_filtering(false);
	// No texture is used, so NONE leaves the texture units routed as they were.
	set_3dfx_mode(_3dfx_mode_constant, int16_t(NONE));
	// The alpha fills only the top byte, which leaves the lower three for the colour; each 16 bit
	// channel gives its high byte. Red 0x8000 becomes 0x80 in bits 16 to 23.
	set_3dfx_constant_color(glide_transparency_alpha(rectangle->transparency) | uint32_t(rectangle->red >> 8) << 16 |
		uint32_t(rectangle->green >> 8) << 8 | uint32_t(rectangle->blue >> 8));
	board_draw_planar_polygon(4, quad);
}

// Surfaces that ask for it (flag 0x200) are drawn without dithering.
void set_dither_mode_of_surface(const render_surface *surface)
{
	// This runs before every surface, so a surface without the flag turns dithering back on after
	// one that had it. The setter drops the repeats.
	set_3dfx_dither_mode(surface->flags & 0x200 ? 0 : 2);
}

// Filled by position, so the order must follow hardware_surface_drawers: first the routine run
// before every surface, then textured polygon, landscape, sprite and filled rectangle.
const hardware_surface_drawers render_3dfx_drawers = {set_dither_mode_of_surface, draw_textured_surface,
	draw_landscape_surface, draw_sprite_surface, draw_filled_rectangle_surface};

// The bar's strips, side by side from the bar's corner, at plain screen
// coordinates.
void draw_bar_strips(bool status_bar, const rectangle2d &bar)
{
	const int16_t index = status_bar ? _3dfx_preallocated_status_bar : _3dfx_preallocated_control_bar;
	int16_t width, height, count;
	get_preallocated_texture_size(index, &width, &height, &count);
	float s_range = 256.0f, t_range = 256.0f;
	// The same rule as texture_shifts, worked out from the strip's size. A 256 by 64 strip gives d
	// = 2 and a t range of 256 / 4 = 64; a square one takes the else branch, divides by 1 and
	// keeps 256.
	const int16_t d = int16_t(highest_bit_index(width) - highest_bit_index(height));
	if (d > 0)
		t_range /= float(1 << d);
	else
		s_range /= float(1 << -d);
	set_3dfx_filtering(false);
	set_3dfx_mode(_3dfx_mode_opaque_texture, 0);
	for (int16_t i = 0; i < count; ++i)
	{
		const float left = float(bar.left + i * width), top = float(bar.top);
		board_vertex quad[4] = {};
		const float corners[4][4] = {{left, top, 0, 0}, {left + width, top, s_range, 0},
			{left + width, top + height, s_range, t_range}, {left, top + height, 0, t_range}};
		for (int c = 0; c < 4; ++c)
		{
			// The bar's place is already in screen coordinates, so screen_vertex, which would add
			// a destination's origin, is not used. With oow at 1 the texture coordinates need no
			// scaling either.
			quad[c].x = corners[c][0], quad[c].y = corners[c][1], quad[c].oow = 1.0f;
			quad[c].units[0] = {corners[c][2], corners[c][3], 1.0f};
		}
		select_3dfx_preallocated_texture(index, i);
		board_draw_planar_polygon(4, quad);
	}
}

void dispose_3dfx_rasterizer_at_exit(void)
{
	dispose_3dfx_rasterizer();
}

// With no bar nothing is downloaded and the result is 0; otherwise the place is noted for
// render_3dfx_view and the result is that of the strip download. Nothing is drawn here.
int32_t update_3dfx_bar(dialog_rasterization *bar, int16_t index)
{
	if (!note_hardware_bar_place(&render_3dfx_globals.bars, bar, index == _3dfx_preallocated_status_bar)) return 0;
	return download_dialog_strips(bar, index);
}

void get_3dfx_texture_format(int16_t *bit_depth, int16_t *encoding)
{
	// Landscape tiles and bar strips are in the screen's own format.
	*bit_depth = 16;
	*encoding = active_screen.encoding;
}

// Designated initializers must keep the order in which the members are declared. The lambdas
// capture nothing, so they convert to plain function pointers; the one for select_texture drops
// the result, so its caller does not learn whether the selection worked.
const hardware_rasterizer_back_end render_3dfx_back_end = {
	.initialize = initialize_3dfx_rasterizer,
	.initialize_for_new_map = initialize_3dfx_rasterizer_for_new_map,
	.dispose = dispose_3dfx_rasterizer,
	.select_texture = [](bitmap_definition *bitmap) { select_3dfx_bitmap_texture(bitmap); },
	.get_screen_bitmap = get_3dfx_screen_bitmap,
	.lock_screen = lock_3dfx_back_buffer,
	.unlock_screen = unlock_3dfx_back_buffer,
	.swap_screen = swap_3dfx_buffers,
	.update_status_bar = [](dialog_rasterization *bar) { return update_3dfx_bar(bar, _3dfx_preallocated_status_bar); },
	.update_control_bar = [](dialog_rasterization *bar)
	{ return update_3dfx_bar(bar, _3dfx_preallocated_control_bar); },
	.system_cursor_usable = voodoo_rush_active,
	.copy_screen_to_bitmap = copy_3dfx_screen_to_bitmap,
	.get_texture_format = get_3dfx_texture_format,
	.get_format_cache = [] { return static_cast<void *>(get_3dfx_hardware_format_cache()); },
	.textures_must_be_square = [] { return false; },
	// The board draws as it is told: a scene has no begin or end.
	.begin_scene = [] {},
	.end_scene = [] {},
	.suspended = glide_window_suspended,
	.device_has_gamma_control = glide_device_has_gamma_control,
	.device_has_fog = [](const screen_device *) { return true; },
	.draw_character = draw_3dfx_character,
	.draw_line = draw_3dfx_line,
	.fill_rectangle = fill_3dfx_rectangle,
	.copy_bitmap = draw_3dfx_bitmap,
	.fill_polygon = fill_3dfx_polygon,
	.render_view = render_3dfx_view,
};
} // namespace

uint32_t glide_transparency_alpha(uint16_t transparency)
{
	// Transparency is the opposite of alpha, and only the top byte is kept so that a colour can be
	// joined by OR. 0 gives 0xFF000000, fully opaque; 0x4000 gives 65535 - 16384 = 0xBFFF and so
	// 0xBF000000; 65535 gives 0.
	return (uint32_t(65535 - transparency) << 16) & 0xFF000000u;
}

void get_3dfx_sprite_range(int32_t bitmap_side, int32_t hardware_side, bool mirrored, int32_t size,
	int32_t clipped_start, int32_t clipped_end, int32_t *start, int32_t *end)
{
	// The bitmap's share of its hardware side in 1/65536ths: 96 pixels in a side of 128 give
	// 49152, which the drawer turns into 192 of 256 units. The product is made in 64 bits because
	// a side of 32768 would already overflow 32. A hardware side of zero gives an empty range
	// instead of a division by zero.
	const int32_t span = hardware_side > 0 ? int32_t((int64_t(bitmap_side) << 16) / hardware_side) : 0;
	get_hardware_sprite_range(span, mirrored, size, clipped_start, clipped_end, start, end);
}

// The steps depend on each other: the board is selected before its window opens, the cached state
// is reset before any setter runs, and texture memory is laid out before the font is sent. On
// failure to open the window it returns false with the initialized flag untouched.
bool initialize_3dfx_rasterizer(void)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	vassert(active_screen.device, "active_screen.device");
	const glide_board *board = get_active_glide_board();
	board_select(board->board_index);
	if (!open_glide_window()) return false;
	g.selector = int16_t(NONE);
	g.mode = int16_t(NONE);
	// The board's state is its own after a window opens: nothing is cached.
	g.constant_color = NO_CONSTANT_COLOR;
	// NONE is neither of the modes surfaces ask for, so the first surface always sends its dither
	// mode.
	g.dither_mode = NONE;
	g.palette = nullptr;
	// Must be set before the setters run: the mode and palette setters read it to choose the
	// texture unit.
	g.tmu_count = board->tmu_count;
	// Without this the next call could be taken for a repeat of the filtering set on an earlier
	// window and be skipped.
	forget_3dfx_filtering();
	set_3dfx_filtering(true);
	set_3dfx_map_fog(false);
	if (g.tmu_count > 1)
	{
		// With two units each kind of texture starts at the bottom of its own memory. With one,
		// the cache starts at the address the preallocated textures return, so that it does not
		// overwrite them.
		allocate_preallocated_textures(board_texture_minimum_address(0));
		initialize_3dfx_texture_caches(1, board_texture_minimum_address(1));
	}
	else
		initialize_3dfx_texture_caches(0, allocate_preallocated_textures(board_texture_minimum_address(0)));
	set_3dfx_mode(int16_t(NONE), int16_t(NONE));
	board_clear(0, 0, 0);
	board_swap(0);
	// The atlas's owner is interface font 1, when a map's interface is loaded.
	bitmap_definition *atlas = initialize_hardware_font_atlas();
	if (atlas)
	{
		download_preallocated_texture(
			_3dfx_preallocated_font, 0, 0, bitmap_row_address(atlas, 0), atlas->bytes_per_row);
		// The result is dropped because the atlas has just been sent whole, so a change reported
		// here needs no second download.
		get_hardware_font_bitmap_if_changed();
	}
	// The places of the bars are forgotten too, so no bar is drawn until it is handed over again.
	g.bars = {};
	g.rasterizer_initialized = true;
	// The rasterizer can be started and disposed of many times, but the exit procedure is
	// registered once per run.
	if (!g.exit_procedure_registered)
	{
		register_exit_procedure_here(dispose_3dfx_rasterizer_at_exit);
		g.exit_procedure_registered = true;
	}
	return true;
}

bool rasterizer_3dfx_initialized(void)
{
	return render_3dfx_globals.rasterizer_initialized;
}

void dispose_3dfx_rasterizer(void)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	// Makes a second call harmless, such as the one at exit after an earlier dispose.
	if (!g.rasterizer_initialized) return;
	dispose_hardware_font();
	dispose_3dfx_texture_caches();
	dispose_3dfx_preallocated_textures();
	// The board finishes its queued drawing before the window it draws to is closed.
	board_idle();
	close_glide_window();
	g.rasterizer_initialized = false;
}

void initialize_3dfx_rasterizer_for_new_map(void)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	// The map's textures are made again for its own collections.
	if (g.rasterizer_initialized) purge_3dfx_texture_caches();
	// The palette is known by address, and a new map's shading table may lie where an old one did
	// with other colours; null makes the next table go to the board.
	g.palette = nullptr;
	float density;
	uint32_t color;
	if (get_hardware_map_fog(&density, &color))
	{
		uint8_t table[BOARD_FOG_TABLE_SIZE];
		// The table is worked out from the density once per map, so a change of density needs this
		// function to run again.
		board_generate_exponential_fog(table, density);
		board_fog_table(table);
		board_fog_color(color);
		set_3dfx_map_fog(true);
		// The fog comes on with the next filtered surface.
		forget_3dfx_filtering();
		// Fog starts off so that unfiltered drawing, which the 2D layer and the bars use, is not
		// fogged; forgetting the filtering above keeps the next filtered call from being skipped
		// as a repeat.
		board_fog_mode(_board_fog_off);
	}
	else
	{
		board_fog_mode(_board_fog_off);
		set_3dfx_map_fog(false);
	}
}

void render_3dfx_view(view_data *view, surface_list *surfaces)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	assert_initialized();
	// Has to come before the surfaces: tiles are looked up by texture block alone, so a slot that
	// was kept would show the old colours.
	if (volatile_color_map_changed()) forget_preallocated_texture_slots(_3dfx_preallocated_landscape);
	draw_hardware_surfaces(view, surfaces, &render_3dfx_drawers);
	// Drawn after the surfaces so that the bars lie over the view.
	draw_shown_hardware_bars(&g.bars, draw_bar_strips);
}

void draw_3dfx_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height)
{
	assert_initialized();
	int16_t ax = 0, ay = 0;
	// Looked up before the atlas is checked for changes below, so that if the lookup alters the
	// atlas, the new pixels are sent before this character is drawn. A character without a
	// position is skipped.
	if (get_hardware_character_position(character, &ax, &ay) == NONE) return;
	ax = int16_t(ax + u_offset), ay = int16_t(ay + v_offset);
	// Atlas pixels serve directly as s and t, one unit each, which needs an atlas whose larger
	// side is 256. The offsets skip the part cut off the character: at 40 with an offset of 3 and
	// a width of 5, s runs from 43 to 48.
	const float s0 = ax, t0 = ay, s1 = float(ax + width), t1 = float(ay + height);
	const board_vertex quad[4] = {screen_vertex(destination, x, y, 1.0f, s0, t0),
		screen_vertex(destination, float(x + width), y, 1.0f, s1, t0),
		screen_vertex(destination, float(x + width), float(y + height), 1.0f, s1, t1),
		screen_vertex(destination, x, float(y + height), 1.0f, s0, t1)};
	if (bitmap_definition *atlas = get_hardware_font_bitmap_if_changed())
		download_preallocated_texture(
			_3dfx_preallocated_font, 0, 0, bitmap_row_address(atlas, 0), atlas->bytes_per_row);
	select_3dfx_preallocated_texture(_3dfx_preallocated_font, 0);
	set_3dfx_filtering(false);
	set_3dfx_mode(_3dfx_mode_font, 0);
	set_3dfx_constant_color(argb_of_screen_color(color));
	board_draw_planar_polygon(4, quad);
}

void draw_3dfx_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to)
{
	assert_initialized();
	// A line's ends name pixels, so they are moved to the pixel centres: 10, 20 becomes 10.5, 20.5
	// before the destination's origin is added.
	const board_vertex a =
		screen_vertex(destination, float(from->x) + PIXEL_CENTRE, float(from->y) + PIXEL_CENTRE, 1.0f);
	const board_vertex b = screen_vertex(destination, float(to->x) + PIXEL_CENTRE, float(to->y) + PIXEL_CENTRE, 1.0f);
	set_3dfx_filtering(false);
	set_3dfx_mode(_3dfx_mode_constant, int16_t(NONE));
	set_3dfx_constant_color(argb_of_screen_color(color));
	board_draw_line(&a, &b);
}

void fill_3dfx_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom)
{
	// Right and bottom are edges and not the last pixels: left 10 and right 20 cover the ten
	// pixels 10 to 19. Note that the parameters run left, right, top, bottom.
	const board_vertex quad[4] = {screen_vertex(destination, left, top, 1.0f),
		screen_vertex(destination, right, top, 1.0f), screen_vertex(destination, right, bottom, 1.0f),
		screen_vertex(destination, left, bottom, 1.0f)};
	assert_initialized();
	set_3dfx_filtering(false);
	set_3dfx_mode(_3dfx_mode_constant, int16_t(NONE));
	set_3dfx_constant_color(argb_of_screen_color(color));
	board_draw_planar_polygon(4, quad);
}

void draw_3dfx_bitmap(bitmap_definition *destination, bitmap_definition *bitmap, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *destination_point, uint16_t transparency)
{
	const int32_t hardware_width = uint16_t(bitmap->hardware_width),
				  hardware_height = uint16_t(bitmap->hardware_height);
	// A bitmap without a hardware size has no texture to draw from, and the divisions below would
	// fail on zero.
	if (hardware_width <= 0 || hardware_height <= 0) return;
	// Source pixels become 1/65536ths of the hardware side, then 256ths after the shift. In a 128
	// by 32 texture, column 64 gives 32768 and s 128; row 32 gives 65536, shifted by 2 to 16384,
	// and t 64.
	int32_t u0 = int32_t((int64_t(source_rectangle->left) << 16) / hardware_width);
	int32_t u1 = int32_t((int64_t(source_rectangle->right) << 16) / hardware_width);
	int32_t v0 = int32_t((int64_t(source_rectangle->top) << 16) / hardware_height);
	int32_t v1 = int32_t((int64_t(source_rectangle->bottom) << 16) / hardware_height);
	assert_initialized();
	int16_t u_shift, v_shift;
	texture_shifts(bitmap, &u_shift, &v_shift);
	u0 >>= u_shift, u1 >>= u_shift, v0 >>= v_shift, v1 >>= v_shift;
	const float left = destination_point->x, top = destination_point->y;
	// The destination takes its size from the source rectangle, so the copy is never scaled, and
	// nothing is clipped here: the caller passes a rectangle already cut to fit.
	const float right = left + float(source_rectangle->right - source_rectangle->left);
	const float bottom = top + float(source_rectangle->bottom - source_rectangle->top);
	const float s0 = float(u0) / 256.0f, s1 = float(u1) / 256.0f, t0 = float(v0) / 256.0f, t1 = float(v1) / 256.0f;
	const board_vertex quad[4] = {screen_vertex(destination, left, top, 1.0f, s0, t0),
		screen_vertex(destination, right, top, 1.0f, s1, t0), screen_vertex(destination, right, bottom, 1.0f, s1, t1),
		screen_vertex(destination, left, bottom, 1.0f, s0, t1)};
	if (!select_3dfx_bitmap_texture(bitmap)) return;
	set_3dfx_filtering(false);
	set_mode_of_transparency(transparency);
	set_3dfx_palette(shading_table);
	board_draw_planar_polygon(4, quad);
}

void fill_3dfx_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count)
{
	assert_initialized();
	// Comes before the copy because it also limits the count to the 3 to 16 points that the array
	// can hold.
	if (!hardware_polygon_fits(destination, points, count)) return;
	board_vertex vertices[MAXIMUM_3DFX_VERTICES];
	for (int16_t i = 0; i < count; ++i) vertices[i] = screen_vertex(destination, points[i].x, points[i].y, 1.0f);
	set_3dfx_filtering(false);
	set_3dfx_mode(_3dfx_mode_constant, int16_t(NONE));
	set_3dfx_constant_color(argb_of_screen_color(color));
	board_draw_planar_polygon(count, vertices);
}

// Sets two independent things: which texture unit feeds the output, and how texture and constant
// colour are combined and blended. NONE as selector leaves the first as it was.
void set_3dfx_mode(int16_t mode, int16_t selector)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	// Tested before the mode's early return, since the selector can change while the mode stays
	// the same. A board with one unit has nothing to route.
	if (g.tmu_count > 1 && selector != NONE && selector != g.selector)
	{
		g.selector = selector;
		// Selector 0 outputs unit 0's own texture, the preallocated ones; any other blends fully
		// toward the other unit, where the cached bitmap textures are.
		if (selector == 0)
			board_texture_combine(
				0, _board_combine_local, _board_factor_zero, _board_combine_local, _board_factor_zero, false, false);
		else
			board_texture_combine(
				0, _board_combine_blend, _board_factor_one, _board_combine_blend, _board_factor_one, false, false);
	}
	if (mode == g.mode) return;
	// Colour combine, alpha combine and blend of each mode.
	struct combine
	{
		int32_t function, factor, local, other;
	};
	struct mode_calls
	{
		combine color, alpha;
		int32_t blend[4];
	};
	static const combine constant_color = {_board_combine_local, _board_factor_zero, 1, _board_source_constant};
	static const combine texture = {_board_combine_scale_other, _board_factor_one, 1, _board_source_texture};
	// Takes the texture's alpha times the constant colour's alpha, so a fade applies on top of the
	// texture's own holes.
	static const combine faded = {_board_combine_scale_other, _board_factor_local, 1, _board_source_texture};
	static const int32_t blended[4] = {
		_board_blend_source_alpha, _board_blend_one_minus_source_alpha, _board_blend_one, _board_blend_zero};
	// Indexed by the mode's number, so the rows must stay in the order of the mode constants. The
	// second row replaces what is on the screen; the others blend by the source's alpha.
	static const mode_calls modes[] = {
		{constant_color, {_board_combine_local_alpha, _board_factor_one, 1, _board_source_constant},
			{blended[0], blended[1], blended[2], blended[3]}},
		{texture, texture, {_board_blend_one, _board_blend_zero, _board_blend_one, _board_blend_zero}},
		{texture, texture, {blended[0], blended[1], blended[2], blended[3]}},
		{texture, faded, {blended[0], blended[1], blended[2], blended[3]}},
		{constant_color, faded, {blended[0], blended[1], blended[2], blended[3]}},
	};
	if (mode >= 0 && mode < int16_t(sizeof(modes) / sizeof(modes[0])))
	{
		const mode_calls &calls = modes[mode];
		board_color_combine(calls.color.function, calls.color.factor, calls.color.local, calls.color.other, false);
		board_alpha_combine(calls.alpha.function, calls.alpha.factor, calls.alpha.local, calls.alpha.other, false);
		board_blend_function(calls.blend[0], calls.blend[1], calls.blend[2], calls.blend[3]);
	}
	else if (mode == _3dfx_mode_multiply)
		board_blend_function(_board_blend_zero, _board_blend_source_color, _board_blend_one, _board_blend_zero);
	else if (mode != NONE)
		vwarn(false, bounded_sprintf(temporary_text, "got bad 3dfx mode #%d", int(mode)));
	// Also kept for NONE, which sends nothing but makes the next mode count as new, and for a bad
	// mode, so that the warning is not repeated while the same one is asked for. The multiply mode
	// changes only the blend and keeps the combines of the mode before it.
	g.mode = mode;
}

void set_3dfx_palette(const uint16_t *shading_table)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	// Null means that the caller has no table of its own, so the current palette stays.
	if (!shading_table || shading_table == g.palette) return;
	g.palette = shading_table;
	uint32_t palette[BOARD_PALETTE_SIZE];
	// The table must hold at least BOARD_PALETTE_SIZE colours in the screen's format. The opaque
	// alpha added by the conversion is masked off, leaving 0x00RRGGBB.
	for (int32_t i = 0; i < BOARD_PALETTE_SIZE; ++i) palette[i] = argb_of_screen_color(shading_table[i]) & 0x00FFFFFFu;
	// The palette goes to the unit that holds the cached bitmap textures, the same choice as in
	// initialize_3dfx_rasterizer.
	board_download_palette(g.tmu_count > 1 ? 1 : 0, palette);
}

void set_3dfx_constant_color(uint32_t color)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	if (color == g.constant_color) return;
	g.constant_color = color;
	board_constant_color(color);
}

void set_3dfx_dither_mode(int32_t mode)
{
	render_3dfx_globals_data &g = render_3dfx_globals;
	if (mode == g.dither_mode) return;
	g.dither_mode = mode;
	board_dither_mode(mode);
}

// Only registers the function table and the device scan; the board is not touched until the
// table's initialize is called. The table is static, so the pointer stays valid for the whole run.
void install_3dfx_back_end(void)
{
	install_hardware_rasterizer_back_end(_rasterizer_3dfx, &render_3dfx_back_end);
	install_hardware_device_scan(scan_3dfx_devices);
}
