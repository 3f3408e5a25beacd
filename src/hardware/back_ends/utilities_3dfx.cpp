/*
 * Gets bitmaps onto the board as textures, keeps a fixed set of preallocated textures beside them,
 * and locks, copies and swaps the frame buffer. A bitmap passes through two caches: its converted
 * texels stay in main memory, and a copy is placed in the board's texture ring, so one that loses
 * its place on the board need not be converted again. Preallocated textures have fixed addresses
 * outside that ring and are refilled slot by slot. The globals here hold both caches, the records
 * that tie bitmaps to them, and the last filtering state sent. Both caches must exist before a
 * bitmap can be selected.
 */
#include "hardware/back_ends/utilities_3dfx.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/data/lra_cache.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "hardware/back_ends/hardware_surfaces.h"
#include "hardware/back_ends/setup_3dfx.h"
#include "hardware/back_ends/texture_cache_3dfx.h"
#include "platform/platform_3dfx_board.h"

namespace
{
enum : uint16_t
{
	// Set by whoever changes a bitmap's pixels: its texture is made again.
	_bitmap_changed_flag = 0x1000,
	// Any one of these bits makes the bitmap convert to texels of alpha and index, two bytes each
	// instead of one.
	_transparent_bitmap_flags = 0x2 | 0x4 | 0x8 | 0x10
};

// Memory only.
struct preallocated_texture_slot
{
	// Fixed when the textures are allocated; refilling a slot changes its identifier and texels,
	// never this.
	uint32_t address;
	int32_t identifier; // NONE when empty
};

// A set of equal textures, one per slot, sharing one description and one staging buffer.
struct preallocated_texture
{
	int16_t count;
	int16_t width, height;
	int16_t format; // NONE: the screen's 16-bit format
	preallocated_texture_slot *slots;
	// Room for a single slot's texels, so its contents last only until the next slot is prepared.
	uint8_t *staging;
	// The slot taken next when a download names none; it goes round the slots in turn.
	int16_t next_slot;
	// A template without texels: downloads and selections fill in a copy of it.
	board_texture_info info;
};

// Rows are in the order of the preallocated texture indexes. A count and width of 0 belong to the
// bars, whose strips are cut to the screen's width when the textures are allocated.
const preallocated_texture initial_preallocated_textures[NUMBER_OF_3DFX_PREALLOCATED_TEXTURES] = {
	{0, 0, 64, int16_t(NONE), nullptr, nullptr, 0, {}},
	{GLIDE_LANDSCAPE_SLOTS, 64, 64, int16_t(NONE), nullptr, nullptr, 0, {}},
	{1, 256, 256, _board_texture_alpha_8, nullptr, nullptr, 0, {}},
	{0, 0, 32, int16_t(NONE), nullptr, nullptr, 0, {}},
};

// The words of one bitmap. The bitmap's own run-time fields are 32 bits and
// cannot hold the format's address, so they are kept here, keyed by bitmap;
// the caches write through pointers to these records, which never move.
struct bitmap_texture_words
{
	// Null when the format cache holds no block for the bitmap.
	void *hardware_format;
	// Block index plus one in the ring, or 0 when the texture has no place there.
	int32_t hardware_address;
	int16_t width, height; // the bitmap's, when the words were made
};

struct utilities_3dfx_globals_data
{
	glide_texture_cache texture_cache;
	bool texture_cache_valid;
	uint32_t texture_cache_minimum_address;
	lra_cache *format_cache;
	// References into this map survive later insertions but not clear(), so the caches have to let
	// go of the records before they are dropped.
	std::unordered_map<const bitmap_definition *, bitmap_texture_words> words;
	preallocated_texture textures[NUMBER_OF_3DFX_PREALLOCATED_TEXTURES];
	// The last filtering state recorded, compared with each request to spare the board repeated
	// calls.
	bool filtering;
	bool map_fog;
	bitmap_definition screen_bitmap;
	// Owned here from a successful lock until the unlock disposes of it.
	bitmap_definition *locked_bitmap;
};
utilities_3dfx_globals_data utilities_3dfx_globals = {};

preallocated_texture &get_preallocated_texture(int16_t index)
{
	vassert(index >= 0 && index < NUMBER_OF_3DFX_PREALLOCATED_TEXTURES,
		"preallocated_header_index>=0 && preallocated_header_index<NUMBER_OF_PREALLOCATED_TEXTURES");
	return utilities_3dfx_globals.textures[index];
}

bool bitmap_is_transparent(const bitmap_definition *bitmap)
{
	return bitmap->flags & _transparent_bitmap_flags;
}

int32_t screen_texture_format(void)
{
	if (active_screen.encoding == _bitmap_encoding_555) return _board_texture_1555;
	if (active_screen.encoding == _bitmap_encoding_565) return _board_texture_565;
	vhalt("<no reason given>");
}

// Reads the side as unsigned, so a stored -1 becomes 65535 and fails the upper limit in
// select_3dfx_bitmap_texture instead of passing as a small number.
int32_t hardware_side(int16_t side)
{
	return int32_t(uint16_t(side));
}

// Converts the bitmap into a format-cache block: board texture info, then
// the texels (8-bit indexes, or alpha and index).
void build_3dfx_hardware_format(bitmap_definition *bitmap, bitmap_texture_words *words)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	const int32_t width = hardware_side(bitmap->hardware_width), height = hardware_side(bitmap->hardware_height);
	const bool transparent = bitmap_is_transparent(bitmap);
	const int32_t format = transparent ? _board_texture_alpha_palette_88 : _board_texture_palette_8;
	const int32_t texel_bytes = glide_texture_format_size(format);
	void *block = allocate_lra_cache_block(g.format_cache,
		int32_t(sizeof(board_texture_info)) + width * height * texel_bytes, &words->hardware_format, nullptr);
	// Without a block hardware_format stays null, and select_3dfx_bitmap_texture reports failure
	// by it.
	if (block)
	{
		board_texture_info *info = static_cast<board_texture_info *>(block);
		*info = {};
		// Smallest and largest detail are the same: the texture has a single level, with no
		// smaller copies.
		info->smallest_lod = info->largest_lod = glide_lod_for_size(width, height);
		info->aspect_ratio = glide_aspect_ratio_for_size(width, height);
		info->format = format;
		// The texels follow the header in the same block, so freeing the block releases both.
		info->texels = info + 1;
		// Cleared first, so that texels the conversion does not write have a known value.
		std::memset(info->texels, 0, size_t(width) * size_t(height) * size_t(texel_bytes));
		// Both the first conversion and a changed bitmap's go without the
		// collection's colour table, so the two never differ.
		decompress_bitmap(
			nullptr, bitmap, info->texels, width, height, width * texel_bytes, int16_t(transparent ? 1 : 0));
	}
	// The conversion has just read the current pixels, so the flag would only cause a second one.
	// If no block was found, the null hardware_format makes the next selection convert anyway.
	bitmap->flags &= uint16_t(~_bitmap_changed_flag);
}

