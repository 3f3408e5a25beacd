/*
 * Draws the game's world and its 2D layer through a graphics device, behind the table of
 * procedures that the hardware rasterizer dispatch calls. A view's surfaces are passed to drawers
 * that turn each one into device vertices, select a texture and draw a triangle fan; the bars'
 * tiles follow on top. The 2D routines build their vertices the same way and must run between the
 * begin and end of a scene. One global record mirrors the device's render mode, blending,
 * filtering and fog, so state changes have to go through the two setters at the end or the mirror
 * goes stale. Locking copies part of the frame into program memory and unlocking writes it back,
 * one lock at a time.
 */
#include "hardware/back_ends/direct3d_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/interface/interface.h"
#include "engine/map/mesh.h"
#include "hardware/back_ends/direct3d_setup.h"
#include "hardware/back_ends/direct3d_textures.h"
#include "hardware/back_ends/hardware_surfaces.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_graphics_device.h"
#include "platform/platform_screen.h"
#include "render/render_clip.h"
#include "render/render_maps.h"
#include "render/render_rasterize_private.h"
#include "render/render_surfaces.h"

namespace
{
// Every vertex gets the same z, so depth does not decide what covers what here: later draws land
// on earlier ones.
constexpr float VERTEX_Z = 0.5f;
// Pixel centres lie on whole coordinates, as the software rasterizer samples.
constexpr float PIXEL_CENTRE = 0.5f;

// The state shared by all routines below. `render_mode`, `blending` and `filtering` repeat what
// the device was last told, which lets the setters skip calls that change nothing.
struct direct3d_rasterizer_globals_data
{
	bool rasterizer_initialized;
	// Moved only by the begin and end of a scene and by initialization; the 2D routines and the
	// swap assert on it.
	int16_t state = _outside_render_begin;
	int16_t render_mode = int16_t(NONE);
	bool blending;
	bool filtering;
	// Says that the current map has fog, not that fog is on at this moment:
	// `set_direct3d_filtering` switches it on and off while this stays true.
	bool fog_set_up;
	bool suspended;
	bool square_textures;
	// Survives a dispose, so starting the rasterizer again does not register the exit procedure
	// twice.
	bool exit_procedure_registered;
	// The hardware screen bitmap record the renderer and the 2D layer are handed.
	bitmap_definition screen_bitmap;
	// The frame as the program reads and writes it while it is locked.
	uint16_t *locked_pixels;
	// Non-null exactly while the frame is locked; lock and unlock both test it.
	bitmap_definition *locked_bitmap;
	rectangle2d locked_rectangle;
	// Where the bars were last handed over (their tiles are drawn there).
	hardware_bar_places bars;
};
direct3d_rasterizer_globals_data direct3d_rasterizer_globals = {};

// Coordinates come in relative to the destination and leave relative to the frame: with a hardware
// origin of (100, 20), the point (10, 5) becomes (110, 25).
device_vertex make_vertex(
	const bitmap_definition *destination, float x, float y, float rhw, uint32_t diffuse, float u = 0.0f, float v = 0.0f)
{
	return {x + float(destination->hardware_origin_left), y + float(destination->hardware_origin_top), VERTEX_Z, rhw,
		diffuse, u, v};
}

// White with a varying alpha: modulating by it leaves the texture's colours alone and changes only
// how strongly they blend. A transparency of 0x8000 gives alpha 127, so 0x7FFFFFFF.
uint32_t diffuse_of_transparency(uint16_t transparency)
{
	return uint32_t(direct3d_transparency_alpha(transparency)) << 24 | 0x00FFFFFF;
}

void assert_drawing(void)
{
	const direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	vassert(g.state == _inside_render_begin, "state== _inside_render_begin");
	vassert(g.rasterizer_initialized, "rasterizer_initialized");
}

// Two triangles as a fan, going round from the top left by the bottom left. The default `rhw` of 1
// at all corners means no perspective, as flat 2D drawing needs, and the default range 0 to 1
// shows the whole texture.
void quad(const bitmap_definition *destination, float left, float top, float right, float bottom, uint32_t diffuse,
	float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1, float rhw = 1.0f)
{
	const device_vertex vertices[4] = {make_vertex(destination, left, top, rhw, diffuse, u0, v0),
		make_vertex(destination, left, bottom, rhw, diffuse, u0, v1),
		make_vertex(destination, right, bottom, rhw, diffuse, u1, v1),
		make_vertex(destination, right, top, rhw, diffuse, u1, v0)};
	draw_device_triangle_fan(vertices, 4);
}

// The bars' tiles, each a quad of its slot's texture.
void draw_bar_tiles(bool status_bar, const rectangle2d &bar)
{
	const int16_t header_index = status_bar ? _preallocated_status_bar : _preallocated_control_bar;
	int16_t width, height, rows, columns;
	get_preallocated_texture_layout(header_index, &width, &height, &rows, &columns);
	set_direct3d_filtering(false);
	set_direct3d_render_mode(_direct3d_render_texture);
	// Tiles are numbered row by row: with 3 columns, row 1 and column 2 is tile 5. The diffuse
	// alpha of 0 does not hide them, because this render mode takes the texture alone and has
	// blending off.
	for (int16_t i = 0; i < rows; ++i)
		for (int16_t j = 0; j < columns; ++j)
		{
			select_preallocated_texture(header_index, int16_t(i * columns + j));
			float left = float(bar.left + width * j), top = float(bar.top + height * i);
			quad(&direct3d_rasterizer_globals.screen_bitmap, left, top, left + width, top + height, 0x00FFFFFF);
		}
}

// Routines 0 and 2.
void draw_textured_polygon(view_data *view, render_surface *surface, const hardware_polygon &polygon,
	const surface_texture &texture, uint16_t transparency)
{
	bitmap_definition *bitmap = const_cast<bitmap_definition *>(texture.texture);
	device_vertex vertices[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
	const uint32_t diffuse = diffuse_of_transparency(transparency);
	for (int16_t i = 0; i < polygon.count; ++i)
	{
		const triangle_vertex_entry *corner = polygon.corners[i];
		// Corner coordinates are 16-bit fractions of the bitmap: 0 is one edge and 65535, which
		// becomes 1.0, the other.
		float u = float(corner->u) * (1.0f / 65535.0f);
		float v = float(corner->v) * (1.0f / 65535.0f);
		// On a device with square textures the bitmap may fill only part of its texture, so the
		// fraction is scaled down to that part. A bitmap 96 wide in a texture 128 wide turns u =
		// 1.0 into 0.75. The test for positive sides also keeps the division from meeting a zero.
		if (direct3d_rasterizer_globals.square_textures && bitmap->hardware_width > 0 && bitmap->hardware_height > 0)
		{
			u *= float(bitmap->width) / float(bitmap->hardware_width);
			v *= float(bitmap->height) / float(bitmap->hardware_height);
		}
		// The reciprocal depth goes into `rhw`, from which the device interpolates the texture
		// with correct perspective.
		vertices[i] = make_vertex(view->screen, float(corner->vertex->screen_x) + PIXEL_CENTRE,
			float(corner->vertex->screen_y) + PIXEL_CENTRE, hardware_reciprocal_depth(corner->vertex->view_z), diffuse,
			u, v);
	}
	set_direct3d_filtering(true);
	set_direct3d_render_mode(_direct3d_render_texture_color);
	// Without a texture the polygon is left out; drawing on would use whatever texture was
	// selected before.
	if (!select_direct3d_bitmap_texture(bitmap, texture.shading_table, surface->flags & _surface_translucent_flag))
		return;
	draw_device_triangle_fan(vertices, polygon.count);
}

// Routine 1: the mesh, textured with the landscape tile of its block.
void draw_landscape_polygon(
	view_data *view, const landscape_triangle_surface *landscape, const hardware_polygon &polygon)
{
	device_vertex vertices[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
	for (int16_t i = 0; i < polygon.count; ++i)
	{
		const triangle_vertex_entry *corner = polygon.corners[i];
		vertices[i] = make_vertex(view->screen, float(corner->vertex->screen_x) + PIXEL_CENTRE,
			float(corner->vertex->screen_y) + PIXEL_CENTRE, hardware_reciprocal_depth(corner->vertex->view_z),
			0x00FFFFFF, float(corner->u) * (1.0f / 65535.0f), float(corner->v) * (1.0f / 65535.0f));
	}
	// The cast keeps the identifier within 0 to 65535, so a block stored as a negative 16-bit
	// number still gives a positive one. The same value must be used for the lookup and the load,
	// or the tile would never be found again.
	int32_t identifier = uint16_t(landscape->texture_block);
	int16_t slot = find_preallocated_texture(_preallocated_landscape, identifier);
	if (slot == NONE)
	{
		// On a miss the tile is built directly in the buffer that belongs to the landscape
		// textures, which is why the load is passed no pixels and a pitch of 0. The slot it
		// returns is the one selected below.
		build_volatile_map_cell(landscape->texture_block, get_preallocated_texture_buffer(_preallocated_landscape));
		slot = load_preallocated_texture(_preallocated_landscape, int16_t(NONE), identifier, nullptr, 0);
	}
	select_preallocated_texture(_preallocated_landscape, slot);
	set_direct3d_filtering(true);
	// The mesh is opaque: this mode turns blending off, so the zero alpha in the vertices has no
	// effect.
	set_direct3d_render_mode(_direct3d_render_texture);
	draw_device_triangle_fan(vertices, polygon.count);
}

// Routine 5.
void draw_sprite(view_data *view, render_surface *surface, const hardware_rectangle &r, const surface_texture &texture,
	uint16_t transparency)
{
	bitmap_definition *bitmap = const_cast<bitmap_definition *>(texture.texture);
	if (!select_direct3d_bitmap_texture(bitmap, texture.shading_table, surface->flags & _surface_translucent_flag))
		return;
	// Mirroring and clipping are both settled in the texture range: the rectangle is already cut
	// to the view, and the amounts cut from each side shift the range so that the visible part
	// keeps its scale.
	int32_t u0, u1, v0, v1;
	get_direct3d_sprite_range(bitmap->width, bitmap->hardware_width, surface->flags & _surface_mirrored_flag, r.width,
		r.cut_left, r.cut_right, &u0, &u1);
	get_direct3d_sprite_range(bitmap->height, bitmap->hardware_height, surface->flags & _surface_flipped_flag, r.height,
		r.cut_top, r.cut_bottom, &v0, &v1);
	set_direct3d_filtering(true);
	set_direct3d_render_mode(_direct3d_render_texture_color);
	constexpr float scale = 1.0f / 65535.0f;
	quad(view->screen, float(r.left), float(r.top), float(r.right), float(r.bottom),
		diffuse_of_transparency(transparency), float(u0) * scale, float(v0) * scale, float(u1) * scale,
		float(v1) * scale, hardware_reciprocal_depth(surface->depth));
}

// Routine 6.
void draw_shaded_rectangle(view_data *view, const transparent_rectangle_surface *rectangle, const hardware_rectangle &r)
{
	// Colour components are 16-bit and keep their high byte. Red 0x8000 with green and blue 0 and
	// a transparency of 0x4000 gives alpha 191 and the diffuse 0xBF800000.
	uint32_t diffuse = uint32_t(direct3d_transparency_alpha(rectangle->transparency)) << 24 |
		uint32_t(rectangle->red >> 8) << 16 | uint32_t(rectangle->green >> 8) << 8 | uint32_t(rectangle->blue >> 8);
	set_direct3d_filtering(false);
	set_direct3d_render_mode(_direct3d_render_color);
	quad(view->screen, float(r.left), float(r.top), float(r.right), float(r.bottom), diffuse);
}

// Filled by position, so the order must match the structure's fields. The first drawer is null:
// this back end supplies none for it.
const hardware_surface_drawers direct3d_drawers = {
	nullptr, draw_textured_polygon, draw_landscape_polygon, draw_sprite, draw_shaded_rectangle};

// The memory a lock of the frame gives the program: the window's surface when
// the frame is its size (so what is drawn in the locked frame is what the
// window shows), else a buffer of the back end's.
uint16_t *frame_memory_of(int16_t width, int16_t height)
{
	// Lock and unlock both come here for the address, so it must give the same answer for both.
	// The private buffer is allocated at the first lock that needs it, sized for the frame of that
	// moment, and kept until the rasterizer is disposed.
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	if (width == PLATFORM_SCREEN_WIDTH && height == PLATFORM_SCREEN_HEIGHT)
		return reinterpret_cast<uint16_t *>(get_platform_screen_pixels());
	if (!g.locked_pixels)
		g.locked_pixels = static_cast<uint16_t *>(new_checked_pointer_here(int32_t(width) * height * 2));
	return g.locked_pixels;
}

// Takes down only the device layer, not the caches and fonts that `dispose_direct3d_rasterizer`
// handles.
void dispose_direct3d_at_exit(void)
{
	dispose_direct3d();
}

// The dispatch's table of this back end.
void get_direct3d_texture_format(int16_t *bit_depth, int16_t *encoding)
{
	// The device's formats must be known before they are asked about below. With both formats
	// supported, a 565 screen gets 565 textures and a 555 screen gets 555.
	set_direct3d_device_info();
	*bit_depth = 16;
	*encoding = pixel_format_supported(_direct3d_pixel_565) ? _bitmap_encoding_565 : _bitmap_encoding_555;
	// A 555 screen keeps its textures 555 when the device takes them, so the
	// shading tables (made for the screen) convert without loss.
	if (active_screen.encoding == _bitmap_encoding_555 && pixel_format_supported(_direct3d_pixel_555))
		*encoding = _bitmap_encoding_555;
}

// Notes where the bar stands before uploading it, since `render_direct3d_view` draws the tiles at
// the noted place. When the place is not accepted nothing is uploaded and the result is 0.
int32_t update_direct3d_bar(dialog_rasterization *bar, int16_t header_index)
{
	if (!note_hardware_bar_place(&direct3d_rasterizer_globals.bars, bar, header_index == _preallocated_status_bar))
		return 0;
	return upload_dialog_to_preallocated_textures(bar, header_index);
}

// `select_texture` does nothing because each textured routine here selects its own texture just
// before drawing.
const hardware_rasterizer_back_end direct3d_back_end = {
	.initialize = initialize_direct3d_rasterizer,
	.initialize_for_new_map = initialize_direct3d_rasterizer_for_new_map,
	.dispose = dispose_direct3d_rasterizer,
	.select_texture = [](bitmap_definition *) {},
	.get_screen_bitmap = get_direct3d_screen_bitmap,
	.lock_screen = lock_direct3d_screen,
	.unlock_screen = unlock_direct3d_screen,
	.swap_screen = swap_direct3d_screen,
	.update_status_bar = [](dialog_rasterization *bar) { return update_direct3d_bar(bar, _preallocated_status_bar); },
	.update_control_bar = [](dialog_rasterization *bar) { return update_direct3d_bar(bar, _preallocated_control_bar); },
	.system_cursor_usable = direct3d_system_cursor_usable,
	.copy_screen_to_bitmap = copy_direct3d_screen_to_bitmap,
	.get_texture_format = get_direct3d_texture_format,
	.get_format_cache = [] { return static_cast<void *>(nullptr); },
	.textures_must_be_square = [] { return direct3d_rasterizer_globals.square_textures; },
	.begin_scene = begin_direct3d_scene,
	.end_scene = end_direct3d_scene,
	.suspended = direct3d_suspended,
	.device_has_gamma_control = [](const screen_device *) { return direct3d_has_gamma_control(); },
	.device_has_fog =
		[](const screen_device *device)
	{
		// The answer comes from the device asked about, which need not be the one in use. A device
		// without data counts as having no fog.
		const direct3d_device_info *info = static_cast<const direct3d_device_info *>(device->device_data);
		return info && (info->flags & _direct3d_fog_flag);
	},
	.draw_character = draw_direct3d_character,
	.draw_line = draw_direct3d_line,
	.fill_rectangle = fill_direct3d_rectangle,
	.copy_bitmap = copy_bitmap_to_direct3d,
	.fill_polygon = fill_direct3d_polygon,
	.render_view = render_direct3d_view,
};
} // namespace

// Turns transparency round into alpha: 0 is opaque (255), 0x8000 gives 127 and 0xFFFF gives 0. The
// subtraction starts from 0x10000 rather than 0xFFFF so that 0 reaches the full 255.
uint8_t direct3d_transparency_alpha(uint16_t transparency)
{
	return uint8_t((255u * (0x10000u - transparency)) >> 16);
}

// Gives the start and end of one texture axis in 16-bit fractions. For a bitmap side of 64 in a
// texture side of 64 the span is 63 * 65536 / 64 = 64512. The shift is done in 64 bits so that a
// large side cannot overflow, and a texture side of 0 gives an empty span.
void get_direct3d_sprite_range(int32_t bitmap_side, int32_t hardware_side, bool reversed, int32_t size,
	int32_t clipped_start, int32_t clipped_end, int32_t *start, int32_t *end)
{
	// The range ends on the last texel's left edge.
	const int32_t span = hardware_side > 0 ? int32_t((int64_t(bitmap_side - 1) << 16) / hardware_side) : 0;
	get_hardware_sprite_range(span, reversed, size, clipped_start, clipped_end, start, end);
}

// Opens the device and brings the mirrored state in line with it. False means the device layer did
// not start; `rasterizer_initialized` is set only at the very end, so the routines that assert on
// it cannot run on a half-made rasterizer.
bool initialize_direct3d_rasterizer(void)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	set_direct3d_device_info();
	if (!initialize_direct3d()) return false;
	// The device starts with no blending, texture or fog, which is what
	// these say.
	g.filtering = false;
	// NONE matches none of the drawing modes, so the first draw is sure to set the device's
	// combine.
	g.render_mode = int16_t(NONE);
	g.blending = false;
	g.fog_set_up = false;
	g.state = _outside_render_begin;
	initialize_direct3d_render_states();
	if (!g.exit_procedure_registered)
	{
		register_exit_procedure_here(dispose_direct3d_at_exit);
		g.exit_procedure_registered = true;
	}
	initialize_preallocated_textures();
	initialize_direct3d_texture_caches();
	// The atlas's owner is interface font 1, when a map's interface is loaded.
	bitmap_definition *atlas = initialize_hardware_font_atlas();
	if (atlas)
	{
		// The atlas is uploaded here, and the call after it takes up the pending change, its
		// result unused, so that the first character drawn does not upload the same atlas again.
		load_preallocated_texture(_preallocated_font, 0, 0, bitmap_row_address(atlas, 0), atlas->bytes_per_row);
		get_hardware_font_bitmap_if_changed();
	}
	const direct3d_device_info *info = get_direct3d_device_info();
	g.square_textures = info && (info->flags & _direct3d_square_textures_flag);
	g.bars = {};
	clear_graphics_device(0);
	g.rasterizer_initialized = true;
	return true;
}

bool direct3d_rasterizer_initialized(void)
{
	return direct3d_rasterizer_globals.rasterizer_initialized;
}

// Undoes the initialization, and does nothing when there is none to undo. The order matters: a
// held lock is written back while the device still exists, the textures go before the device, and
// the flag is cleared last because unlocking asserts on it.
void dispose_direct3d_rasterizer(void)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	if (!g.rasterizer_initialized) return;
	if (g.locked_bitmap) unlock_direct3d_screen();
	dispose_hardware_font();
	dispose_direct3d_texture_caches();
	dispose_preallocated_textures();
	clear_direct3d_render_states();
	dispose_direct3d();
	if (g.locked_pixels) dispose_checked_pointer_here(g.locked_pixels);
	g.locked_pixels = nullptr;
	g.rasterizer_initialized = false;
}

