// The "input" preferences record: whatever the bytes, validation leaves only
// bindings whose device, code and action flag lie inside their tables, so a
// poll over every set reaches no table out of range.
#include <cstdint>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/keyboard.h"
#include "engine/interface/keyboard_configurations.h"
#include "fuzz_support.h"
#include "platform/platform_keyboard.h"

void write_fuzz_seeds(void)
{
	input_preferences record = {};
	default_input_preferences(&record);
	record.sets[1].controls[3] = {_input_device_keyboard, 250, 90, 0x2F};
	byte_swap_data("input", &record, sizeof(record), 1, input_preferences_bs_data);
	add_fuzz_seed("defaults_with_damage", &record, sizeof(record));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool started = []
	{
		initialize_input_devices();
		// Every key down, so every binding is evaluated.
		for (int16_t key = 0; key < PLATFORM_NUMBER_OF_KEYS; ++key) platform_set_key_down(key, true);
		for (int16_t button = 0; button < PLATFORM_NUMBER_OF_MOUSE_BUTTONS; ++button)
			platform_set_mouse_button_down(button, true);
		return true;
	}();
	(void)started;

	input_preferences record = {};
	std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
	byte_swap_data("input", &record, sizeof(record), 1, input_preferences_bs_data);
	validate_input_preferences(&record);
	clear_error();
	for (int16_t set = 0; set < NUMBER_OF_INPUT_SETS; ++set)
	{
		for (const input_control &control : record.sets[set].controls)
		{
			if (!input_control_is_valid(&control)) abort();
			action_queue_entry entry = {};
			if (input_control_is_down(&control))
			{
				if (control.modifiers & _input_control_has_value_flag)
					set_action_flag_value(&entry, control.action_flag, control.modifiers & _input_control_value_mask);
				set_action_flag(&entry, control.action_flag, true);
			}
		}
	}
	return 0;
}
