/*
 * Backs the marker palette lists of the editor: a table indexed by marker type decides which
 * columns a list shows, which parts of an entry can be edited and which prompt asks for a tag.
 * Lists work on rows, value copies of palette entries, and each operation looks its row up again
 * in the loaded map's palette by comparing fields. Adding, editing and deleting change that
 * palette and then refresh the tools' palette lists of the type. The palette dialog and the entry
 * editor are installed from outside, and until then requests that need them return false.
 */
#include "scarwick/objects/marker_palette.h"

#include <cstring>

#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/document/prompts.h"
#include "tag_files/tag_files.h"

const char *const netgame_type_names[NUMBER_OF_NETGAME_TYPES] = {"Body Count", "Steal the Bacon",
	"Last Man on the Hill", "Scavenger Hunt", "Flag Rally", "Capture the Flag", "Balls on Parade", "Territories",
	"Captures", "King of the Hill", "Stampede!", "Assassination", "Hunting", "Custom"};
const char *const palette_entry_flag_names[NUMBER_OF_PALETTE_ENTRY_FLAGS] = {"Uncontrollable", "May be traded",
	"May use veterans", "Must use veterans", "Is ambient life", "Is hunted creature"};

namespace
{
struct palette_type_description
{
	uint16_t columns;
	uint16_t sections; // 0: no entry editor
	const char *add_prompt; // null: asks for no tag
};

// The position in this table is the marker type, so rows must stay in type order. A type can have
// columns and a prompt but no sections, like the model row: its entries are added straight from
// the tag dialog and can't be edited afterwards.
const palette_type_description palette_types[NUMBER_OF_MARKER_TYPES] = {
	{0x0C, _palette_section_team, nullptr},
	{0x0F, _palette_section_tag | _palette_section_team | _palette_section_netgame_types,
		"Select some scenery to add:"},
	{0, 0, nullptr},
	{0x1F, _palette_section_tag | _palette_section_team | _palette_section_flags | _palette_section_netgame_types,
		"Select a unit to add:"},
	{0, 0, nullptr},
	{0x07, _palette_section_tag, "Select an ambient sound group to add:"},
	{0x07, 0, "Select a model to add:"},
	{0, 0, nullptr},
	{0, 0, nullptr},
	{0x07, _palette_section_tag, "Select a projectile to add:"},
	{0x07, _palette_section_tag, "Select a local projectile group to add:"},
	{0x07, _palette_section_tag, "Select a model animation to add:"},
};

// Indexed by flag bit, in the order of palette_entry_flag_names. Only the case separates "vet"
// (may use veterans) from "VET" (must use veterans).
const char *const flag_abbreviations[NUMBER_OF_PALETTE_ENTRY_FLAGS] = {"Unc", "Tra", "vet", "VET", "Amb", "Hun"};

marker_palette_entry_editor entry_editor = nullptr;
marker_palette_dialog_procedure palette_dialog = nullptr;

// Compares every field a row holds, with the netgame types kept in the entry's unused_12. The
// definition index and instance count are left out, so a row still matches after its entry is
// resolved again or its count changes.
bool row_matches(const marker_palette_row &row, const marker_palette_entry &entry)
{
	return entry.type == row.type && entry.definition_tag == row.definition_tag && entry.team_index == row.team &&
		entry.flags == row.flags && entry.unused_12 == row.netgame_types;
}

bool model_not_in_palette(tag_index index, void *)
{
	return marker_palette_lacks_tag(tag_file_get_subgroup_tag(index), _marker_model);
}

bool run_entry_editor(marker_palette_entry *entry)
{
	// A type without sections has nothing to edit, so its entry is accepted as it is. For other
	// types false means cancelled or no editor installed.
	uint16_t sections;
	tag group;
	if (!get_marker_palette_entry_sections(entry->type, &sections, &group)) return true;
	return entry_editor && entry_editor(entry, sections, group);
}

// Removes the markers of the type with that palette index (their things first).
void delete_markers_of_entry(int16_t type, int16_t index, bool (*keep)(void))
{
	marker_iterator iterator;
	marker_iterator_new(&iterator, type, index, int16_t(NONE));
	while (marker_data *marker = marker_iterator_next(&iterator))
	{
		// The iterator has already moved past a kept marker, so keep is asked once for each
		// marker. With a null keep all of them go.
		if (keep && keep()) continue;
		delete_marker_instance(marker);
		delete_marker(marker);
		// The list moved up by one: the same place holds the next marker.
		iterator.next -= 1;
	}
}
} // namespace

