/*
 * Holds the one definition group for the observer's physics and hands out its records. Start-up
 * registers the group, each map opens and closes it, and in between a record is loaded by tag id.
 * A loaded record reaches the caller only after it is found postprocessed and its values pass the
 * range check; otherwise the error is reported and the caller gets null.
 */
#include "engine/camera/observer_constants.h"

#include <cstring>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"

namespace
{
definition_group observer_physics_constants_group = {"observer physics constants", OBSERVER_PHYSICS_CONSTANTS_GROUP_TAG,
	OBSERVER_PHYSICS_CONSTANTS_VERSION, MAXIMUM_OBSERVER_PHYSICS_CONSTANTS, SIZEOF_STRUCT_OBSERVER_PHYSICS_CONSTANTS,
	nullptr, nullptr, nullptr, nullptr, observer_physics_constants_bs_data, DEFINITION_GROUP_VERSION_CODE};

observer_physics_constants make_default_constants(void)
{
	observer_physics_constants constants;
	std::memset(&constants, 0, sizeof(constants));
	// Rows follow the axis enum and columns the field order of observer_axis_constants, so the
	// third row is turn: limit 68 and rates of 4 in both directions.
	const observer_axis_constants axes[NUMBER_OF_OBSERVER_AXES] = {
		{42, 4, 4, 42, 4, 4},
		{42, 4, 4, 42, 4, 4},
		{68, 4, 4, 68, 4, 4},
		{546, 78, 91, 546, 78, 91},
		{8, 2, 2, 8, 2, 2},
		{34, 34, 34, 34, 34, 34},
		{10922, 1560, 1560, 10922, 1560, 1560},
	};
	// Copies 7 * 24 = 168 bytes; the 88 reserved bytes after them keep the zeros from the memset.
	std::memcpy(constants.axes, axes, sizeof(axes));
	return constants;
}

const observer_physics_constants default_constants = make_default_constants();

// The axes the observer moves along; the other two are never read.
const int16_t read_axes[] = {
	_observer_axis_forward, _observer_axis_sideways, _observer_axis_turn, _observer_axis_orbit, _observer_axis_zoom};
}

void initialize_observer_constants(void)
{
	// A non-null definitions pointer means the group is already registered, so a second call does
	// nothing.
	if (!observer_physics_constants_group.definitions) initialize_definition_group(&observer_physics_constants_group);
}

void initialize_observer_constants_for_new_map(void)
{
	initialize_definition_group_for_new_map(&observer_physics_constants_group);
}

void dispose_observer_constants_for_map(void)
{
	dispose_definition_group_for_map(&observer_physics_constants_group);
}

definition_group *get_observer_physics_constants_group(void)
{
	return &observer_physics_constants_group;
}

bool check_observer_physics_constants(const observer_physics_constants *constants, char *reason)
{
	for (int16_t axis : read_axes)
	{
		// The six fields are consecutive int32_t values (24 bytes in all), so they are walked as
		// an array; value 3 is maximum_positive_speed.
		const int32_t *values = &constants->axes[axis].maximum_negative_speed;
		for (int value = 0; value < 6; ++value)
		{
			// Both ends are allowed. Negative speeds are stored as magnitudes, so a limit of -42
			// is refused while 42 passes.
			if (values[value] < 0 || values[value] > MAXIMUM_OBSERVER_PHYSICS_VALUE)
			{
				bounded_sprintf(reason, "axis %d value %d is %d, not in [0,%d]", int(axis), value, int(values[value]),
					int(MAXIMUM_OBSERVER_PHYSICS_VALUE));
				return false;
			}
		}
	}
	return true;
}

const observer_physics_constants *load_observer_physics_constants(tag constants_tag)
{
	definition_group *group = &observer_physics_constants_group;
	int32_t index = load_definition(group, constants_tag);
	// A definition that could not be brought to the group's version stays
	// unprocessed: it is as good as missing.
	if (index == NONE || !(get_definition_flags(group, index) & (1u << _definition_postprocessed_bit)))
	{
		report_error_here(_error_data_missing, "observer physics constants missing.");
		return nullptr;
	}
	const auto *constants = static_cast<const observer_physics_constants *>(get_definition(group, index));
	char reason[TEMPORARY_TEXT_SIZE];
	if (!check_observer_physics_constants(constants, reason))
	{
		report_error_here(_error_data_corrupted, "observer physics constants '%s' are damaged: %s.",
			tag_to_string(constants_tag), reason);
		return nullptr;
	}
	return constants;
}

const observer_physics_constants *get_default_observer_physics_constants(void)
{
	return &default_constants;
}
