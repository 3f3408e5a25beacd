/*
 * Plays a graphics board in software. Programs record command words and DMA entries into command
 * buffers through reserve_words; an issued buffer joins the board's waiting queue, and
 * run_command_buffer later decodes it, changing registers, copying data into board memory or
 * drawing through the graphics device. Textures are built from board memory when a primitive needs
 * them and cached by address, shape, format and key colour, so a copy into that memory drops the
 * cached ones it touches. Both libraries must be opened before a board is, and the board before
 * its buffers and surfaces. Errors are kept in one shared last error and passed to the handler of
 * the library concerned.
 */
#include "platform/platform_rendition_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/platform_graphics_device.h"
#include "platform/platform_screen.h"

// A block the program fills and the board reads. DMA entries point straight into the bytes, so the
// block must live until the buffers that refer to it have run.
struct rendition_memory_object
{
	std::vector<uint8_t> bytes;
};

struct rendition_dma_entry
{
	// Points into a memory object and is read only when the buffer runs, so what the program
	// writes there between recording and running is what the board gets.
	const uint8_t *address;
	v_u32 bytes;
};

struct rendition_command_buffer
{
	rendition_board *board;
	std::vector<v_u32> words;
	// Words filled so far, and so also the index of the next free word. Running the buffer puts it
	// back to 0.
	v_u32 used;
	std::vector<rendition_dma_entry> dma;
	v_u32 dma_capacity;
	// Called by reserve_words when a request does not fit. It is given the full buffer and returns
	// the one to go on in.
	v_cmdbuffer_callback callback;
	bool issued; // issued and not yet run by the board
	// Kept until V_QueryCmdBuffer reports it, once.
	std::optional<v_u32> fault; // the word the board stopped at
};

struct rendition_buffer_group
{
	v_board_address address;
	// Buffer n starts at address + n * buffer_bytes, where buffer_bytes is line_bytes * height. In
	// the display's group, buffer 0 is the front and buffer 1 the back.
	v_u32 buffers, line_bytes, height, buffer_bytes;
	bool display;
	// Set while the program holds the display's back buffer. Board memory then has the current
	// picture; otherwise the device frame has it.
	bool locked;
};

namespace
{
enum : v_u32
{
	DEFAULT_BOARD_MEMORY = 8u << 20,
	DMA_PAGE_BYTES = 4096
};

// Tells one device texture from another. The same board memory read in another format or with
// another key colour is a separate texture, which is why these fields take part in the ordering as
// well as the address.
struct board_texture_key
{
	v_board_address address;
	v_u32 line_bytes, width, height;
	int32_t format;
	bool keyed;
	v_u32 key_color;
	bool operator<(const board_texture_key &o) const
	{
		return std::tie(address, line_bytes, width, height, format, keyed, key_color) <
			std::tie(o.address, o.line_bytes, o.width, o.height, o.format, o.keyed, o.key_color);
	}
};

// There is one such state per board, not per command buffer: registers and texture set by one
// buffer still hold when the next one runs.
struct context_state
{
	v_u32 registers[NUMBER_OF_VL_REGISTERS];
	v_board_address texture_address;
	v_u32 texture_line_bytes, texture_width, texture_height;
	bool has_texture;
};
} // namespace

struct rendition_board
{
	// Sized once when the board is opened. Board addresses are offsets into it.
	std::vector<uint8_t> memory;
	// Board memory in use: address → size.
	std::map<v_board_address, v_u32> allocations;
	void *user_private;
	// Refers to the group of the latest surface and does not own it; V_DestroyBufferGroup sets it
	// back to null.
	rendition_buffer_group *display;
	int32_t display_format;
	bool display_open;
	context_state state;
	// The handles are owned here: an entry must be passed to delete_device_texture before it is
	// erased.
	std::map<board_texture_key, int32_t> textures;
	// Issued buffers, oldest first. They belong to the program, so V_DestroyCmdBuffer takes a
	// buffer out of here before deleting it.
	std::deque<rendition_command_buffer *> waiting;
};

