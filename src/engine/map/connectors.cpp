/*
 * Ties scenery objects together in chains of points, blocks the mesh cells along their links, and
 * gives the chains back as marker lists for saving. place_connectors finds the objects of the
 * map's lists through the scenery markers and hands them to new_connector, which can also be
 * called directly at run time. update_connectors then follows the objects and drops points whose
 * object has gone, while mark_connector_mesh_cells sets or clears the cells. The definition must
 * be loaded before connectors are made, and connectors_globals ties the slots to the map's lists
 * from placing to saving.
 */
#include "engine/map/connectors.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"

namespace
{
// What saving needs beside the slots: which list of the map each connector
// came from, and the markers behind connectors made at run time.
struct connectors_globals_data
{
	// Set by place_connectors even when the map has no connector definition, so that saving still
	// returns the map's lists.
	bool placed;
	int16_t source_list[MAXIMUM_CONNECTORS_PER_MAP]; // NONE: made at run time
	// This array, source_list and marker_count go by connector slot, while list_deleted and
	// list_markers_found go by position in the map's lists; the two numbers can differ once a list
	// yields no connector.
	int16_t marker_identifiers[MAXIMUM_CONNECTORS_PER_MAP][MAXIMUM_POINTS_PER_CONNECTOR];
	int16_t marker_count[MAXIMUM_CONNECTORS_PER_MAP];
	// A list of the map whose connector was deleted is not stored again.
	bool list_deleted[MAXIMUM_CONNECTORS_PER_MAP];
	// Bit k: identifier k of the list had its marker when the map opened;
	// one whose marker has gone since is not stored again.
	uint32_t list_markers_found[MAXIMUM_CONNECTORS_PER_MAP];
};

connectors_globals_data connectors_globals = {};

// Definitions whose postprocess succeeded; a refused one is dropped again.
bool connector_definition_usable[MAXIMUM_CONNECTOR_DEFINITIONS] = {};

data_array connector_array = {"connectors", 0, MAXIMUM_CONNECTORS_PER_MAP, SIZEOF_STRUCT_CONNECTOR_DATA, 0};

definition_group connector_definition_group = {"connector definitions", CONNECTOR_DEFINITION_GROUP_TAG,
	CONNECTOR_DEFINITION_VERSION, MAXIMUM_CONNECTOR_DEFINITIONS, SIZEOF_STRUCT_CONNECTOR_DEFINITION,
	connector_definition_references, postprocess_connector_definition, nullptr, nullptr, connector_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};

connector_definition make_default_connector_definition(void)
{
	connector_definition definition = {};
	definition.collection_reference_tag = tag(NONE);
	definition.sequence = int16_t(NONE);
	definition.attach_height = CONNECTOR_ATTACH_HEIGHT_ONE;
	definition.piece_length = DEFAULT_CONNECTOR_PIECE_LENGTH;
	definition.second_sequence = int16_t(NONE);
	return definition;
}

const connector_definition default_connector_definition = make_default_connector_definition();

connector_data *connector_of(int16_t connector_index)
{
	return static_cast<connector_data *>(get_datum(&connector_array, connector_index));
}

// The scenery marker of that identifier, or of that object; NULL when none
// (and without a map).
marker_data *find_scenery_marker(int16_t identifier)
{
	if (!mesh_is_loaded()) return nullptr;
	marker_data *markers;
	int32_t count = get_markers(_marker_scenery, &markers);
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].identifier == identifier) return &markers[i];
	return nullptr;
}

marker_data *find_scenery_marker_of_object(int16_t object_index, int16_t object_identifier)
{
	if (!mesh_is_loaded()) return nullptr;
	marker_data *markers;
	int32_t count = get_markers(_marker_scenery, &markers);
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].object_index == object_index && markers[i].object_identifier == object_identifier)
			return &markers[i];
	return nullptr;
}

const object_data *live_object(int16_t object_index, int16_t object_identifier)
{
	if (object_index == NONE) return nullptr;
	// A slot may since have passed to another object, so the index counts only together with the
	// identifier stored beside it.
	const object_data *object = get_object_if_used(object_index);
	return object && object->identifier == object_identifier ? object : nullptr;
}

world_point2d point_of(const connector_point &point)
{
	return {point.x, point.y};
}

