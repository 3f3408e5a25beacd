/*
 * Shows a net game in a dialog item: the map's picture with the game's name, type, map and
 * settings written over it. Setting a description copies it into the item's record, loads the
 * map's picture collection and asks for a redraw; the draw verb then works from that record. A
 * missing picture is replaced by a fallback collection shared by all items, and failing that by a
 * plain fill. The record is made by the create verb, so a description can be set only after that.
 * A map's plug-in is loaded around each read and each draw, not held in between.
 */
#include "bitmap_dialogs/game_graphic_control.h"

#include <cstdio>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "cseries/assertions.h"
#include "cseries/checked_formatting.h"
#include "cseries/memory.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "platform/hook_tables.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	PICTURE_SEQUENCE = 1,
	TEXT_INSET = 15,
	NO_PICTURE_TRANSPARENCY = 0x8000,
	// 60 seconds of 30 ticks; the times in the description are divided by these to give whole
	// minutes or seconds.
	TICKS_PER_MINUTE = 1800,
	TICKS_PER_SECOND = 30,
	// The game type whose type line is left out of the text.
	NET_GAME_CUSTOM_TYPE = 13,
	USUAL_DIFFICULTY = 2,
	LINE_SIZE = 256
};

// Texts of 'ingo' the picture reads.
enum : int16_t
{
	_text_name = 2,
	_text_net_game_type = 3,
	// From here the values count up by one, to 33 for the last, and index the string list
	// directly. A name inserted in the middle would shift every text after it.
	_text_second_time_option = 20,
	_text_option_20,
	_text_free_teams,
	_text_option_2000_clear,
	_text_option_10000,
	_text_option_4000_clear,
	_text_option_100000,
	_text_team_count,
	_text_time_limit,
	_text_second_time_minutes,
	_text_second_time_seconds,
	_text_difficulty,
	_text_map_teams,
	_text_more_players
};

struct game_graphic_globals_data
{
	game_graphic_hooks hooks;
	// Loaded when the first item is created and used by all of them, so disposing one item does
	// not unload it.
	int16_t fallback_collection;
};
game_graphic_globals_data game_graphic_globals = {{}, int16_t(NONE)};

void describe_game_graphic_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(
		visitor, context, "game_graphic_hooks", game_graphic_globals.hooks, net_game_has_enough_players);
}
// Registers the hook table during static initialization; the constant itself is not read.
[[maybe_unused]] const bool game_graphic_hooks_described = register_hook_table(describe_game_graphic_hooks);

// A text field of the description, ended inside its field.
template <size_t size> void read_name(const char (&field)[size], char *name)
{
	// The whole field is copied, so the buffer must be at least as large as the field. A name that
	// fills its field loses its last character to the terminator.
	std::memcpy(name, field, size);
	name[size - 1] = 0;
}

// A missing list or an index outside it gives an empty string, never null, so results can go
// straight into formatting. This also covers indexes taken from the description, such as the game
// type and the difficulty.
const char *list_text(tag list_tag, int32_t index)
{
	const int32_t list = load_string_list(list_tag);
	if (list == NONE || index < 0 || index >= get_string_list_count(list)) return "";
	return get_string_from_list(list, index);
}

const char *game_text(int16_t index)
{
	return list_text(four_cc("ingo"), index);
}

// The text must already be terminated. A part that does not fit is cut short, and a full buffer is
// left as it is: with size 10 and 9 characters used, nothing is added.
void append(char *text, size_t size, const char *part)
{
	const size_t used = std::strlen(text);
	if (used + 1 < size) std::snprintf(text + used, size - used, "%s", part);
}

void append_line(char *text, size_t size, const char *part)
{
	append(text, size, part);
	append(text, size, "\r");
}

// For callers that require the record; the draw verb looks it up itself and skips an item without
// one.
game_graphic_data *get_data(const dialog_data *dialog, int16_t item)
{
	game_graphic_data *data = static_cast<game_graphic_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "extra_data");
	return data;
}

// The plug-in stays available only while the picture is read or drawn.
void make_plugin_available(int16_t plugin_index)
{
	if (plugin_index != NONE) load_temporary_plugin(plugin_index);
}

// Must be given the same index as the matching load, so that an unload happens only where a load
// did.
void release_plugin(int16_t plugin_index)
{
	if (plugin_index != NONE) unload_temporary_plugin();
}