// Run for each new map. The purge loop relies on every call lowering the texture count; otherwise
// it would not end.
void initialize_direct3d_rasterizer_for_new_map(void)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	// The map's textures are made again for its own collections.
	if (g.rasterizer_initialized)
		while (get_direct3d_texture_count() > 0) purge_direct3d_texture(NONE);
	float density;
	uint32_t color;
	if (get_hardware_map_fog(&density, &color))
	{
		set_device_fog(true, color, density);
		g.fog_set_up = true;
		// Clearing the mirror first makes the next call a real change; if filtering were already
		// on, it would return at once and skip the fog settings taken from the mesh header.
		g.filtering = false;
		set_direct3d_filtering(true);
	}
	else
	{
		set_device_fog(false, 0, 0.0f);
		g.fog_set_up = false;
	}
}

// Begin and end only move the state and assert that they alternate; scenes do not nest.
void begin_direct3d_scene(void)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	vassert(g.state == _outside_render_begin, "state== _outside_render_begin");
	g.state = _inside_render_begin;
}

void end_direct3d_scene(void)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	vassert(g.state == _inside_render_begin, "state== _inside_render_begin");
	g.state = _outside_render_begin;
}

void render_direct3d_view(view_data *view, surface_list *surfaces)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	vassert(g.rasterizer_initialized, "rasterizer_initialized");
	// Must come before the surfaces are drawn: once invalidated, the landscape tiles are missed by
	// their lookup and built again from the changed colour map.
	if (volatile_color_map_changed()) invalidate_preallocated_textures(_preallocated_landscape);
	draw_hardware_surfaces(view, surfaces, &direct3d_drawers);
	// Drawn after the surfaces, so the bars cover the world beneath them.
	draw_shown_hardware_bars(&g.bars, draw_bar_tiles);
}

