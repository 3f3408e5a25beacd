/*
 * Turns bitmaps, landscape cells and the font atlas into surfaces of the board's cache. A texture
 * is looked up by bitmap and shading table; on a miss a surface is placed, tied to its record by a
 * purge procedure, and filled by passing the expanded pixels through a 256-entry table. The three
 * kinds load alike: reserve locked memory, write at sys_addr, then call load_cache_surface, with
 * no other reservation in between. A texture that the cache pushes out drops from its record and
 * is made again when next asked for, while landscape tiles and the font keep their surfaces and
 * have new pixels sent into them.
 */
#include "rendition/utilities_rendition.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/interface/interface.h"
#include "render/render_maps.h"
#include "rendition/hardware_rendition.h"
#include "rendition/render_rendition.h"
#include "rendition/rlframe.h"

namespace
{
enum : uint16_t
{
	// A bitmap whose pixels changed since its textures were made.
	_bitmap_changed_flag = 0x1000
};

enum
{
	// Beyond this a bitmap from a tag cannot be a texture of the board.
	MAXIMUM_RENDITION_TEXTURE_SIDE = 1024
};

struct cache_bitmap;

// One bitmap under one shading table. The table is matched by its address, not by its contents,
// and owner lets a purge find the list to leave.
struct shaded_texture
{
	cache_bitmap *owner;
	const uint16_t *shading_table;
	cache_surface *surface;
};

// One per bitmap used as a texture. The records are keyed by the bitmap in the
// module's own table (not in the bitmap), because a map's end frees its
// collections' bitmaps before the back end hears of it.
struct cache_bitmap
{
	bitmap_definition *bitmap;
	// Kept apart from the bitmap's own sizes, so that a different bitmap at the same address can
	// be noticed.
	int16_t width, height;
	int32_t pixel_mode; // 0 colour indexes, 1 alpha << 8 | index
	// The pitch of the expanded pixels, one or two bytes a pixel by the mode; the surface's rows
	// have their own.
	uint32_t row_bytes;
	int32_t texture_format;
	uint32_t surface_flags;
	std::vector<shaded_texture *> textures;
};

struct utilities_rendition_globals_data
{
	std::map<const bitmap_definition *, cache_bitmap *> bitmaps;
	int32_t shaded_texture_count;
	bool disposing = true;
	// The expanded pixels of the bitmap being converted.
	std::vector<uint8_t> expanded;
};
utilities_rendition_globals_data utilities_rendition_globals;

bool screen_is_565(void)
{
	return rendition_color_format() == _vl_format_565;
}

// Fills the shared scratch pixels, which hold good until the next bitmap is expanded. They are
// zeroed first, so a pixel left unwritten reads as index 0.
void expand_bitmap(const cache_bitmap *record)
{
	std::vector<uint8_t> &pixels = utilities_rendition_globals.expanded;
	pixels.assign(size_t(record->row_bytes) * size_t(record->height), 0);
	decompress_bitmap(nullptr, record->bitmap, pixels.data(), record->width, record->height, int32_t(record->row_bytes),
		int16_t(record->pixel_mode));
}

// How the bitmap's textures are made: alpha bitmaps blend; bitmaps with
// transparency, or whose pixels hold index 0, are keyed; the rest are opaque.
void classify_bitmap(cache_bitmap *record)
{
	const uint16_t flags = record->bitmap->flags;
	if (flags & (_bitmap_alpha_from_brightness_flag | _4bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag))
	{
		record->pixel_mode = 1;
		record->row_bytes = uint32_t(record->width) * 2;
		record->texture_format = _vl_format_4444;
		record->surface_flags = _cache_surface_blend_flag;
		return;
	}
	record->pixel_mode = 0;
	record->row_bytes = uint32_t(record->width);
	record->texture_format = rendition_color_format();
	// The flags settle it without touching the pixels. Failing them the bitmap is expanded and
	// searched for a 0, and the expanded pixels stay behind for the first upload.
	bool keyed = flags & (_bitmap_color_key_transparency_flag | _1bit_transparency_encoded_flag);
	if (!keyed)
	{
		expand_bitmap(record);
		const std::vector<uint8_t> &pixels = utilities_rendition_globals.expanded;
		keyed = std::find(pixels.begin(), pixels.end(), uint8_t(0)) != pixels.end();
	}
	record->surface_flags = keyed ? uint32_t(_cache_surface_chroma_key_flag | _cache_surface_reject_flag) : 0u;
}

// Takes the texture out of its owner's list and frees it; the record stays, even with no textures
// left.
void unlink_shaded_texture(shaded_texture *texture)
{
	std::vector<shaded_texture *> &list = texture->owner->textures;
	list.erase(std::remove(list.begin(), list.end(), texture), list.end());
	delete texture;
	--utilities_rendition_globals.shaded_texture_count;
}

// Lets a bitmap's record go; its surfaces stay in the cache as room to reuse.
void forget_cache_bitmap(cache_bitmap *record)
{
	for (shaded_texture *texture : record->textures)
	{
		// The surface's record can later serve another texture, and a stale pointer would make
		// that one pass for the texture already set.
		if (Red.current_texture == texture->surface) Red.current_texture = nullptr;
		// The surface outlives the texture, so its purge must no longer be called with the pointer
		// deleted below.
		set_surface_purge_procedure(texture->surface, nullptr, nullptr);
		delete texture;
		--utilities_rendition_globals.shaded_texture_count;
	}
	delete record;
}

// Converts the bitmap into the texture's surface and queues the load. Pass expanded as true only
// when the scratch pixels are this bitmap's own.
void upload_shaded_texture(cache_bitmap *record, shaded_texture *texture, bool expanded)
{
	cache_surface *surface = texture->surface;
	reserve_surface_load_space(Red.frame, surface);
	// Reserving can fail, and then nothing is converted or queued.
	if (!surface->sys_addr) return;
	if (!expanded) expand_bitmap(record);
	uint16_t table[256];
	build_rendition_conversion_table(texture->shading_table, record->pixel_mode,
		surface->flags & _cache_surface_chroma_key_flag, screen_is_565(), table);
	const uint8_t *pixels = utilities_rendition_globals.expanded.data();
	for (int32_t y = 0; y < record->height; ++y)
	{
		uint8_t *row = surface->sys_addr + size_t(y) * surface->sys_linebytes;
		const uint8_t *source = pixels + size_t(y) * record->row_bytes;
		for (int32_t x = 0; x < record->width; ++x)
		{
			uint16_t texel;
			switch (record->pixel_mode)
			{
			case 0: texel = table[source[x]]; break;
			case 1:
			{
				uint16_t value;
				std::memcpy(&value, source + 2 * x, 2);
				// The table gives the lower 12 bits of colour and the pixel its top four of alpha:
				// with 0x0F00 in entry 5, the value 0xA005 becomes 0xAF00.
				texel = uint16_t(table[value & 0xFF] | (value & 0xF000));
				break;
			}
			default: vhalt("unknown pixel mode");
			}
			// Both modes write two bytes a pixel. Rows step by sys_linebytes, which can be longer
			// than the pixels: a width of 3 fills 6 bytes of 8.
			std::memcpy(row + 2 * x, &texel, 2);
		}
	}
	load_cache_surface(Red.frame, surface);
}
} // namespace

