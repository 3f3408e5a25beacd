/*
 * Starts the board layer, lists its boards as screen devices, and opens and closes the window of
 * the board in use, all through one shared record, setup_3dfx_globals. A scan starts the layer if
 * needed, then fills one board record per device; the device keeps a pointer to that record, and
 * get_active_glide_board follows the pointer back from active_screen. So a scan has to come before
 * a window can be opened, and active_screen must name a 3dfx device by then. Shutting down runs
 * the other way: window first, then the board layer.
 */
#include "hardware/back_ends/setup_3dfx.h"

#include <cstdio>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "platform/platform_3dfx_board.h"

namespace
{
struct setup_3dfx_globals_data
{
	bool available; // the board layer started and reported a board
	bool initialised;
	// True until a start has been attempted, and again after dispose_glide; while it is false
	// initialize_glide just repeats its last answer.
	bool first_call = true;
	bool exit_procedure_registered;
	// Screen devices point into this array, so a new scan rewrites the records under any device
	// kept from an earlier one.
	glide_board boards[MAXIMUM_GLIDE_BOARDS];
	int16_t board_count; // usable boards found by the last scan
	bool window_open;
	bool suspended;
	int16_t tmu_count; // of the board whose window is open
};
setup_3dfx_globals_data setup_3dfx_globals = {};

const char *type_word_of_revision(int32_t revision)
{
	switch (revision)
	{
	case 0: return "Voodoo";
	case 1: return "Voodoo2";
	case 0x10: return "Banshee";
	case 0x110: return "Voodoo3";
	}
	return "";
}

// One board of the layer's list as a device record; true when it has a mode.
bool describe_board(const board_configuration &configuration, int32_t index, screen_device *device)
{
	setup_3dfx_globals_data &g = setup_3dfx_globals;
	const board_description &description = configuration.boards[index];
	// The slot is claimed only when scan_3dfx_devices raises board_count, so a board turned down
	// here is overwritten by the next one. The caller must make sure a slot is left.
	glide_board &board = g.boards[g.board_count];
	board = {};
	board.board_index = int16_t(index);
	*device = {};
	device->rasterizer_code = _rasterizer_3dfx;
	device->device_data = &board;
	const char *type_word = "", *second_word = "";
	float frame_buffer = 0.0f;
	switch (description.type)
	{
	case _board_type_voodoo_rush:
		type_word = "Rush";
		frame_buffer = float(description.frame_buffer_megabytes);
		board.is_voodoo_rush = 1;
		board.tmu_count = int16_t(description.texel_units);
		break;
	case _board_type_voodoo:
	case _board_type_voodoo_later:
		frame_buffer = float(description.frame_buffer_megabytes);
		// The revision sits above the low 8 bits: 0x11000 gives 0x110, a Voodoo3.
		type_word = type_word_of_revision(int32_t((description.fbi_revision >> 8) & 0xFFF));
		board.sli = description.sli ? 1 : 0;
		board.tmu_count = int16_t(description.texel_units);
		if (board.sli) second_word = "SLI";
		break;
	default:
		// An unknown kind carries no sizes of its own: it gets no mode.
		log_message(nullptr, -1, "\tUnknown Voodoo card type %d", int(description.type));
		break;
	}
	// With several boards in the layer's list the name carries a number, counted over the boards
	// kept so far. If the first board is turned down, the second is still #1, while its
	// board_index stays 1.
	if (configuration.board_count == 1)
		std::snprintf(device->name, sizeof(device->name), "3Dfx %s %s", type_word, second_word);
	else
		std::snprintf(
			device->name, sizeof(device->name), "3Dfx #%d %s %s", int(g.board_count + 1), type_word, second_word);
	if (board.is_voodoo_rush) log_message(nullptr, -1, "\t%s card is a Voodoo Rush card", device->name);
	if (board.sli)
	{
		// The doubling has to come before the mode loop: an SLI board reporting 2 megabytes is
		// measured as 4, which is enough for 1024 by 768, where 2 would not be.
		frame_buffer *= 2.0f;
		log_message(nullptr, -1, "\t%s card is SLI configured", device->name);
	}
	if (board.tmu_count > 1) log_message(nullptr, -1, "\t%s card has %d TMUs", device->name, int(board.tmu_count));
	for (int16_t resolution = 0; resolution < NUMBER_OF_SUPPORTED_RESOLUTIONS; ++resolution)
	{
		int16_t width, height;
		get_resolution_dimensions(resolution, &width, &height);
		// Four bytes a pixel, in megabytes: 640 by 480 needs about 1.17, 800 by 600 about 1.83 and
		// 1024 by 768 exactly 3. The test below is strict, so a board with exactly 3 does not get
		// the last one.
		const float needed = float(width) * float(height) * 4.0f / 1048576.0f;
		if (frame_buffer > needed && device->mode_count < MAXIMUM_MODES_PER_SCREEN_DEVICE)
			device->modes[device->mode_count++] = {0, width, height, 16, 0};
	}
	return device->mode_count > 0;
}

// Accepts codes 0 to 2 and halts on any other, so a resolution added to the screen's list needs a
// case here before a window can open in it.
int16_t board_resolution_of_code(int16_t resolution_code)
{
	switch (resolution_code)
	{
	case 0: return _board_resolution_640_480;
	case 1: return _board_resolution_800_600;
	case 2: return _board_resolution_1024_768;
	}
	vhalt("<no reason given>");
}
} // namespace