// There is a single record for the screen, so a second call describes its rectangle over the
// first. `draw_bar_tiles` takes its origin from the same record.
bitmap_definition *get_direct3d_screen_bitmap(const rectangle2d *rectangle)
{
	return describe_hardware_screen_bitmap(
		&direct3d_rasterizer_globals.screen_bitmap, rectangle, _bitmap_encoding_direct3d_screen);
}

// Gives the program a bitmap over part of the frame, or null. The rectangle must be non-empty and
// lie wholly inside the frame, and no other lock may be held. Changes reach the device only
// through `unlock_direct3d_screen`.
bitmap_definition *lock_direct3d_screen(const rectangle2d *rectangle)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	vassert(g.rasterizer_initialized, "lpddsRender");
	const int16_t width = get_graphics_device_width(), height = get_graphics_device_height();
	if (g.locked_bitmap || rectangle->left < 0 || rectangle->top < 0 || rectangle->right > width ||
		rectangle->bottom > height || rectangle->left >= rectangle->right || rectangle->top >= rectangle->bottom)
	{
		report_direct3d_error(
			"IDirectDrawSurface4_Lock", g.locked_bitmap ? _direct_draw_surface_busy : _direct_draw_invalid_rectangle);
		return nullptr;
	}
	uint16_t *frame_memory = frame_memory_of(width, height);
	if (!frame_memory) return nullptr;
	const bool as_565 = active_screen.encoding == _bitmap_encoding_565;
	const int32_t pitch = width * 2;
	// The bitmap points into memory laid out as the whole frame, so its rows are a full frame
	// width apart. In a frame 640 wide, a rectangle at left 20 and top 10 starts at pixel 6420
	// with a pitch of 1280 bytes.
	uint16_t *first = frame_memory + size_t(rectangle->top) * size_t(width) + size_t(rectangle->left);
	const int16_t rect_width = int16_t(rectangle->right - rectangle->left);
	const int16_t rect_height = int16_t(rectangle->bottom - rectangle->top);
	// The frame's memory as the program sees it: what was drawn so far.
	read_graphics_device_pixels(rectangle->left, rectangle->top, rect_width, rect_height, first, pitch, as_565);
	g.locked_bitmap = new_locked_screen_bitmap(rectangle, int16_t(pitch), reinterpret_cast<uint8_t *>(first));
	if (!g.locked_bitmap) return nullptr;
	g.locked_rectangle = *rectangle;
	return g.locked_bitmap;
}

