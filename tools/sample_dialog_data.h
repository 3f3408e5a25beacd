// The sample data of the bitmap dialogs: the interface collection 'baie'
// with every sequence the controls draw, and one 'bina' dialog resource per
// control type (one with a 'ditl' string list), made with the engine's own
// writers and descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "sample_data.h"

// Sequences of the interface collection.
enum
{
	SAMPLE_SCROLL_ARROWS_SEQUENCE = 0,
	SAMPLE_SCROLL_BAR_SEQUENCE = 4,
	SAMPLE_ICON_POPUP_BACKGROUND_SEQUENCE = 6,
	SAMPLE_DROP_DOWN_MARKER_SEQUENCE = 7,
	SAMPLE_SLIDER_THUMB_SEQUENCE = 14,
	SAMPLE_NUMBER_ARROWS_SEQUENCE = 15,
	SAMPLE_TABS_SEQUENCE = 16,
	SAMPLE_THREE_STATE_MARK_SEQUENCE = 19,
	NUMBER_OF_SAMPLE_INTERFACE_SEQUENCES = 20,
	NUMBER_OF_SAMPLE_DIALOG_COLORS = 8
};

// The standard dialog colours, colour n as pixel n of sequence 13.
extern const rgb_color sample_dialog_colors[NUMBER_OF_SAMPLE_DIALOG_COLORS];

sample_collection make_sample_dialog_interface_collection(void);

// Adds an 8-bit picture painted pixel by pixel as one bitmap instance with its
// origin at (ox, oy); the instance's index.
typedef std::function<uint8_t(int16_t x, int16_t y)> sample_painter;
int16_t add_sample_picture(sample_collection &collection, const char *name, int16_t width, int16_t height, int16_t ox,
	int16_t oy, const sample_painter &paint);

// One control of a resource, in memory order.
struct sample_dialog_control
{
	tag type;
	int16_t item;
	uint16_t options;
	int16_t state;
	rectangle2d bounds;
	std::string text;
};

// The stored (big-endian) bytes of a 'bina' resource.
std::vector<uint8_t> write_dialog_resource_tag_data(
	const rectangle2d &bounds, const std::vector<sample_dialog_control> &controls, int16_t version = 1);

// The sample dialogs, one per control type, by resource id.
inline constexpr tag SAMPLE_BUTTON_DIALOG = four_cc("sbut");
inline constexpr tag SAMPLE_CHECKBOX_DIALOG = four_cc("schk");
inline constexpr tag SAMPLE_RADIO_DIALOG = four_cc("srad");
inline constexpr tag SAMPLE_STATIC_TEXT_DIALOG = four_cc("ssta");
inline constexpr tag SAMPLE_EDIT_DIALOG = four_cc("sedi");
inline constexpr tag SAMPLE_BITMAP_DIALOG = four_cc("sbit");
// Its texts come from the 'ditl' list of the same id.
inline constexpr tag SAMPLE_LISTED_DIALOG = four_cc("sdtl");

struct sample_dialog_resource
{
	tag id;
	rectangle2d bounds;
	std::vector<sample_dialog_control> controls;
};
// Every sample dialog: the controls' own, then those of the lists and menus.
std::vector<sample_dialog_resource> make_sample_dialog_resources(void);
std::vector<sample_dialog_resource> make_sample_control_dialog_resources(void);
// The 'ditl' text of the listed dialog.
const char *get_sample_dialog_string_list(void);

// The interface collection, the resources and the string list as tags (the
// bytes live as long as the program).
const std::vector<sample_tag> &get_sample_dialog_tags(void);

// For programs that draw dialogs with their texts (the snapshot tool, the
// benchmarks): writes the dialog tags and what the interface needs (the
// string lists, the sample font, the interface collection and definition) as
// local tags into the open store. False when one cannot be written.
bool write_sample_dialog_environment(void);
// Starts the modules dialogs draw with and readies them as a map does, the
// interface 'stin' loaded. False (the error pending) when it cannot load.
bool start_sample_dialog_engine(void);
// Ends what start_sample_dialog_engine readied, closing the dialogs left open.
void stop_sample_dialog_engine(void);
