/*
 * Turns engine bitmaps into 16-bit device textures and makes one of them current for drawing. A
 * request is looked up by bitmap and shading table; on a miss the pixels are converted in a shared
 * buffer, loaded into a new device texture and recorded in a cache item. Each successful request
 * leaves its item at the tail of the used list, so the head is the next to give up its place. The
 * preallocated sets work apart from that cache, with numbered slots and one staging buffer a set.
 * Both set-up routines must run before the first bitmap is selected, since
 * initialize_preallocated_textures chooses the format that opaque bitmaps use.
 */
#include "hardware/back_ends/direct3d_textures.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "hardware/back_ends/direct3d_setup.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_graphics_device.h"

namespace
{
// Memory only.
struct direct3d_cache_item
{
	int32_t index;
	int32_t device_texture; // the device layer's handle, 0 when none
	bitmap_definition *owner;
	const uint16_t *shading_table;
	int16_t width, height; // the owner's, when the texture was made
	int16_t pixel_type;
	int32_t next, previous; // NONE ends a list
};

// Once set up, an item is on exactly one of the two lists, used or free, and num_items counts the
// used one. Links are array indexes. A handle is an index plus one, so that 0 can stand for
// INVALID_HARDWARE_ADDRESS.
struct direct3d_texture_cache
{
	int32_t num_items;
	int32_t used_head, used_tail; // oldest first
	int32_t free_head, free_tail;
	direct3d_cache_item items[MAXIMUM_DIRECT3D_TEXTURES];
};

// Memory only.
struct preallocated_texture_entry
{
	int32_t device_texture;
	int32_t identifier; // NONE when empty
};

struct preallocated_texture_header
{
	int16_t count;
	int16_t width, height;
	int16_t format; // pixel type, NONE: chosen at set-up
	int16_t rows, columns;
	preallocated_texture_entry *textures;
	uint16_t *texture_buffer;
	// The slot that the next load with slot NONE takes; it wraps to 0 after the last.
	int16_t next_slot;
};

// Starting values, copied afresh at each set-up. The bars' width, rows, columns and count are then
// worked out from the screen width; the landscape and font sets keep the sizes given here.
const preallocated_texture_header initial_preallocated_headers[NUMBER_OF_PREALLOCATED_TEXTURES] = {
	{16, 64, 64, int16_t(NONE), 1, 1, nullptr, nullptr, 0},
	{32, 64, 64, int16_t(NONE), 1, 1, nullptr, nullptr, 0},
	{1, 256, 256, _direct3d_pixel_4444, 1, 1, nullptr, nullptr, 0},
	{16, 64, 32, int16_t(NONE), 1, 1, nullptr, nullptr, 0},
};

// Both pointers are compared as addresses, so the same bitmap drawn through two tables has two
// textures.
struct texture_key
{
	const bitmap_definition *bitmap;
	const uint16_t *shading_table;
	bool operator==(const texture_key &other) const = default;
};
struct texture_key_hash
{
	size_t operator()(const texture_key &key) const
	{
		return std::hash<const void *>()(key.bitmap) * 31 + std::hash<const void *>()(key.shading_table);
	}
};

struct direct3d_textures_globals_data
{
	direct3d_texture_cache *cache;
	// The owner slots: which item holds each (bitmap, table) texture. Kept
	// here rather than in the bitmaps, which a map's end may free before the
	// cache is told.
	std::unordered_map<texture_key, int32_t, texture_key_hash> slots;
	uint8_t *converted_pixels; // the expansion of one bitmap (1 or 2 bytes a pixel)
	uint16_t *converted_image; // MAXIMUM_CONVERTED_PIXMAP_SIZE bytes of texels
	preallocated_texture_header headers[NUMBER_OF_PREALLOCATED_TEXTURES];
	// Pixel types, not bitmap encodings. Bars use the screen format; opaque bitmaps and landscape
	// tiles use the texture format.
	int16_t screen_format, texture_format;
};
direct3d_textures_globals_data direct3d_textures_globals = {};

// Gives the live header, not a copy, so changes made through it stay.
preallocated_texture_header &get_header(int16_t header_index)
{
	vassert(header_index >= 0 && header_index < NUMBER_OF_PREALLOCATED_TEXTURES,
		"preallocated_header_index>=0 && preallocated_header_index<NUMBER_OF_PREALLOCATED_TEXTURES");
	return direct3d_textures_globals.headers[header_index];
}

// List primitives over item indexes.
void unlink_item(direct3d_texture_cache *cache, int32_t index, int32_t &head, int32_t &tail)
{
	// The item must be on the list whose head and tail are passed, for an end item moves those
	// ends. Taking out the only item sets both to NONE.
	direct3d_cache_item &item = cache->items[index];
	if (item.previous != NONE)
		cache->items[item.previous].next = item.next;
	else
		head = item.next;
	if (item.next != NONE)
		cache->items[item.next].previous = item.previous;
	else
		tail = item.previous;
	item.next = item.previous = NONE;
}

void append_item(direct3d_texture_cache *cache, int32_t index, int32_t &head, int32_t &tail)
{
	// The item must already be off any list: its old links are overwritten, not repaired.
	direct3d_cache_item &item = cache->items[index];
	item.previous = tail;
	item.next = NONE;
	if (tail != NONE)
		cache->items[tail].next = index;
	else
		head = index;
	tail = index;
}

// A new item at the tail of the used list: its handle, or
// INVALID_HARDWARE_ADDRESS when all are in use.
int32_t new_cache_item(direct3d_texture_cache *cache)
{
	// The item comes back with no owner and no device texture; the caller fills it or gives it
	// back with free_cache_item.
	int32_t index = cache->free_head;
	if (index == NONE) return INVALID_HARDWARE_ADDRESS;
	unlink_item(cache, index, cache->free_head, cache->free_tail);
	append_item(cache, index, cache->used_head, cache->used_tail);
	++cache->num_items;
	return index + 1;
}

void touch_cache_item(direct3d_texture_cache *cache, int32_t handle)
{
	vassert(handle != INVALID_HARDWARE_ADDRESS, "index!= 0");
	// With a single item in use, its place in the order cannot change.
	if (cache->num_items < 2) return;
	unlink_item(cache, handle - 1, cache->used_head, cache->used_tail);
	append_item(cache, handle - 1, cache->used_head, cache->used_tail);
}

// Index NONE frees the least recently used item. Neither the device texture nor the entry in slots
// is touched here, so purge_direct3d_texture deals with both before calling this.
void free_cache_item(direct3d_texture_cache *cache, int32_t index)
{
	if (index == NONE) index = cache->used_head;
	if (index == NONE) return;
	unlink_item(cache, index, cache->used_head, cache->used_tail);
	append_item(cache, index, cache->free_head, cache->free_tail);
	direct3d_cache_item &item = cache->items[index];
	item.owner = nullptr;
	item.shading_table = nullptr;
	item.device_texture = 0;
	--cache->num_items;
}

// The smallest power of two that is not below the side: 100 gives 128 and 64 stays 64. Zero or a
// negative side gives 1. The cap keeps the result within 16 bits, since 20000 would otherwise give
// 32768.
int16_t hardware_side(int16_t side)
{
	int32_t n = 1;
	while (n < side) n <<= 1;
	return int16_t(std::min<int32_t>(n, 0x4000));
}

bool bitmap_is_transparent(const bitmap_definition *bitmap)
{
	return bitmap->flags &
		(_bitmap_color_key_transparency_flag | _1bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag |
			_4bit_transparency_encoded_flag);
}

// Converts the bitmap's pixels into texels of `pixel_type` through the
// table, into the converted image at the texture's hardware size.
void convert_bitmap_texels(const bitmap_definition *bitmap, const uint16_t *shading_table, bool transparent,
	int16_t pixel_type, int16_t width, int16_t height)
{
	direct3d_textures_globals_data &g = direct3d_textures_globals;
	const int32_t bytes = transparent ? 2 : 1;
	// Clears what an earlier bitmap left in the shared buffer. Texels that the decompression does
	// not write then read as index 0, with zero alpha bits in the two-byte form.
	std::memset(g.converted_pixels, 0, size_t(width) * size_t(height) * size_t(bytes));
	decompress_bitmap(nullptr, bitmap, g.converted_pixels, width, height, width * bytes, int16_t(transparent ? 1 : 0));
	// Shading tables are taken to be in the texture format. An opaque bitmap has that same pixel
	// type, so its texels are plain table lookups, while transparent ones must be repacked from
	// 565 or 555.
	const bool table_is_565 = g.texture_format == _direct3d_pixel_565;
	const size_t count = size_t(width) * size_t(height);
	if (!transparent)
	{
		for (size_t i = 0; i < count; ++i) g.converted_image[i] = shading_table[g.converted_pixels[i]];
		return;
	}
	const uint16_t *source = reinterpret_cast<const uint16_t *>(g.converted_pixels);
	for (size_t i = 0; i < count; ++i)
	{
		uint16_t pixel;
		std::memcpy(&pixel, source + i, sizeof(pixel));
		g.converted_image[i] = pixel_type == _direct3d_pixel_1555
			? convert_1555_texel(pixel, shading_table, table_is_565)
			: convert_4444_texel(pixel, shading_table, table_is_565);
	}
}
} // namespace

