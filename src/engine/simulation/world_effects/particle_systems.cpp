/*
 * Keeps a map's falling weather as a pool of particles in a small square that repeats over the
 * map. Loading checks the definition, allocates the cell lists and fills the pool; from then on
 * the tick first advances the weather state, which sets the density, and then moves the particles
 * toward the count that density asks for. The module's definition pointer is the switch: while it
 * is null, the update, count and density functions do nothing or return 0. Splashes run apart from
 * the tick, in the order count down, splash the cells, restart the count.
 */
#include "engine/simulation/world_effects/particle_systems.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/camera/observer.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/wind.h"

namespace
{
definition_group particle_system_definitions = {"particle system", PARTICLE_SYSTEM_DEFINITION_GROUP_TAG,
	PARTICLE_SYSTEM_DEFINITION_VERSION, MAXIMUM_PARTICLE_SYSTEM_DEFINITIONS, SIZEOF_STRUCT_PARTICLE_SYSTEM_DEFINITION,
	particle_system_definition_references, postprocess_particle_system_definition, nullptr, nullptr,
	particle_system_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// The globals live in the array's globals block, which holds a real pointer.
data_array particle_array = {
	"particle data", 0, MAXIMUM_PARTICLES_PER_MAP, SIZEOF_STRUCT_PARTICLE_DATA, int16_t(sizeof(particle_globals))};

// One map's weather. The definition belongs to the definition group and the globals lie in
// particle_array's globals block; what is allocated apart is globals->cell_heads, which
// dispose_particle_system_for_map frees.
struct particle_systems_module_data
{
	particle_system_definition *definition; // null without weather
	// Can be set while the definition is null, as build_particle_cells stores it before its
	// allocation can fail; get_particle_globals therefore tests the definition instead.
	particle_globals *globals;
	bool accepted; // the loaded definition's postprocess passed
};

particle_systems_module_data particle_module = {nullptr, nullptr, false};

// A light and a heavy state over a grid of 4 cells. With these values a particle falls 8 to 16
// units a tick, so the drop from 1536 to the floor at 0 takes roughly 96 to 192 ticks, while its
// sideways speed lies between -4 and almost 4.
particle_system_definition make_default_definition(void)
{
	particle_system_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	definition.collection_reference_tag = tag(NONE);
	definition.near_distance = 1024;
	definition.fade_start_distance = 3584;
	definition.far_distance = 4096;
	definition.sequence = int16_t(NONE);
	// The maximum a map can hold (a default of more could never load).
	definition.number_of_particles = MAXIMUM_PARTICLES_PER_MAP;
	definition.drawing_scale = 64;
	definition.velocity[0] = definition.velocity[1] = -4 * 0x10000;
	definition.velocity[2] = -16 * 0x10000;
	definition.velocity_range[0] = definition.velocity_range[1] = definition.velocity_range[2] = 8 * 0x10000;
	definition.density_x[0] = definition.density_y[0] = 128;
	definition.density_x[1] = definition.density_y[1] = 256;
	// 6553 of 65536 is about a tenth of the full density, 0xFFFF practically all of it. With every
	// range at 0, neither the durations nor the densities vary.
	definition.states[0] = {150, 0, 6553, 0, 1000, 0};
	definition.states[1] = {200, 0, 0xFFFF, 0, 500, 0};
	definition.ambient_sound_tag = definition.splash_group_tag = tag(NONE);
	definition.grid_size = 4;
	definition.start_height = 1536;
	definition.floor_height = 0;
	definition.splash_tries = 4;
	definition.splash_period = 3;
	return definition;
}

const particle_system_definition default_particle_system_definition = make_default_definition();

// Scales a draw by range / 65536, so a draw below 65536 gives 0 to range - 1. A range of 0 or less
// gives 0 without using up a random number.
int32_t random_below(int32_t range)
{
	return range >= 1 ? int32_t((int64_t(range) * local_random()) >> 16) : 0;
}

// A state has two lengths: how long it holds, and how long the change away from it takes.
// start_change asks for the second with `changing` set.
int32_t draw_duration(const particle_system_state_definition &state, bool changing)
{
	return changing ? state.change_duration + random_below(state.change_duration_range)
					: state.duration + random_below(state.duration_range);
}

// The sum is made in 32 bits and capped, since two 16-bit values can exceed 65535: a density of
// 40000 with a range of 40000 could otherwise wrap around to thin weather.
uint16_t draw_density(const particle_system_state_definition &state)
{
	return uint16_t(std::min<int32_t>(state.density + random_below(state.density_range), 0xFFFF));
}

// The list head of the cell that holds a position. Both coordinates must already be wrapped into
// the grid, as nothing here checks them. In a grid of 4 cells, (1100, 600) is column 2, row 1, so
// entry 6.
int16_t *cell_head(int32_t x, int32_t y)
{
	int32_t n = particle_module.definition->grid_size;
	return &particle_module.globals->cell_heads[(x >> 9) + (y >> 9) * n];
}

// A coordinate wrapped into [0, grid). The grid's side is a power of two
// whenever the definition was accepted, and then the wrap is a mask instead
// of two divisions a coordinate; any other side keeps the divisions.
struct grid_wrap
{
	int64_t size;
	bool by_mask;
};

// Zero has to be excluded by hand: 0 & -1 is 0, so it would pass the power of two test.
grid_wrap grid_wrap_of(int64_t size)
{
	return {size, size > 0 && (size & (size - 1)) == 0};
}

// Both ways give a result that is not negative for a negative coordinate: in a grid of 2048, -10
// becomes 2038. A plain remainder would stay at -10 and index outside the cell heads.
int64_t wrap_into_grid(int64_t coordinate, const grid_wrap &grid)
{
	if (grid.by_mask) return coordinate & (grid.size - 1);
	return (coordinate % grid.size + grid.size) % grid.size;
}

particle_data *get_particle(int32_t index)
{
	return static_cast<particle_data *>(get_datum(&particle_array, index));
}

// Adds one particle at a random place of the grid, at the start height, and does nothing when the
// array is full. The particle is in no cell list yet; move_particles links it when it rebuilds the
// lists.
void new_particle(void)
{
	int32_t index = new_datum(&particle_array);
	if (index == NONE) return;
	const particle_system_definition *definition = particle_module.definition;
	particle_data *particle = get_particle(index);
	int32_t grid = particle_module.globals->grid_size;
	particle->x = int16_t(random_below(grid));
	particle->y = int16_t(random_below(grid));
	particle->z = definition->start_height;
	for (int i = 0; i < 3; ++i)
	{
		// The spread is drawn in 1/256ths of a unit and scaled back to 16.16 afterwards. The
		// configured velocity is the low end and the range is added on top: -4 with a range of 8
		// gives -4 up to almost 4.
		int32_t range = definition->velocity_range[i] / 256;
		int32_t spread = range >= 1 ? int32_t((int64_t(range) * local_random()) >> 16) : 0;
		particle->velocity[i] =
			int32_t(std::clamp<int64_t>((int64_t(spread) + definition->velocity[i] / 256) * 256, INT32_MIN, INT32_MAX));
	}
	// A random first frame keeps particles born together from showing the same picture. The
	// postprocess has made sure that the sequence exists and has frames.
	const sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
	particle->frame = int16_t(random_below(sequence->frames_per_view));
	particle->next = int16_t(NONE);
}

// The density the weather has now, before the position on the map and the multiplier are applied.
uint16_t weather_density(void)
{
	const particle_globals *globals = particle_module.globals;
	// While a state holds, target_density is simply its density. The test of the length also keeps
	// a change of no length away from the division below.
	if (!globals->changing || globals->change_length <= 0) return globals->target_density;
	// Eased along half a cosine from the start to the target density.
	double p = double(globals->change_length - globals->countdown) * 3.14159265358979323846 / globals->change_length;
	// Both branches go from the lower density upward, so the difference is not negative; for a
	// falling density the cosine's sign is turned instead. Half way through a change from 1000 to
	// 5000 the factor is about 32768, which gives about 3000.
	int64_t start = globals->start_density, target = globals->target_density;
	int64_t factor;
	if (start < target)
	{
		factor = int64_t(std::floor((1.0 - std::cos(p)) / 2.0 * 65536.0));
		return uint16_t(std::clamp<int64_t>(start + ((target - start) * factor >> 16), 0, 0xFFFF));
	}
	factor = int64_t(std::floor((1.0 + std::cos(p)) / 2.0 * 65536.0));
	return uint16_t(std::clamp<int64_t>(target + ((start - target) * factor >> 16), 0, 0xFFFF));
}

// Scales the weather's density by where the point lies on the map, interpolating one factor along
// x and one along y. The point is expected to be on the map.
uint16_t compute_particle_density(const world_point2d *point)
{
	const particle_system_definition *definition = particle_module.definition;
	// A map without cells counts as one cell wide and high, so that the divisions below have a
	// divisor.
	int32_t width = std::max(get_mesh_width(), 1), height = std::max(get_mesh_height(), 1);
	int64_t cx = int64_t(point->x >> 9) * 256 / width, cy = int64_t(point->y >> 9) * 256 / height;
	int64_t dx =
		definition->density_x[0] + (((int64_t(definition->density_x[1]) - definition->density_x[0]) * cx) >> 8);
	int64_t dy =
		definition->density_y[0] + (((int64_t(definition->density_y[1]) - definition->density_y[0]) * cy) >> 8);
	// Each factor has 256 as 1, so their product has 65536 as 1 and the shift removes both scales.
	// With both factors at 128 a quarter of the density is left.
	int64_t density = (dx * dy * weather_density()) >> 16;
	density = density * particle_module.globals->number_multiplier / 256;
	return uint16_t(std::clamp<int64_t>(density, 0, 0xFFFF));
}

// Begins a change from the present state toward the other one. globals->state keeps naming the
// state being left until update_particle_system_state ends the change.
void start_change(int16_t toward_state)
{
	particle_globals *globals = particle_module.globals;
	const particle_system_definition *definition = particle_module.definition;
	globals->changing = true;
	// The length is kept beside the countdown because weather_density needs both to know how far
	// the change has come.
	globals->countdown = draw_duration(definition->states[globals->state], true);
	globals->change_length = int16_t(std::clamp<int32_t>(globals->countdown, 0, INT16_MAX));
	// The old target becomes the start before the new one is drawn; the other order would lose the
	// density to ease away from.
	globals->start_density = globals->target_density;
	globals->target_density = draw_density(definition->states[toward_state]);
}

// Sets up the globals and the empty cell lists for the definition just loaded. The countdown is
// left at 0 for the caller to draw, and false means that the cell heads could not be allocated.
bool build_particle_cells(void)
{
	const particle_system_definition *definition = particle_module.definition;
	particle_globals *globals = static_cast<particle_globals *>(get_data_array_globals(&particle_array));
	// This clears the cell_heads pointer too, so an earlier map's lists must have been freed by
	// then.
	std::memset(globals, 0, sizeof(*globals));
	particle_module.globals = globals;
	globals->state = 0;
	globals->target_density = draw_density(definition->states[0]);
	globals->changing = false;
	globals->number_multiplier = 256;
	globals->splash_group = NONE;
	// A count below 0 is due, so the first count down asks for splashes at once.
	globals->splash_countdown = -1;
	if (definition->splash_group_index != NONE)
	{
		// 256 units for each cell of 512 is half the map, so the group is placed at the map's
		// middle.
		world_point3d centre = {get_mesh_width() * 256, get_mesh_height() * 256, 0};
		globals->splash_group = new_unlimited_local_projectile_group(definition->splash_group_index, &centre);
	}
	// From cells to world units: 4 cells are 2048. The largest grid allowed, 64 cells, is 32768,
	// whose last coordinate, 32767, still fits a particle's 16 bits.
	globals->grid_size = definition->grid_size * 512;
	int32_t cells = int32_t(definition->grid_size) * definition->grid_size;
	globals->cell_heads = static_cast<int16_t *>(new_checked_pointer_here(int32_t(sizeof(int16_t)) * cells));
	if (!globals->cell_heads)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for cell particle list.", int(sizeof(int16_t)) * cells);
		return false;
	}
	std::fill(globals->cell_heads, globals->cell_heads + cells, int16_t(NONE));
	return true;
}

} // namespace