bool mark_cell_on_segment(int32_t x, int32_t y, const world_point2d *, const world_point2d *, void *data)
{
	// The change is announced only when cells are cleared, since notify is passed as the opposite
	// of set.
	bool set = *static_cast<bool *>(data);
	mark_mesh_cell_connector_flag(x, y, set, !set);
	return false;
}

void unmark_segment(const connector_point &from, const connector_point &to)
{
	// Uses the coordinates stored in the points, which update_connectors keeps fresh, because the
	// object of a dropped point can no longer be asked for its place.
	world_point2d p0 = point_of(from), p1 = point_of(to);
	mark_mesh_cells_on_segment(&p0, &p1, false);
}

// Drops point n of the connector: the links into and out of it go, with the
// cells along them unblocked, and the later points move down.
void drop_connector_point(int16_t connector_index, connector_data *connector, int16_t n)
{
	int16_t count = connector->point_count;
	connector_point *points = connector->points;
	// Neighbours wrap round, because a linked last point leads to point 0. With 3 points, dropping
	// 0 gives previous 2 and next 1; dropping 2 gives 1 and 0. A lone point is its own neighbour,
	// which the tests against n below leave alone.
	int16_t previous = int16_t(n == 0 ? count - 1 : n - 1);
	int16_t next = int16_t(n == count - 1 ? 0 : n + 1);
	if (previous != n && (points[previous].flags & _connector_point_linked_flag))
	{
		// The link is cleared and not passed on to the next point, so the chain stays open where
		// the point was.
		points[previous].flags &= ~uint32_t(_connector_point_linked_flag);
		unmark_segment(points[previous], points[n]);
	}
	if (next != n && (points[n].flags & _connector_point_linked_flag))
	{
		points[n].flags &= ~uint32_t(_connector_point_linked_flag);
		unmark_segment(points[n], points[next]);
	}
	// With 4 points and n of 1, 4 - 1 - 1 = 2 points move: 2 and 3 become 1 and 2. For the last
	// point nothing moves.
	std::memmove(&points[n], &points[n + 1], sizeof(connector_point) * size_t(count - n - 1));
	connector->point_count = int16_t(count - 1);

	// The markers of connectors made at run time move with their points.
	if (connectors_globals.source_list[connector_index] == NONE)
	{
		int16_t *ids = connectors_globals.marker_identifiers[connector_index];
		int16_t &ids_count = connectors_globals.marker_count[connector_index];
		if (n < ids_count)
		{
			std::memmove(&ids[n], &ids[n + 1], sizeof(int16_t) * size_t(ids_count - n - 1));
			ids_count -= 1;
		}
	}
}
} // namespace

// Lifecycle -------------------------------------------------------------------

void initialize_connectors(void)
{
	if (!connector_definition_group.definitions) initialize_definition_group(&connector_definition_group);
	if (!connector_array.data) allocate_data_array(&connector_array);
}

bool initialize_connectors_for_new_map(void)
{
	if (connector_array.count != NONE) invalidate_data_array(&connector_array);
	initialize_data_array(&connector_array);
	initialize_definition_group_for_new_map(&connector_definition_group);
	connectors_globals = {};
	return true;
}

void dispose_connectors_for_map(void)
{
	// The tests let this run before initialize_connectors has allocated anything, and again after
	// the array was closed.
	if (connector_array.data && connector_array.count != NONE) invalidate_data_array(&connector_array);
	if (connector_definition_group.definitions) dispose_definition_group_for_map(&connector_definition_group);
	connectors_globals = {};
}

definition_group *get_connector_definition_group(void)
{
	return &connector_definition_group;
}

data_array *get_connector_data_array(void)
{
	return &connector_array;
}

void place_connectors(void)
{
	if (!mesh_is_loaded() || connector_array.count == NONE) return;
	const mesh_header *header = get_mesh_header();
	// Placing again starts over from the map's lists.
	reset_data_array(&connector_array);
	connectors_globals = {};
	connectors_globals.placed = true;
	int32_t count;
	const mesh_connector *records = get_mesh_connectors(&count);
	// Bit k is set for each identifier that has a marker now: with markers for places 0 and 2 the
	// mask is 1 + 4 = 5. One 32-bit mask per list allows at most 32 points.
	for (int32_t i = 0; i < count && i < MAXIMUM_CONNECTORS_PER_MAP; ++i)
		for (int16_t k = 0; k < std::min<int16_t>(records[i].point_count, MAXIMUM_POINTS_PER_CONNECTOR); ++k)
			if (find_scenery_marker(records[i].marker_identifiers[k]))
				connectors_globals.list_markers_found[i] |= uint32_t(1) << k;
	// Without a definition no connector is made, but the masks and the placed flag already let
	// saving keep the lists.
	if (header->connector_definition_index == NONE) return;
	for (int32_t i = 0; i < count && i < MAXIMUM_CONNECTORS_PER_MAP; ++i)
	{
		// new_connector marks its slot as made at run time, so the list number must be written
		// after it returns. The markers need their objects by now: a list in which none has one
		// yields no connector.
		int16_t index = new_connector_from_map_data(header->connector_definition_index, &records[i]);
		if (index != NONE) connectors_globals.source_list[index] = int16_t(i);
	}
}

