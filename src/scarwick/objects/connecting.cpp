/*
 * Keeps the editor's own list of the map's connectors, each a row of scenery marker identifiers,
 * and copies it back into the map after an edit. initialize_connecting allocates the list once and
 * initialize_connecting_for_new_map fills it from the open map. A new connector is built in the
 * record just past the counted ones, from start_new_connector through add_object_to_connector to
 * finish_connector, which counts it in. When a map's connectors don't fit, connectors_taken stays
 * false and the map's records are left alone.
 */
#include "scarwick/objects/connecting.h"

#include <algorithm>
#include <cstring>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/connectors.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "scarwick/document/commands.h"
#include "scarwick/objects/object_selection.h"
#include "tag_files/tag_files.h"
#include "scarwick/scarwick_shell.h"

namespace
{
connecting_globals_data *connecting_globals = nullptr;
// False while the open map's connectors did not fit the editor's table: they
// are then left in the map as they were read, and saved unchanged.
bool connectors_taken = false;

connecting_globals_data *globals(void)
{
	vassert(connecting_globals, "connecting_globals");
	return connecting_globals;
}

// The placed connectors follow the editor's lists: the map takes the lists
// and the engine places them again from there, so that what is drawn and what
// is saved are the same lists.
void place_editor_connectors(void)
{
	connecting_globals_data *g = globals();
	// With connectors not taken the list here is empty, and writing it would wipe the map's own
	// records.
	if (!connectors_taken || !mesh_is_loaded()) return;
	set_mesh_connectors(g->connectors, g->connector_count);
	place_connectors();
}

// Closes the gap: with five records, removing index 2 moves 3 and 4 down by one and leaves four.
// Indices found earlier are out of date afterwards.
void remove_record(connecting_globals_data *g, int16_t index)
{
	std::copy(g->connectors + index + 1, g->connectors + g->connector_count, g->connectors + index);
	g->connector_count -= 1;
}

marker_data *scenery_marker_of(int16_t object_index)
{
	const object_data *object = get_object_if_used(object_index);
	if (!object || object->owner != _object_is_scenery) return nullptr;
	return find_object_marker(object_index);
}

bool refuse_when_not_taken(void)
{
	if (connectors_taken) return false;
	report_error_here(_error_data_corrupted, "the map's connectors can't be edited: they don't fit the editor's #%d.",
		int(MAXIMUM_CONNECTORS));
	return true;
}
} // namespace

bool initialize_connecting(void)
{
	get_menu_state_queries()->is_connecting = is_connecting;
	if (connecting_globals) return true;
	connecting_globals =
		static_cast<connecting_globals_data *>(new_checked_pointer_here(sizeof(connecting_globals_data)));
	if (!connecting_globals)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for connecting globals.",
			int(sizeof(connecting_globals_data)));
		return false;
	}
	std::memset(connecting_globals, 0, sizeof(*connecting_globals));
	return true;
}

void dispose_connecting(void)
{
	if (connecting_globals) dispose_and_clear_pointer(connecting_globals);
}

bool initialize_connecting_for_new_map(void)
{
	connecting_globals_data *g = globals();
	// Emptied before the checks, so that a refused map doesn't keep the last map's connectors in
	// the list.
	g->connecting = false;
	g->connector_count = 0;
	connectors_taken = false;
	int32_t count;
	const mesh_connector *records = get_mesh_connectors(&count);
	const mesh_header *header = get_mesh_header();
	// The stored size has to agree with the count, or the copy below could read past the records.
	if (count < 0 || count > MAXIMUM_CONNECTORS || header->connectors_size != count * SIZEOF_STRUCT_MESH_CONNECTOR)
	{
		report_error_here(_error_data_corrupted,
			"the map's #%d connectors (#%d bytes) don't fit the editor's #%d; they are kept as they are.", count,
			header->connectors_size, int(MAXIMUM_CONNECTORS));
		return false;
	}
	// Later loops index marker_identifiers up to point_count, so one count out of range refuses
	// the whole list.
	for (int32_t i = 0; i < count; ++i)
		if (records[i].point_count < 0 || records[i].point_count > MAXIMUM_MARKERS_PER_CONNECTOR)
		{
			report_error_here(_error_data_corrupted,
				"the map's connector #%d has #%d markers; they are kept as they are.", i, records[i].point_count);
			return false;
		}
	std::copy_n(records, count, g->connectors);
	g->connector_count = int16_t(count);
	connectors_taken = true;
	return true;
}

// The new record isn't counted until finish_connector. With the table full nothing starts and the
// answer is false, without an error report.
bool start_new_connector(void)
{
	connecting_globals_data *g = globals();
	vassert(!g->connecting, "!connecting_globals->connecting");
	if (refuse_when_not_taken()) return false;
	if (g->connector_count < MAXIMUM_CONNECTORS)
	{
		std::memset(&g->connectors[g->connector_count], 0, sizeof(mesh_connector));
		g->connecting = true;
	}
	return g->connecting;
}

bool is_connecting(void)
{
	return connecting_globals && connecting_globals->connecting;
}

// Does nothing when no connector is being built, when the object isn't scenery or has no marker,
// or when the record is full. The same marker can be added twice.
void add_object_to_connector(int16_t object_index)
{
	connecting_globals_data *g = globals();
	marker_data *marker = scenery_marker_of(object_index);
	if (!g->connecting || !marker) return;
	mesh_connector &record = g->connectors[g->connector_count];
	if (record.point_count < MAXIMUM_MARKERS_PER_CONNECTOR)
		record.marker_identifiers[record.point_count++] = marker->identifier;
}