uint16_t convert_1555_texel(uint16_t source, const uint16_t *shading_table, bool table_is_565)
{
	// The high byte is the alpha, the low byte the table index. One bit of alpha is left, so
	// anything short of 0xFF becomes a wholly clear texel.
	if (source < 0xFF00) return 0;
	uint16_t c = shading_table[source & 0xFF];
	// Drops the lowest green bit to turn 565 into 555. Pure green 0x07E0 shifts to 0x1F, times 32
	// is 0x03E0, and with the alpha bit it becomes 0x83E0.
	if (table_is_565) c = uint16_t((c >> 6) * 32 + (c & 0x1F));
	return uint16_t(c | 0x8000);
}

uint16_t convert_4444_texel(uint16_t source, const uint16_t *shading_table, bool table_is_565)
{
	// Keeps the top four bits of the alpha and of each colour; the shifts differ because green has
	// six bits in 565 and five in 555. With a 565 table, source 0x8005 whose entry 5 is 0xF800
	// (pure red) gives 0x8F00.
	uint16_t c = shading_table[source & 0xFF];
	uint16_t green = table_is_565 ? uint16_t((c >> 3) & 0x00F0) : uint16_t((c >> 2) & 0x00F0);
	uint16_t red = table_is_565 ? uint16_t((c >> 4) & 0x0F00) : uint16_t((c >> 3) & 0x0F00);
	return uint16_t((source & 0xF000) | ((c >> 1) & 0x000F) | green | red);
}

