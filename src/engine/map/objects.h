// World objects: everything drawn and moved on the map that is neither the
// landscape nor a placed model (unit bodies, scenery, projectiles, flags and
// the editor's marker stand-ins). The module owns the "object" pool, the
// per-cell object lists whose heads live in the mesh cells, and the 'obje'
// definitions that give objects their physical constants. Motion and damage
// are in object_motion, shapes and animation in object_shapes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

enum
{
	MAXIMUM_OBJECTS_PER_MAP = 4096,
	MAXIMUM_OBJECT_DEFINITIONS = 64,
	OBJECT_DEFINITION_VERSION = 1,
	SIZEOF_STRUCT_OBJECT_DEFINITION = 64,
	SIZEOF_STRUCT_OBJECT_DATA = 72,
	NUMBER_OF_DAMAGE_MODIFIERS = 16,
	NUMBER_OF_TRANSFER_MODES = 8,
	// Scale, damage and elasticity factors.
	OBJECT_FACTOR_ONE = 256
};

inline constexpr tag OBJECT_DEFINITION_GROUP_TAG = four_cc("obje");

// Object flags.
enum : uint32_t
{
	_object_animation_events_mask = 0xF,
	_object_frame_advanced_event = 0x1,
	_object_key_frame_event = 0x2,
	_object_sequence_ended_event = 0x4,
	_object_transfer_completed_event = 0x8,
	_object_on_ground_flag = 0x10,
	_object_resting_on_media_flag = 0x20,
	_object_in_media_flag = 0x40,
	_object_submerged_flag = 0x80,
	_object_came_to_rest_flag = 0x100,
	_object_invisible_flag = 0x200,
	_object_solid_flag = 0x400,
	_object_bobbing_flag = 0x800,
	_object_floats_flag = 0x1000,
	_object_does_not_bounce_flag = 0x2000,
	_object_reflection_only_flag = 0x4000,
	_object_no_collisions_flag = 0x8000,
	_object_selected_flag = 0x10000,
	_object_mirrored_flag = 0x20000,
	_object_upside_down_flag = 0x40000,
	_object_animates_backwards_flag = 0x80000,
	_object_parasitic_flag = 0x200000,
	_object_dimmed_flag = 0x4000000,
	_object_dimmed_too_flag = 0x10000000,
	_object_not_drawn_flag = 0x20000000,
	_object_targeted_flag = 0x40000000,
	_object_highlighted_flag = 0x80000000,

	// The motion state airborne motion rewrites every tick.
	_object_motion_state_flags = _object_on_ground_flag | _object_resting_on_media_flag | _object_in_media_flag |
		_object_submerged_flag | _object_came_to_rest_flag,
	// The owners' selection bits, which a copy does not inherit.
	_object_selection_flags = _object_selected_flag | _object_targeted_flag | _object_highlighted_flag
};

// Second flags.
enum : uint16_t
{
	_object_stays_invisible_flag = 0x1
};

// Owner types.
enum : int8_t
{
	_object_is_scenery = 1,
	_object_is_unit = 2,
	_object_is_projectile = 3,
	_object_is_dormant_projectile = 4,
	_object_is_special_projectile = 5,
	_object_is_game_flag = 6,
	_object_is_unit_preview = 7,
	_object_is_local_projectile_group_marker = 8,
	_object_is_sound_source_marker = 9,
	_object_is_observer_marker = 10
};

// New-object request flags.
enum : uint16_t
{
	_new_object_on_ground_flag = 0x1,
	_new_object_relative_to_ground_flag = 0x2
};

// Object definition flags.
enum : uint16_t
{
	_object_definition_follows_ground_flag = 0x4,
	_object_definition_never_collides_flag = 0x8
};

// Modes of get_object_point.
enum
{
	_object_point_location = 0,
	_object_point_middle = 1
};