void unlock_direct3d_screen(void)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	vassert(g.rasterizer_initialized, "lpddsRender");
	if (!g.locked_bitmap)
	{
		report_direct3d_error("IDirectDrawSurface4_Unlock", _direct_draw_not_locked);
		return;
	}
	const rectangle2d &r = g.locked_rectangle;
	const int16_t width = get_graphics_device_width();
	// Finds the same first pixel as the lock did, from the rectangle saved then; the caller's own
	// rectangle may be gone by now.
	const uint16_t *first =
		frame_memory_of(width, get_graphics_device_height()) + size_t(r.top) * size_t(width) + size_t(r.left);
	write_graphics_device_pixels(r.left, r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top), first, width * 2,
		active_screen.encoding == _bitmap_encoding_565);
	dispose_bitmap(g.locked_bitmap);
	g.locked_bitmap = nullptr;
}

// Copies the smaller of the rectangle and the destination, from the top left. It reads one row at
// a time because the destination's rows are found through `bitmap_row_address` and need not be
// packed. A failed read stops the copy: earlier rows stay written and the encoding is left as it
// was.
void copy_direct3d_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *destination)
{
	const int16_t width = int16_t(std::min<int32_t>(rectangle->right - rectangle->left, destination->width));
	const int16_t height = int16_t(std::min<int32_t>(rectangle->bottom - rectangle->top, destination->height));
	if (width <= 0 || height <= 0) return;
	const bool as_565 = active_screen.encoding == _bitmap_encoding_565;
	for (int16_t y = 0; y < height; ++y)
	{
		uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(destination, y));
		if (!read_graphics_device_pixels(
				rectangle->left, int16_t(rectangle->top + y), width, 1, row, width * 2, as_565))
		{
			report_direct3d_error("IDirectDrawSurface4_Lock", _direct_draw_surface_lost);
			return;
		}
	}
	destination->encoding = active_screen.encoding;
}