namespace
{
struct platform_rendition_board_globals_data
{
	bool verite_open, redline_open;
	char library_error[128];
	v_error_handler verite_handler, redline_handler;
	v_u32 last_error;
	// 0: issued buffers run at once; else the board runs its oldest waiting
	// buffer once every that many queries of an unfinished one.
	int32_t queries_per_buffer;
	// Queries counted since the board last ran a buffer that way. One count serves all buffers.
	int32_t queries;
	// Read when a board is opened; a later change leaves open boards as they are.
	v_u32 memory_size = DEFAULT_BOARD_MEMORY;
	// Where reserve_words sends the caller's words when it has no room, so that callers can write
	// through the result without testing it for null. Nothing runs these words.
	v_u32 scratch[64];
};
platform_rendition_board_globals_data platform_rendition_board_globals = {};

struct number_text
{
	v_u32 number;
	const char *text;
};

const number_text routine_names[] = {{_v_routine_enum_boards, "V_EnumVeriteBoards"},
	{_v_routine_alloc_locked_mem, "V_AllocLockedMem"}, {_v_routine_create_cmd_buffer, "V_CreateCmdBuffer"},
	{_v_routine_issue_cmd_buffer, "V_IssueCmdBufferAsync"}, {_v_routine_add_to_cmd_list, "V_AddToCmdList"},
	{_v_routine_add_to_dma_list, "V_AddToDMAList"}, {_v_routine_create_buffer_group, "V_CreateBufferGroup"},
	{_v_routine_set_display_mode, "V_SetDisplayMode"}, {_v_routine_lock_buffer, "V_LockBuffer"},
	{_v_routine_run_cmd_buffer, "command buffer"}, {_vl_routine_open_verite, "VL_OpenVerite"},
	{_vl_routine_create_surface, "VL_CreateSurface"}, {_vl_routine_set_current_texture, "VL_SetCurrentTexture"}};

const number_text error_texts[] = {{_v_error_no_board, "No Verite board"},
	{_v_error_out_of_board_memory, "Not enough board memory"}, {_v_error_bad_argument, "Bad argument"},
	{_v_error_command_buffer_overflow, "Command buffer overflow"},
	{_v_error_command_buffer_busy, "Command buffer is still busy"},
	{_v_error_address_outside_board, "Address outside board memory"},
	{_v_error_unknown_command, "Unknown command word"}, {_v_error_display_mode, "Display mode not available"},
	{_v_error_unknown_number, "Unknown routine or error number"}};

// Searches the table from the start and copies the text, cut to the given size and terminated. A
// known number succeeds even with no room to write to. An unknown one sets the last error but
// calls no handler.
template <size_t N> v_u32 copy_number_text(const number_text (&table)[N], v_u32 number, char *out, v_u32 size)
{
	for (const number_text &one : table)
		if (one.number == number)
		{
			if (out && size) std::snprintf(out, size, "%s", one.text);
			return V_SUCCESS;
		}
	platform_rendition_board_globals.last_error = _v_error_unknown_number;
	return _v_error_unknown_number;
}

// The last error is stored before the handler is called, so a handler that asks for it gets this
// one. The error is also returned, which lets callers report and return in one statement.
v_u32 raise_verite_error(v_u32 routine, v_u32 error, v_u32 extra = 0)
{
	platform_rendition_board_globals.last_error = error;
	if (v_error_handler handler = platform_rendition_board_globals.verite_handler)
		handler(nullptr, routine, error, extra);
	return error;
}

// Shares the last error with raise_verite_error but has its own handler. A surface that finds no
// board memory is therefore reported to both handlers, first by V_CreateBufferGroup and then by
// VL_CreateSurface.
v_u32 raise_redline_error(v_u32 routine, v_u32 error, v_u32 extra = 0)
{
	platform_rendition_board_globals.last_error = error;
	if (v_error_handler handler = platform_rendition_board_globals.redline_handler)
		handler(nullptr, routine, error, extra);
	return error;
}

// The sum is made in 64 bits so that it cannot wrap: address 0xFFFFFFF0 with 0x20 bytes gives
// 0x100000010, not 0x10. A range that ends exactly at the end of memory is valid.
bool board_range_valid(const rendition_board *board, v_board_address address, uint64_t bytes)
{
	return uint64_t(address) + bytes <= board->memory.size();
}

// First fit in board memory; NONE-like ~0 when nothing fits.
v_board_address allocate_board_memory(rendition_board *board, v_u32 bytes)
{
	// The map is sorted by address, so `at` is the end of the block before and the test looks at
	// the gap up to the next one. With blocks 0 to 100 and 300 to 350, a request for 150 bytes
	// gets address 100, while one for 250 goes on to 350, behind the last block.
	v_board_address at = 0;
	for (const auto &[address, size] : board->allocations)
	{
		if (uint64_t(at) + bytes <= address) break;
		at = address + size;
	}
	if (uint64_t(at) + bytes > board->memory.size()) return ~v_board_address(0);
	board->allocations[at] = bytes;
	return at;
}

// Deletes the cached textures whose rows overlap the range; one that ends exactly where the range
// begins stays. copy_rows_to_board relies on this after a write, and V_DestroyBufferGroup before
// the range can be given out again, as otherwise a lookup would find the old picture.
void forget_textures_in(rendition_board *board, v_board_address address, uint64_t bytes)
{
	for (auto it = board->textures.begin(); it != board->textures.end();)
	{
		const board_texture_key &key = it->first;
		const uint64_t end = uint64_t(key.address) + uint64_t(key.line_bytes) * key.height;
		if (key.address < address + bytes && end > address)
		{
			delete_device_texture(it->second);
			it = board->textures.erase(it);
		}
		else
			++it;
	}
}

void forget_all_textures(rendition_board *board)
{
	for (const auto &entry : board->textures) delete_device_texture(entry.second);
	board->textures.clear();
}

bool display_is_565(const rendition_board *board)
{
	return board->display_format != _vl_format_555;
}

// Does not check the buffer number; V_LockBuffer does so before it calls this.
uint8_t *buffer_bytes(rendition_board *board, rendition_buffer_group *group, v_u32 buffer)
{
	return board->memory.data() + group->address + size_t(buffer) * group->buffer_bytes;
}

// Board writes to the display's back buffer (buffer 1) are what the device
// frame shows.
void write_back_buffer_rows(rendition_board *board, v_board_address address, v_u32 rows, v_u32 row_bytes)
{
	rendition_buffer_group *display = board->display;
	// While the back buffer is locked nothing is sent, because V_UnlockBuffer sends the whole
	// buffer to the device.
	if (!display || !board->display_open || display->locked) return;
	const v_board_address back = display->address + display->buffer_bytes;
	if (address < back || address >= back + display->buffer_bytes) return;
	// The byte offset is split into row and pixel, at two bytes a pixel. With 1280 bytes a line,
	// offset 2570 is row 2 with 10 bytes left over, so pixel 5.
	const v_u32 offset = address - back;
	const int16_t top = int16_t(offset / display->line_bytes), left = int16_t((offset % display->line_bytes) / 2);
	write_graphics_device_pixels(left, top, int16_t(row_bytes / 2), int16_t(rows),
		reinterpret_cast<const uint16_t *>(board->memory.data() + address), int32_t(display->line_bytes),
		display_is_565(board));
}

// The device texture of the current texture, made from board memory.
int32_t texture_of_state(rendition_board *board)
{
	// Returns 0 when there is no texture to draw with. A cached texture is returned straight away;
	// otherwise the texels are converted into a form the device takes, loaded and remembered under
	// their key.
	const context_state &s = board->state;
	if (!s.has_texture || !s.texture_width || !s.texture_height) return 0;
	const int32_t format = int32_t(s.registers[_vl_register_source_format]);
	const v_u32 bytes_per_texel = format == _vl_format_alpha_8 ? 1 : 2;
	// Colour keying applies to the two formats without usable alpha, 565 and 555; for the others
	// the register is ignored.
	const bool keyed = s.registers[_vl_register_chroma_key] && (format == _vl_format_565 || format == _vl_format_555);
	const v_u32 key = s.registers[_vl_register_chroma_color] & s.registers[_vl_register_chroma_mask];
	const board_texture_key texture_key = {
		s.texture_address, s.texture_line_bytes, s.texture_width, s.texture_height, format, keyed, key};
	auto found = board->textures.find(texture_key);
	if (found != board->textures.end()) return found->second;
	// The last row is counted by its texels only, not by its full line. For 64 rows of 40 two-byte
	// texels with 128 bytes a line, that is 128 * 63 + 80 = 8144 bytes, so a texture at the very
	// end of memory is not refused for padding it does not use.
	if (s.texture_width > MAXIMUM_DEVICE_SIDE || s.texture_height > MAXIMUM_DEVICE_SIDE ||
		!board_range_valid(board, s.texture_address,
			uint64_t(s.texture_line_bytes) * (s.texture_height - 1) + uint64_t(s.texture_width) * bytes_per_texel))
	{
		raise_redline_error(_vl_routine_set_current_texture, _v_error_address_outside_board, s.texture_address);
		return 0;
	}
	// Alpha-only textures are expanded to 4444 below and so share this default. Keyed textures
	// need an alpha bit, which 565 lacks, so both keyed kinds become 1555.
	int16_t pixel_type = _device_pixel_4444;
	if (format == _vl_format_565) pixel_type = keyed ? _device_pixel_1555 : _device_pixel_565;
	if (format == _vl_format_555) pixel_type = keyed ? _device_pixel_1555 : _device_pixel_555;
	std::vector<uint16_t> texels(size_t(s.texture_width) * s.texture_height);
	for (v_u32 y = 0; y < s.texture_height; ++y)
	{
		const uint8_t *row = board->memory.data() + s.texture_address + size_t(y) * s.texture_line_bytes;
		for (v_u32 x = 0; x < s.texture_width; ++x)
		{
			uint16_t texel;
			// One-byte texels become white with the upper four bits as alpha: 0xA7 gives 0xAFFF.
			if (bytes_per_texel == 1)
				texel = uint16_t(0x0FFF | (row[x] >> 4) << 12);
			else
			{
				// Copied byte by byte because the row may start at an odd address. When a 565
				// texture is keyed, green loses its lowest bit on the way to 1555: pure green
				// 0x07E0 becomes 0x83E0, with the top bit making it opaque.
				std::memcpy(&texel, row + 2 * x, 2);
				// Keyed texels become transparent; the others opaque 1555.
				if (keyed && (texel & s.registers[_vl_register_chroma_mask]) == key)
					texel = 0;
				else if (keyed && format == _vl_format_565)
					texel = uint16_t(0x8000 | (texel >> 11) << 10 | ((texel >> 6) & 31) << 5 | (texel & 31));
				else if (keyed)
					texel = uint16_t(0x8000 | texel);
			}
			texels[size_t(y) * s.texture_width + x] = texel;
		}
	}
	// Many textures go and come in a long game: the oldest device ones are
	// made again when needed.
	if (board->textures.size() >= 2048) forget_all_textures(board);
	int32_t texture = new_device_texture(int16_t(s.texture_width), int16_t(s.texture_height), pixel_type);
	// A failure is not cached, so the next primitive that uses this texture tries again.
	if (!texture) return 0;
	// The texels were packed without padding, so a line is the width times two bytes, whatever the
	// line length in board memory.
	load_device_texture(texture, texels.data(), int32_t(s.texture_width) * 2);
	board->textures[texture_key] = texture;
	return texture;
}

// The device set up as the context says for one primitive; false when its
// texture cannot be made.
bool apply_state(rendition_board *board, uint32_t *diffuse)
{
	const context_state &s = board->state;
	// Function 0 draws the plain foreground colour, 1 the texture alone, and other values the
	// texture multiplied by the foreground colour. For 1 the vertices are made white.
	const v_u32 function = s.registers[_vl_register_source_function];
	*diffuse = function == 1 ? 0xFFFFFFFFu : s.registers[_vl_register_foreground_color];
	if (function == 0)
	{
		select_device_texture(0);
		set_device_combine(_device_combine_color);
	}
	else
	{
		// Returning false drops this primitive only. The caller still steps over its words and
		// goes on with the next command.
		int32_t texture = texture_of_state(board);
		if (!texture) return false;
		select_device_texture(texture);
		set_device_combine(function == 1 ? _device_combine_texture : _device_combine_modulate);
	}
	// Rejected texels are those of alpha 0 here, so blending leaves them out.
	set_device_blending(s.registers[_vl_register_blend_enable] || s.registers[_vl_register_transparent_reject]);
	set_device_filtering(s.registers[_vl_register_source_filter] != 0);
	return true;
}

// Words hold signed 16.16 fixed-point numbers: 0x00018000 is 1.5 and 0xFFFF0000 is -1.
float fixed(v_u32 word)
{
	return float(int32_t(word)) / 65536.0f;
}

// Coordinates come as fixed-point words, but u, v and rhw as floats already converted. The third
// value is the same 0.5 for each vertex, as the commands carry no depth; an rhw of 1 means no
// perspective.
device_vertex vertex_at(v_u32 x, v_u32 y, uint32_t diffuse, float u = 0, float v = 0, float rhw = 1.0f)
{
	return {fixed(x), fixed(y), 0.5f, rhw, diffuse, u, v};
}

// Gathers `bytes` from the buffer's DMA entries, from entry `next` on.
bool take_dma(rendition_command_buffer *buffer, size_t *next, v_u32 bytes, std::vector<uint8_t> *out)
{
	// Takes whole entries until there is enough, and does not carry spare bytes of the last entry
	// over to the next command. Entries must therefore have been added in the order of the
	// commands that use them. A request for 0 bytes succeeds without taking an entry; false means
	// the entries ran out.
	out->clear();
	while (out->size() < bytes && *next < buffer->dma.size())
	{
		const rendition_dma_entry &entry = buffer->dma[(*next)++];
		out->insert(out->end(), entry.address, entry.address + entry.bytes);
	}
	return out->size() >= bytes;
}

// Checks no bounds itself: callers test the destination with board_range_valid first. Cached
// textures over the written lines are dropped, so the next primitive builds them from the new
// bytes.
void copy_rows_to_board(rendition_board *board, v_board_address address, v_u32 line_bytes, const uint8_t *source,
	v_u32 source_line_bytes, v_u32 row_bytes, v_u32 rows)
{
	for (v_u32 y = 0; y < rows; ++y)
		std::memcpy(
			board->memory.data() + address + size_t(y) * line_bytes, source + size_t(y) * source_line_bytes, row_bytes);
	forget_textures_in(board, address, uint64_t(line_bytes) * rows);
}

void show_display(rendition_board *board)
{
	rendition_buffer_group *display = board->display;
	if (!display || !board->display_open) return;
	// Drawing handed to the device must be complete before its pixels are read back.
	finish_graphics_device();
	uint8_t *back = buffer_bytes(board, display, 1), *front = buffer_bytes(board, display, 0);
	const int16_t width = get_graphics_device_width(), height = get_graphics_device_height();
	// A locked back buffer is what the program drew last.
	if (!display->locked)
		read_graphics_device_pixels(0, 0, width, height, reinterpret_cast<uint16_t *>(back),
			int32_t(display->line_bytes), display_is_565(board));
	// The back buffer is copied, not exchanged, so after a swap it still holds the same picture
	// and the buffer addresses stay as they were.
	std::memcpy(front, back, display->buffer_bytes);
	// The monitor of the board is the window's surface.
	if (width == PLATFORM_SCREEN_WIDTH && height == PLATFORM_SCREEN_HEIGHT)
		for (int16_t y = 0; y < height; ++y)
			std::memcpy(get_platform_screen_pixels() + size_t(y) * PLATFORM_SCREEN_BYTES_PER_ROW,
				front + size_t(y) * display->line_bytes, size_t(width) * 2);
}

// Runs the words of an issued buffer.
void run_command_buffer(rendition_command_buffer *buffer)
{
	// Walks the words from the start. Each case sets the length of its command and whether it was
	// good; the loop then steps by that length or stops. The drawing cases give the state to
	// apply_state first, and the DMA cases take the buffer's entries in turn.
	rendition_board *board = buffer->board;
	context_state &s = board->state;
	const v_u32 *w = buffer->words.data();
	const v_u32 end = buffer->used;
	size_t next_dma = 0;
	std::vector<uint8_t> gathered;
	device_vertex vertices[64];
	std::optional<v_u32> bad_word;
	for (v_u32 at = 0; at < end;)
	{
		const v_u32 command = w[at];
		// Tells whether the command at the current place has this many words in the buffer, its
		// own included. It must be asked before the words behind the command are read.
		auto need = [&](v_u32 words) { return at + words <= end; };
		uint32_t diffuse = 0;
		bool ok = true;
		v_u32 length = 1;
		switch (command)
		{
		case _v_command_rectangle:
			length = 5;
			// `ok` takes only the result of the length test. With no display open or no usable
			// texture the rectangle is left out, which is not a fault.
			if ((ok = need(5)) && board->display_open && apply_state(board, &diffuse))
			{
				// The words give width, height and centre. Width 4 around x = 10 gives left 8 and
				// right 12. A rectangle over the left edge works too: centre 1 and width 4 give
				// 0xFFFF0000 in unsigned arithmetic, which fixed() reads as -1.
				const v_u32 half_width = w[at + 1] >> 1, half_height = w[at + 2] >> 1;
				const v_u32 left = w[at + 3] - half_width, top = w[at + 4] - half_height;
				const v_u32 right = left + w[at + 1], bottom = top + w[at + 2];
				vertices[0] = vertex_at(left, top, diffuse, 0, 0);
				vertices[1] = vertex_at(left, bottom, diffuse, 0, 1);
				vertices[2] = vertex_at(right, bottom, diffuse, 1, 1);
				vertices[3] = vertex_at(right, top, diffuse, 1, 0);
				draw_device_triangle_fan(vertices, 4);
			}
			break;
		case _v_command_line:
			length = 5;
			if ((ok = need(5)) && board->display_open && apply_state(board, &diffuse))
			{
				vertices[0] = vertex_at(w[at + 1], w[at + 2], diffuse);
				vertices[1] = vertex_at(w[at + 3], w[at + 4], diffuse);
				draw_device_lines(vertices, 2);
			}
			break;
		case _v_command_flat_polygon:
		case _v_command_affine_polygon:
		case _v_command_perspective_polygon:
		{
			// A flat vertex is x and y, an affine one adds u and v, and a perspective one adds a
			// word for rhw.
			const v_u32 per_vertex = command == _v_command_flat_polygon ? 2
				: command == _v_command_affine_polygon                  ? 4
																		: 5;
			// The count is read only when its word is there. A perspective triangle takes 2 + 3 *
			// 5 = 17 words. The limit of 64 matches the vertices array and also refuses counts so
			// large that the length would wrap.
			const v_u32 count = need(2) ? w[at + 1] : 0;
			length = 2 + count * per_vertex;
			ok = need(2) && count <= 64 && need(length);
			// Fewer than three vertices make no surface; such a polygon is stepped over without a
			// fault.
			if (ok && count >= 3 && board->display_open && apply_state(board, &diffuse))
			{
				for (v_u32 i = 0; i < count; ++i)
				{
					const v_u32 *p = w + at + 2 + i * per_vertex;
					float u = 0, v = 0, rhw = 1.0f;
					if (per_vertex >= 4) u = fixed(p[2]), v = fixed(p[3]);
					// The word is a fraction of 0xFFFFFF, so 0xFFFFFF gives 1 and 0x7FFFFF just
					// under a half.
					if (per_vertex == 5) rhw = float(p[4]) / float(0xFFFFFF);
					vertices[i] = vertex_at(p[0], p[1], diffuse, u, v, rhw);
				}
				draw_device_triangle_fan(vertices, int32_t(count));
			}
			break;
		}
		case _v_command_dma_linear:
			length = 3;
			// The order of the tests matters: the length test guards the reading of the byte
			// count, and the gathered bytes must be there before the copy. The data is copied as
			// one single row.
			if ((ok = need(3) && take_dma(buffer, &next_dma, w[at + 2], &gathered) &&
						board_range_valid(board, w[at + 1], w[at + 2])))
				copy_rows_to_board(board, w[at + 1], w[at + 2], gathered.data(), w[at + 2], w[at + 2], 1);
			break;
		case _v_command_dma_rows:
			length = 5;
			// Source and board lines may differ in length. The shorter is copied, so a row cannot
			// run into the next on either side: 100 source bytes into lines of 128 fill the first
			// 100.
			if ((ok = need(5) && take_dma(buffer, &next_dma, w[at + 3] * w[at + 4], &gathered) &&
						board_range_valid(board, w[at + 1], uint64_t(w[at + 2]) * w[at + 4])))
				copy_rows_to_board(
					board, w[at + 1], w[at + 2], gathered.data(), w[at + 3], std::min(w[at + 2], w[at + 3]), w[at + 4]);
			break;
		case _vl_command_texture:
			length = 7;
			if ((ok = need(7)))
			{
				// Only recorded here. The device texture is made when a primitive needs it, so
				// data copied into this memory after the command and before the drawing is still
				// seen.
				s.texture_address = w[at + 1];
				s.texture_line_bytes = V_Linebytes(board, w[at + 2]);
				// The words hold the last row and the last column, so 63 means 64.
				s.texture_height = w[at + 3] + 1;
				s.texture_width = w[at + 4] + 1;
				s.has_texture = true;
			}
			break;
		case _vl_command_memory_write:
		{
			length = 7;
			const v_u32 row_bytes = need(7) ? w[at + 4] * w[at + 6] : 0;
			if ((ok = need(7) && take_dma(buffer, &next_dma, w[at + 3] * w[at + 5], &gathered) &&
						board_range_valid(board, w[at + 1], uint64_t(w[at + 2]) * w[at + 5])))
			{
				copy_rows_to_board(board, w[at + 1], w[at + 2], gathered.data(), w[at + 3], row_bytes, w[at + 5]);
				// The device frame, not board memory, is what a swap shows while the back buffer
				// is unlocked, so rows that land in the back buffer must go to the device as well.
				write_back_buffer_rows(board, w[at + 1], w[at + 5], row_bytes);
			}
			break;
		}
		case _vl_command_swap: show_display(board); break;
		default:
			// The low byte picks the register and the rest must match the register command. The
			// number is checked against the size of the register array before it is used as an
			// index.
			if ((command & ~v_u32(0xFF)) == _vl_command_register && (command & 0xFF) < NUMBER_OF_VL_REGISTERS)
			{
				length = 2;
				if ((ok = need(2))) s.registers[command & 0xFF] = w[at + 1];
			}
			else
				ok = false;
			break;
		}
		if (!ok)
		{
			// A known command stops the run too, when its words go past the end of the buffer, its
			// DMA entries run out or its range leaves board memory. What is kept is the command
			// word, not its position.
			bad_word = command;
			break;
		}
		at += length;
	}
	// The buffer is emptied even after a fault, so the commands behind the bad word are lost.
	// Clearing `issued` is what lets the program record into the buffer and issue it again.
	buffer->used = 0;
	buffer->dma.clear();
	buffer->issued = false;
	// The board stops at a word it does not know, and tells the program when
	// it next asks about the buffer.
	if (bad_word) buffer->fault = bad_word;
}

void run_waiting_buffer(rendition_board *board)
{
	if (board->waiting.empty()) return;
	// Taken out of the queue before it runs, so that a finished buffer is no longer in it.
	rendition_command_buffer *buffer = board->waiting.front();
	board->waiting.pop_front();
	run_command_buffer(buffer);
}

void run_all_waiting_buffers(rendition_board *board)
{
	while (!board->waiting.empty()) run_waiting_buffer(board);
}

v_u32 free_words(const rendition_command_buffer *buffer)
{
	return v_u32(buffer->words.size()) - buffer->used;
}

v_u32 free_dma(const rendition_command_buffer *buffer)
{
	return buffer->dma_capacity - v_u32(buffer->dma.size());
}

// Room for `words` and `dma_entries` in the current buffer, going on in the
// next buffer when this one is full.
v_u32 *reserve_words(v_context context, v_u32 words, v_u32 dma_entries)
{
	platform_rendition_board_globals_data &g = platform_rendition_board_globals;
	rendition_command_buffer *buffer = context ? *context : nullptr;
	// A request larger than a whole buffer is refused before the callback is asked.
	if (!buffer || words > buffer->words.size() || dma_entries > buffer->dma_capacity)
	{
		raise_verite_error(_v_routine_add_to_cmd_list, _v_error_command_buffer_overflow, words);
		return g.scratch;
	}
	// The context is moved on to the buffer the callback returned, so later calls record there.
	// With 64 words of which 60 are used, a command of 7 words does not fit in the 4 left and goes
	// into the next buffer whole; a command is never split.
	if ((free_words(buffer) < words || free_dma(buffer) < dma_entries) && buffer->callback)
		buffer = *context = buffer->callback(buffer);
	// The checks are repeated because the callback may have returned null, a buffer still waiting
	// for the board or one without room. A buffer that is issued takes no words even when it has
	// space, since the board has yet to read it.
	if (!buffer || buffer->issued || free_words(buffer) < words || free_dma(buffer) < dma_entries)
	{
		raise_verite_error(_v_routine_add_to_cmd_list,
			buffer && buffer->issued ? _v_error_command_buffer_busy : _v_error_command_buffer_overflow, words);
		return g.scratch;
	}
	v_u32 *place = buffer->words.data() + buffer->used;
	// Only the words are taken here. For DMA entries the room is merely checked; V_AddToDMAList
	// adds them afterwards.
	buffer->used += words;
	return place;
}

// The register changes when the board runs the buffer, not at this call. A lack of room is
// reported through the error handler, while the result is still success.
v_u32 write_register(v_context context, v_u32 reg, v_u32 value)
{
	v_u32 *words = reserve_words(context, 2, 0);
	words[0] = _vl_command_register | reg;
	words[1] = value;
	return VL_SUCCESS;
}
} // namespace