struct object_data
{
	int16_t identifier;
	int16_t scale; // OBJECT_FACTOR_ONE is 1.0
	uint32_t flags;
	world_location location;
	int16_t radius;
	int16_t bottom; // offsets of the lowest and highest points from z
	int16_t top;
	int16_t owner_index;
	int8_t owner;
	int8_t collection;
	int8_t sequence;
	uint8_t permutation; // colour table × 8 + shading permutation
	int8_t frame;
	int8_t frame_tick;
	int8_t ticks_per_frame;
	int8_t fixed_view;
	uint8_t importance;
	int8_t transfer_mode;
	int8_t transfer_phase;
	int8_t transfer_period;
	int16_t next_object;
	int16_t parasitic_object_index;
	int16_t ignored_object;
	int8_t geometry; // NONE: drawn as a shape
	int8_t artifact_count;
	int8_t definition;
	uint8_t scenery_animation_index; // of an animated scenery's entry; 255 for none (scenery only)
	int16_t vitality;
	int16_t maximum_vitality;
	int16_t ground_offset;
	uint16_t second_flags;
	int16_t unused_70;
};
static_assert(sizeof(object_data) == SIZEOF_STRUCT_OBJECT_DATA);
static_assert(offsetof(object_data, location) == 8 && offsetof(object_data, radius) == 32);
static_assert(offsetof(object_data, owner) == 40 && offsetof(object_data, next_object) == 52);
static_assert(offsetof(object_data, vitality) == 62 && offsetof(object_data, second_flags) == 68);

struct new_object_data
{
	uint16_t flags;
	int16_t definition;
	int16_t owner;
	int16_t owner_index;
	int16_t importance;
	int16_t scale;
	world_location location;
	int16_t collection; // NONE: an invisible object
	int16_t permutation;
};

// The 'obje' tag: big-endian on disk.
struct object_definition
{
	uint16_t flags;
	int16_t gravity; // added to the z velocity each tick
	int16_t elasticity; // OBJECT_FACTOR_ONE keeps all speed on a bounce
	int16_t terminal_velocity; // 0: no limit
	int16_t vitality_base;
	int16_t vitality_range;
	int16_t scale_base;
	int16_t scale_range;
	int16_t damage_modifiers[NUMBER_OF_DAMAGE_MODIFIERS];
	int16_t damage_threshold;
	// How long a knocked-down body lies, OBJECT_FACTOR_ONE being the standard
	// time. Stored files made before the field have 0 here, which stands for
	// the standard time.
	int16_t down_time_scale;
	uint8_t reserved[12];
};
static_assert(sizeof(object_definition) == SIZEOF_STRUCT_OBJECT_DEFINITION);
static_assert(offsetof(object_definition, damage_modifiers) == 16);
static_assert(offsetof(object_definition, damage_threshold) == 48);
static_assert(offsetof(object_definition, down_time_scale) == 50);

inline constexpr bs_data object_definition_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _2byte,
	_2byte, _2byte, _2byte, _bs_array_start, NUMBER_OF_DAMAGE_MODIFIERS, _2byte, _bs_array_end, _2byte, _2byte, 12,
	_bs_array_end};

// The down-time scale a stored value stands for: 0 (files made before the
// field existed) is the standard time.
inline int32_t effective_down_time_scale(int32_t stored)
{
	return stored == 0 ? int32_t(OBJECT_FACTOR_ONE) : stored;
}

// Whether a point lies under media by the map's coverage; while no coverage
// is loaded the cell triangles' own media flags answer.
bool object_point_in_media_coverage(const world_point2d *point);

// Lifecycle -------------------------------------------------------------------

void initialize_objects(void);
void initialize_objects_for_new_map(void);
void dispose_objects_for_map(void);
data_array *get_object_data_array(void);
definition_group *get_object_definition_group(void);

// Definitions ------------------------------------------------------------------

int32_t load_object_definition(tag subgroup_tag);
object_definition *get_object_definition(int32_t definition_index);
const object_definition *get_default_object_definition(void);
int16_t get_default_object_definition_query(int16_t);
// A stored record in memory order that breaks the group's rules gives false
// and a reason (negative scale or ranges); used by the postprocess.
bool object_definition_valid(const object_definition *definition, char *reason, size_t reason_size);
bool postprocess_object_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);

// The pool -----------------------------------------------------------------------

