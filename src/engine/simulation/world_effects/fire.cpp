/*
 * Keeps up to 128 burning map cells in fire_cell_array and carries them from ignition through
 * damage and spread to flames and sound. Projectiles enter by hook_try_to_ignite_cell and pass
 * through try_to_ignite_cell to ignite_cell, where the spreads of update_fire also end. The mesh
 * cell's burning flag bars a second ignition, while the array's records drive damage, spreading
 * and sound. initialize_fire comes first, then initialize_fire_for_new_map, and
 * dispose_fire_for_map when the map ends. Rolls that change the game use global_random, so their
 * number and order matter.
 */
#include "engine/simulation/world_effects/fire.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/camera/observer.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/routes/path.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	// The damage type whose object modifier tells that a unit fears fire.
	FIRE_FEAR_DAMAGE_TYPE = 4,
	FIRE_DAMAGE_TYPE = 9,
	FIRE_DAMAGE_FLAGS = 0x5000,
	FIRE_ALERT_RADIUS = 2,
	MAXIMUM_FIRE_SOUNDS = 7,
	// 24576 units, or 48 cells of 512, to either side of the listener.
	FIRE_SOUND_WINDOW = 0x6000,
	MIRROR_GROUP_ENDING = 2
};

// Per terrain type: the chance to catch fire from a projectile and from a
// burning neighbour (65535 always).
constexpr uint16_t ignition_chances[16] = {
	0, 0, 0, 0, 65535, 65535, 65535, 65535, 65535, 65535, 0, 65535, 65535, 65535, 65535, 65535};
// Indexed by the same 4-bit terrain types as the ignition table. The entries stop at 32768, so
// even a cell with two such types takes a spread about half the time.
constexpr uint16_t spread_chances[16] = {0, 0, 0, 0, 32768, 0, 32768, 0, 0, 32768, 0, 32768, 0, 0, 32768, 32768};

const projectile_damage_definition fire_damage = {FIRE_DAMAGE_TYPE, FIRE_DAMAGE_FLAGS, 64, 32, 256, 256, 0, 0};

data_array fire_cell_array = {"fire cells", 0, MAXIMUM_CELLS_ON_FIRE_PER_MAP, int16_t(sizeof(fire_cell_data)), 0};

struct fire_sound_candidate
{
	world_location location;
	int16_t volume;
};

struct fire_globals_data
{
	// Static storage starts these at 0, which new_fire_mirror would take for a real group, so
	// initialize_fire fills them with NONE.
	int16_t flame_groups[NUMBER_OF_FIRE_FLAME_GROUPS];
	int16_t smoke_groups[NUMBER_OF_FIRE_SMOKE_GROUPS];
	int32_t spread_countdown = 0;
	// Scratch space that add_fire_ambient_sounds refills from the start; its contents mean nothing
	// between calls.
	fire_sound_candidate sounds[MAXIMUM_FIRE_SOUND_CANDIDATES];
	int16_t sound_count = 0;
	fire_hooks hooks = {};
	// Has to be cleared before initialize_fire_for_new_map, which otherwise leaves the cell array
	// and the groups unmade.
	bool disabled = true;
	// Keeps a second initialize_fire from installing its hooks again over later ones.
	bool hooks_installed = false;
};

fire_globals_data fire_globals;

bool fire_map(void)
{
	return mesh_is_loaded() && (get_mesh_header()->map_flags & _map_fire_flag);
}

// A count of NONE marks an array not set up for a map, so walking it or adding to it has to wait
// for initialize_data_array.
bool fire_cells_ready(void)
{
	return !fire_globals.disabled && fire_cell_array.count != NONE && fire_map();
}

// The low byte of the cell flags holds two 4-bit terrain types, and the result is the mean of
// their entries. For spreading, a low byte of 0x59 gives (0 + 32768) / 2 = 16384, about one in
// four. The sum is made in 32 bits because two entries of 65535 would overflow 16.
uint16_t mean_chance(const uint16_t *table, uint16_t cell_flags)
{
	return uint16_t((uint32_t(table[(cell_flags >> 4) & 0xF]) + table[cell_flags & 0xF]) / 2);
}

// n × r / 65536 from one synchronised draw.
int32_t synchronised_random(int32_t n)
{
	uint32_t r = global_random();
	return int32_t(int64_t(n) * int64_t(r) / 65536);
}

