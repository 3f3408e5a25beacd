/*
 * Keeps three definition groups for visual effects, and loads, checks and completes their records.
 * A load goes through the group to its postprocess, which turns the record's tags into run-time
 * indexes and tests its values. The local physics and local projectile group postprocesses also
 * note their verdict per slot, and their loaders read that verdict to drop a refused record. A
 * projectile group's postprocess loads the physics it names, so both of those groups must be
 * initialized before a projectile group is loaded. Default records are built once and handed out
 * by pointer.
 */
#include "engine/simulation/world_effects/effect_definitions.h"

#include <cstring>

#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"

namespace
{
// Whether each slot's postprocess accepted it: the group keeps a slot whose
// postprocess failed, and the loaders drop it.
bool local_physics_accepted[MAXIMUM_LOCAL_PHYSICS_DEFINITIONS];
bool local_projectile_group_accepted[MAXIMUM_LOCAL_PROJECTILE_GROUP_DEFINITIONS];

definition_group lightning_definitions = {"lightning systems", LIGHTNING_DEFINITION_GROUP_TAG,
	LIGHTNING_DEFINITION_VERSION, MAXIMUM_LIGHTNING_DEFINITIONS, SIZEOF_STRUCT_LIGHTNING_DEFINITION,
	lightning_definition_references, postprocess_lightning_definition, nullptr, nullptr, lightning_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};

// There is no reference callback because the record holds no tags. The parameter block has a
// different layout for each model, so one group layout cannot describe it; the postprocess picks
// the right one once the model word is readable.
definition_group local_physics_definitions = {"local physics", LOCAL_PHYSICS_DEFINITION_GROUP_TAG,
	LOCAL_PHYSICS_DEFINITION_VERSION, MAXIMUM_LOCAL_PHYSICS_DEFINITIONS, SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION,
	nullptr, postprocess_local_physics_definition, nullptr, nullptr, local_physics_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};

definition_group local_projectile_group_definitions = {"local proj group", LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG,
	LOCAL_PROJECTILE_GROUP_DEFINITION_VERSION, MAXIMUM_LOCAL_PROJECTILE_GROUP_DEFINITIONS,
	SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DEFINITION, local_projectile_group_definition_references,
	postprocess_local_projectile_group_definition, nullptr, nullptr, local_projectile_group_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};

// Fields not assigned here stay 0 from the memset, including the flags and damage[1] to damage[7].
// With a length of 2560 and a velocity of 102 units per tick, the head covers one bolt length in
// about 25 ticks.
lightning_definition make_default_lightning(void)
{
	lightning_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	definition.collection_reference_tag = tag(NONE);
	definition.hold_ticks = 90;
	definition.fade_ticks = 90;
	definition.length = 2560;
	for (int16_t &sequence : definition.sequences) sequence = int16_t(NONE);
	definition.velocity = 102;
	definition.unused_28 = 255;
	definition.minimum_branch_segments = 2;
	definition.random_branch_segments = 4;
	definition.branch_overlap = 10;
	definition.bolt_overlap = 20;
	definition.branch_angle_spread = 12743;
	definition.damage[0] = int16_t(NONE);
	definition.bolt_count = 1;
	return definition;
}

// Both tags and both sequences start as NONE, because 0 left by the memset would read as a real
// sequence index. With flags at 0, no optional behaviour is on.
local_projectile_group_definition make_default_local_projectile_group(void)
{
	local_projectile_group_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	definition.collection_reference_tag = tag(NONE);
	definition.physics_tag = tag(NONE);
	definition.sequence = int16_t(NONE);
	definition.decal_sequence = int16_t(NONE);
	definition.scale = 256;
	definition.animation_scale = 256;
	definition.count = 1;
	definition.radius_range = 512;
	definition.group_lifetime_range = 256;
	definition.startup_width_scale[0] = definition.startup_width_scale[1] = 256;
	definition.startup_height_scale[0] = definition.startup_height_scale[1] = 256;
	definition.ending_width_scale[0] = definition.ending_width_scale[1] = 256;
	// The second ending height is the exception: it is 0 where the other seven startup and ending
	// scales are 256.
	definition.ending_height_scale[0] = 256;
	definition.ending_height_scale[1] = 0;
	return definition;
}

const lightning_definition default_lightning_definition = make_default_lightning();
// All zero means model 0, the linear one, with no velocity, acceleration or jitter.
const local_physics_definition default_local_physics_definition = {};
const local_projectile_group_definition default_local_projectile_group_definition =
	make_default_local_projectile_group();

// Indexed by the model number, so the order must follow the _local_physics enum. The postprocess
// reads it only after the model has proved to have a layout.
const char *const local_physics_model_names[NUMBER_OF_LOCAL_PHYSICS_MODELS] = {"linear physics", "cylindrical physics",
	"spherical spring physics", "point attractor physics", "converging physics"};

// Gives error reports a printable name even when there is no tag index to look up.
const char *definition_name(tag_index index)
{
	return index == NONE ? "<unknown>" : tag_file_get_name(index);
}

// The models that swing once every 65536 / P ticks need a period of at least
// one tick: P from 0 (no swing) to 65536.
bool frequency_in_range(int32_t frequency)
{
	// A frequency of 65536 gives a period of one tick and 32768 gives two; 65537 would fall below
	// one tick and is refused.
	return frequency >= 0 && frequency <= MAXIMUM_LOCAL_PHYSICS_FREQUENCY;
}

// Whether any view of any frame of the sequence is a texture instance.
bool sequence_has_directed_bitmaps(int16_t collection_index, int16_t sequence_index)
{
	// The sequence must exist before this is called: the projectile group postprocess rules out
	// NONE and empty sequences first.
	sequence_data *sequence = get_collection_sequence(collection_index, sequence_index);
	int32_t instance_count = get_collection_header(collection_index)->tables[_collection_bitmap_instances].count;
	for (int32_t frame_number = 0; frame_number < sequence->frames_per_view; ++frame_number)
	{
		sequence_frame_data *frame = get_sequence_frame(sequence, collection_index, sequence_index, frame_number);
		const int16_t *instances = get_sequence_frame_instance_indexes(frame);
		for (int32_t view = 0; view < sequence->number_of_views; ++view)
		{
			// An index outside the instance table names no bitmap, so that view is passed over
			// instead of being looked up.
			if (instances[view] < 0 || instances[view] >= instance_count) continue;
			if (get_collection_bitmap_instance(collection_index, instances[view])->flags &
				_bitmap_instance_texture_flag)
				return true;
		}
	}
	return false;
}

// Loads a tag and passes on its index only if the postprocess accepted the slot. A refused record
// is removed from the group, and the caller gets NONE, the same answer as for a failed load.
int32_t load_accepted(definition_group *group, bool *accepted, tag subgroup_tag)
{
	int32_t index = load_definition(group, subgroup_tag);
	// The NONE and count tests come first, so the accepted flag is read only for an index inside
	// the group's count.
	if (index == NONE || index >= group->count || accepted[index]) return index;
	remove_definition(group, index);
	return NONE;
}
} // namespace

