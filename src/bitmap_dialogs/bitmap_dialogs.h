// The dialog manager: dialogs described by 'bina' resources, drawn by the
// engine into the game screen with dirty rectangles, fed one action-queue
// entry at a time, and run modally by pumping the host's main-loop step.
//
// The manager knows nothing of what a control is: each control type is a
// handler registered under a four-character code (bitmap_controls.h), and
// the manager talks to it through ten verbs. Everything runs on the main
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/services/action_flags.h"

inline constexpr tag DIALOG_RESOURCE_GROUP_TAG = four_cc("bina");
inline constexpr tag DIALOG_STRING_LIST_GROUP_TAG = four_cc("ditl");
inline constexpr tag INTERFACE_COLLECTION_TAG = four_cc("baie");
inline constexpr uint32_t DIALOG_COOKIE = four_cc("DLOG");

enum
{
	CURRENT_DIALOG_VERSION = 1,
	SIZEOF_DIALOG_HEADER = 12,
	SIZEOF_CONTROL_DEFINITION = 24,
	// Only the topmost dialogs among the first eight of the list take events.
	MAXIMUM_DIALOGS_TAKING_EVENTS = 8,
	PRESS_FLASH_POLLS = 9,
	// Above this many polls left a flashing control is drawn pressed.
	PRESS_FLASH_RELEASED_POLLS = 3,
	DIALOG_BACKGROUND_SEQUENCE = 5,
	DIALOG_COLOR_SEQUENCE = 13
};

// Creation flags.
enum : uint16_t
{
	_dialog_is_transparent_flag = 0x1,
	_dialog_starts_hidden_flag = 0x2,
	_dialog_has_no_background_flag = 0x4,
	_dialog_is_centered_flag = 0x10,
	_dialog_tab_is_a_key_flag = 0x20,
	_dialog_clears_screen_flag = 0x40,
	_dialog_clears_screen_once_flag = 0x80
};

// State flags.
enum : uint16_t
{
	_dialog_visible_state = 0x1,
	_dialog_has_dirty_controls_state = 0x2,
	_dialog_fills_background_state = 0x4
};

// Control flags.
enum : uint16_t
{
	_control_disabled_flag = 0x1,
	_control_hidden_flag = 0x2,
	_control_dirty_flag = 0x8,
	_control_wants_idle_flag = 0x10,
	_control_flashes_flag = 0x20,
	_control_redraws_background_flag = 0x40
};

// Key codes and action flags the manager reads.
enum : int16_t
{
	_dialog_escape_key = 0,
	_dialog_tab_key = 30,
	_dialog_return_key = 56,
	_dialog_enter_key = 98,
	_dialog_mouse_down_flag = 34,
	_dialog_mouse_pressed_flag = 35,
	_dialog_command_flag = 40,
	_dialog_shift_flag = 43
};

// The stored resource: a header, control_count definitions, then one
// NUL-terminated text per definition. Big-endian.
struct dialog_header
{
	int16_t version;
	int16_t control_count;
	rectangle2d bounds;
};
static_assert(sizeof(dialog_header) == SIZEOF_DIALOG_HEADER);

struct control_definition
{
	tag type;
	int16_t unused_4;
	int16_t item;
	int16_t unused_8;
	int16_t unused_10;
	uint16_t options;
	int16_t state;
	rectangle2d bounds; // relative to the dialog
};
static_assert(sizeof(control_definition) == SIZEOF_CONTROL_DEFINITION);
static_assert(offsetof(control_definition, item) == 6 && offsetof(control_definition, options) == 12);
static_assert(offsetof(control_definition, state) == 14 && offsetof(control_definition, bounds) == 16);

inline constexpr bs_data dialog_header_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _bs_array_end};
inline constexpr bs_data control_definition_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, _2byte,
	_2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _bs_array_end};

struct dialog_data;
struct control_data;

// The verbs a control handler answers.
enum : int16_t
{
	_control_verb_create = 0,
	_control_verb_initialize,
	_control_verb_dispose,
	_control_verb_click,
	_control_verb_key,
	_control_verb_focus,
	_control_verb_draw,
	_control_verb_state_changed,
	_control_verb_wants_idle,
	_control_verb_idle,
	NUMBER_OF_CONTROL_VERBS
};

