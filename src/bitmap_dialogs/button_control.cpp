/*
 * Implements push buttons, checkboxes and radio buttons on one shared record and handler; the last
 * two differ only in how they are initialized. The sequence of a button's shape has a view for
 * each state and a frame for released or pressed. Creation makes the record, initialization stores
 * the button's rectangle and picks a shape, and set_button_shape derives the number of states, the
 * label box and the item's bounds from it. Layout flags must therefore be in place before the
 * shape is set. Clicks step the state, and drawing combines state, enabling, press and fade into
 * one picture with a label.
 */
#include "bitmap_dialogs/button_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"

namespace
{
constexpr uint32_t LABEL_INSET_TEXT_FLAGS = _text_shadow_flag;
constexpr uint32_t LABEL_AT_RIGHT_TEXT_FLAGS = _text_shadow_flag | _text_vertically_centered_flag;
constexpr uint32_t LABEL_CENTERED_TEXT_FLAGS = _text_shadow_flag | _text_vertically_centered_flag | _text_centered_flag;

// Halts when the item has no record or the record belongs to another kind of control, so the
// setters and getters below may be called only on buttons.
button_data *get_button(const dialog_data *dialog, int16_t item)
{
	button_data *button = static_cast<button_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(button, "extra_data");
	if (button->cookie != BUTTON_COOKIE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "item #%d isn't a button", item);
		vhalt(reason);
	}
	return button;
}

void copy_label(button_data *button, const char *text)
{
	std::strncpy(button->label, text, MAXIMUM_BUTTON_LABEL_LENGTH);
	// strncpy adds no terminator when it cuts a long text, so the last byte is set here.
	button->label[MAXIMUM_BUTTON_LABEL_LENGTH] = 0;
}

// Returns 0 when memory runs out. The zeroed record has no states, and a button without states
// isn't drawn, so it stays invisible until a valid shape is set. The text in the create data must
// be a real string.
intptr_t create_button(const control_create_data *create)
{
	button_data *button = static_cast<button_data *>(new_checked_pointer_here(sizeof(button_data)));
	if (!button) return 0;
	*button = button_data{};
	button->cookie = BUTTON_COOKIE;
	button->collection = button->sequence = int16_t(NONE);
	button->overlay_collection = button->overlay_sequence = int16_t(NONE);
	button->shading_table = button->shading_permutation = int16_t(NONE);
	copy_label(button, create->text);
	get_dialog_color(&button->label_color, 2);
	return reinterpret_cast<intptr_t>(button);
}

// Saves the item's rectangle before set_button_shape can enlarge it to cover the picture. Later
// label boxes and centring start from this saved copy, so repeated shape changes don't make the
// item grow step by step.
void initialize_button(dialog_data *dialog, int16_t item)
{
	button_data *button = get_button(dialog, item);
	get_dialog_item_bounds(dialog, item, &button->bounds);
	set_button_shape(dialog, item, get_dialog_interface_collection(),
		get_button_sequence_for_width(rectangle2d_width(&button->bounds)));
}

// Checkboxes and radio buttons: the picture at the left, a white label.
void initialize_labelled_button(dialog_data *dialog, int16_t item, uint32_t layout, int16_t sequence)
{
	initialize_button(dialog, item);
	button_data *button = get_button(dialog, item);
	// Has to precede the second set_button_shape call, which places the label according to the
	// layout. The call inside initialize_button still worked with the earlier layout.
	button->layout = layout;
	button->label_color = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	set_button_shape(dialog, item, get_dialog_interface_collection(), sequence);
}

