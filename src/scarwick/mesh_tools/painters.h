// The painters' place in the editor: the routes that hand them the editor
// preferences' blocks, the Edit menu's Undo (which belongs to whichever
// painter is the current tool) and Tool Preferences....
#pragma once

#include <cstdint>

// Start-up: installs the painters' preference procedures and their undo query.
void initialize_painters(void);
// Whether the painter of the tool (2 height, 9 terrain) has something to undo.
bool painter_can_undo(int16_t tool);
// Undo: the current painter's undo; other tools have none.
void painter_undo_command(void);
