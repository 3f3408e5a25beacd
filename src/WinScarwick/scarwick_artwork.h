// The editor's own pictures, drawn by its code: the splash (520 x 317) and
// the sixteen tool bar buttons (22 x 19 each).
#pragma once

#include <cstdint>

#include <QImage>

enum
{
	SPLASH_WIDTH = 520,
	SPLASH_HEIGHT = 317,
	TOOL_BUTTON_WIDTH = 22,
	TOOL_BUTTON_HEIGHT = 19
};

QImage draw_splash_picture(void);
QImage draw_tool_button_picture(int16_t tool);
