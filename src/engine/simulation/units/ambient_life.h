// Ambient life: animals and villagers (chickens, deer, peasants, soaring
// birds) are ordinary units whose behaviour is a map action. When a unit of
// an ambient-life kind comes from its marker it gets an action of that kind,
// named after it, with the unit as the action's subject, and a small scratch
// block from one fixed pool in which the kind's procedure keeps its state
// (timers and the home point it wanders about). The pool is handed out from
// its start upward and emptied at each new map; a unit that finds it full
// lives without ambient behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

enum
{
	MONSTER_AMBIENT_LIFE_POOL_SIZE = 4096,
	// The procedures run with the map-action update, every this many ticks,
	// and count their timers down by this much each time.
	AMBIENT_LIFE_PERIOD = 32,
	AMBIENT_LIFE_TIMER_STEP = 30,
	// The issuer of the moves (executed at once).
	AMBIENT_LIFE_ISSUER = -2
};

inline constexpr tag AMBIENT_LIFE_CHICKEN = four_cc("chic");
inline constexpr tag AMBIENT_LIFE_PEASANT = four_cc("peas");
inline constexpr tag AMBIENT_LIFE_DEER = four_cc("deer");
inline constexpr tag AMBIENT_LIFE_SOARING = four_cc("soar");
inline constexpr tag AMBIENT_LIFE_SUBJECT_FIELD = four_cc("subj");

// The scratch blocks of the kinds (stored in the pool in this layout).
struct chicken_action_data
{
	int32_t timer; // -1 at first: the first execution sends the unit off
	int32_t home_x, home_y;
};
static_assert(sizeof(chicken_action_data) == 12);
typedef chicken_action_data peasant_action_data;

struct deer_action_data
{
	int32_t flags; // 0x1 alarmed: the next graze starts where the deer stands
	int32_t timer;
	int32_t home_x, home_y;
	uint16_t last_vitality;
	int16_t unused;
};
static_assert(sizeof(deer_action_data) == 20);

struct soaring_action_data
{
	int32_t travel_timer;
	int32_t flight_style_timer;
};
static_assert(sizeof(soaring_action_data) == 8);

// Lifecycle: the pool once at start-up, emptied at every new map.
void initialize_monster_ambient_life(void);
void reset_monster_ambient_life(void);

// The unit's map action and scratch block.
void create_ambient_life_map_action(int16_t monster_index, tag kind);
// The unit's scratch block only (none for a kind without one, without a
// ready pool, or when the pool is full).
void attach_ambient_life_memory(tag kind, int16_t monster_index);
int32_t get_ambient_life_memory_size(tag kind);
void prepare_ambient_life_memory(tag kind, int16_t monster_index);
int32_t get_ambient_life_free_bytes(void);
// The bytes handed out so far this map (the world checksum sums them).
const uint8_t *get_ambient_life_pool(int32_t *used);

// The kinds' initializers.
void initialize_chicken_action_data(int16_t monster_index);
void initialize_peasant_action_data(int16_t monster_index);
void initialize_deer_action_data(int16_t monster_index);
void initialize_soaring_action_data(int16_t monster_index);

// The peasant's procedure: every unit of the action's subject strolls to a
// point 5120 to 10239 units from its home (inside the map) whenever its timer
// runs out. Always 0.
int32_t peasant_action_proc(int16_t action_index);
// The chicken's: a unit pecks about within 2559 units of its home (inside the
// map) whenever its timer runs out, and flees 1536 to 4607 units from home,
// away from the nearest other creature within 3 cells. Always 0.
int32_t chicken_action_proc(int16_t action_index);

// The deer's: a herd grazes 512 to 3071 units about its home point; a
// creature of another type (not a neutral one) within 6 cells of a deer sends
// the whole herd off in one retreat order, and a wound makes the deer bolt
// 7680 units from home, away from its last aggressor. After either alarm the
// next graze takes the spot where the deer stands as its home. Always 0.
int32_t deer_action_proc(int16_t action_index);
// The soaring unit's: it cruises to random points of the whole map, setting
// off again whenever it is not flying, and switches between its two ways of
// flying every 90 to 119 ticks. Always 0.
int32_t soaring_action_proc(int16_t action_index);