uint16_t convert_font_texel(uint8_t coverage)
{
	// The top four bits are repeated in alpha, red, green and blue: coverage 0xC7 gives 0xCCCC.
	return uint16_t((coverage >> 4) * 0x1111);
}

int16_t get_direct3d_texture_format(void)
{
	// Reads 0, the value of _direct3d_pixel_palettized_8, until initialize_preallocated_textures
	// has run.
	return direct3d_textures_globals.texture_format;
}

int16_t get_direct3d_screen_format(void)
{
	return direct3d_textures_globals.screen_format;
}

void initialize_direct3d_texture_caches(void)
{
	direct3d_textures_globals_data &g = direct3d_textures_globals;
	// Running out of memory here or for the conversion buffers is reported and halts the game.
	g.cache = static_cast<direct3d_texture_cache *>(new_checked_pointer_here(int32_t(sizeof(direct3d_texture_cache))));
	if (!g.cache)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate texture caches");
		halt(-1);
	}
	direct3d_texture_cache *cache = g.cache;
	cache->num_items = 0;
	cache->used_head = cache->used_tail = cache->free_head = cache->free_tail = NONE;
	// Puts the items on the free list in index order, so index 0 is handed out first.
	for (int32_t i = 0; i < MAXIMUM_DIRECT3D_TEXTURES; ++i)
	{
		cache->items[i] = {};
		cache->items[i].index = i;
		cache->items[i].next = cache->items[i].previous = NONE;
		append_item(cache, i, cache->free_head, cache->free_tail);
	}
	g.converted_image = static_cast<uint16_t *>(new_checked_pointer_here(MAXIMUM_CONVERTED_PIXMAP_SIZE));
	g.converted_pixels = static_cast<uint8_t *>(new_checked_pointer_here(MAXIMUM_CONVERTED_PIXMAP_SIZE));
	if (!g.converted_image || !g.converted_pixels)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate conversion pixmap");
		halt(-1);
	}
	g.slots.clear();
}