// Lifecycle ---------------------------------------------------------------------------

void initialize_particle_system(void)
{
	if (!particle_system_definitions.definitions) initialize_definition_group(&particle_system_definitions);
	if (!particle_array.data) allocate_data_array(&particle_array);
	particle_module.definition = nullptr;
	particle_module.globals = nullptr;
}

// The pointers are cleared before anything can fail, so each false return leaves the map without
// weather. The steps after loading depend on their order: the cells and globals must exist before
// the countdown is drawn and the pool is filled.
bool initialize_particle_system_for_new_map(tag particle_system_tag)
{
	particle_module.definition = nullptr;
	particle_module.globals = nullptr;
	initialize_data_array(&particle_array);
	initialize_definition_group_for_new_map(&particle_system_definitions);
	if (particle_system_tag == tag(NONE) || particle_system_tag == 0) return false;
	// An index from load_definition does not prove that the definition passed its postprocess,
	// hence the flag, cleared here and set at the postprocess's last step.
	particle_module.accepted = false;
	int32_t index = load_definition(&particle_system_definitions, particle_system_tag);
	if (index == NONE || !particle_module.accepted)
	{
		report_error_here(_error_data_missing, "particle system missing.");
		return false;
	}
	particle_module.definition =
		static_cast<particle_system_definition *>(get_definition(&particle_system_definitions, index));
	if (!build_particle_cells())
	{
		particle_module.definition = nullptr;
		return false;
	}
	particle_module.globals->countdown = draw_duration(particle_module.definition->states[0], false);
	refill_particles();
	return true;
}