void swap_direct3d_screen(void)
{
	vassert(direct3d_rasterizer_globals.state == _outside_render_begin, "state== _outside_render_begin");
	finish_graphics_device();
}

void draw_direct3d_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height)
{
	assert_drawing();
	int16_t atlas_x = 0, atlas_y = 0;
	// The position is asked for before the atlas is checked for changes, so that any change made
	// in finding it is uploaded before the quad is drawn. A character without a place in the atlas
	// is skipped.
	if (get_hardware_character_position(character, &atlas_x, &atlas_y) == NONE) return;
	bitmap_definition *atlas = get_hardware_font_bitmap_if_changed();
	if (atlas) load_preallocated_texture(_preallocated_font, 0, 0, bitmap_row_address(atlas, 0), atlas->bytes_per_row);
	// Atlas positions are in texels of a 256-texel side: x = 64 becomes 0.25.
	constexpr float step = 1.0f / 256.0f;
	float u0 = float(atlas_x + u_offset) * step, v0 = float(atlas_y + v_offset) * step;
	select_preallocated_texture(_preallocated_font, 0);
	set_direct3d_filtering(true);
	set_direct3d_render_mode(_direct3d_render_texture_color);
	quad(destination, float(x), float(y), float(x + width), float(y + height), argb_of_screen_color(color), u0, v0,
		u0 + float(width) * step, v0 + float(height) * step);
}

