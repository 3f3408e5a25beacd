/*
 * Turns the marker and palette lists of the loaded map into things of the world, and searches,
 * numbers, sorts and byte-swaps those lists. The lists belong to the mesh and are fetched again
 * for each operation; what is kept here is the type table and the procedures installed over it.
 * Work on a type goes to the installed procedure first, then to the row's own, then to a default.
 * initialize_markers must have run before the lists or rows are used, while the byte-swapping
 * functions work without it.
 */
#include "engine/map/markers.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animations.h"
#include "engine/map/models.h"

namespace
{
// Every operation asserts that start-up made the record; it holds nothing else.
struct marker_globals_data
{
	uint8_t reserved[48];
};

// Doubles as the sign that start-up has run: null until initialize_markers succeeds.
marker_globals_data *marker_globals = nullptr;

// The Observer row's addition: the observer needs no definition.
void add_observer_palette_entry(marker_palette_entry *entry)
{
	entry->definition_index = int16_t(NONE);
}

// Rows 0, 3, 5 and 10 show their markers as the editor's placeholder objects;
// the others make the things of their subsystems. Rows waiting for a
// subsystem name it and are filled in when it is built.
marker_type_definition marker_type_definitions[NUMBER_OF_MARKER_TYPES] = {
	{tag(NONE), "Observer", add_observer_palette_entry, nullptr, nullptr, nullptr, "the editor's marker placeholders"},
	{four_cc("scen"), "Scenery", nullptr, nullptr, nullptr, nullptr, "scenery and world objects"},
	{tag(NONE), "Unused", nullptr, nullptr, nullptr, nullptr, nullptr},
	{four_cc("unit"), "Unit", nullptr, nullptr, nullptr, nullptr, "the editor's unit placeholders"},
	{tag(NONE), "Unused", nullptr, nullptr, nullptr, nullptr, nullptr},
	{four_cc("amso"), "Sound Source", nullptr, nullptr, nullptr, marker_short_user_data_bs_data,
		"ambient sounds and the editor's marker placeholders"},
	{four_cc("mode"), "Model", add_model_palette_entry, new_model_from_marker, delete_model,
		marker_short_user_data_bs_data, nullptr},
	{tag(NONE), "Unused", nullptr, nullptr, nullptr, nullptr, nullptr},
	{tag(NONE), "Unused", nullptr, nullptr, nullptr, nullptr, nullptr},
	{four_cc("proj"), "projectile", nullptr, nullptr, nullptr, nullptr, "projectiles"},
	{four_cc("lpgr"), "local projectile group", nullptr, nullptr, nullptr, nullptr,
		"local projectile groups and the editor's marker placeholders"},
	{four_cc("anim"), "model animation", add_model_animation_palette_entry, new_model_animation_from_marker,
		delete_model_animation, nullptr, nullptr},
};

// Procedures a higher layer installs in a row (the simulation's units); they
// take the place of the row's own.
installed_marker_procedures installed_procedures[NUMBER_OF_MARKER_TYPES];

void check_marker_globals(void)
{
	vassert(marker_globals, "marker_globals");
}

// The range check comes before the table is indexed. Callers such as get_markers drop the result
// and want just the checks.
const marker_type_definition *get_row(int16_t type)
{
	check_marker_globals();
	if (type < 0 || type >= NUMBER_OF_MARKER_TYPES)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "marker type #%d isn't in [0,%d)", type, int(NUMBER_OF_MARKER_TYPES));
		vhalt(reason);
	}
	return &marker_type_definitions[type];
}

void warn_unusable_type(const marker_type_definition *row, const char *what)
{
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "'%s' marker type can't be used for '%s'", row->name, what);
	report_assertion_failure(reason, SOURCE_MODULE, __LINE__, false);
}

// Gives the mesh's own records, so what callers write through the pointer changes the map.
marker_data *markers_of_map(int32_t *count)
{
	check_marker_globals();
	return get_mesh_markers(count);
}

marker_palette_entry *palette_of_map(int32_t *count)
{
	check_marker_globals();
	return get_mesh_marker_palette(count);
}

// For types read from a file, where a bad value is reported to the caller instead of halting as
// get_row does.
bool type_is_valid(int16_t type)
{
	return type >= 0 && type < NUMBER_OF_MARKER_TYPES;
}
}

