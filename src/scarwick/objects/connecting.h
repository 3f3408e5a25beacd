// Connector editing: the map's connector lists (chains of scenery marker
// identifiers) while the map is open. The designer builds a connector by
// selecting scenery one object after another; objects are taken out of
// connectors (a connector split in two when the object sat inside it), and
// the lists are written back into the map when it is saved.
//
// The editor holds at most 32 connectors. A map whose connector data is
// larger than that, or whose counts are out of range, is refused with an
// error and its connectors are kept in the map as they were, not edited; a
// split that needs a 33rd record, or the record of a connector being built,
// is refused (the object's marker goes, the two parts stay one connector).
#pragma once

#include <cstdint>

#include "engine/map/mesh_tag.h"

enum
{
	MAXIMUM_CONNECTORS = 32,
	MAXIMUM_MARKERS_PER_CONNECTOR = MAXIMUM_POINTS_PER_MESH_CONNECTOR
};

struct connecting_globals_data
{
	int32_t connecting;
	mesh_connector connectors[MAXIMUM_CONNECTORS];
	int16_t connector_count;
	int16_t unused;
};
static_assert(sizeof(connecting_globals_data) == 2056);

// Start-up: false (reported) when the record could not be made.
bool initialize_connecting(void);
void dispose_connecting(void);
// Document open: false (reported, no connectors taken) when the map's
// connector data does not fit.
bool initialize_connecting_for_new_map(void);
bool start_new_connector(void);
bool is_connecting(void);
void add_object_to_connector(int16_t object_index);
void finish_connector(void);
void remove_all_connectors(void);
void remove_object_from_connectors(int16_t object_index);
int16_t find_connector_with_object(int16_t object_index, int16_t after, int16_t *position);
void remove_selection_from_connectors(void);
bool save_connectors(void);

// The editor's copy, for tests.
const connecting_globals_data *get_connecting_globals(void);