// Definitions -----------------------------------------------------------------

bool postprocess_connector_definition(definition_group *, int32_t definition_index, tag_index, void *definition)
{
	auto *connector = static_cast<connector_definition *>(definition);
	// Stays false on each early return below; load_connector_definition reads it to tell a refused
	// definition from a usable one.
	connector_definition_usable[definition_index] = false;
	connector->collection_reference_index = connector->collection_index = connector->shading_block_index =
		int16_t(NONE);
	// A piece length of 0 would cut a segment into endless pieces.
	if (connector->piece_length <= 0)
	{
		report_error_here(
			_error_data_corrupted, "connector definition has a piece length of #%d.", connector->piece_length);
		return false;
	}
	int16_t reference_index = load_collection_reference(connector->collection_reference_tag);
	if (reference_index == NONE) return false;
	const collection_reference_definition *reference = get_collection_reference_definition(reference_index);
	connector->collection_reference_index = reference_index;
	connector->collection_index = reference->collection_index;
	connector->shading_block_index = reference->shading_table_indexes[0];
	int32_t sequences = get_collection_sequence_count(reference->collection_index);
	// Valid sequences run from 0 to the count less one: of 4 sequences, 3 passes and 4 is refused,
	// and so is a negative number.
	auto exists = [sequences](int16_t sequence) { return sequence >= 0 && sequence < sequences; };
	if (!exists(connector->sequence) || !exists(connector->second_sequence))
	{
		report_error_here(_error_data_corrupted, "connector definition names sequences #%d and #%d of #%d.",
			connector->sequence, connector->second_sequence, sequences);
		return false;
	}
	connector_definition_usable[definition_index] = true;
	return true;
}

void connector_definition_references(void *, void *, void *definition, definition_reference_visitor visitor)
{
	auto *connector = static_cast<connector_definition *>(definition);
	visitor(
		COLLECTION_REFERENCE_GROUP_TAG, connector->collection_reference_tag, &connector->collection_reference_tag, 0);
}

int16_t load_connector_definition(tag subgroup_tag)
{
	// An index returned from here has passed postprocessing, so its shading block and sequences
	// are filled in and checked; otherwise the result is NONE.
	if (subgroup_tag == tag(NONE) || connector_definition_group.count == NONE) return int16_t(NONE);
	int32_t index = load_definition(&connector_definition_group, subgroup_tag);
	if (index == NONE) return int16_t(NONE);
	if (!connector_definition_usable[index])
	{
		remove_definition(&connector_definition_group, index);
		return int16_t(NONE);
	}
	return int16_t(index);
}

connector_definition *get_connector_definition(int16_t definition_index)
{
	return static_cast<connector_definition *>(get_definition(&connector_definition_group, definition_index));
}

const connector_definition *get_default_connector_definition(void)
{
	return &default_connector_definition;
}

int16_t get_connector_definition_default_index(int32_t)
{
	return int16_t(NONE);
}

// Connectors ------------------------------------------------------------------

