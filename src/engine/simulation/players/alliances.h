// Alliances: which teams regard which as friends. The matrix is directional
// (team a may call team b an ally while b does not return it), a team is
// always its own ally, and changes are announced to the players: the local
// team hears a game sound, and the others read a console line built from the
// 'inal' string list. `monsters_are_friendly` is the one answer the whole
// simulation uses for "are these two units on the same side".
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct monster_data;

enum
{
	// The game option that allows alliances at all.
	_game_option_alliances_allowed_flag = 0x2000,
	// The announcer's sounds.
	_game_sound_alliance_made = 26,
	_game_sound_alliance_broken = 27,
	// Monster definition class friendly with nobody.
	_monster_class_friendly_with_nobody = 5
};

inline constexpr tag ALLIANCE_STRING_LIST_TAG = four_cc("inal");

enum
{
	_alliance_made_string,
	_alliance_broken_string,
	_alliance_local_team_name_string
};

// What the alliances need of modules built above them: the announcer. A null
// entry plays nothing.
struct alliance_hooks
{
	void (*queue_game_sound)(int16_t sound_index);
};
void install_alliance_hooks(const alliance_hooks *hooks);

// Start-up: empties the matrix and hands the alliance test to the spatial
// groups and the steering code.
void initialize_alliances(void);

void clear_alliances(void);
// Only in games that allow alliances, between two different valid teams.
void set_alliance(int16_t team_index, int16_t other_team_index, bool allied);
// Both teams 0..15; only the entry [team][other] is read.
bool teams_are_allied(int16_t team_index, int16_t other_team_index);
// False when either unit's type is of the class friendly with nobody or either
// unit is routed; else whether the first unit's team calls the other's an ally.
bool monsters_are_friendly(const monster_data *monster, const monster_data *other);
void break_all_alliances(void);

// The announcement text: `format` with its first two "%s" replaced by the two
// names and "%%" by "%"; every other character, '%' included, is copied as it
// stands, so a tag's text never reaches a formatter. Cut at `size` - 1.
void build_alliance_announcement(
	char *buffer, size_t size, const char *format, const char *first_name, const char *second_name);