void draw_direct3d_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to)
{
	assert_drawing();
	set_direct3d_filtering(false);
	set_direct3d_render_mode(_direct3d_render_color);
	uint32_t diffuse = argb_of_screen_color(color);
	// Line ends are moved to the middle of their pixels. The filled rectangle below needs no such
	// shift, since its coordinates are edges: left 10 and right 12 cover pixels 10 and 11.
	const device_vertex line[2] = {
		make_vertex(destination, float(from->x) + PIXEL_CENTRE, float(from->y) + PIXEL_CENTRE, 1.0f, diffuse),
		make_vertex(destination, float(to->x) + PIXEL_CENTRE, float(to->y) + PIXEL_CENTRE, 1.0f, diffuse)};
	draw_device_lines(line, 2);
}

// The parameters run left, right, top, bottom, while `quad` takes left, top, right, bottom.
void fill_direct3d_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom)
{
	assert_drawing();
	set_direct3d_filtering(false);
	set_direct3d_render_mode(_direct3d_render_color);
	quad(destination, left, top, right, bottom, argb_of_screen_color(color));
}

// Copies at the source's own size, without scaling: the quad is as large as the source rectangle.
// Nothing is drawn when the texture cannot be selected.
void copy_bitmap_to_direct3d(bitmap_definition *destination, bitmap_definition *source, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *destination_point, uint16_t transparency)
{
	assert_drawing();
	set_direct3d_filtering(false);
	set_direct3d_render_mode(_direct3d_render_texture_color);
	if (!select_direct3d_bitmap_texture(source, shading_table, false)) return;
	// An edge as a fraction of the texture's side: 32 of 128 is 16384, about 0.25. An edge equal
	// to the side would give 0x10000 and is held at 0xFFFF, which is exactly 1.0 after scaling.
	auto fraction = [](int32_t edge, int32_t side)
	{ return float(std::clamp<int32_t>(side > 0 ? (edge << 16) / side : 0, 0, 0xFFFF)) * (1.0f / 65535.0f); };
	const int16_t width = int16_t(source_rectangle->right - source_rectangle->left);
	const int16_t height = int16_t(source_rectangle->bottom - source_rectangle->top);
	quad(destination, destination_point->x, destination_point->y, float(destination_point->x + width),
		float(destination_point->y + height), diffuse_of_transparency(transparency),
		fraction(source_rectangle->left, source->hardware_width),
		fraction(source_rectangle->top, source->hardware_height),
		fraction(source_rectangle->right, source->hardware_width),
		fraction(source_rectangle->bottom, source->hardware_height));
}

