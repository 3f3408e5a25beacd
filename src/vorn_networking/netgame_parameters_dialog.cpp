/*
 * Runs the dialog that edits a net game's parameters and the one that chooses its plug-ins. The
 * parameters dialog works on a copy of the description: controls are filled from the copy, a
 * reported item adjusts the controls that depend on it, and in most cases the controls are then
 * read back into the copy. Accepting does a last read, rebuilds the plug-in list and writes the
 * copy to the caller; cancelling leaves the caller's description alone. The plug-in chooser moves
 * entries between two lists and encodes the used one on OK. While either dialog is open, each turn
 * also idles the networking or the lobby behind it.
 */
#include "vorn_networking/netgame_parameters_dialog.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/double_arrow_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/game_graphic_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/plugin_list_control.h"
#include "bitmap_dialogs/private_lists.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "platform/platform_time.h"
#include "tag_files/tag_files.h"
#include "vorn_networking/vorn_network_interface.h"
#include "vorn_networking/vorn_networking.h"

namespace
{
constexpr uint16_t PARAMETERS_DIALOG_FLAGS = _dialog_is_centered_flag;
constexpr tag SCORING_TYPE_NAMES = four_cc("innn");
constexpr tag DIFFICULTY_NAMES = four_cc("indl");
constexpr int16_t DEFAULT_NET_DIFFICULTY = 2;
// The chooser's arrow buttons in the interface collection.
constexpr int16_t ADD_PLUGIN_SHAPE = 17;
constexpr int16_t REMOVE_PLUGIN_SHAPE = 18;

constexpr double_arrow_step time_limit_steps[] = {{18000, 1800}, {36000, 3600}, {162000, 9000}};
constexpr double_arrow_step placement_time_steps[] = {{1800, 450}, {9000, 900}, {18000, 1800}};

// Each check box and the option bits it stands for.
struct option_checkbox
{
	int16_t item;
	// Bits that must all be set for the box to show as checked, and that are set or cleared
	// together when it is read.
	uint32_t options;
};
constexpr option_checkbox option_checkboxes[] = {
	{_net_parameters_teams_item, _net_game_option_teams_allowed_flag},
	{_net_parameters_trading_item, _net_game_option_unit_trading_flag},
	{_net_parameters_veterans_item, _net_game_option_veterans_flag},
	{_net_parameters_extra_sides_item, _net_game_option_extra_sides_flag},
	{31, _net_game_option_2000_flag},
	{32, _net_game_option_4000_flag},
	{33, _net_game_option_host_watches_flag},
	{_net_parameters_option_35_item, _net_game_option_100000_flag},
};

// Items the mode with the two computer sides turns off.
constexpr int16_t extra_sides_disabled_items[] = {_net_parameters_time_limit_label_item, 9,
	_net_parameters_time_limit_item, 31, _net_parameters_trading_item, _net_parameters_placement_item,
	_net_parameters_placement_time_item, _net_parameters_teams_item, _net_parameters_fixed_teams_item,
	_net_parameters_team_count_item, _net_parameters_team_count_label_item, _net_parameters_option_35_item};

// The helpers below go through this test, so the same code can serve a dialog resource that lacks
// some of the items.
bool has_item(dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

void enable_item(dialog_data *dialog, int16_t item, bool enabled)
{
	if (has_item(dialog, item)) set_dialog_item_enabled(dialog, item, enabled);
}

void show_item(dialog_data *dialog, int16_t item, bool visible)
{
	if (has_item(dialog, item)) set_dialog_item_visible(dialog, item, visible);
}

// A missing box counts as unchecked, so features that depend on it are treated as off.
bool checked(dialog_data *dialog, int16_t item)
{
	return has_item(dialog, item) && get_checkbox_value(dialog, item);
}

void check(dialog_data *dialog, int16_t item, bool value)
{
	if (has_item(dialog, item)) set_checkbox_value(dialog, item, value);
}

bool item_enabled(dialog_data *dialog, int16_t item)
{
	return has_item(dialog, item) && dialog_item_is_enabled(dialog, item);
}

// The fallback lets a caller keep the present setting when the dialog has no such control.
int32_t value_of(dialog_data *dialog, int16_t item, int32_t otherwise)
{
	return has_item(dialog, item) ? get_double_arrow_value(dialog, item) : otherwise;
}

bool restricted_room(void)
{
	return net_game_in_restricted_lobby_room();
}

// One turn of the topmost dialog and of whatever opened it.
int16_t run_parameters_turn(int16_t context)
{
	int16_t hit = run_modal_dialog();
	// The modal loop holds up the code that opened the dialog, so that side's idle work has to be
	// done here, once a turn.
	if (context == _net_parameters_from_configure_dialog)
		idle_vorn_networking();
	else
		idle_lobby_for_net_dialogs();
	return hit;
}

// The most teams the selected map holds; 0 when its header cannot be read.
int32_t selected_map_team_limit(dialog_data *dialog)
{
	tag map = has_item(dialog, _net_parameters_maps_item)
		? get_selected_entry_point_id(dialog, _net_parameters_maps_item)
		: tag(NONE);
	mesh_header header;
	if (map == tag(NONE) || !read_mesh_header(map, &header))
	{
		// The error is cleared because callers treat 0 as an answer, not as a failure to report.
		clear_error();
		return 0;
	}
	// The header's count comes from map data, so it is held to 0 to 16 before it becomes the upper
	// end of a control.
	return std::clamp<int32_t>(header.team_count, 0, MAXIMUM_PLAYERS_PER_NET_GAME);
}

// Rebuilds the scoring types for the selected map and tries to keep the wanted one. The map list
// must therefore be filled and selected first, since its flags decide what is offered here.
void fill_scoring_list(dialog_data *dialog, int32_t wanted)
{
	if (!has_item(dialog, _net_parameters_scoring_item)) return;
	remove_all_list_rows(dialog, _net_parameters_scoring_item);
	fill_string_list_from_tag(
		dialog, _net_parameters_scoring_item, SCORING_TYPE_NAMES, get_selected_map_flags(dialog), true);
	clear_error();
	int16_t row = NONE;
	if (wanted != NONE && select_string_list_value(dialog, _net_parameters_scoring_item, wanted))
		row = get_list_selection(dialog, _net_parameters_scoring_item);
	// The wanted type may be absent or listed but disabled for this map; in both cases the first
	// enabled row takes its place, so changing the map can change the scoring type.
	if (row == NONE || !list_row_is_enabled(dialog, _net_parameters_scoring_item, row))
		select_first_enabled_string_list_row(dialog, _net_parameters_scoring_item);
}

// The plug-ins a game needs: those of the copy that hold no maps (rules,
// units, pictures), and the one of the chosen map.
void rebuild_plugin_list(dialog_data *dialog, net_game_description *copy)
{
	new_game_parameter_data &parameters = copy->parameters;
	// One slot more than the maximum, all starting at zero.
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS + 1] = {};
	int16_t decoded = 0, count = 0;
	if (parameters.unused_42 > 0 &&
		!decode_plugin_list(indexes, &decoded, parameters.encoded_plugin_list, ENCODED_PLUGIN_LIST_SIZE, nullptr))
		decoded = 0; // a plug-in gone since the list was made is left out
	clear_error();
	for (int16_t i = 0; i < decoded; ++i)
	{
		tag_file_plugin_info info;
		// Kept entries are packed towards the front of the same array, which works because count
		// is never ahead of i. With decoded indexes 4, 7 and 9, where 7 holds maps, the array
		// starts 4, 9 with count 2; a chosen map from plug-in 12 then makes it 4, 9, 12.
		if (indexes[i] != NONE && tag_file_get_plugin_info(indexes[i], &info) && !info.has_entry_points)
			indexes[count++] = indexes[i];
	}
	int16_t map_plugin = has_item(dialog, _net_parameters_maps_item)
		? get_selected_entry_point_index(dialog, _net_parameters_maps_item)
		: int16_t(NONE);
	// NONE means the chosen map needs no plug-in entry. If the list is already at its maximum, the
	// map's plug-in is not added.
	if (map_plugin != NONE && count < MAXIMUM_ENCODED_PLUGINS) indexes[count++] = map_plugin;
	// The old encoding is wiped first, so a shorter list leaves no stale bytes behind it.
	std::memset(parameters.encoded_plugin_list, 0, sizeof(parameters.encoded_plugin_list));
	// An encoded length of 0 means failure. The count then becomes 0, so readers treat the game as
	// having no plug-in list.
	if (count > 0 && encode_plugin_list(indexes, count, parameters.encoded_plugin_list) == 0)
	{
		clear_error();
		count = 0;
	}
	parameters.unused_42 = count;
}

void show_description_picture(dialog_data *dialog, const net_game_description *description)
{
	if (!has_item(dialog, _net_parameters_picture_item)) return;
	int16_t plugin = has_item(dialog, _net_parameters_maps_item)
		? get_selected_entry_point_index(dialog, _net_parameters_maps_item)
		: int16_t(NONE);
	// The plug-in index goes along because the picture may have to come from the plug-in that
	// holds the map; NONE stands for no such plug-in.
	set_game_graphic_description(dialog, _net_parameters_picture_item, description, plugin);
	clear_error();
}

dialog_data *open_dialog(tag resource, tag background)
{
	return open_network_set_up_dialog(resource, background, PARAMETERS_DIALOG_FLAGS);
}

// The chooser's preview: a plug-in's own picture, loaded with the plug-in.
struct plugin_preview
{
	// True while the temporary plug-in was loaded by this preview and still has to be unloaded.
	bool loaded;
};

// The picture item lets go of its shape before the plug-in that supplied it is unloaded; the other
// order would leave the item pointing at a collection that is gone. Calling it with nothing loaded
// does no harm, so callers need not check.
void unload_preview(dialog_data *dialog, plugin_preview *preview)
{
	if (has_item(dialog, _choose_plugins_preview_item))
		set_bitmap_item_shape(dialog, _choose_plugins_preview_item, int16_t(NONE), 0, 0);
	if (preview->loaded) unload_temporary_plugin();
	preview->loaded = false;
}

void show_preview(dialog_data *dialog, int16_t list, plugin_preview *preview)
{
	int16_t plugin_index;
	// With no row selected the present preview stays on show.
	if (!get_selected_plugin_index(dialog, list, &plugin_index)) return;
	unload_preview(dialog, preview);
	load_temporary_plugin(plugin_index);
	// Success is judged by asking which plug-in is now the temporary one, not by a return value.
	preview->loaded = get_temporary_plugin_index() == plugin_index;
	int16_t collection = preview->loaded ? load_dialog_collection(PLUGIN_PREVIEW_COLLECTION) : int16_t(NONE);
	clear_error();
	// Reached when the plug-in did not load and also when it loaded but has no preview collection;
	// in the second case it is unloaded again at once, since there is nothing to show.
	if (collection == NONE)
	{
		unload_preview(dialog, preview);
		return;
	}
	if (has_item(dialog, _choose_plugins_preview_item))
		set_bitmap_item_shape(dialog, _choose_plugins_preview_item, collection, 0, 0);
}

// Moves the selected plug-in from one list to the other; false, with the
// failing step logged, when the lists refuse.
bool move_plugin(dialog_data *dialog, int16_t from, int16_t to)
{
	int16_t plugin_index;
	// Having nothing selected is not a failure, so the chooser stays open.
	if (!get_selected_plugin_index(dialog, from, &plugin_index)) return true;
	const bool to_used = to == _choose_plugins_used_item;
	if (!remove_plugin_list_plugin(dialog, from, plugin_index))
	{
		log_message(SOURCE_MODULE, __LINE__, "%s:%d - could not remove plugin from %s list", SOURCE_MODULE, __LINE__,
			to_used ? "inactive" : "active");
		return false;
	}
	// By now the plug-in has left its first list. If adding fails it is in neither, but the false
	// result makes the chooser close without encoding, so the half-finished move does not reach
	// the caller's list.
	if (!add_plugin_list_plugin(dialog, to, plugin_index))
	{
		log_message(SOURCE_MODULE, __LINE__, "%s:%d - could not add plugin to %s list", SOURCE_MODULE, __LINE__,
			to_used ? "active" : "inactive");
		return false;
	}
	return true;
}
} // namespace

