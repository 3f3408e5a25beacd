/*
 * Runs the small modal dialogs that ask for a tag name, a choice from a list or a yes or no, and
 * passes the answers on to the tag file calls. Renaming and saving share run_name_dialog, which
 * accepts a name only when it has a visible character and confirm_tag_replace agrees; only then is
 * the tag renamed or created. The dialogs come from open_tag_dialog and are disposed before the
 * function that ran them returns. A dialog that cannot be opened gives the same result as a
 * cancelled one.
 */
#include "engine/shell/tag_dialogs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "cseries/formatting.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"

namespace
{
enum
{
	// The replace check looks through this many tags of the group.
	MAXIMUM_REPLACE_CHECK_TAGS = 1000,
	// Once case is folded, names are compared on this many characters at most; names typed in
	// these dialogs, 31 at most, fit whole.
	LOWERCASE_NAME_LENGTH = 63
};

inline constexpr tag NAME_DIALOG_BACKGROUND = four_cc("insh");
inline constexpr tag QUESTION_BACKGROUND = four_cc("innb");
// Selects the recording wording in format_tag_question; other groups get the saved game wording.
inline constexpr tag RECORDING_GROUP = four_cc("reco");

// Items the dialog's resource may lack are left alone.
bool has_item(dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

// Runs the dialog until item 1 or 2 (or the program is leaving); the item.
int16_t run_until_answered(void)
{
	for (;;)
	{
		int16_t hit = run_modal_dialog();
		if (hit == _tag_dialog_ok_item || hit == _tag_dialog_cancel_item) return hit;
		// Leaving counts as cancel, so callers have only two answers to handle.
		if (hit == NONE) return _tag_dialog_cancel_item;
	}
}

// Gives an empty name when the dialog has no name field; that fails the visible character test, so
// OK is then not accepted.
void read_name(dialog_data *dialog, char name[MAXIMUM_TAG_DIALOG_NAME_LENGTH + 1])
{
	name[0] = 0;
	if (has_item(dialog, _tag_name_field_item))
		get_edittext_control_text(dialog, _tag_name_field_item, name, MAXIMUM_TAG_DIALOG_NAME_LENGTH + 1);
	name[MAXIMUM_TAG_DIALOG_NAME_LENGTH] = 0;
}

// run_name_dialog calls this after filling the field and again on each hit on it, so that the
// button follows the text.
void enable_ok_for_name(dialog_data *dialog)
{
	char name[MAXIMUM_TAG_DIALOG_NAME_LENGTH + 1];
	read_name(dialog, name);
	if (has_item(dialog, _tag_dialog_ok_item))
		set_dialog_item_enabled(dialog, _tag_dialog_ok_item, tag_name_has_visible_character(name));
}

// The name dialog as rename and name share it; true when it ended with OK,
// the agreed name in `name`.
bool run_name_dialog(const char *caption, tag group_tag, const char *initial, bool renaming,
	char name[MAXIMUM_TAG_DIALOG_NAME_LENGTH + 1])
{
	dialog_data *dialog = open_tag_dialog(TAG_NAME_DIALOG, NAME_DIALOG_BACKGROUND);
	if (!dialog) return false;
	if (has_item(dialog, _tag_name_caption_item)) set_static_text(dialog, _tag_name_caption_item, caption);
	if (has_item(dialog, _tag_name_field_item))
		set_edittext_control_text(dialog, _tag_name_field_item, initial ? initial : "");
	if (renaming && has_item(dialog, _tag_dialog_ok_item)) set_button_text(dialog, _tag_dialog_ok_item, "Rename");
	set_dialog_default_item(dialog, _tag_dialog_ok_item);
	set_dialog_cancel_item(dialog, _tag_dialog_cancel_item);
	if (has_item(dialog, _tag_name_list_item))
	{
		fill_tag_list(dialog, _tag_name_list_item, group_tag, nullptr, nullptr, true);
		// A double click stands for OK and so meets the same name and replace checks as the
		// button.
		set_list_double_click_item(dialog, _tag_name_list_item, _tag_dialog_ok_item);
	}
	if (has_item(dialog, _tag_name_field_item)) set_dialog_focus_item(dialog, _tag_name_field_item);
	// In a rename the button stays as the resource has it; the check made on OK still turns blank
	// names away.
	if (!renaming) enable_ok_for_name(dialog);
	bool agreed = false;
	for (;;)
	{
		int16_t hit = run_modal_dialog();
		if (hit == _tag_dialog_ok_item)
		{
			read_name(dialog, name);
			// A name of blanks names nothing, whatever enabled the button.
			if (tag_name_has_visible_character(name) && confirm_tag_replace(group_tag, name))
			{
				agreed = true;
				break;
			}
			// Reached when the name was blank or the player declined to replace. The dialog stays
			// open, and is drawn again because a question may have stood over it.
			redraw_all_dialogs();
		}
		else if (hit == _tag_dialog_cancel_item || hit == NONE)
			break;
		else if (hit == _tag_name_field_item && !renaming)
			enable_ok_for_name(dialog);
	}
	dispose_dialog(dialog);
	return agreed;
}

// Tries exact equality first, then compares lowercased copies, so "Castle" matches "CASTLE". The
// copies start zeroed and strncpy fills at most 63 of their 64 bytes, which keeps them terminated
// even for longer names.
bool names_match(const char *a, const char *b)
{
	if (!std::strcmp(a, b)) return true;
	char lower_a[LOWERCASE_NAME_LENGTH + 1] = {}, lower_b[LOWERCASE_NAME_LENGTH + 1] = {};
	std::strncpy(lower_a, a, LOWERCASE_NAME_LENGTH);
	std::strncpy(lower_b, b, LOWERCASE_NAME_LENGTH);
	lowercase_string(lower_a, LOWERCASE_NAME_LENGTH);
	lowercase_string(lower_b, LOWERCASE_NAME_LENGTH);
	return !std::strcmp(lower_a, lower_b);
}

// Answers no when the dialog cannot be opened, so nothing is replaced or deleted without the
// player having been asked.
bool ask_question(tag resource, const char *question)
{
	dialog_data *dialog = open_tag_dialog(resource, QUESTION_BACKGROUND);
	if (!dialog) return false;
	if (has_item(dialog, _tag_question_item)) set_static_text(dialog, _tag_question_item, question);
	set_dialog_default_item(dialog, _tag_dialog_ok_item);
	set_dialog_cancel_item(dialog, _tag_dialog_cancel_item);
	bool yes = run_until_answered() == _tag_dialog_ok_item;
	dispose_dialog(dialog);
	return yes;
}
} // namespace

bool tag_name_has_visible_character(const char *name)
{
	// The bytes are read as unsigned because isalnum and ispunct are undefined for negative
	// values. Bytes from 0x80 up count as visible whatever the locale says of them.
	for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c)
		if (std::isalnum(*c) || std::ispunct(*c) || *c >= 0x80) return true;
	return false;
}