uint16_t get_marker_palette_columns(int16_t type)
{
	return type >= 0 && type < NUMBER_OF_MARKER_TYPES ? palette_types[type].columns : 0;
}

std::vector<std::string> get_marker_palette_column_titles(int16_t type)
{
	// The order here must match the order in which get_marker_palette_row_texts adds its texts, or
	// titles and cells no longer line up.
	static const struct
	{
		uint16_t column;
		const char *title;
	} columns[] = {{_palette_column_tag, "Tag"}, {_palette_column_name, "Name"}, {_palette_column_team, "Team"},
		{_palette_column_count, "Count"}, {_palette_column_flags, "Flags"}};
	std::vector<std::string> titles;
	for (const auto &column : columns)
		if (get_marker_palette_columns(type) & column.column) titles.push_back(column.title);
	return titles;
}

bool get_marker_palette_entry_sections(int16_t type, uint16_t *sections, tag *group_tag)
{
	// On false neither output is written, so callers must test the result before using them.
	if (type < 0 || type >= NUMBER_OF_MARKER_TYPES || !palette_types[type].sections) return false;
	*sections = palette_types[type].sections;
	*group_tag = get_marker_type_group_tag(type);
	return true;
}

std::vector<marker_palette_row> get_marker_palette_rows(int16_t type)
{
	std::vector<marker_palette_row> rows;
	int32_t count;
	const marker_palette_entry *entries = get_mesh_marker_palette(&count);
	for (int32_t i = 0; i < count; ++i)
		if (entries[i].type == type)
			rows.push_back(
				{type, entries[i].definition_tag, entries[i].team_index, entries[i].flags, entries[i].unused_12});
	return rows;
}

std::string get_palette_entry_flags_text(int16_t flags)
{
	std::string text;
	for (int32_t bit = 0; bit < NUMBER_OF_PALETTE_ENTRY_FLAGS; ++bit)
		if (flags & (1 << bit)) text += std::string(flag_abbreviations[bit]) + " / ";
	// Drops the last separator, which is three characters long: flags 0x5 build "Unc / vet / " and
	// leave "Unc / vet".
	if (!text.empty()) text.resize(text.size() - 3);
	return text;
}

std::vector<std::string> get_marker_palette_row_texts(const marker_palette_row &row)
{
	uint16_t columns = get_marker_palette_columns(row.type);
	std::vector<std::string> texts;
	bool has_tag = row.definition_tag != tag(NONE);
	if (columns & _palette_column_tag) texts.push_back(has_tag ? tag_to_string(row.definition_tag) : "");
	if (columns & _palette_column_name)
	{
		// An entry without a tag gets an empty name; a tag with no file found gets "<unknown>".
		tag_index index = has_tag ? tag_file_find(get_marker_type_group_tag(row.type), row.definition_tag) : NONE;
		texts.push_back(index == NONE ? (has_tag ? "<unknown>" : "") : tag_file_get_name(index));
	}
	if (columns & _palette_column_team) texts.push_back(std::to_string(row.team));
	if (columns & _palette_column_count)
	{
		// The count isn't part of the row, so it is read from the live entry; a row no longer in
		// the palette shows 0.
		int16_t index;
		const marker_palette_entry *entry = find_marker_palette_row_entry(row, &index);
		texts.push_back(std::to_string(entry ? entry->instance_count : 0));
	}
	if (columns & _palette_column_flags) texts.push_back(get_palette_entry_flags_text(row.flags));
	return texts;
}

marker_palette_entry *find_marker_palette_row_entry(const marker_palette_row &row, int16_t *index)
{
	// The index counts only entries of the row's type, not positions in the palette. With entries
	// of types 3, 1, 3, the last one has index 1 though it sits at position 2. The first match
	// wins, and the pointer leads into the palette itself.
	int32_t count;
	marker_palette_entry *entries = get_mesh_marker_palette(&count);
	int16_t n = 0;
	for (int32_t i = 0; i < count; ++i)
	{
		if (entries[i].type != row.type) continue;
		if (row_matches(row, entries[i]))
		{
			*index = n;
			return &entries[i];
		}
		n += 1;
	}
	*index = int16_t(NONE);
	return nullptr;
}

void install_marker_palette_dialog(marker_palette_dialog_procedure procedure)
{
	palette_dialog = procedure;
}

