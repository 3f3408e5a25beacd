/*
 * Drives a Rendition Verite board behind the hardware rasterizer interface, through a table of
 * functions handed to the dispatch. Starting binds the libraries, creates the frame and the
 * double-buffered display surface, then sets the context and the remembered state in Red to their
 * starting values; disposal works back from there and unbinds the libraries last. Drawing goes to
 * the context as commands, so locking or copying the back buffer flushes them first, and a swap
 * ends by flushing and waiting. Interface bars are kept as pixel copies when uploaded, so that
 * they can be written again over a later scene.
 */
#include "rendition/hardware_rendition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/back_ends/hardware_surfaces.h"
#include "hardware/hardware_rasterizers.h"
#include "rendition/internal_rendition.h"
#include "rendition/render_rendition.h"
#include "rendition/rlframe.h"
#include "rendition/utilities_rendition.h"

rendition_globals_data Red = {};

namespace
{
// A bar's pixels as last handed over, and where the bar is.
struct rendition_bar
{
	std::vector<uint8_t> pixels;
	// The stored rows keep the whole width of the dialog's bitmap, so this can exceed width * 2.
	int32_t bytes_per_row;
	int16_t left, top, width, height;
};

struct hardware_rendition_globals_data
{
	bitmap_definition screen_bitmap;
	// Non-null while a lock made by lock_rendition_back_buffer is held; it doubles as the flag
	// that refuses a second lock.
	bitmap_definition *locked_bitmap;
	rendition_bar status_bar, control_bar;
	// Stays set through a dispose, so starting the back end again does not register the exit
	// procedure twice.
	bool exit_procedure_registered;
};
hardware_rendition_globals_data hardware_rendition_globals = {};

const int16_t rendition_resolutions[][2] = {{640, 480}, {800, 600}};

[[noreturn]] void fail_start(const char *reason)
{
	dispose_rendition_rasterizer();
	char report[128];
	std::snprintf(report, sizeof(report), "RRedline Error: %s", reason);
	vhalt(report);
}

// The cached setters in the drawing code skip a call whose value equals the one remembered here,
// so these values have to agree with what the freshly initialised context holds. A wrong one would
// suppress the first real change to that value.
void set_start_state(void)
{
	Red.current_texture = nullptr;
	Red.source_format = 0;
	Red.source_function = 0;
	Red.source_filter = 1;
	Red.chroma_key = 0;
	Red.transparency_rejection = 0;
	Red.blending = 0;
	Red.foreground_color = 0;
}

void set_context_defaults(v_context context)
{
	VL_ContextInit(context);
	VL_InstallDstBuffer(context, Red.display_surface);
	VL_SetBlendSrcFunc(context, 2);
	VL_SetBlendDstFunc(context, 3);
	VL_SetChromaMask(context, 0xFFFF, 4);
	VL_SetChromaColor(context, RENDITION_CHROMA_COLOR, 4);
	VL_SetAlphaThreshold(context, 127);
	VL_SetSOffset(context, -0x8000);
	VL_SetTOffset(context, -0x8000);
	VL_SetUClamp(context, 1);
	VL_SetVClamp(context, 1);
}

// Writes a bar's pixels into the back buffer at the bar's place, through
// locked memory.
void write_bar(const rendition_bar &bar)
{
	if (!Red.frame || bar.pixels.empty()) return;
	const uint32_t size = uint32_t(bar.bytes_per_row) * uint32_t(bar.height);
	// The write takes its pixels from the frame's locked memory, so the kept copy is copied there
	// first; on a null return the bar is skipped this time.
	uint8_t *staging = reserve_load_space(Red.frame, size);
	if (!staging) return;
	std::memcpy(staging, bar.pixels.data(), size);
	// Buffer 1 is the back buffer and a pixel takes two bytes: with lines of 1280 bytes, a bar at
	// left 10, top 320 starts 320 * 1280 + 20 = 409620 bytes in.
	const v_board_address back = V_GetBufferAddress(Red.display_surface->buffer_group, 1);
	VL_MemWriteRect(rendition_context(),
		back + uint32_t(bar.top) * uint32_t(Red.display_line_bytes) + uint32_t(bar.left) * 2,
		uint32_t(Red.display_line_bytes), Red.frame->locked_memory, staging, 4, uint32_t(bar.bytes_per_row),
		uint32_t(bar.width), uint32_t(bar.height));
	mark_command_buffer_loads(Red.frame);
}

// Keeps a copy of the bar's pixels and writes it to the back buffer at once. `where` gives only
// the size; the position comes from the rasterization. The early exits also return 1 and leave the
// previous copy as it was, so a rejected upload does not blank the bar.
int32_t upload_bar(dialog_rasterization *rasterization, bool shown, const rectangle2d &where, rendition_bar *bar)
{
	if (!shown || !rasterization || !rasterization->bitmap) return 1;
	const bitmap_definition *bitmap = rasterization->bitmap;
	const int16_t width = int16_t(where.right - where.left), height = int16_t(where.bottom - where.top);
	if (width <= 0 || height <= 0 || bitmap->width < width || bitmap->height < height) return 1;
	assertion(bitmap->bytes_per_row == bitmap->width * 2);
	assertion((bitmap->bytes_per_row & 0x3) == 0);
	// The bar goes where it is on the screen, within the back buffer.
	const int16_t left = std::max<int16_t>(rasterization->left, 0), top = std::max<int16_t>(rasterization->top, 0);
	// Negative positions have become 0 by now, but a bar is not cut at the far edges: at left 500
	// and width 200 it ends at 700, so a 640-wide screen refuses it.
	if (left + width > active_screen.width || top + height > active_screen.height) return 1;
	bar->bytes_per_row = bitmap->bytes_per_row;
	bar->left = left, bar->top = top, bar->width = width, bar->height = height;
	bar->pixels.resize(size_t(bar->bytes_per_row) * size_t(height));
	for (int16_t y = 0; y < height; ++y)
		std::memcpy(bar->pixels.data() + size_t(y) * size_t(bar->bytes_per_row), bitmap_row_address(bitmap, y),
			size_t(bar->bytes_per_row));
	write_bar(*bar);
	return 1;
}

void dispose_rendition_at_exit(void)
{
	dispose_rendition_rasterizer();
}

const hardware_rasterizer_back_end rendition_back_end = {
	.initialize =
		[]
	{
		// A failed start halts the program instead of returning, so there is no false to report.
		initialize_rendition_rasterizer();
		return true;
	},
	.initialize_for_new_map = forget_rendition_shaded_textures,
	.dispose = dispose_rendition_rasterizer,
	.select_texture = [](bitmap_definition *) {},
	.get_screen_bitmap = get_rendition_screen_bitmap,
	.lock_screen = lock_rendition_back_buffer,
	.unlock_screen = unlock_rendition_back_buffer,
	.swap_screen = swap_rendition_buffers,
	.update_status_bar = upload_rendition_status_bar,
	.update_control_bar = upload_rendition_control_bar,
	.system_cursor_usable = [] { return true; },
	.copy_screen_to_bitmap = copy_rendition_screen_to_bitmap,
	.get_texture_format =
		[](int16_t *bit_depth, int16_t *encoding)
	{
		*bit_depth = 16;
		*encoding = active_screen.encoding;
	},
	.get_format_cache = [] { return static_cast<void *>(nullptr); },
	.textures_must_be_square = [] { return false; },
	.begin_scene = [] {},
	.end_scene = [] {},
	.suspended = [] { return false; },
	.device_has_gamma_control = [](const screen_device *) { return false; },
	.device_has_fog = [](const screen_device *) { return false; },
	.draw_character = draw_rendition_character,
	.draw_line = draw_rendition_line,
	.fill_rectangle = fill_rendition_rectangle,
	.copy_bitmap = draw_rendition_bitmap,
	.fill_polygon = fill_rendition_polygon,
	.render_view = render_rendition_view,
};
} // namespace

