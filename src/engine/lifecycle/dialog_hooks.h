// What the lifecycle asks of the bitmap dialogs, which sit above it: the
// warning about dialogs still open when a map is left, and the part of the
// world view that an opaque dialog covers (the renderer need not draw it).
// The dialog toolkit installs them at start-up; without them no dialog is
// open and nothing is covered.
#pragma once

#include "engine/graphics/bitmap_drawing.h"

struct lifecycle_dialog_hooks
{
	void (*warn_about_open_dialogs)(void);
	// The part of `screen_rectangle` an opaque dialog covers, relative to
	// its top-left corner; all zero when none does.
	void (*get_dialog_overlap_rectangle)(const rectangle2d *screen_rectangle, rectangle2d *overlap);
};

// NULL removes them.
void install_lifecycle_dialog_hooks(const lifecycle_dialog_hooks *hooks);

void warn_about_open_dialogs_at_dispose(void);
// All zero without the toolkit.
void get_lifecycle_dialog_overlap(const rectangle2d *screen_rectangle, rectangle2d *overlap);
