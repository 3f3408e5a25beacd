/*
 * Gathers the dormant projectiles of one type into a local list of object indexes, then works on
 * their invisible flags through that list. The list is rebuilt on each run and nothing is kept
 * between runs. Both reveal flags may be set on one action: the random choice comes second, so it
 * hides again all but one of what the full reveal has just shown.
 */
#include "map_actions/procedures/dormant_projectile_action_proc.h"

#include "cseries/formatting.h"
#include "engine/data/data.h"
#include "engine/map/objects.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag TYPE_FIELD = four_cc("type");
inline constexpr tag REVEAL_ALL_FIELD = four_cc("real");
inline constexpr tag REVEAL_ONE_AT_RANDOM_FIELD = four_cc("rera");

const map_action_parameter_expectation dormant_projectile_parameters[] = {{TYPE_FIELD, _parameter_field_name, 1},
	{REVEAL_ALL_FIELD, _parameter_flag, int16_t(NONE)}, {REVEAL_ONE_AT_RANDOM_FIELD, _parameter_flag, int16_t(NONE)}};

// The first objects of that type, in object order.
int16_t collect_dormant_projectiles(tag projectile_tag, int16_t *objects)
{
	data_array *array = get_object_data_array();
	int16_t found = 0;
	// The limit of 16 is tested before each object, so the caller's array can't overflow; further
	// matches are ignored.
	for (int32_t i = 0; i < array->count && found < MAXIMUM_DORMANT_PROJECTILE_ACTION_OBJECTS; ++i)
	{
		const object_data *object = get_object_if_used(int16_t(i));
		if (object && object_is_dormant_projectile_of_type(object, projectile_tag)) objects[found++] = int16_t(i);
	}
	return found;
}

// An object that must stay hidden whenever its shape is set keeps hiding.
void reveal(object_data *object)
{
	if (!(object->second_flags & _object_stays_invisible_flag)) object->flags &= ~uint32_t(_object_invisible_flag);
}

void reveal_all(int16_t index, const int16_t *objects, int16_t count)
{
	map_action_debug_message(index, "revealing %d objects", int(count));
	for (int16_t n = 0; n < count; ++n) reveal(get_object(objects[n]));
}

// The script's random choice comes from the game's generator, so every
// machine of a network game reveals the same one.
void reveal_one_at_random(int16_t index, const int16_t *objects, int16_t count)
{
	// Scales 16 random bits to the range 0 to count - 1 without a division. With 5 objects, 0x8000
	// gives 163840 >> 16 = 2, and the highest value, 0xFFFF, gives 4.
	int16_t chosen = int16_t((int32_t(count) * int32_t(global_random() & 0xFFFF)) >> 16);
	// The number shown is a position in the collected list, not an object index.
	map_action_debug_message(index, "revealing object %d", int(chosen));
	for (int16_t n = 0; n < count; ++n)
	{
		object_data *object = get_object(objects[n]);
		if (n == chosen)
			reveal(object);
		else
			object->flags |= _object_invisible_flag;
	}
}
}

int32_t dormant_projectile_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, dormant_projectile_parameters, int32_t(number_of_elements(dormant_projectile_parameters))))
		return 0;
	int32_t projectile_tag;
	if (!get_map_action_long_parameter(index, TYPE_FIELD, _parameter_field_name, &projectile_tag, 0))
	{
		map_action_debug_message(index, "no projectile type found!");
		return 0;
	}
	if (!check_projectile_tag(index, TYPE_FIELD, tag(projectile_tag))) return 0;
	int16_t objects[MAXIMUM_DORMANT_PROJECTILE_ACTION_OBJECTS];
	int16_t count = collect_dormant_projectiles(tag(projectile_tag), objects);
	map_action_debug_message(index, "found %d objects of type %s", int(count), tag_to_string(tag(projectile_tag)));
	int32_t result = 0;
	// Revealing all counts as a success even when the list is empty.
	if (map_action_has_flag(index, REVEAL_ALL_FIELD))
	{
		reveal_all(index, objects, count);
		result = _map_action_execution_succeeded_flag;
	}
	// With an empty list there is nothing to choose, so the result stays as the first branch left
	// it.
	if (map_action_has_flag(index, REVEAL_ONE_AT_RANDOM_FIELD) && count > 0)
	{
		reveal_one_at_random(index, objects, count);
		result = _map_action_execution_succeeded_flag;
	}
	return result;
}