void fill_direct3d_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count)
{
	assert_drawing();
	// Checked before the loop, which writes `count` vertices into an array of fixed size.
	if (!hardware_polygon_fits(destination, points, count)) return;
	device_vertex vertices[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
	const uint32_t diffuse = argb_of_screen_color(color);
	for (int16_t i = 0; i < count; ++i) vertices[i] = make_vertex(destination, points[i].x, points[i].y, 1.0f, diffuse);
	set_direct3d_filtering(false);
	set_direct3d_render_mode(_direct3d_render_color);
	draw_device_triangle_fan(vertices, count);
}

void restore_direct3d_surfaces(void)
{
	// The device layer's frame and textures are never lost; the textures are
	// made again on their next use, as after a loss.
	while (get_direct3d_texture_count() > 0) purge_direct3d_texture(NONE);
}

// Only the step from suspended to running drops the textures, and only with a rasterizer in place;
// repeating the same value does nothing more.
void set_direct3d_suspended(bool suspended)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	if (g.suspended && !suspended && g.rasterizer_initialized) restore_direct3d_surfaces();
	g.suspended = suspended;
}

bool direct3d_suspended(void)
{
	return direct3d_rasterizer_globals.suspended;
}

// Sets how texture and vertex colour combine and whether the result blends. Asking for the current
// mode returns at once, so code that changes the combine directly would leave later draws in the
// wrong mode.
void set_direct3d_render_mode(int16_t mode)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	if (mode == g.render_mode) return;
	switch (mode)
	{
	case _direct3d_render_texture:
		set_device_combine(_device_combine_texture);
		if (g.blending) set_device_blending(false), g.blending = false;
		break;
	case _direct3d_render_color:
		// Plain colour drawing drops the selected texture, so a textured draw after it has to
		// select its own again.
		select_device_texture(0);
		set_device_combine(_device_combine_color);
		if (!g.blending) set_device_blending(true), g.blending = true;
		break;
	case _direct3d_render_texture_color:
		set_device_combine(_device_combine_modulate);
		if (!g.blending) set_device_blending(true), g.blending = true;
		break;
	case NONE:
		g.blending = false;
		set_device_blending(false);
		break;
	default: vwarn(false, "got bad render mode"); break;
	}
	g.render_mode = mode;
}

