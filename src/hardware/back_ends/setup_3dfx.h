// The 3dfx back end's boards: the board layer started once, every usable
// board listed as a screen device (named by its kind, with the modes its frame
// buffer holds), the window of the chosen board opened and closed, its
// brightness, and the board answers the dispatch asks for. A machine whose
// board layer does not start lists no 3dfx device. Main thread only.
#pragma once

#include <cstdint>

struct screen_device;

enum
{
	MAXIMUM_GLIDE_BOARDS = 4
};

// Memory only: the screen device of a board points at it.
struct glide_board
{
	int32_t is_voodoo_rush;
	int32_t sli;
	int16_t tmu_count;
	int16_t board_index; // in the board layer's list
};
static_assert(sizeof(glide_board) == 12);

// Whether boards can be used; starts the board layer on the first call that
// finds it (a failed start is tried again next time).
bool initialize_glide(void);
void dispose_glide(void);
// Adds a device for every board with a mode (the screen's device scan).
void scan_3dfx_devices(void);
int16_t get_3dfx_device_count(void);

// The window of active_screen's board and resolution: false (logged) when
// the board cannot open it.
bool open_glide_window(void);
void close_glide_window(void);
void set_glide_window_suspended(bool suspended);
bool glide_window_suspended(void);
void set_3dfx_gamma(void);
bool voodoo_rush_active(void);
const glide_board *get_active_glide_board(void);
bool glide_device_has_gamma_control(const screen_device *device);