int16_t last_listed_plugin(const net_game_description &description)
{
	const new_game_parameter_data &parameters = description.parameters;
	if (parameters.unused_42 == 0) return int16_t(NONE); // no plug-in listed
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS];
	int16_t count = 0;
	if (!decode_plugin_list(
			indexes, &count, parameters.encoded_plugin_list, sizeof(parameters.encoded_plugin_list), nullptr) ||
		count <= 0)
	{
		// A list that cannot be decoded counts as no plug-in, and its error must not linger.
		clear_error();
		return int16_t(NONE);
	}
	// The last index decoded is the one used: from 4 and 9 it is 9.
	return indexes[count - 1];
}

// Resetting the handle makes a repeated call harmless and keeps a collection from being unloaded
// twice.
void drop_picture(game_graphic_data *data)
{
	if (data->picture_collection != NONE) unload_collection(data->picture_collection);
	data->picture_collection = int16_t(NONE);
}

// Needs the map's plug-in to be available already. The old picture and team count go first, so a
// header that cannot be read leaves the item with no picture and 0 teams instead of the previous
// map's.
void read_map_picture(game_graphic_data *data)
{
	drop_picture(data);
	data->map_team_count = 0;
	mesh_header header;
	if (!read_mesh_header(data->description.parameters.scenario_tag, &header))
	{
		clear_error();
		return;
	}
	// Both 0 and NONE in the header mean that the map has no picture.
	if (header.map_list_collection_tag != 0 && header.map_list_collection_tag != tag(NONE))
	{
		data->picture_collection = load_collection(header.map_list_collection_tag);
		// A failed load is not reported; the handle stays NONE and drawing turns to the fallback.
		if (data->picture_collection == NONE) clear_error();
	}
	data->map_team_count = int16_t(header.team_count);
}

// Returns the new record as an integer, or 0 when memory runs out. The item owns it until the
// dispose verb hands it back.
intptr_t create_game_graphic(void)
{
	game_graphic_data *data = static_cast<game_graphic_data *>(new_checked_pointer_here(sizeof(game_graphic_data)));
	if (!data) return 0;
	std::memset(data, 0, sizeof(*data));
	// Zeroed memory is not enough for these fields, because 0 would pass the tests against NONE as
	// a real index.
	data->picture_collection = int16_t(NONE);
	data->unused = int16_t(NONE);
	data->plugin_index = int16_t(NONE);
	// Tried again by the next item created if the load failed.
	if (game_graphic_globals.fallback_collection == NONE)
	{
		game_graphic_globals.fallback_collection = load_dialog_collection(GAME_GRAPHIC_FALLBACK_COLLECTION_TAG);
		if (game_graphic_globals.fallback_collection == NONE) clear_error();
	}
	return reinterpret_cast<intptr_t>(data);
}

void dispose_game_graphic(game_graphic_data *data)
{
	// Creation may have failed and left no record.
	if (!data) return;
	drop_picture(data);
	dispose_checked_pointer_here(data);
}

// The picture with a first frame: the map's, else the fallback; NONE for none.
int16_t picture_to_draw(const game_graphic_data *data)
{
	// A collection that is loaded but lacks the sequence or its first bitmap is passed over like a
	// missing one.
	for (int16_t collection : {data->picture_collection, game_graphic_globals.fallback_collection})
		if (collection != NONE && collection_sequence_valid(collection, PICTURE_SEQUENCE) &&
			get_shape_bitmap(collection, PICTURE_SEQUENCE, int16_t(NONE), 0, nullptr, nullptr))
			return collection;
	return int16_t(NONE);
}

void draw_picture(bitmap_definition *destination, const game_graphic_data *data, rectangle2d bounds)
{
	const int16_t collection = picture_to_draw(data);
	if (collection == NONE)
	{
		const rgb_color black = {0, 0, 0, 0};
		fill_rectangle(destination, &black, &bounds, nullptr, NO_PICTURE_TRANSPARENCY,
			get_dialog_transparency_table(NO_PICTURE_TRANSPARENCY));
		return;
	}
	// The table may be null; the flag below that calls the colours a drawing table is passed only
	// when there is one.
	void *table = new_collection_drawing_table(collection, nullptr, true);
	draw_shape_in_rectangle(destination, collection, PICTURE_SEQUENCE, int16_t(NONE), 0, &bounds, nullptr, table, 0, 0,
		table ? uint32_t(_shape_colors_are_drawing_table_flag) : 0u, 0);
	if (table) dispose_collection_drawing_table(table);
}