// Maps a colour index to a texel. In mode 1 each channel keeps its top four bits and the alpha
// bits stay clear for the caller to fill; in mode 0 the shading table's colours go through as they
// are, apart from the key.
void build_rendition_conversion_table(
	const uint16_t *shading_table, int32_t pixel_mode, bool keyed, bool table_is_565, uint16_t table[256])
{
	if (pixel_mode == 1)
	{
		// Index 0 gets colour 0 whatever the shading table holds there; its alpha still comes from
		// the pixel.
		table[0] = 0;
		for (int32_t i = 1; i < 256; ++i)
		{
			const uint16_t s = shading_table[i];
			// Pure red shows the difference: 0xF800 in 565 and 0x7C00 in 555 both become 0x0F00.
			table[i] = table_is_565 ? uint16_t((s & 0xF000) >> 4 | (s & 0x780) >> 3 | (s & 0x1E) >> 1)
									: uint16_t((s & 0x7800) >> 3 | (s & 0x3C0) >> 2 | (s & 0x1E) >> 1);
		}
		return;
	}
	for (int32_t i = 0; i < 256; ++i) table[i] = shading_table[i];
	if (!keyed) return;
	// Only index 0 is keyed: a colour that happens to be the key is moved off it.
	table[0] = RENDITION_CHROMA_COLOR;
	for (int32_t i = 1; i < 256; ++i)
		if (table[i] == RENDITION_CHROMA_COLOR) table[i] = 0;
}