// The cell heads are freed first, because their pointer lies in the globals block of the array
// that is invalidated afterwards.
void dispose_particle_system_for_map(void)
{
	if (particle_module.globals && particle_module.globals->cell_heads)
		dispose_checked_pointer_here(particle_module.globals->cell_heads);
	if (particle_module.globals) particle_module.globals->cell_heads = nullptr;
	particle_module.definition = nullptr;
	particle_module.globals = nullptr;
	invalidate_data_array(&particle_array);
	dispose_definition_group_for_map(&particle_system_definitions);
}

definition_group *get_particle_system_definition_group(void)
{
	return &particle_system_definitions;
}

data_array *get_particle_data_array(void)
{
	return &particle_array;
}

const particle_globals *get_particle_globals(void)
{
	return particle_module.definition ? particle_module.globals : nullptr;
}

const particle_system_definition *get_particle_system_definition(void)
{
	return particle_module.definition;
}

// Loading -----------------------------------------------------------------------------

void particle_system_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<particle_system_definition *>(record);
	visitor(
		COLLECTION_REFERENCE_GROUP_TAG, definition->collection_reference_tag, &definition->collection_reference_tag, 2);
}

// Checks the values the running code relies on without testing them again, then resolves tags to
// indexes. The accepted flag is cleared on entry and set at the very end, so an early return
// leaves the definition refused.
bool postprocess_particle_system_definition(definition_group *, int32_t, tag_index index, void *record)
{
	auto *definition = static_cast<particle_system_definition *>(record);
	particle_module.accepted = false;
	const char *name = index == NONE ? "<unknown>" : tag_file_get_name(index);
	// Values the weather could not run with are refused, not halted on.
	const char *fault = nullptr;
	int32_t n = definition->grid_size;
	if (definition->number_of_particles < 0 || definition->number_of_particles > MAXIMUM_PARTICLES_PER_MAP)
		fault = "has more particles than a map holds";
	else if (n < 1 || n > MAXIMUM_PARTICLE_GRID_SIZE || (n & (n - 1)))
		fault = "has a grid size that is not a power of two it can hold";
	else if ((definition->flags & _particle_system_fades_with_distance_flag) &&
		definition->far_distance <= definition->fade_start_distance)
		fault = "fades over no distance";
	if (fault)
	{
		report_error_here(_error_data_corrupted, "particle system '%s' %s.", name, fault);
		return false;
	}

	int16_t reference = load_collection_reference(definition->collection_reference_tag);
	if (reference == NONE) return false;
	const collection_reference_definition *colors = get_collection_reference_definition(reference);
	definition->collection_reference_index = reference;
	definition->collection_index = colors->collection_index;
	definition->color_table_index = colors->shading_table_indexes[0];
	// A sequence of NONE gets its own test and report below, before get_collection_sequence is
	// asked for it.
	if (!collection_sequence_valid(definition->collection_index, definition->sequence)) return false;
	if (definition->sequence == NONE)
	{
		report_error_here(_error_data_corrupted, "particle system '%s' has no sequence.", name);
		return false;
	}
	const sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
	if (sequence->frames_per_view < 1 || sequence->number_of_views < 1)
	{
		report_error_here(_error_data_corrupted, "particle system '%s' shows a sequence without frames.", name);
		return false;
	}
	// Ambient sounds come with the sound manager.
	definition->ambient_sound_index = int16_t(NONE);
	definition->splash_group_index = int16_t(NONE);
	tag splash = definition->splash_group_tag;
	// Tags of 0 and NONE both mean weather without splashes. A splash group that is named but does
	// not load refuses the whole particle system.
	if (splash != 0 && splash != tag(NONE))
	{
		int32_t splash_index = load_local_projectile_group_definition(splash);
		if (splash_index == NONE) return false;
		definition->splash_group_index = int16_t(splash_index);
	}
	particle_module.accepted = true;
	return true;
}