// The create verb's answer becomes the control's extra data, so a handler
// answers in a pointer-sized value.
typedef intptr_t (*control_handler_proc)(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// What each verb is handed.
struct control_create_data
{
	control_definition *definition; // writable
	const char *text;
};
struct control_initialize_data
{
	control_data *control;
};
struct control_dispose_data
{
	void *extra_data;
	// Already out of the dialog's list, so no lookup by item finds it.
	const control_data *control;
};
struct control_event_data
{
	action_queue_entry *event; // the click's point is relative to the dialog
};
struct control_focus_data
{
	int32_t gaining; // 1 offered or gaining, 0 losing
};
struct control_draw_data
{
	bitmap_definition *destination; // origin at the dialog's top-left corner
	int32_t has_focus;
};
struct control_state_change_data
{
	int32_t enabled; // new value or -1
	int32_t visible; // new value or -1
};

typedef void (*dialog_proc)(dialog_data *dialog, int16_t item);
typedef bool (*dialog_item_hit_filter)(dialog_data *dialog, int16_t item);

// Memory only.
struct control_data
{
	control_handler_proc handler;
	int16_t item;
	uint16_t flags;
	int16_t pressed;
	rectangle2d bounds; // relative to the dialog
	void *extra_data;
	int16_t key; // NONE for none
	int16_t key_flag; // NONE for none
	control_data *next;
	int32_t user_value;
};

// Memory only.
struct dialog_data
{
	int16_t background_collection;
	int16_t background_sequence;
	rgb_color background_color;
	rectangle2d bounds; // screen pixels
	rectangle2d dirty_bounds; // screen pixels; empty is 0x7FFF, 0x7FFF, -0x8000, -0x8000
	int16_t tracked_item;
	uint16_t flags;
	uint16_t state;
	uint32_t cookie;
	int16_t focus_item;
	int16_t idle_ticks;
	int16_t idle_countdown;
	int16_t default_item;
	int16_t cancel_item;
	dialog_proc proc;
	dialog_item_hit_filter item_hit_filter;
	int16_t transparency;
	control_data *controls;
	dialog_data *next;
	uint32_t creation_time;
	int16_t flash_item;
	int32_t flash_countdown;
	rgb_color highlight_color;
	bitmap_definition *buffer;
	uint32_t buffer_changed;
};

// A dialog with an off-screen bitmap, for a hardware drawing path.
struct dialog_rasterization
{
	dialog_data *dialog;
	int16_t left;
	int16_t top;
	bitmap_definition *bitmap;
	int16_t unused;
};

// Start-up ----------------------------------------------------------------------

// Registers the built-in control types and installs the lifecycle's hooks
// (the warning at the end of a map, the view's dialog overlap). Once per
// program; later calls do nothing.
void initialize_bitmap_dialogs(void);

// The host's main-loop step that a modal run pumps (drain the input into
// dispatch_dialog_event, idle the dialogs, draw them). The game program
// installs it; without it a modal run returns NONE at once.
typedef void (*dialog_main_idle_procedure)(void);
void set_dialog_main_idle_procedure(dialog_main_idle_procedure procedure);

// Dialogs -------------------------------------------------------------------------

// Null when memory runs out. A resource that is missing gives a dialog
// without controls; a damaged one (or one naming a control type nobody
// registered) is refused with error 10, and the dialog opens without its
// controls.
dialog_data *new_dialog(
	tag resource_id, dialog_proc proc, dialog_item_hit_filter filter, int16_t idle_ticks, uint16_t flags);
void dispose_dialog(dialog_data *dialog);
dialog_data *get_first_dialog(void);
void warn_about_open_dialogs(void);

void set_dialog_visible(dialog_data *dialog, bool visible);
void set_dialog_bounds(dialog_data *dialog, const rectangle2d *bounds);
void get_dialog_bounds(const dialog_data *dialog, rectangle2d *bounds);
void set_dialog_background(dialog_data *dialog, int16_t collection, int16_t sequence);
void set_dialog_background_color(dialog_data *dialog, const rgb_color *color);
void set_dialog_transparency(dialog_data *dialog, int16_t transparency);
// Standard interface colour n: pixel n of the first row of the interface
// collection's colour sequence; white when there is none.
void get_dialog_color(rgb_color *color, int16_t n);
int16_t get_dialog_interface_collection(void);
// A collection the controls draw from, loaded once for the map; NONE without it.
int16_t load_dialog_collection(tag collection_tag);
// The table a translucent fill or frame draws through; null for an opaque one.
const uint8_t *get_dialog_transparency_table(uint16_t transparency);
int16_t count_dialog_controls(const dialog_data *dialog);
void append_dialog_resource(dialog_data *dialog, tag resource_id);
void remove_dialog_controls_after(dialog_data *dialog, int16_t item_limit);
// False when the type is not registered or memory runs out.
bool add_dialog_control(dialog_data *dialog, tag type, int16_t item, const rectangle2d *bounds, const char *text);
void raise_dialog_control(dialog_data *dialog, int16_t item);

// Items ---------------------------------------------------------------------------

control_data *get_dialog_control(const dialog_data *dialog, int16_t item);
control_data *get_dialog_controls(const dialog_data *dialog);
void set_dialog_item_bounds(dialog_data *dialog, int16_t item, const rectangle2d *bounds);
void get_dialog_item_bounds(const dialog_data *dialog, int16_t item, rectangle2d *bounds);
void set_dialog_item_key(dialog_data *dialog, int16_t item, int16_t character, int16_t action_flag);
bool dialog_item_is_enabled(const dialog_data *dialog, int16_t item);
void set_dialog_item_enabled(dialog_data *dialog, int16_t item, bool enabled);
bool dialog_item_is_visible(const dialog_data *dialog, int16_t item);
void set_dialog_item_visible(dialog_data *dialog, int16_t item, bool visible);
void redraw_dialog_item(dialog_data *dialog, int16_t item);

void set_dialog_focus_item(dialog_data *dialog, int16_t item);
int16_t get_dialog_focus_item(const dialog_data *dialog);
int16_t get_dialog_default_item(const dialog_data *dialog);
void set_dialog_default_item(dialog_data *dialog, int16_t item);
void set_dialog_cancel_item(dialog_data *dialog, int16_t item);

// Drawing ------------------------------------------------------------------------

bool draw_dialogs(bitmap_definition *screen);
void draw_dialog(bitmap_definition *bitmap, dialog_data *dialog);
// Under a hardware rasterizer the dialog draws into a buffer of its own
// instead (draw_dialog_to_hardware_buffer), which the screen's owner copies
// over the frame.
bool draw_dialog_to_screen(bitmap_definition *screen, dialog_data *dialog);
// Gives the dialog its off-screen buffer (its bounds' size, in the screen's
// encoding, zeroed) when it has none; without memory it stays without one.
void build_dialog_buffer(dialog_data *dialog);
// Draws the dialog into its buffer (a transparent one starts from a cleared
// buffer). Only under a hardware rasterizer.
void draw_dialog_to_hardware_buffer(dialog_data *dialog);
// Copies a dialog's buffer over `screen` at the dialog's place, clipped to the
// screen; a transparent dialog's cleared pixels leave the screen as it is.
void copy_dialog_buffer_to_screen(bitmap_definition *screen, const dialog_rasterization *rasterization);
bool get_dialogs_dirty_rectangle(rectangle2d *rectangle, bool *clear_screen);
void redraw_dialog(dialog_data *dialog);
void redraw_all_dialogs(void);
void invalidate_dialog_rectangle(dialog_data *dialog, const rectangle2d *screen_rectangle);
void invalidate_dialogs_rectangle(const rectangle2d *screen_rectangle);
bool rectangle_intersects_dialogs(const rectangle2d *screen_rectangle);
void get_dialog_overlap_rectangle(const rectangle2d *screen_rectangle, rectangle2d *overlap);
void get_dialog_buffer_info(dialog_data *dialog, dialog_rasterization *info);
bool get_next_dialog_buffer_info(dialog_rasterization *info);

// Events and the modal run ---------------------------------------------------------

bool dispatch_dialog_event(const action_queue_entry *event);
void idle_dialogs(void);
// Runs the topmost dialog until an item is hit or its idle budget runs out
// (NONE). A nested run, or a run without a dialog, halts.
int16_t run_modal_dialog(void);
dialog_data *get_modal_dialog(void);
// Subject to the dialog's item filter; a null event is a click at the
// control's centre.
bool click_dialog_item(dialog_data *dialog, const action_queue_entry *event, int16_t item);
bool select_next_dialog_focus_item(dialog_data *dialog, bool backwards_in_list);

// Checks the dialog record handed to an entry point.
void check_dialog(const dialog_data *dialog);