void draw_game_text(bitmap_definition *destination, const game_graphic_data *data, const rectangle2d *bounds)
{
	// Without interface definitions or a font the picture is drawn with no text at all.
	const int16_t font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	if (font == NONE) return;
	rectangle2d area = *bounds;
	inset_rectangle2d(&area, TEXT_INSET, TEXT_INSET);
	const rgb_color white = {65535, 65535, 65535, 0};
	// One pen is handed to every draw below, which lets each text go on from the one before; the
	// order of the calls is the order on screen.
	point2d pen = {0, 0};
	// Sized as a whole description, so any name field of it fits.
	char name[NET_GAME_DESCRIPTION_SIZE];
	char line[LINE_SIZE], text[LINE_SIZE + 2];
	auto draw = [&](const char *what, int16_t style)
	{ draw_text(destination, &pen, &area, bounds, font, style, &white, what, _text_shadow_flag | _text_wrap_flag, 0); };

	read_name(data->description.game_name, name);
	// The text buffer is two bytes longer than the line, so a line that fills its buffer still has
	// room for up to two returns.
	std::snprintf(text, sizeof(text), "%s\r", format_data_text(line, sizeof(line), game_text(_text_name), "s", name));
	draw(text, _bold_font_style);
	const int16_t type = data->description.parameters.net_game_type;
	if (type != NET_GAME_CUSTOM_TYPE)
	{
		std::snprintf(text, sizeof(text), "%s\r",
			format_data_text(
				line, sizeof(line), game_text(_text_net_game_type), "s", list_text(four_cc("innn"), type)));
		draw(text, int16_t(NONE));
	}
	// The name from the local entry points is preferred; the one sent in the description serves
	// when the map is unknown here or its name is empty.
	if (!find_entry_point_name(data->description.parameters.scenario_tag, name, sizeof(name)) || !name[0])
		read_name(data->description.map_name, name);
	std::snprintf(text, sizeof(text), "%s\r\r", format_data_text(line, sizeof(line), game_text(_text_name), "s", name));
	draw(text, _italic_font_style);

	// With no hook installed the answer is false, so the text asks for more players.
	const bool enough = game_graphic_globals.hooks.net_game_has_enough_players &&
		game_graphic_globals.hooks.net_game_has_enough_players();
	char info[GAME_GRAPHIC_INFO_TEXT_SIZE];
	build_game_graphic_info_text(&data->description, data->map_team_count, enough, info, sizeof(info));
	if (info[0]) draw(info, int16_t(NONE));
}
} // namespace

void install_game_graphic_hooks(const game_graphic_hooks *hooks)
{
	game_graphic_globals.hooks = hooks ? *hooks : game_graphic_hooks{};
}

