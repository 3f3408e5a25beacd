/*
 * Drives dialog controls through the function table the platform layer supplies, choosing the
 * action by the control's class name. Functions that go through existing_item_class treat a null
 * dialog or a missing item as fatal, while the text setter, and the number and real setters built
 * on it, pass over a missing item. Combo boxes can also be filled in bulk: tables registered by id
 * sit in one fixed array, and a reader that checks each step against the table's size walks the
 * chosen one entry by entry. A table has to be registered before a fill names it, otherwise the
 * fill adds nothing and returns 0.
 */
#include "cseries/dialog_controls.h"

#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "platform/platform_dialog_controls.h"
#include "platform/platform_time.h"

namespace
{
enum
{
	MAXIMUM_COMBO_BOX_TABLES = 32,
	BUTTON_FLASH_MILLISECONDS = 125
};

// Holds the caller's pointer, not a copy of the bytes, so the data must stay in place for as long
// as a fill may use it.
struct combo_box_table
{
	int16_t id;
	const uint8_t *data;
	size_t size;
};

// Entries below table_count are filled and their ids are unique, because registering a known id
// overwrites its entry.
struct dialog_controls_globals_data
{
	int16_t table_count;
	combo_box_table tables[MAXIMUM_COMBO_BOX_TABLES];
};

dialog_controls_globals_data dialog_controls_globals;

const platform_dialog_control_hooks &controls(void)
{
	return *get_platform_dialog_control_hooks();
}

// The item's class name, or null when the dialog has none such.
const char *item_class(dialog_handle dialog, int16_t item)
{
	return controls().get_item_class_name(dialog, item);
}

// Fatal for a null dialog or a missing item; the caller names the window it
// looked for, which is the text the report gives.
const char *existing_item_class(dialog_handle dialog, int16_t item, const char *missing_reason)
{
	vassert(dialog, "dialog");
	const char *class_name = item_class(dialog, item);
	if (!class_name) vhalt(missing_reason);
	return class_name;
}

// Compares whole names with case, terminator included, up to the class name limit: "Edit" does not
// match "EditBox" or "edit". A null name matches nothing.
bool class_is(const char *class_name, const char *wanted)
{
	return class_name && std::strncmp(class_name, wanted, DIALOG_ITEM_CLASS_NAME_SIZE) == 0;
}

// Handles the two states that mean the same for each class. Highlighting and unknown values fall
// through here untouched; modify_control deals with highlighting itself.
void set_enabled_from_state(dialog_handle dialog, int16_t item, int16_t state)
{
	if (state == _control_enabled) controls().set_item_enabled(dialog, item, true);
	if (state == _control_disabled) controls().set_item_enabled(dialog, item, false);
}

void read_item_text(dialog_handle dialog, int16_t item, char buffer[DIALOG_ITEM_TEXT_SIZE])
{
	controls().get_item_text(dialog, item, buffer, DIALOG_ITEM_TEXT_SIZE);
}

void add_combo_item(dialog_handle dialog, int16_t item, const char *text)
{
	controls().add_combo_box_item(dialog, item, text);
}
}

// State and value are applied independently, so one call can do both. Requests a class cannot
// honour are logged and skipped, whereas an unknown class is fatal.
void modify_control(dialog_handle dialog, int16_t item, int16_t state, int16_t value)
{
	vassert(dialog, "dialog");
	const char *class_name = item_class(dialog, item);
	vassert(class_name, bounded_sprintf(temporary_text, "Control %d not found in dialog!", int(item)));

	if (class_is(class_name, "Button"))
	{
		set_enabled_from_state(dialog, item, state);
		if (state == _control_highlighted) controls().set_button_pushed(dialog, item, true);
		if (value != NONE) controls().set_button_check(dialog, item, value);
	}
	else if (class_is(class_name, "ComboBox"))
	{
		set_enabled_from_state(dialog, item, state);
		if (state == _control_highlighted) print_debug_message("Highlighting ComboBox's isn't supported");
		// Callers count items from 1 and the hook counts from 0: value 3 selects index 2.
		if (value != NONE) controls().set_combo_box_selection(dialog, item, int16_t(value - 1));
	}
	else if (class_is(class_name, "Edit"))
	{
		set_enabled_from_state(dialog, item, state);
		if (state == _control_highlighted) print_debug_message("Highlighting Edit texts isn't supported");
		if (value != NONE) print_debug_message("Modify_Control cannot be used to change an edit boxes value...");
	}
	else if (class_is(class_name, "Static"))
	{
		set_enabled_from_state(dialog, item, state);
		if (state == _control_highlighted) print_debug_message("Highlighting static texts isn't supported");
		if (value != NONE) print_debug_message("Modify_Control cannot be used to change a static value...");
	}
	else
	{
		vhalt(bounded_sprintf(temporary_text, "MOdify control doesn't work on type %s (%d)!", class_name, int(item)));
	}
}