// The default handler decides whether the click counts. If it does, the state steps forward, or
// backward with shift, and wraps: with 3 states 0, 1, 2, 0 forward and 0, 2, 1, 0 backward.
intptr_t click_button(dialog_data *dialog, int16_t item, void *data)
{
	const intptr_t hit = default_control_handler(_control_verb_click, dialog, item, data);
	if (!hit) return 0;
	button_data *button = get_button(dialog, item);
	if (button->state_count <= 0) return hit;
	// A radio button that is on stays on when clicked; another one of its group has to be chosen
	// to switch it off.
	if ((button->layout & _button_keeps_state_once_set_flag) && button->state != 0) return hit;
	const bool backwards = test_action_flag(static_cast<control_event_data *>(data)->event, _dialog_shift_flag);
	if (backwards)
		button->state = int16_t(button->state == 0 ? button->state_count - 1 : button->state - 1);
	else
		button->state = int16_t(button->state >= button->state_count - 1 ? 0 : button->state + 1);
	redraw_dialog_item(dialog, item);
	return hit;
}

// Gives the frame's rectangle relative to its registration point. A bitmap 20 wide and 10 high
// with its origin at x 5, y 4 gives top -4, left -5, bottom 6 and right 15. A missing bitmap is
// reported through found, as an empty rectangle alone wouldn't tell.
rectangle2d placed_frame_bounds(int16_t collection, int16_t sequence, int16_t view, int16_t frame, bool *found)
{
	point2d origin = {0, 0};
	const bitmap_definition *bitmap = get_shape_bitmap(collection, sequence, view, frame, &origin, nullptr);
	*found = bitmap != nullptr;
	if (!bitmap) return {0, 0, 0, 0};
	return {
		int16_t(-origin.y), int16_t(-origin.x), int16_t(bitmap->height - origin.y), int16_t(bitmap->width - origin.x)};
}

// Every frame of the sequence placed by its registration point, centred on
// the button, and the button itself.
rectangle2d picture_extent(const button_data *button)
{
	const int32_t views = get_sequence_count(button->collection, button->sequence, _sequence_count_views);
	const int32_t frames = get_sequence_count(button->collection, button->sequence, _sequence_count_frames_per_view);
	// Starts inside out, so the first frame found replaces all four edges.
	rectangle2d extent = {0x7FFF, 0x7FFF, -0x8000, -0x8000};
	for (int32_t view = 0; view < views; ++view)
		for (int32_t frame = 0; frame < frames; ++frame)
		{
			bool found;
			const rectangle2d placed =
				placed_frame_bounds(button->collection, button->sequence, int16_t(view), int16_t(frame), &found);
			if (!found) continue;
			extent = {std::min(extent.top, placed.top), std::min(extent.left, placed.left),
				std::max(extent.bottom, placed.bottom), std::max(extent.right, placed.right)};
		}
	const rectangle2d &bounds = button->bounds;
	// Still inside out means that no frame had a bitmap, and the button's own rectangle is the
	// answer.
	if (extent.top > extent.bottom) return bounds;
	// The frames are relative to a point, so they are moved to the button's centre. For a button
	// from 10 to 110 the centre is 60, and a frame reaching 70 to the left gives -10, which
	// becomes the new left edge.
	const int32_t centre_x = bounds.left + rectangle2d_width(&bounds) / 2;
	const int32_t centre_y = bounds.top + rectangle2d_height(&bounds) / 2;
	// The sums are made in 32 bits and limited afterwards, because two 16-bit coordinates can add
	// up to more than 16 bits hold.
	auto clamp16 = [](int32_t value) { return int16_t(std::clamp<int32_t>(value, -0x8000, 0x7FFF)); };
	return {std::min(bounds.top, clamp16(extent.top + centre_y)),
		std::min(bounds.left, clamp16(extent.left + centre_x)),
		std::max(bounds.bottom, clamp16(extent.bottom + centre_y)),
		std::max(bounds.right, clamp16(extent.right + centre_x))};
}