const particle_system_definition *get_default_particle_system_definition(void)
{
	return &default_particle_system_definition;
}

int16_t get_particle_system_default_index(int32_t)
{
	return int16_t(NONE);
}

// Running ------------------------------------------------------------------------------

void update_particle_system(void)
{
	if (!particle_module.definition) return;
	update_particle_system_state();
	move_particles(1);
}

// Alternates between holding a state and changing to the other, one countdown for each phase. A
// countdown that starts at 0 or less ends at the next call.
void update_particle_system_state(void)
{
	if (!particle_module.definition) return;
	particle_globals *globals = particle_module.globals;
	const particle_system_definition *definition = particle_module.definition;
	// A fixed state stops the clock only while it holds, so a change begun by
	// switch_particle_system_state still runs to its end.
	if (!globals->changing && (definition->flags & _particle_system_state_is_fixed_flag)) return;
	globals->countdown -= 1;
	if (globals->countdown >= 1) return;
	int16_t other = int16_t(globals->state ? 0 : 1);
	globals->changing = !globals->changing;
	if (globals->changing)
	{
		start_change(other);
	}
	else
	{
		globals->countdown = draw_duration(definition->states[globals->state], false);
		globals->state = other;
	}
}

void switch_particle_system_state(void)
{
	vassert(particle_module.globals, "particle_globals");
	if (!particle_module.definition) return;
	particle_globals *globals = particle_module.globals;
	start_change(int16_t(globals->state ? 0 : 1));
}