// A restricted lobby room has its own minimum; the maximum is the same in both cases. The limits
// match those given to the time control, so the stored value and the shown one agree.
int32_t clamp_net_time_limit(int32_t time_limit, bool restricted)
{
	int32_t minimum = restricted ? MINIMUM_RESTRICTED_NET_TIME_LIMIT : MINIMUM_NET_TIME_LIMIT;
	return std::clamp<int32_t>(time_limit, minimum, MAXIMUM_NET_TIME_LIMIT);
}

uint32_t get_selected_map_flags(dialog_data *dialog)
{
	uint32_t flags = has_item(dialog, _net_parameters_maps_item)
		? get_selected_entry_point_flags(dialog, _net_parameters_maps_item)
		: 0;
	// The map flags use the same bit as the option. Dropping it here keeps restricted rooms from
	// being offered scoring types on the strength of it.
	if (restricted_room()) flags &= ~_net_game_option_100000_flag;
	return flags;
}

// A box is checked only when every bit it stands for is present in the options.
void set_net_option_checkboxes(dialog_data *dialog, uint32_t options)
{
	for (const option_checkbox &box : option_checkboxes)
		check(dialog, box.item, (options & box.options) == box.options);
}

// Starts from the given options, so bits that have no check box pass through. With 0x40002 and the
// teams box present but unchecked, bit 0x2 goes and the version bit 0x40000 stays. A box missing
// from the dialog leaves its bits alone, except for the three options tested after the loop, where
// a missing item counts as disabled and clears the bit.
uint32_t get_net_option_checkboxes(dialog_data *dialog, uint32_t options)
{
	for (const option_checkbox &box : option_checkboxes)
	{
		if (!has_item(dialog, box.item)) continue;
		if (get_checkbox_value(dialog, box.item))
			options |= box.options;
		else
			options &= ~box.options;
	}
	// A switch the map or the mode does not offer is off.
	if (!item_enabled(dialog, _net_parameters_veterans_item)) options &= ~_net_game_option_veterans_flag;
	if (!item_enabled(dialog, _net_parameters_trading_item)) options &= ~_net_game_option_unit_trading_flag;
	if (!item_enabled(dialog, _net_parameters_option_35_item)) options &= ~_net_game_option_100000_flag;
	return options;
}

