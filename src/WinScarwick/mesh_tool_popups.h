// The tools' palette boxes in the scenery window: one combo box per tool that
// has a palette, made over the window's placeholder box, each choosing its
// tool's palette entry.
#pragma once

class QWidget;

// The window must hold the placeholder combo box; a box that cannot be made
// halts.
void create_mesh_tool_popups(QWidget *window);
