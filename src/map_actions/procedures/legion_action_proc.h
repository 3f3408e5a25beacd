// Legion: up to six groups of units hold a line (or a circle) in a fixed
// layout. The legion watches the hostile spatial supergroups in view, slides
// along its line to face the nearest threat while staying out of its reach,
// and switches between holding and attacking by the attack range, the
// strength ratio, its own losses and the requests of allied legions. When the
// threat pushes it back to the start of its line it can hand over to fallback
// actions ('fall').
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag LEGION_ACTION_TYPE = four_cc("legi");

enum
{
	MAXIMUM_LEGION_GROUPS = 6,
	// Units over all of a legion's groups.
	MAXIMUM_LEGION_UNITS = 60,
	DEFAULT_LEGION_VIEW_RANGE = 25600,
	DEFAULT_LEGION_ATTACK_RANGE = 10240,
	DEFAULT_LEGION_KEEP_ATTACKING_RANGE = 14336,
	DEFAULT_LEGION_STRONGER_TARGET_DISTANCE = 2048,
	// A group is ordered again once its place moves farther than this, or its
	// facing turns more than about 30 degrees.
	LEGION_REORDER_DISTANCE = 1024,
	LEGION_REORDER_FACING = 5461,
	// How near a hostile group must come for a guarding group to attack it
	// (farther once it attacks already).
	LEGION_GUARD_NEAR_DISTANCE = 4096,
	LEGION_GUARD_ATTACKING_DISTANCE = 6144
};

// Record flags.
enum : uint32_t
{
	_legion_executed_flag = 0x1,
	_legion_overrun_flag = 0x2, // the held point fell back to the line's start
	_legion_target_in_range_flag = 0x4,
	_legion_taking_losses_flag = 0x10,
	_legion_asked_to_attack_flag = 0x20, // by an allied legion
	_legion_circle_flag = 0x40,
	LEGION_RECORD_FLAGS = 0x77
};

enum : int16_t
{
	_legion_holding = 0,
	_legion_attacking = 1
};

enum : int16_t
{
	_legion_order_move = 0,
	_legion_order_attack = 1
};

struct legion_group
{
	int32_t offset_x, offset_y; // from the layout's centre, in the layout's frame
	int16_t facing_offset; // the layout's facing less the group's
	int16_t unused_10;
	int32_t formation_index;
	int32_t guarded_group; // NONE or a group index
	int16_t unit_container; // the action whose 'subj' lists the units
	int16_t unit_count; // per execution
	int32_t first_unit; // per execution: where its units start in the execution's list
	world_point2d centre; // per execution
	int16_t zero;
	int16_t last_order_kind;
	world_point2d last_point;
	int32_t last_facing;
};
static_assert(sizeof(legion_group) == 52);
static_assert(offsetof(legion_group, formation_index) == 12 && offsetof(legion_group, unit_container) == 20);
static_assert(offsetof(legion_group, first_unit) == 24 && offsetof(legion_group, centre) == 28);
static_assert(offsetof(legion_group, last_order_kind) == 38 && offsetof(legion_group, last_point) == 40);
static_assert(offsetof(legion_group, last_facing) == 48);

// Kept in the action's '#glo'; read back only when every value is in range.
struct legion_state
{
	uint32_t flags;
	int32_t view_range;
	int32_t attack_range;
	int32_t keep_attacking_range;
	int32_t ratio_threshold; // fixed
	int32_t loss_threshold; // fixed
	int16_t action_index;
	int16_t state;
	int32_t recorded_vitality;
	int32_t own_strength;
	uint16_t facing;
	uint16_t circle_radius; // pinned to 16 bits; the circle itself is measured from the line
	int32_t stronger_target_distance;
	world_point2d current_point;
	world_point2d line_start;
	world_point2d line_end;
	int32_t group_count;
	legion_group groups[MAXIMUM_LEGION_GROUPS];
};
static_assert(sizeof(legion_state) == 384);
static_assert(offsetof(legion_state, action_index) == 24 && offsetof(legion_state, recorded_vitality) == 28);
static_assert(offsetof(legion_state, facing) == 36 && offsetof(legion_state, stronger_target_distance) == 40);
static_assert(offsetof(legion_state, current_point) == 44 && offsetof(legion_state, group_count) == 68);
static_assert(offsetof(legion_state, groups) == 72);

struct spatial_supergroup;

// What one execution finds; never stored.
struct legion_working_data
{
	int16_t team;
	int16_t unit_count;
	int16_t units[MAXIMUM_LEGION_UNITS];
	int64_t total_vitality;
	const spatial_supergroup *target;
	const spatial_supergroup *threat;
	int64_t target_edge; // the target's distance less its radius
};

int32_t legion_action_proc(int16_t index);

// Fills the record from the action's parameters; false after saying why.
bool build_legion(int16_t index, legion_state *state);
// The three steps of an execution.
void gather_legion(legion_state *state, legion_working_data *data);
void update_legion_line(legion_state *state, legion_working_data *data);
void order_legion(legion_state *state, legion_working_data *data);
// Whether a hostile spatial group's edge lies within `limit` of the point.
bool enemy_near_point(const legion_state *state, const legion_working_data *data, world_point2d point, int64_t limit);
// Asks the legion of that action index to attack (applied to 'alli').
void ask_legion_to_attack(int16_t index);
// Whether a stored record may be used for the action as it stands.
bool legion_state_is_sound(const legion_state &state, int16_t index);