void reset_fire_spread_countdown(void)
{
	fire_globals.spread_countdown = FIRE_SPREAD_COUNTDOWN_BASE + synchronised_random(FIRE_SPREAD_COUNTDOWN_RANGE);
}

fire_cell_data *get_fire_cell(int16_t index)
{
	return static_cast<fire_cell_data *>(get_datum(&fire_cell_array, index));
}

// A cell is 512 units wide, so cell 3 spans 1536 to 2047 and its centre is at 1792.
world_point3d cell_centre(int32_t x, int32_t y)
{
	world_point2d point = {x * 512 + 256, y * 512 + 256};
	return {point.x, point.y, get_mesh_point_height(&point, _mesh_height_ground)};
}

// Units that fear fire around the cell are told to look again; fleeing, the
// ones close by without a route step one cell away from it.
void alert_monsters_near_fire(int32_t fire_x, int32_t fire_y, bool flee)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// The block is 5 by 5 cells, cut off at the map's edges: a fire at x = 0 looks at columns 0 to
	// 2.
	int32_t x0 = std::max(0, fire_x - FIRE_ALERT_RADIUS), x1 = std::min(width - 1, fire_x + FIRE_ALERT_RADIUS);
	int32_t y0 = std::max(0, fire_y - FIRE_ALERT_RADIUS), y1 = std::min(height - 1, fire_y + FIRE_ALERT_RADIUS);
	for (int32_t y = y0; y <= y1; ++y)
		for (int32_t x = x0; x <= x1; ++x)
			for (int16_t object_index = get_mesh_cell(x, y)->object_list_head; object_index != NONE;)
			{
				const object_data *object = get_object(object_index);
				// Read before the unit gets its waypoint, so the walk along the cell's list does
				// not depend on what that order does to this object.
				int16_t next = object->next_object;
				monster_data *unit =
					object->owner == _object_is_unit ? get_monster_data_if_used(object->owner_index) : nullptr;
				const object_definition *definition =
					unit && object->definition >= 0 ? get_object_definition(object->definition) : nullptr;
				if (definition && definition->damage_modifiers[FIRE_FEAR_DAMAGE_TYPE] > 0)
				{
					unit->flags |= _monster_needs_movement_update_flag;
					int32_t unit_x = object->location.location.x >> 9, unit_y = object->location.location.y >> 9;
					// Units that already have a path or hold their position get the movement
					// update flag but no new waypoint.
					if (flee && unit->path_index == NONE && !(unit->flags & _monster_holds_position_flag) &&
						std::abs(unit_x - fire_x) <= 1 && std::abs(unit_y - fire_y) <= 1)
					{
						// The step goes from the fire towards the unit's side, one cell per axis.
						// With the fire in cell 10, a unit at x = 5700 stands in cell 11 and is
						// sent to 6212. The clamp keeps the point on the map.
						world_point2d away = {
							std::clamp(object->location.location.x + (unit_x - fire_x) * 512, 0, width * 512 - 1),
							std::clamp(object->location.location.y + (unit_y - fire_y) * 512, 0, height * 512 - 1)};
						set_monster_waypoints(object->owner_index, 1, &away, 0, angle(unit->final_facing));
					}
				}
				object_index = next;
			}
}

int16_t new_fire_mirror(int16_t group, const world_point3d &point, int32_t lifetime)
{
	if (group == NONE || !fire_globals.hooks.new_mirror_group) return int16_t(NONE);
	return fire_globals.hooks.new_mirror_group(
		group, &point, lifetime, FIRE_FLAME_TRANSITION_TICKS, FIRE_FLAME_TRANSITION_TICKS);
}

