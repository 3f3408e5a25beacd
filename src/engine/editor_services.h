// What the engine reads of the editor that hosts it: its window and instance
// handles. The editor's shell sets them; both are null until it does.
#pragma once

extern void *main_window_handle;
extern void *module_instance_handle;