v_context rendition_context(void)
{
	return rendition_frame_context(Red.frame);
}

int32_t rendition_color_format(void)
{
	return active_screen.encoding == _bitmap_encoding_555 ? _vl_format_555 : _vl_format_565;
}

void initialize_rendition_rasterizer(void)
{
	hardware_rendition_globals_data &g = hardware_rendition_globals;
	Red.frame = nullptr;
	Red.display_surface = nullptr;
	if (!bind_verite_library() || !bind_redline_library()) fail_start("Cannot link");
	if (V_RegisterErrorHandler(verite_error_handler) != V_SUCCESS)
		fail_start("Failed to register Verite error handler");
	if (VL_RegisterErrorHandler(rredline_error_handler) != VL_SUCCESS)
		fail_start("Failed to register RRedline error handler");
	set_framework_error_handler(rredline_framework_error_handler, nullptr);
	v_board_info board = {};
	if (V_EnumVeriteBoards(nullptr, 1, &board) != V_SUCCESS) fail_start("No Verite hardware available");
	Red.frame = new_rendition_frame(nullptr, nullptr);
	if (!Red.frame) fail_start("No Verite hardware available");
	Red.started = true;

	const int16_t width = active_screen.width, height = active_screen.height;
	V_SetDisplayType(Red.frame->board, 2);
	V_SetDisplayMode(Red.frame->board, uint32_t(width), uint32_t(height), 16, 60);
	VL_CreateSurface(Red.frame->board, &Red.display_surface, 2, 2, uint32_t(rendition_color_format()), uint32_t(width),
		uint32_t(height));
	// The line length is asked of the board, since it need not equal width * 2; the bar and lock
	// addresses are computed from it.
	Red.display_line_bytes = int32_t(V_GetBufferLinebytes(Red.display_surface->buffer_group, 1));

	allocate_surface_cache(Red.frame);
	allocate_landscape_surfaces();
	initialize_font_surface();
	mark_permanent_surfaces(Red.frame);
	initialize_rendition_format_cache();

	set_context_defaults(rendition_context());
	set_start_state();
	g.status_bar = {};
	g.control_bar = {};
	if (!g.exit_procedure_registered)
	{
		register_exit_procedure_here(dispose_rendition_at_exit);
		g.exit_procedure_registered = true;
	}
}

