// The stored map actions: whatever bytes a map's action section holds, the
// loader either refuses them through the error manager or takes actions whose
// every parameter the store can walk, search, resize and save again, and
// whose saved form loads back to the same bytes, identifiers included; a copy
// made then takes an identifier of its own, so the map still saves and loads.
// Each input is a two-byte big-endian action count followed by the section.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cseries/memory.h"
#include "fuzz_support.h"
#include "map_actions/map_actions.h"

namespace
{
void start_map_actions(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	initialize_map_actions();
}

std::vector<uint8_t> saved_actions(int32_t *count)
{
	int32_t size = 0;
	uint8_t *block = build_map_actions_for_saving(count, &size);
	if (!block) std::abort();
	std::vector<uint8_t> bytes(block, block + size);
	dispose_checked_pointer_here(block);
	return bytes;
}

void exercise_actions(void)
{
	for (int16_t index = 0; index < get_map_action_count(); ++index)
	{
		if (!get_map_action_if_used(index)) continue;
		get_map_action_name(index);
		map_action_parameter_iterator iterator;
		new_map_action_parameter_iterator(
			&iterator, index, _map_action_iterator_include_empty_flag, tag(NONE), int16_t(NONE));
		map_action_parameter parameter;
		while (map_action_parameter_iterator_next(&iterator, &parameter)) get_map_action_parameter_data(&parameter);
		int32_t values[16];
		get_map_action_parameter_array(index, tag(NONE), _parameter_integer, values, 16);
		world_point3d point;
		get_map_action_point3d_parameter(index, tag(NONE), &point, 0);
		if (get_map_action(index)->parameter_count > 0)
		{
			get_map_action_parameter(&parameter, index, 0);
			append_map_action_parameter_elements(&parameter, 1, nullptr);
		}
	}
	offset_map_action_points(1000, -1000);

	int32_t count = 0;
	std::vector<uint8_t> first = saved_actions(&count);
	if (!load_map_actions(count, int32_t(first.size()), first.data(), true)) std::abort();
	int32_t again_count = 0;
	if (saved_actions(&again_count) != first || again_count != count) std::abort();
	if (count > 0 && new_map_action(0) != NONE)
	{
		std::vector<uint8_t> with_copy = saved_actions(&count);
		if (!load_map_actions(count, int32_t(with_copy.size()), with_copy.data(), true)) std::abort();
	}
}
}

void write_fuzz_seeds(void)
{
	start_map_actions();
	initialize_map_actions_for_new_map();
	int16_t a = new_map_action(int16_t(NONE)), b = new_map_action(int16_t(NONE));
	set_map_action_name(a, "first");
	set_map_action_name(b, "second");
	int32_t numbers[] = {1, -2, 3};
	set_map_action_parameter(a, four_cc("coun"), _parameter_integer, 3, numbers);
	world_point2d point = {512, 1024};
	set_map_action_parameter(b, four_cc("wher"), _parameter_world_point2d, 1, &point);
	int16_t identifier = get_map_action_identifier(a);
	set_map_action_parameter(b, MAP_ACTION_LINK_FIELD, _parameter_action_identifier, 1, &identifier);
	int32_t count = 0;
	std::vector<uint8_t> bytes = saved_actions(&count);
	bytes.insert(bytes.begin(), {uint8_t(count >> 8), uint8_t(count)});
	add_fuzz_seed("two_actions", bytes.data(), bytes.size());
	dispose_map_actions_for_map();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 || size > PARAMETER_BUFFER_SIZE + 64 * 64) return 0;
	start_map_actions();
	initialize_map_actions_for_new_map();
	int32_t count = int16_t(data[0] << 8 | data[1]);
	if (load_map_actions(count, int32_t(size - 2), data + 2, true)) exercise_actions();
	clear_error();
	dispose_map_actions_for_map();
	return 0;
}