void set_particle_number_multiplier(int16_t multiplier)
{
	vassert(particle_module.globals, "particle_globals");
	particle_module.globals->number_multiplier = multiplier;
}

// The has-no-density flag gives 0, which brings the target count down to 0 as well.
uint16_t get_particle_density(const world_point2d *point)
{
	if (!particle_module.definition || (particle_module.definition->flags & _particle_system_has_no_density_flag))
		return 0;
	return compute_particle_density(point);
}

// How many particles the present density calls for. At a density of 32768 and 256 particles that
// is 128; the highest density, 65535, gives 255, because the division rounds down.
int32_t get_target_particle_count(void)
{
	if (!particle_module.definition) return 0;
	// Where the view is; without an observer, the middle of the map.
	int32_t x = get_mesh_width() * 256, y = get_mesh_height() * 256;
	angle facing;
	if (observer_exists()) get_observer_position(&x, &y, &facing);
	// The view may lie off the map, where the density factors would be extrapolated past their two
	// end values.
	world_point2d point = {std::clamp(x, 0, get_mesh_width() * 512 - 1), std::clamp(y, 0, get_mesh_height() * 512 - 1)};
	return int32_t(int64_t(particle_module.definition->number_of_particles) * get_particle_density(&point) / 65536);
}

// Starts over with the full target count at once, where move_particles would keep the particles
// already falling.
void refill_particles(void)
{
	if (!particle_module.definition) return;
	reset_data_array(&particle_array);
	for (int32_t n = get_target_particle_count(); n > 0; --n) new_particle();
}

