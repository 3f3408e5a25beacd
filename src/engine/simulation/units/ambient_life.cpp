/*
 * Runs the behaviour of chickens, peasants, deer and soaring units from small state blocks cut out
 * of one fixed pool. Creating a unit's map action also attaches a block, records its kind and lets
 * that kind's initializer fill it. On each execution a procedure turns the action's subject into
 * unit indices, skips units that are knocked down or lack a block of its kind, then counts timers
 * down or issues moves. The pool must be initialized before blocks are attached, and resetting it
 * hands the same bytes out again from the start.
 */
#include "engine/simulation/units/ambient_life.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/map_actions.h"

namespace
{
// Ties a kind to its block size and initializer. The size must match the struct the initializer
// writes, since that many bytes are reserved.
struct ambient_life_kind
{
	tag kind;
	int32_t size;
	void (*prepare)(int16_t monster_index);
};

// A new kind needs a row here; without one its size counts as 0 and it gets no block.
const ambient_life_kind ambient_life_kinds[] = {
	{AMBIENT_LIFE_CHICKEN, int32_t(sizeof(chicken_action_data)), initialize_chicken_action_data},
	{AMBIENT_LIFE_PEASANT, int32_t(sizeof(peasant_action_data)), initialize_peasant_action_data},
	{AMBIENT_LIFE_DEER, int32_t(sizeof(deer_action_data)), initialize_deer_action_data},
	{AMBIENT_LIFE_SOARING, int32_t(sizeof(soaring_action_data)), initialize_soaring_action_data}};

// Shared by everything below. The used part of the pool is its first pool size minus free_bytes
// bytes.
struct ambient_life_globals_data
{
	uint8_t *memory_pool = nullptr;
	bool ready = false;
	int32_t free_bytes = 0;
	// The kind of each unit's block: an action of one kind never reads the
	// (smaller) block of another.
	tag block_kinds[MAXIMUM_MONSTERS_PER_MAP] = {};
};
ambient_life_globals_data ambient_life_globals;

const ambient_life_kind *find_kind(tag kind)
{
	for (const ambient_life_kind &entry : ambient_life_kinds)
		if (entry.kind == kind) return &entry;
	// Null for an unknown kind; both callers test for it.
	return nullptr;
}

template <typename T> T *action_data_of(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	// The initializers write through this pointer at once, so a block must already be attached.
	// The procedures don't come through here: they skip a unit without one.
	vassert(monster->ambient_action_data, "action_data");
	return static_cast<T *>(monster->ambient_action_data);
}

// A 16-bit draw scaled to 0 .. range - 1.
int32_t random_below(int32_t range)
{
	uint32_t r = global_random();
	// The product is formed in 64 bits, then divided by 65536. For a range of 5120, a draw of
	// 32768 gives 2560 and the highest draw, 65535, gives 5119, so the range itself is never
	// reached.
	return int32_t((int64_t(r) * range) >> 16);
}

int32_t clamp_to_map(int64_t value, int32_t cells)
{
	// A cell is 512 units wide, so 64 cells allow 0 to 32767. With no cells the limit would be -1,
	// below the lower bound; the max raises it to 0, as std::clamp needs ordered bounds.
	int64_t limit = int64_t(cells) * 512 - 1;
	return int32_t(std::clamp<int64_t>(value, 0, std::max<int64_t>(0, limit)));
}

void move_monster_to(int16_t monster_index, const world_point2d *destination)
{
	movement_command_data data = {};
	// One unit and one destination, with movement data left zeroed, so no run flag is set.
	issue_movement_command(AMBIENT_LIFE_ISSUER, &data, 1, &monster_index, 1, destination);
}

// Ticks the unit needs to walk there (a unit that cannot walk counts as the
// slowest that can).
int32_t walking_time(const monster_data *monster, const world_point2d *destination)
{
	world_point2d at = get_monster_position(monster);
	// Keeps the division from failing at speed 0. A distance of 5120 at speed 32 gives 160 ticks;
	// at speed 0 it gives 5120.
	int32_t speed = std::max<int32_t>(1, monster->speed);
	return distance2d(&at, destination) / speed;
}

// The subject's units, gone ones dropped.
int16_t subject_units(int16_t action_index, int16_t *units)
{
	int16_t identifiers[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int32_t count = get_map_action_parameter_array(action_index, AMBIENT_LIFE_SUBJECT_FIELD,
		_parameter_monster_identifier, identifiers, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND);
	// The action stores identifiers, which have to be turned into indices on each execution. The
	// result can be shorter than the stored list, so callers loop over the returned count.
	return translate_monster_identifiers_to_indices(identifiers, units, int16_t(count));
}

enum
{
	// The square of cells around a chicken in which another creature scares it.
	CHICKEN_THREAT_CELLS = 7,
	// The deer look farther, and ignore the creatures that take no side.
	DEER_THREAT_CELLS = 13,
	NEUTRAL_MONSTER_CLASS = 5,
	// How far from home a wounded deer bolts.
	DEER_BOLT_DISTANCE = 7680,
	// Movement parameters: the run after an alarm and the ordinary gait; a
	// soaring unit switches between the ordinary and the alternate one.
	MOVEMENT_PARAMETER_NORMAL = 18,
	MOVEMENT_PARAMETER_RUN = 19,
	MOVEMENT_PARAMETER_ALTERNATE = 20
};

enum : int32_t
{
	_deer_is_alarmed_flag = 0x1
};

// The nearest unit of another type, neither hidden nor invisible, in the
// square of cells around the unit's cell (clipped to the map); NONE for none.
// Units of the neutral class count only when `neutrals_count`.
int16_t find_nearest_threat(int16_t monster_index, const monster_data *monster, int32_t cells, bool neutrals_count)
{
	world_point2d at = get_monster_position(monster);
	// Shifting by 9 divides by the 512 units of a cell. Halving 7 gives 3 and halving 13 gives 6,
	// so the squares reach 3 and 6 cells to each side of the unit's own.
	int32_t cx = at.x >> 9, cy = at.y >> 9, half = cells / 2;
	int32_t x0 = std::max(0, cx - half), x1 = std::min(get_mesh_width() - 1, cx + half);
	int32_t y0 = std::max(0, cy - half), y1 = std::min(get_mesh_height() - 1, cy + half);
	int16_t nearest = NONE;
	int64_t nearest_distance = INT64_MAX;
	for (int32_t y = y0; y <= y1; ++y)
		for (int32_t x = x0; x <= x1; ++x)
			for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = get_object(i)->next_object)
			{
				const object_data *object = get_object(i);
				// Cells list objects of every sort. The owner index means a unit only once the
				// owner type has been checked.
				if (object->owner != _object_is_unit || (object->flags & _object_invisible_flag)) continue;
				const monster_data *other = get_monster_data_if_used(object->owner_index);
				if (!other || object->owner_index == monster_index) continue;
				if (other->monster_definition_index == monster->monster_definition_index) continue;
				if (other->extra_flags & _monster_is_hidden_flag) continue;
				// The definition index is tested before the lookup; a unit with a negative one
				// can't be classed as neutral and still counts as a threat.
				if (!neutrals_count && other->monster_definition_index >= 0 &&
					get_monster_definition(other->monster_definition_index)->monster_class == NEUTRAL_MONSTER_CLASS)
					continue;
				int64_t dx = int64_t(object->location.location.x) - at.x;
				int64_t dy = int64_t(object->location.location.y) - at.y;
				// Squared distances are enough for comparing and need no root; 64 bits keep the
				// squares from overflowing.
				int64_t distance = dx * dx + dy * dy;
				// Strictly less, so of two equally near units the one met first in the scan stays.
				if (distance < nearest_distance)
				{
					nearest_distance = distance;
					nearest = object->owner_index;
				}
			}
	return nearest;
}

// The unit of a stored index (NONE when there is none) while it is in play.
const monster_data *monster_in_play(int16_t monster_index)
{
	// A stored index may be NONE, so the range is checked before the table is touched.
	if (monster_index < 0 || monster_index >= MAXIMUM_MONSTERS_PER_MAP) return nullptr;
	return get_monster_data_if_used(monster_index);
}

// The point `distance` from (x, y) in the direction, inside the map.
world_point2d point_in_map(int32_t x, int32_t y, angle direction, int32_t distance)
{
	// The cosine and sine are scaled by TRIG_MAGNITUDE. Multiplying by the distance before
	// dividing keeps the fraction, and 64 bits hold the product. A point past an edge is pulled
	// back to it on that axis alone.
	return {clamp_to_map(int64_t(x) + int64_t(cosine(direction)) * distance / TRIG_MAGNITUDE, get_mesh_width()),
		clamp_to_map(int64_t(y) + int64_t(sine(direction)) * distance / TRIG_MAGNITUDE, get_mesh_height())};
}

// A random point of the map: a random cell, then a random place in it.
int32_t random_map_coordinate(int32_t cells)
{
	// Leaves out the last cell: with 64 cells the draw gives 0 to 62, so the highest coordinate is
	// 62 * 512 + 510 = 32254. Fewer than two cells give cell 0.
	int32_t cell = cells < 2 ? 0 : random_below(cells - 1);
	return (cell << 9) + random_below(511);
}

void place_home(int32_t *x, int32_t *y, int16_t monster_index)
{
	world_point2d at = get_monster_position(get_monster_data(monster_index));
	*x = at.x;
	*y = at.y;
}
}