// Converts a changed bitmap over its existing block and downloads it to the place it already has,
// so neither cache has to find room. The format comes from the block, not from the bitmap's flags,
// because the block was sized for that format.
void redownload_3dfx_texture(bitmap_definition *bitmap, board_texture_info *info, int32_t hardware_address)
{
	vassert(info, "hardware_format");
	const int32_t width = hardware_side(bitmap->hardware_width), height = hardware_side(bitmap->hardware_height);
	const int32_t texel_bytes = glide_texture_format_size(info->format);
	decompress_bitmap(nullptr, bitmap, info->texels, width, height, width * texel_bytes,
		int16_t(info->format == _board_texture_alpha_palette_88 ? 1 : 0));
	download_3dfx_texture(&utilities_3dfx_globals.texture_cache, hardware_address, info);
	bitmap->flags &= uint16_t(~_bitmap_changed_flag);
}

// The bitmap's words; a record made for another bitmap at the same address
// (the old one was freed) is taken back from both caches first.
bitmap_texture_words &words_of_bitmap(const bitmap_definition *bitmap)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	// A bitmap seen for the first time gets a record of zeros. Its width of 0 never matches, since
	// the caller has refused empty bitmaps, so the size is filled in below with nothing to give
	// back.
	bitmap_texture_words &words = g.words[bitmap];
	if (words.width != bitmap->width || words.height != bitmap->height)
	{
		if (words.hardware_format) free_lra_cache_block(g.format_cache, words.hardware_format);
		words.hardware_format = nullptr;
		// A texture block cannot be given back alone: the ring is emptied.
		if (words.hardware_address != INVALID_3DFX_HARDWARE_ADDRESS) purge_3dfx_texture_cache(&g.texture_cache);
		words.width = bitmap->width;
		words.height = bitmap->height;
	}
	return words;
}
} // namespace