// The textures are purged while the cache still stands, because purging works through it. The
// pointers are then cleared, so a second call finds nothing to release.
void dispose_direct3d_texture_caches(void)
{
	direct3d_textures_globals_data &g = direct3d_textures_globals;
	if (g.cache)
	{
		while (g.cache->used_head != NONE) purge_direct3d_texture(NONE);
		dispose_checked_pointer_here(g.cache);
	}
	g.cache = nullptr;
	g.slots.clear();
	if (g.converted_image) dispose_checked_pointer_here(g.converted_image);
	if (g.converted_pixels) dispose_checked_pointer_here(g.converted_pixels);
	g.converted_image = nullptr;
	g.converted_pixels = nullptr;
}

void purge_direct3d_texture(int32_t index)
{
	direct3d_textures_globals_data &g = direct3d_textures_globals;
	direct3d_texture_cache *cache = g.cache;
	if (index == NONE) index = cache->used_head;
	if (index == NONE) return;
	direct3d_cache_item &item = cache->items[index];
	// An item being filled has no device texture yet and must not come here; the selecting routine
	// guards its own new item against this.
	vassert(item.device_texture, "item_to_purge->lpDeviceSurface");
	delete_device_texture(item.device_texture);
	// The key is read from the item, so this must come before free_cache_item clears the owner and
	// table.
	g.slots.erase({item.owner, item.shading_table});
	free_cache_item(cache, index);
}

int32_t get_direct3d_texture_count(void)
{
	const direct3d_texture_cache *cache = direct3d_textures_globals.cache;
	return cache ? cache->num_items : 0;
}

bool select_direct3d_bitmap_texture(bitmap_definition *bitmap, const uint16_t *shading_table, bool prefer_4444)
{
	direct3d_textures_globals_data &g = direct3d_textures_globals;
	assertion(g.cache && bitmap && shading_table);
	// The sizes come from a tag: a texture that the conversion buffer cannot
	// hold, or a bitmap of no pixels, is refused and draws nothing.
	const int16_t width = hardware_side(bitmap->width), height = hardware_side(bitmap->height);
	// The sides are tested before the product. At two bytes a texel, 512 by 512 takes 524288 bytes
	// and passes this size test, while 1024 by 512 reaches the limit of 1048576 and is refused.
	if (bitmap->width <= 0 || bitmap->height <= 0 || width > MAXIMUM_DEVICE_SIDE || height > MAXIMUM_DEVICE_SIDE ||
		int64_t(width) * height * 2 >= MAXIMUM_CONVERTED_PIXMAP_SIZE)
	{
		report_error_here(_error_data_corrupted, "a %dx%d bitmap cannot be a texture", bitmap->width, bitmap->height);
		select_device_texture(0);
		return false;
	}
	// The texture's sides are left in the bitmap, where they can differ from its own: a bitmap 100
	// wide gets a hardware width of 128.
	bitmap->hardware_width = width;
	bitmap->hardware_height = height;

	const bool transparent = bitmap_is_transparent(bitmap);
	int16_t pixel_type = g.texture_format;
	if (transparent)
	{
		// The preference only orders the two alpha formats: when the device lacks the preferred
		// one, the other is taken without a further test.
		if (prefer_4444)
			pixel_type = pixel_format_supported(_direct3d_pixel_4444) ? _direct3d_pixel_4444 : _direct3d_pixel_1555;
		else
			pixel_type = pixel_format_supported(_direct3d_pixel_1555) ? _direct3d_pixel_1555 : _direct3d_pixel_4444;
	}

	direct3d_texture_cache *cache = g.cache;
	const texture_key key = {bitmap, shading_table};
	auto found = g.slots.find(key);
	if (found != g.slots.end())
	{
		// The key does not hold the pixel type, so a request whose preference leads to another
		// type also has its texture made again.
		direct3d_cache_item &item = cache->items[found->second];
		// A bitmap freed and another made at its place: made again.
		if (item.width != bitmap->width || item.height != bitmap->height || item.pixel_type != pixel_type)
			purge_direct3d_texture(found->second);
	}
	// Looked up again because a purge erases the entry and leaves the earlier iterator invalid.
	found = g.slots.find(key);
	int32_t handle;
	if (found == g.slots.end())
	{
		// The bitmap's other tables: it keeps two textures, the first made
		// gives way to a third.
		int32_t held = 0, oldest = NONE;
		// The used list runs in order of last use, so the first match is the one of this bitmap's
		// textures that was selected longest ago.
		for (int32_t index = cache->used_head; index != NONE; index = cache->items[index].next)
			if (cache->items[index].owner == bitmap)
			{
				if (oldest == NONE) oldest = index;
				++held;
			}
		if (held >= DIRECT3D_BITMAP_TEXTURE_SLOTS) purge_direct3d_texture(oldest);

		handle = new_cache_item(cache);
		if (handle == INVALID_HARDWARE_ADDRESS)
		{
			// With all 3000 items in use, purging one puts it on the free list, and the second
			// attempt takes it.
			purge_direct3d_texture(NONE);
			handle = new_cache_item(cache);
		}
		vassert(handle != INVALID_HARDWARE_ADDRESS, "index!= INVALID_HARDWARE_ADDRESS");
		// The converted texels stay in the shared buffer through the attempts below, so a retry
		// needs no second conversion.
		convert_bitmap_texels(bitmap, shading_table, transparent, pixel_type, width, height);
		int32_t texture = new_device_texture(width, height, pixel_type);
		// Out of texture memory: the least recently used go, one at a time.
		while (!texture && cache->used_head != handle - 1)
		{
			// The new item is at the tail, so the purging stops when it has become the head as
			// well: nothing else is left to give up, and it has no device texture to delete.
			purge_direct3d_texture(NONE);
			texture = new_device_texture(width, height, pixel_type);
		}
		direct3d_cache_item &item = cache->items[handle - 1];
		if (!texture)
		{
			// Freed directly rather than purged: the item has neither a device texture nor an
			// entry in slots.
			free_cache_item(cache, handle - 1);
			select_device_texture(0);
			return false;
		}
		load_device_texture(texture, g.converted_image, width * 2);
		item.device_texture = texture;
		item.owner = bitmap;
		item.shading_table = shading_table;
		item.width = bitmap->width;
		item.height = bitmap->height;
		item.pixel_type = pixel_type;
		// Entered only after the texture was made, so a failed attempt leaves no key behind. The
		// value is the item's index, not its handle.
		g.slots[key] = handle - 1;
	}
	else
		handle = found->second + 1;

	vassert(cache->num_items > 0, "texture_cache->num_items > 0");
	direct3d_cache_item &item = cache->items[handle - 1];
	select_device_texture(item.device_texture);
	// Moves a texture found in the cache to the tail; one just made is there already.
	touch_cache_item(cache, handle);
	return true;
}