int16_t new_object(new_object_data *data);
void delete_object(int16_t object_index);
// The pool's array. The accessors below read it in place: every tick asks
// them for objects thousands of times.
extern data_array object_array;
void play_object_sound(int16_t sound_index, const object_data *object);
// A sound index other than NONE names a sound played at the object, through
// the procedure the sound subsystem installs (none: nothing is heard).
inline object_data *get_object(int16_t object_index, int16_t sound_index = int16_t(NONE))
{
	auto *object = static_cast<object_data *>(get_datum(&object_array, object_index));
	if (sound_index != NONE) play_object_sound(sound_index, object);
	return object;
}
typedef void (*object_sound_procedure)(int16_t sound_index, const world_point3d *location);
void set_object_sound_procedure(object_sound_procedure procedure);
inline object_data *get_object_if_used(int16_t object_index)
{
	return static_cast<object_data *>(get_datum_if_used(&object_array, object_index));
}
int16_t copy_object(int16_t object_index);
// Hands a live object to another owner, keeping its cell's count of units'
// bodies (a copy of a unit's body counts as a unit until it becomes, say,
// an effect).
void set_object_owner(int16_t object_index, int16_t owner, int16_t owner_index);
void replace_object(int16_t target_index, int16_t source_index);
void attach_parasitic_object(int16_t parent_index, int16_t object_index);

void remove_object_from_mesh(int16_t object_index);
void add_object_to_mesh(int16_t object_index);
void rebuild_object_mesh_lists(void);
// Links again the objects standing in cells whose lists were emptied
// (x1 and y1 exclusive), in ascending slot order.
void relink_objects_in_cells(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// What each cell's object list holds of units' bodies: how many, and the
// first of them in list order (NONE when none). A search for units starts at
// that first body and stops once it has met that many, rather than walking
// the arrows and remains that pile up in front of and behind them.
struct mesh_cell_units
{
	uint16_t count;
	int16_t first_object_index;
};
static_assert(sizeof(mesh_cell_units) == 4);
// For each cell of the map, row by row; null without a map.
const mesh_cell_units *get_mesh_cell_units(void);
// Calls visit(object_index, object) for each unit's body in a cell's list,
// in list order, from its first unit until the cell's count of them is met.
template <typename Visit> void visit_cell_unit_bodies(const mesh_cell_units &cell, Visit &&visit)
{
	uint16_t left = cell.count;
	for (int16_t object_index = cell.first_object_index; left > 0 && object_index != NONE;)
	{
		uint8_t *slot = datum_slot_if_in_range(&object_array, object_index);
		if (!slot || !datum_slot_is_used(slot)) break;
		auto *object = reinterpret_cast<object_data *>(slot);
		const int16_t current = object_index;
		object_index = object->next_object;
		if (object->owner != _object_is_unit) continue;
		--left;
		visit(current, object);
	}
}

// The objects of up to four cells that can stop a mover: solid, visible,
// neither the mover nor what it ignores; each cell's in its list's order (a
// list ends early at a broken link). The lists are chains through the
// objects' array, long where spent arrows lie, so they are walked one object
// of each in turn and their loads wait together. False when a cell holds
// more stoppers than a gathering keeps: the caller then walks the lists
// itself.
enum
{
	STOPPER_CELLS = 4,
	STOPPERS_PER_CELL = 32
};
struct cell_stoppers
{
	int16_t index[STOPPER_CELLS][STOPPERS_PER_CELL];
	int32_t count[STOPPER_CELLS];
};
inline bool object_may_stop(int16_t mover_index, const object_data *mover, int16_t index, const object_data *object)
{
	return index != mover_index && index != mover->ignored_object && (object->flags & _object_solid_flag) &&
		!(object->flags & _object_invisible_flag);
}
bool gather_cell_stoppers(const int16_t *list_heads, int32_t cell_count, int16_t mover_index, const object_data *mover,
	cell_stoppers *stoppers);

world_point3d *get_object_point(int16_t mode, int16_t object_index, world_point3d *point);
int16_t get_object_indices(const int16_t *identifiers, int16_t *indices, int16_t count);

// The owners' answers the pool and its motion and drawing need. The world
// simulation installs them; without it units carry no artifact and no
// projectile is indestructible.
struct object_owner_hooks
{
	// The damage modifiers of the artifact a unit carries, or NULL.
	const int16_t *(*get_unit_artifact_damage_modifiers)(int16_t unit_index);
	bool (*projectile_is_indestructible)(int16_t projectile_index);
};
void install_object_owner_hooks(const object_owner_hooks *hooks);
const object_owner_hooks *get_object_owner_hooks(void);