// Bytes per texel. An unknown format gives 0, which makes every size worked out from it 0 as well.
int32_t glide_texture_format_size(int32_t format)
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
	print_debug_message("unknown pixel format #%d", int(format));
	return 0;
}

// The level is the number of halvings from the largest side: 256 gives 0, 64 gives 2 and 1 gives
// 8. The longer side decides, so 64 by 16 also gives 2. A side that is no power of two, such as
// 100, matches nothing, is logged and gets 8.
int32_t glide_lod_for_size(int32_t width, int32_t height)
{
	const int32_t larger = std::max(width, height);
	for (int32_t lod = 0; lod <= 8; ++lod)
		if (larger == MAXIMUM_GLIDE_TEXTURE_SIDE >> lod) return lod;
	print_debug_message("bad glide texture size: (#%d,#%d)", int(width), int(height));
	return 8;
}

int32_t glide_aspect_ratio_for_size(int32_t width, int32_t height)
{
	// Eight times the width over the height keeps tall shapes whole in integers: 256 by 32 gives
	// 64 and ratio 0, a square gives 8 and ratio 3, 128 by 256 gives 4 and ratio 4. A shape of 1
	// to 8 gives 1 and falls through to 6, as does a height of 0 or a ratio not listed.
	switch (height > 0 ? width * 8 / height : 0)
	{
	case 64: return 0;
	case 32: return 1;
	case 16: return 2;
	case 8: return 3;
	case 4: return 4;
	case 2: return 5;
	}
	return 6;
}

void initialize_3dfx_texture_caches(int32_t unit, uint32_t minimum_address)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	// Overwrites the old cache without disposing of it, so dispose_3dfx_texture_caches must come
	// before a second start.
	g.texture_cache = {};
	g.words.clear();
	const char *name = unit == 1 ? "tmu1 cache" : "tmu0 cache";
	if (!new_3dfx_texture_cache(&g.texture_cache, minimum_address, board_texture_maximum_address(unit),
			GLIDE_TEXTURE_CACHE_BLOCKS, unit, name))
	{
		report_error_here(_error_out_of_memory, "couldn't allocate 3dfx texture cache");
		return;
	}
	g.texture_cache_valid = true;
	// Kept so that others can ask where the ring begins; memory below this address is not handed
	// out by it.
	g.texture_cache_minimum_address = minimum_address;
	// Memory partitions are not switched on in this system: the format cache
	// has a buffer of its own.
	g.format_cache =
		new_lra_cache("hardware format cache", GLIDE_HARDWARE_FORMAT_CACHE_SIZE, nullptr, nullptr, nullptr);
	// The texture cache stays in place even so; selecting a bitmap tests for both caches and
	// returns false.
	if (!g.format_cache) report_error_here(_error_out_of_memory, "couldn't allocate hardware format cache");
}

void purge_3dfx_texture_caches(void)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	if (g.format_cache) purge_lra_cache(g.format_cache);
	if (g.texture_cache_valid) purge_3dfx_texture_cache(&g.texture_cache);
	// The records go last, here and when disposing, because the caches hold pointers into them and
	// may write through those while letting go of their blocks.
	g.words.clear();
}

void dispose_3dfx_texture_caches(void)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	if (g.format_cache) dispose_lra_cache(g.format_cache);
	g.format_cache = nullptr;
	if (g.texture_cache_valid) dispose_3dfx_texture_cache(&g.texture_cache);
	g.texture_cache_valid = false;
	g.words.clear();
}