void initialize_preallocated_textures(void)
{
	direct3d_textures_globals_data &g = direct3d_textures_globals;
	const direct3d_device_info *info = get_direct3d_device_info();
	vassert(info, "DD_device_info");
	const int16_t screen_width = active_screen.width;
	// The widest of the three tiles that divides the screen evenly: 640 gives 128 (5 columns), 960
	// gives 64 (15 columns) and 800 gives 32 (25 columns).
	const int16_t tile_width = screen_width % 128 == 0 ? 128 : screen_width % 64 == 0 ? 64 : 32;
	for (int16_t i = 0; i < NUMBER_OF_PREALLOCATED_TEXTURES; ++i) g.headers[i] = initial_preallocated_headers[i];
	for (int16_t index : {int16_t(_preallocated_status_bar), int16_t(_preallocated_control_bar)})
	{
		preallocated_texture_header &header = g.headers[index];
		header.width = tile_width;
		header.rows = 1;
		if (info->flags & _direct3d_square_textures_flag)
		{
			// The shorter side becomes the tile, and rows must be worked out before the height is
			// overwritten. A 128 by 64 status tile becomes 64 by 64 in one row; a 32 by 64 one
			// becomes 32 by 32 in two rows.
			int16_t side = std::min(header.width, header.height);
			header.rows = int16_t(header.height / side);
			header.width = header.height = side;
		}
		header.columns = int16_t(screen_width / header.width);
		header.count = int16_t(header.rows * header.columns);
	}

	// The fallback is written back to active_screen, so later readers see the encoding the
	// textures really have. When the device takes neither, the encoding ends as 555 and the format
	// assertion below fails.
	if (active_screen.encoding == _bitmap_encoding_555 && !pixel_format_supported(_direct3d_pixel_555))
		active_screen.encoding = _bitmap_encoding_565;
	if (active_screen.encoding == _bitmap_encoding_565 && !pixel_format_supported(_direct3d_pixel_565))
		active_screen.encoding = _bitmap_encoding_555;
	if (active_screen.encoding != _bitmap_encoding_555 && active_screen.encoding != _bitmap_encoding_565)
		vhalt("<no reason given>");
	g.screen_format = active_screen.encoding == _bitmap_encoding_555 ? _direct3d_pixel_555 : _direct3d_pixel_565;
	int16_t depth, encoding;
	get_hardware_texture_format(&depth, &encoding);
	g.texture_format = encoding == _bitmap_encoding_555 ? _direct3d_pixel_555 : _direct3d_pixel_565;

	for (int16_t index = 0; index < NUMBER_OF_PREALLOCATED_TEXTURES; ++index)
	{
		preallocated_texture_header &header = g.headers[index];
		// Bars are copied in without conversion, so their tiles must have the screen's own pixel
		// layout.
		if (header.format == NONE)
			header.format = index == _preallocated_landscape ? g.texture_format : g.screen_format;
		vassert(pixel_format_supported(header.format), "pixel_format_supported(header->format)");
		header.textures = static_cast<preallocated_texture_entry *>(
			new_checked_pointer_here(int32_t(sizeof(preallocated_texture_entry)) * header.count));
		// One tile's worth of 16-bit texels, shared by the whole set: each load passes through it.
		header.texture_buffer =
			static_cast<uint16_t *>(new_checked_pointer_here(int32_t(header.width) * 2 * header.height));
		if (!header.textures || !header.texture_buffer)
		{
			report_error_here(_error_out_of_memory, "couldn't allocate preallocated textures");
			halt(-1);
		}
		std::memset(header.texture_buffer, 0, size_t(header.width) * 2 * size_t(header.height));
		header.next_slot = 0;
		for (int16_t slot = 0; slot < header.count; ++slot)
		{
			header.textures[slot].identifier = NONE;
			header.textures[slot].device_texture = new_device_texture(header.width, header.height, header.format);
			// A texture that cannot be made is reported and its handle stays 0; set-up goes on
			// with the rest.
			if (!header.textures[slot].device_texture)
				report_direct3d_error("CreateSurface (preallocated device surface)", _direct_draw_out_of_video_memory);
		}
	}
}