// Writes one line per setting, each ended by a return, then a blank line and a closing line on
// teams or missing players. Text beyond the buffer's size is dropped.
void build_game_graphic_info_text(
	const net_game_description *description, int16_t map_team_count, bool enough_players, char *text, size_t size)
{
	assertion(text && size > 0);
	// Each append looks for the end of the text first, so it has to be a valid empty string before
	// anything else.
	text[0] = 0;
	const new_game_parameter_data &parameters = description->parameters;
	const uint32_t options = parameters.option_flags;
	// This option hides all the settings: the text stays empty and the caller draws nothing for
	// it.
	if (options & 0x80) return;
	const int32_t second_time = parameters.placement_time;
	const int32_t time_limit = parameters.time_limit;
	const int16_t team_count = parameters.team_setup_limit;
	const int16_t difficulty = parameters.difficulty_level;
	char line[LINE_SIZE];
	// The texts as they stand, each with its condition.
	const struct
	{
		int16_t text;
		bool shown;
	} plain[] = {
		{_text_second_time_option, second_time > 0 && (options & 0x10)},
		{_text_option_20, (options & 0x20) != 0},
		{_text_free_teams, (options & 0x2) && team_count == NONE},
		{_text_option_2000_clear, !(options & 0x2000)},
		{_text_option_10000, (options & 0x10000) != 0},
		{_text_option_4000_clear, !(options & 0x4000)},
		{_text_option_100000, (options & 0x100000) != 0},
	};
	// The lines come out in the order of the table. Two of them are shown when their option bit is
	// clear, not when it is set.
	for (const auto &one : plain)
		if (one.shown) append_line(text, size, game_text(one.text));
	// Completes the pair with the free-teams line in the table: with bit 0x2 set exactly one of
	// the two appears, depending on whether the team count is NONE.
	if ((options & 0x2) && team_count != NONE)
		append_line(
			text, size, format_data_text(line, sizeof(line), game_text(_text_team_count), "d", int(team_count)));
	// Whole minutes only: 5400 ticks show as 3, and 2000 ticks as 1.
	append_line(text, size,
		format_data_text(line, sizeof(line), game_text(_text_time_limit), "d", int(time_limit / TICKS_PER_MINUTE)));
	// Shown in one unit, rounded down: 2700 ticks give 1 minute, 450 ticks give 15 seconds, and 0
	// gives no line.
	if (second_time >= TICKS_PER_MINUTE)
		append_line(text, size,
			format_data_text(
				line, sizeof(line), game_text(_text_second_time_minutes), "d", int(second_time / TICKS_PER_MINUTE)));
	else if (second_time > 0)
		append_line(text, size,
			format_data_text(
				line, sizeof(line), game_text(_text_second_time_seconds), "d", int(second_time / TICKS_PER_SECOND)));
	if (difficulty != USUAL_DIFFICULTY)
		append_line(text, size,
			format_data_text(
				line, sizeof(line), game_text(_text_difficulty), "s", list_text(four_cc("indl"), difficulty)));
	append(text, size, "\r");
	if (enough_players)
		append(text, size, format_data_text(line, sizeof(line), game_text(_text_map_teams), "d", int(map_team_count)));
	else
		append(text, size, game_text(_text_more_players));
}

intptr_t game_graphic_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_game_graphic();
	// There is nothing to show yet; the content comes later through set_game_graphic_description.
	case _control_verb_initialize: return 0;
	case _control_verb_dispose:
		dispose_game_graphic(static_cast<game_graphic_data *>(static_cast<control_dispose_data *>(data)->extra_data));
		return 0;
	case _control_verb_draw:
		if (const game_graphic_data *graphic =
				static_cast<game_graphic_data *>(get_dialog_item_extra_data(dialog, item)))
		{
			rectangle2d bounds;
			get_dialog_item_bounds(dialog, item, &bounds);
			bitmap_definition *destination = static_cast<control_draw_data *>(data)->destination;
			// The load and the release enclose both draws, so a return added between them would
			// leave the plug-in loaded.
			make_plugin_available(graphic->plugin_index);
			draw_picture(destination, graphic, bounds);
			draw_game_text(destination, graphic, &bounds);
			release_plugin(graphic->plugin_index);
		}
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_game_graphic_description(
	dialog_data *dialog, int16_t item, const net_game_description *description, int16_t plugin_index)
{
	// The dialog resource is game data: an item that is another control
	// keeps its own record instead of having a picture written over it.
	const control_data *control = get_dialog_control(dialog, item);
	if (!control || control->handler != game_graphic_control_handler)
	{
		log_message(__FILE_NAME__, __LINE__, "item %d shows no game picture", int(item));
		return;
	}
	game_graphic_data *data = get_data(dialog, item);
	std::memcpy(&data->description, description, sizeof(data->description));
	// Only the item's copy loses the flag; the caller's description is not changed.
	data->description.flags &= uint16_t(~_net_game_in_progress_flag);
	// The caller's index wins; otherwise it is taken from the copied description, which is why the
	// copy comes first. The index is kept because each draw loads the plug-in again.
	data->plugin_index = plugin_index != NONE ? plugin_index : last_listed_plugin(data->description);
	make_plugin_available(data->plugin_index);
	read_map_picture(data);
	release_plugin(data->plugin_index);
	redraw_dialog_item(dialog, item);
}

// Null when the item has no record. The item's handler is not checked here, so the caller must
// pass an item of this control.
const game_graphic_data *get_game_graphic_data(const dialog_data *dialog, int16_t item)
{
	return static_cast<const game_graphic_data *>(get_dialog_item_extra_data(dialog, item));
}