// Does no rolling and no bounds check; the callers have done both.
void ignite_cell(const burnable_cell_data &burnable)
{
	// This module does not clear the flag again, so try_to_ignite_cell and collect_burnable_cells
	// pass the cell over from here on, even after it is extinguished.
	get_mesh_cell(burnable.x, burnable.y)->flags |= _mesh_cell_burning_flag;
	int32_t slot = new_datum(&fire_cell_array);
	if (slot == NONE)
	{
		print_debug_message("new_fire_cell failed!");
		return;
	}
	auto index = int16_t(slot);
	fire_cell_data *cell = get_fire_cell(index);
	// The slot's identifier has to survive the clearing, so it is carried across.
	int16_t identifier = cell->identifier;
	std::memset(cell, 0, sizeof(*cell));
	cell->identifier = identifier;
	cell->x = burnable.x;
	cell->y = burnable.y;
	cell->strength = burnable.strength;
	cell->aggressor = burnable.aggressor;
	cell->flame_mirror_index = int16_t(NONE);
	alert_monsters_near_fire(burnable.x, burnable.y, true);

	// Three draws in a fixed order. The lifetime comes to 90 to 209 ticks. The draws are made even
	// when no mirror can be, so missing hooks do not change how many synchronised numbers an
	// ignition uses.
	int32_t lifetime = FIRE_FLAME_LIFETIME_BASE + synchronised_random(FIRE_FLAME_LIFETIME_RANGE);
	int32_t flame = synchronised_random(NUMBER_OF_FIRE_FLAME_GROUPS);
	int32_t smoke = synchronised_random(NUMBER_OF_FIRE_SMOKE_GROUPS);
	world_point3d point = cell_centre(burnable.x, burnable.y);
	int16_t flame_mirror = new_fire_mirror(fire_globals.flame_groups[flame], point, lifetime);
	// The record is looked up again after the hook has run. The flame's index is kept so that the
	// sound can fade with it; the smoke's is dropped.
	get_fire_cell(index)->flame_mirror_index = flame_mirror;
	point.z += FIRE_SMOKE_HEIGHT;
	new_fire_mirror(fire_globals.smoke_groups[smoke], point, lifetime);
}

// Rolls for one neighbour of a burning cell, with that fire's strength as the chance, and lists it
// 21845 weaker. Strengths run 65535, 43690, 21845, 0, and since no draw is below 0, a cell of
// strength 0 spreads nothing: a fire gets at most three steps from its start.
void collect_burnable_cells(
	burnable_cell_data *list, int16_t *count, int32_t x, int32_t y, uint16_t strength, const fire_aggressor &aggressor)
{
	if (x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height()) return;
	if (get_mesh_cell(x, y)->flags & _mesh_cell_burning_flag) return;
	uint32_t r = global_random();
	if (r >= strength) return;
	auto weaker = uint16_t(std::clamp<int32_t>(int32_t(strength) - FIRE_SPREAD_STRENGTH_LOSS, 0, 65535));
	for (int16_t i = 0; i < *count; ++i)
		if (list[i].x == x && list[i].y == y)
		{
			// A cell offered by several fires takes one place in the list, with the greatest
			// strength and the aggressor of the first offer.
			list[i].strength = std::max(list[i].strength, weaker);
			return;
		}
	// One spread can offer more cells than the list holds; the later offers are dropped.
	if (*count >= MAXIMUM_CELLS_ON_FIRE_PER_MAP) return;
	list[(*count)++] = {int16_t(x), int16_t(y), weaker, aggressor};
}

// The owner's index is kept together with the identifier from its live record. If the unit is gone
// both are NONE, so the fire is not put down to a later unit in the same slot.
void hook_try_to_ignite_cell(const world_point2d *point, int16_t aggressor_type, int16_t owner_unit_index)
{
	fire_aggressor aggressor = {aggressor_type, owner_unit_index, int16_t(NONE)};
	if (const monster_data *owner = owner_unit_index == NONE ? nullptr : get_monster_data_if_used(owner_unit_index))
		aggressor.unit_identifier = owner->identifier;
	else
		aggressor.unit_index = int16_t(NONE);
	try_to_ignite_cell(&aggressor, point->x >> 9, point->y >> 9);
}

bool hook_cell_is_on_fire(int32_t x, int32_t y)
{
	return cell_is_on_fire(x, y);
}

// Sorts in descending order, which puts the loudest fire at sounds[0]. The 16-bit volumes are
// subtracted as int, so the difference cannot overflow.
int compare_fire_sound_volumes(const void *a, const void *b)
{
	int16_t va = static_cast<const fire_sound_candidate *>(a)->volume;
	int16_t vb = static_cast<const fire_sound_candidate *>(b)->volume;
	return vb - va;
}