void dispose_preallocated_textures(void)
{
	direct3d_textures_globals_data &g = direct3d_textures_globals;
	// Null pointers mark a set that was not made or is already released, and it is passed over.
	for (preallocated_texture_header &header : g.headers)
	{
		if (header.textures)
		{
			for (int16_t slot = 0; slot < header.count; ++slot)
				delete_device_texture(header.textures[slot].device_texture);
			dispose_checked_pointer_here(header.textures);
		}
		if (header.texture_buffer) dispose_checked_pointer_here(header.texture_buffer);
		header.textures = nullptr;
		header.texture_buffer = nullptr;
		header.next_slot = 0;
	}
}

int16_t load_preallocated_texture(
	int16_t header_index, int16_t slot, int32_t identifier, const void *pixels, int32_t bytes_per_row)
{
	preallocated_texture_header &header = get_header(header_index);
	// NONE goes round the set, taking the slot filled longest ago when slots are filled only this
	// way. Naming a slot leaves the turn where it was.
	if (slot == NONE)
	{
		slot = header.next_slot;
		header.next_slot = int16_t((header.next_slot + 1) % header.count);
	}
	vassert(slot >= 0 && slot < header.count, "bitmap_index>=0 && bitmap_index<header->count");
	if (bytes_per_row)
	{
		const uint8_t *source = static_cast<const uint8_t *>(pixels);
		for (int16_t y = 0; y < header.height; ++y)
		{
			uint16_t *row = header.texture_buffer + size_t(y) * size_t(header.width);
			const uint8_t *source_row = source + size_t(y) * size_t(bytes_per_row);
			// A font source has one byte of coverage a pixel; the other sets' sources have 16-bit
			// texels that are copied as they are. Either must supply the header's full width and
			// height.
			if (header_index == _preallocated_font)
				for (int16_t x = 0; x < header.width; ++x) row[x] = convert_font_texel(source_row[x]);
			else
				std::memcpy(row, source_row, size_t(header.width) * 2);
		}
	}
	if (!load_device_texture(header.textures[slot].device_texture, header.texture_buffer, header.width * 2))
		report_direct3d_error("IDirect3DTexture2_Load", _direct3d_texture_load_failed);
	header.textures[slot].identifier = identifier;
	return slot;
}