void fill_net_map_list(dialog_data *dialog, tag map, bool extra_sides)
{
	// The extra-sides mode has a fixed scoring type, which read_net_game_parameters_dialog fills
	// in, so the list is not open to choice.
	enable_item(dialog, _net_parameters_scoring_item, !extra_sides);
	if (!has_item(dialog, _net_parameters_maps_item)) return;
	remove_all_list_rows(dialog, _net_parameters_maps_item);
	// In the extra-sides mode only maps with that flag are asked for; otherwise the mask covers
	// all sixteen low bits. The given map is passed so that it can be selected again after the
	// rebuild.
	fill_entry_point_list(
		dialog, _net_parameters_maps_item, extra_sides ? uint32_t(_net_map_extra_sides_flag) : 0xFFFFu, map, false);
	clear_error();
}

// Brings the items that depend on the chosen map into line with it; call it after the map
// selection or the placement box changes.
void update_net_game_type_items(dialog_data *dialog)
{
	// The argument is evaluated before the call, so the present scoring type is read before the
	// list is emptied and can be selected again.
	fill_scoring_list(dialog, get_selected_string_list_value(dialog, _net_parameters_scoring_item));
	uint32_t flags = get_selected_map_flags(dialog);
	// Unit trading takes place during placement, so it needs both a map that allows it and the
	// placement box checked.
	enable_item(dialog, _net_parameters_trading_item,
		(flags & _net_map_unit_trading_flag) && checked(dialog, _net_parameters_placement_item));
	enable_item(dialog, _net_parameters_veterans_item, flags & _net_map_veterans_flag);
	// The top of the range is what the map's header allows, which may be less than the 16 used
	// when the dialog is first filled.
	if (has_item(dialog, _net_parameters_team_count_item))
		set_double_arrow_values(dialog, _net_parameters_team_count_item, 2, selected_map_team_limit(dialog), -1);
}