// A combo box answer counts from 0 while modify_control counts from 1. To write back a selection
// read here, add one: the third item reads as 2 and is set with 3.
int16_t get_dialog_control_value(dialog_handle dialog, int16_t item)
{
	vassert(dialog, "dialog");
	const char *class_name = item_class(dialog, item);
	vassert(class_name, bounded_sprintf(temporary_text, "Dialog doesn't have control: %d", int(item)));

	if (class_is(class_name, "ComboBox"))
	{
		int16_t selected_index = controls().get_combo_box_selection(dialog, item);
		// NONE from the hook means nothing is selected, which callers must rule out beforehand.
		assertion(selected_index != NONE);
		return selected_index;
	}
	if (class_is(class_name, "Button")) return controls().get_button_check(dialog, item);
	vhalt(bounded_sprintf(temporary_text, "What is class %s (%d)?", class_name, int(item)));
}

// Both ends of the range belong to the group and each id in between must exist. A chosen item
// outside the range leaves the whole group unchecked.
void select_dialog_radio_button(dialog_handle dialog, int16_t first_item, int16_t last_item, int16_t chosen_item)
{
	for (int16_t item = first_item; item <= last_item; ++item)
	{
		existing_item_class(dialog, item, "target_window");
		controls().set_button_check(dialog, item, item == chosen_item ? 1 : 0);
	}
}

void set_dialog_item_text(dialog_handle dialog, int16_t item, const char *text)
{
	vassert(dialog, "dialog");
	// The lookup comes first so that one routine can write to dialogs that lack some of the items.
	if (item_class(dialog, item)) controls().set_item_text(dialog, item, text);
}

int16_t get_dialog_item_text(dialog_handle dialog, int16_t item, char buffer[DIALOG_ITEM_TEXT_SIZE])
{
	const char *class_name = existing_item_class(dialog, item, "target_window");
	// Other classes are logged and give 0, and the buffer keeps whatever it held, so a caller
	// cannot take its contents as the item's text.
	if (!class_is(class_name, "Edit") && !class_is(class_name, "Static"))
	{
		print_debug_message("get_dialog_item_text doesn't work with windows of class %s", class_name);
		return 0;
	}
	read_item_text(dialog, item, buffer);
	// The bound keeps the count within the buffer: at most 255 characters, leaving the last byte
	// for the terminator.
	return int16_t(bounded_strlen(buffer, DIALOG_ITEM_TEXT_SIZE - 1));
}

void get_dialog_item_rectangle(dialog_handle dialog, int16_t item, platform_control_rectangle *rectangle)
{
	existing_item_class(dialog, item, "target_window");
	controls().get_item_rectangle(dialog, item, rectangle);
}

bool dialog_item_class_is(dialog_handle dialog, int16_t item, const char *class_name)
{
	const char *target = item_class(dialog, item);
	vassert(target, "target");
	return class_is(target, class_name);
}

void select_dialog_item_text(dialog_handle dialog, int16_t item, int16_t start, int16_t end)
{
	existing_item_class(dialog, item, "target_window");
	assertion(dialog_item_class_is(dialog, item, "Edit"));
	controls().select_item_text(dialog, item, start, end);
}

