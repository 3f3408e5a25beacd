// The X server's screen saver, for the platform layer's screen saver hooks.
#pragma once

#include "platform/platform_system.h"

const platform_screen_saver_hooks *get_qt_screen_saver_hooks(void);
