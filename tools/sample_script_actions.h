// The actions of a sample map's script, made on the open map from a table:
// what the scripted sample maps share (tools/sample_map, tools/sample_pursuits_map).
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

// One action of a sample map's script, started with no trigger delay.
struct sample_script_action
{
	const char *name;
	tag type;
	uint32_t flags;
	int16_t deactivation_mode;
};
// New actions on the open map, one for each entry, in order; their indices
// and identifiers. False when the map can take no more.
bool new_sample_script_actions(const sample_script_action *actions, int32_t count, int16_t *index, int16_t *id);