// Enables or disables the option items according to the mode. The mode is taken from the
// description's flags, not from the check box, so the description has to be up to date before the
// call.
void update_net_option_items(dialog_data *dialog, net_game_description *description)
{
	if (description->parameters.option_flags & _net_game_option_extra_sides_flag)
	{
		for (int16_t item : extra_sides_disabled_items) enable_item(dialog, item, false);
		// The item for this option has just been disabled, so its bit must not linger in the
		// record.
		description->parameters.option_flags &= ~_net_game_option_100000_flag;
		return;
	}
	const int16_t offered[] = {_net_parameters_time_limit_label_item, 9, _net_parameters_time_limit_item, 31,
		_net_parameters_trading_item, _net_parameters_placement_item};
	for (int16_t item : offered) enable_item(dialog, item, true);
	bool teams = checked(dialog, _net_parameters_teams_item);
	bool fixed = checked(dialog, _net_parameters_fixed_teams_item);
	enable_item(dialog, _net_parameters_placement_time_item, checked(dialog, _net_parameters_placement_item));
	enable_item(dialog, _net_parameters_teams_item, true);
	// The switches are nested: a fixed number of teams needs teams, and the team count needs both.
	enable_item(dialog, _net_parameters_fixed_teams_item, teams);
	enable_item(dialog, _net_parameters_team_count_item, teams && fixed);
	enable_item(dialog, _net_parameters_team_count_label_item, teams && fixed);
	enable_item(dialog, _net_parameters_option_35_item, true);
}

