// Particle systems: a map's weather (rain, snow). Up to 256 particles fall
// through a small square grid that repeats over the whole map, pushed by the
// wind, thickening and thinning between two weather states, with splashes on
// water through a local projectile group. Only drawn: every random number is
// the local generator's and nothing here enters the world checksum, so the
// weather of two machines may differ while their games stay in step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

inline constexpr tag PARTICLE_SYSTEM_DEFINITION_GROUP_TAG = four_cc("part");

enum
{
	PARTICLE_SYSTEM_DEFINITION_VERSION = 1,
	MAXIMUM_PARTICLE_SYSTEM_DEFINITIONS = 1,
	SIZEOF_STRUCT_PARTICLE_SYSTEM_DEFINITION = 128,
	MAXIMUM_PARTICLES_PER_MAP = 256,
	SIZEOF_STRUCT_PARTICLE_DATA = 32,
	NUMBER_OF_PARTICLE_SYSTEM_STATES = 2,
	// The grid repeats every n cells, n a power of two whose width in world
	// units (n × 512) a particle's 16-bit position can hold.
	MAXIMUM_PARTICLE_GRID_SIZE = 64
};

enum
{
	_particle_system_state_is_fixed_flag = 0x1,
	_particle_system_has_no_density_flag = 0x2,
	_particle_system_fades_with_distance_flag = 0x4
};

struct particle_system_state_definition
{
	int16_t duration, duration_range; // ticks
	uint16_t density, density_range; // fractions of 65536
	int16_t change_duration, change_duration_range;
};

struct particle_system_definition
{
	uint32_t flags;
	tag collection_reference_tag;
	int32_t near_distance; // nearer particles are not drawn
	int32_t fade_start_distance;
	int32_t far_distance;
	int16_t sequence;
	int16_t number_of_particles;
	int16_t unused_24;
	int16_t drawing_scale; // 256 = 1
	int32_t velocity[3]; // 16.16 world units per tick
	int32_t velocity_range[3];
	int16_t density_x[2]; // at x = 0 and at the far edge, 256 = 1
	int16_t density_y[2];
	particle_system_state_definition states[NUMBER_OF_PARTICLE_SYSTEM_STATES];
	tag ambient_sound_tag;
	tag splash_group_tag;
	int16_t grid_size; // cells
	int16_t start_height;
	int16_t floor_height;
	int16_t splash_tries;
	int16_t splash_period; // ticks
	uint8_t reserved_102[16];
	// Run time.
	int16_t collection_reference_index;
	int16_t collection_index;
	int16_t color_table_index;
	int16_t ambient_sound_index;
	int16_t splash_group_index;
};
static_assert(sizeof(particle_system_definition) == SIZEOF_STRUCT_PARTICLE_SYSTEM_DEFINITION);
static_assert(offsetof(particle_system_definition, velocity) == 28);
static_assert(offsetof(particle_system_definition, density_x) == 52);
static_assert(offsetof(particle_system_definition, states) == 60);
static_assert(offsetof(particle_system_definition, ambient_sound_tag) == 84);
static_assert(offsetof(particle_system_definition, grid_size) == 92);
static_assert(offsetof(particle_system_definition, collection_reference_index) == 118);

inline constexpr bs_data particle_system_definition_bs_data[] = {_bs_array_start, 1, _bs_array_start, 5, _4byte,
	_bs_array_end, _bs_array_start, 4, _2byte, _bs_array_end, _bs_array_start, 6, _4byte, _bs_array_end,
	_bs_array_start, 4, _2byte, _bs_array_end, _bs_array_start, 2, _bs_array_start, 6, _2byte, _bs_array_end,
	_bs_array_end, _4byte, _4byte, _bs_array_start, 5, _2byte, _bs_array_end, 16, 10, _bs_array_end};

struct particle_data
{
	int16_t identifier;
	int16_t frame;
	int16_t x, y; // within the grid
	int16_t z;
	int16_t unused_10;
	int32_t velocity[3]; // 16.16
	int16_t next; // in the same grid cell
	uint8_t unused_26[6];
};
static_assert(sizeof(particle_data) == SIZEOF_STRUCT_PARTICLE_DATA);

struct particle_globals
{
	int16_t state;
	int32_t countdown; // ticks
	int32_t changing;
	int16_t change_length;
	uint16_t start_density;
	uint16_t target_density;
	int16_t number_multiplier; // 256 = 1
	int32_t splash_group; // a local projectile group, or NONE
	int32_t splash_countdown;
	int32_t grid_size; // world units
	int16_t *cell_heads; // n × n, NONE = empty
};

// Lifecycle. The new-map step takes the map's particle system tag: NONE or 0
// is a map without weather (false); a tag that does not load is error 11.
void initialize_particle_system(void);
bool initialize_particle_system_for_new_map(tag particle_system_tag);
void dispose_particle_system_for_map(void);

definition_group *get_particle_system_definition_group(void);
data_array *get_particle_data_array(void);
const particle_globals *get_particle_globals(void); // null without a system
const particle_system_definition *get_particle_system_definition(void); // likewise

// The game tick's step: the weather state, then one tick of motion.
void update_particle_system(void);
void update_particle_system_state(void);
void move_particles(int32_t ticks);
// The splash pass over the visible cells, counted down by the drawn frames'
// ticks: true when it is due (the drawing then splashes each visible cell and
// restarts the count).
bool count_down_particle_splashes(int32_t ticks);
// Splashes on the cell when it holds media, from the local generator.
void splash_particles_in_cell(int32_t x, int32_t y);
void restart_particle_splash_countdown(void);
void refill_particles(void);

bool get_particle_system_ambient_sound(int32_t unused, int16_t *sound_index, int16_t *volume);
uint16_t get_particle_density(const world_point2d *point);
void set_particle_number_multiplier(int16_t multiplier);
void switch_particle_system_state(void);
int32_t get_target_particle_count(void);

bool postprocess_particle_system_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
void particle_system_definition_references(void *, void *, void *definition, definition_reference_visitor visitor);
const particle_system_definition *get_default_particle_system_definition(void);
int16_t get_particle_system_default_index(int32_t anything);