void initialize_monster_ambient_life(void)
{
	// The engine may start again in one process (the tests, the tools): the
	// pool of the first start-up is kept.
	if (ambient_life_globals.memory_pool) return;
	// On failure the pool pointer stays null, so a later call tries again, while the cleared ready
	// flag makes attaching do nothing.
	void *block = new_checked_pointer_here(MONSTER_AMBIENT_LIFE_POOL_SIZE);
	if (!block)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for monster map action memory pool",
			int(MONSTER_AMBIENT_LIFE_POOL_SIZE));
		ambient_life_globals.ready = false;
		return;
	}
	ambient_life_globals.memory_pool = static_cast<uint8_t *>(block);
	ambient_life_globals.ready = true;
	ambient_life_globals.free_bytes = MONSTER_AMBIENT_LIFE_POOL_SIZE;
}

void reset_monster_ambient_life(void)
{
	// Only the count goes back; old contents stay until a block is handed out again and zeroed.
	// Blocks given out earlier will be overwritten, so units holding them must be gone or be
	// attached anew.
	ambient_life_globals.free_bytes = MONSTER_AMBIENT_LIFE_POOL_SIZE;
}

void create_ambient_life_map_action(int16_t monster_index, tag kind)
{
	// A program without the map actions (a tool, a fuzzer) makes none.
	int16_t action_index = map_actions_initialized() ? new_map_action(int16_t(NONE)) : int16_t(NONE);
	char name[64];
	std::snprintf(name, sizeof(name), "monster %d ambient action", int(monster_index));
	// An action that can't be named is deleted again, and both failures then share the exit below,
	// which leaves the unit without action or block.
	if (action_index != NONE && !set_map_action_name(action_index, name))
	{
		delete_map_action(action_index);
		action_index = int16_t(NONE);
	}
	if (action_index == NONE)
	{
		print_debug_message("couldn't create new map action for ambient life monster %d", int(monster_index));
		return;
	}
	map_action *action = get_map_action(action_index);
	action->type = kind;
	action->deactivation_mode = _deactivate_on_successful_execution;
	action->flags |= _map_action_initially_active_flag;

	map_action_parameter parameter;
	if (new_map_action_parameter(&parameter, action_index, AMBIENT_LIFE_SUBJECT_FIELD, _parameter_monster_identifier))
	{
		// The subject is stored by identifier, not by index, which is the form subject_units reads
		// back.
		int16_t identifier = get_monster_data(monster_index)->identifier;
		append_map_action_parameter_elements(&parameter, 1, &identifier);
	}
	// Attached even when the parameter could not be made; the unit is then missing from the
	// subject and no procedure reaches it.
	attach_ambient_life_memory(kind, monster_index);
}

