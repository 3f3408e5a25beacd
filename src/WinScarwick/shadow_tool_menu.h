// The Submesh tool's "Shadow Tool" popup as a toolkit menu: the items of the
// popup's table, with the lighting and shadow-map items at the top and the
// picture commands in one submenu per layer, each item checked and grayed for
// the submesh under the press.
#pragma once

// Start-up: the popup's menu procedure is the toolkit's from then on.
void install_shadow_tool_menu_window(void);
void remove_shadow_tool_menu_window(void);