// Blocks the caller for the whole flash, since it sleeps between pushing and releasing. A false
// answer means nothing was drawn.
bool flash_dialog_button(dialog_handle dialog, int16_t item)
{
	const char *class_name = existing_item_class(dialog, item, "target_window");
	if (!class_is(class_name, "Button") || !controls().item_is_enabled(dialog, item)) return false;
	controls().set_button_pushed(dialog, item, true);
	platform_sleep_milliseconds(BUTTON_FLASH_MILLISECONDS);
	controls().set_button_pushed(dialog, item, false);
	return true;
}

int32_t get_dialog_item_number(dialog_handle dialog, int16_t item)
{
	existing_item_class(dialog, item, "target_window");
	read_item_text(dialog, item, temporary_text);
	// Conversion stops at the first character that does not belong to the number: "12 units" reads
	// as 12, and empty text as 0. The class is not checked, so any item with text can be read.
	return int32_t(std::atol(temporary_text));
}

double get_dialog_item_real(dialog_handle dialog, int16_t item)
{
	existing_item_class(dialog, item, "target_window");
	read_item_text(dialog, item, temporary_text);
	return std::atof(temporary_text);
}

void set_dialog_item_number(dialog_handle dialog, int16_t item, int32_t number)
{
	// A buffer of its own leaves the shared temporary_text, which the readers above overwrite, as
	// it was.
	char text[TEMPORARY_TEXT_SIZE];
	set_dialog_item_text(dialog, item, bounded_sprintf(text, "%d", int(number)));
}

void set_dialog_item_real(dialog_handle dialog, int16_t item, float real)
{
	char text[TEMPORARY_TEXT_SIZE];
	// Two decimals are kept, so a value does not survive a round trip exactly: 1.237 is shown as
	// 1.24 and reads back as 1.24. The width of 3 has no effect, as "0.00" is already four
	// characters.
	set_dialog_item_text(dialog, item, bounded_sprintf(text, "%3.2f", double(real)));
}

void set_dialog_default_button(dialog_handle dialog, int16_t item)
{
	controls().set_default_button(dialog, item);
}

void hide_dialog_item(dialog_handle dialog, int16_t item)
{
	existing_item_class(dialog, item, "window");
	controls().set_item_visible(dialog, item, false);
}

void show_dialog_item(dialog_handle dialog, int16_t item)
{
	existing_item_class(dialog, item, "window");
	controls().set_item_visible(dialog, item, true);
}

void add_combo_box_string(dialog_handle dialog, int16_t item, const char *text)
{
	existing_item_class(dialog, item, "combobox");
	assertion(dialog_item_class_is(dialog, item, "ComboBox"));
	// A plain box shows its text as given. An owner-drawn one needs the state prefix that
	// get_combo_box_item_kind later reads.
	if (!controls().combo_box_is_owner_drawn(dialog, item))
	{
		add_combo_item(dialog, item, text);
		return;
	}
	// The longest text allowed is 79 characters; with the prefix and the terminator it takes
	// exactly the 81 bytes of the copy.
	vassert(std::strlen(text) < TEMPORARY_COPY_LENGTH, "strlen(cstring)<TEMPORARY_COPY_LENGTH");
	char prefixed[TEMPORARY_COPY_LENGTH + 1];
	// Strings added by hand are marked enabled; disabled items come from tables or from a later
	// "e" prefix of the caller's own.
	prefixed[0] = 'E';
	std::strcpy(prefixed + 1, text);
	add_combo_item(dialog, item, prefixed);
}

void clear_combo_box(dialog_handle dialog, int16_t item)
{
	existing_item_class(dialog, item, "combobox");
	controls().clear_combo_box(dialog, item);
}

int16_t get_combo_box_count(dialog_handle dialog, int16_t item)
{
	existing_item_class(dialog, item, "combobox");
	return controls().get_combo_box_count(dialog, item);
}

// Registering an id again replaces its data in place and takes no new slot, so the assertion on a
// full array concerns new ids alone.
void register_combo_box_table(int16_t table_id, const uint8_t *data, size_t size)
{
	dialog_controls_globals_data &globals = dialog_controls_globals;
	for (int16_t i = 0; i < globals.table_count; ++i)
	{
		if (globals.tables[i].id == table_id)
		{
			globals.tables[i] = {table_id, data, size};
			return;
		}
	}
	assertion(globals.table_count < MAXIMUM_COMBO_BOX_TABLES);
	globals.tables[globals.table_count++] = {table_id, data, size};
}