void select_preallocated_texture(int16_t header_index, int16_t slot)
{
	preallocated_texture_header &header = get_header(header_index);
	vassert(slot >= 0 && slot < header.count, "bitmap_index>=0 && bitmap_index<header->count");
	// The buffer exists only between set-up and disposal, so this catches a selection made outside
	// that time.
	vassert(header.texture_buffer, "header->texture_buffer");
	select_device_texture(header.textures[slot].device_texture);
}

int16_t find_preallocated_texture(int16_t header_index, int32_t identifier)
{
	preallocated_texture_header &header = get_header(header_index);
	// NONE marks an empty slot, so searching for it would find one that holds nothing.
	vassert(identifier != NONE, "identifier!=NONE");
	for (int16_t slot = 0; slot < header.count; ++slot)
		if (header.textures[slot].identifier == identifier) return slot;
	return int16_t(NONE);
}

// Forgets what the slots hold without deleting their textures, so later searches miss and the
// caller loads again. The turn of next_slot is kept.
void invalidate_preallocated_textures(int16_t header_index)
{
	preallocated_texture_header &header = get_header(header_index);
	for (int16_t slot = 0; slot < header.count; ++slot) header.textures[slot].identifier = NONE;
}

// Width and height are those of one tile in texels; rows and columns say how the tiles cover the
// bar.
void get_preallocated_texture_layout(
	int16_t header_index, int16_t *width, int16_t *height, int16_t *rows, int16_t *columns)
{
	const preallocated_texture_header &header = get_header(header_index);
	*width = header.width;
	*height = header.height;
	*rows = header.rows;
	*columns = header.columns;
}

// Texels written here reach the device through load_preallocated_texture with 0 bytes per row.
// Until then no other load or dialog upload may use the same set, as it would overwrite them.
uint16_t *get_preallocated_texture_buffer(int16_t header_index)
{
	return get_header(header_index).texture_buffer;
}

// Cuts a bar's 16-bit bitmap into the set's tiles and loads each one. A bar without a bitmap loads
// nothing, and the result is 0 either way.
int32_t upload_dialog_to_preallocated_textures(dialog_rasterization *bar, int16_t header_index)
{
	preallocated_texture_header &header = get_header(header_index);
	const bitmap_definition *buffer = bar->bitmap;
	if (!buffer) return 0;
	vassert(buffer->width <= active_screen.width, "RECTANGLE_WIDTH(&dialog_bounds) <= screen_width");
	const int32_t tile_bytes = int32_t(header.width) * 2;
	for (int16_t i = 0; i < header.rows; ++i)
		for (int16_t j = 0; j < header.columns; ++j)
		{
			// A bar lower or narrower than the tiles leaves the rest of them
			// clear rather than reading past its buffer.
			std::memset(header.texture_buffer, 0, size_t(tile_bytes) * size_t(header.height));
			const int32_t first_x = j * header.width;
			// The bar's pixels that fall in this tile. With tiles 128 wide and a bar 600 wide, the
			// fifth starts at 512 and gets 88; for a bar 500 wide the difference is -12, clamped
			// to 0.
			const int32_t columns = std::clamp<int32_t>(buffer->width - first_x, 0, header.width);
			for (int16_t y = 0; y < header.height && columns > 0; ++y)
			{
				int32_t row = i * header.height + y;
				if (row >= buffer->height) break;
				const uint8_t *source = bitmap_row_address(buffer, row) + size_t(first_x) * 2;
				std::memcpy(header.texture_buffer + size_t(y) * size_t(header.width), source, size_t(columns) * 2);
			}
			// Slots run row by row: with 25 columns, row 1 and column 3 is slot 28. The slot
			// number also serves as the identifier.
			int16_t slot = int16_t(i * header.columns + j);
			load_preallocated_texture(header_index, slot, slot, nullptr, 0);
		}
	return 0;
}