// Draws the picture, then the overlay, then the label, all at the same transparency. A button
// without states draws nothing, not even its label.
void draw_button(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	button_data *button = get_button(dialog, item);
	if (button->state_count == 0) return;
	const control_data *control = get_dialog_control(dialog, item);
	const bool enabled = dialog_item_is_enabled(dialog, item);
	const uint16_t transparency = get_button_transparency(button->fade, enabled);
	rectangle2d picture = button->bounds;
	uint32_t shape_flags = _shape_align_on_origin_flag;
	int16_t margin = 0;
	uint32_t text_flags = LABEL_CENTERED_TEXT_FLAGS;
	if (button->layout & _button_label_inset_flag)
	{
		// Ends the picture where the label begins, so that the two don't overlap.
		picture.right = std::min(picture.right, button->label_bounds.left);
		text_flags = LABEL_INSET_TEXT_FLAGS;
	}
	else if (button->layout & _button_picture_at_left_flag)
	{
		// The margin and left alignment apply only if the shape has a first bitmap.
		if (get_shape_bitmap(button->collection, button->sequence, 0, 0, nullptr, nullptr))
		{
			shape_flags |= _shape_align_left_flag;
			margin = BUTTON_PICTURE_MARGIN;
		}
		text_flags = LABEL_AT_RIGHT_TEXT_FLAGS;
	}
	// Colours come from the colour changes unless a shading table is chosen. The flag set with a
	// table tells the shape drawing which of the two kinds of data it receives.
	const void *colors = button->color_changes;
	if (button->shading_table != NONE)
	{
		colors = get_collection_shading_table(button->collection, button->shading_table, button->shading_permutation);
		shape_flags |= _shape_colors_are_drawing_table_flag;
	}
	// A disabled button shows view 0 whatever its state; the state itself is kept and reappears
	// once it is enabled.
	const int16_t view = enabled ? button->state : 0;
	const int16_t frame = control && control->pressed ? 1 : 0;
	rectangle2d placed = picture;
	draw_shape_in_rectangle(draw->destination, button->collection, button->sequence, view, frame, &placed, nullptr,
		colors, transparency, 0, shape_flags, margin);
	if (button->overlay_collection != NONE &&
		collection_sequence_valid(button->overlay_collection, button->overlay_sequence))
	{
		// The first draw receives a pointer to this rectangle and may have changed it, so the
		// overlay starts again from the picture area.
		placed = picture;
		draw_shape_in_rectangle(draw->destination, button->overlay_collection, button->overlay_sequence, 0, 0, &placed,
			nullptr, colors, transparency, 0, shape_flags, margin);
	}
	const int16_t font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	if (font != NONE && button->label[0])
		draw_text(draw->destination, nullptr, &button->label_bounds, &button->label_bounds, font, int16_t(NONE),
			&button->label_color, button->label, int32_t(text_flags), transparency);
}

// Expects an item with a record for initialize, click and draw; button_control_handler sees to
// that.
intptr_t handle_button_verb(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_button(static_cast<control_create_data *>(data));
	case _control_verb_initialize: initialize_button(dialog, item); return 0;
	case _control_verb_click: return click_button(dialog, item, data);
	case _control_verb_draw: draw_button(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}
} // namespace

// Widths up to 65 take the narrow picture, 66 to 94 the wide one and 95 upwards the widest.
int16_t get_button_sequence_for_width(int32_t width)
{
	if (width <= 65) return NARROW_BUTTON_SEQUENCE;
	if (width <= 94) return WIDE_BUTTON_SEQUENCE;
	return WIDEST_BUTTON_SEQUENCE;
}

// Scales what is left after the fade by 255/256, or by 127/256 when disabled, and inverts it. At
// fade 0 an enabled button gives 65535 - 65279 = 256 and a disabled one 65535 - 32511 = 33024. At
// fade 0xFFFF both give 0xFFFF.
uint16_t get_button_transparency(uint32_t fade, bool enabled)
{
	const int64_t alpha = enabled ? 255 : 127;
	const int64_t shown = 0xFFFF - int64_t(std::min<uint32_t>(fade, 0xFFFF));
	return uint16_t(std::clamp<int64_t>(0xFFFF - ((alpha * shown) >> 8), 0, 0xFFFF));
}