namespace
{
const combo_box_table *find_combo_box_table(int16_t table_id)
{
	for (int16_t i = 0; i < dialog_controls_globals.table_count; ++i)
		if (dialog_controls_globals.tables[i].id == table_id) return &dialog_controls_globals.tables[i];
	return nullptr;
}

// Reads the table from its start; every read stays inside it (a table that
// runs short is fatal, it is the program's own).
struct combo_box_table_reader
{
	const uint8_t *data;
	size_t size;
	size_t offset;

	// Copies the bytes out instead of casting the pointer, because strings of any length come
	// before later words and can leave them on odd offsets.
	int16_t read_word(void)
	{
		assertion(offset + sizeof(int16_t) <= size);
		int16_t value;
		std::memcpy(&value, data + offset, sizeof(value));
		offset += sizeof(value);
		return value;
	}

	// Returns a pointer into the table itself, valid as long as the table's data. The search for
	// the terminator stops at the table's end, so an unterminated last string trips the assertion.
	const char *read_string(void)
	{
		const void *end = offset < size ? std::memchr(data + offset, 0, size - offset) : nullptr;
		assertion(end);
		const char *text = reinterpret_cast<const char *>(data + offset);
		// Steps past the terminator: a three-character string at offset 6 has its zero at 9, and
		// the next read starts at 10.
		offset = size_t(static_cast<const uint8_t *>(end) - data) + 1;
		return text;
	}
};

// Appends to what the box already holds; a caller that refills a box clears it first. The reader
// moves past each string even when it is not added, which keeps the next entry aligned with its
// words.
void fill_combo_box_from_entry(dialog_handle dialog, int16_t item, int16_t string_count, combo_box_table_reader *reader)
{
	bool owner_drawn = controls().combo_box_is_owner_drawn(dialog, item);
	for (int16_t n = 0; n < string_count; ++n)
	{
		const char *text = reader->read_string();
		// Owner-drawn boxes get the prefix along with the text, as drawing depends on it. Plain
		// boxes cannot show a disabled item, so "e" strings are logged and dropped, and empty
		// strings are skipped.
		if (owner_drawn)
			add_combo_item(dialog, item, text);
		else if (text[0] == 'e')
			print_debug_message("Got disabled combobox string!! %s", text);
		else if (text[0] != 0)
			add_combo_item(dialog, item, text + 1);
	}
	controls().set_combo_box_selection(dialog, item, 0);
}
}

size_t fill_combo_boxes_from_resource(dialog_handle dialog, int16_t table_id, int16_t item_base)
{
	const combo_box_table *table = find_combo_box_table(table_id);
	if (!table || !table->data) return 0;

	combo_box_table_reader reader = {table->data, table->size, 0};
	// Worked example with item_base 100: the words 1, 5, 2 followed by "EOn" and "eOff" describe
	// one entry for item 105 with two strings. A plain box receives just "On", an owner-drawn one
	// both strings, and the 15 bytes are used up.
	int16_t entry_count = reader.read_word();
	for (int16_t entry = 0; entry < entry_count; ++entry)
	{
		int16_t item = int16_t(item_base + reader.read_word());
		int16_t string_count = reader.read_word();
		assertion(item_class(dialog, item) && dialog_item_class_is(dialog, item, "ComboBox"));
		fill_combo_box_from_entry(dialog, item, string_count, &reader);
	}
	assertion(reader.offset <= table->size);
	// The size returned is the registered one, not the offset reached, so bytes left after the
	// last entry do not change it.
	return table->size;
}

combo_box_item_kind get_combo_box_item_kind(const char *prefixed_text)
{
	// The dash is accepted in second place too, because add_combo_box_string turns "-" into "E-".
	// This test has to precede the one for "E", which would otherwise claim such an item as
	// enabled.
	if (prefixed_text[0] == '-' || (prefixed_text[0] != 0 && prefixed_text[1] == '-')) return _combo_box_item_separator;
	if (prefixed_text[0] == 'E') return _combo_box_item_enabled;
	vassert(prefixed_text[0] == 'e', "buffer[0]=='e'");
	return _combo_box_item_disabled;
}
