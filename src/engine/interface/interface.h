// The interface definition: one small 'inte' tag ('stin') naming the
// interface collection (whose first bitmap's first row is a strip of palette
// indexes: the interface colours) and six interface fonts. Loaded for every
// map; every drawn text of the interface asks it for its font and colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/view.h"

inline constexpr tag INTERFACE_DEFINITION_GROUP_TAG = four_cc("inte");
inline constexpr tag INTERFACE_DEFINITION_TAG = four_cc("stin");

enum
{
	INTERFACE_DEFINITION_VERSION = 1,
	SIZEOF_STRUCT_INTERFACE_DEFINITION = 256,
	NUMBER_OF_INTERFACE_FONTS = 6,
	NUMBER_OF_INTERFACE_FONT_SLOTS = 8,
	NUMBER_OF_INTERFACE_COLORS = 57,
	// Fonts 0..2 are loaded with the definition; 3..5 when first asked for.
	NUMBER_OF_EAGER_INTERFACE_FONTS = 3,
	INTERFACE_FONT_LEADING_ADJUSTMENT = -2
};

// Colours the engine names.
enum
{
	_interface_facing_arrow_color = 1,
	_interface_console_text_color = 56
};

// Stored big-endian; the last 20 bytes are run time.
struct interface_definition
{
	tag collection_tag;
	tag font_tags[NUMBER_OF_INTERFACE_FONT_SLOTS]; // NONE = none; 6 and 7 reserved
	uint8_t reserved[200];

	// Run time.
	int16_t font_indexes[NUMBER_OF_INTERFACE_FONT_SLOTS];
	int16_t collection_index;
	int16_t shading_table_index;
};
static_assert(sizeof(interface_definition) == SIZEOF_STRUCT_INTERFACE_DEFINITION);
static_assert(offsetof(interface_definition, font_tags) == 4 && offsetof(interface_definition, reserved) == 36);
static_assert(offsetof(interface_definition, font_indexes) == 236);
static_assert(offsetof(interface_definition, collection_index) == 252);
static_assert(offsetof(interface_definition, shading_table_index) == 254);

extern const bs_data interface_definition_bs_data[];

void initialize_interface(void);
// The interface's post effect of the renderer's (priority 0), registered by
// the world drawing: nothing of the interface is drawn over the view yet.
void interface_render_post_effect(view_data *view);
// False (error 11, "interface appearance missing.") when the definition, its
// collection or one of fonts 0..2 can't be loaded.
bool initialize_interface_for_new_map(tag interface_tag);
void dispose_interface_for_map(void);
definition_group *get_interface_definition_group(void);
bool interface_definition_loaded(void);

// NONE when the slot has no font (a lazily loaded font that fails stays NONE).
int16_t get_interface_font(int16_t index);
rgb_color *get_interface_color(int16_t index, rgb_color *color);
int16_t get_interface_color_index(int16_t index);
int16_t get_interface_collection(void);
int16_t get_interface_shading_table(void);
bitmap_definition *get_interface_bitmap(int32_t bitmap_index);
enum
{
	NUMBER_OF_FACING_ARROW_POINTS = 7
};

// A world point through the view to the screen; false (and nothing written)
// for a point at the eye's depth, which has no projection.
bool transform_point_to_screen(const view_data *view, const world_point3d *point, point2d *screen_point);
// The arrow's corners in the world: the shaft L0, L1, R1, R0, then the head
// T, H1, H2 (a facing of 65536 per turn).
void build_facing_arrow_points(
	const world_point3d *point, angle facing, world_point3d corners[NUMBER_OF_FACING_ARROW_POINTS]);
// The arrow on the ground in interface colour 1; a part with a corner at or
// behind the eye is left out.
void draw_facing_arrow(const view_data *view, const world_point3d *point, angle facing);
