// The map file writer: a brand-new empty map for a tag the editor has just
// made, and the loaded map saved back into its tag. Both write the whole tag
// to a new file that replaces the old one only once it is complete, so a
// failed save leaves the map on disk as it was, and a map that shrinks leaves
// no stale bytes behind.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "tag_files/tag_files.h"

// Start-up hook of the map file module; nothing to do. Returns 0.
int16_t initialize_mesh_file(void);

// Writes an empty map of width x height units (32 cells each) into the tag:
// every cell flat with terrain type 6, the header at its new-map values, the
// landscape collection being the '.256' tag of the same id as the map.
bool create_mesh_tag(tag_index index, tag media_tag, int16_t width, int16_t height);

// Saves the loaded map into its tag (at the current version). The map stays
// open as it was, apart from the burning cells, which are put out, and the
// markers, which end grouped by type, highest type first.
bool write_mesh(void);
