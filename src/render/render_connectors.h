// Connector drawing: each linked segment of a connector becomes a row of
// upright textured quads from one object to the next, with a mirrored copy
// where an end stands on a reflecting cell.
#pragma once

#include <cstdint>

struct mesh_region;
struct view_data;

enum
{
	// Every corner of a drawn piece lies farther than this in front of the eye.
	MINIMUM_CONNECTOR_DEPTH = -34,
	// Reflected pieces: a reflection, upside down.
	CONNECTOR_REFLECTION_SURFACE_FLAGS = 68
};

void draw_connectors(view_data *view, mesh_region *region);
// The pieces a segment of that 3D length is cut into.
int32_t count_connector_pieces(int64_t length, int16_t piece_length);