// Lifecycle -------------------------------------------------------------------------

void initialize_lightning_definitions(void)
{
	// A second start-up in one process keeps the group.
	if (lightning_definitions.definitions) return;
	initialize_definition_group(&lightning_definitions);
}

void initialize_lightning_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&lightning_definitions);
}

void dispose_lightning_definitions_for_map(void)
{
	dispose_definition_group_for_map(&lightning_definitions);
}

void initialize_local_projectile_definitions(void)
{
	// Each group is tested on its own, so a repeated call initializes only a group that has no
	// definitions yet.
	if (!local_physics_definitions.definitions) initialize_definition_group(&local_physics_definitions);
	if (!local_projectile_group_definitions.definitions)
		initialize_definition_group(&local_projectile_group_definitions);
}

void initialize_local_projectile_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&local_physics_definitions);
	initialize_definition_group_for_new_map(&local_projectile_group_definitions);
}

void dispose_local_projectile_definitions_for_map(void)
{
	// The accepted flags are not cleared here; each postprocess resets its slot's flag before it
	// tests a new record.
	dispose_definition_group_for_map(&local_physics_definitions);
	dispose_definition_group_for_map(&local_projectile_group_definitions);
}

definition_group *get_lightning_definition_group(void)
{
	return &lightning_definitions;
}