bool rendition_rasterizer_started(void)
{
	return Red.started;
}

void dispose_rendition_rasterizer(void)
{
	hardware_rendition_globals_data &g = hardware_rendition_globals;
	if (g.locked_bitmap)
	{
		dispose_bitmap(g.locked_bitmap);
		g.locked_bitmap = nullptr;
	}
	if (Red.font_surface) dispose_font_surface();
	dispose_rendition_format_cache();
	dispose_landscape_surfaces();
	// Destroying the surface needs the board, so it comes before the frame is disposed.
	if (Red.display_surface && Red.frame) VL_DestroySurface(Red.frame->board, Red.display_surface);
	Red.display_surface = nullptr;
	// Taken from the record first: an error raised while the frame goes is
	// the recursive one, and finds no frame to dispose again.
	rendition_frame *frame = Red.frame;
	Red.frame = nullptr;
	if (frame) dispose_rendition_frame(frame);
	Red.current_texture = nullptr;
	// Unbound in the reverse order of binding, after the surface and the frame that were made
	// through them are gone.
	unbind_redline_library();
	unbind_verite_library();
	Red.started = false;
}

bitmap_definition *get_rendition_screen_bitmap(const rectangle2d *rectangle)
{
	return describe_hardware_screen_bitmap(
		&hardware_rendition_globals.screen_bitmap, rectangle, _bitmap_encoding_rendition_screen);
}

bitmap_definition *lock_rendition_back_buffer(const rectangle2d *rectangle)
{
	hardware_rendition_globals_data &g = hardware_rendition_globals;
	// One lock at a time, and only for a non-empty rectangle wholly inside the screen. Right and
	// bottom are exclusive, so 640 is a valid right edge on a 640-wide screen.
	if (!Red.frame || g.locked_bitmap || rectangle->left < 0 || rectangle->top < 0 ||
		rectangle->right > active_screen.width || rectangle->bottom > active_screen.height ||
		rectangle->left >= rectangle->right || rectangle->top >= rectangle->bottom)
		return nullptr;
	// Queued drawing reaches the buffer first.
	flush_rendition_frame(Red.frame);
	uint8_t *base = V_LockBuffer(Red.frame->board, Red.display_surface->buffer_group, 1);
	if (!base) return nullptr;
	uint8_t *first = base + size_t(rectangle->top) * size_t(Red.display_line_bytes) + size_t(rectangle->left) * 2;
	g.locked_bitmap = new_locked_screen_bitmap(rectangle, int16_t(Red.display_line_bytes), first);
	// Without a bitmap the caller gets null and has nothing to unlock, so the buffer is released
	// here.
	if (!g.locked_bitmap) V_UnlockBuffer(Red.frame->board, Red.display_surface->buffer_group, 1);
	return g.locked_bitmap;
}

void unlock_rendition_back_buffer(void)
{
	hardware_rendition_globals_data &g = hardware_rendition_globals;
	if (!Red.frame) return;
	V_UnlockBuffer(Red.frame->board, Red.display_surface->buffer_group, 1);
	if (g.locked_bitmap) dispose_bitmap(g.locked_bitmap);
	g.locked_bitmap = nullptr;
}

