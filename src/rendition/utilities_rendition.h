// The Rendition back end's textures as cache surfaces of the frame's surface
// cache: one 16-bit surface per bitmap and shading table, a ring of 20 64 × 64
// landscape tiles refilled every frame, and the 256 × 256 font atlas.
#pragma once

#include <cstdint>

struct bitmap_definition;
struct cache_surface;
struct rendition_frame;

enum
{
	NUMBER_OF_RENDITION_LANDSCAPE_SURFACES = 20,
	RENDITION_LANDSCAPE_SIDE = 64,
	RENDITION_FONT_SIDE = 256
};

enum : uint16_t
{
	// The colour that keys texels out.
	RENDITION_CHROMA_COLOR = 0x0020
};

struct rendition_landscape_entry
{
	cache_surface *surface;
	int16_t cell;
};

cache_surface *get_shaded_texture_surface(bitmap_definition *bitmap, const uint16_t *shading_table);
void initialize_rendition_format_cache(void);
void dispose_rendition_format_cache(void);
// Forgets every bitmap's surfaces (a new map brings its own bitmaps).
void forget_rendition_shaded_textures(void);
int32_t get_rendition_shaded_texture_count(void);

void allocate_landscape_surfaces(void);
void reset_landscape_surfaces(void);
cache_surface *get_landscape_surface(int32_t cell);
void dispose_landscape_surfaces(void);

void initialize_font_surface(void);
void reload_font_surface(bitmap_definition *atlas);
void dispose_font_surface(void);

void reserve_surface_load_space(rendition_frame *frame, cache_surface *surface);
void add_surface_flags(cache_surface *surface, uint32_t flags);
void set_surface_purge_procedure(
	cache_surface *surface, void (*procedure)(rendition_frame *, cache_surface *, void *), void *data);
void purge_shaded_texture(rendition_frame *frame, cache_surface *surface, void *data);
// The 16-bit conversion table of a shading table for a surface: pixel mode 0
// (indexes) keyed or not, or mode 1 (alpha and index, to 4444).
void build_rendition_conversion_table(
	const uint16_t *shading_table, int32_t pixel_mode, bool keyed, bool table_is_565, uint16_t table[256]);
