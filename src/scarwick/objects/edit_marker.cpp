/*
 * Turns one marker, or the markers of the selected objects, into the texts and check states of a
 * dialog and writes the user's changes back. run_dialog loads the values, lets the installed
 * dialog edit a copy, loads them again on OK and hands both sets to apply_edit_marker_values,
 * which compares them field by field. The edited marker is remembered by type and identifier, so
 * that it can be found again after Snap To Grid. Positions and angles are changed through the
 * object selection, so a single edit swaps the selection for its own object and puts it back
 * afterwards.
 */
#include "scarwick/objects/edit_marker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/scenery.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/objects/object_selection.h"
#include "WinScarwick/scarwick_shell.h"

// The index is the list item, and the stored level is twice that: item 2 is level 4. The last text
// stands for markers that differ and is not written back.
const char *const edit_marker_difficulty_names[EDIT_MARKER_MIXED_DIFFICULTY + 1] = {
	"Timid", "Heroic", "Legendary", "<mixed selection>"};
const char *const edit_marker_flag_names[NUMBER_OF_EDIT_MARKER_NAMED_FLAGS] = {
	"Invisible", "Stone", "Detonates Immediately", "Is Invisible Observer", "Netgame Target"};

namespace
{
constexpr double UNITS_PER_DEGREE = 182.0444444444;

struct edit_marker_globals_data
{
	edit_marker_dialog_procedure dialog = nullptr;
	// The marker a single edit is on; null for the selection.
	marker_data *marker = nullptr;
	int16_t marker_type = 0, marker_identifier = 0;
};

edit_marker_globals_data edit_marker_globals;

// 512 world units make a cell: 768 shows as 1.50, while 1 unit shows as 0.00. That loss is why an
// untouched text must not be converted back.
std::string format_cells(int32_t world)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%3.2f", world / 512.0);
	return text;
}

std::string format_integer(int32_t value)
{
	return std::to_string(value);
}

// Every selected object's marker, in object order.
std::vector<marker_data *> selected_markers(void)
{
	std::vector<marker_data *> markers;
	const data_array *objects = get_object_data_array();
	for (int16_t i = 0; objects->count != NONE && i < objects->count; ++i)
		if (object_is_selected(i))
			if (marker_data *marker = find_object_marker(i)) markers.push_back(marker);
	return markers;
}

// Called once per marker: the first call sets the fields and later ones mark those that differ.
// last_facing and last_pitch carry the previous marker's raw angles from call to call, so two
// markers that show the same whole degree but differ in units still count as different.
void load_marker(
	edit_marker_values *values, const marker_data *marker, bool first, int16_t *last_facing, int16_t *last_pitch)
{
	if (first)
	{
		// Integer division puts an odd level on the item below it: level 3 gives item 1. The clamp
		// keeps the item within the three real difficulties.
		values->difficulty = int16_t(std::clamp(marker->minimum_difficulty_level / 2, 0, 2));
	}
	else if (values->difficulty * 2 != marker->minimum_difficulty_level)
	{
		values->difficulty = EDIT_MARKER_MIXED_DIFFICULTY;
	}
	if (!values->multiple)
	{
		if (marker->palette_index != NONE)
			if (const marker_palette_entry *entry = get_marker_palette_entry(marker->type, marker->palette_index))
				values->tag_text =
					entry->definition_tag == tag(NONE) ? NO_TAG_TEXT : tag_to_text(entry->definition_tag);
		values->x = format_cells(marker->location.x);
		values->y = format_cells(marker->location.y);
		values->z = format_cells(marker->location.z);
	}
	if (first)
	{
		values->yaw = format_integer(edit_marker_angle_to_degrees(angle(marker->placement[0])));
		values->pitch = format_integer(edit_marker_angle_to_degrees(angle(marker->placement[1])));
	}
	else
	{
		// A cleared text stays cleared, since later calls do not fill it again, and
		// apply_edit_marker_values takes an empty text as no change.
		if (marker->placement[0] != *last_facing) values->yaw.clear();
		if (marker->placement[1] != *last_pitch) values->pitch.clear();
	}
	*last_facing = marker->placement[0];
	*last_pitch = marker->placement[1];
	// Each range starts at zero (filled one character at a time: g++ 12 sees
	// an impossible overlap in the chained copy of a literal).
	for (std::string *range : {&values->yaw_range, &values->pitch_range, &values->roll_range}) range->assign(1, '0');
	for (int32_t i = 0; i < NUMBER_OF_EDIT_MARKER_FLAGS; ++i)
	{
		edit_marker_check bit = (marker->flags & (1u << i)) ? _check_checked : _check_unchecked;
		if (first)
			values->flags[i] = bit;
		else if (values->flags[i] != bit)
			values->flags[i] = _check_indeterminate;
	}
}