// Puts a description into the controls. The map list comes before the scoring list, which is
// filtered by the selected map, and the check boxes come before the final update, which reads them
// to decide what is enabled. The time limit is also clamped in the description itself, so it can
// change here without any input.
void fill_net_game_parameters_dialog(dialog_data *dialog, net_game_description *description)
{
	new_game_parameter_data &parameters = description->parameters;
	// A placement time of 0 means there is no placement phase; the time control still shows at
	// least its minimum, ready for when the box is checked.
	check(dialog, _net_parameters_placement_item, parameters.placement_time != 0);
	if (has_item(dialog, _net_parameters_placement_time_item))
	{
		set_double_arrow_steps(dialog, _net_parameters_placement_time_item, int16_t(std::size(placement_time_steps)),
			placement_time_steps);
		set_double_arrow_formatter(dialog, _net_parameters_placement_time_item, format_time);
		set_double_arrow_values(dialog, _net_parameters_placement_time_item, MINIMUM_NET_PLACEMENT_TIME,
			MAXIMUM_NET_PLACEMENT_TIME, std::max(parameters.placement_time, int32_t(MINIMUM_NET_PLACEMENT_TIME)));
	}
	bool restricted = restricted_room();
	parameters.time_limit = clamp_net_time_limit(parameters.time_limit, restricted);
	if (has_item(dialog, _net_parameters_time_limit_item))
	{
		set_double_arrow_steps(
			dialog, _net_parameters_time_limit_item, int16_t(std::size(time_limit_steps)), time_limit_steps);
		set_double_arrow_formatter(dialog, _net_parameters_time_limit_item, format_time);
		set_double_arrow_values(dialog, _net_parameters_time_limit_item,
			restricted ? MINIMUM_RESTRICTED_NET_TIME_LIMIT : MINIMUM_NET_TIME_LIMIT, MAXIMUM_NET_TIME_LIMIT,
			parameters.time_limit);
	}
	// A stored maximum of 0, a record that sets none, is shown as 1.
	if (has_item(dialog, _net_parameters_players_item))
		set_double_arrow_values(dialog, _net_parameters_players_item, 1, MAXIMUM_PLAYERS_PER_NET_GAME,
			std::clamp<int32_t>(parameters.maximum_players, 1, MAXIMUM_PLAYERS_PER_NET_GAME));
	// NONE stands for no fixed number of teams, in which case the count control is not given a
	// value here.
	check(dialog, _net_parameters_fixed_teams_item, parameters.team_setup_limit != NONE);
	if (parameters.team_setup_limit != NONE && has_item(dialog, _net_parameters_team_count_item))
		set_double_arrow_values(
			dialog, _net_parameters_team_count_item, 2, MAXIMUM_PLAYERS_PER_NET_GAME, parameters.team_setup_limit);
	bool extra_sides = parameters.option_flags & _net_game_option_extra_sides_flag;
	fill_net_map_list(dialog, parameters.scenario_tag, extra_sides);
	fill_scoring_list(dialog, parameters.net_game_type);
	set_net_option_checkboxes(dialog, parameters.option_flags);
	if (has_item(dialog, _net_parameters_difficulty_item))
	{
		remove_all_list_rows(dialog, _net_parameters_difficulty_item);
		fill_string_list_from_tag(dialog, _net_parameters_difficulty_item, DIFFICULTY_NAMES, 0xFFFFFFFF, true);
		clear_error();
		// A difficulty that the string list does not hold falls back to the first enabled row, so
		// that something is selected.
		if (!select_string_list_value(dialog, _net_parameters_difficulty_item, parameters.difficulty_level))
			select_first_enabled_string_list_row(dialog, _net_parameters_difficulty_item);
	}
	update_net_option_items(dialog, description);
}

