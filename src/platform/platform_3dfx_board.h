// The 3dfx board layer: the board library the 3dfx back end was written for is
// not on this platform, so this layer stands in for it with boards of our own
// that draw through the graphics device (platform_graphics_device). It offers
// what the back end asks of a board: the boards present, a full-screen window
// with two colour buffers, texture memory per texel unit addressed by byte
// offsets, the combine, blend, fog and filter state, polygons and lines of
// board vertices, linear frame-buffer locks and buffer swaps. A swap shows the
// finished frame in the program's window surface. Failures answer false and
// leave their reason in board_last_error(). Main thread only.
#pragma once

#include <cstdint>

enum
{
	MAXIMUM_3DFX_BOARDS = 4,
	BOARD_PALETTE_SIZE = 256,
	BOARD_FOG_TABLE_SIZE = 64,
	BOARD_ERROR_SIZE = 160,
	// Board coordinates are 12.4 fixed point: bits above 4096 pixels fall
	// away, so a caller may add a multiple of it to snap its floats.
	BOARD_COORDINATE_RANGE = 4096
};

// Board types as the hardware query reports them.
enum : int32_t
{
	_board_type_voodoo = 0,
	_board_type_voodoo_rush = 1,
	_board_type_voodoo_later = 3
};

// Window resolutions.
enum : int32_t
{
	_board_resolution_640_480 = 7,
	_board_resolution_800_600 = 8,
	_board_resolution_1024_768 = 12
};

// Texture formats.
enum : int32_t
{
	_board_texture_alpha_8 = 2,
	_board_texture_intensity_8 = 3,
	_board_texture_palette_8 = 5,
	_board_texture_565 = 10,
	_board_texture_1555 = 11,
	_board_texture_alpha_palette_88 = 14
};

// Combine functions, factors and sources (colour and alpha, and the texel
// units' own combine), and blend factors.
enum : int32_t
{
	_board_combine_zero = 0,
	_board_combine_local = 1,
	_board_combine_local_alpha = 2,
	_board_combine_scale_other = 3,
	_board_combine_blend = 7,

	_board_factor_zero = 0,
	_board_factor_local = 1,
	_board_factor_one = 8,

	_board_source_texture = 1,
	_board_source_constant = 2,

	_board_blend_zero = 0,
	_board_blend_source_alpha = 1,
	_board_blend_source_color = 2,
	_board_blend_one = 4,
	_board_blend_one_minus_source_alpha = 5
};

// Frame-buffer locks.
enum : int32_t
{
	_board_lock_read = 0,
	_board_lock_write = 1,
	_board_back_buffer = 1,
	_board_write_565 = 0,
	_board_write_1555 = 2,
	_board_write_any = 0xFF
};

enum : int32_t
{
	_board_fog_off = 0,
	_board_fog_table = 2
};

// What the hardware query says of one board.
struct board_description
{
	int32_t type;
	int32_t frame_buffer_megabytes;
	uint32_t fbi_revision;
	int32_t texel_units;
	int32_t sli;
	int32_t texture_megabytes; // per texel unit
};

struct board_configuration
{
	int32_t board_count;
	board_description boards[MAXIMUM_3DFX_BOARDS];
};

// A texture as the board takes it: both levels of detail (0 is 256 texels on
// the larger side, 8 is 1), the aspect ratio (0 is 8:1 wide, 3 square, 6 is
// 1:8 tall), the format and the texels.
struct board_texture_info
{
	int32_t smallest_lod;
	int32_t largest_lod;
	int32_t aspect_ratio;
	int32_t format;
	void *texels;
};

// A vertex: screen x and y, and for each texel unit s/w and t/w (0..256 over
// the texture's larger side) with 1/w. Colour and depth fields are carried but
// the combine modes of this layer do not read them.
struct board_vertex
{
	float x, y, z;
	float r, g, b;
	float ooz, a, oow;
	struct
	{
		float sow, tow, oow;
	} units[2];
};
static_assert(sizeof(board_vertex) == 60);

struct board_lock_info
{
	int32_t size; // sizeof(board_lock_info), checked by the lock
	void *pointer;
	uint32_t stride; // bytes
	int32_t write_mode;
	int32_t origin;
};

// The boards this machine offers: null gives the machine's own (one board
// when the graphics device opens here, none otherwise). Tests install tables
// of their own; the table is copied.
void set_3dfx_board_table(const board_configuration *table);
const char *board_last_error(void);

bool board_query_boards(board_configuration *configuration);
bool board_start(void);
bool board_query_hardware(board_configuration *configuration);
void board_shutdown(void);
bool board_select(int32_t board_index);

bool board_open_window(int32_t resolution, int32_t color_buffers);
void board_close_window(void);
bool board_window_is_open(void);
void board_gamma(float gamma);

uint32_t board_texture_minimum_address(int32_t unit);
uint32_t board_texture_maximum_address(int32_t unit);
uint32_t board_texture_memory_required(const board_texture_info *info);
uint32_t board_texture_memory_required_for(int32_t smallest_lod, int32_t largest_lod, int32_t aspect, int32_t format);
bool board_download_texture(int32_t unit, uint32_t address, const board_texture_info *info);
bool board_texture_source(int32_t unit, uint32_t address, const board_texture_info *info);
void board_download_palette(int32_t unit, const uint32_t palette[BOARD_PALETTE_SIZE]);
void board_texture_filter(int32_t unit, bool bilinear);
void board_texture_clamp(int32_t unit, bool clamp_s, bool clamp_t);
void board_texture_combine(int32_t unit, int32_t function, int32_t factor, int32_t alpha_function, int32_t alpha_factor,
	bool invert_color, bool invert_alpha);

void board_color_combine(int32_t function, int32_t factor, int32_t local, int32_t other, bool invert);
void board_alpha_combine(int32_t function, int32_t factor, int32_t local, int32_t other, bool invert);
void board_blend_function(int32_t source, int32_t destination, int32_t alpha_source, int32_t alpha_destination);
void board_constant_color(uint32_t argb);
void board_dither_mode(int32_t mode);
void board_fog_mode(int32_t mode);
void board_fog_color(uint32_t rgb);
void board_fog_table(const uint8_t table[BOARD_FOG_TABLE_SIZE]);
// An exponential table over the board's w scale: entry i fogs w(i) by
// 1 − e^(−density × w(i)).
void board_generate_exponential_fog(uint8_t table[BOARD_FOG_TABLE_SIZE], float density);
float board_fog_table_w(int32_t index);

void board_clear(uint32_t color, uint8_t alpha, uint16_t depth);
void board_draw_polygon(int32_t count, const board_vertex *vertices);
void board_draw_planar_polygon(int32_t count, const board_vertex *vertices);
void board_draw_line(const board_vertex *from, const board_vertex *to);
void board_swap(int32_t interval);
int32_t board_pending_swaps(void);
void board_idle(void);

bool board_lock_frame(
	int32_t type, int32_t buffer, int32_t write_mode, int32_t origin, bool pixel_pipeline, board_lock_info *info);
bool board_unlock_frame(int32_t type, int32_t buffer);

// What the layer holds, for its tests: device textures made from texture
// memory, swaps shown, drawing calls made.
struct board_statistics
{
	int32_t device_textures;
	int32_t texture_conversions;
	int32_t texture_downloads;
	int32_t swaps;
	int32_t polygons;
	int32_t lines;
};
void get_board_statistics(board_statistics *statistics);