int16_t new_connector(const new_connector_data *request)
{
	if (request->definition_index == NONE) return int16_t(NONE);
	int16_t count = request->point_count;
	// The range test must precede the search, which reads that many points. A count of 0 passes it
	// but is refused next, as it holds no object.
	if (count < 0 || count > MAXIMUM_POINTS_PER_CONNECTOR) return int16_t(NONE);
	bool any =
		std::any_of(request->points, request->points + count, [](const auto &p) { return p.object_index != NONE; });
	if (!any) return int16_t(NONE);
	int32_t slot = new_datum(&connector_array);
	if (slot == NONE) return int16_t(NONE);
	auto connector_index = int16_t(slot);

	connector_data *connector = connector_of(connector_index);
	connector->definition_index = request->definition_index;
	connector->shading_block_index = get_connector_definition(request->definition_index)->shading_block_index;
	connector->point_count = count;
	std::memset(connector->points, 0, sizeof(connector->points));
	connectors_globals.source_list[connector_index] = int16_t(NONE);
	connectors_globals.marker_count[connector_index] = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		connector_point &point = connector->points[n];
		point.object_index = request->points[n].object_index;
		// A point without an object breaks the chain on both sides. For object, NONE, object,
		// object the first point is linked and then unlinked again by the second, the third stays
		// linked, and the fourth is cleared after the loop, so only the link from third to fourth
		// remains.
		if (point.object_index == NONE)
		{
			point.flags &= ~uint32_t(_connector_point_linked_flag);
			if (n > 0) connector->points[n - 1].flags &= ~uint32_t(_connector_point_linked_flag);
			point.object_identifier = int16_t(NONE);
		}
		else
		{
			point.flags |= _connector_point_linked_flag;
			point.object_identifier = request->points[n].object_identifier;
			if (const object_data *object = live_object(point.object_index, point.object_identifier))
				point.x = object->location.location.x, point.y = object->location.location.y;
		}
		// A marker whose object_index is NONE could match a point without an object; the test
		// below keeps its identifier out of the saved ones.
		const marker_data *marker = find_scenery_marker_of_object(point.object_index, point.object_identifier);
		int16_t &ids = connectors_globals.marker_count[connector_index];
		if (marker && point.object_index != NONE)
			connectors_globals.marker_identifiers[connector_index][ids++] = marker->identifier;
	}
	// A flag here would mean a link back to point 0, as mark_connector_mesh_cells wraps round, so
	// connectors start as open chains. Their cells are not marked here; that is a separate call.
	if (count > 0) connector->points[count - 1].flags &= ~uint32_t(_connector_point_linked_flag);
	return connector_index;
}

int16_t new_connector_from_map_data(int16_t definition_index, const mesh_connector *record)
{
	if (record->point_count < 0 || record->point_count > MAXIMUM_POINTS_PER_CONNECTOR)
	{
		report_error_here(_error_data_corrupted, "connector of #%d points (at most #%d).", record->point_count,
			MAXIMUM_POINTS_PER_CONNECTOR);
		return int16_t(NONE);
	}
	new_connector_data request = {};
	request.definition_index = definition_index;
	request.point_count = record->point_count;
	for (int16_t n = 0; n < record->point_count; ++n)
	{
		// A missing marker still takes its place as a point of NONE, so that new_connector breaks
		// the chain there instead of linking its two neighbours.
		const marker_data *marker = find_scenery_marker(record->marker_identifiers[n]);
		request.points[n].object_index = marker ? marker->object_index : int16_t(NONE);
		request.points[n].object_identifier = marker ? marker->object_identifier : int16_t(NONE);
	}
	return new_connector(&request);
}

void delete_connector(int16_t connector_index)
{
	// The list is noted before the slot is given up, so that saving leaves it out. The cells are
	// not touched: mark_connector_mesh_cells needs the connector and its links, so clearing must
	// come before this call.
	int16_t list = connectors_globals.source_list[connector_index];
	if (list != NONE) connectors_globals.list_deleted[list] = true;
	delete_datum(&connector_array, connector_index);
}

connector_data *get_connector(int16_t connector_index)
{
	return connector_of(connector_index);
}

void update_connectors(void)
{
	if (!connector_array.data || connector_array.count == NONE) return;
	for (int32_t c = 0; c < connector_array.maximum_count; ++c)
	{
		auto *connector = static_cast<connector_data *>(get_datum_if_used(&connector_array, c));
		if (!connector) continue;
		// Runs from last to first because dropping a point moves the later ones down. If 2 of 4
		// goes, old point 3 lands in place 2, already visited, and the loop goes on at 1; counting
		// up would skip it.
		for (int16_t n = int16_t(connector->point_count - 1); n >= 0; --n)
		{
			connector_point &point = connector->points[n];
			if (const object_data *object = live_object(point.object_index, point.object_identifier))
			{
				point.x = object->location.location.x;
				point.y = object->location.location.y;
			}
			else
				drop_connector_point(int16_t(c), connector, n);
		}
	}
}

// Cell marking ----------------------------------------------------------------