// Collects the controls into local copies and rebuilds the description from them. The detour is
// needed because build_net_game_description zero-fills the record first; parameters, port, flags
// and player count would otherwise be lost.
void read_net_game_parameters_dialog(dialog_data *dialog, net_game_description *description)
{
	new_game_parameter_data parameters = description->parameters;
	char name[NET_GAME_NAME_SIZE] = {}, password[NET_GAME_PASSWORD_SIZE] = {};
	if (has_item(dialog, _net_parameters_name_item))
		get_edittext_control_text(dialog, _net_parameters_name_item, name, sizeof(name));
	if (has_item(dialog, _net_parameters_password_item))
		get_edittext_control_text(dialog, _net_parameters_password_item, password, sizeof(password));
	// Each read takes a new seed from the clock, so the seed that counts is the one from the last
	// read before acceptance.
	parameters.random_seed = platform_tick_count();
	// Bits 18 and 19 store the version minus 2, so setting bit 18 stores 1 and marks version 3.
	parameters.option_flags =
		get_net_option_checkboxes(dialog, parameters.option_flags) | _net_game_option_version_3_flag;
	bool teams = checked(dialog, _net_parameters_teams_item);
	// The team count is used only when both boxes are checked. A count left in a disabled control
	// is ignored and NONE stored.
	parameters.team_setup_limit = teams && checked(dialog, _net_parameters_fixed_teams_item)
		? int16_t(value_of(dialog, _net_parameters_team_count_item, NONE))
		: int16_t(NONE);
	parameters.maximum_players = int16_t(value_of(dialog, _net_parameters_players_item, parameters.maximum_players));
	int32_t difficulty = get_selected_string_list_value(dialog, _net_parameters_difficulty_item);
	parameters.difficulty_level = difficulty == NONE ? DEFAULT_NET_DIFFICULTY : int16_t(difficulty);
	tag map = has_item(dialog, _net_parameters_maps_item)
		? get_selected_entry_point_id(dialog, _net_parameters_maps_item)
		: tag(NONE);
	// With no map selected the description keeps the one it had.
	if (map != tag(NONE)) parameters.scenario_tag = map;
	// This mode dictates its own scoring and timing. The controls for these are disabled and may
	// still show values from the ordinary mode, so they are not read.
	if (parameters.option_flags & _net_game_option_extra_sides_flag)
	{
		parameters.net_game_type = EXTRA_SIDES_SCORING_TYPE;
		parameters.time_limit = NONE;
		parameters.placement_time = 0;
	}
	else
	{
		int32_t scoring = get_selected_string_list_value(dialog, _net_parameters_scoring_item);
		if (scoring != NONE) parameters.net_game_type = int16_t(scoring);
		parameters.time_limit = value_of(dialog, _net_parameters_time_limit_item, parameters.time_limit);
		parameters.placement_time = checked(dialog, _net_parameters_placement_item)
			? value_of(dialog, _net_parameters_placement_time_item, 0)
			: 0;
	}
	uint16_t port = description->port, flags = description->flags;
	uint8_t player_count = description->player_count;
	// The map name is looked up again from the chosen map, and the has-password flag is set or
	// cleared to match the text just read.
	build_net_game_description(description, name, password, &parameters, port, flags, player_count);
	show_description_picture(dialog, description);
}

void set_up_net_game_parameters_dialog(dialog_data *dialog, net_game_description *description, int16_t context)
{
	if (has_item(dialog, _net_parameters_name_item))
	{
		set_edittext_control_text(dialog, _net_parameters_name_item, description->game_name);
		set_dialog_focus_item(dialog, _net_parameters_name_item);
		// Selecting the whole name lets the first keystroke replace it.
		set_edittext_control_selection(dialog, _net_parameters_name_item, 0, NET_GAME_NAME_SIZE);
	}
	if (has_item(dialog, _net_parameters_password_item))
		set_edittext_control_text(dialog, _net_parameters_password_item, description->password);
	// Anything from 0 to 2 becomes 2, so a description with no maximum opens as a two-player game.
	if (description->parameters.maximum_players < 3) description->parameters.maximum_players = 2;
	for (int16_t item : {int16_t(26), int16_t(19), int16_t(12)}) show_item(dialog, item, false);
	if (has_item(dialog, _net_parameters_maps_item))
		set_list_flag(dialog, _net_parameters_maps_item, _list_draws_frame_flag, false);
	for (int16_t list : {_net_parameters_scoring_item, _net_parameters_difficulty_item})
	{
		if (!has_item(dialog, list)) continue;
		set_list_flag(dialog, list, _list_miss_keeps_selection_flag, true);
		set_list_flag(dialog, list, _list_draws_frame_flag, false);
		set_string_list_sorted(dialog, list, false);
	}
	bool restricted = restricted_room();
	show_item(dialog, _net_parameters_extra_sides_item, !restricted);
	show_item(dialog, _net_parameters_option_35_item, !restricted);
	// The two check boxes are hidden in a restricted room and could not be switched off there, so
	// their bits are cleared. This comes before the fill, which would otherwise set up the
	// extra-sides mode.
	if (restricted)
		description->parameters.option_flags &= ~(_net_game_option_extra_sides_flag | _net_game_option_100000_flag);
	fill_net_game_parameters_dialog(dialog, description);
	// Runs after the fill, because outside the extra-sides mode the fill enables trading outright;
	// this pass then narrows it to what the map and the placement box allow.
	update_net_game_type_items(dialog);
	set_dialog_default_item(dialog, _net_parameters_ok_item);
	set_dialog_cancel_item(dialog, _net_parameters_cancel_item);
	enable_item(dialog, _net_parameters_ok_item, net_game_name_is_valid(description->game_name));
	show_description_picture(dialog, description);
	// Password and player limit are hidden only when the dialog was opened from the configure
	// dialog over this kind of transport; from elsewhere they stay visible.
	if (context == _net_parameters_from_configure_dialog && get_net_transport_kind() == 1)
		for (int16_t item : {_net_parameters_password_label_item, _net_parameters_password_item,
				 _net_parameters_players_label_item, _net_parameters_players_item})
			show_item(dialog, item, false);
}

