/*
 * Gives the two shared host handles their definition and null start.
 */
#include "engine/editor_services.h"

void *main_window_handle = nullptr;
void *module_instance_handle = nullptr;
