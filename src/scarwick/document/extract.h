// A new map made from an 8-bit picture: its size gives the map's size (8
// pixels a cell, 256 a submesh) and its pixels and palette become the map's
// colour map. Writes a new landscape collection and a new mesh tag, opens
// the map and imports the picture, then stores the landscape: the new map's
// tags are whole on disk when this returns true.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/graphics/windows_bitmap_files.h"
#include "tag_files/tag_files.h"

enum
{
	NEW_LANDSCAPE_COLLECTION_VERSION = 4,
	NEW_LANDSCAPE_COLLECTION_USER_VALUE = 256,
	// Plain tiles as every landscape holds them: pixels right after the header.
	NEW_LANDSCAPE_COLOR_BITMAP_FLAGS = 0x20,
	NEW_LANDSCAPE_SHADOW_BITMAP_FLAGS = 0x20
};

// Opens a map as the document; the map document installs its own.
typedef bool (*begin_map_document_procedure)(tag mesh_tag);

// Asks for the picture ("Select a bitmap for the new map") and makes the map.
bool new_map_from_bitmap(tag mesh_tag, tag media_tag, begin_map_document_procedure begin_map_document);
// The same with the picture's file named.
bool new_map_from_bitmap_file(
	tag mesh_tag, tag media_tag, const char *path, begin_map_document_procedure begin_map_document);
// The collection's whole contents for a map of width x height pixels: every
// table zero, every pixel 255; false (reported) on failure.
bool write_new_landscape_collection(tag_index *collection, int32_t width, int32_t height);