// Updates the controls that depend on the item that was hit, then reads the dialog back into the
// copy. NONE, a turn with no hit, does neither, and the plug-in button skips the reading because
// the chooser writes to the copy directly.
void handle_net_game_parameters_item(dialog_data *dialog, int16_t item, net_game_description *copy, int16_t context)
{
	bool teams = checked(dialog, _net_parameters_teams_item);
	bool fixed = checked(dialog, _net_parameters_fixed_teams_item);
	switch (item)
	{
	case NONE: return;
	case _net_parameters_name_item: break;
	// Falls through because switching teams on or off also decides whether the team count may be
	// used.
	case _net_parameters_teams_item: enable_item(dialog, _net_parameters_fixed_teams_item, teams); [[fallthrough]];
	case _net_parameters_fixed_teams_item:
		enable_item(dialog, _net_parameters_team_count_item, teams && fixed);
		enable_item(dialog, _net_parameters_team_count_label_item, teams && fixed);
		break;
	case _net_parameters_maps_item: update_net_game_type_items(dialog); break;
	case _net_parameters_extra_sides_item:
	{
		tag map = has_item(dialog, _net_parameters_maps_item)
			? get_selected_entry_point_id(dialog, _net_parameters_maps_item)
			: copy->parameters.scenario_tag;
		// The order matters. The map list is rebuilt for the mode, the map-dependent items follow
		// the new selection, the read stores the mode in the copy, and the last call takes the
		// mode from the copy. Calling that one before the read would apply the mode just left.
		fill_net_map_list(dialog, map, checked(dialog, _net_parameters_extra_sides_item));
		update_net_game_type_items(dialog);
		read_net_game_parameters_dialog(dialog, copy);
		update_net_option_items(dialog, copy);
		return;
	}
	case _net_parameters_placement_item:
		// Trading depends on the placement box, so it is reconsidered along with the placement
		// time.
		update_net_game_type_items(dialog);
		enable_item(dialog, _net_parameters_placement_time_item, checked(dialog, _net_parameters_placement_item));
		break;
	case _net_parameters_plugins_item:
		run_choose_plugins_dialog(copy->parameters.encoded_plugin_list, &copy->parameters.unused_42, context);
		redraw_dialog(dialog);
		return;
	default: break;
	}
	read_net_game_parameters_dialog(dialog, copy);
}

void accept_net_game_parameters(
	dialog_data *dialog, net_game_description *copy, net_game_description *description, uint32_t kept_options)
{
	new_game_parameter_data &parameters = copy->parameters;
	// The control goes down to 1, but an accepted game has room for at least 2 players.
	parameters.maximum_players =
		std::clamp<int16_t>(parameters.maximum_players, 2, int16_t(MAXIMUM_PLAYERS_PER_NET_GAME));
	// Needs the dialog still open, as it asks the map list which plug-in the chosen map comes
	// from, and has to come before the copy is handed over.
	rebuild_plugin_list(dialog, copy);
	// The replay bit is taken from the options the dialog was opened with, not from the copy. With
	// kept options 0x42 and copy options 0x40000 the result is 0x40044: the replay, accepted and
	// version bits. The kept teams bit 0x2 does not return, because the copy decides that one.
	parameters.option_flags = (parameters.option_flags & ~_net_game_option_replay_flag) |
		(kept_options & _net_game_option_replay_flag) | _net_game_option_accepted_flag |
		_net_game_option_version_3_flag;
	*description = *copy;
}

// Returns true when the user accepted, and only then has the description been changed. False
// covers cancelling, a session that ended meanwhile and a dialog that could not be created.
bool run_net_game_parameters_dialog(new_game_data *new_game, net_game_description *description, int16_t context)
{
	(void)new_game;
	dialog_data *dialog = open_dialog(NET_GAME_PARAMETERS_DIALOG, NET_GAME_PARAMETERS_BACKGROUND);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "could not create the game parameters dialog");
		return false;
	}
	log_message(SOURCE_MODULE, __LINE__, "the game parameters dialog opens for \"%s\"", description->game_name);
	net_game_description copy = *description;
	// Taken before set-up, which may clear option bits in the copy.
	uint32_t kept_options = description->parameters.option_flags;
	set_up_net_game_parameters_dialog(dialog, &copy, context);
	int16_t hit;
	for (;;)
	{
		hit = run_parameters_turn(context);
		if (hit == _net_parameters_ok_item || hit == _net_parameters_cancel_item) break;
		if (context == _net_parameters_from_configure_dialog && !get_vorn_network_game())
		{
			// The session went while the dialog was open: nothing to change.
			hit = _net_parameters_cancel_item;
			break;
		}
		handle_net_game_parameters_item(dialog, hit, &copy, context);
		// Typing reports no item: the name is judged on every turn.
		char name[NET_GAME_NAME_SIZE] = {};
		if (has_item(dialog, _net_parameters_name_item))
			get_edittext_control_text(dialog, _net_parameters_name_item, name, sizeof(name));
		enable_item(dialog, _net_parameters_ok_item, net_game_name_is_valid(name));
	}
	bool accepted = hit == _net_parameters_ok_item;
	if (accepted)
	{
		// Text typed since the last reported item is not yet in the copy, so the controls are read
		// once more before accepting.
		read_net_game_parameters_dialog(dialog, &copy);
		accept_net_game_parameters(dialog, &copy, description, kept_options);
	}
	dispose_dialog(dialog);
	return accepted;
}