lra_cache *get_3dfx_hardware_format_cache(void)
{
	return utilities_3dfx_globals.format_cache;
}

int32_t get_3dfx_texture_cache_unit(void)
{
	return utilities_3dfx_globals.texture_cache.unit;
}

uint32_t get_3dfx_texture_cache_minimum_address(void)
{
	return utilities_3dfx_globals.texture_cache_minimum_address;
}

bool get_3dfx_bitmap_texture_words(const bitmap_definition *bitmap, void **hardware_format, int32_t *hardware_address)
{
	const utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	// Looks the bitmap up without making a record. When there is none both results are left alone;
	// when there is one, the format may still be null and the address 0.
	auto found = g.words.find(bitmap);
	if (found == g.words.end()) return false;
	*hardware_format = found->second.hardware_format;
	*hardware_address = found->second.hardware_address;
	return true;
}

// Makes the bitmap the current texture, doing just the steps still missing: convert, place in the
// ring, download, select. False means nothing was selected, because a cache is missing, the size
// does not suit the board, or one of the caches had no room.
bool select_3dfx_bitmap_texture(bitmap_definition *bitmap)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	assertion(bitmap);
	if (!g.texture_cache_valid || !g.format_cache) return false;
	// Sides come from a tag: the board takes 1 to 256 texels a side.
	const int32_t width = hardware_side(bitmap->hardware_width), height = hardware_side(bitmap->hardware_height);
	// The last two tests refuse shapes longer than 8 to 1: 32 by 256 passes, as 256 is not below
	// 256, while 16 by 256 gives 128 and is refused.
	if (bitmap->width <= 0 || bitmap->height <= 0 || width > MAXIMUM_GLIDE_TEXTURE_SIDE ||
		height > MAXIMUM_GLIDE_TEXTURE_SIDE || width < 1 || height < 1 || width * 8 < height || height * 8 < width)
	{
		report_error_here(
			_error_data_corrupted, "a %dx%d bitmap cannot be a 3Dfx texture", bitmap->width, bitmap->height);
		return false;
	}
	bitmap_texture_words &words = words_of_bitmap(bitmap);
	// Counted as a hit or a miss before the conversion below, which would turn every miss into a
	// hit.
	record_lra_cache_access(g.format_cache, words.hardware_format != nullptr);
	if (!words.hardware_format) build_3dfx_hardware_format(bitmap, &words);
	if (!words.hardware_format) return false;
	board_texture_info *info = static_cast<board_texture_info *>(words.hardware_format);
	// The ring can take a texture's place back while its converted texels remain, in which case
	// placing and downloading are enough.
	if (words.hardware_address == INVALID_3DFX_HARDWARE_ADDRESS)
	{
		// The ring writes the new place into the record through this pointer, and clears the words
		// of textures it pushes out.
		allocate_3dfx_texture_memory(&g.texture_cache, info, &words.hardware_address);
		if (words.hardware_address != INVALID_3DFX_HARDWARE_ADDRESS)
			download_3dfx_texture(&g.texture_cache, words.hardware_address, info);
	}
	if (words.hardware_address == INVALID_3DFX_HARDWARE_ADDRESS) return false;
	// A bitmap converted just above has its flag clear already, so this is for one whose older
	// texels were still cached.
	if (bitmap->flags & _bitmap_changed_flag) redownload_3dfx_texture(bitmap, info, words.hardware_address);
	return select_3dfx_texture_memory(&g.texture_cache, words.hardware_address, info);
}

// Preallocated textures ------------------------------------------------------------------