bool initialize_glide(void)
{
	setup_3dfx_globals_data &g = setup_3dfx_globals;
	// A query that finds no board returns before first_call is cleared, so the next call asks
	// again. Once a start has been attempted, its result stands until dispose_glide.
	if (!g.first_call) return g.available;
	// The board layer is linked in, so binding is asking it for boards.
	board_configuration configuration;
	g.available = board_query_boards(&configuration) && configuration.board_count > 0;
	if (!g.available)
	{
		log_message(nullptr, -1, "\tno 3Dfx board: %s", board_last_error());
		return false;
	}
	g.initialised = board_start();
	if (!g.initialised)
	{
		log_message(nullptr, -1, "\tthe 3Dfx boards did not start: %s", board_last_error());
		// Boards that were found but did not start count as none, which keeps the scan from
		// listing them.
		g.available = false;
	}
	if (!g.exit_procedure_registered) register_exit_procedure_here(dispose_glide);
	// This flag outlives dispose_glide, so starting again after a shutdown does not register the
	// exit procedure twice.
	g.exit_procedure_registered = true;
	g.first_call = false;
	return g.available;
}

void dispose_glide(void)
{
	setup_3dfx_globals_data &g = setup_3dfx_globals;
	// Nothing is closed unless the layer started, so the exit procedure may run after an explicit
	// dispose.
	if (g.initialised)
	{
		close_glide_window();
		board_shutdown();
	}
	// Disposed, the boards are asked for again by the next scan.
	g.initialised = false;
	g.available = false;
	g.first_call = true;
}

void scan_3dfx_devices(void)
{
	setup_3dfx_globals_data &g = setup_3dfx_globals;
	log_message(nullptr, -1, "Scanning for 3Dfx devices...");
	g.board_count = 0;
	board_configuration configuration;
	// The query is reached only if the layer is available; otherwise the scan ends with a count of
	// 0.
	if (initialize_glide() && board_query_hardware(&configuration))
		for (int32_t i = 0; i < configuration.board_count && g.board_count < MAXIMUM_GLIDE_BOARDS; ++i)
		{
			screen_device device;
			if (!describe_board(configuration, i, &device)) continue;
			// Leaving before the count is raised keeps board_count equal to the devices handed to
			// the screen's list.
			if (get_screen_device_count() >= MAXIMUM_SCREEN_DEVICES) break;
			++g.board_count;
			add_screen_device(&device);
		}
	log_message(nullptr, -1, "\tFound %d to use", int(g.board_count));
}

int16_t get_3dfx_device_count(void)
{
	return setup_3dfx_globals.board_count;
}

const glide_board *get_active_glide_board(void)
{
	vassert(active_screen.device, "active_screen.device");
	// The cast holds only for devices made by describe_board, whose device_data is a glide_board.
	return static_cast<const glide_board *>(active_screen.device->device_data);
}

bool open_glide_window(void)
{
	setup_3dfx_globals_data &g = setup_3dfx_globals;
	// An open window is kept whatever the resolution now is: to change resolution, close the
	// window first.
	if (g.window_open) return true;
	const int16_t resolution = board_resolution_of_code(active_screen.resolution_code);
	if (!board_open_window(resolution, 2))
	{
		// The board was listed with this mode; if it cannot open now, the
		// screen goes back to software rather than the game ending.
		log_message(nullptr, -1, "Failed to open Glide window!  (%s)", board_last_error());
		return false;
	}
	g.tmu_count = get_active_glide_board()->tmu_count;
	// The second texel unit is set up only where the board has one; both units start out clamped
	// and passing their own texel through.
	if (g.tmu_count > 1)
	{
		board_texture_clamp(1, true, true);
		board_texture_combine(
			1, _board_combine_local, _board_factor_zero, _board_combine_local, _board_factor_zero, false, false);
	}
	board_texture_clamp(0, true, true);
	board_texture_combine(
		0, _board_combine_local, _board_factor_zero, _board_combine_local, _board_factor_zero, false, false);
	// One and zero make each new pixel replace the old one, for colour and alpha alike, until a
	// drawing mode sets another blend.
	board_blend_function(_board_blend_one, _board_blend_zero, _board_blend_one, _board_blend_zero);
	g.window_open = true;
	set_3dfx_gamma();
	return true;
}

void close_glide_window(void)
{
	setup_3dfx_globals_data &g = setup_3dfx_globals;
	// Closing twice does nothing, which lets dispose_glide and suspending call this without
	// checking.
	if (!g.window_open) return;
	board_close_window();
	g.window_open = false;
}

void set_glide_window_suspended(bool suspended)
{
	// Suspending is a full close, so resuming goes through the whole set-up of open_glide_window
	// again.
	if (suspended)
		close_glide_window();
	else
		open_glide_window();
	setup_3dfx_globals.suspended = suspended;
}

bool glide_window_suspended(void)
{
	return setup_3dfx_globals.suspended;
}

void set_3dfx_gamma(void)
{
	vassert(active_screen.device, "active_screen.device");
	// Brightness is in 256ths: 256 gives a gamma of 1.0 and 128 gives 0.5. A Voodoo Rush is passed
	// over, in step with glide_device_has_gamma_control.
	if (!get_active_glide_board()->is_voodoo_rush) board_gamma(float(active_screen.brightness) / 256.0f);
}

bool voodoo_rush_active(void)
{
	return get_active_glide_board()->is_voodoo_rush != 0;
}

bool glide_device_has_gamma_control(const screen_device *device)
{
	const glide_board *board = static_cast<const glide_board *>(device->device_data);
	// A device without a board record answers false.
	return board && !board->is_voodoo_rush;
}
