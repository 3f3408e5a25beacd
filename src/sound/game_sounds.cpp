/*
 * Keeps spoken cues in a small first-in, first-out queue and plays them one at a time.
 * queue_game_sound filters and merges requests; update_game_sounds waits for the current sound to
 * end, counts out the gap, then takes the head of the queue and hands it to play_game_sound. Both
 * work on one shared record, and both do nothing until initialize_game_sounds_for_new_map has
 * marked it initialized.
 */
#include "sound/game_sounds.h"

#include <algorithm>
#include <cstring>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/interface/console.h"
#include "sound/sound_manager.h"
#include "sound_utils/sound_list_definitions.h"
#include "tag_files/tag_files.h"

namespace
{
// A game option: only the cues of this mask are announced.
constexpr uint32_t FEW_ANNOUNCEMENTS_OPTION = 0x80;
// Bit n admits cue n, so 0x780180 lets through cues 7, 8 and 19 to 22.
constexpr uint32_t FEW_ANNOUNCEMENTS_MASK = 0x780180;
constexpr int16_t MANY_UNITS_LOST_CUE = 7, MORE_UNITS_LOST_CUE = 8;

struct game_sounds_globals_data
{
	bool initialized;
	int32_t sound_list_index;
	int32_t string_list_index;
	// Sound definition index of the cue last started, held until it stops playing; NONE while the
	// gap is counted or the queue is idle.
	int16_t awaited_sound;
	int16_t queued_count;
	// Ticks counted since the last cue ended; it stops growing once it reaches the gap.
	int32_t ticks;
	int16_t queue[MAXIMUM_QUEUED_GAME_SOUNDS];
	int32_t played_count;
};

game_sounds_globals_data game_sounds_globals = {};

// A list the game data may not hold: none, quietly.
int32_t load_optional_list(tag group_tag, tag id, int32_t (*loader)(tag))
{
	if (tag_file_find(group_tag, id) == NONE) return NONE;
	return loader(id);
}

void play_game_sound(int16_t cue)
{
	int32_t list = game_sounds_globals.sound_list_index;
	int16_t sound = list == NONE ? int16_t(NONE) : int16_t(get_sound_list_sound(list, cue));
	const world_location *listener = get_observer_focus_point();
	if (sound != NONE && listener)
	{
		// If no channel accepts the sound, the next update finds it not playing and starts the
		// gap. A cue without a sound leaves this at NONE, so the next cue follows on the next
		// update without a gap.
		game_sounds_globals.awaited_sound = sound;
		play_sound_at_point(sound, &listener->location, 0);
	}
	++game_sounds_globals.played_count;
	int32_t strings = game_sounds_globals.string_list_index;
	if (strings == NONE || cue >= get_string_list_count(strings)) return;
	const char *text = get_string_from_list(strings, cue);
	if (text && std::strcmp(text, " ") != 0) console_printf(false, "%s", text);
}
}

void initialize_game_sounds(void)
{
	game_sounds_globals = {};
	game_sounds_globals.sound_list_index = game_sounds_globals.string_list_index = NONE;
}

void initialize_game_sounds_for_new_map(void)
{
	game_sounds_globals.initialized = true;
	game_sounds_globals.sound_list_index =
		load_optional_list(SOUND_LIST_DEFINITION_GROUP_TAG, GAME_SOUND_LIST_TAG, load_sound_list_definition);
	game_sounds_globals.string_list_index = string_lists_are_ready()
		? load_optional_list(four_cc("stli"), GAME_SOUND_STRING_LIST_TAG, load_string_list)
		: NONE;
	game_sounds_globals.awaited_sound = int16_t(NONE);
	game_sounds_globals.queued_count = 0;
	// Starting with the gap already served lets a map's first cue play without waiting.
	game_sounds_globals.ticks = GAME_SOUND_GAP_TICKS;
	game_sounds_globals.played_count = 0;
}

void dispose_game_sounds_for_map(void)
{
	game_sounds_globals.initialized = false;
	game_sounds_globals.sound_list_index = game_sounds_globals.string_list_index = NONE;
}

void queue_game_sound(int16_t game_sound_index)
{
	if (!game_sounds_globals.initialized || sound_is_muted()) return;
	const game_data *game = get_game_data();
	// The clamp keeps the shift within 32 bits, since the range assertion comes later.
	if (game && (game->option_flags & FEW_ANNOUNCEMENTS_OPTION) &&
		!(FEW_ANNOUNCEMENTS_MASK & (1u << uint32_t(std::clamp<int16_t>(game_sound_index, 0, 31)))))
		return;
	vassert(game_sound_index >= 0 && game_sound_index < NUMBER_OF_GAME_SOUNDS,
		"game_sound_index>=0 && game_sound_index<NUMBER_OF_GAME_SOUNDS");
	for (int16_t n = 0; n < game_sounds_globals.queued_count; ++n)
	{
		int16_t &queued = game_sounds_globals.queue[n];
		// A repeated 7 turns the waiting 7 into 8, and later 7s are absorbed by that 8: three in a
		// row leave a single 8.
		if (queued == game_sound_index && queued == MANY_UNITS_LOST_CUE)
		{
			queued = MORE_UNITS_LOST_CUE;
			return;
		}
		if (queued == game_sound_index || (game_sound_index == MANY_UNITS_LOST_CUE && queued == MORE_UNITS_LOST_CUE))
			return;
	}
	if (game_sounds_globals.queued_count >= MAXIMUM_QUEUED_GAME_SOUNDS) return;
	// Restarting the gap holds a lone 7 back for 22 ticks, during which another 7 can still merge
	// with it.
	if (game_sound_index == MANY_UNITS_LOST_CUE && game_sounds_globals.queued_count == 0) game_sounds_globals.ticks = 0;
	game_sounds_globals.queue[game_sounds_globals.queued_count++] = game_sound_index;
}

void update_game_sounds(int32_t ticks)
{
	if (!game_sounds_globals.initialized) return;
	if (game_sounds_globals.awaited_sound != NONE)
	{
		if (sound_is_playing(game_sounds_globals.awaited_sound)) return;
		game_sounds_globals.awaited_sound = int16_t(NONE);
		game_sounds_globals.ticks = 0;
	}
	if (game_sounds_globals.ticks < GAME_SOUND_GAP_TICKS)
	{
		game_sounds_globals.ticks += ticks;
		return;
	}
	if (game_sounds_globals.queued_count == 0) return;
	int16_t cue = game_sounds_globals.queue[0];
	std::copy(game_sounds_globals.queue + 1, game_sounds_globals.queue + game_sounds_globals.queued_count,
		game_sounds_globals.queue);
	--game_sounds_globals.queued_count;
	play_game_sound(cue);
}

int16_t get_queued_game_sounds(int16_t *cues)
{
	// The caller's array needs room for MAXIMUM_QUEUED_GAME_SOUNDS entries.
	std::copy(game_sounds_globals.queue, game_sounds_globals.queue + game_sounds_globals.queued_count, cues);
	return game_sounds_globals.queued_count;
}

int32_t get_played_game_sound_count(void)
{
	return game_sounds_globals.played_count;
}