void attach_ambient_life_memory(tag kind, int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	// Cleared first, so each early return below leaves the unit plainly without a block instead of
	// with a stale pointer.
	monster->ambient_action_data = nullptr;
	int32_t size = get_ambient_life_memory_size(kind);
	if (!ambient_life_globals.ready || size == 0) return;
	// Compared before cutting; a block that fits exactly is still given out. A smaller kind may
	// yet fit after a larger one was refused.
	if (ambient_life_globals.free_bytes < size)
	{
		print_debug_message("overflowed monster map action memory pool");
		return;
	}
	// The offset is the number of bytes already used. In a fresh pool a chicken gets offset 0 and
	// leaves 4084 bytes, then a deer gets offset 12 and leaves 4064.
	uint8_t *block =
		ambient_life_globals.memory_pool + (MONSTER_AMBIENT_LIFE_POOL_SIZE - ambient_life_globals.free_bytes);
	std::memset(block, 0, size_t(size));
	monster->ambient_action_data = block;
	ambient_life_globals.block_kinds[monster_index] = kind;
	// Pointer and kind must be set by now, because the initializer finds the block through the
	// unit. The bytes are counted as used only afterwards.
	prepare_ambient_life_memory(kind, monster_index);
	ambient_life_globals.free_bytes -= size;
}