// Filtering and fog change together on a map with fog: turning filtering off for a draw also takes
// it out of the fog. Since an unchanged value returns early, new fog settings take effect only at
// the next real change.
void set_direct3d_filtering(bool on)
{
	direct3d_rasterizer_globals_data &g = direct3d_rasterizer_globals;
	if (on == g.filtering) return;
	if (g.fog_set_up)
	{
		// Between maps (the menus draw in 2D) there is no mesh and no fog.
		const mesh_header *header = mesh_is_loaded() ? get_mesh_header() : nullptr;
		if (on && header)
		{
			// Packs the three components into one colour, first component highest: 200, 100, 50
			// becomes 0xC86432. The clamp keeps an out-of-range component from spilling into its
			// neighbours.
			uint32_t color = 0;
			for (int i = 0; i < 3; ++i)
				color = color << 8 | uint32_t(std::clamp<int16_t>(header->fog_color[i], 0, 255));
			set_device_fog(true, color, header->fog_density);
		}
		else
			set_device_fog(false, 0, 0.0f);
	}
	set_device_filtering(on);
	g.filtering = on;
}

// Only registers the table and the device scan; no device is opened here. The game calls it before
// it sets its screen mode, so the back end is there to be chosen.
void install_direct3d_back_end(void)
{
	install_hardware_rasterizer_back_end(_rasterizer_direct3d, &direct3d_back_end);
	install_hardware_device_scan(enumerate_direct3d_devices);
}