// The list buffer must hold ENCODED_PLUGIN_LIST_SIZE bytes, since OK overwrites that many.
// Cancelling, or a dialog that cannot be created, leaves both the list and its count as they were.
void run_choose_plugins_dialog(void *plugin_list, int16_t *plugin_count, int16_t context)
{
	dialog_data *dialog = open_dialog(CHOOSE_PLUGINS_DIALOG, CHOOSE_PLUGINS_BACKGROUND);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "%s:%d - could not create choose plugins dialog", SOURCE_MODULE, __LINE__);
		return;
	}
	// An empty list is no list at all, not a damaged one.
	const void *list = *plugin_count > 0 ? plugin_list : nullptr;
	const int32_t length = ENCODED_PLUGIN_LIST_SIZE;
	if (has_item(dialog, _choose_plugins_unused_item))
	{
		fill_plugin_list(dialog, _choose_plugins_unused_item, list, length, _plugin_list_fill_unused);
		// A double click on a row acts as the add button here, and as the remove button in the
		// other list.
		set_list_double_click_item(dialog, _choose_plugins_unused_item, _choose_plugins_add_item);
	}
	if (has_item(dialog, _choose_plugins_used_item))
	{
		fill_plugin_list(dialog, _choose_plugins_used_item, list, length, _plugin_list_fill_used);
		set_list_double_click_item(dialog, _choose_plugins_used_item, _choose_plugins_remove_item);
	}
	clear_error();
	set_dialog_default_item(dialog, _choose_plugins_ok_item);
	set_dialog_cancel_item(dialog, _choose_plugins_cancel_item);
	int16_t interface = get_dialog_interface_collection();
	if (interface != NONE)
	{
		if (has_item(dialog, _choose_plugins_remove_item))
			set_button_shape(dialog, _choose_plugins_remove_item, interface, REMOVE_PLUGIN_SHAPE);
		if (has_item(dialog, _choose_plugins_add_item))
			set_button_shape(dialog, _choose_plugins_add_item, interface, ADD_PLUGIN_SHAPE);
	}
	plugin_preview preview = {};
	for (bool done = false; !done;)
	{
		int16_t hit = run_parameters_turn(context);
		switch (hit)
		{
		case _choose_plugins_ok_item:
			if (has_item(dialog, _choose_plugins_used_item))
			{
				// Encoding goes into a zeroed local buffer, so the bytes after a short list are
				// zero when the whole buffer is copied out.
				uint8_t encoded[ENCODED_PLUGIN_LIST_SIZE] = {};
				*plugin_count = encode_plugin_list_rows(dialog, _choose_plugins_used_item, encoded);
				clear_error();
				std::memcpy(plugin_list, encoded, sizeof(encoded));
			}
			done = true;
			break;
		case _choose_plugins_cancel_item: done = true; break;
		case _choose_plugins_unused_item:
		// The item number doubles as the list to read, so one call serves a click in either list.
		case _choose_plugins_used_item: show_preview(dialog, hit, &preview); break;
		case _choose_plugins_add_item:
		case _choose_plugins_remove_item:
		{
			bool add = hit == _choose_plugins_add_item;
			// Adding moves from the unused list to the used one and removing goes the other way. A
			// refused move ends the dialog just as cancel does, without writing the list; after a
			// successful one the preview is taken down.
			if (!move_plugin(dialog, add ? _choose_plugins_unused_item : _choose_plugins_used_item,
					add ? _choose_plugins_used_item : _choose_plugins_unused_item))
				done = true;
			else
				unload_preview(dialog, &preview);
			break;
		}
		default: break;
		}
	}
	// OK, cancel and a failed move all leave the loop through here, so a temporary plug-in loaded
	// for the preview does not outlast the dialog.
	unload_preview(dialog, &preview);
	dispose_dialog(dialog);
}