definition_group *get_local_physics_definition_group(void)
{
	return &local_physics_definitions;
}

definition_group *get_local_projectile_group_definition_group(void)
{
	return &local_projectile_group_definitions;
}

int32_t load_lightning_definition(tag subgroup_tag)
{
	return load_definition(&lightning_definitions, subgroup_tag);
}

int32_t load_local_physics_definition(tag subgroup_tag)
{
	return load_accepted(&local_physics_definitions, local_physics_accepted, subgroup_tag);
}

int32_t load_local_projectile_group_definition(tag subgroup_tag)
{
	return load_accepted(&local_projectile_group_definitions, local_projectile_group_accepted, subgroup_tag);
}

lightning_definition *get_lightning_definition(int32_t definition_index)
{
	return static_cast<lightning_definition *>(get_definition(&lightning_definitions, definition_index));
}

local_physics_definition *get_local_physics_definition(int32_t definition_index)
{
	return static_cast<local_physics_definition *>(get_definition(&local_physics_definitions, definition_index));
}

local_projectile_group_definition *get_local_projectile_group_definition(int32_t definition_index)
{
	return static_cast<local_projectile_group_definition *>(
		get_definition(&local_projectile_group_definitions, definition_index));
}

// References and postprocesses ---------------------------------------------------------

void lightning_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<lightning_definition *>(record);
	visitor(
		COLLECTION_REFERENCE_GROUP_TAG, definition->collection_reference_tag, &definition->collection_reference_tag, 2);
}

// Only the collection reference is passed to the visitor. The physics tag is resolved by the
// postprocess, which loads it directly.
void local_projectile_group_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<local_projectile_group_definition *>(record);
	visitor(
		COLLECTION_REFERENCE_GROUP_TAG, definition->collection_reference_tag, &definition->collection_reference_tag, 0);
}

// The group's layout leaves the last six bytes of the record unconverted, so the three run-time
// indexes mean nothing until they are set here. The color table is the first one in the collection
// reference.
bool postprocess_lightning_definition(definition_group *, int32_t, tag_index, void *record)
{
	auto *definition = static_cast<lightning_definition *>(record);
	int16_t reference = load_collection_reference(definition->collection_reference_tag);
	if (reference == NONE) return false;
	const collection_reference_definition *colors = get_collection_reference_definition(reference);
	definition->collection_reference_index = reference;
	definition->collection_index = colors->collection_index;
	definition->color_table_index = colors->shading_table_indexes[0];
	// Every sequence is tested, so each bad one is reported.
	bool good = true;
	// The call stands to the left of the && so that it still runs after an earlier sequence has
	// failed.
	for (int16_t sequence : definition->sequences)
		good = collection_sequence_valid(definition->collection_index, sequence) && good;
	return good;
}

// The null answer doubles as the range test for a model number. A new model needs a case here and
// a name in local_physics_model_names, and a frequency test in the postprocess if it oscillates.
const bs_data *get_local_physics_parameter_bs_data(int16_t model)
{
	switch (model)
	{
	case _local_physics_linear: return linear_physics_bs_data;
	case _local_physics_cylindrical: return cylindrical_physics_bs_data;
	case _local_physics_spherical_spring: return spherical_spring_physics_bs_data;
	case _local_physics_point_attractor: return point_attractor_physics_bs_data;
	case _local_physics_converging: return converging_physics_bs_data;
	default: return nullptr;
	}
}