// Create is let through because the record doesn't exist yet, and dispose goes on to the default
// handler. For initialize and draw a missing record returns 0, since get_button would halt.
intptr_t button_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// An item without its record (its creation ran out of memory) behaves as a plain control.
	if (verb != _control_verb_create && verb != _control_verb_dispose && !get_dialog_item_extra_data(dialog, item))
		return verb == _control_verb_initialize || verb == _control_verb_draw
			? 0
			: default_control_handler(verb, dialog, item, data);
	return handle_button_verb(verb, dialog, item, data);
}

intptr_t checkbox_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// Without a record this falls through to button_control_handler, which ignores the verb.
	if (verb == _control_verb_initialize && get_dialog_item_extra_data(dialog, item))
	{
		initialize_labelled_button(dialog, item, _button_picture_at_left_flag, CHECKBOX_SEQUENCE);
		return 0;
	}
	return button_control_handler(verb, dialog, item, data);
}

intptr_t radio_button_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	if (verb == _control_verb_initialize && get_dialog_item_extra_data(dialog, item))
	{
		// The extra flag makes a click unable to turn the button off; otherwise it is set up like
		// a checkbox.
		initialize_labelled_button(
			dialog, item, _button_picture_at_left_flag | _button_keeps_state_once_set_flag, RADIO_BUTTON_SEQUENCE);
		return 0;
	}
	return button_control_handler(verb, dialog, item, data);
}

void set_button_text(dialog_data *dialog, int16_t item, const char *text)
{
	button_data *button = get_button(dialog, item);
	// An unchanged label returns early and saves a redraw. A text over the limit doesn't take this
	// way out and is copied again, cut to size.
	if (std::strncmp(button->label, text, MAXIMUM_BUTTON_LABEL_LENGTH) == 0 &&
		std::strlen(text) <= MAXIMUM_BUTTON_LABEL_LENGTH)
		return;
	copy_label(button, text);
	redraw_dialog_item(dialog, item);
}

// Copies the whole label array including its terminator, so the caller's buffer must have the full
// declared size.
void get_button_text(const dialog_data *dialog, int16_t item, char label[MAXIMUM_BUTTON_LABEL_LENGTH + 1])
{
	std::memcpy(label, get_button(dialog, item)->label, MAXIMUM_BUTTON_LABEL_LENGTH + 1);
}

// Changes the picture and recomputes what depends on it. A sequence of NONE or an invalid one
// leaves the button with no states, which hides it.
void set_button_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence)
{
	button_data *button = get_button(dialog, item);
	if (sequence == NONE) collection = int16_t(NONE);
	button->collection = collection;
	button->sequence = sequence;
	// The shading table is looked up in the button's collection, so a choice made for the old
	// shape is dropped. set_button_shading has to come after this call.
	button->shading_table = int16_t(NONE);
	const bool valid = collection != NONE && collection_sequence_valid(collection, sequence);
	button->state_count = valid ? int16_t(get_sequence_count(collection, sequence, _sequence_count_views)) : 0;
	// Keeps the state within the new shape: state 2 becomes 1 when there are only 2 views, and 0
	// when there are none.
	button->state = std::clamp<int16_t>(button->state, 0, int16_t(std::max<int16_t>(button->state_count - 1, 0)));
	redraw_dialog_item(dialog, item);
	control_data *control = get_dialog_control(dialog, item);
	// With a single view a click can't change the state shown, and such a button gets the flash
	// flag; with more views it is cleared.
	if (button->state_count == 1)
		control->flags |= _control_flashes_flag;
	else
		control->flags &= uint16_t(~_control_flashes_flag);
	// An invalid shape leaves the label box and the item's bounds as they were.
	if (!valid) return;
	button->label_bounds = button->bounds;
	if (button->layout & _button_label_inset_flag)
	{
		button->label_bounds.left = int16_t(button->label_bounds.left + BUTTON_LABEL_INSET);
	}
	else if (button->layout & _button_picture_at_left_flag)
	{
		const bitmap_definition *picture = get_shape_bitmap(collection, sequence, 0, 0, nullptr, nullptr);
		// The label starts after the picture: with a left edge of 100 and a picture 20 wide it
		// begins at 120 plus BUTTON_LABEL_GAP. The right edge doesn't move.
		if (picture) button->label_bounds.left = int16_t(button->label_bounds.left + picture->width + BUTTON_LABEL_GAP);
	}
	// The item must cover every frame it may show, including those that reach beyond the button's
	// rectangle.
	const rectangle2d extent = picture_extent(button);
	set_dialog_item_bounds(dialog, item, &extent);
}