int32_t get_ambient_life_memory_size(tag kind)
{
	const ambient_life_kind *entry = find_kind(kind);
	return entry ? entry->size : 0;
}

void prepare_ambient_life_memory(tag kind, int16_t monster_index)
{
	const ambient_life_kind *entry = find_kind(kind);
	// Fills an attached block in place and takes no pool space; an unknown kind or a unit without
	// a block is passed over.
	if (entry && get_monster_data(monster_index)->ambient_action_data) entry->prepare(monster_index);
}

int32_t get_ambient_life_free_bytes(void)
{
	return ambient_life_globals.free_bytes;
}

// Without a ready pool the count is 0 and the pointer null, so a caller must go by the count.
const uint8_t *get_ambient_life_pool(int32_t *used)
{
	*used = ambient_life_globals.ready ? MONSTER_AMBIENT_LIFE_POOL_SIZE - ambient_life_globals.free_bytes : 0;
	return ambient_life_globals.memory_pool;
}

void initialize_chicken_action_data(int16_t monster_index)
{
	auto *data = action_data_of<chicken_action_data>(monster_index);
	// Below 1 means due, so the first execution picks a destination at once.
	data->timer = -1;
	place_home(&data->home_x, &data->home_y, monster_index);
}

void initialize_peasant_action_data(int16_t monster_index)
{
	auto *data = action_data_of<peasant_action_data>(monster_index);
	data->timer = -1;
	place_home(&data->home_x, &data->home_y, monster_index);
}

void initialize_deer_action_data(int16_t monster_index)
{
	auto *data = action_data_of<deer_action_data>(monster_index);
	data->flags = 0;
	data->timer = -1;
	place_home(&data->home_x, &data->home_y, monster_index);
	const object_data *body = get_object_if_used(get_monster_data(monster_index)->object_index);
	// Takes the present vitality as the mark, so a deer that starts out already hurt does not bolt
	// on its first execution. Without a body the mark is 0, and no vitality can fall below that.
	data->last_vitality = body ? uint16_t(body->vitality) : 0;
}

void initialize_soaring_action_data(int16_t monster_index)
{
	auto *data = action_data_of<soaring_action_data>(monster_index);
	data->travel_timer = -1;
	data->flight_style_timer = -1;
	object_data *body = get_object_if_used(get_monster_data(monster_index)->object_index);
	if (!body) return;
	world_point2d ground = {body->location.location.x, body->location.location.y};
	// Nine bits of the draw give 0 to 511, so the unit starts 1280 to 1791 above the ground under
	// it.
	int32_t lift = 1280 + int32_t((global_random() >> 7) & 511);
	body->location.location.z = get_mesh_point_height(&ground, 0) + lift;
}

// Works by timer alone. Destinations are measured from the fixed home point, not from where the
// unit stands, so repeated strolls can't carry it farther and farther away.
int32_t peasant_action_proc(int16_t action_index)
{
	int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t count = subject_units(action_index, units);
	for (int16_t i = 0; i < count; ++i)
	{
		const monster_data *monster = get_monster_data(units[i]);
		if (monster->action == _monster_action_knocked_down) continue;
		// A unit that found the pool full lives without ambient behaviour.
		if (!monster->ambient_action_data || ambient_life_globals.block_kinds[units[i]] != AMBIENT_LIFE_PEASANT)
			continue;
		auto *data = static_cast<peasant_action_data *>(monster->ambient_action_data);
		if (data->timer >= 1)
		{
			data->timer -= AMBIENT_LIFE_TIMER_STEP;
			continue;
		}
		angle direction = angle(global_random());
		int32_t distance = 5120 + random_below(5120);
		world_point2d destination = point_in_map(data->home_x, data->home_y, direction, distance);
		move_monster_to(units[i], &destination);
		int32_t walk = walking_time(monster, &destination);
		// With a walk of 160 ticks the timer lands between 100 and 399. From 100 it goes 70, 40,
		// 10, -20, and the fifth execution sets off again. A short walk can leave it below 1, so
		// the next execution moves at once.
		data->timer = walk + random_below(300) - 60;
	}
	return 0;
}