// A second call does nothing. When the allocation fails the pointer stays null, and the next
// operation that checks it trips the assertion.
void initialize_markers(void)
{
	if (marker_globals) return;
	marker_globals = static_cast<marker_globals_data *>(new_checked_pointer_here(sizeof(marker_globals_data)));
	if (!marker_globals)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for marker globals", int(sizeof(marker_globals_data)));
		return;
	}
	std::memset(marker_globals, 0, sizeof(*marker_globals));
}

// Clears the run-time fields of the palette, which mean nothing after loading; place_markers
// resolves the definitions again.
void initialize_markers_for_new_map(void)
{
	int32_t count;
	marker_palette_entry *entries = palette_of_map(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		entries[i].instance_count = 0;
		entries[i].definition_index = int16_t(NONE);
	}
	assign_marker_identifiers();
}

// Works on one type at a time, since identifiers need to differ only within a type. With 1000 and
// 1002 already held, three markers at 0 get 1001, 1003 and 1004.
void assign_marker_identifiers(void)
{
	int32_t count;
	marker_data *markers = markers_of_map(&count);
	for (int16_t type = 0; type < NUMBER_OF_MARKER_TYPES; ++type)
	{
		// Identifiers already held by markers of this type are skipped, so
		// that every marker of a type stays findable by its own.
		std::bitset<INT16_MAX + 1> in_use;
		// Zero means unassigned and a negative value can't index the set, so neither is recorded.
		for (int32_t i = 0; i < count; ++i)
			if (markers[i].type == type && markers[i].identifier > 0) in_use.set(size_t(markers[i].identifier));

		// Only moves up within a type: everything it has passed is taken, so the search never
		// starts over.
		int32_t next = FIRST_MARKER_IDENTIFIER;
		for (int32_t i = 0; i < count; ++i)
		{
			if (markers[i].type != type || markers[i].identifier != 0) continue;
			while (next <= INT16_MAX && in_use.test(size_t(next))) ++next;
			// A type with more markers than identifiers keeps 0 in the rest.
			if (next > INT16_MAX) break;
			markers[i].identifier = int16_t(next);
			in_use.set(size_t(next));
		}
	}
}

// Nothing is looked up yet: index stays NONE until marker_iterator_next finds a match, and next is
// the position it tries first.
void marker_iterator_new(marker_iterator *iterator, int16_t type, int16_t palette_index, int16_t object_index)
{
	check_marker_globals();
	iterator->type = type;
	iterator->palette_index = palette_index;
	iterator->object_index = object_index;
	iterator->index = NONE;
	iterator->next = 0;
}

// A marker must pass all three filters. The iterator holds positions, not pointers, and fetches
// the list on each call; sorting the markers during a walk would make it skip or repeat some.
marker_data *marker_iterator_next(marker_iterator *iterator)
{
	int32_t count;
	marker_data *markers = markers_of_map(&count);
	while (iterator->next < count)
	{
		// Advanced before the test, so the next call resumes after the marker returned by this
		// one.
		int32_t index = iterator->next++;
		marker_data *marker = &markers[index];
		if ((iterator->type == NONE || marker->type == iterator->type) &&
			(iterator->palette_index == NONE || marker->palette_index == iterator->palette_index) &&
			(iterator->object_index == NONE || marker->object_index == iterator->object_index))
		{
			iterator->index = index;
			return marker;
		}
	}
	return nullptr;
}

void marker_palette_iterator_new(marker_palette_iterator *iterator, int16_t type, tag definition_tag)
{
	check_marker_globals();
	iterator->type = type;
	iterator->definition_tag = definition_tag;
	iterator->palette_index = int16_t(NONE);
	iterator->index = NONE;
	iterator->next = 0;
}

// Keeps two positions: index in the whole palette and palette_index among entries of the filtered
// type, which is the number a marker stores. For entry types 6, 1, 6, 6 and a tag held only by the
// last, filtering on 6 gives index 3 and palette_index 2.
marker_palette_entry *marker_palette_iterator_next(marker_palette_iterator *iterator)
{
	int32_t count;
	marker_palette_entry *entries = palette_of_map(&count);
	while (iterator->next < count)
	{
		int32_t index = iterator->next++;
		marker_palette_entry *entry = &entries[index];
		if (iterator->type != NONE && entry->type != iterator->type) continue;
		// Counted before the tag is compared, because entries with other tags still take up a
		// number in their type.
		iterator->palette_index += 1;
		if (iterator->definition_tag == tag(NONE) || entry->definition_tag == iterator->definition_tag)
		{
			iterator->index = index;
			return entry;
		}
	}
	return nullptr;
}

