// The system half of the file references: locations resolved to folders and
// the file operations on the platform's file functions. The public operations
// are declared in x_files.h.
#pragma once

#include "tag_files/x_files.h"

// Writes the full spoken path of the reference: location 0 the relative path
// as it is (it resolves against the working folder), location 1 the mount
// point of the volume, a "\" and the path ("?:\" while the volume has not
// been found). False, with an empty text, when it would not fit in
// MAXIMUM_FILENAME_LENGTH characters.
bool file_reference_full_path(const file_reference *info, char *path);