uint32_t allocate_preallocated_textures(uint32_t start_address)
{
	// Hands out board addresses upward from start_address, slot after slot, and returns the first
	// one past the last slot, where other textures can begin.
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	rectangle2d screen;
	get_screen_rectangle(&screen);
	const int16_t screen_width = int16_t(screen.right - screen.left);
	// The widest of 128, 64 and 32 that divides the screen evenly: 640 gives 5 strips of 128,
	// while 800 leaves 32 over from both 128 and 64 and so gives 25 strips of 32.
	const int16_t strip_width = screen_width % 128 == 0 ? 128 : screen_width % 64 == 0 ? 64 : 32;
	for (int16_t index = 0; index < NUMBER_OF_3DFX_PREALLOCATED_TEXTURES; ++index)
	{
		preallocated_texture &texture = g.textures[index];
		// Resets the entry from the table, pointers included, so earlier buffers must have been
		// disposed of first.
		texture = initial_preallocated_textures[index];
		if (index == _3dfx_preallocated_status_bar || index == _3dfx_preallocated_control_bar)
		{
			texture.width = strip_width;
			texture.count = int16_t(screen_width / strip_width);
		}
		// Settled here and not in the table because the screen's encoding is known only at run
		// time. The sizes below depend on it.
		if (texture.format == NONE) texture.format = int16_t(screen_texture_format());
		const int32_t texel_bytes = glide_texture_format_size(texture.format);
		texture.info = {};
		texture.info.smallest_lod = texture.info.largest_lod = glide_lod_for_size(texture.width, texture.height);
		texture.info.aspect_ratio = glide_aspect_ratio_for_size(texture.width, texture.height);
		texture.info.format = texture.format;
		texture.slots = static_cast<preallocated_texture_slot *>(
			new_checked_pointer_here(int32_t(sizeof(preallocated_texture_slot)) * texture.count));
		texture.staging =
			static_cast<uint8_t *>(new_checked_pointer_here(texel_bytes * texture.width * texture.height));
		assertion(texture.slots && texture.staging);
		std::memset(texture.staging, 0, size_t(texel_bytes) * size_t(texture.width) * size_t(texture.height));
		texture.next_slot = 0;
		for (int16_t slot = 0; slot < texture.count; ++slot)
		{
			texture.slots[slot] = {start_address, int32_t(NONE)};
			// The size is worked out from info, which therefore has to be complete before this
			// loop.
			start_address += board_texture_memory_required(&texture.info);
		}
	}
	return start_address;
}

void dispose_3dfx_preallocated_textures(void)
{
	for (preallocated_texture &texture : utilities_3dfx_globals.textures)
	{
		if (texture.staging) dispose_checked_pointer_here(texture.staging);
		if (texture.slots) dispose_checked_pointer_here(texture.slots);
		// Nulled so that disposing twice frees nothing twice. The counts stay, so the textures
		// must be allocated again before use.
		texture.staging = nullptr;
		texture.slots = nullptr;
	}
}

void get_preallocated_texture_size(int16_t index, int16_t *width, int16_t *height, int16_t *count)
{
	const preallocated_texture &texture = get_preallocated_texture(index);
	// Each result is optional: pass null for those not wanted.
	if (width) *width = texture.width;
	if (height) *height = texture.height;
	if (count) *count = texture.count;
}

void *get_3dfx_preallocated_texture_buffer(int16_t index)
{
	// A caller may build a picture here and download it with a row size of 0, as
	// download_dialog_strips does.
	return get_preallocated_texture(index).staging;
}

uint32_t get_3dfx_preallocated_slot_address(int16_t index, int16_t slot)
{
	const preallocated_texture &texture = get_preallocated_texture(index);
	vassert(slot >= 0 && slot < texture.count, "bitmap_index>=0 && bitmap_index<header->common.count");
	return texture.slots[slot].address;
}

int16_t find_preallocated_texture_slot(int16_t index, int32_t identifier)
{
	const preallocated_texture &texture = get_preallocated_texture(index);
	// NONE marks empty slots, so a search for it would find one and take it for a match.
	vassert(identifier != NONE, "identifier!=NONE");
	for (int16_t slot = 0; slot < texture.count; ++slot)
		if (texture.slots[slot].identifier == identifier) return slot;
	// NONE can be passed straight on as the slot of download_preallocated_texture, which then
	// picks one.
	return int16_t(NONE);
}