void describe_fire_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "fire_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, fire_globals.hooks, cause_area_damage);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, fire_globals.hooks, new_mirror_group);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, fire_globals.hooks, get_mirror_group_state);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, fire_globals.hooks, load_ambient_sound);
}

// Exists for its initialiser, which registers the table during static initialisation.
[[maybe_unused]] const bool fire_hooks_described = register_hook_table(describe_fire_hooks);
} // namespace

void install_fire_hooks(const fire_hooks *hooks)
{
	fire_globals.hooks = hooks ? *hooks : fire_hooks{};
}

const fire_hooks *get_fire_hooks(void)
{
	return &fire_globals.hooks;
}

bool fire_is_disabled(void)
{
	return fire_globals.disabled;
}

void set_fire_disabled(bool disabled)
{
	fire_globals.disabled = disabled;
}

// Lifecycle -------------------------------------------------------------------------

void initialize_fire(void)
{
	if (!fire_cell_array.data) allocate_data_array(&fire_cell_array);
	std::fill(std::begin(fire_globals.flame_groups), std::end(fire_globals.flame_groups), int16_t(NONE));
	std::fill(std::begin(fire_globals.smoke_groups), std::end(fire_globals.smoke_groups), int16_t(NONE));
	if (fire_globals.hooks_installed) return;
	fire_globals.hooks_installed = true;
	// Starts from the hooks now in place and replaces one entry, so the others stay in force.
	projectile_hooks hooks = *get_projectile_hooks();
	hooks.try_to_ignite_cell = hook_try_to_ignite_cell;
	install_projectile_hooks(&hooks);
	path_fire_hooks path_hooks = {hook_cell_is_on_fire};
	install_path_fire_hooks(&path_hooks);
}

void initialize_fire_for_new_map(void)
{
	if (fire_globals.disabled || !fire_map()) return;
	// A count other than NONE means the array is still open from an earlier map, so it is closed
	// before it is set up again.
	if (fire_cell_array.count != NONE) invalidate_data_array(&fire_cell_array);
	initialize_data_array(&fire_cell_array);
	// The groups stand at the middle of the map; a width of 64 cells gives x = 16384. They are
	// invisible themselves and are the source of the mirror groups shown at burning cells.
	world_point3d centre = {512 * get_mesh_width() / 2, 512 * get_mesh_height() / 2, 0};
	auto make_groups = [&centre](tag group_tag, uint16_t flags, int16_t *groups, int16_t count)
	{
		int32_t definition = load_local_projectile_group_definition(group_tag);
		for (int16_t i = 0; i < count; ++i)
		{
			groups[i] = int16_t(NONE);
			// Without a definition the slots stay NONE, and new_fire_mirror makes nothing from
			// them.
			if (definition == NONE) continue;
			new_local_projectile_group_data data;
			initialize_new_local_projectile_group_data(&data, int16_t(definition), centre);
			data.flags = flags;
			groups[i] = new_local_projectile_group(&data);
		}
	};
	make_groups(FIRE_SMOKE_GROUP_TAG, _local_projectile_group_invisible_flag, fire_globals.smoke_groups,
		NUMBER_OF_FIRE_SMOKE_GROUPS);
	make_groups(FIRE_FLAME_GROUP_TAG, _local_projectile_group_invisible_flag | _local_projectile_group_mirrored_flag,
		fire_globals.flame_groups, NUMBER_OF_FIRE_FLAME_GROUPS);
	reset_fire_spread_countdown();
}

void dispose_fire_for_map(void)
{
	if (fire_cell_array.data && fire_cell_array.count != NONE) invalidate_data_array(&fire_cell_array);
	std::fill(std::begin(fire_globals.flame_groups), std::end(fire_globals.flame_groups), int16_t(NONE));
	std::fill(std::begin(fire_globals.smoke_groups), std::end(fire_globals.smoke_groups), int16_t(NONE));
	fire_globals.spread_countdown = 0;
}

data_array *get_fire_cell_data_array(void)
{
	return &fire_cell_array;
}

// Burning -----------------------------------------------------------------------------

uint16_t get_cell_ignition_chance(uint16_t cell_flags)
{
	return mean_chance(ignition_chances, cell_flags);
}

uint16_t get_cell_spread_chance(uint16_t cell_flags)
{
	return mean_chance(spread_chances, cell_flags);
}