// Libraries ------------------------------------------------------------------------------

bool open_rendition_library(const char *name)
{
	platform_rendition_board_globals_data &g = platform_rendition_board_globals;
	const bool verite = std::strcmp(name, "verite") == 0, redline = std::strcmp(name, "redline") == 0;
	if (!verite && !redline)
	{
		std::snprintf(g.library_error, sizeof(g.library_error), "no library named %s", name);
		return false;
	}
	// The board draws through the graphics device: without one there is no board.
	char reason[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	// An open device is proof enough; the probe is made only when there is none yet. Its reason
	// becomes the library's error text.
	if (!graphics_device_is_open() && !probe_graphics_device(reason, sizeof(reason)))
	{
		std::snprintf(g.library_error, sizeof(g.library_error), "%s", reason);
		return false;
	}
	(verite ? g.verite_open : g.redline_open) = true;
	return true;
}

bool close_rendition_library(const char *name)
{
	// Forgets the library's error handler as well. Boards already open are not touched; the flags
	// are looked at when boards are listed or opened.
	platform_rendition_board_globals_data &g = platform_rendition_board_globals;
	if (std::strcmp(name, "verite") == 0)
		g.verite_open = false, g.verite_handler = nullptr;
	else if (std::strcmp(name, "redline") == 0)
		g.redline_open = false, g.redline_handler = nullptr;
	else
		return false;
	return true;
}

const char *get_rendition_library_error(void)
{
	return platform_rendition_board_globals.library_error;
}

// Board interface ---------------------------------------------------------------------------

v_u32 V_EnumVeriteBoards(void *, v_u32 count, v_board_info *boards)
{
	platform_rendition_board_globals_data &g = platform_rendition_board_globals;
	// However large the count, one board at most is described, in the first record.
	if (!g.verite_open || !count || !boards) return raise_verite_error(_v_routine_enum_boards, _v_error_no_board);
	char renderer[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	if (!graphics_device_is_open() && !probe_graphics_device(renderer, sizeof(renderer)))
		return raise_verite_error(_v_routine_enum_boards, _v_error_no_board);
	*boards = {};
	std::snprintf(boards->name, sizeof(boards->name), "Verite board on the graphics device");
	boards->memory_bytes = g.memory_size;
	return V_SUCCESS;
}

v_u32 V_SetUserPrivate(v_handle board, void *data)
{
	board->user_private = data;
	return V_SUCCESS;
}

void *V_GetUserPrivate(v_cmdbuffer buffer)
{
	return buffer->board->user_private;
}

// For example, 10 bytes give 16, and 16 stay 16.
v_u32 V_Stride(v_handle, v_u32 line_bytes)
{
	// Board rows are 8-byte aligned; the stride is their byte count.
	return (line_bytes + 7) & ~v_u32(7);
}

v_u32 V_Linebytes(v_handle, v_u32 stride)
{
	return stride;
}

v_memory V_AllocLockedMem(v_handle, v_u32 bytes)
{
	if (!bytes)
	{
		raise_verite_error(_v_routine_alloc_locked_mem, _v_error_bad_argument);
		return nullptr;
	}
	// Filled with zeros and owned by the program, which gives it back through V_FreeLockedMem.
	rendition_memory_object *memory = new rendition_memory_object;
	memory->bytes.assign(bytes, 0);
	return memory;
}

uint8_t *V_GetMemoryObjectAddress(v_memory memory)
{
	return memory ? memory->bytes.data() : nullptr;
}

v_u32 V_FreeLockedMem(v_handle, v_memory memory)
{
	delete memory;
	return V_SUCCESS;
}

v_cmdbuffer V_CreateCmdBuffer(v_handle board, v_u32 dma_entries, v_u32 command_bytes)
{
	// The smallest buffer holds 16 words. A size that is not a multiple of 4 is rounded down to
	// whole words.
	if (!board || command_bytes < 64)
	{
		raise_verite_error(_v_routine_create_cmd_buffer, _v_error_bad_argument, command_bytes);
		return nullptr;
	}
	rendition_command_buffer *buffer = new rendition_command_buffer{};
	buffer->board = board;
	buffer->words.assign(command_bytes / 4, 0);
	buffer->dma_capacity = dma_entries;
	buffer->dma.reserve(dma_entries);
	return buffer;
}

v_u32 V_DestroyCmdBuffer(v_handle board, v_cmdbuffer buffer)
{
	if (!buffer) return V_SUCCESS;
	// A buffer still waiting is taken out of the queue, or the board would later run a deleted
	// one. Its commands are lost. This needs the board it was issued to.
	if (board)
		board->waiting.erase(std::remove(board->waiting.begin(), board->waiting.end(), buffer), board->waiting.end());
	delete buffer;
	return V_SUCCESS;
}

v_u32 V_SetCmdBufferCallBack(v_cmdbuffer buffer, v_cmdbuffer_callback callback)
{
	buffer->callback = callback;
	return V_SUCCESS;
}

v_u32 V_IssueCmdBufferAsync(v_handle board, v_cmdbuffer buffer)
{
	// A buffer can be in the queue only once. When buffers run at once, this one has already run
	// and is empty again when the call returns.
	if (!buffer || buffer->issued) return raise_verite_error(_v_routine_issue_cmd_buffer, _v_error_command_buffer_busy);
	buffer->issued = true;
	board->waiting.push_back(buffer);
	if (!platform_rendition_board_globals.queries_per_buffer) run_all_waiting_buffers(board);
	return V_SUCCESS;
}

v_u32 V_QueryCmdBuffer(v_handle board, v_cmdbuffer buffer)
{
	// A query may run another buffer than the one asked about, since the oldest goes first. At a
	// speed of 3 with two buffers waiting, asking about the second runs the first on the third
	// query and the second on the sixth, which then returns finished.
	platform_rendition_board_globals_data &g = platform_rendition_board_globals;
	// The board goes on while the program asks.
	if (buffer->issued && ++g.queries >= g.queries_per_buffer)
	{
		g.queries = 0;
		run_waiting_buffer(board);
	}
	if (!buffer->issued && buffer->fault)
	{
		// Reset before the error is raised, so the fault is reported once even if the handler
		// queries the same buffer. The buffer still counts as finished.
		const v_u32 word = *buffer->fault;
		buffer->fault.reset();
		raise_verite_error(_v_routine_run_cmd_buffer, _v_error_unknown_command, word);
	}
	return buffer->issued ? V_CMDBUFFER_BUSY : V_CMDBUFFER_FINISHED;
}

v_u32 V_GetCmdBufferFreeSpace(v_cmdbuffer buffer, v_u32 free_space[2])
{
	free_space[0] = free_words(buffer);
	free_space[1] = free_dma(buffer);
	return V_SUCCESS;
}

v_u32 *V_AddToCmdList(v_context context, v_u32 words)
{
	return reserve_words(context, words, 0);
}

v_u32 V_GetDMAEntries(v_memory, const uint8_t *address, v_u32 words)
{
	// Counts the pages the range touches. 50 words from offset 4000 of a page end at byte 4199, so
	// they need 2 entries. Zero words are answered separately, because the last byte would then
	// lie before the first.
	const uintptr_t first = reinterpret_cast<uintptr_t>(address) / DMA_PAGE_BYTES;
	const uintptr_t last = (reinterpret_cast<uintptr_t>(address) + uintptr_t(words) * 4 - 1) / DMA_PAGE_BYTES;
	return words ? v_u32(last - first + 1) : 0;
}

v_u32 *V_AddToCmdAndDMAList(v_context context, v_u32 words, v_u32 dma_entries)
{
	return reserve_words(context, words, dma_entries);
}

v_u32 V_AddToDMAList(v_context context, v_u32, v_memory memory, const uint8_t *address, v_u32 words)
{
	rendition_command_buffer *buffer = *context;
	const uint64_t bytes = uint64_t(words) * 4;
	// The whole range must lie inside the memory object, as the board will read it later without
	// checking.
	if (!memory || address < memory->bytes.data() || address + bytes > memory->bytes.data() + memory->bytes.size())
		return raise_verite_error(_v_routine_add_to_dma_list, _v_error_bad_argument);
	// Tested for the full count before the first entry is added, so a refused call leaves the
	// buffer unchanged.
	if (V_GetDMAEntries(memory, address, words) > free_dma(buffer))
		return raise_verite_error(_v_routine_add_to_dma_list, _v_error_command_buffer_overflow);
	// One entry per page, as the board reads locked memory.
	for (uint64_t done = 0; done < bytes;)
	{
		const uint8_t *at = address + done;
		// Bytes left in the current page. 200 bytes from offset 4000 become pieces of 96 and 104,
		// in agreement with V_GetDMAEntries.
		const uint64_t room = DMA_PAGE_BYTES - reinterpret_cast<uintptr_t>(at) % DMA_PAGE_BYTES;
		const v_u32 piece = v_u32(std::min<uint64_t>(room, bytes - done));
		buffer->dma.push_back({at, piece});
		done += piece;
	}
	return V_SUCCESS;
}

v_u32 V_SetDisplayType(v_handle, v_u32)
{
	return V_SUCCESS;
}

v_u32 V_SetDisplayMode(v_handle board, v_u32 width, v_u32 height, v_u32 depth, v_u32)
{
	char error[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	// Only 16-bit modes exist. On failure the board keeps its textures and display state, which
	// are changed further down.
	if (depth != 16 || !open_graphics_device(int16_t(width), int16_t(height), error, sizeof(error)))
		return raise_verite_error(_v_routine_set_display_mode, _v_error_display_mode, width);
	// Handles made before the mode change must not be found in the cache afterwards.
	forget_all_textures(board);
	board->display_open = true;
	clear_graphics_device(0);
	return V_SUCCESS;
}

v_u32 V_CreateBufferGroup(v_handle board, v_buffer_group *group, v_u32 *size, v_u32, v_u32 buffers,
	v_u32 bytes_per_pixel, v_u32 width, v_u32 height)
{
	// The sizes are worked out in 64 bits and compared with board memory before they are narrowed.
	// Two buffers of 640 × 480 at 2 bytes take 1280 bytes a line, 614400 each and 1228800 in all.
	const uint64_t line_bytes = V_Stride(board, bytes_per_pixel * width);
	const uint64_t buffer_size = line_bytes * height, total = buffer_size * buffers;
	if (!buffers || !total || total > board->memory.size())
		return raise_verite_error(_v_routine_create_buffer_group, _v_error_out_of_board_memory, height);
	const v_board_address address = allocate_board_memory(board, v_u32(total));
	if (address == ~v_board_address(0))
		return raise_verite_error(_v_routine_create_buffer_group, _v_error_out_of_board_memory, height);
	*group = new rendition_buffer_group{address, buffers, v_u32(line_bytes), height, v_u32(buffer_size), false, false};
	if (size) *size = v_u32(total);
	return V_SUCCESS;
}

v_u32 V_DestroyBufferGroup(v_handle board, v_buffer_group group)
{
	if (!group) return V_SUCCESS;
	// Textures go before the memory is released, and the display pointer is cleared before the
	// group is deleted, so that swaps and locks do not reach a group that is gone.
	forget_textures_in(board, group->address, uint64_t(group->buffer_bytes) * group->buffers);
	board->allocations.erase(group->address);
	if (board->display == group) board->display = nullptr;
	delete group;
	return V_SUCCESS;
}

v_board_address V_GetBufferAddress(v_buffer_group group, v_u32 buffer)
{
	return group->address + buffer * group->buffer_bytes;
}

v_u32 V_GetBufferLinebytes(v_buffer_group group, v_u32)
{
	return group->line_bytes;
}

uint8_t *V_LockBuffer(v_handle board, v_buffer_group group, v_u32 buffer)
{
	if (!group || buffer >= group->buffers)
	{
		raise_verite_error(_v_routine_lock_buffer, _v_error_bad_argument, buffer);
		return nullptr;
	}
	// The board finishes what it was given before the program reads.
	run_all_waiting_buffers(board);
	uint8_t *base = buffer_bytes(board, group, buffer);
	// The drawn picture is in the device, so it is read back into board memory first. A second
	// lock without an unlock does not read again, which would overwrite what the program has
	// written meanwhile.
	if (group == board->display && buffer == 1 && board->display_open && !group->locked)
	{
		finish_graphics_device();
		read_graphics_device_pixels(0, 0, get_graphics_device_width(), get_graphics_device_height(),
			reinterpret_cast<uint16_t *>(base), int32_t(group->line_bytes), display_is_565(board));
	}
	if (group == board->display && buffer == 1) group->locked = true;
	return base;
}

v_u32 V_UnlockBuffer(v_handle board, v_buffer_group group, v_u32 buffer)
{
	if (group == board->display && buffer == 1 && group->locked)
	{
		// From here on the device holds the picture again. The whole buffer is sent, so that later
		// primitives are drawn on top of the program's changes.
		group->locked = false;
		if (board->display_open)
			write_graphics_device_pixels(0, 0, get_graphics_device_width(), get_graphics_device_height(),
				reinterpret_cast<const uint16_t *>(buffer_bytes(board, group, 1)), int32_t(group->line_bytes),
				display_is_565(board));
	}
	return V_SUCCESS;
}

v_u32 V_RegisterErrorHandler(v_error_handler handler)
{
	platform_rendition_board_globals.verite_handler = handler;
	return V_SUCCESS;
}

v_error_handler V_GetErrorHandler(void)
{
	return platform_rendition_board_globals.verite_handler;
}

v_u32 V_GetFunctionName(v_u32 routine, char *name, v_u32 size)
{
	return copy_number_text(routine_names, routine, name, size);
}

v_u32 V_GetErrorText(v_u32 error, char *text, v_u32 size)
{
	return copy_number_text(error_texts, error, text, size);
}

v_u32 V_GetLastError(void)
{
	// Neither a successful call nor reading it resets the value.
	return platform_rendition_board_globals.last_error;
}

// Drawing library ----------------------------------------------------------------------------

v_u32 VL_OpenVerite(void *, v_handle *board)
{
	platform_rendition_board_globals_data &g = platform_rendition_board_globals;
	if (!g.redline_open || !g.verite_open) return raise_redline_error(_vl_routine_open_verite, _v_error_no_board);
	rendition_board *opened = new rendition_board{};
	opened->memory.assign(g.memory_size, 0);
	// Registers start at 0, which draws plain colour without keying or blending. The exceptions
	// are the mask, so that keying compares all 16 bits, and the filter, which starts switched on.
	opened->state.registers[_vl_register_chroma_mask] = 0xFFFF;
	opened->state.registers[_vl_register_source_filter] = 1;
	*board = opened;
	return VL_SUCCESS;
}

v_u32 VL_CloseVerite(v_handle board)
{
	if (!board) return VL_SUCCESS;
	// Textures are deleted while the device is still open. Surfaces and buffer groups must be
	// destroyed before this call, because destroying them uses the board.
	forget_all_textures(board);
	if (board->display_open) close_graphics_device();
	delete board;
	return VL_SUCCESS;
}

v_u32 VL_CreateSurface(
	v_handle board, vl_surface *surface, v_u32, v_u32 buffers, v_u32 format, v_u32 width, v_u32 height)
{
	if (format != _vl_format_565 && format != _vl_format_555)
		return raise_redline_error(_vl_routine_create_surface, _v_error_bad_argument, format);
	v_buffer_group group = nullptr;
	if (V_CreateBufferGroup(board, &group, nullptr, 0, buffers, 2, width, height) != V_SUCCESS)
		return raise_redline_error(_vl_routine_create_surface, _v_error_out_of_board_memory);
	group->display = true;
	// The newest surface becomes the display, and its format decides how pixels are exchanged with
	// the device.
	board->display = group;
	board->display_format = int32_t(format);
	*surface = new rendition_surface_record{group, int32_t(format), int32_t(width), int32_t(height)};
	return VL_SUCCESS;
}

v_u32 VL_DestroySurface(v_handle board, vl_surface surface)
{
	if (!surface) return VL_SUCCESS;
	V_DestroyBufferGroup(board, surface->buffer_group);
	delete surface;
	return VL_SUCCESS;
}

// The swap is a word in the command list, so it shows the picture after the commands recorded
// before it and not at the time of this call.
v_u32 VL_SwapDisplaySurface(v_context context, vl_surface)
{
	*reserve_words(context, 1, 0) = _vl_command_swap;
	return VL_SUCCESS;
}

// Nothing is left to wait for: the swap is complete once its command has run.
v_u32 VL_WaitForDisplaySwitch(v_context)
{
	return VL_SUCCESS;
}

v_u32 VL_MemWriteRect(v_context context, v_board_address destination, v_u32 destination_line_bytes, v_memory memory,
	const uint8_t *source, v_u32 bytes_per_pixel, v_u32 source_line_bytes, v_u32 width, v_u32 height)
{
	// The rectangle is read whole from locked memory: the words its rows span.
	const v_u32 words = (source_line_bytes * height + 3) / 4;
	// Room for the words and the entries is asked for together, so that both land in the same
	// buffer; a running command can take only its own buffer's entries. The entries are added
	// after this, as the context may have moved on to the next buffer.
	v_u32 *place = V_AddToCmdAndDMAList(context, 7, V_GetDMAEntries(memory, source, words));
	const v_u32 command[7] = {_vl_command_memory_write, destination, destination_line_bytes, source_line_bytes, width,
		height, bytes_per_pixel / 2};
	std::memcpy(place, command, sizeof(command));
	V_AddToDMAList(context, 0, memory, source, words);
	return VL_SUCCESS;
}

v_u32 VL_ContextInit(v_context context)
{
	return context && *context ? VL_SUCCESS : raise_redline_error(_vl_routine_open_verite, _v_error_bad_argument);
}

v_u32 VL_InstallDstBuffer(v_context context, vl_surface surface)
{
	return write_register(context, _vl_register_destination, v_u32(surface->format));
}

v_u32 VL_SetChromaMask(v_context context, v_u32 mask, v_u32)
{
	return write_register(context, _vl_register_chroma_mask, mask);
}

v_u32 VL_SetChromaColor(v_context context, v_u32 color, v_u32)
{
	return write_register(context, _vl_register_chroma_color, color);
}

// The context's other settings: each writes its one value into its register.
#define DEFINE_REGISTER_SETTER(name, type, reg) \
	v_u32 name(v_context context, type value) \
	{ \
		return write_register(context, reg, v_u32(value)); \
	}

// The signed offsets are stored with their bits unchanged as unsigned words.
DEFINE_REGISTER_SETTER(VL_SetBlendSrcFunc, v_u32, _vl_register_blend_source_function)
DEFINE_REGISTER_SETTER(VL_SetBlendDstFunc, v_u32, _vl_register_blend_destination_function)
DEFINE_REGISTER_SETTER(VL_SetAlphaThreshold, v_u32, _vl_register_alpha_threshold)
DEFINE_REGISTER_SETTER(VL_SetSOffset, int32_t, _vl_register_s_offset)
DEFINE_REGISTER_SETTER(VL_SetTOffset, int32_t, _vl_register_t_offset)
DEFINE_REGISTER_SETTER(VL_SetUClamp, v_u32, _vl_register_u_clamp)
DEFINE_REGISTER_SETTER(VL_SetVClamp, v_u32, _vl_register_v_clamp)
DEFINE_REGISTER_SETTER(VL_SetSrcFmt, v_u32, _vl_register_source_format)
DEFINE_REGISTER_SETTER(VL_SetSrcFunc, v_u32, _vl_register_source_function)
DEFINE_REGISTER_SETTER(VL_SetSrcFilter, v_u32, _vl_register_source_filter)
DEFINE_REGISTER_SETTER(VL_SetChromaKey, v_u32, _vl_register_chroma_key)
DEFINE_REGISTER_SETTER(VL_SetBlendEnable, v_u32, _vl_register_blend_enable)
DEFINE_REGISTER_SETTER(VL_SetTranspReject, v_u32, _vl_register_transparent_reject)
DEFINE_REGISTER_SETTER(VL_SetFGColorARGB, v_u32, _vl_register_foreground_color)

v_u32 VL_SetCurrentTexture(v_context context, v_board_address address, v_u32 stride, v_u32 last_row, v_u32 last_column,
	v_u32 u_scale, v_u32 v_scale)
{
	v_u32 *place = reserve_words(context, 7, 0);
	// The last row and column are passed on as they are, one less than the size: a 64 × 64 texture
	// is given as 63 and 63.
	const v_u32 command[7] = {_vl_command_texture, address, stride, last_row, last_column, u_scale, v_scale};
	std::memcpy(place, command, sizeof(command));
	return VL_SUCCESS;
}

v_u32 VL_RegisterErrorHandler(v_error_handler handler)
{
	platform_rendition_board_globals.redline_handler = handler;
	return VL_SUCCESS;
}

v_u32 VL_GetFunctionName(v_u32 routine, char *name, v_u32 size)
{
	return copy_number_text(routine_names, routine, name, size) == V_SUCCESS ? v_u32(VL_SUCCESS)
																			 : v_u32(_v_error_unknown_number);
}

v_u32 VL_GetErrorText(v_u32 error, char *text, v_u32 size)
{
	return copy_number_text(error_texts, error, text, size) == V_SUCCESS ? v_u32(VL_SUCCESS)
																		 : v_u32(_v_error_unknown_number);
}

// Test controls ---------------------------------------------------------------------------------

void set_rendition_board_speed(int32_t queries_per_buffer)
{
	// A negative speed counts as 0, running at once. Buffers already waiting stay so until the
	// next issue, a query or a lock runs them.
	platform_rendition_board_globals.queries_per_buffer = std::max(queries_per_buffer, 0);
	platform_rendition_board_globals.queries = 0;
}

int32_t get_rendition_board_waiting_buffers(v_handle board)
{
	return int32_t(board->waiting.size());
}

void set_rendition_board_memory_size(v_u32 bytes)
{
	// 0 brings back the default of 8 MiB. Only boards opened afterwards get the new size.
	platform_rendition_board_globals.memory_size = bytes ? bytes : v_u32(DEFAULT_BOARD_MEMORY);
}

v_u32 get_rendition_command_words(v_cmdbuffer buffer, const v_u32 **words)
{
	*words = buffer->words.data();
	// Running a buffer sets this count to 0, so the words must be looked at before the board has
	// run them. The array stays the buffer's own.
	return buffer->used;
}