// A sequence of NONE removes the overlay. Other values are stored as they come, and draw_button
// checks them before use.
void set_button_overlay_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence)
{
	button_data *button = get_button(dialog, item);
	button->overlay_collection = sequence == NONE ? int16_t(NONE) : collection;
	button->overlay_sequence = sequence;
	redraw_dialog_item(dialog, item);
}

// A table of NONE goes back to the colour changes.
void set_button_shading(dialog_data *dialog, int16_t item, int16_t table, int16_t permutation)
{
	button_data *button = get_button(dialog, item);
	button->shading_table = table;
	button->shading_permutation = permutation;
	redraw_dialog_item(dialog, item);
}

// Keeps the pointer, not a copy, so the data must stay valid while the button can be drawn.
void set_button_color_changes(dialog_data *dialog, int16_t item, const void *color_changes)
{
	get_button(dialog, item)->color_changes = color_changes;
	redraw_dialog_item(dialog, item);
}

void set_button_state(dialog_data *dialog, int16_t item, int16_t state)
{
	button_data *button = get_button(dialog, item);
	// Limited to the views of the current shape, so the shape has to be set before the state.
	// Without a valid shape the result is 0.
	button->state = std::clamp<int16_t>(state, 0, int16_t(std::max<int16_t>(button->state_count - 1, 0)));
	redraw_dialog_item(dialog, item);
}

int16_t get_button_state(const dialog_data *dialog, int16_t item)
{
	return get_button(dialog, item)->state;
}

// Replaces all layout flags but leaves the label box alone; call set_button_shape afterwards to
// place the label for the new layout.
void set_button_flags(dialog_data *dialog, int16_t item, uint32_t layout)
{
	get_button(dialog, item)->layout = layout;
	redraw_dialog_item(dialog, item);
}

// A higher value makes the button fainter: 0 shows it at its strongest and 0xFFFF hides it. Larger
// values are cut to 0xFFFF.
void set_button_intensity(dialog_data *dialog, int16_t item, uint32_t fade)
{
	get_button(dialog, item)->fade = std::min<uint32_t>(fade, 0xFFFF);
	redraw_dialog_item(dialog, item);
}

// Copies the colour and requests no redraw, so it shows when the button is next drawn.
void set_button_label_color(dialog_data *dialog, int16_t item, const rgb_color *color)
{
	get_button(dialog, item)->label_color = *color;
}

bool get_checkbox_value(const dialog_data *dialog, int16_t item)
{
	// Any state other than 0 counts as checked.
	return get_button_state(dialog, item) != 0;
}

void set_checkbox_value(dialog_data *dialog, int16_t item, bool value)
{
	// The state is clamped to the shape, so with fewer than two views the box stays unchecked.
	set_button_state(dialog, item, value ? 1 : 0);
}

bool get_radio_button_value(const dialog_data *dialog, int16_t item)
{
	return get_checkbox_value(dialog, item);
}

void set_radio_button_value(dialog_data *dialog, int16_t item, bool value)
{
	set_checkbox_value(dialog, item, value);
}

// Turns on the chosen item and turns off the others from first to last, both included. Each item
// in the range must be a button, or get_button halts. A chosen item outside the range turns the
// whole group off.
void set_radio_button_group(dialog_data *dialog, int16_t first_item, int16_t chosen_item, int16_t last_item)
{
	// The counter is wider than an item number, so a last item of 0x7FFF still ends the loop.
	for (int32_t item = first_item; item <= last_item; ++item)
		set_radio_button_value(dialog, int16_t(item), item == chosen_item);
}