// Answers the bitmap's surface under this shading table, making the record and the texture on
// first use. The answer is null when an argument or the frame is missing, the size is out of range
// or the cache has no room.
cache_surface *get_shaded_texture_surface(bitmap_definition *bitmap, const uint16_t *shading_table)
{
	utilities_rendition_globals_data &g = utilities_rendition_globals;
	if (!bitmap || !shading_table || !Red.frame) return nullptr;
	// The sizes come from a tag: what the board cannot hold draws nothing.
	if (bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > MAXIMUM_RENDITION_TEXTURE_SIDE ||
		bitmap->height > MAXIMUM_RENDITION_TEXTURE_SIDE)
	{
		report_error_here(_error_data_corrupted, "a %dx%d bitmap cannot be a texture", bitmap->width, bitmap->height);
		return nullptr;
	}
	// A reference into the map, so the assignments below store the record; a bitmap not seen
	// before starts as null.
	cache_bitmap *&record = g.bitmaps[bitmap];
	// Another bitmap made where a freed one was: its textures are made anew.
	if (record && (record->width != bitmap->width || record->height != bitmap->height))
	{
		forget_cache_bitmap(record);
		record = nullptr;
	}
	bool expanded = false;
	if (!record)
	{
		record = new cache_bitmap{bitmap, bitmap->width, bitmap->height, 0, 0, 0, 0, {}};
		classify_bitmap(record);
		// True in just the case where classify_bitmap had to search the pixels, which saves
		// expanding the same bitmap twice.
		expanded = record->pixel_mode == 0 &&
			!(record->bitmap->flags & (_bitmap_color_key_transparency_flag | _1bit_transparency_encoded_flag));
	}
	for (shaded_texture *texture : record->textures)
		if (texture->shading_table == shading_table)
		{
			if (bitmap->flags & _bitmap_changed_flag)
			{
				bitmap->flags &= uint16_t(~_bitmap_changed_flag);
				// The scratch pixels may be another bitmap's by now, so they are expanded again.
				upload_shaded_texture(record, texture, false);
			}
			return texture->surface;
		}
	// Placing can push out other textures, even this bitmap's own, and purge_shaded_texture then
	// edits record->textures. The search above therefore has to be over; the record itself
	// survives.
	cache_surface *surface = new_cache_surface(Red.frame, record->texture_format, record->width, record->height);
	if (!surface) return nullptr;
	shaded_texture *texture = new shaded_texture{record, shading_table, surface};
	// The flags go on before the upload, which reads the chroma key flag to build its table.
	add_surface_flags(surface, record->surface_flags);
	set_surface_purge_procedure(surface, purge_shaded_texture, texture);
	record->textures.insert(record->textures.begin(), texture);
	++g.shaded_texture_count;
	bitmap->flags &= uint16_t(~_bitmap_changed_flag);
	upload_shaded_texture(record, texture, expanded);
	return surface;
}

// Called by the cache as it pushes the surface out or is disposed of. The current texture is
// cleared because the surface's record may come back as a different texture at the same address.
void purge_shaded_texture(rendition_frame *, cache_surface *surface, void *data)
{
	if (Red.current_texture == surface) Red.current_texture = nullptr;
	unlink_shaded_texture(static_cast<shaded_texture *>(data));
}

void initialize_rendition_format_cache(void)
{
	utilities_rendition_globals.disposing = false;
}

// Works from the records alone and does not look into the bitmaps, which may be freed by now.
void forget_rendition_shaded_textures(void)
{
	utilities_rendition_globals_data &g = utilities_rendition_globals;
	for (auto &entry : g.bitmaps)
		if (entry.second) forget_cache_bitmap(entry.second);
	g.bitmaps.clear();
}

void dispose_rendition_format_cache(void)
{
	utilities_rendition_globals_data &g = utilities_rendition_globals;
	g.disposing = true;
	forget_rendition_shaded_textures();
	g.expanded = {};
}

int32_t get_rendition_shaded_texture_count(void)
{
	return utilities_rendition_globals.shaded_texture_count;
}

// Landscape --------------------------------------------------------------------------------

void allocate_landscape_surfaces(void)
{
	Red.landscape_surfaces = static_cast<rendition_landscape_entry *>(
		new_checked_pointer_here(int32_t(sizeof(rendition_landscape_entry) * NUMBER_OF_RENDITION_LANDSCAPE_SURFACES)));
	if (!Red.landscape_surfaces)
	{
		report_error_here(_error_out_of_memory, "Couldn't allocate memory for RRedline landscape surfaces");
		halt(-1);
	}
	for (int32_t i = 0; i < NUMBER_OF_RENDITION_LANDSCAPE_SURFACES; ++i)
	{
		// These surfaces have no purge procedure, so nothing would clear an entry whose surface
		// was pushed out. They have to be placed before mark_permanent_surfaces is called.
		Red.landscape_surfaces[i].surface =
			new_cache_surface(Red.frame, rendition_color_format(), RENDITION_LANDSCAPE_SIDE, RENDITION_LANDSCAPE_SIDE);
		Red.landscape_surfaces[i].cell = int16_t(NONE);
	}
	reset_landscape_surfaces();
}

