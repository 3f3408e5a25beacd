// Fire: on maps whose mesh header carries the fire flag, burnable ground can
// catch fire. An exploding projectile that starts fires tries to ignite the
// cell it lands in; burning cells hurt what stands in them; every 120 to 269
// ticks the fire may spread to neighbouring cells, weaker at each ring;
// units nearby are alerted and step away; flames and smoke are shown through
// mirror groups of a few shared local projectile groups. A cell burns at most
// once (its burning flag stays for the rest of the map). Ignition and
// spreading draw from the synchronised generator.
//
// The whole module is governed by `fire_disabled`: while it is set (as the
// game ships) the new-map step, the tick and the extinguishing do nothing and
// no cell can be ignited.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/world.h"

struct projectile_damage_request;

inline constexpr tag FIRE_FLAME_GROUP_TAG = four_cc("fire");
inline constexpr tag FIRE_SMOKE_GROUP_TAG = four_cc("smff");
inline constexpr tag FIRE_AMBIENT_SOUND_TAG = four_cc("amfi");

enum
{
	MAXIMUM_CELLS_ON_FIRE_PER_MAP = 128,
	SIZEOF_STRUCT_FIRE_CELL_DATA = 20,
	NUMBER_OF_FIRE_FLAME_GROUPS = 5,
	NUMBER_OF_FIRE_SMOKE_GROUPS = 3,
	MAXIMUM_FIRE_SOUND_CANDIDATES = 64,
	// A spread is this much weaker than the fire it came from.
	FIRE_SPREAD_STRENGTH_LOSS = 0x5555,
	FIRE_IGNITION_STRENGTH = 0xFFFF,
	// The damage of a burning cell comes every this many ticks.
	FIRE_DAMAGE_PERIOD = 8,
	FIRE_SPREAD_COUNTDOWN_BASE = 120,
	FIRE_SPREAD_COUNTDOWN_RANGE = 150,
	FIRE_FLAME_LIFETIME_BASE = 90,
	FIRE_FLAME_LIFETIME_RANGE = 120,
	FIRE_FLAME_TRANSITION_TICKS = 150,
	FIRE_SMOKE_HEIGHT = 640
};

// Three words that say who started a fire, handed on to its spreads and its
// damage: the aggressor's unit definition, its unit index and identifier.
struct fire_aggressor
{
	int16_t type;
	int16_t unit_index;
	int16_t unit_identifier;
};

struct fire_cell_data
{
	int16_t identifier;
	int16_t x, y;
	uint16_t strength; // 65535 when ignited, 0x5555 less at each spread
	int16_t flame_mirror_index; // NONE when none could be made
	fire_aggressor aggressor;
	int16_t unused_16[2];
};
static_assert(sizeof(fire_cell_data) == SIZEOF_STRUCT_FIRE_CELL_DATA);

// A cell offered to catch fire.
struct burnable_cell_data
{
	int16_t x, y;
	uint16_t strength;
	fire_aggressor aggressor;
};

// A mirror group's state as the fire sounds read it.
struct fire_mirror_state
{
	int16_t state; // 2 while ending
	int32_t ticks_in_state;
	int32_t ending_transition_time;
};

// The ambient sound of fire as the sound module describes it.
struct fire_ambient_sound
{
	int16_t definition_index;
	int16_t volume_base, volume_range;
	int32_t minimum_distance, maximum_distance;
};

// What fire calls in modules built beside it. A null entry does nothing
// (no damage, no mirror groups: the cells then burn without flames and are
// never put out by one).
struct fire_hooks
{
	void (*cause_area_damage)(projectile_damage_request *request);
	// A mirror group of the local projectile group at the point; its index or NONE.
	int16_t (*new_mirror_group)(int16_t local_group_index, const world_point3d *point, int32_t lifetime,
		int32_t startup_transition_time, int32_t ending_transition_time);
	bool (*get_mirror_group_state)(int16_t mirror_index, fire_mirror_state *state);
	// The ambient sound 'amso' of the tag; false when there is none.
	bool (*load_ambient_sound)(tag ambient_sound_tag, fire_ambient_sound *sound);
};
void install_fire_hooks(const fire_hooks *hooks);
const fire_hooks *get_fire_hooks(void);

// The switch; set unless a game or a test clears it.
bool fire_is_disabled(void);
void set_fire_disabled(bool disabled);

// Lifecycle.
void initialize_fire(void);
void initialize_fire_for_new_map(void);
void dispose_fire_for_map(void);
data_array *get_fire_cell_data_array(void);

void try_to_ignite_cell(const fire_aggressor *aggressor, int32_t x, int32_t y);
// One game tick: damage and spreading.
void update_fire(void);
void extinguish_fire_cell(int32_t x, int32_t y);
bool cell_is_on_fire(int32_t x, int32_t y);
int32_t get_fire_spread_countdown(void);
// The flame and smoke groups the new-map step made (NONE where none).
int16_t get_fire_flame_group(int16_t which);
int16_t get_fire_smoke_group(int16_t which);

// The 16-bit chances of a cell from its two terrain types.
uint16_t get_cell_ignition_chance(uint16_t cell_flags);
uint16_t get_cell_spread_chance(uint16_t cell_flags);

// Offers the sound module the loudest fire near the listener: when `count`
// is below 7, `add` gets its point, the ambient sound and its volume, and
// `count` rises.
typedef void (*fire_ambient_sound_procedure)(
	void *context, const world_point3d *point, int16_t definition_index, int16_t volume);
void add_fire_ambient_sounds(void *context, int16_t *count, fire_ambient_sound_procedure add);