bool edit_marker_palette(int16_t type)
{
	return palette_dialog && palette_dialog(type);
}

void install_marker_palette_entry_editor(marker_palette_entry_editor editor)
{
	entry_editor = editor;
}

bool add_marker_palette_entry_of_type(int16_t type)
{
	const palette_type_description &description = palette_types[type];
	marker_palette_entry entry;
	// Flags, netgame types and instance count start at zero. The fields set below are those whose
	// empty value is NONE, except that a unit starts on team 0.
	std::memset(&entry, 0, sizeof(entry));
	entry.type = type;
	entry.definition_tag = tag(NONE);
	entry.team_index = int16_t(type == _marker_unit ? 0 : NONE);
	entry.definition_index = int16_t(NONE);
	if (description.add_prompt)
	{
		tag_index index = run_get_tag_dialog(description.add_prompt, get_marker_type_group_tag(type),
			type == _marker_model ? model_not_in_palette : nullptr, nullptr);
		if (index == NONE) return false;
		entry.definition_tag = tag_file_get_subgroup_tag(index);
	}
	if (!run_entry_editor(&entry)) return false;
	// Nothing has touched the palette up to here, so cancelling either dialog leaves it unchanged.
	// An equal entry already there is returned instead of a second one.
	marker_palette_entry *stored = find_or_add_marker_palette_entry(&entry);
	vassert(stored, "new_entry");
	add_marker_palette_entry(type, stored);
	refresh_palette_lists_of_type(type);
	return true;
}

bool edit_marker_palette_entries(const marker_palette_row &row)
{
	uint16_t sections;
	tag group;
	if (!get_marker_palette_entry_sections(row.type, &sections, &group)) return false;
	bool changed = false;
	int32_t count;
	get_mesh_marker_palette(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		marker_palette_entry *entries = get_mesh_marker_palette(&count);
		if (!row_matches(row, entries[i])) continue;
		// The editor works on a copy, so cancelling leaves the palette entry as it was.
		marker_palette_entry edited = entries[i];
		if (!entry_editor || !entry_editor(&edited, sections, group)) continue;
		// Must be worked out before the assignment below, which overwrites the old tag.
		bool new_tag = edited.definition_tag != entries[i].definition_tag;
		entries[i] = edited;
		// The entry now names another definition: resolve it again at once.
		if (new_tag) add_marker_palette_entry(row.type, &entries[i]);
		refresh_palette_lists_of_type(row.type);
		changed = true;
	}
	return changed;
}

bool delete_marker_palette_entries(const std::vector<marker_palette_row> &rows)
{
	if (rows.empty()) return false;
	char question[TEMPORARY_TEXT_SIZE];
	if (rows.size() == 1)
	{
		std::vector<std::string> texts = get_marker_palette_row_texts(rows[0]);
		bounded_sprintf(question, "Are you sure you want to delete %s?", texts.empty() ? "" : texts[0].c_str());
	}
	else
	{
		bounded_sprintf(question, "Are you sure you want to delete these %d marker palette entries?", int(rows.size()));
	}
	if (ask_prompt_question(question, "Warning", _prompt_buttons_yes_no) != _prompt_answer_yes) return false;
	for (const marker_palette_row &row : rows)
	{
		// Looked up anew for each row, since deleting an entry moves later ones of its type down:
		// with entries 2 and 3 chosen, the second is found at index 2 once the first is gone.
		int16_t index;
		marker_palette_entry *entry = find_marker_palette_row_entry(row, &index);
		if (!entry) continue;
		delete_markers_of_entry(row.type, index, nullptr);
		entry = find_marker_palette_row_entry(row, &index);
		delete_marker_palette_entry(entry, index);
		refresh_palette_lists_of_type(row.type);
	}
	return true;
}

int32_t reduce_marker_palette_entry(const marker_palette_row &row)
{
	// Thins out the entry's markers at random and returns how many went; the entry itself stays.
	// Only markers of this type are deleted, so the difference in the type's count is the number
	// removed.
	int16_t index;
	if (!find_marker_palette_row_entry(row, &index)) return 0;
	int32_t before = count_markers(row.type);
	// Keeps a marker when the low 16 random bits reach the threshold, so the chance of deletion is
	// threshold / 65536; a threshold of 0x4000 would remove about one in four.
	delete_markers_of_entry(
		row.type, index, [] { return (global_random() & 0xFFFF) >= MARKER_PALETTE_REDUCE_THRESHOLD; });
	return before - count_markers(row.type);
}