int16_t download_preallocated_texture(
	int16_t index, int16_t slot, int32_t identifier, const void *pixels, int32_t source_bytes_per_row)
{
	preallocated_texture &texture = get_preallocated_texture(index);
	// Without a given slot the next in turn is overwritten, whatever it held: with 5 slots, 4 is
	// followed by 0. A given slot leaves the turn where it was.
	if (slot == NONE)
	{
		slot = texture.next_slot;
		if (++texture.next_slot >= texture.count) texture.next_slot = 0;
	}
	vassert(slot >= 0 && slot < texture.count, "bitmap_index>=0 && bitmap_index<header->common.count");
	vassert(identifier != NONE, "identifier!=NONE");
	texture.slots[slot].identifier = identifier;
	// A row size of 0 means the pixels are already packed at the texture's own width and go to the
	// board as they are. Otherwise rows are packed into staging first, so the source must not be
	// the staging buffer itself.
	if (source_bytes_per_row)
	{
		const size_t row_bytes = size_t(texture.width) * size_t(glide_texture_format_size(texture.format));
		const uint8_t *source = static_cast<const uint8_t *>(pixels);
		for (int16_t y = 0; y < texture.height; ++y)
			std::memcpy(
				texture.staging + size_t(y) * row_bytes, source + size_t(y) * size_t(source_bytes_per_row), row_bytes);
		pixels = texture.staging;
	}
	// The texels go into a copy, leaving the shared description without a pointer to the caller's
	// pixels.
	board_texture_info info = texture.info;
	info.texels = const_cast<void *>(pixels);
	board_download_texture(0, texture.slots[slot].address, &info);
	return slot;
}

void select_3dfx_preallocated_texture(int16_t index, int16_t slot)
{
	preallocated_texture &texture = get_preallocated_texture(index);
	vassert(slot >= 0 && slot < texture.count, "bitmap_index>=0 && bitmap_index<header->common.count");
	// The slot's address picks the texture; staging may by now hold another slot's picture.
	board_texture_info info = texture.info;
	info.texels = texture.staging;
	board_texture_source(0, texture.slots[slot].address, &info);
}

int16_t forget_preallocated_texture_slots(int16_t index)
{
	preallocated_texture &texture = get_preallocated_texture(index);
	// The texels stay on the board, but no search finds them, so each picture is downloaded again
	// when next wanted.
	for (int16_t slot = 0; slot < texture.count; ++slot) texture.slots[slot].identifier = NONE;
	texture.next_slot = 0;
	return texture.count;
}

int32_t download_dialog_strips(dialog_rasterization *rasterization, int16_t index)
{
	preallocated_texture &texture = get_preallocated_texture(index);
	const bitmap_definition *buffer = rasterization ? rasterization->bitmap : nullptr;
	if (!buffer) return 0;
	vassert(buffer->width <= active_screen.width, "RECTANGLE_WIDTH(&dialog_bounds) <= screen_width");
	// Each slot holds one vertical strip of the bar; a bar narrower or lower
	// than the strips leaves the rest of them clear rather than reading past
	// its buffer.
	const size_t row_bytes = size_t(texture.width) * 2;
	for (int16_t slot = 0; slot < texture.count; ++slot)
	{
		std::memset(texture.staging, 0, row_bytes * size_t(texture.height));
		const int32_t first_x = slot * texture.width;
		// For a bar 600 wide in strips of 128, slot 4 starts at 512 and takes 88 columns. A strip
		// starting past the bar's edge would give a negative count, which is held at 0 and skips
		// the copy.
		const int32_t columns = std::clamp<int32_t>(buffer->width - first_x, 0, texture.width);
		for (int16_t y = 0; y < texture.height && y < buffer->height && columns > 0; ++y)
			std::memcpy(texture.staging + size_t(y) * row_bytes, bitmap_row_address(buffer, y) + size_t(first_x) * 2,
				size_t(columns) * 2);
		// The strip's number serves as its identifier, and staging is already packed, hence the
		// row size of 0.
		download_preallocated_texture(index, slot, slot, texture.staging, 0);
	}
	return 0;
}

// The frame buffer -------------------------------------------------------------------------

bitmap_definition *get_3dfx_screen_bitmap(const rectangle2d *rectangle)
{
	// One shared record describes the screen, so a result holds only until the next call.
	return describe_hardware_screen_bitmap(
		&utilities_3dfx_globals.screen_bitmap, rectangle, _bitmap_encoding_glide_screen);
}