// Forgets which cells are loaded but keeps the surfaces: entries from landscape_used on are not
// searched, so their old cells do not matter.
void reset_landscape_surfaces(void)
{
	Red.landscape_used = 0;
	Red.landscape_next = 0;
}

// Answers the tile of a map cell, building it on a miss. Entries are replaced in turn, so the one
// loaded longest ago goes first, and a hit does not renew an entry.
cache_surface *get_landscape_surface(int32_t cell)
{
	rendition_landscape_entry *entries = Red.landscape_surfaces;
	if (!entries) return nullptr;
	for (int32_t i = 0; i < Red.landscape_used; ++i)
		if (entries[i].cell == cell) return entries[i].surface;
	rendition_landscape_entry &entry = entries[Red.landscape_next];
	cache_surface *surface = entry.surface;
	if (!surface) return nullptr;
	reserve_surface_load_space(Red.frame, surface);
	if (!surface->sys_addr) return nullptr;
	static_assert(RENDITION_LANDSCAPE_SIDE * 2 % 8 == 0, "the tile's rows are the board's rows");
	// The builder is given no row pitch, so the tile's rows must lie in locked memory without
	// gaps.
	build_volatile_map_cell(cell, reinterpret_cast<uint16_t *>(surface->sys_addr));
	load_cache_surface(Red.frame, surface);
	// Recorded only once the load is queued; a failed reservation above leaves the entry naming
	// the tile it still holds.
	entry.cell = int16_t(cell);
	Red.landscape_next = uint16_t(Red.landscape_next + 1);
	// Taken before the wrap below, so that landscape_used reaches the full number and stays there.
	Red.landscape_used = std::max(Red.landscape_used, Red.landscape_next);
	if (Red.landscape_next == NUMBER_OF_RENDITION_LANDSCAPE_SURFACES) Red.landscape_next = 0;
	return surface;
}

// Frees the table of entries only; the surfaces belong to the cache.
void dispose_landscape_surfaces(void)
{
	if (Red.landscape_surfaces) dispose_checked_pointer_here(Red.landscape_surfaces);
	Red.landscape_surfaces = nullptr;
}

// Font --------------------------------------------------------------------------------

void initialize_font_surface(void)
{
	// Like the landscape tiles it has no purge procedure, so it too must be placed among the
	// permanent surfaces.
	Red.font_surface = new_cache_surface(Red.frame, _vl_format_alpha_8, RENDITION_FONT_SIDE, RENDITION_FONT_SIDE);
	if (!Red.font_surface) return;
	add_surface_flags(Red.font_surface, _cache_surface_blend_flag);
	// The atlas's owner is interface font 1, when a map's interface is loaded.
	bitmap_definition *atlas =
		initialize_hardware_font(interface_definition_loaded() ? get_interface_font(1) : int16_t(NONE));
	if (atlas) reload_font_surface(atlas);
}

void reload_font_surface(bitmap_definition *atlas)
{
	cache_surface *surface = Red.font_surface;
	if (!surface || !atlas) return;
	// Equal pitches let whole rows be copied, padding included.
	assertion((uint32_t)atlas->bytes_per_row == surface->sys_linebytes);
	reserve_surface_load_space(Red.frame, surface);
	if (!surface->sys_addr) return;
	for (int32_t y = 0; y < surface->height; ++y)
		std::memcpy(surface->sys_addr + size_t(y) * surface->sys_linebytes, bitmap_row_address(atlas, y),
			surface->sys_linebytes);
	load_cache_surface(Red.frame, surface);
}

// The surface is left to the cache; only the pointer to it is dropped.
void dispose_font_surface(void)
{
	dispose_hardware_font();
	Red.font_surface = nullptr;
}

// Surface helpers ---------------------------------------------------------------------------

void reserve_surface_load_space(rendition_frame *frame, cache_surface *surface)
{
	surface->sys_addr = reserve_load_space(frame, surface->sys_size);
}

// Flags can be added here but not taken away; a new surface starts with none.
void add_surface_flags(cache_surface *surface, uint32_t flags)
{
	surface->flags |= flags;
}

// With a null procedure the surface is pushed out without anyone being told.
void set_surface_purge_procedure(
	cache_surface *surface, void (*procedure)(rendition_frame *, cache_surface *, void *), void *data)
{
	surface->purge = procedure;
	surface->purge_data = data;
}