// Each comparison adds 0 or 1 to the total.
int32_t count_markers(int16_t type)
{
	int32_t count, found = 0;
	const marker_data *markers = markers_of_map(&count);
	for (int32_t i = 0; i < count; ++i) found += type == NONE || markers[i].type == type;
	return found;
}

int32_t count_marker_palette_entries(int16_t type)
{
	int32_t count, found = 0;
	const marker_palette_entry *entries = palette_of_map(&count);
	for (int32_t i = 0; i < count; ++i) found += type == NONE || entries[i].type == type;
	return found;
}

// Here NONE is compared like any other type and is no wildcard, unlike in the counting functions.
marker_palette_entry *get_marker_palette_entry(int16_t type, int16_t n)
{
	int32_t count, found = 0;
	marker_palette_entry *entries = palette_of_map(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		if (entries[i].type != type) continue;
		if (found == n) return &entries[i];
		found += 1;
	}
	// The whole palette has been walked by now, so found is the number of entries of this type and
	// the upper limit to report. A negative n also ends here.
	print_debug_message("marker palette index #%d for type #%d not in [0,#%d)", n, type, found);
	return nullptr;
}

int32_t get_markers(int16_t type, marker_data **list)
{
	get_row(type);
	int32_t count;
	*list = markers_of_map(&count);
	return count;
}

// A row without any procedure that waits for a subsystem resolves to NONE quietly; one that waits
// for nothing, such as an Unused row, gives a warning and leaves the entry as it was.
void add_marker_palette_entry(int16_t type, marker_palette_entry *entry)
{
	const marker_type_definition *row = get_row(type);
	if (installed_procedures[type].addition)
		installed_procedures[type].addition(entry);
	else if (row->addition)
		row->addition(entry);
	else if (row->waiting_for)
		entry->definition_index = int16_t(NONE);
	else
		warn_unusable_type(row, "addition");
}

// Each installed procedure is tested by itself, so a layer that installed only an addition still
// gets the row's own creation. With neither, the marker is set to have no object, without a
// warning.
int16_t new_marker_instance(int16_t type, marker_data *marker)
{
	const marker_type_definition *row = get_row(type);
	if (installed_procedures[type].creation) return installed_procedures[type].creation(marker);
	if (row->creation) return row->creation(marker);
	marker->object_index = marker->object_identifier = int16_t(NONE);
	return int16_t(NONE);
}

void delete_marker_instance(marker_data *marker)
{
	const marker_type_definition *row = get_row(marker->type);
	// An installed destructor replaces the row's own completely: the function returns even when
	// there was no object to delete.
	if (marker_destructor_procedure destructor = installed_procedures[marker->type].destructor)
	{
		if (marker->object_index != NONE) destructor(marker->object_index);
		return;
	}
	if (!row->destructor)
	{
		// A waiting row makes nothing by itself, so there is nothing to delete and no reason to
		// warn.
		if (!row->waiting_for) warn_unusable_type(row, "destructor");
		return;
	}
	if (marker->object_index == NONE) return;
	row->destructor(marker->object_index);
}

// Replaces all three procedures together: passing null for one drops what was installed there
// before. To change a single one, start from get_installed_marker_type_procedures.
void install_marker_type_procedures(int16_t type, marker_addition_procedure addition,
	marker_creation_procedure creation, marker_destructor_procedure destructor)
{
	vassert(type >= 0 && type < NUMBER_OF_MARKER_TYPES, "type>=0 && type<NUMBER_OF_MARKER_TYPES");
	installed_procedures[type] = {addition, creation, destructor};
}

bool marker_type_procedures_installed(int16_t type)
{
	get_row(type);
	const installed_marker_procedures &installed = installed_procedures[type];
	return installed.addition || installed.creation || installed.destructor;
}

// Returns a copy, so a later install doesn't alter what the caller has saved.
installed_marker_procedures get_installed_marker_type_procedures(int16_t type)
{
	get_row(type);
	return installed_procedures[type];
}

tag get_marker_type_group_tag(int16_t type)
{
	return get_row(type)->group_tag;
}

const char *get_marker_type_name(int16_t type)
{
	return get_row(type)->name;
}

const marker_type_definition *get_marker_type_definition(int16_t type)
{
	return get_row(type);
}

