/*
 * Runs the dialogs that pick, keep, delete and rename replays, pick a saved game and name a new
 * one, and does the work of saving and loading around them. Each dialog is opened, filled, run in
 * a loop over the item hit, and disposed of before its function returns. The lists hold tags, and
 * after a deletion or rename the list is filled again and its first row selected. Saving draws a
 * small picture of the world, asks for a name, then gathers the camera and console state and
 * writes the file. Loading picks a saved game, ends the current recording and reads the game into
 * the caller's records.
 */
#include "engine/shell/recording_dialogs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/game_graphic_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/snapshot_control.h"
#include "bitmap_dialogs/tag_list_control.h"
#include "cseries/memory.h"
#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
#include "engine/interface/console.h"
#include "engine/lifecycle/lifecycle_render_hooks.h"
#include "engine/shell/tag_dialogs.h"
#include "render/render_maps.h"

namespace
{
enum : uint16_t
{
	// List flags the pickers turn off.
	LIST_FLAG_256 = 256,
	LIST_FLAG_32 = 32
};

inline constexpr tag REPLAY_BACKGROUND = four_cc("invs");
inline constexpr tag SAVED_GAME_BACKGROUND = four_cc("in#1");
inline constexpr tag SAVE_GAME_BACKGROUND = four_cc("insg");

// Items are looked up before use throughout, so a dialog whose layout lacks one still works
// without it.
bool has_item(dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

void enable(dialog_data *dialog, int16_t item, bool enabled)
{
	if (has_item(dialog, item)) set_dialog_item_enabled(dialog, item, enabled);
}

void show(dialog_data *dialog, int16_t item, bool visible)
{
	if (has_item(dialog, item)) set_dialog_item_visible(dialog, item, visible);
}

// Gives NONE when no last recording is on disk, which is what turns off the buttons that need one.
tag_index last_recording(void)
{
	return find_recording_tag(RECORDING_TAG_GROUP, get_recording_file_name(_last_recording_file_name));
}

struct replay_dialog_state
{
	// The replay whose details are on display; a hit on the list that leaves the selection
	// unchanged then needs no refresh.
	tag_index described;
};

// The selected replay as a game: its name and the recorded game's parameters
// in a description of its own (the picture reads nothing else of it).
void show_replay_game(dialog_data *dialog, tag_index selected, const new_game_data *new_game)
{
	const control_data *control = get_dialog_control(dialog, _replay_picture_item);
	// The item number alone doesn't prove the control's kind, and the description set below is
	// meant for a game graphic control.
	if (!control || control->handler != game_graphic_control_handler) return;
	net_game_description description = {};
	std::snprintf(description.game_name, sizeof(description.game_name), "%s", tag_file_get_name(selected));
	description.parameters = new_game->parameters;
	set_game_graphic_description(dialog, _replay_picture_item, &description, int16_t(NONE));
}

// The selected replay's players: a network game lists the players it
// recorded; a single-player replay shows none.
void update_replay_description(dialog_data *dialog, replay_dialog_state *state, tag_index selected)
{
	// Recorded before anything can return early, so a replay whose header fails to read isn't
	// tried again on the next hit of the same row.
	state->described = selected;
	bool last = last_recording() != NONE;
	bool chosen = selected != NONE;
	show(dialog, _replay_picture_item, chosen);
	show(dialog, _replay_players_item, chosen);
	enable(dialog, _replay_delete_item, chosen);
	enable(dialog, _replay_rename_item, chosen);
	enable(dialog, _replay_keep_last_item, last);
	enable(dialog, _replay_view_last_item, last);
	if (!has_item(dialog, _replay_players_item)) return;
	// Row 0 is removed until none is left, as the rows move up after each removal; each player is
	// named by the id stored in its row.
	while (get_list_row_count(dialog, _replay_players_item) > 0)
		remove_player_list_player(
			dialog, _replay_players_item, get_player_list_row_id(dialog, _replay_players_item, 0));
	recording_header header;
	// With nothing selected, or an unreadable header, the player list just emptied stays empty and
	// no error is left behind.
	if (!chosen || !read_recording_header(selected, &header))
	{
		clear_error();
		return;
	}
	show_replay_game(dialog, selected, &header.new_game);
	if (header.new_game.parameters.type != _game_type_network) return;
	// The count comes from a file, so the loop is also held to the size of the player array.
	for (int16_t i = 0; i < header.new_game.player_count && i < MAXIMUM_PLAYERS_PER_GAME; ++i)
	{
		const new_player_data &player = header.new_game.players[i];
		// A player with any flag set is left out of the list.
		if (player.flags != 0) continue;
		add_player_list_player(dialog, _replay_players_item, &player, player.player_identifier, 0, true);
	}
}

void fill_replay_list(dialog_data *dialog, replay_dialog_state *state)
{
	if (!has_item(dialog, _replay_list_item)) return;
	fill_tag_list(dialog, _replay_list_item, RECORDING_TAG_GROUP, recording_tag_filter, nullptr, true);
	// Row 0 is selected after every fill, so the selection returns to the top when a replay is
	// deleted, renamed or kept.
	if (get_list_row_count(dialog, _replay_list_item) > 0) select_list_row(dialog, _replay_list_item, 0);
	// Called even when the list came out empty: the selection should then be NONE, which hides the
	// picture and players and disables delete and rename.
	update_replay_description(dialog, state, get_selected_tag_list_tag(dialog, _replay_list_item));
}

void fill_saved_game_list(dialog_data *dialog)
{
	if (!has_item(dialog, _saved_game_list_item)) return;
	fill_tag_list(dialog, _saved_game_list_item, SAVED_GAME_TAG_GROUP, recording_tag_filter, nullptr, true);
	if (get_list_row_count(dialog, _saved_game_list_item) > 0) select_list_row(dialog, _saved_game_list_item, 0);
	// With no saved game to select, NONE goes to the snapshot control, and delete and open are
	// disabled.
	tag_index selected = get_selected_tag_list_tag(dialog, _saved_game_list_item);
	if (has_item(dialog, _saved_game_snapshot_item))
		set_snapshot_saved_game(dialog, _saved_game_snapshot_item, selected);
	enable(dialog, _saved_game_delete_item, selected != NONE);
	enable(dialog, _saved_game_open_item, selected != NONE);
}
} // namespace

bool recording_tag_filter(tag_index index, void *)
{
	tag group = tag_file_get_group_tag(index);
	// The group and version are checked before the header is read, so files of another kind or a
	// later version are turned away without reading it.
	if (group != RECORDING_TAG_GROUP && group != SAVED_GAME_TAG_GROUP) return false;
	if (tag_file_get_version(index) > RECORDING_VERSION) return false;
	recording_header header;
	bool reads = read_recording_header(index, &header);
	// A tag left out is no error of the player's.
	clear_error();
	return reads;
}

bool run_replay_dialog(new_game_data *new_game)
{
	dialog_data *dialog = open_tag_dialog(REPLAY_DIALOG, REPLAY_BACKGROUND);
	if (!dialog) return false;
	set_dialog_default_item(dialog, _replay_view_item);
	set_dialog_cancel_item(dialog, _replay_cancel_item);
	if (has_item(dialog, _replay_list_item))
	{
		// A double click on a row arrives in the loop below as a hit on the view button.
		set_list_double_click_item(dialog, _replay_list_item, _replay_view_item);
		set_list_flag(dialog, _replay_list_item, LIST_FLAG_256 | LIST_FLAG_32, false);
	}
	replay_dialog_state state = {NONE};
	fill_replay_list(dialog, &state);
	bool opened = false;
	for (bool done = false; !done;)
	{
		int16_t hit = run_modal_dialog();
		// Read afresh after each hit, because the previous one may have filled the list again and
		// changed the selection.
		tag_index selected = has_item(dialog, _replay_list_item) ? get_selected_tag_list_tag(dialog, _replay_list_item)
																 : tag_index(NONE);
		switch (hit)
		{
		case _replay_view_item:
		case _replay_view_last_item:
		{
			// Viewing ends the dialog whether or not the replay opens; the caller learns the
			// outcome from the return value.
			done = true;
			tag_index chosen = hit == _replay_view_last_item ? last_recording() : selected;
			if (chosen != NONE)
			{
				// A recording still in progress is ended before a replay is opened for playback.
				stop_recording();
				opened = open_replay_for_playback(tag_file_get_subgroup_tag(chosen), new_game);
			}
			break;
		}
		case _replay_list_item:
			// The list may report a hit without the selection changing, and rebuilding the details
			// would then be wasted.
			if (selected != state.described) update_replay_description(dialog, &state, selected);
			break;
		case _replay_keep_last_item:
			save_last_recording_with_dialog(nullptr);
			// Filled again even if the player cancelled the save, since the result isn't looked at
			// here.
			fill_replay_list(dialog, &state);
			redraw_dialog(dialog);
			break;
		case _replay_delete_item:
			if (selected != NONE && confirm_tag_delete(selected, RECORDING_TAG_GROUP))
			{
				tag_file_delete(selected);
				fill_replay_list(dialog, &state);
			}
			redraw_dialog(dialog);
			break;
		case _replay_rename_item:
			if (selected != NONE)
			{
				// Renaming the last recording keeps it: it is saved under the
				// new name instead.
				if (!compare_strings_ignoring_case(
						tag_file_get_name(selected), get_recording_file_name(_last_recording_file_name)))
					save_last_recording_with_dialog(nullptr);
				else
					rename_tag_dialog(selected, "Rename the replay", RECORDING_TAG_GROUP);
				fill_replay_list(dialog, &state);
			}
			// The confirmation and naming dialogs cover this one, so it is drawn again whatever
			// the player answered.
			redraw_dialog(dialog);
			break;
		// A loop ended without an item counts as cancel.
		case NONE:
		case _replay_cancel_item: done = true; break;
		default: break;
		}
	}
	dispose_dialog(dialog);
	return opened;
}

bool save_last_recording_with_dialog(const char *name)
{
	// Checked first, so the player isn't asked for a name when there is nothing to keep.
	if (last_recording() == NONE) return false;
	char default_name[MAXIMUM_RECORDING_NAME_LENGTH + 1];
	std::strncpy(default_name, name ? name : get_recording_file_name(_kept_replay_file_name), sizeof(default_name) - 1);
	default_name[sizeof(default_name) - 1] = 0;
	tag_index kept = save_tag_dialog("Keep the replay", RECORDING_TAG_GROUP, default_name, RECORDING_VERSION);
	if (kept == NONE) return false;
	// The naming dialog only settles the destination tag; the recording itself is copied here.
	return save_last_recording_as(tag_file_get_subgroup_tag(kept));
}

tag_index choose_saved_game(void)
{
	dialog_data *dialog = open_tag_dialog(SAVED_GAME_DIALOG, SAVED_GAME_BACKGROUND);
	if (!dialog) return NONE;
	set_dialog_default_item(dialog, _saved_game_open_item);
	set_dialog_cancel_item(dialog, _saved_game_cancel_item);
	if (has_item(dialog, _saved_game_list_item))
	{
		set_list_double_click_item(dialog, _saved_game_list_item, _saved_game_open_item);
		set_list_flag(dialog, _saved_game_list_item, LIST_FLAG_256 | LIST_FLAG_32, false);
	}
	fill_saved_game_list(dialog);
	// The saved game whose snapshot is on display, so that hitting the same row again doesn't load
	// its picture twice.
	tag_index shown = has_item(dialog, _saved_game_list_item) ? get_selected_tag_list_tag(dialog, _saved_game_list_item)
															  : tag_index(NONE);
	// Kept outside the loop because the last item hit decides below whether the selection is
	// returned.
	int16_t last_hit = NONE;
	for (bool done = false; !done;)
	{
		last_hit = run_modal_dialog();
		tag_index selected = has_item(dialog, _saved_game_list_item)
			? get_selected_tag_list_tag(dialog, _saved_game_list_item)
			: tag_index(NONE);
		switch (last_hit)
		{
		case _saved_game_list_item:
			if (selected != shown && has_item(dialog, _saved_game_snapshot_item))
				set_snapshot_saved_game(dialog, _saved_game_snapshot_item, selected);
			shown = selected;
			enable(dialog, _saved_game_delete_item, selected != NONE);
			enable(dialog, _saved_game_open_item, selected != NONE);
			break;
		case _saved_game_delete_item:
			if (selected != NONE && confirm_tag_delete(selected, SAVED_GAME_TAG_GROUP))
			{
				tag_file_delete(selected);
				fill_saved_game_list(dialog);
				// The refill has already shown the new first row's snapshot, so it is noted as
				// shown.
				shown = has_item(dialog, _saved_game_list_item)
					? get_selected_tag_list_tag(dialog, _saved_game_list_item)
					: tag_index(NONE);
			}
			redraw_dialog(dialog);
			break;
		case _saved_game_open_item:
		case _saved_game_cancel_item:
		case NONE: done = true; break;
		default: break;
		}
	}
	// The selection is read while the dialog still exists, because the list goes away with it.
	// Cancel gives NONE even with a row selected.
	tag_index chosen = last_hit == _saved_game_open_item && has_item(dialog, _saved_game_list_item)
		? get_selected_tag_list_tag(dialog, _saved_game_list_item)
		: tag_index(NONE);
	dispose_dialog(dialog);
	return chosen;
}

// The buffer for the name must hold MAXIMUM_RECORDING_NAME_LENGTH + 1 characters; it is written
// only when the answer is true.
bool run_save_game_dialog(const uint16_t *snapshot, int16_t width, int16_t height, int16_t encoding,
	char name[MAXIMUM_RECORDING_NAME_LENGTH + 1])
{
	dialog_data *dialog = open_tag_dialog(SAVE_GAME_DIALOG, SAVE_GAME_BACKGROUND);
	if (!dialog) return false;
	set_dialog_default_item(dialog, _save_game_save_item);
	set_dialog_cancel_item(dialog, _save_game_cancel_item);
	if (has_item(dialog, _save_game_list_item))
	{
		// No filter is passed, unlike in the picker, so saved games whose headers don't read are
		// listed as well; their names are taken too.
		fill_tag_list(dialog, _save_game_list_item, SAVED_GAME_TAG_GROUP, nullptr, nullptr, true);
		// The list is only there to show the names in use: no row starts selected and the loop
		// ignores hits on it.
		deselect_all_list_rows(dialog, _save_game_list_item);
	}
	if (has_item(dialog, _save_game_snapshot_item))
		set_snapshot_pixels(dialog, _save_game_snapshot_item, snapshot, width, height, encoding);
	// The name last used is offered again, and the standard one only when there is none yet.
	const char *default_name =
		get_last_saved_game_name()[0] ? get_last_saved_game_name() : get_recording_file_name(_saved_game_file_name);
	if (has_item(dialog, _save_game_name_item))
	{
		set_edittext_control_text(dialog, _save_game_name_item, default_name);
		set_dialog_focus_item(dialog, _save_game_name_item);
	}
	auto read_name = [&](char *buffer)
	{
		// Emptied first, so a dialog without a name field gives an empty name, which can't be
		// saved.
		buffer[0] = 0;
		if (has_item(dialog, _save_game_name_item))
			get_edittext_control_text(dialog, _save_game_name_item, buffer, MAXIMUM_RECORDING_NAME_LENGTH + 1);
		buffer[MAXIMUM_RECORDING_NAME_LENGTH] = 0;
	};
	char current[MAXIMUM_RECORDING_NAME_LENGTH + 1];
	read_name(current);
	enable(dialog, _save_game_save_item, tag_name_has_visible_character(current));
	bool saved = false;
	for (bool done = false; !done;)
	{
		int16_t hit = run_modal_dialog();
		switch (hit)
		{
		case _save_game_save_item:
			read_name(current);
			// The name is read and tested again at the moment of saving. If the player declines to
			// replace an existing game, the dialog stays open for another name.
			if (tag_name_has_visible_character(current) && confirm_tag_replace(SAVED_GAME_TAG_GROUP, current))
			{
				std::memcpy(name, current, sizeof(current));
				saved = done = true;
			}
			redraw_all_dialogs();
			break;
		case _save_game_name_item:
			read_name(current);
			// The save button follows each edit, and is off while the name has no visible
			// character.
			enable(dialog, _save_game_save_item, tag_name_has_visible_character(current));
			break;
		case _save_game_cancel_item:
		case NONE: done = true; break;
		default: break;
		}
	}
	dispose_dialog(dialog);
	return saved;
}

bool render_saved_game_snapshot(int16_t width, int16_t height, uint16_t *pixels, int16_t *encoding)
{
	// When this fails, the pixels and the encoding are left untouched, so the caller must not use
	// them.
	if (!active_screen.screen_initialized || width <= 0 || height <= 0 || !observer_exists()) return false;
	// Two bytes a pixel, so a row of 100 pixels takes 200 bytes. The screen's encoding is used so
	// that the colours match.
	bitmap_definition *target = new_bitmap(width, height, int16_t(width * 2), active_screen.encoding, 0);
	if (!target) return false;
	// A view of its own from the camera, drawn at the snapshot's size: the
	// screen as last drawn has the quit dialog over it. The software
	// rasterizer draws it, as no back end hands its frame back. Building the
	// view takes the ticks the next frame is owed; they are given back.
	game_data *data = get_game_data();
	const int32_t owed_ticks = data->ticks_elapsed;
	view_data view = {};
	build_observer_view(&view, 0);
	data->ticks_elapsed = owed_ticks;
	// The world alone: no overhead map, console or other effect over it, no
	// selection boxes.
	view.flags = _view_observer_still_flag | _view_without_effects_flag | _view_no_selection_boxes_flag;
	view.rasterizer_code = _rasterizer_software;
	view.screen = target;
	// Dropped before and after the draw, so that neither the snapshot nor the next screen frame
	// uses a map left by the other.
	invalidate_volatile_color_map();
	render_view_when_drawn(&view);
	invalidate_volatile_color_map();
	for (int32_t y = 0; y < height; ++y)
	{
		// The bitmap supplies each row's address, while the output is packed with no gap between
		// rows.
		const uint8_t *row = bitmap_row_address(target, y);
		for (int32_t x = 0; x < width; ++x)
		{
			uint16_t pixel;
			std::memcpy(&pixel, row + 2 * x, sizeof(pixel));
			// Swaps the bytes to the big-endian order that saved games keep: 0x1234 becomes
			// 0x3412.
			pixels[y * width + x] = uint16_t((pixel >> 8) | (pixel << 8));
		}
	}
	*encoding = target->encoding;
	dispose_bitmap(target);
	return true;
}

bool save_game(void)
{
	if (!can_save_game()) return false;
	std::vector<uint16_t> snapshot(size_t(SAVED_GAME_SNAPSHOT_WIDTH) * SAVED_GAME_SNAPSHOT_HEIGHT);
	int16_t encoding = 0;
	int16_t width = SAVED_GAME_SNAPSHOT_WIDTH, height = SAVED_GAME_SNAPSHOT_HEIGHT;
	// A missing picture doesn't stop the save: a size of 0 x 0 is passed on, and the file is
	// written with a null snapshot.
	if (!render_saved_game_snapshot(width, height, snapshot.data(), &encoding)) width = height = 0;
	char name[MAXIMUM_RECORDING_NAME_LENGTH + 1];
	// Cancelling counts as success, because false is kept for a game that can't be saved or a
	// write that failed.
	if (!run_save_game_dialog(snapshot.data(), width, height, encoding, name)) return true;
	// Starts zeroed, so the camera or history stays at zero when there is no observer or console
	// to ask.
	saved_game_state state = {};
	if (observer_exists())
	{
		angle facing = 0;
		get_observer_position(&state.camera_x, &state.camera_y, &facing);
		state.camera_facing = int16_t(facing);
		state.camera_zoom = get_observer_zoom();
	}
	if (console_is_initialized()) get_console_history(state.console_history, &state.console_history_count);
	return write_saved_game(name, &state, width ? snapshot.data() : nullptr, width, height, encoding);
}

bool load_chosen_saved_game(new_game_data *new_game, saved_game_state *state)
{
	tag_index chosen = choose_saved_game();
	// Returns before the recording is stopped, so cancelling leaves the current game's recording
	// running.
	if (chosen == NONE) return false;
	stop_recording();
	// Remembered so that the next save offers this game's name as its default.
	set_last_saved_game_name(tag_file_get_name(chosen));
	return read_saved_game(chosen, new_game, state);
}
