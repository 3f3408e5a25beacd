// Reading a 'bina' dialog resource: the header, the control definitions and
// one text per definition, converted from their stored (big-endian) form.
// The resource comes from outside: every count, size and rectangle is
// checked before anything is trusted, and a damaged resource is refused with
// error 10 and creates no control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"

struct dialog_resource
{
	dialog_header header;
	std::vector<control_definition> definitions;
	std::vector<std::string> texts; // one per definition
};

// Checks and converts the stored bytes. False, with error 10 reported under
// `name`, when the resource is damaged.
bool parse_dialog_resource(const char *name, const uint8_t *data, int32_t size, dialog_resource *resource);

// The texts the controls receive: the resource's own, or with a 'ditl' list
// of the same id, string item + base − 1 of the list ("<missing string>"
// beyond it).
void apply_dialog_string_list(dialog_resource *resource, int32_t string_list_index, int16_t base);

// The resource of that id from the tag store, checked; false when there is
// none (a debug line says so) or it is damaged (error 10).
bool read_dialog_resource(tag resource_id, dialog_resource *resource);