// Types go in ascending order, so models (6) are placed before model animations (11), whatever the
// order of the lists.
void place_markers(void)
{
	int32_t palette_count, marker_count;
	marker_palette_entry *entries = palette_of_map(&palette_count);
	marker_data *markers = markers_of_map(&marker_count);
	for (int16_t type = 0; type < NUMBER_OF_MARKER_TYPES; ++type)
	{
		// The palette entries of the type come first, so that its creation procedures find the
		// definitions resolved.
		for (int32_t i = 0; i < palette_count; ++i)
			if (entries[i].type == type) add_marker_palette_entry(type, &entries[i]);
		for (int32_t i = 0; i < marker_count; ++i)
		{
			if (markers[i].type != type) continue;
			// An index stored with the map refers to nothing in this run; it is cleared before the
			// creation procedure sees the marker.
			markers[i].object_index = int16_t(NONE);
			new_marker_instance(type, &markers[i]);
		}
	}
}

// On false, the markers before the bad one are fully converted, the bad one only in part and the
// later ones not at all.
bool byte_swap_markers(marker_data *markers, int32_t count)
{
	for (int32_t i = 0; i < count; ++i)
	{
		marker_data *marker = &markers[i];
		// The record goes first because the type, needed to choose the user data codes, is
		// readable only once swapped. These codes pass over the user data.
		byte_swap_data("marker data", marker, sizeof(*marker), 1, marker_data_bs_data);
		if (!type_is_valid(marker->type)) return false;
		if (const bs_data *codes = marker_type_definitions[marker->type].user_data_bs_data)
			byte_swap_data("marker user data", marker->user_data, SIZEOF_MARKER_USER_DATA, 1, codes);
	}
	return true;
}

// Leaves the list in file byte order, so it can't be used as markers until swapped back.
void byte_swap_markers_for_writing(marker_data *markers, int32_t count)
{
	for (int32_t i = 0; i < count; ++i)
	{
		marker_data *marker = &markers[i];
		vassert(type_is_valid(marker->type), "marker->type>=0 && marker->type<NUMBER_OF_MARKER_TYPES");
		// The reverse of the reading order: after the record is swapped, type 6 (0x0006) would
		// read as 0x0600, or 1536, and index far outside the table.
		if (const bs_data *codes = marker_type_definitions[marker->type].user_data_bs_data)
			byte_swap_data("marker user data", marker->user_data, SIZEOF_MARKER_USER_DATA, 1, codes);
		byte_swap_data("marker data", marker, sizeof(*marker), 1, marker_data_bs_data);
	}
}

// Entries have no part that depends on their type, so one call converts the whole array.
void byte_swap_marker_palette(marker_palette_entry *entries, int32_t count)
{
	if (count > 0)
		byte_swap_data("marker palette entry", entries, sizeof(*entries), count, marker_palette_entry_bs_data);
}

// Both values are needed, as two types may hold the same identifier. Identifier 0 finds the first
// marker not yet numbered.
marker_data *find_marker(int16_t type, int16_t identifier)
{
	int32_t count;
	marker_data *markers = markers_of_map(&count);
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == type && markers[i].identifier == identifier) return &markers[i];
	return nullptr;
}

// Asking for NONE finds the first marker of the type that has no object.
marker_data *find_marker_by_instance(int16_t type, int16_t object_index)
{
	int32_t count;
	marker_data *markers = markers_of_map(&count);
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == type && markers[i].object_index == object_index) return &markers[i];
	return nullptr;
}

// Moves the records themselves, so pointers and list positions taken earlier may then refer to
// other markers; type and identifier still find the right one. Types 1, 6, 3, 6 become 6, 6, 3, 1,
// with the two 6s in their old order.
void sort_markers(void)
{
	int32_t count;
	marker_data *markers = markers_of_map(&count);
	std::stable_sort(
		markers, markers + count, [](const marker_data &a, const marker_data &b) { return a.type > b.type; });
}

namespace
{
// Reports for each such row whether a creation procedure is installed at the time of the call.
// Unused rows name no subsystem and are left out.
void describe_marker_type_procedures(hook_entry_visitor visitor, void *context)
{
	// A row is a table entry when it waits for procedures from above: its own
	// creation procedure is missing and it names the subsystem that makes its things.
	for (int16_t type = 0; type < NUMBER_OF_MARKER_TYPES; ++type)
	{
		const marker_type_definition &row = marker_type_definitions[type];
		if (row.creation || !row.waiting_for) continue;
		visitor("marker_type_procedures", row.name, installed_procedures[type].creation != nullptr, context);
	}
}

// The variable exists for its initializer, which registers the table without any call from
// start-up code.
[[maybe_unused]] const bool marker_type_procedures_described = register_hook_table(describe_marker_type_procedures);
}
