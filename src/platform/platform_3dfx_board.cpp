/*
 * Emulates a 3Dfx-style board on top of the platform's graphics device, with all state held in
 * board_globals. Callers start the boards, optionally select one, and open a window before they
 * download textures, draw or lock the frame. The state setters merely record values;
 * prepare_drawing turns them into device state when a primitive is drawn. Downloaded texels sit in
 * emulated texture memory and become device textures on first use, cached until that memory is
 * overwritten, the cache fills or the window closes. Calls that can fail return false and leave a
 * message for board_last_error.
 */
#include "platform/platform_3dfx_board.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "platform/platform_graphics_device.h"
#include "platform/platform_screen.h"

namespace
{
enum
{
	MAXIMUM_TEXEL_UNITS = 2,
	// Side of level of detail 0; level_size halves it for each further level, down to 1 at level
	// 8.
	MAXIMUM_BOARD_TEXTURE_SIDE = 256,
	// Device textures made from texture memory that are kept for reuse.
	MAXIMUM_DEVICE_TEXTURES = 1024,
	// These two sizes describe the board reported when no table was installed with
	// set_3dfx_board_table.
	MACHINE_TEXTURE_MEGABYTES = 4,
	MACHINE_FRAME_BUFFER_MEGABYTES = 4
};

// Where the colour and alpha of a drawn pixel come from.
enum colour_source : int16_t
{
	_from_constant,
	_from_texture,
	// Used for alpha alone: board_color_combine chooses between the first two sources.
	_from_texture_times_constant
};

// A device texture made from texture memory, keyed by where it sits, how it
// is laid out and, for palette formats, the palette it was converted with.
using texture_key = std::tuple<int32_t, uint32_t, int32_t, int32_t, int32_t, uint32_t>;
// Cache entry for one converted texture; the device texture is deleted together with it by
// forget_device_texture.
struct device_texture_entry
{
	int32_t handle;
	// Bytes the largest level takes in the unit's texture memory, not in the device; the overlap
	// test after a download relies on it.
	uint32_t size;
	// Value of use_clock when last drawn with; the entry with the smallest is evicted when the
	// cache is full.
	uint32_t last_use;
};

struct texel_unit
{
	// The emulated texture memory, addressed in bytes from 0. It is empty while no window is open
	// and for units the board lacks.
	std::vector<uint8_t> memory;
	bool has_source;
	uint32_t source_address;
	board_texture_info source;
	uint32_t palette[BOARD_PALETTE_SIZE];
	// Part of the cache key for palette formats, so a palette change needs no cache clearing:
	// textures made with the earlier palette stay and are found again if it returns.
	uint32_t palette_hash;
	bool bilinear;
	int32_t combine_function;
};

struct board_globals_data
{
	bool table_installed;
	// Holds the installed table or, after board_start without one, the configuration found by
	// probing the device.
	board_configuration table;
	char error[BOARD_ERROR_SIZE];
	bool started;
	int32_t selected = -1; // none until a board is chosen
	bool window_open;
	int16_t frame_width, frame_height;
	texel_unit units[MAXIMUM_TEXEL_UNITS];
	int32_t unit_count;
	colour_source color, alpha;
	bool blending;
	// Constant colour as ARGB, alpha in the top byte; it becomes the vertex colour of what is
	// drawn.
	uint32_t constant;
	int32_t fog_mode;
	uint32_t fog_color;
	uint8_t fog_table[BOARD_FOG_TABLE_SIZE];
	std::map<texture_key, device_texture_entry> textures;
	// Counts texture uses rather than time: it goes up on each cache hit and each new conversion.
	uint32_t use_clock;
	bool locked;
	int32_t lock_type, lock_write_mode;
	// The copy of the frame that a lock hands out; the caller's pointer leads here, not into the
	// device.
	std::vector<uint16_t> lock_pixels;
	board_statistics statistics;
};
board_globals_data board_globals = {};

// Declared apart from its definition because GCC does not accept the attribute on a definition; it
// makes the compiler check the arguments against the format.
void set_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Overwrites the one shared message, cut to fit the buffer. Successful calls do not clear it, so
// it means something only after a call that failed.
void set_error(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(board_globals.error, sizeof(board_globals.error), format, arguments);
	va_end(arguments);
}

// Reports one board if the graphics device can be opened, and otherwise passes the device's reason
// on as the error. The configuration is emptied first, so a failure leaves it with no boards.
bool machine_configuration(board_configuration *configuration)
{
	*configuration = {};
	char reason[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	if (!probe_graphics_device(reason, sizeof(reason)))
	{
		set_error("the graphics device does not open: %s", reason);
		return false;
	}
	// One board of the Voodoo2 kind with two texel units.
	configuration->board_count = 1;
	configuration->boards[0] = {
		_board_type_voodoo, MACHINE_FRAME_BUFFER_MEGABYTES, 0x1u << 8, 2, 0, MACHINE_TEXTURE_MEGABYTES};
	return true;
}

// An installed table takes precedence over probing the device. A table with no boards stands for a
// machine without the hardware: the configuration is still filled in, but the result is false.
bool configuration_of_machine(board_configuration *configuration)
{
	board_globals_data &g = board_globals;
	if (!g.table_installed) return machine_configuration(configuration);
	*configuration = g.table;
	if (configuration->board_count <= 0) set_error("no 3Dfx board is present");
	return configuration->board_count > 0;
}

// Null when nothing is selected or when a table installed since then has too few boards, so the
// index is checked at each use rather than trusted from board_select.
const board_description *selected_board(void)
{
	board_globals_data &g = board_globals;
	if (g.selected < 0 || g.selected >= g.table.board_count) return nullptr;
	return &g.table.boards[g.selected];
}

bool resolution_size(int32_t resolution, int16_t *width, int16_t *height)
{
	switch (resolution)
	{
	case _board_resolution_640_480: *width = 640, *height = 480; return true;
	case _board_resolution_800_600: *width = 800, *height = 600; return true;
	case _board_resolution_1024_768: *width = 1024, *height = 768; return true;
	}
	return false;
}

// Bytes per texel. The 0 for an unknown format is used as a failure mark: it makes the memory size
// 0, which board_download_texture refuses, and stops device_texture_of_source.
int32_t texel_size(int32_t format)
{
	switch (format)
	{
	case _board_texture_alpha_8:
	case _board_texture_intensity_8:
	case _board_texture_palette_8: return 1;
	case _board_texture_565:
	case _board_texture_1555:
	case _board_texture_alpha_palette_88: return 2;
	}
	return 0;
}

// The sides of one level of detail; false for values the board does not know.
bool level_size(int32_t lod, int32_t aspect, int32_t *width, int32_t *height)
{
	if (lod < 0 || lod > 8 || aspect < 0 || aspect > 6) return false;
	// Aspect 3 is square; lower values shrink the height and higher ones the width, one halving a
	// step. Level 2 with aspect 1 gives 64 by 16, and with aspect 5 gives 16 by 64. The lower
	// bound of 1 keeps small levels from vanishing, as at level 8 with aspect 0.
	const int32_t larger = MAXIMUM_BOARD_TEXTURE_SIDE >> lod;
	*width = aspect <= 3 ? larger : std::max(1, larger >> (aspect - 3));
	*height = aspect >= 3 ? larger : std::max(1, larger >> (3 - aspect));
	return true;
}

// Deletes the device texture before erasing the entry, since the entry holds its handle. The
// iterator is invalid afterwards.
void forget_device_texture(std::map<texture_key, device_texture_entry>::iterator entry)
{
	delete_device_texture(entry->second.handle);
	board_globals.textures.erase(entry);
}

void forget_device_textures(void)
{
	board_globals_data &g = board_globals;
	while (!g.textures.empty()) forget_device_texture(g.textures.begin());
}

// A download changes what the device textures made from that memory show.
void forget_device_textures_over(int32_t unit, uint32_t address, uint32_t size)
{
	board_globals_data &g = board_globals;
	for (auto entry = g.textures.begin(); entry != g.textures.end();)
	{
		// Taken before the entry may be erased; erasing from a map leaves iterators to other
		// entries valid.
		auto next = std::next(entry);
		const uint32_t start = std::get<1>(entry->first);
		// Overlap of two half-open ranges on the same unit: a texture at 0 of 100 bytes is dropped
		// by a download at 99 but kept by one at 100.
		if (std::get<0>(entry->first) == unit && start < address + size && address < start + entry->second.size)
			forget_device_texture(entry);
		entry = next;
	}
}

// Keeps the top five, six and five bits of red, green and blue: 0xFF8000 becomes 31, 32 and 0,
// packed as 0xFC00.
uint16_t pixel_565_of_rgb(uint32_t rgb)
{
	return uint16_t(((rgb >> 19) & 31) << 11 | ((rgb >> 10) & 63) << 5 | ((rgb >> 3) & 31));
}

// Texels of the board's formats as 16-bit device pixels; the pixel type made.
int16_t convert_texels(const texel_unit &unit, const uint8_t *texels, int32_t count, int32_t format, uint16_t *out)
{
	switch (format)
	{
	// Both 16-bit formats already match a device pixel type, so their texels are copied unchanged.
	case _board_texture_565:
	case _board_texture_1555:
		std::memcpy(out, texels, size_t(count) * 2);
		return format == _board_texture_565 ? _device_pixel_565 : _device_pixel_1555;
	case _board_texture_alpha_8:
		// Alpha alone: white texels, so the constant colour shows through them.
		for (int32_t i = 0; i < count; ++i) out[i] = uint16_t((texels[i] >> 4) << 12 | 0x0FFF);
		return _device_pixel_4444;
	case _board_texture_intensity_8:
		// The multiplication repeats the intensity in all three channels: 0x80 becomes 0x808080, a
		// grey.
		for (int32_t i = 0; i < count; ++i) out[i] = pixel_565_of_rgb(uint32_t(texels[i]) * 0x010101u);
		return _device_pixel_565;
	case _board_texture_palette_8:
		for (int32_t i = 0; i < count; ++i) out[i] = pixel_565_of_rgb(unit.palette[texels[i]]);
		return _device_pixel_565;
	case _board_texture_alpha_palette_88:
	{
		// Alpha that is only on or off keeps five bits a channel.
		bool binary = true;
		// Stops at the first alpha that is neither 0 nor 0xFF. One such texel moves the whole
		// texture to four bits a channel, because a device texture has a single pixel type.
		for (int32_t i = 0; i < count && binary; ++i) binary = texels[2 * i + 1] == 0 || texels[2 * i + 1] == 0xFF;
		for (int32_t i = 0; i < count; ++i)
		{
			// The texel's first byte is the palette index and its second the alpha. Colour
			// 0xFF8040 with alpha 0xFF gives 0xFE08 in the on-or-off form; with alpha 0x80 it
			// gives 0x8F84 in the four-bit form.
			const uint32_t rgb = unit.palette[texels[2 * i]];
			const uint8_t alpha = texels[2 * i + 1];
			if (binary)
				out[i] = uint16_t(
					(alpha ? 0x8000 : 0) | ((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31));
			else
				out[i] = uint16_t(
					(alpha >> 4) << 12 | ((rgb >> 20) & 15) << 8 | ((rgb >> 12) & 15) << 4 | ((rgb >> 4) & 15));
		}
		return binary ? _device_pixel_1555 : _device_pixel_4444;
	}
	}
	return 0;
}

// The unit whose texels reach the pixel: unit 0's own, or unit 1's passed
// through unit 0 when unit 0 blends toward its upstream unit.
int32_t drawing_unit(void)
{
	board_globals_data &g = board_globals;
	// The unit count is tested first, so a board with one unit draws unit 0 even when its combine
	// is set to blend.
	if (g.unit_count > 1 && g.units[0].combine_function == _board_combine_blend) return 1;
	return 0;
}

// The device texture of the unit's current source, made from texture memory
// on first use; 0 when the unit has none or it cannot be made.
int32_t device_texture_of_source(int32_t unit_index)
{
	board_globals_data &g = board_globals;
	texel_unit &unit = g.units[unit_index];
	if (!unit.has_source) return 0;
	const board_texture_info &info = unit.source;
	int32_t width = 0, height = 0;
	if (!level_size(info.largest_lod, info.aspect_ratio, &width, &height) || !texel_size(info.format)) return 0;
	const bool palettized = info.format == _board_texture_palette_8 || info.format == _board_texture_alpha_palette_88;
	// Formats without a palette use 0 in place of the hash, so a palette change does not make them
	// convert again.
	const texture_key key = {unit_index, unit.source_address, info.format, info.largest_lod, info.aspect_ratio,
		palettized ? unit.palette_hash : 0u};
	auto found = g.textures.find(key);
	if (found != g.textures.end())
	{
		found->second.last_use = ++g.use_clock;
		return found->second.handle;
	}
	const uint32_t size = uint32_t(width) * uint32_t(height) * uint32_t(texel_size(info.format));
	// The source address was stored unchecked, so the range is tested here, in 64 bits so that a
	// large address cannot wrap round and pass.
	if (unit.source_address + uint64_t(size) > unit.memory.size()) return 0;
	// Makes room by dropping the least recently used texture before a new one is created, which
	// keeps the cache at or below MAXIMUM_DEVICE_TEXTURES.
	if (g.textures.size() >= MAXIMUM_DEVICE_TEXTURES)
		forget_device_texture(std::min_element(g.textures.begin(), g.textures.end(),
			[](const auto &a, const auto &b) { return a.second.last_use < b.second.last_use; }));
	std::vector<uint16_t> pixels(size_t(width) * size_t(height));
	const int16_t type =
		convert_texels(unit, unit.memory.data() + unit.source_address, width * height, info.format, pixels.data());
	int32_t handle = new_device_texture(int16_t(width), int16_t(height), type);
	// Nothing is cached after a failure, so the next primitive that uses this source tries again.
	if (!handle) return 0;
	load_device_texture(handle, pixels.data(), width * 2);
	g.textures[key] = {handle, size, ++g.use_clock};
	++g.statistics.texture_conversions;
	return handle;
}

// The fog density whose exponential curve the downloaded table follows.
float density_of_fog_table(const uint8_t table[BOARD_FOG_TABLE_SIZE])
{
	// Solves fog = 1 - exp(-density * w) for density at the first usable entry. Entries of 0 would
	// give no density and 255 would take the logarithm of 0, so both are skipped. A first entry of
	// 24, where w is 1, gives -ln(1 - 24/255), about 0.099; rounding to a byte makes this slightly
	// less than the 0.1 that generated it.
	for (int32_t i = 0; i < BOARD_FOG_TABLE_SIZE; ++i)
		if (table[i] > 0 && table[i] < 255)
			return float(-std::log(1.0 - double(table[i]) / 255.0) / double(board_fog_table_w(i)));
	// A table of nothing but 0 and 255 has no slope to measure and gives no fog.
	return 0.0f;
}

// The device state for the next primitive; the vertex colour it takes.
uint32_t prepare_drawing(bool textured_primitive)
{
	board_globals_data &g = board_globals;
	// With colour and alpha both constant the texture would have no effect, so the primitive is
	// drawn untextured.
	const bool textured = textured_primitive && (g.color != _from_constant || g.alpha != _from_constant);
	uint32_t diffuse = g.constant;
	if (!textured)
	{
		select_device_texture(0);
		set_device_combine(_device_combine_color);
	}
	else
	{
		const int32_t unit = drawing_unit();
		select_device_texture(device_texture_of_source(unit));
		set_device_filtering(g.units[unit].bilinear);
		if (g.color == _from_texture && g.alpha == _from_texture)
		{
			// A texture without alpha of its own takes the vertex's: opaque.
			diffuse = 0xFFFFFFFFu;
			set_device_combine(_device_combine_texture);
		}
		else
		{
			// Texture times the vertex colour: white where the texture gives
			// the colour, the constant alpha where alpha is scaled by it.
			if (g.color == _from_texture) diffuse = 0x00FFFFFFu | (g.constant & 0xFF000000u);
			// With a constant of 0x80FF0000, a textured colour with scaled alpha gives 0x80FFFFFF,
			// while a constant colour with the texture's alpha gives 0xFFFF0000.
			if (g.alpha == _from_texture) diffuse |= 0xFF000000u;
			set_device_combine(_device_combine_modulate);
		}
	}
	set_device_blending(g.blending);
	if (g.fog_mode == _board_fog_table)
		set_device_fog(true, g.fog_color, density_of_fog_table(g.fog_table));
	else
		set_device_fog(false, 0, 0.0f);
	return diffuse;
}

// Takes whole multiples of the range off a coordinate, so one given as the range plus 10.5 lands
// at 10.5. The remainder keeps the sign, so a small negative coordinate stays negative.
float snapped_coordinate(float value)
{
	return std::fmod(value, float(BOARD_COORDINATE_RANGE));
}

// Converts a board vertex to a device vertex. Texture coordinates arrive multiplied by 1/w, so
// they are divided by oow again and then scaled to 0..1. Without a source, or with oow at 0, they
// stay 0, which also avoids dividing by zero.
device_vertex device_vertex_of(const board_vertex &vertex, uint32_t diffuse)
{
	board_globals_data &g = board_globals;
	device_vertex out = {snapped_coordinate(vertex.x), snapped_coordinate(vertex.y), 0.5f, vertex.oow, diffuse, 0, 0};
	const texel_unit &unit = g.units[drawing_unit()];
	int32_t width = 0, height = 0;
	if (unit.has_source && vertex.oow != 0.0f &&
		level_size(unit.source.largest_lod, unit.source.aspect_ratio, &width, &height))
	{
		// s and t run 0..256 over the larger side.
		const float larger = float(std::max(width, height));
		// For a 64 by 16 texture the divisors are 256 and 64, so s = 128 and t = 32 both come out
		// as 0.5, the middle of the texture.
		out.u = vertex.units[0].sow / vertex.oow / (256.0f * float(width) / larger);
		out.v = vertex.units[0].tow / vertex.oow / (256.0f * float(height) / larger);
	}
	return out;
}

bool drawing_allowed(const char *routine)
{
	if (board_globals.window_open) return true;
	set_error("%s: no window is open", routine);
	return false;
}

// Fewer than three vertices draw nothing and set no error. The device state is prepared once
// before the vertices are converted, because they all share the vertex colour it returns.
void draw_polygon(int32_t count, const board_vertex *vertices)
{
	if (!drawing_allowed("draw polygon") || count < 3) return;
	const uint32_t diffuse = prepare_drawing(true);
	std::vector<device_vertex> fan(static_cast<size_t>(count));
	for (int32_t i = 0; i < count; ++i) fan[size_t(i)] = device_vertex_of(vertices[i], diffuse);
	draw_device_triangle_fan(fan.data(), count);
	++board_globals.statistics.polygons;
}
} // namespace

// Installs a copy of the caller's table, or with null goes back to probing the device.
void set_3dfx_board_table(const board_configuration *table)
{
	board_globals_data &g = board_globals;
	g.table_installed = table != nullptr;
	g.table = table ? *table : board_configuration{};
	// The clamp keeps every index below board_count inside the boards array, which selected_board
	// relies on.
	g.table.board_count = std::clamp<int32_t>(g.table.board_count, 0, MAXIMUM_3DFX_BOARDS);
}

const char *board_last_error(void)
{
	return board_globals.error;
}

bool board_query_boards(board_configuration *configuration)
{
	return configuration_of_machine(configuration);
}

// Fills the table that selected_board reads and selects the first board, so board_select is needed
// just for another one.
bool board_start(void)
{
	board_globals_data &g = board_globals;
	if (!configuration_of_machine(&g.table)) return false;
	g.started = true;
	g.selected = 0;
	return true;
}

// Gives the configuration as board_start left it, without probing again as board_query_boards may.
bool board_query_hardware(board_configuration *configuration)
{
	if (!board_globals.started)
	{
		set_error("query hardware: the boards are not started");
		return false;
	}
	*configuration = board_globals.table;
	return true;
}

// Closes the window first, so the device and its textures are released before the board is
// deselected.
void board_shutdown(void)
{
	board_close_window();
	board_globals.started = false;
	board_globals.selected = -1;
}

// Records the choice; the board's memory sizes and texel units are read at the next
// board_open_window.
bool board_select(int32_t board_index)
{
	board_globals_data &g = board_globals;
	if (!g.started || board_index < 0 || board_index >= g.table.board_count)
	{
		set_error("select: there is no board %d", int(board_index));
		return false;
	}
	g.selected = board_index;
	return true;
}

// Opens the device at the asked resolution after checking that the frame fits the board. These
// checks and the device opening come before any state changes, so a failure alters nothing but the
// error message.
bool board_open_window(int32_t resolution, int32_t color_buffers)
{
	board_globals_data &g = board_globals;
	const board_description *board = selected_board();
	int16_t width, height;
	if (!g.started || !board)
	{
		set_error("open window: no board is selected");
		return false;
	}
	if (!resolution_size(resolution, &width, &height))
	{
		set_error("open window: resolution %d is not one the board shows", int(resolution));
		return false;
	}
	// Two bytes a pixel for each colour buffer, at least one. At 1024 by 768, two buffers take 3
	// MB and fit a 4 MB board, while three take 4.5 MB and do not. An SLI board counts double, so
	// there three fit.
	const int64_t needed = int64_t(width) * height * 2 * std::max<int32_t>(color_buffers, 1);
	const int64_t frame_buffer = int64_t(board->frame_buffer_megabytes) * (board->sli ? 2 : 1) << 20;
	if (needed > frame_buffer)
	{
		set_error("open window: %d x %d with %d buffers needs more than the board's %d MB", int(width), int(height),
			int(color_buffers), int(board->frame_buffer_megabytes));
		return false;
	}
	char error[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	if (!open_graphics_device(width, height, error, sizeof(error)))
	{
		set_error("open window: %s", error);
		return false;
	}
	g.window_open = true;
	g.frame_width = width;
	g.frame_height = height;
	g.unit_count = std::clamp<int32_t>(board->texel_units, 1, MAXIMUM_TEXEL_UNITS);
	// Runs over all units, not just the board's, so that a unit left over from an earlier window
	// loses its memory and source.
	for (int32_t i = 0; i < MAXIMUM_TEXEL_UNITS; ++i)
	{
		texel_unit &unit = g.units[i];
		unit.memory.assign(i < g.unit_count ? size_t(board->texture_megabytes) << 20 : 0, 0);
		unit.has_source = false;
		unit.bilinear = false;
		unit.combine_function = _board_combine_local;
	}
	// Combines, blending and fog return to their plain settings, while the constant colour, fog
	// colour and fog table carry over from before.
	g.color = g.alpha = _from_constant;
	g.blending = false;
	g.fog_mode = _board_fog_off;
	g.locked = false;
	return true;
}

// Does nothing when no window is open, so board_shutdown can call it unconditionally. Textures and
// the gamma ramp are reset while the device still exists, since both belong to it.
void board_close_window(void)
{
	board_globals_data &g = board_globals;
	if (!g.window_open) return;
	forget_device_textures();
	set_device_gamma_ramp(nullptr);
	close_graphics_device();
	for (texel_unit &unit : g.units) unit.memory.clear();
	g.window_open = false;
	g.locked = false;
}

bool board_window_is_open(void)
{
	return board_globals.window_open;
}

void board_gamma(float gamma)
{
	// Written as a negated comparison so that a gamma that is not a number is refused along with
	// zero and negative values.
	if (!board_globals.window_open || !(gamma > 0.0f)) return;
	if (gamma == 1.0f)
	{
		set_device_gamma_ramp(nullptr);
		return;
	}
	// Raises each level to 1/gamma, which leaves black and full white in place and lifts the
	// middle for a gamma above 1: at gamma 2, level 64 becomes about 32832, where a straight ramp
	// would give 16448.
	uint16_t ramp[256];
	for (int32_t i = 0; i < 256; ++i)
		ramp[i] = uint16_t(std::lround(65535.0 * std::pow(double(i) / 255.0, 1.0 / double(gamma))));
	set_device_gamma_ramp(ramp);
}

uint32_t board_texture_minimum_address(int32_t)
{
	return 0;
}

// One past the last usable byte; 0 for a unit the board lacks and, once the window has closed, for
// all units.
uint32_t board_texture_maximum_address(int32_t unit)
{
	if (unit < 0 || unit >= board_globals.unit_count) return 0;
	return uint32_t(board_globals.units[unit].memory.size());
}

// Sums the levels between the two, which may be given in either order. A square texture with one
// byte a texel and levels 0 to 8 takes 87381 bytes, rounded up to 87384. An invalid level or
// aspect gives 0, as does an unknown format.
uint32_t board_texture_memory_required_for(int32_t smallest_lod, int32_t largest_lod, int32_t aspect, int32_t format)
{
	uint32_t bytes = 0;
	for (int32_t lod = std::min(smallest_lod, largest_lod); lod <= std::max(smallest_lod, largest_lod); ++lod)
	{
		int32_t width = 0, height = 0;
		if (!level_size(lod, aspect, &width, &height)) return 0;
		bytes += uint32_t(width) * uint32_t(height) * uint32_t(texel_size(format));
	}
	// Levels start on 8-byte boundaries.
	return (bytes + 7u) & ~7u;
}

uint32_t board_texture_memory_required(const board_texture_info *info)
{
	return board_texture_memory_required_for(info->smallest_lod, info->largest_lod, info->aspect_ratio, info->format);
}

bool board_download_texture(int32_t unit, uint32_t address, const board_texture_info *info)
{
	board_globals_data &g = board_globals;
	if (!drawing_allowed("download texture")) return false;
	const uint32_t size = board_texture_memory_required(info);
	// The unit is checked before it indexes the array, and a size of 0 catches unknown formats and
	// levels. The sum is made in 64 bits so that it cannot wrap.
	if (unit < 0 || unit >= g.unit_count || !size || !info->texels ||
		uint64_t(address) + size > g.units[unit].memory.size())
	{
		set_error(
			"download texture: %u bytes at %u do not fit texel unit %d", unsigned(size), unsigned(address), int(unit));
		return false;
	}
	int32_t width = 0, height = 0;
	// The result needs no check: a size other than 0 means level_size has already accepted this
	// level.
	level_size(info->largest_lod, info->aspect_ratio, &width, &height);
	// Copies the largest level alone, the one device_texture_of_source converts. The size check
	// and the cache clearing still cover the full range of levels.
	std::memcpy(g.units[unit].memory.data() + address, info->texels,
		size_t(width) * size_t(height) * size_t(texel_size(info->format)));
	forget_device_textures_over(unit, address, size);
	++g.statistics.texture_downloads;
	return true;
}

// Records which texture the unit draws with; conversion waits until a primitive needs it.
bool board_texture_source(int32_t unit, uint32_t address, const board_texture_info *info)
{
	board_globals_data &g = board_globals;
	if (unit < 0 || unit >= g.unit_count)
	{
		set_error("texture source: there is no texel unit %d", int(unit));
		return false;
	}
	g.units[unit].has_source = true;
	g.units[unit].source_address = address;
	g.units[unit].source = *info;
	// Drawing reads the unit's own memory, so the caller's texels need not outlive this call.
	g.units[unit].source.texels = nullptr;
	return true;
}

void board_download_palette(int32_t unit, const uint32_t palette[BOARD_PALETTE_SIZE])
{
	board_globals_data &g = board_globals;
	if (unit < 0 || unit >= g.unit_count) return;
	texel_unit &target = g.units[unit];
	std::memcpy(target.palette, palette, sizeof(target.palette));
	uint32_t hash = 2166136261u;
	// The top byte is left out because convert_texels ignores it; palettes that differ there alone
	// share their device textures. The unsigned product is meant to wrap.
	for (int32_t i = 0; i < BOARD_PALETTE_SIZE; ++i) hash = (hash ^ (palette[i] & 0x00FFFFFFu)) * 16777619u;
	target.palette_hash = hash;
}

void board_texture_filter(int32_t unit, bool bilinear)
{
	if (unit >= 0 && unit < board_globals.unit_count) board_globals.units[unit].bilinear = bilinear;
}

void board_texture_clamp(int32_t, bool, bool)
{
	// The device clamps texture coordinates always.
}

// Keeps the function and ignores the other settings; drawing_unit reads unit 0's to decide whose
// texels are drawn.
void board_texture_combine(int32_t unit, int32_t function, int32_t, int32_t, int32_t, bool, bool)
{
	if (unit >= 0 && unit < board_globals.unit_count) board_globals.units[unit].combine_function = function;
}

// The combines this board knows: the texture scaled by one, or the local
// constant; anything else draws the constant.
void board_color_combine(int32_t function, int32_t factor, int32_t, int32_t other, bool)
{
	const bool texture =
		function == _board_combine_scale_other && factor == _board_factor_one && other == _board_source_texture;
	board_globals.color = texture ? _from_texture : _from_constant;
}

// The texture's alpha is taken as it is for a factor of one and multiplied by the constant's for
// any other factor.
void board_alpha_combine(int32_t function, int32_t factor, int32_t, int32_t other, bool)
{
	board_globals_data &g = board_globals;
	if (function == _board_combine_scale_other && other == _board_source_texture)
		g.alpha = factor == _board_factor_one ? _from_texture : _from_texture_times_constant;
	else
		g.alpha = _from_constant;
}

// Recognises ordinary transparency, source alpha over one minus source alpha; any other pair draws
// without blending.
void board_blend_function(int32_t source, int32_t destination, int32_t, int32_t)
{
	board_globals.blending = source == _board_blend_source_alpha && destination == _board_blend_one_minus_source_alpha;
}

void board_constant_color(uint32_t argb)
{
	board_globals.constant = argb;
}

void board_dither_mode(int32_t)
{
	// The device's frame keeps eight bits a channel: nothing to dither.
}

// Modes other than _board_fog_table draw without fog.
void board_fog_mode(int32_t mode)
{
	board_globals.fog_mode = mode;
}

void board_fog_color(uint32_t rgb)
{
	board_globals.fog_color = rgb & 0x00FFFFFFu;
}

void board_fog_table(const uint8_t table[BOARD_FOG_TABLE_SIZE])
{
	std::memcpy(board_globals.fog_table, table, BOARD_FOG_TABLE_SIZE);
}

// Entry 0 stands for w = 1, entry 4 for 2 and entry 8 for 4.
float board_fog_table_w(int32_t index)
{
	// Four entries per doubling of w, from 1 upward.
	return std::exp2(float(index) / 4.0f);
}

// The counterpart of density_of_fog_table. A density of 0.1 gives 24 in entry 0 and 46 in entry 4;
// the clamp keeps a negative density at 0 instead of letting the byte wrap.
void board_generate_exponential_fog(uint8_t table[BOARD_FOG_TABLE_SIZE], float density)
{
	for (int32_t i = 0; i < BOARD_FOG_TABLE_SIZE; ++i)
	{
		const double fog = 1.0 - std::exp(-double(density) * double(board_fog_table_w(i)));
		table[i] = uint8_t(std::clamp<long>(std::lround(255.0 * fog), 0, 255));
	}
}

void board_clear(uint32_t color, uint8_t, uint16_t)
{
	if (drawing_allowed("clear")) clear_graphics_device(color & 0x00FFFFFFu);
}

void board_draw_polygon(int32_t count, const board_vertex *vertices)
{
	draw_polygon(count, vertices);
}

void board_draw_planar_polygon(int32_t count, const board_vertex *vertices)
{
	// A polygon of one depth: the device draws it the same way.
	draw_polygon(count, vertices);
}

// Lines take the constant colour, with no texture, whatever the combines say.
void board_draw_line(const board_vertex *from, const board_vertex *to)
{
	if (!drawing_allowed("draw line")) return;
	const uint32_t diffuse = prepare_drawing(false);
	const device_vertex line[2] = {device_vertex_of(*from, diffuse), device_vertex_of(*to, diffuse)};
	draw_device_lines(line, 2);
	++board_globals.statistics.lines;
}

// Writes back a pending write lock, finishes the frame and copies it to the platform screen. The
// lock stays held, so the caller must still unlock it.
void board_swap(int32_t)
{
	board_globals_data &g = board_globals;
	if (!drawing_allowed("swap")) return;
	// A frame shown while it is locked for writing shows what the lock drew.
	if (g.locked && g.lock_type == _board_lock_write)
		write_graphics_device_pixels(0, 0, g.frame_width, g.frame_height, g.lock_pixels.data(), g.frame_width * 2,
			g.lock_write_mode == _board_write_565);
	// The finished frame goes to the window's surface, which the window shows.
	finish_graphics_device();
	// A frame larger than the screen surface is cut to it, not scaled, so the copy cannot run past
	// the surface.
	const int16_t width = std::min<int16_t>(g.frame_width, PLATFORM_SCREEN_WIDTH);
	const int16_t height = std::min<int16_t>(g.frame_height, PLATFORM_SCREEN_HEIGHT);
	if (uint8_t *surface = get_platform_screen_pixels())
		read_graphics_device_pixels(
			0, 0, width, height, reinterpret_cast<uint16_t *>(surface), PLATFORM_SCREEN_BYTES_PER_ROW, false);
	++g.statistics.swaps;
}

int32_t board_pending_swaps(void)
{
	// Swaps are shown as they are asked for.
	return 0;
}

void board_idle(void)
{
	if (board_globals.window_open) finish_graphics_device();
}

// Copies the finished frame into lock_pixels and hands out a pointer to that. The back buffer can
// be locked once at a time, for reading or writing and without the pixel pipeline; a read lock
// gives 565 pixels whatever mode was asked for.
bool board_lock_frame(
	int32_t type, int32_t buffer, int32_t write_mode, int32_t, bool pixel_pipeline, board_lock_info *info)
{
	board_globals_data &g = board_globals;
	if (!drawing_allowed("lock")) return false;
	// The caller must fill in the record's size beforehand; a mismatch means it was built for
	// another layout, and nothing is written to it.
	if (!info || info->size != int32_t(sizeof(board_lock_info)))
	{
		set_error("lock: the lock record's size is not %d", int(sizeof(board_lock_info)));
		return false;
	}
	if (g.locked)
	{
		set_error("lock: the frame buffer is already locked");
		return false;
	}
	const bool writing = type == _board_lock_write;
	if (buffer != _board_back_buffer || pixel_pipeline || (type != _board_lock_read && !writing) ||
		(writing && write_mode != _board_write_565 && write_mode != _board_write_1555))
	{
		set_error("lock: type %d of buffer %d in write mode %d is not one the board gives", int(type), int(buffer),
			int(write_mode));
		return false;
	}
	// The frame as it stands, so what is drawn over it blends with it.
	const bool as_565 = !writing || write_mode == _board_write_565;
	g.lock_pixels.assign(size_t(g.frame_width) * size_t(g.frame_height), 0);
	// Drawing must be complete before the read, or the copy could lack the latest primitives.
	finish_graphics_device();
	read_graphics_device_pixels(0, 0, g.frame_width, g.frame_height, g.lock_pixels.data(), g.frame_width * 2, as_565);
	g.locked = true;
	g.lock_type = type;
	g.lock_write_mode = writing ? write_mode : _board_write_565;
	// The pointer holds until the next successful lock refills the buffer. The stride is in bytes:
	// 1280 for a frame 640 wide.
	info->pointer = g.lock_pixels.data();
	info->stride = uint32_t(g.frame_width) * 2;
	info->write_mode = g.lock_write_mode;
	info->origin = 0;
	return true;
}

// The type must match the lock's. A write lock puts its pixels into the frame, in the format they
// were handed out in; changes made under a read lock are dropped.
bool board_unlock_frame(int32_t type, int32_t buffer)
{
	board_globals_data &g = board_globals;
	if (!g.locked || type != g.lock_type || buffer != _board_back_buffer)
	{
		set_error("unlock: the frame buffer is not locked that way");
		return false;
	}
	if (type == _board_lock_write)
		write_graphics_device_pixels(0, 0, g.frame_width, g.frame_height, g.lock_pixels.data(), g.frame_width * 2,
			g.lock_write_mode == _board_write_565);
	g.locked = false;
	return true;
}

// The counters run on across windows, while the number of device textures is taken from the cache
// at the time of the call.
void get_board_statistics(board_statistics *statistics)
{
	*statistics = board_globals.statistics;
	statistics->device_textures = int32_t(board_globals.textures.size());
}