void format_tag_question(char *buffer, int32_t size, tag group_tag, bool deleting, const char *name)
{
	int16_t index = group_tag == RECORDING_GROUP
		? (deleting ? _string_delete_recording_question : _string_replace_recording_question)
		: (deleting ? _string_delete_saved_game_question : _string_replace_saved_game_question);
	char format[256];
	get_resource_string(format, 128, index);
	// The format is the program's own, with one %s.
	std::snprintf(buffer, size_t(size), format, name);
}

void rename_tag_dialog(tag_index index, const char *caption, tag group_tag)
{
	char name[MAXIMUM_TAG_DIALOG_NAME_LENGTH + 1];
	if (!run_name_dialog(caption, group_tag, tag_file_get_name(index), true, name)) return;
	if (!tag_file_rename(&index, name))
		report_error_here(_error_file_system_write, "couldn't rename the tag to '%s'", name);
}

// Agreeing to a replacement removes nothing here: the tag is created under the name already in
// use, and tag_file_create deals with the existing one.
tag_index save_tag_dialog(const char *caption, tag group_tag, const char *default_name, int16_t version)
{
	char name[MAXIMUM_TAG_DIALOG_NAME_LENGTH + 1];
	if (!run_name_dialog(caption, group_tag, default_name, false, name)) return NONE;
	return tag_file_create(group_tag, name, version);
}

tag_index pick_tag_dialog(const char *caption, tag group_tag, tag_list_filter_proc filter, void *argument)
{
	dialog_data *dialog = open_tag_dialog(TAG_PICK_DIALOG, NAME_DIALOG_BACKGROUND);
	if (!dialog) return NONE;
	set_dialog_default_item(dialog, _tag_dialog_ok_item);
	set_dialog_cancel_item(dialog, _tag_dialog_cancel_item);
	if (has_item(dialog, _tag_pick_caption_item)) set_static_text(dialog, _tag_pick_caption_item, caption);
	tag_index chosen = NONE;
	// Without a list there is nothing to choose, so the dialog is closed unrun and the result is
	// NONE.
	if (has_item(dialog, _tag_pick_list_item))
	{
		fill_tag_list(dialog, _tag_pick_list_item, group_tag, filter, argument, true);
		set_list_double_click_item(dialog, _tag_pick_list_item, _tag_dialog_ok_item);
		// The selection has to be read before the dialog, which holds the list, is disposed.
		if (run_until_answered() == _tag_dialog_ok_item)
			chosen = get_selected_tag_list_tag(dialog, _tag_pick_list_item);
	}
	dispose_dialog(dialog);
	return chosen;
}

bool confirm_tag_replace(tag group_tag, const char *name)
{
	std::vector<tag_index> tags(MAXIMUM_REPLACE_CHECK_TAGS);
	tag_file_info filter;
	// The filter is set to its defaults first; only the group is then narrowed.
	tag_file_initialize_filter(&filter);
	filter.group_tag = group_tag;
	int32_t count = tag_file_search(&filter, tags.data(), MAXIMUM_REPLACE_CHECK_TAGS);
	bool taken = false;
	// Stops at the first match, since one is enough to ask about.
	for (int32_t i = 0; i < count && !taken; ++i) taken = names_match(tag_file_get_name(tags[size_t(i)]), name);
	if (!taken) return true;
	char question[512];
	format_tag_question(question, sizeof(question), group_tag, false, name);
	return ask_question(TAG_REPLACE_DIALOG, question);
}

// Only asks; deleting the tag is left to the caller.
bool confirm_tag_delete(tag_index index, tag group_tag)
{
	char question[512];
	format_tag_question(question, sizeof(question), group_tag, true, tag_file_get_name(index));
	return ask_question(TAG_DELETE_DIALOG, question);
}

dialog_data *open_tag_dialog(tag resource, tag background)
{
	dialog_data *dialog = new_dialog(resource, nullptr, nullptr, int16_t(NONE), TAG_DIALOG_CREATION_FLAGS);
	if (!dialog)
	{
		// The failure is shown by the null result alone, so no error is left behind for later code
		// to find.
		clear_error();
		return nullptr;
	}
	int16_t collection = load_dialog_collection(background);
	clear_error();
	if (collection != NONE) set_dialog_background(dialog, collection, 0);
	return dialog;
}