void try_to_ignite_cell(const fire_aggressor *aggressor, int32_t x, int32_t y)
{
	if (!fire_cells_ready()) return;
	if (x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height()) return;
	uint16_t flags = get_mesh_cell(x, y)->flags;
	if (flags & _mesh_cell_burning_flag) return;
	uint16_t chance = get_cell_ignition_chance(flags);
	// Drawn after the checks, so a map without fire or a cell already burning uses no synchronised
	// number. With <=, a chance of 65535 takes in the highest 16-bit draw as well.
	uint32_t r = global_random();
	if (r <= chance) ignite_cell({int16_t(x), int16_t(y), uint16_t(FIRE_IGNITION_STRENGTH), *aggressor});
}

// Works in two passes: the first deals damage and gathers neighbours, the second rolls their
// terrain and ignites them. Igniting in the first would add records to the array being walked and
// could let a new fire spread in the tick it started.
void update_fire(void)
{
	if (!fire_cells_ready()) return;
	burnable_cell_data burnable[MAXIMUM_CELLS_ON_FIRE_PER_MAP];
	int16_t burnable_count = 0;
	bool spreading = false;
	if (--fire_globals.spread_countdown <= 0)
	{
		reset_fire_spread_countdown();
		spreading = true;
	}
	const game_data *game = get_game_data();
	// Damage is staggered by slot number: slot 10 acts on ticks where game_time % 8 is 2.
	int32_t phase = game ? int32_t(uint32_t(game->game_time) % FIRE_DAMAGE_PERIOD) : 0;
	for (int16_t i = 0; i < fire_cell_array.count; ++i)
	{
		if (!get_datum_if_used(&fire_cell_array, i)) continue;
		// A copy, so the spreading below uses the values from before the damage hook ran.
		fire_cell_data cell = *get_fire_cell(i);
		if (i % FIRE_DAMAGE_PERIOD == phase && fire_globals.hooks.cause_area_damage)
		{
			projectile_damage_request request = {};
			request.damage = &fire_damage;
			request.aggressor_type = cell.aggressor.type;
			request.owner_unit_index = cell.aggressor.unit_index;
			request.owner_unit_identifier = cell.aggressor.unit_identifier;
			request.damage_scale = 256;
			request.location = cell_centre(cell.x, cell.y);
			request.group_index = request.place_object_index = int16_t(NONE);
			fire_globals.hooks.cause_area_damage(&request);
		}
		if (spreading)
		{
			const int32_t neighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
			for (const auto &offset : neighbours)
				collect_burnable_cells(
					burnable, &burnable_count, cell.x + offset[0], cell.y + offset[1], cell.strength, cell.aggressor);
		}
	}
	for (int16_t i = 0; i < burnable_count; ++i)
	{
		// A second roll, on terrain, after the strength roll in collect_burnable_cells; a cell has
		// to pass both.
		uint16_t chance = get_cell_spread_chance(get_mesh_cell(burnable[i].x, burnable[i].y)->flags);
		uint32_t r = global_random();
		if (r <= chance) ignite_cell(burnable[i]);
	}
}

void extinguish_fire_cell(int32_t x, int32_t y)
{
	if (!fire_cells_ready()) return;
	for (int16_t i = 0; i < fire_cell_array.count; ++i)
	{
		auto *cell = static_cast<fire_cell_data *>(get_datum_if_used(&fire_cell_array, i));
		if (!cell || cell->x != x || cell->y != y) continue;
		// With flee false the units look at their movement again but are not sent away.
		alert_monsters_near_fire(x, y, false);
		delete_datum(&fire_cell_array, i);
		return;
	}
}

// Goes by the live records and not by the mesh flag, so an extinguished cell answers false
// although its flag remains.
bool cell_is_on_fire(int32_t x, int32_t y)
{
	if (fire_cell_array.count == NONE || !fire_cell_array.data) return false;
	for (int16_t i = 0; i < fire_cell_array.count; ++i)
	{
		const auto *cell = static_cast<const fire_cell_data *>(get_datum_if_used(&fire_cell_array, i));
		if (cell && cell->x == x && cell->y == y) return true;
	}
	return false;
}

int32_t get_fire_spread_countdown(void)
{
	return fire_globals.spread_countdown;
}