int32_t text_integer(const std::string &text)
{
	return std::atoi(text.c_str());
}

double text_number(const std::string &text)
{
	return std::atof(text.c_str());
}

// The look of the marker's object follows its flags and difficulty.
void update_marker_object(const marker_data *marker)
{
	// The slot may have gone to another object since, so the identifier has to match before the
	// look is changed.
	object_data *object = get_object_if_used(marker->object_index);
	if (!object || object->identifier != marker->object_identifier) return;
	if (marker->type == _marker_unit)
	{
		object->transfer_mode = int8_t((object->transfer_mode & ~7) | get_editor_unit_transfer_mode(marker));
	}
	else if (marker->type == _marker_scenery)
	{
		int8_t mode = 0;
		if ((marker->flags & _marker_detonates_immediately_flag) || marker->minimum_difficulty_level == 4)
			mode = 6;
		else if (marker->minimum_difficulty_level == 2)
			mode = 5;
		// Stone is tested last so that it wins over the modes above. The mode takes the low three
		// bits; the mask keeps the higher ones, where new_editor_unit_object puts a unit's
		// shading.
		if (marker->flags & _marker_stone_flag) mode = 1;
		object->transfer_mode = int8_t((object->transfer_mode & ~7) | mode);
	}
}

// The values shown for the edit under way, after Snap To Grid.
bool snap_and_reload(edit_marker_values *values)
{
	snap_selected_markers_to_grid();
	marker_data *marker = edit_marker_globals.marker
		? find_marker(edit_marker_globals.marker_type, edit_marker_globals.marker_identifier)
		: nullptr;
	*values = load_edit_marker_values(marker);
	return true;
}

// A single edit acts on its marker's object alone, whatever else is selected.
std::vector<int16_t> select_only(const marker_data *marker)
{
	std::vector<int16_t> selected;
	const data_array *objects = get_object_data_array();
	for (int16_t i = 0; objects->count != NONE && i < objects->count; ++i)
		if (object_is_selected(i)) selected.push_back(i);
	deselect_all_objects();
	if (get_object_if_used(marker->object_index)) select_object(marker->object_index);
	return selected;
}

void restore_selection(const std::vector<int16_t> &selected)
{
	deselect_all_objects();
	for (int16_t i : selected)
		if (get_object_if_used(i)) select_object(i);
}

bool run_dialog(marker_data *marker)
{
	edit_marker_globals_data &g = edit_marker_globals;
	if (!g.dialog) return false;
	g.marker = marker;
	if (marker) g.marker_type = marker->type, g.marker_identifier = marker->identifier;
	edit_marker_values opened = load_edit_marker_values(marker);
	edit_marker_values edited = opened;
	bool ok = g.dialog(&edited, snap_and_reload);
	if (ok)
	{
		// Snap To Grid may have been pressed: the values to compare with are those shown last.
		marker_data *now = marker ? find_marker(g.marker_type, g.marker_identifier) : nullptr;
		// Comparing with the values from before the dialog would make a position moved by the snap
		// look like one the user typed.
		edit_marker_values shown = load_edit_marker_values(now);
		// A single marker that can't be found any more is left out here, because a null marker
		// would mean the whole selection to apply_edit_marker_values.
		if (!marker || now) apply_edit_marker_values(now, shown, edited);
		mark_document_changed();
	}
	g.marker = nullptr;
	return ok;
}
} // namespace

void install_edit_marker_dialog(edit_marker_dialog_procedure procedure)
{
	edit_marker_globals.dialog = procedure;
}

angle edit_marker_degrees_to_angle(int32_t degrees)
{
	return angle(int32_t(std::floor(degrees * UNITS_PER_DEGREE + 0.5)));
}

int32_t edit_marker_angle_to_degrees(angle value)
{
	// The half unit makes up for the rounding in edit_marker_degrees_to_angle. 1 degree is stored
	// as 182 units; 182 / 182.0444 is just below 1 and would show 0, while 182.5 / 182.0444 shows
	// 1.
	return int32_t(std::floor((value + 0.5) / UNITS_PER_DEGREE));
}

edit_marker_values load_edit_marker_values(marker_data *marker)
{
	edit_marker_values values;
	int16_t last_facing = 0, last_pitch = 0;
	if (marker)
	{
		load_marker(&values, marker, true, &last_facing, &last_pitch);
		return values;
	}
	// Several markers share no one position, so the texts start at 0.00 and are read as offsets;
	// load_marker leaves them alone while multiple is set.
	values.multiple = true;
	values.tag_text = "multiple";
	values.relative = true;
	values.relative_enabled = false;
	values.x = values.y = values.z = "0.00";
	bool first = true;
	for (marker_data *selected : selected_markers())
	{
		load_marker(&values, selected, first, &last_facing, &last_pitch);
		first = false;
	}
	return values;
}