void finish_connector(void)
{
	connecting_globals_data *g = globals();
	vassert(g->connecting, "connecting_globals->connecting");
	g->connecting = false;
	// Without markers the record stays uncounted and the next start_new_connector clears it; a
	// single marker is enough to keep it.
	if (g->connectors[g->connector_count].point_count < 1) return;
	// Without a connector definition in the map the connector could not be drawn.
	if (get_mesh_header()->connector_definition_index != NONE)
	{
		// Counted before placing, which sends only counted records to the map.
		g->connector_count += 1;
		place_editor_connectors();
	}
	mark_document_changed();
}

void remove_all_connectors(void)
{
	if (!connecting_globals) return;
	// The connector being built is dropped even if the checks below stop the removal.
	connecting_globals->connecting = false;
	if (refuse_when_not_taken() || connecting_globals->connector_count < 1) return;
	connecting_globals->connector_count = 0;
	reset_data_array(get_connector_data_array());
	place_editor_connectors();
	mark_document_changed();
}

// Answers the first connector past after that holds the object's marker, so passing the last
// answer goes on from there and NONE starts at 0. position gets the first place inside that
// connector and is left alone when nothing is found.
int16_t find_connector_with_object(int16_t object_index, int16_t after, int16_t *position)
{
	connecting_globals_data *g = globals();
	marker_data *marker = scenery_marker_of(object_index);
	if (!marker) return int16_t(NONE);
	for (int16_t c = int16_t(after + 1); c < g->connector_count; ++c)
		for (int16_t k = 0; k < g->connectors[c].point_count; ++k)
			if (g->connectors[c].marker_identifiers[k] == marker->identifier)
			{
				if (position) *position = k;
				return c;
			}
	return int16_t(NONE);
}

void remove_object_from_connectors(int16_t object_index)
{
	connecting_globals_data *g = globals();
	if (!connectors_taken) return;
	bool changed = false;
	int16_t position, a;
	// Each turn takes one occurrence of the marker away, so the search ends.
	while ((a = find_connector_with_object(object_index, int16_t(NONE), &position)) != NONE)
	{
		// The search starts from the first connector each time, because a removal renumbers the
		// records and a split adds one that may hold the marker again.
		mesh_connector &record = g->connectors[a];
		int16_t n = record.point_count;
		changed = true;
		if (n == 1)
		{
			remove_record(g, a);
		}
		else if (position > 0 && position < n - 1 && (g->connector_count >= MAXIMUM_CONNECTORS || g->connecting))
		{
			// The far part would need a record of its own: none is free while
			// all are in use, and the one past the last belongs to the
			// connector being built. The split is refused; the marker goes and
			// the two parts stay joined, so no other marker is lost.
			report_error_here(
				_error_array_full, "connector #%d can't be split: no connector is free; its two parts stay joined.", a);
			std::copy(record.marker_identifiers + position + 1, record.marker_identifiers + n,
				record.marker_identifiers + position);
			record.marker_identifiers[n - 1] = 0;
			record.point_count = int16_t(n - 1);
		}
		else if (position > 0 && position < n - 1)
		{
			// An inner marker cuts the connector in two. Taking 7 from 4, 7, 9, 12 has position 1
			// and n 4: the new record gets 4 - 1 - 1 = 2 markers, 9 and 12, and the old one keeps
			// 4.
			mesh_connector &split = g->connectors[g->connector_count];
			std::memset(&split, 0, sizeof(split));
			split.point_count = int16_t(n - position - 1);
			std::copy_n(record.marker_identifiers + position + 1, split.point_count, split.marker_identifiers);
			g->connector_count += 1;
			std::fill(record.marker_identifiers + position, record.marker_identifiers + n, int16_t(0));
			record.point_count = position;
		}
		else
		{
			// The first or last marker goes without a split: 4, 7, 9 without 4 becomes 7, 9. For
			// the last one the copied range is empty, and only the count and the freed place
			// change.
			std::copy(record.marker_identifiers + position + 1, record.marker_identifiers + n,
				record.marker_identifiers + position);
			record.marker_identifiers[n - 1] = 0;
			record.point_count = int16_t(n - 1);
		}
	}
	// Done once, after all occurrences are gone, since placing works from the whole list.
	if (changed) place_editor_connectors();
}

void remove_selection_from_connectors(void)
{
	const data_array *objects = get_object_data_array();
	for (int16_t i = 0; objects->count != NONE && i < objects->count; ++i)
	{
		const object_data *object = get_object_if_used(i);
		if (!object || !(object->flags & _object_selected_flag) || object->owner != _object_is_scenery) continue;
		if (!find_object_marker(i)) continue;
		remove_object_from_connectors(i);
		mark_document_changed();
	}
}

bool save_connectors(void)
{
	connecting_globals_data *g = globals();
	// Answers true because nothing needs writing: the map still has its records as they were read.
	if (!connectors_taken) return true;
	if (!set_mesh_connectors(g->connectors, g->connector_count))
	{
		tag_index index = get_mesh_tag_index();
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for connectors for %s.",
			int(g->connector_count) * int(SIZEOF_STRUCT_MESH_CONNECTOR),
			index == NONE ? "<no map>" : tag_file_get_name(index));
		return false;
	}
	place_connectors();
	return true;
}

const connecting_globals_data *get_connecting_globals(void)
{
	return connecting_globals;
}