int32_t chicken_action_proc(int16_t action_index)
{
	int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t count = subject_units(action_index, units);
	for (int16_t i = 0; i < count; ++i)
	{
		const monster_data *monster = get_monster_data(units[i]);
		if (monster->action == _monster_action_knocked_down) continue;
		if (!monster->ambient_action_data || ambient_life_globals.block_kinds[units[i]] != AMBIENT_LIFE_CHICKEN)
			continue;
		auto *data = static_cast<chicken_action_data *>(monster->ambient_action_data);
		world_point2d at = get_monster_position(monster);
		bool moves = false;
		world_point2d destination = {};

		// Another creature nearby scatters it away from its home point.
		int16_t threat = find_nearest_threat(units[i], monster, CHICKEN_THREAT_CELLS, true);
		if (threat != NONE)
		{
			world_point2d from = get_monster_position(get_monster_data(threat));
			// The difference runs from the threat to the chicken, so the angle points away from
			// the threat. It is then applied at the home point, not at the chicken's position.
			angle direction = arctangent(at.x - from.x, at.y - from.y);
			int32_t distance = 1536 + random_below(3072);
			destination = {int32_t(int64_t(data->home_x) + int64_t(cosine(direction)) * distance / TRIG_MAGNITUDE),
				int32_t(int64_t(data->home_y) + int64_t(sine(direction)) * distance / TRIG_MAGNITUDE)};
			moves = true;
		}
		if (data->timer < 1)
		{
			angle direction = angle(global_random());
			int32_t distance = random_below(2560);
			destination = point_in_map(data->home_x, data->home_y, direction, distance);
			moves = true;
		}
		else
			data->timer -= AMBIENT_LIFE_TIMER_STEP;
		// Passed only with a destination chosen above; otherwise the countdown just made is all
		// that happens. A move sets the timer afresh, replacing that countdown.
		if (!moves) continue;
		move_monster_to(units[i], &destination);
		int32_t walk = walking_time(monster, &destination);
		data->timer = walk + random_below(150) - 60;
	}
	return 0;
}