// Moves every particle by the given ticks and rebuilds the cell lists from nothing. Missing
// particles are added right away, but surplus ones are taken out as they reach the floor, so
// thinning weather doesn't make particles vanish in mid-air.
void move_particles(int32_t ticks)
{
	if (!particle_module.definition) return;
	const particle_system_definition *definition = particle_module.definition;
	particle_globals *globals = particle_module.globals;
	int32_t target = get_target_particle_count();
	for (int32_t missing = target - particle_array.actual_count; missing > 0; --missing) new_particle();
	int32_t cells = int32_t(definition->grid_size) * definition->grid_size;
	// The old links are dropped by emptying the heads; each particle's own link is overwritten
	// when it is put in its new cell.
	std::fill(globals->cell_heads, globals->cell_heads + cells, int16_t(NONE));

	wind_vector wind = {0, 0, 0};
	bool windy = get_wind_vector(&wind);
	const grid_wrap grid = grid_wrap_of(globals->grid_size);
	for (int32_t index = 0; index < particle_array.count; ++index)
	{
		auto *particle = static_cast<particle_data *>(get_datum_if_used(&particle_array, index));
		if (!particle) continue;
		int64_t v[3] = {particle->velocity[0], particle->velocity[1], particle->velocity[2]};
		// The wind is added to a copy, so it pushes for this step alone and the particle's own
		// velocity stays as it was drawn.
		if (windy)
		{
			v[0] += wind.x;
			v[1] += wind.y;
			v[2] += wind.z;
		}
		// The product is 16.16 and the division leaves whole units, rounded toward zero: a fall of
		// 10.5 units moves the particle by 10.
		int64_t z = particle->z + ticks * v[2] / 65536;
		int64_t x = wrap_into_grid(particle->x + ticks * v[0] / 65536, grid);
		int64_t y = wrap_into_grid(particle->y + ticks * v[1] / 65536, grid);
		particle->x = int16_t(x);
		particle->y = int16_t(y);
		// Below the floor a particle starts again at the top with its place and velocity, unless
		// there are more than the target; then it is deleted before it can enter a list.
		if (z < definition->floor_height)
		{
			z = definition->start_height;
			if (particle_array.actual_count > target)
			{
				delete_datum(&particle_array, index);
				continue;
			}
		}
		particle->z = int16_t(std::clamp<int64_t>(z, INT16_MIN, INT16_MAX));
		// The coordinates were wrapped above, as cell_head requires. Each particle goes in front
		// of the list, so a list runs from higher to lower indexes.
		int16_t *head = cell_head(particle->x, particle->y);
		particle->next = *head;
		*head = int16_t(index);
	}
}

// Due once the count falls below 0, not at 0: with a period of 3 and one tick a call, the fourth
// call returns true. It stays due until restart_particle_splash_countdown is called.
bool count_down_particle_splashes(int32_t ticks)
{
	if (!particle_module.definition || particle_module.globals->splash_group == NONE) return false;
	particle_module.globals->splash_countdown -= ticks;
	return particle_module.globals->splash_countdown < 0;
}

// Makes up to splash_tries splashes, each try succeeding in proportion to the density at the
// cell's middle. The module's pointers are used untested, so count_down_particle_splashes must
// have returned true first.
void splash_particles_in_cell(int32_t x, int32_t y)
{
	const mesh_cell *cell = get_mesh_cell(x, y);
	// Every bit of the media mask has to be set; a cell with some of them gets no splash.
	if ((cell->flags & _mesh_cell_media_flags) != _mesh_cell_media_flags) return;
	auto group = int16_t(particle_module.globals->splash_group);
	world_point2d centre = {x * 512 + 256, y * 512 + 256};
	uint16_t density = get_particle_density(&centre);
	for (int16_t attempt = 0; attempt < particle_module.definition->splash_tries; ++attempt)
	{
		if (local_random() >= density) continue;
		world_point3d point;
		// An offset of -256 to 255 from the middle keeps the splash inside its own cell of 512
		// units.
		point.x = centre.x + random_below(512) - 256;
		point.y = centre.y + random_below(512) - 256;
		point.z = cell->media_height;
		add_local_projectile_to_group(group, &point);
	}
}

void restart_particle_splash_countdown(void)
{
	particle_module.globals->splash_countdown = particle_module.definition->splash_period;
}

// Fills the outputs only when it returns true. Since the postprocess sets the sound index to NONE,
// it returns false for every definition loaded here.
bool get_particle_system_ambient_sound(int32_t, int16_t *sound_index, int16_t *volume)
{
	const particle_system_definition *definition = particle_module.definition;
	// The test of the particle number also protects the division for the volume, where 256 means
	// that the full number is falling.
	if (!definition || definition->ambient_sound_index == NONE || definition->number_of_particles <= 0) return false;
	*sound_index = definition->ambient_sound_index;
	*volume = int16_t(int64_t(particle_array.actual_count) * 256 / definition->number_of_particles);
	return true;
}