bitmap_definition *lock_3dfx_back_buffer(const rectangle2d *rectangle)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	// The write mode has to match the layout the 2D code draws in; a screen that is neither 555
	// nor 565 halts.
	int32_t write_mode = 0;
	if (active_screen.encoding == _bitmap_encoding_555)
		write_mode = _board_write_1555;
	else if (active_screen.encoding == _bitmap_encoding_565)
		write_mode = _board_write_565;
	else
		vhalt("<no reason given>");
	board_lock_info info = {};
	info.size = int32_t(sizeof(info));
	if (!board_lock_frame(_board_lock_write, _board_back_buffer, write_mode, 0, false, &info)) return nullptr;
	// Address of the rectangle's top left pixel: with left 10, top 2 and a stride of 2048, it is
	// 20 + 4096 = 4116 bytes in.
	uint8_t *first = static_cast<uint8_t *>(info.pointer) + size_t(rectangle->left) * 2 +
		size_t(rectangle->top) * size_t(info.stride);
	g.locked_bitmap = new_locked_screen_bitmap(rectangle, int16_t(info.stride), first);
	// The frame is released at once if no bitmap could be made, so a null result means there is
	// nothing to unlock.
	if (!g.locked_bitmap) board_unlock_frame(_board_lock_write, _board_back_buffer);
	return g.locked_bitmap;
}

// Pairs with a lock that returned a bitmap; that bitmap points into the frame buffer and is gone
// after this call.
void unlock_3dfx_back_buffer(void)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	board_unlock_frame(_board_lock_write, _board_back_buffer);
	if (g.locked_bitmap) dispose_bitmap(g.locked_bitmap);
	g.locked_bitmap = nullptr;
}

void copy_3dfx_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *bitmap)
{
	board_lock_info info = {};
	info.size = int32_t(sizeof(info));
	// If the lock fails the bitmap is left as it was, its encoding included.
	if (!board_lock_frame(_board_lock_read, _board_back_buffer, _board_write_any, 0, false, &info)) return;
	// Rows go to the bitmap's own rows, and no further than it reaches.
	const int32_t width = std::min<int32_t>(rectangle->right - rectangle->left, bitmap->width);
	// Only the size is limited; the rectangle's left and top are used as given and must lie on the
	// screen. Rows are copied at 2 bytes a pixel, so the bitmap must be a 16-bit one.
	const int32_t height = std::min<int32_t>(rectangle->bottom - rectangle->top, bitmap->height);
	const uint8_t *source =
		static_cast<const uint8_t *>(info.pointer) + size_t(rectangle->top) * info.stride + size_t(rectangle->left) * 2;
	for (int32_t y = 0; y < height && width > 0; ++y, source += info.stride)
		std::memcpy(bitmap_row_address(bitmap, int16_t(y)), source, size_t(width) * 2);
	board_unlock_frame(_board_lock_read, _board_back_buffer);
	bitmap->encoding = _bitmap_encoding_565;
}

void swap_3dfx_buffers(void)
{
	// Waits in place until one swap at most is outstanding, so that drawing cannot run more than
	// two frames ahead of the display.
	while (board_pending_swaps() > 1)
	{
	}
	board_swap(1);
}

void set_3dfx_map_fog(bool fog)
{
	// Sends nothing to the board: set_3dfx_filtering reads this the next time filtering changes.
	utilities_3dfx_globals.map_fog = fog;
}

void forget_3dfx_filtering(void)
{
	// Changes the record without telling the board, so the next request to turn filtering on is
	// sent in full, while one to turn it off is taken as already done.
	utilities_3dfx_globals.filtering = false;
}

void set_3dfx_filtering(bool on)
{
	utilities_3dfx_globals_data &g = utilities_3dfx_globals;
	if (on == g.filtering) return;
	// On a map with fog, the fog table goes on and off together with filtering, so drawing without
	// filtering is also drawn without fog.
	if (g.map_fog) board_fog_mode(on ? _board_fog_table : _board_fog_off);
	if (get_active_glide_board()->tmu_count > 1) board_texture_filter(1, on);
	board_texture_filter(0, on);
	g.filtering = on;
}