int16_t get_fire_flame_group(int16_t which)
{
	return which >= 0 && which < NUMBER_OF_FIRE_FLAME_GROUPS ? fire_globals.flame_groups[which] : int16_t(NONE);
}

int16_t get_fire_smoke_group(int16_t which)
{
	return which >= 0 && which < NUMBER_OF_FIRE_SMOKE_GROUPS ? fire_globals.smoke_groups[which] : int16_t(NONE);
}

// Sounds ------------------------------------------------------------------------------------

void add_fire_ambient_sounds(void *context, int16_t *count, fire_ambient_sound_procedure add)
{
	if (!fire_cells_ready() || !fire_globals.hooks.load_ambient_sound) return;
	const world_location *listener = get_observer_focus_point();
	if (!listener) return;
	fire_ambient_sound sound;
	if (!fire_globals.hooks.load_ambient_sound(FIRE_AMBIENT_SOUND_TAG, &sound)) return;
	int32_t volume_base = sound.volume_base;
	// A local draw, because the result depends on this machine's listener and must not disturb the
	// synchronised sequence. It is made once, so the cells are compared from the same base.
	if (sound.volume_range > 0) volume_base += int32_t(int64_t(sound.volume_range) * local_random() / 65536);
	fire_globals.sound_count = 0;
	world_point2d here = {listener->location.x, listener->location.y};
	for (int16_t i = 0; i < fire_cell_array.count; ++i)
	{
		const auto *cell = static_cast<const fire_cell_data *>(get_datum_if_used(&fire_cell_array, i));
		if (!cell) continue;
		world_point2d centre = {cell->x * 512 + 256, cell->y * 512 + 256};
		if (std::abs(centre.x - here.x) > FIRE_SOUND_WINDOW || std::abs(centre.y - here.y) > FIRE_SOUND_WINDOW)
			continue;
		int32_t d = distance2d(&centre, &here);
		if (d >= sound.maximum_distance) continue;
		int64_t volume = volume_base;
		// Full volume inside the minimum distance, then a straight fall to 0 at the maximum. With
		// distances 1000 and 5000, a base of 200 at 3000 gives 200 * 2000 / 4000 = 100. The second
		// test keeps the divisor above 0.
		if (d >= sound.minimum_distance && sound.maximum_distance - sound.minimum_distance >= 1)
			volume = volume * (sound.maximum_distance - d) / (sound.maximum_distance - sound.minimum_distance);
		fire_mirror_state mirror;
		if (cell->flame_mirror_index != NONE && fire_globals.hooks.get_mirror_group_state &&
			fire_globals.hooks.get_mirror_group_state(cell->flame_mirror_index, &mirror) &&
			mirror.state == MIRROR_GROUP_ENDING && mirror.ending_transition_time != 0)
		{
			// The sound fades with its flame: 50 ticks into an ending of 200 leave 256 - 64 = 192,
			// so a volume of 100 becomes 75. Past the end the factor is held at 0, and the cell is
			// then dropped.
			int64_t left = 256 - int64_t(mirror.ticks_in_state) * 256 / mirror.ending_transition_time;
			volume = volume * std::max<int64_t>(left, 0) / 256;
		}
		if (volume != 0 && fire_globals.sound_count < MAXIMUM_FIRE_SOUND_CANDIDATES)
		{
			fire_sound_candidate &candidate = fire_globals.sounds[fire_globals.sound_count++];
			candidate.location = {};
			candidate.location.location = {centre.x, centre.y, 0};
			candidate.volume = int16_t(std::clamp<int64_t>(volume, INT16_MIN, INT16_MAX));
		}
	}
	if (fire_globals.sound_count == 0) return;
	heap_sort(fire_globals.sounds, unsigned(fire_globals.sound_count), sizeof(fire_sound_candidate),
		compare_fire_sound_volumes);
	if (*count >= MAXIMUM_FIRE_SOUNDS) return;
	fire_sound_candidate &loudest = fire_globals.sounds[0];
	world_point2d point = {loudest.location.location.x, loudest.location.location.y};
	// The ground height is looked up for the winner alone, as no other candidate is handed on.
	loudest.location.location.z = get_mesh_point_height(&point, _mesh_height_ground);
	add(context, &loudest.location.location, sound.definition_index, loudest.volume);
	++*count;
}
