#include "engine/editor_services.h"

// Null until the editor's shell creates its frame and starts the engine.
void *main_window_handle = nullptr;
void *module_instance_handle = nullptr;