// Runs three steps in order for each deer: threat, wound, grazing. The first two set a timer of at
// least 150, so the grazing step of the same pass only counts it down.
int32_t deer_action_proc(int16_t action_index)
{
	int16_t herd[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t count = subject_units(action_index, herd);
	for (int16_t i = 0; i < count; ++i)
	{
		int16_t deer = herd[i];
		const monster_data *monster = get_monster_data(deer);
		if (monster->action == _monster_action_knocked_down) continue;
		if (!monster->ambient_action_data || ambient_life_globals.block_kinds[deer] != AMBIENT_LIFE_DEER) continue;
		auto *data = static_cast<deer_action_data *>(monster->ambient_action_data);

		// A creature in sight sends the whole herd off at once.
		if (find_nearest_threat(deer, monster, DEER_THREAT_CELLS, false) != NONE)
		{
			general_command_data retreat = {_command_general_flags, _general_command_retreat};
			// The order goes to the whole subject, including deer the loop has yet to reach.
			// Timer, gait and alarm flag change just for the deer that noticed the creature.
			issue_general_command(AMBIENT_LIFE_ISSUER, &retreat, count, herd);
			// Gives 150 to 209, less 30 at the end of this pass. While the creature stays near,
			// each execution renews it, so grazing waits until it is gone.
			data->timer = 150 + random_below(60);
			start_monster_movement_action(deer, MOVEMENT_PARAMETER_RUN);
			data->flags |= _deer_is_alarmed_flag;
		}

		// A wound makes it bolt away from whoever struck it. Healing does not
		// raise the mark: only a wound below it counts. A body beyond death
		// counts as 0, so that it is one wound and the mark never wraps.
		const object_data *body = get_monster_object(monster);
		int32_t vitality = body ? std::max<int32_t>(0, body->vitality) : 0;
		// With a mark of 40, a fall to 25 makes it bolt and sets the mark to 25. If it heals to 35
		// and is struck down to 30, nothing happens, as 30 is still above the mark.
		if (body && vitality < int32_t(data->last_vitality))
		{
			if (const monster_data *aggressor = monster_in_play(monster->last_aggressor_index))
			{
				world_point2d at = get_monster_position(monster);
				world_point2d from = get_monster_position(aggressor);
				angle direction = arctangent(at.x - from.x, at.y - from.y);
				// The distance is counted from home, so the deer may run less or more than that
				// from where it stands.
				world_point2d destination = point_in_map(data->home_x, data->home_y, direction, DEER_BOLT_DISTANCE);
				movement_command_data bolt = {};
				bolt.flags = _movement_runs_flag;
				issue_movement_command(AMBIENT_LIFE_ISSUER, &bolt, 1, &deer, 1, &destination);
				data->timer = 150 + random_below(60);
				data->flags |= _deer_is_alarmed_flag;
			}
			// Lowered even when the aggressor is no longer in play; otherwise the same wound would
			// be found again on each later execution.
			data->last_vitality = uint16_t(vitality);
		}

		// Grazing about home; after an alarm, about where the deer stopped.
		if (data->timer < 1)
		{
			angle direction = angle(global_random());
			int32_t distance = 512 + random_below(2560);
			if (data->flags & _deer_is_alarmed_flag)
			{
				// Must come before the destination is worked out, so that this first graze already
				// lies about the new home. Clearing the flag lets later grazes keep that home.
				place_home(&data->home_x, &data->home_y, deer);
				data->flags &= ~_deer_is_alarmed_flag;
			}
			world_point2d destination = point_in_map(data->home_x, data->home_y, direction, distance);
			move_monster_to(deer, &destination);
			start_monster_movement_action(deer, MOVEMENT_PARAMETER_NORMAL);
			// The walk plus 540 to 1139 ticks, so the deer stands for a good while after arriving.
			data->timer = walking_time(monster, &destination) + random_below(600) + 540;
		}
		else
			data->timer -= AMBIENT_LIFE_TIMER_STEP;
	}
	return 0;
}

int32_t soaring_action_proc(int16_t action_index)
{
	int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t count = subject_units(action_index, units);
	for (int16_t i = 0; i < count; ++i)
	{
		const monster_data *monster = get_monster_data(units[i]);
		if (monster->action == _monster_action_knocked_down) continue;
		if (!monster->ambient_action_data || ambient_life_globals.block_kinds[units[i]] != AMBIENT_LIFE_SOARING)
			continue;
		auto *data = static_cast<soaring_action_data *>(monster->ambient_action_data);

		if (data->flight_style_timer < 1)
		{
			// Gives 90 to 119. From 90, three executions count down to 0 and the fourth switches
			// again.
			data->flight_style_timer = 90 + random_below(30);
			// The choice rests on the unit's current parameter: from the alternate one it goes
			// back to normal, and from anything else to the alternate.
			start_monster_movement_action(units[i],
				monster->action_parameter == MOVEMENT_PARAMETER_ALTERNATE ? int8_t(MOVEMENT_PARAMETER_NORMAL)
																		  : int8_t(MOVEMENT_PARAMETER_ALTERNATE));
		}
		else
			data->flight_style_timer -= AMBIENT_LIFE_TIMER_STEP;

		// A unit that is not flying anywhere sets off now.
		const object_data *body = get_monster_object(monster);
		const world_vector3d still = {0, 0, 0};
		const world_vector3d &velocity = body ? body->location.velocity : still;
		// Zeroing the timer here makes the test just below choose a destination in this same
		// execution. A unit without a body counts as still, so it gets a new destination each
		// time.
		if (monster->action != _monster_action_moving || (velocity.x == 0 && velocity.y == 0 && velocity.z == 0))
			data->travel_timer = 0;

		if (data->travel_timer < 1)
		{
			world_point2d destination;
			destination.x = random_map_coordinate(get_mesh_width());
			destination.y = random_map_coordinate(get_mesh_height());
			move_monster_to(units[i], &destination);
			// Runs out 60 ticks before the expected arrival, so the unit usually turns to a new
			// point while still in flight. A walk of 600 ticks gives 540; one under 61 is due
			// again at the next execution.
			data->travel_timer = walking_time(monster, &destination) - 60;
		}
		else
			data->travel_timer -= AMBIENT_LIFE_TIMER_STEP;
	}
	return 0;
}
