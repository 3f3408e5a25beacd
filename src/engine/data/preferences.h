// Settings blocks remembered between runs. Each owner describes its block once
// with a static `preferences_definition`; the block is stored big-endian as a
// tag of the group "pref" (kept in the folder "preferences") named after the
// block. A stored block of another version or size, or one its validate
// procedure rejects, is replaced by defaults without a message; the log says
// why.
#pragma once

#include <cstdint>

#include "cseries/byte_swapping.h"

enum
{
	PREFERENCES_NAME_LENGTH = 32
};

inline constexpr int32_t PREFERENCES_VERSION_CODE = 0x4545;

typedef void (*preferences_defaults_procedure)(void *block);
// May repair the block in place (after conversion to memory order); false
// rejects it for the defaults.
typedef bool (*preferences_validate_procedure)(void *block);

// Declared statically by the owner with everything up to `version_code`
// filled in.
struct preferences_definition
{
	char name[PREFERENCES_NAME_LENGTH];
	int32_t size;
	int16_t version;
	preferences_defaults_procedure defaults;
	preferences_validate_procedure validate;
	const bs_data *byte_swap_definition;
	int32_t version_code;

	// The block in memory while loaded.
	void *loaded_data = nullptr;
};

void *load_preferences(preferences_definition *preferences);
void save_preferences(preferences_definition *preferences);
void dispose_preferences(preferences_definition *preferences);
