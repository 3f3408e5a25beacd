// The tag name dialogs: small modal bitmap dialogs that name, rename, pick
// and delete the local tags of one group (the replays' 'reco' and the saved
// games' 'save'), and ask before a tag of the same name is replaced or a tag
// is deleted. Names hold at most 31 characters; two names that differ only in
// letter case are the same name.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/tag_list_control.h"
#include "tag_files/tag_files.h"

inline constexpr tag TAG_NAME_DIALOG = four_cc("stpt");
inline constexpr tag TAG_PICK_DIALOG = four_cc("stgt");
inline constexpr tag TAG_REPLACE_DIALOG = four_cc("suyw");
inline constexpr tag TAG_DELETE_DIALOG = four_cc("su01");

enum : int16_t
{
	_tag_dialog_ok_item = 1,
	_tag_dialog_cancel_item = 2,
	_tag_name_field_item = 3,
	_tag_name_list_item = 4,
	_tag_name_caption_item = 5,
	_tag_pick_caption_item = 3,
	_tag_pick_list_item = 4,
	_tag_question_item = 3
};

enum
{
	MAXIMUM_TAG_DIALOG_NAME_LENGTH = 31
};

enum : uint16_t
{
	// Modal, laid out by their resources, with the toolkit's background.
	TAG_DIALOG_CREATION_FLAGS = 0x18
};

// Opens the modal dialog of the resource with the background collection's
// first picture behind it (none when the collection is missing); null, with
// the error cleared, when the resource cannot be opened. The recording
// dialogs open the same way.
dialog_data *open_tag_dialog(tag resource, tag background);

// Renames the tag in place once the player agrees (and, for a name another
// tag of the group has, agrees to replace it).
void rename_tag_dialog(tag_index index, const char *caption, tag group_tag);
// Creates the local tag of the group with the name the player gives; its
// index, or NONE when cancelled or the tag could not be made.
tag_index save_tag_dialog(const char *caption, tag group_tag, const char *default_name, int16_t version);
// The tag the player chooses among those the filter passes, or NONE.
tag_index pick_tag_dialog(const char *caption, tag group_tag, tag_list_filter_proc filter, void *argument);
// True at once when no tag of the group has the name; otherwise asks.
bool confirm_tag_replace(tag group_tag, const char *name);
bool confirm_tag_delete(tag_index index, tag group_tag);
// Whether a name holds a letter, a digit or a punctuation character: a name
// of blanks alone names nothing.
bool tag_name_has_visible_character(const char *name);
// The question asked before replacing or deleting a tag of the group, with
// the name in it.
void format_tag_question(char *buffer, int32_t size, tag group_tag, bool deleting, const char *name);
