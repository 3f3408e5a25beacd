/*
 * Keeps one settings record in memory and gives callers a writable pointer to it. Loading,
 * disposal and saving go through game_preferences_definition, which carries the functions that
 * fill in defaults and validate. While nothing is loaded, get_game_preferences falls back to a
 * static record of defaults, so the entry point functions work then too. A changed field is stored
 * only by a save_game_preferences call. The locale functions do not touch the record and work out
 * their answer anew on each call.
 */
#include "engine/shell/game_preferences.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/data/preferences.h"
#include "engine/lifecycle/preferences_password.h"

namespace
{
void default_game_preferences(void *block)
{
	set_game_preferences_to_defaults(static_cast<game_preferences *>(block));
}

preferences_definition game_preferences_definition = {"game", SIZEOF_STRUCT_GAME_PREFERENCES, GAME_PREFERENCES_VERSION,
	default_game_preferences, validate_game_preferences, game_preferences_bs_data, PREFERENCES_VERSION_CODE};

// What the getters answer before the record is loaded (and after it is gone).
game_preferences unloaded_game_preferences;
// Set on first use and never cleared, so changes a caller makes to the fallback record stay in it
// for the rest of the run.
bool unloaded_game_preferences_ready = false;

// The first row that fits wins, so a language's null territory row must come after its specific
// ones: de_AT gives 3079, while de_DE or plain de falls through to 1031.
struct locale_language
{
	const char *language;
	const char *territory; // null: any other territory, or none
	int32_t identifier;
};

// The languages the game asks about, by the identifiers Windows gives them.
const locale_language locale_languages[] = {
	{"de", "CH", 2055},
	{"de", "AT", 3079},
	{"de", "LU", 4103},
	{"de", "LI", 5127},
	{"de", nullptr, 1031},
	{"ja", nullptr, 1041},
	{"en", "GB", 2057},
	{"en", nullptr, 1033},
	{"fr", nullptr, 1036},
};

const char *process_locale_name(void)
{
	for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
	{
		const char *value = std::getenv(variable);
		// An empty variable counts as unset and lets the later ones decide.
		if (value && *value) return value;
	}
	return "";
}
}

void set_game_preferences_to_defaults(game_preferences *preferences)
{
	std::memset(preferences, 0, sizeof(*preferences));
	// 0x13E sets every named flag except restricted content (0x1) and the auto camera (0x80).
	preferences->flags = DEFAULT_GAME_PREFERENCE_FLAGS;
	preferences->difficulty_level = DEFAULT_DIFFICULTY_LEVEL;
	preferences->reached_entry_point_count = 1;
	preferences->reached_entry_points[0] = FIRST_LEVEL;
}

bool validate_game_preferences(void *block)
{
	auto *preferences = static_cast<game_preferences *>(block);
	// The password is checked before anything is repaired, so a refused record is left unchanged.
	if (!preferences_password_field_is_valid(preferences->password)) return false;
	preferences->flags |= _game_preference_static_menu_flag;
	preferences->difficulty_level = std::clamp<int16_t>(preferences->difficulty_level, 0, MAXIMUM_DIFFICULTY_LEVEL);
	// entry_point_was_reached searches as many elements as this count says, so a count outside
	// 0..300 would take it off the array. The list is then treated as empty.
	if (preferences->reached_entry_point_count < 0 ||
		preferences->reached_entry_point_count > MAXIMUM_REACHED_ENTRY_POINTS)
		preferences->reached_entry_point_count = 0;
	return true;
}

void initialize_game_preferences(void)
{
	if (game_preferences_definition.loaded_data) dispose_preferences(&game_preferences_definition);
	auto *preferences = static_cast<game_preferences *>(load_preferences(&game_preferences_definition));
	if (!preferences) return;
	// Stays at INT16_MAX instead of wrapping to a negative count.
	if (preferences->run_count < INT16_MAX) preferences->run_count += 1;
	save_game_preferences();
}

void dispose_game_preferences(void)
{
	if (!game_preferences_definition.loaded_data) return;
	save_game_preferences();
	dispose_preferences(&game_preferences_definition);
}

void save_game_preferences(void)
{
	save_preferences(&game_preferences_definition);
}

game_preferences *get_game_preferences(void)
{
	if (game_preferences_definition.loaded_data)
		return static_cast<game_preferences *>(game_preferences_definition.loaded_data);
	if (!unloaded_game_preferences_ready)
	{
		set_game_preferences_to_defaults(&unloaded_game_preferences);
		unloaded_game_preferences_ready = true;
	}
	return &unloaded_game_preferences;
}

bool entry_point_was_reached(tag entry_point)
{
	const game_preferences *preferences = get_game_preferences();
	const tag *end = preferences->reached_entry_points + preferences->reached_entry_point_count;
	return std::find(preferences->reached_entry_points, end, entry_point) != end;
}

void mark_entry_point_reached(tag entry_point)
{
	game_preferences *preferences = get_game_preferences();
	if (entry_point_was_reached(entry_point) || preferences->reached_entry_point_count >= MAXIMUM_REACHED_ENTRY_POINTS)
		return;
	preferences->reached_entry_points[preferences->reached_entry_point_count++] = entry_point;
	save_game_preferences();
}

int32_t get_system_locale_identifier(void)
{
	// "de_CH.UTF-8@euro": the language before '_', the territory up to '.' or '@'.
	const char *name = process_locale_name();
	// For the name above, language_length is 2, the territory starts at CH with territory_length
	// 2, and the row de, CH answers 2055. With LANG=C the length is 1, no row fits and the answer
	// is 0.
	size_t language_length = std::strcspn(name, "_.@");
	const char *territory = name[language_length] == '_' ? name + language_length + 1 : "";
	size_t territory_length = std::strcspn(territory, ".@");
	for (const locale_language &entry : locale_languages)
	{
		if (std::strlen(entry.language) != language_length || std::strncmp(entry.language, name, language_length))
			continue;
		if (!entry.territory ||
			(std::strlen(entry.territory) == territory_length &&
				std::strncmp(entry.territory, territory, territory_length) == 0))
			return entry.identifier;
	}
	return 0;
}

bool system_language_is_german(void)
{
	switch (get_system_locale_identifier() & 0xFFFF)
	{
	case 1031:
	case 2055:
	case 3079:
	case 4103:
	case 5127: return true;
	default: return false;
	}
}

bool system_language_is_japanese(void)
{
	return (get_system_locale_identifier() & 0xFFFF) == 1041;
}