void mark_connector_mesh_cells(int16_t connector_index, bool set)
{
	const connector_data *connector = connector_of(connector_index);
	for (int16_t n = 0; n < connector->point_count; ++n)
	{
		const connector_point &point = connector->points[n];
		if (!(point.flags & _connector_point_linked_flag)) continue;
		// A linked last point leads to the first: with 3 points, n of 2 gives 0.
		const connector_point &next = connector->points[n + 1 == connector->point_count ? 0 : n + 1];
		const object_data *from = live_object(point.object_index, point.object_identifier);
		const object_data *to = live_object(next.object_index, next.object_identifier);
		// Both ends must be alive, since the line runs between the objects' present places and not
		// the stored ones.
		if (!from || !to) continue;
		world_point2d p0 = {from->location.location.x, from->location.location.y};
		world_point2d p1 = {to->location.location.x, to->location.location.y};
		mark_mesh_cells_on_segment(&p0, &p1, set);
	}
}

void mark_mesh_cells_on_segment(const world_point2d *p0, const world_point2d *p1, bool set)
{
	for_each_mesh_cell_on_line(p0, p1, mark_cell_on_segment, &set);
}

void mark_mesh_cell_connector_flag(int32_t x, int32_t y, bool set, bool notify)
{
	// A line may run past the map's edge; cells outside are ignored.
	if (x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height()) return;
	mesh_cell *cell = get_mesh_cell(x, y);
	if (set)
		cell->flags |= _mesh_cell_blocked_by_scenery_flag;
	else
		cell->flags &= uint16_t(~_mesh_cell_blocked_by_scenery_flag);
	if (notify) notify_mesh_cell_blocking_changed(x, y);
}

// Saving ------------------------------------------------------------------------

bool get_connector_records_for_saving(mesh_connector *records, int32_t maximum, int32_t *count)
{
	*count = 0;
	// False, with a count of 0, means that nothing was placed or no mesh is loaded; an empty
	// result after placing returns true.
	if (!connectors_globals.placed || !mesh_is_loaded()) return false;
	int32_t list_count;
	const mesh_connector *lists = get_mesh_connectors(&list_count);
	// The map's lists in their order, without the markers deleted since and
	// without those whose connector was deleted.
	for (int32_t i = 0; i < list_count && *count < maximum; ++i)
	{
		// Lists past the maximum never became connectors, so they have no deletion record and are
		// kept.
		if (i < MAXIMUM_CONNECTORS_PER_MAP && connectors_globals.list_deleted[i]) continue;
		mesh_connector record = {};
		int16_t n = std::clamp<int16_t>(lists[i].point_count, 0, MAXIMUM_POINTS_PER_CONNECTOR);
		for (int16_t k = 0; k < n; ++k)
		{
			// Only a marker that was there at placing and is gone now counts as deleted. For
			// identifiers 7, 8, 9 with a mask of 3, the first two had markers; if 8 has since
			// gone, it is dropped, while 9, which never had one, is kept, and the record holds 7
			// and 9.
			int16_t identifier = lists[i].marker_identifiers[k];
			const marker_data *marker = find_scenery_marker(identifier);
			bool deleted = !marker && i < MAXIMUM_CONNECTORS_PER_MAP &&
				(connectors_globals.list_markers_found[i] & (uint32_t(1) << k));
			if (!deleted) record.marker_identifiers[record.point_count++] = identifier;
		}
		for (int16_t k = record.point_count; k < MAXIMUM_POINTS_PER_CONNECTOR; ++k) record.marker_identifiers[k] = 0;
		// A list left without identifiers is not stored. A full output array ends both loops, and
		// the result is still true.
		if (record.point_count > 0) records[(*count)++] = record;
	}
	// Then the connectors made while the map was open.
	for (int32_t c = 0; c < connector_array.maximum_count && *count < maximum; ++c)
	{
		// The slot is tested first, because source_list means something only for a used one.
		// Connectors that came from a list were handled above and would otherwise be stored twice.
		if (!get_datum_if_used(&connector_array, c) || connectors_globals.source_list[c] != NONE) continue;
		mesh_connector record = {};
		record.point_count = connectors_globals.marker_count[c];
		std::copy_n(connectors_globals.marker_identifiers[c], record.point_count, record.marker_identifiers);
		if (record.point_count > 0) records[(*count)++] = record;
	}
	return true;
}