void copy_rendition_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *bitmap)
{
	if (!Red.frame) return;
	// A lock the caller already holds must survive the copy, so the buffer is released at the end
	// only if it was free on entry.
	const bool was_locked = hardware_rendition_globals.locked_bitmap != nullptr;
	flush_rendition_frame(Red.frame);
	const uint8_t *base = V_LockBuffer(Red.frame->board, Red.display_surface->buffer_group, 1);
	if (!base) return;
	// The smaller of the two sizes is copied: from 640 by 480 into a 320 by 200 bitmap go 200 rows
	// of 640 bytes. A negative width copies no bytes.
	const int32_t width = std::min<int32_t>(rectangle->right - rectangle->left, bitmap->width);
	const int32_t height = std::min<int32_t>(rectangle->bottom - rectangle->top, bitmap->height);
	for (int32_t y = 0; y < height; ++y)
		std::memcpy(bitmap_row_address(bitmap, y),
			base + size_t(rectangle->top + y) * size_t(Red.display_line_bytes) + size_t(rectangle->left) * 2,
			size_t(std::max(width, 0)) * 2);
	if (!was_locked) V_UnlockBuffer(Red.frame->board, Red.display_surface->buffer_group, 1);
	// The pixels are copied raw, so the bitmap takes on the screen's encoding.
	bitmap->encoding = active_screen.encoding;
}

void swap_rendition_buffers(void)
{
	if (!Red.frame) return;
	// The swap and the wait for it go to the context first, so that the flush in
	// end_rendition_frame sends them with the frame's drawing.
	VL_SwapDisplaySurface(rendition_context(), Red.display_surface);
	VL_WaitForDisplaySwitch(rendition_context());
	end_rendition_frame();
}

void end_rendition_frame(void)
{
	// Needs a frame to exist; swap_rendition_buffers checks that before calling. The wait follows
	// the flush because it would otherwise be waiting on commands still unsent.
	add_frames_to_command_buffer(Red.frame, 1);
	flush_rendition_frame(Red.frame);
	wait_for_frames(Red.frame, 1);
}

int32_t upload_rendition_status_bar(dialog_rasterization *rasterization)
{
	rectangle2d where = {};
	const bool shown = get_hardware_status_bar_rectangle(&where);
	return upload_bar(rasterization, shown, where, &hardware_rendition_globals.status_bar);
}

int32_t upload_rendition_control_bar(dialog_rasterization *rasterization)
{
	rectangle2d where = {};
	const bool shown = get_hardware_control_bar_rectangle(&where);
	return upload_bar(rasterization, shown, where, &hardware_rendition_globals.control_bar);
}

// The bars over the scene: the world view runs under them, so a frame's
// surfaces would cover them otherwise.
void write_rendition_bars(void)
{
	hardware_rendition_globals_data &g = hardware_rendition_globals;
	// Null is passed because just the answer shown or hidden matters: a bar's record carries its
	// own place. A hidden bar keeps its pixels for when it is shown again.
	if (get_hardware_status_bar_rectangle(nullptr)) write_bar(g.status_bar);
	if (get_hardware_control_bar_rectangle(nullptr)) write_bar(g.control_bar);
}

void enumerate_rendition_devices(void)
{
	// A successful probe leaves both libraries bound, so they are unbound below; a failed one has
	// already seen to that itself. The real start binds them again.
	if (!probe_rendition_hardware())
	{
		log_message(__FILE_NAME__, __LINE__, "no Rendition device: %s", get_rendition_library_error());
		return;
	}
	unbind_redline_library();
	unbind_verite_library();
	screen_device device = {};
	device.rasterizer_code = _rasterizer_rendition;
	std::snprintf(device.name, sizeof(device.name), "Rendition Verite");
	for (const auto &resolution : rendition_resolutions)
	{
		if (!resolution_supported(resolution[0], resolution[1])) continue;
		device.modes[device.mode_count++] = {0, resolution[0], resolution[1], 16, 60};
	}
	if (!device.mode_count)
	{
		log_message(__FILE_NAME__, __LINE__, "\tCouldn't find any valid display modes for %s", device.name);
		return;
	}
	if (get_screen_device_count() < MAXIMUM_SCREEN_DEVICES) add_screen_device(&device);
}

void install_rendition_back_end(void)
{
	install_hardware_rasterizer_back_end(_rasterizer_rendition, &rendition_back_end);
	install_hardware_device_scan(enumerate_rendition_devices);
}