void apply_edit_marker_values(marker_data *marker, const edit_marker_values &opened, const edit_marker_values &edited)
{
	std::vector<marker_data *> markers = marker ? std::vector<marker_data *>{marker} : selected_markers();
	if (markers.empty()) return;
	// Identifiers, not addresses: moving objects writes the markers in place,
	// but the list is read again after each step.
	std::vector<std::pair<int16_t, int16_t>> keys;
	for (marker_data *m : markers) keys.push_back({m->type, m->identifier});
	auto each = [&keys](auto visit)
	{
		for (auto [type, identifier] : keys)
			if (marker_data *m = find_marker(type, identifier)) visit(m);
	};

	// 1. The difficulty, when another item was chosen.
	if (edited.difficulty != opened.difficulty && edited.difficulty != EDIT_MARKER_MIXED_DIFFICULTY)
		each([&](marker_data *m) { m->minimum_difficulty_level = int16_t(edited.difficulty * 2); });

	std::vector<int16_t> selection;
	if (marker) selection = select_only(marker);

	// 2. The position: only the fields the user changed.
	auto changed = [](const std::string &now, const std::string &before) { return !now.empty() && now != before; };
	// An emptied text counts as unchanged. With several markers 0.00 is also the opening text, so
	// an axis left at it is not moved.
	bool cx = changed(edited.x, opened.x), cy = changed(edited.y, opened.y), cz = changed(edited.z, opened.z);
	uint16_t axes =
		uint16_t((cx ? _position_change_x : 0) | (cy ? _position_change_y : 0) | (cz ? _position_change_height : 0));
	if (axes && !edited.relative)
	{
		// The typed coordinates go into the first marker, 1.5 becoming 768, before the call, which
		// gets zeros and _position_from_marker in place of numbers.
		marker_data *first = find_marker(keys[0].first, keys[0].second);
		if (cx) first->location.x = int32_t(text_number(edited.x) * 512);
		if (cy) first->location.y = int32_t(text_number(edited.y) * 512);
		if (cz) first->location.z = int32_t(text_number(edited.z) * 512);
		set_selected_object_positions(uint16_t(_position_from_marker | axes), 0, 0, 0);
	}
	else if (axes)
	{
		// Here the texts are offsets: 0.5 typed in x alone passes 256 with just the x bit set.
		set_selected_object_positions(uint16_t(_position_by_offset | axes),
			cx ? int32_t(text_number(edited.x) * 512) : 0, cy ? int32_t(text_number(edited.y) * 512) : 0,
			cz ? int32_t(text_number(edited.z) * 512) : 0);
	}

	// 3. The facing and pitch: a changed value, or a random spread about the shown one.
	bool yaw = (changed(edited.yaw, opened.yaw) || edited.random_yaw) && !edited.yaw.empty();
	// As with yaw, markers that differ leave an empty text, which gives a spread no centre;
	// ticking the random box alone then changes nothing.
	bool pitch = (changed(edited.pitch, opened.pitch) || edited.random_pitch) && !edited.pitch.empty();
	if (yaw || pitch)
		randomize_selected_facings(yaw, edit_marker_degrees_to_angle(text_integer(edited.yaw)),
			edited.random_yaw ? edit_marker_degrees_to_angle(text_integer(edited.yaw_range)) : 0, pitch,
			edit_marker_degrees_to_angle(text_integer(edited.pitch)),
			edited.random_pitch ? edit_marker_degrees_to_angle(text_integer(edited.pitch_range)) : 0);

	if (marker) restore_selection(selection);

	// 4. The flags the user changed; a box left as it opened keeps each marker's own bit.
	each(
		[&](marker_data *m)
		{
			for (int32_t i = 0; i < NUMBER_OF_EDIT_MARKER_FLAGS; ++i)
			{
				if (edited.flags[i] == opened.flags[i] || edited.flags[i] == _check_indeterminate) continue;
				if (edited.flags[i] == _check_checked)
					m->flags |= 1u << i;
				else
					m->flags &= ~(1u << i);
			}
			// Run even when no flag changed, because the difficulty written in step 1 also decides
			// the look.
			update_marker_object(m);
		});
}

bool edit_marker(marker_data *marker)
{
	return marker && run_dialog(marker);
}

bool edit_selected_markers(void)
{
	return run_dialog(nullptr);
}

void edit_marker_command(void)
{
	if (count_selected_objects() == 1)
		edit_marker(get_first_selected_marker());
	else
		edit_selected_markers();
}

const char *tag_to_text(uint32_t value)
{
	// The buffer is static, so the next call overwrites the text; load_marker copies it into a
	// string at once. The high byte comes first: 0x706C6163 gives "plac".
	static char text[5];
	for (int i = 0; i < 4; ++i) text[i] = char(value >> (24 - 8 * i));
	text[4] = 0;
	return text;
}