bool postprocess_local_physics_definition(definition_group *, int32_t definition_index, tag_index index, void *record)
{
	auto *definition = static_cast<local_physics_definition *>(record);
	// Cleared first, so each early return leaves the slot refused and no verdict survives from a
	// record that held the slot before.
	local_physics_accepted[definition_index] = false;
	const bs_data *layout = get_local_physics_parameter_bs_data(definition->model);
	if (!layout)
	{
		// No model would give its particles a place or a motion.
		report_error_here(_error_data_corrupted, "local physics '%s' has unknown model #%d.", definition_name(index),
			definition->model);
		return false;
	}
	// Converts the 60 parameter bytes in place, so it must run exactly once on a freshly loaded
	// record, and before any parameter is read. On a little-endian machine a stored 65536 would
	// otherwise read as 256, and a stored 1 as 16777216, which the range test would refuse.
	byte_swap_data(
		local_physics_model_names[definition->model], &definition->words, 2 * SIZEOF_PHYSICS_PARAM_BLOCK, 1, layout);

	// Models without an oscillation keep 0, which passes the range test.
	int32_t frequency = 0;
	if (definition->model == _local_physics_cylindrical) frequency = definition->cylindrical.vertical_frequency;
	if (definition->model == _local_physics_spherical_spring) frequency = definition->spherical_spring.spring_frequency;
	if (!frequency_in_range(frequency))
	{
		report_error_here(_error_data_corrupted, "local physics '%s' has frequency %d outside [0,%d].",
			definition_name(index), frequency, int(MAXIMUM_LOCAL_PHYSICS_FREQUENCY));
		return false;
	}
	local_physics_accepted[definition_index] = true;
	return true;
}

// Resolves the tags first, then looks for the first reason the particles could not be shown. Each
// later test is skipped once a fault is set, which gives one report per record and keeps the later
// lookups away from a missing sequence.
bool postprocess_local_projectile_group_definition(
	definition_group *, int32_t definition_index, tag_index index, void *record)
{
	auto *definition = static_cast<local_projectile_group_definition *>(record);
	local_projectile_group_accepted[definition_index] = false;
	int16_t reference = load_collection_reference(definition->collection_reference_tag);
	if (reference == NONE) return false;
	// Physics that is missing or refused becomes NONE and does not by itself refuse the group;
	// only a sequence with directed bitmaps then fails, in the test further down.
	definition->physics_index =
		int16_t(definition->physics_tag == tag(NONE) ? NONE : load_local_physics_definition(definition->physics_tag));
	definition->collection_reference_index = reference;
	definition->collection_index = get_collection_reference_definition(reference)->collection_index;
	definition->unused_124 = int16_t(NONE);
	if (!collection_sequence_valid(definition->collection_index, definition->sequence)) return false;

	// What the particles need to be shown and animated.
	const char *fault = nullptr;
	// NONE is tested apart because the sequence lookup below needs a real index.
	if (definition->sequence == NONE)
		fault = "has no sequence";
	else
	{
		const sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
		if (sequence->number_of_views < 1 || sequence->frames_per_view < 1) fault = "shows a sequence without frames";
	}
	if (!fault && sequence_has_directed_bitmaps(definition->collection_index, definition->sequence))
	{
		// Stretched along the motion: only the linear and cylindrical models give one.
		int16_t model = definition->physics_index == NONE
			? int16_t(NONE)
			: get_local_physics_definition(definition->physics_index)->model;
		// A group without physics has model NONE here, so it is refused along with the spring,
		// attractor and converging models.
		if (model != _local_physics_linear && model != _local_physics_cylindrical)
			fault = "stretches its bitmaps along a motion its physics does not give";
	}
	// Converging particles need at least one tick to travel: a lifetime of 0 is refused and 1
	// passes. The NONE test must come before the physics lookup.
	if (!fault && definition->physics_index != NONE &&
		get_local_physics_definition(definition->physics_index)->model == _local_physics_converging &&
		definition->lifetime < 1)
		fault = "converges in no time";
	if (fault)
	{
		report_error_here(_error_data_corrupted, "local projectile group '%s' %s.", definition_name(index), fault);
		return false;
	}
	// Set only after every test has passed; load_accepted relies on this to keep the slot.
	local_projectile_group_accepted[definition_index] = true;
	return true;
}

// Defaults ------------------------------------------------------------------------------

const lightning_definition *get_default_lightning_definition(void)
{
	return &default_lightning_definition;
}

const local_physics_definition *get_default_local_physics_definition(void)
{
	return &default_local_physics_definition;
}

const local_projectile_group_definition *get_default_local_projectile_group_definition(void)
{
	return &default_local_projectile_group_definition;
}

// The argument is ignored: the answer is NONE whatever is asked.
int16_t get_effect_definition_default_index(int32_t)
{
	return int16_t(NONE);
}
