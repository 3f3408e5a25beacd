// The dialogs of the recordings: the replay picker ('serd': view, keep,
// delete and rename replays, the recorded players), the saved-game picker
// ('opsg', with each saved game's snapshot) and the save dialog ('sagd'), and
// the game shell's side of saving: the snapshot of the view and the name.
#pragma once

#include <cstdint>

#include "engine/lifecycle/recording.h"

inline constexpr tag REPLAY_DIALOG = four_cc("serd");
inline constexpr tag SAVED_GAME_DIALOG = four_cc("opsg");
inline constexpr tag SAVE_GAME_DIALOG = four_cc("sagd");

enum : int16_t
{
	_replay_view_item = 1,
	_replay_cancel_item = 2,
	_replay_list_item = 3,
	_replay_picture_item = 5,
	_replay_players_item = 6,
	_replay_keep_last_item = 7,
	_replay_delete_item = 8,
	_replay_view_last_item = 9,
	_replay_rename_item = 13,

	_saved_game_open_item = 1,
	_saved_game_cancel_item = 2,
	_saved_game_list_item = 4,
	_saved_game_snapshot_item = 5,
	_saved_game_delete_item = 6,

	_save_game_save_item = 1,
	_save_game_cancel_item = 2,
	_save_game_name_item = 3,
	_save_game_list_item = 4,
	_save_game_snapshot_item = 6
};

// A 'reco' or 'save' tag of version 3 or lower whose header reads.
bool recording_tag_filter(tag_index index, void *argument);

// The replay picker: true when a replay was opened for playback, the record
// filled for the front end to start it.
bool run_replay_dialog(new_game_data *new_game);
// Keeps the last recording under a name the player gives (the given one, or
// entry 2 of 'inrf'); true when it was copied.
bool save_last_recording_with_dialog(const char *name);
// The saved-game picker: the chosen 'save' tag, or NONE.
tag_index choose_saved_game(void);
// The save dialog, with the snapshot of the game being saved: true with the
// name the player gave (and agreed to replace when taken).
bool run_save_game_dialog(const uint16_t *snapshot, int16_t width, int16_t height, int16_t encoding,
	char name[MAXIMUM_RECORDING_NAME_LENGTH + 1]);

// Saves the single-player game through the save dialog: false when the game
// cannot be saved or saving failed (reported); true when saved or cancelled.
bool save_game(void);
// The saved-game picker, then the chosen game opened for restoring.
bool load_chosen_saved_game(new_game_data *new_game, saved_game_state *state);
// A width x height snapshot of the world view as the screen shows it now, in
// big-endian pixels of the screen's encoding; empty when there is no screen.
bool render_saved_game_snapshot(int16_t width, int16_t height, uint16_t *pixels, int16_t *encoding);
