/*
 * Runs a game for command-line tools: it builds or reads a new-game record, starts the engine and
 * a map, feeds scripted commands and advances the clock tick by tick, with checksums on the way.
 * The engine starts once; start_game_host then opens a map and keeps its record, which
 * start_game_host_recording uses later. A script is parsed into encoded records sorted by tick,
 * and run_game_host_ticks hands them to the command queue as they fall due. Frames, checksums and
 * saving are set in file variables that this loop reads.
 */
#include "game_host.h"

#include "sample_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/console.h"
#include "engine/lifecycle/recording.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/game_action_procedures.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/world_checksum.h"

namespace
{
enum : uint32_t
{
	OPTION_VETERANS = 0x20
};
// The player's units are drawn in the player's colours.
enum : uint16_t
{
	PLAYER_HAS_COLORS_FLAG = 0x1
};

// engine_started stays set for the life of the process; map_open tells whether there is a map to
// dispose, and new_game is the record last given to start_game_host.
struct game_host_globals
{
	bool engine_started;
	bool map_open;
	new_game_data new_game; // of the game open
};
game_host_globals game_host;
}

// Makes a two-player game for the given map, the first player local and each on a team of its own.
// The defaults go over a zeroed record, and the host's own values over the defaults.
void fill_game_host_new_game_data(new_game_data *new_game, tag mesh_tag)
{
	std::memset(new_game, 0, sizeof(*new_game));
	// A single-player game: the map's script runs (a demo game runs none).
	set_default_new_game_data(&new_game->parameters, _game_type_local_synchronized, mesh_tag);
	new_game->parameters.option_flags = OPTION_VETERANS;
	new_game->parameters.difficulty_level = 2;
	new_game->parameters.random_seed = 0x5EED1234;
	// Not the scoring rule whose excluded teams the sample map names: with it
	// the players module counts the excluded team 3 against the map's two.
	new_game->parameters.net_game_type = 1;
	new_game->player_count = 2;
	new_game->local_player_index = 0;
	static const char *const names[2] = {"player 1", "player 2"};
	for (int16_t player = 0; player < 2; ++player)
	{
		new_player_data &entry = new_game->players[player];
		entry.preferred_team_index = player;
		entry.player_identifier = 100 + player;
		entry.captain_identifier = entry.player_identifier; // each leads a team of its own
		entry.flags = PLAYER_HAS_COLORS_FLAG;
		// Copies at most one character less than the field holds; the zeroed record supplies the
		// closing null.
		std::strncpy(entry.appearance.name, names[player], sizeof(entry.appearance.name) - 1);
		set_rgb_color(&entry.appearance.primary_color, player ? 0 : 0xFFFF, 0, player ? 0xFFFF : 0);
		set_rgb_color(&entry.appearance.secondary_color, 0, 0xFFFF, player ? 0xFFFF : 0);
		entry.appearance.primary_color.flags = entry.appearance.secondary_color.flags = 0;
	}
}

// Takes a file only if it has the exact size of the record, then swaps its byte order and
// validates it. new_game is overwritten before the validation, so its content counts only when
// true is returned.
bool read_game_host_new_game_data(const char *path, new_game_data *new_game, std::string *reason)
{
	std::ifstream file(path, std::ios::binary);
	std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	if (!file.good() && !file.eof())
	{
		*reason = std::string("can't read the new-game record ") + path;
		return false;
	}
	if (bytes.size() != sizeof(new_game_data))
	{
		*reason = std::string("the new-game record ") + path + " is not " + std::to_string(sizeof(new_game_data)) +
			" bytes long";
		return false;
	}
	std::memcpy(new_game, bytes.data(), sizeof(*new_game));
	// Comes before the validation, which looks at the values in this machine's order.
	byte_swap_new_game_data(new_game);
	if (!validate_new_game_data(new_game))
	{
		*reason = std::string("the new-game record ") + path + " is refused: " + get_error_text();
		return false;
	}
	return true;
}

namespace
{
// The values of one key: numbers split at ',' (list items) and ':' (parts of
// a point).
bool parse_numbers(const std::string &text, char separator, std::vector<int64_t> *numbers)
{
	numbers->clear();
	size_t start = 0;
	while (true)
	{
		// Traced on "3,0x10" with a comma: "3" gives 3 and start moves to 2, then "0x10" gives 16
		// and the missing separator ends the loop. Base 0 also reads a leading 0 as octal, so
		// "010" is 8.
		size_t end = text.find(separator, start);
		std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
		char *stop = nullptr;
		errno = 0;
		long long value = std::strtoll(item.c_str(), &stop, 0);
		// Refuses an empty item, characters left over and a value beyond 64 bits, so "1,,2", "5,"
		// and "7x" all fail. Numbers read before the bad item stay in the list.
		if (item.empty() || *stop || errno) return false;
		numbers->push_back(value);
		if (end == std::string::npos) return true;
		start = end + 1;
	}
}

// The key=value words of one script line, with readers that check a value and, when it is wrong,
// write the cause to reason and return false.
struct script_line
{
	std::map<std::string, std::string> values;
	std::string *reason;

	bool has(const char *key) const
	{
		return values.count(key) != 0;
	}
	// Returns false, so that a reader can report and leave in one statement.
	bool fail(const std::string &why) const
	{
		*reason = why;
		return false;
	}
	// One number of the key within its bounds (the default when the key is absent).
	bool number(const char *key, int64_t minimum, int64_t maximum, int64_t fallback, int64_t *out) const
	{
		auto it = values.find(key);
		if (it == values.end())
		{
			*out = fallback;
			return true;
		}
		std::vector<int64_t> numbers;
		if (!parse_numbers(it->second, ',', &numbers) || numbers.size() != 1 || numbers[0] < minimum ||
			numbers[0] > maximum)
			return fail(std::string(key) + " must be one number of " + std::to_string(minimum) + ".." +
				std::to_string(maximum));
		*out = numbers[0];
		return true;
	}
	// A list of 16-bit values, `minimum`..`maximum` of them.
	bool list(const char *key, size_t minimum, size_t maximum, std::vector<int16_t> *out) const
	{
		out->clear();
		auto it = values.find(key);
		std::vector<int64_t> numbers;
		if (it != values.end() && !parse_numbers(it->second, ',', &numbers))
			return fail(std::string(key) + " must be a list of numbers");
		// An absent key leaves an empty list here, so it passes when minimum is 0 and fails
		// otherwise.
		if (numbers.size() < minimum || numbers.size() > maximum)
			return fail(std::string(key) + " must hold " + std::to_string(minimum) + ".." + std::to_string(maximum) +
				" values");
		for (int64_t value : numbers)
		{
			// Takes the signed and the unsigned range, as both fit 16 bits: 65535 and -1 are
			// stored alike.
			if (value < INT16_MIN || value > UINT16_MAX)
				return fail(std::string(key) + " holds a value beyond 16 bits");
			out->push_back(int16_t(uint16_t(value)));
		}
		return true;
	}
	// A point of `parts` 32-bit coordinates.
	bool point(const char *key, size_t parts, int32_t *out) const
	{
		auto it = values.find(key);
		std::vector<int64_t> numbers;
		if (it == values.end() || !parse_numbers(it->second, ':', &numbers) || numbers.size() != parts)
			return fail(std::string(key) + " must be " + std::to_string(parts) + " numbers joined by ':'");
		for (size_t i = 0; i < parts; ++i)
		{
			if (numbers[i] < INT32_MIN || numbers[i] > INT32_MAX) return fail(std::string(key) + " is beyond 32 bits");
			out[i] = int32_t(numbers[i]);
		}
		return true;
	}
};

// The place in the table is the verb's number, so the order has to follow the command verbs.
const char *const script_verbs[NUMBER_OF_COMMAND_VERBS] = {"null", "sync", "general", "move", "target",
	"attack_location", "pick_up", "rename", "rotate", "departure", "chat", "detach", "unit_adjustment", "sketch",
	"ally", "preset_selection", "formation_data"};
const char *const general_types[NUMBER_OF_GENERAL_COMMAND_TYPES] = {
	"stop", "scatter", "retreat", "special_ability", "stand_ground", "taunt", "pause"};

struct scripted_command
{
	int32_t tick;
	std::vector<uint8_t> bytes;
};

std::vector<scripted_command> game_host_script;
// The first record not yet queued; those before it are not sent again.
size_t game_host_script_next = 0;

// Queues the script's records due by `time` while the incoming queue has room.
void feed_game_host_script(int32_t time)
{
	while (game_host_script_next < game_host_script.size())
	{
		const scripted_command &command = game_host_script[game_host_script_next];
		// Stops at the first record that is not due or does not fit. Later ones are not tried,
		// which keeps the order, and the stopped one is tried again on the next call.
		if (command.tick > time || get_incoming_command_queue_free_space() < int32_t(command.bytes.size())) return;
		command_buffer buffer;
		std::memcpy(buffer.bytes, command.bytes.data(), command.bytes.size());
		queue_incoming_command(buffer.header());
		game_host_script_next += 1;
	}
}
}

// Turns a line such as "120 0 move units=3,4 waypoints=100:200" into an encoded record: tick,
// player, verb, then keys in free order. A blank or comment line returns false with an empty
// reason, an error returns false with a text. After false the buffer may be partly encoded and
// must not be used.
bool parse_game_host_command(const std::string &line, command_buffer *buffer, std::string *reason)
{
	reason->clear();
	size_t first = line.find_first_not_of(" \t\r");
	if (first == std::string::npos || line[first] == '#') return false;
	std::istringstream words(line);
	std::string tick_word, player_word, verb_word;
	words >> tick_word >> player_word >> verb_word;
	script_line fields{{}, reason};
	std::vector<int64_t> numbers;
	if (!parse_numbers(tick_word, ',', &numbers) || numbers.size() != 1 || numbers[0] < 0 || numbers[0] > INT32_MAX)
		return fields.fail("the tick must be a number of 0 or more");
	int32_t tick = int32_t(numbers[0]);
	if (!parse_numbers(player_word, ',', &numbers) || numbers.size() != 1 || numbers[0] < -1 ||
		numbers[0] >= MAXIMUM_PLAYERS_PER_GAME)
		return fields.fail("the player must be -1 (none) or 0..15");
	uint8_t player = numbers[0] < 0 ? uint8_t(COMMAND_NO_PLAYER) : uint8_t(numbers[0]);
	int8_t verb = -1;
	for (int8_t i = 0; i < NUMBER_OF_COMMAND_VERBS; ++i)
		if (verb_word == script_verbs[i]) verb = i;
	if (verb < 0) return fields.fail("unknown verb '" + verb_word + "'");
	// key=value words; the text keys (name, text) take the rest of the line.
	for (std::string word; words >> word;)
	{
		size_t equals = word.find('=');
		if (equals == std::string::npos || equals == 0) return fields.fail("'" + word + "' is not key=value");
		std::string key = word.substr(0, equals), value = word.substr(equals + 1);
		if (key == "name" || key == "text")
		{
			// In "text=hello there" the word holds "hello"; getline adds " there" and empties the
			// line, so such a key has to come last.
			std::string rest;
			std::getline(words, rest);
			value += rest;
			while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
		}
		if (fields.has(key.c_str())) return fields.fail("'" + key + "' given twice");
		fields.values[key] = value;
	}

	command_cursor cursor;
	// From here the values are appended through the cursor, so a case below has to encode them in
	// the order the command's reader expects.
	begin_command_encoding(&cursor, buffer, verb);
	int64_t flags = 0;
	if (!fields.number("flags", INT16_MIN, INT16_MAX, 0, &flags)) return false;
	std::vector<int16_t> units, targets, values;
	// Reads a list of at least one identifier and appends it to the command, two bytes to an item.
	auto encode_units = [&](const char *key, std::vector<int16_t> *list)
	{
		if (!fields.list(key, 1, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, list)) return false;
		encode_command_array(&cursor, int16_t(list->size()), 2, list->data(), identifier_bs_data);
		return true;
	};
	switch (verb)
	{
	case _null_command:
	case _player_departure_command: break;
	case _sync_command:
	{
		int64_t seed, time;
		if (!fields.number("seed", 0, UINT32_MAX, 0, &seed) || !fields.number("time", 0, INT32_MAX, 0, &time))
			return false;
		sync_command_data data = {int16_t(flags), 0, uint32_t(seed), int32_t(time)};
		encode_command_data(&cursor, sizeof(data), &data, sync_command_data_bs_data);
		break;
	}
	case _general_command:
	{
		general_command_data data = {int16_t(flags), -1};
		auto it = fields.values.find("type");
		for (int16_t i = 0; it != fields.values.end() && i < NUMBER_OF_GENERAL_COMMAND_TYPES; ++i)
			if (it->second == general_types[i]) data.type = i;
		if (data.type < 0)
			return fields.fail("type must be stop, scatter, retreat, special_ability, stand_ground, taunt or pause");
		encode_command_data(&cursor, sizeof(data), &data, general_command_data_bs_data);
		if (!encode_units("units", &units)) return false;
		break;
	}
	case _movement_command:
	{
		int64_t formation, facing;
		if (!fields.number("formation", INT16_MIN, INT16_MAX, 0, &formation) ||
			!fields.number("facing", 0, UINT16_MAX, 0, &facing))
			return false;
		movement_command_data data = {int16_t(flags), int16_t(formation), uint16_t(facing), 0};
		encode_command_data(&cursor, sizeof(data), &data, movement_command_data_bs_data);
		if (!encode_units("units", &units)) return false;
		std::vector<world_point2d> waypoints;
		auto it = fields.values.find("waypoints");
		// Cuts the text at commas and a point at its colon: "1:2,3:4" gives (1, 2) and (3, 4). The
		// <= lets a trailing comma start one more, empty item, which is then refused. With no
		// waypoints key an empty array is encoded.
		for (size_t start = 0; it != fields.values.end() && start <= it->second.size();)
		{
			size_t end = it->second.find(',', start);
			if (!parse_numbers(it->second.substr(start, end == std::string::npos ? std::string::npos : end - start),
					':', &numbers) ||
				numbers.size() != 2 || numbers[0] < INT32_MIN || numbers[0] > INT32_MAX || numbers[1] < INT32_MIN ||
				numbers[1] > INT32_MAX)
				return fields.fail("waypoints must be x:y points joined by ','");
			waypoints.push_back({int32_t(numbers[0]), int32_t(numbers[1])});
			if (end == std::string::npos) break;
			start = end + 1;
		}
		if (waypoints.size() > MAXIMUM_WAYPOINTS_PER_MONSTER) return fields.fail("at most 4 waypoints");
		encode_command_array(
			&cursor, int16_t(waypoints.size()), int16_t(sizeof(world_point2d)), waypoints.data(), waypoint_bs_data);
		break;
	}
	case _target_command:
	{
		int16_t data = int16_t(flags);
		encode_command_data(&cursor, sizeof(data), &data, flags_command_data_bs_data);
		if (!encode_units("units", &units) || !encode_units("targets", &targets)) return false;
		break;
	}
	case _attack_location_command:
	{
		int32_t point[3];
		if (!fields.point("point", 3, point)) return false;
		attack_location_command_data data = {int16_t(flags), 0, point[0], point[1], point[2]};
		encode_command_data(&cursor, sizeof(data), &data, attack_location_command_data_bs_data);
		if (!encode_units("units", &units)) return false;
		break;
	}
	case _pick_up_command:
	{
		int32_t object[2];
		if (!fields.point("object", 2, object)) return false;
		pick_up_command_data data = {int16_t(flags), 0, int16_t(object[0]), int16_t(object[1])};
		encode_command_data(&cursor, sizeof(data), &data, pick_up_command_data_bs_data);
		if (!encode_units("units", &units)) return false;
		break;
	}
	case _rename_command:
	{
		int16_t data = int16_t(flags);
		encode_command_data(&cursor, sizeof(data), &data, flags_command_data_bs_data);
		if (!encode_units("units", &units)) return false;
		// A missing name is encoded as an empty string instead of being refused; chat treats a
		// missing text likewise.
		encode_command_string(&cursor, fields.has("name") ? fields.values["name"].c_str() : "", MONSTER_NAME_LENGTH);
		break;
	}
	case _rotation_command:
	{
		int64_t turn;
		int32_t pivot[2];
		if (!fields.number("angle", 0, UINT16_MAX, 0, &turn) || !fields.point("pivot", 2, pivot)) return false;
		rotation_command_data data = {int16_t(flags), uint16_t(turn), pivot[0], pivot[1]};
		encode_command_data(&cursor, sizeof(data), &data, rotation_command_data_bs_data);
		if (!encode_units("units", &units)) return false;
		break;
	}
	case _chat_command:
	{
		int16_t data = int16_t(flags);
		encode_command_data(&cursor, sizeof(data), &data, flags_command_data_bs_data);
		encode_command_string(
			&cursor, fields.has("text") ? fields.values["text"].c_str() : "", MAXIMUM_CHAT_COMMAND_LENGTH);
		break;
	}
	case _detach_command:
	{
		int64_t receiver;
		if (!fields.number("receiver", INT16_MIN, INT16_MAX, 0, &receiver)) return false;
		detach_command_data data = {int16_t(flags), int16_t(receiver)};
		encode_command_data(&cursor, sizeof(data), &data, general_command_data_bs_data);
		if (!encode_units("units", &units)) return false;
		break;
	}
	case _unit_adjustment_command:
	case _sketch_command:
	{
		int16_t data = int16_t(flags);
		encode_command_data(&cursor, sizeof(data), &data, flags_command_data_bs_data);
		// The two verbs share their layout and differ in the key, the greatest count and the
		// description of an item. A list may be empty for both.
		bool sketch = verb == _sketch_command;
		if (!fields.list(sketch ? "points" : "values", 0, sketch ? MAXIMUM_POINTS_PER_SKETCH_COMMAND : 1000, &values))
			return false;
		encode_command_array(
			&cursor, int16_t(values.size()), 2, values.data(), sketch ? sketch_point_bs_data : identifier_bs_data);
		break;
	}
	case _ally_command:
	{
		int32_t teams[2];
		if (!fields.point("teams", 2, teams)) return false;
		ally_command_data data = {int16_t(flags), 0, {int16_t(teams[0]), int16_t(teams[1])}};
		encode_command_data(&cursor, sizeof(data), &data, ally_command_data_bs_data);
		break;
	}
	case _preset_selection_command:
	{
		int64_t preset;
		if (!fields.number("preset", INT16_MIN, INT16_MAX, 0, &preset)) return false;
		preset_selection_command_data data = {int16_t(flags), int16_t(preset)};
		encode_command_data(&cursor, sizeof(data), &data, general_command_data_bs_data);
		// Unlike the movement command this one accepts no units at all, so encode_units, which
		// wants at least one, is not used.
		if (!fields.list("units", 0, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, &units)) return false;
		encode_command_array(&cursor, int16_t(units.size()), 2, units.data(), identifier_bs_data);
		break;
	}
	case _formation_data_command:
	{
		if (!fields.list(
				"values", NUMBER_OF_FORMATION_DEFINITION_VALUES, NUMBER_OF_FORMATION_DEFINITION_VALUES, &values))
			return false;
		formation_definition definition = {};
		std::copy(values.begin(), values.end(), definition.values);
		encode_command_data(&cursor, sizeof(definition), &definition, formation_definition_bs_data);
		break;
	}
	}
	buffer->header()->time = tick;
	buffer->header()->player_index = player;
	return true;
}

// Loads a script whole or not at all. The old script is dropped first and the new one kept locally
// until its last line has parsed, so after a failure no script is left.
bool read_game_host_script(const char *path, std::string *reason)
{
	clear_game_host_script();
	std::ifstream file(path);
	if (!file)
	{
		*reason = std::string("can't read the script ") + path;
		return false;
	}
	std::vector<scripted_command> commands;
	std::string line;
	for (int32_t number = 1; std::getline(file, line); ++number)
	{
		command_buffer buffer;
		std::string why;
		if (!parse_game_host_command(line, &buffer, &why))
		{
			if (why.empty()) continue;
			*reason = std::string(path) + ":" + std::to_string(number) + ": " + why + ": " + line;
			return false;
		}
		const command_header *record = buffer.header();
		// Keeps the record's own size, not the whole buffer; feed_game_host_script also compares
		// this size with the room in the queue.
		commands.push_back({record->time, std::vector<uint8_t>(buffer.bytes, buffer.bytes + record->size)});
	}
	// Commands of one tick keep the script's order.
	std::stable_sort(commands.begin(), commands.end(),
		[](const scripted_command &a, const scripted_command &b) { return a.tick < b.tick; });
	game_host_script = std::move(commands);
	return true;
}

void clear_game_host_script(void)
{
	game_host_script.clear();
	game_host_script_next = 0;
}

// Starts the engine on the first call and returns true at once on later ones. reason may be null;
// the failure is then returned without a text.
bool start_game_host_engine(std::string *reason)
{
	if (game_host.engine_started) return true;
	get_system_version();
	// Before the log is created: a copy turned away by a running editor or
	// host must leave that copy's log as it is.
	enter_exclusive_mode_or_halt();
	initialize_error_manager("headless_host");
	if (!error_log_is_open())
	{
		// Nothing the run meets could be told afterwards.
		if (reason)
		{
			std::error_code error;
			*reason = std::string("can't write the log " LOG_FILE_NAME " in '") +
				std::filesystem::current_path(error).string() + "': " + get_error_log_failure_text();
		}
		return false;
	}
	initialize_vorn();
	// The game's dialogs: their control types and the lifecycle's hooks.
	initialize_bitmap_dialogs();
	game_host.engine_started = true;
	return true;
}

// Opens a map, with the engine started if need be. On failure the half-opened map is disposed
// here, so stop_game_host has nothing left to do.
bool start_game_host(const new_game_data *new_game)
{
	if (!start_game_host_engine(nullptr)) return false;
	install_unit_marker_procedures();
	// The host plays maps: every action runs through its procedure.
	register_game_map_action_procedures();
	// A copy, so the caller's record need not last; get_game_host_new_game_data hands out a
	// pointer to it, whose content changes with the next start.
	game_host.new_game = *new_game;
	game_host.map_open = initialize_vorn_for_new_map(new_game);
	if (!game_host.map_open) dispose_vorn_for_map();
	// The host plays the map: its clock runs the game's whole tick.
	if (game_host.map_open) set_map_played(true);
	return game_host.map_open;
}

const new_game_data *get_game_host_new_game_data(void)
{
	return &game_host.new_game;
}

void stop_game_host(void)
{
	if (game_host.map_open) dispose_vorn_for_map();
	game_host.map_open = false;
}

bool start_game_host_world_effects(std::string *reason)
{
	// The effects are the script's: its starting action, activated, sets them
	// off on the script's next pass, each through its own action.
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (get_map_action_if_used(index) && !std::strcmp(get_map_action_name(index), SAMPLE_EFFECTS_START_ACTION_NAME))
		{
			activate_map_action(index);
			return true;
		}
	*reason = std::string("the map has no action '") + SAMPLE_EFFECTS_START_ACTION_NAME + "' (play '" +
		SAMPLE_EFFECTS_MAP_NAME + "')";
	return false;
}

// Starts a lightning bolt, a mesh effect and two fires without the script. It needs an open map;
// the definitions, the units and the map size are checked before the map is touched.
bool start_sample_world_effects_directly(std::string *reason)
{
	int32_t bolt_definition = load_lightning_definition(subgroup_tag_from_name(SAMPLE_LIGHTNING_NAME));
	int32_t wave_definition = load_mesh_effect_definition(subgroup_tag_from_name(SAMPLE_MESH_EFFECT_NAME));
	if (bolt_definition == NONE || wave_definition == NONE)
	{
		*reason = "the sample's effect definitions are missing";
		return false;
	}
	std::vector<int16_t> bodies;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && bodies.size() < 2; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i)) bodies.push_back(unit->object_index);
	// The burnable square the sample map's units stand beside.
	const int32_t first_cell = 30, last_cell = 49;
	// A last cell of 49 needs a map at least 50 cells wide and high, as cells count from 0.
	if (bodies.size() < 2 || get_mesh_width() <= last_cell || get_mesh_height() <= last_cell)
	{
		*reason = "the map needs two units and 50 x 50 cells";
		return false;
	}
	new_lightning_data bolt = {int16_t(bolt_definition), bodies[0], bodies[1], get_object(bodies[0])->location.location,
		get_object(bodies[1])->location.location};
	// Cell 42, 41 in world units, 512 to a cell: x 21504, y 20992, inside the burnable square.
	world_point2d under = {42 * 512, 41 * 512};
	if (new_lightning(&bolt) == NONE || new_mesh_effect(int16_t(wave_definition), &under) == NONE)
	{
		*reason = "no room for the effects";
		return false;
	}
	get_mesh_header()->map_flags |= _map_fire_flag;
	set_fire_disabled(false);
	initialize_fire_for_new_map();
	// Replaces the terrain of 20 by 20 cells, 400 in all, and leaves the other flag bits alone.
	// This has to come before the two ignitions, whose cells lie in the square.
	for (int32_t y = first_cell; y <= last_cell; ++y)
		for (int32_t x = first_cell; x <= last_cell; ++x)
		{
			mesh_cell *cell = get_mesh_cell(x, y);
			cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | GAME_HOST_BURNABLE_TERRAIN);
		}
	fire_aggressor nobody = {int16_t(NONE), int16_t(NONE), int16_t(NONE)};
	try_to_ignite_cell(&nobody, 38, 40);
	try_to_ignite_cell(&nobody, 45, 36);
	return true;
}

// Places units in a square grid around the middle of the map and returns how many were made, which
// may be fewer than asked: the map may be full or a unit may be refused.
int32_t add_game_host_units(int32_t count)
{
	// No more than the map has room for: the grid's side and the loop follow
	// what can be made, whatever was asked.
	count = std::clamp(count, 0, int32_t(MAXIMUM_MONSTERS_PER_MAP - get_monster_count()));
	int32_t made = 0;
	// Ends as the smallest side whose square holds the count: 10 units give 4. The product is
	// taken in 64 bits so that it cannot overflow.
	int32_t side = 1;
	while (int64_t(side) * side < count) ++side;
	int32_t centre_x = get_mesh_width() * 512 / 2, centre_y = get_mesh_height() * 512 / 2;
	for (int32_t i = 0; i < count && get_monster_count() < MAXIMUM_MONSTERS_PER_MAP; ++i)
	{
		marker_data marker = {};
		marker.type = _marker_unit;
		marker.palette_index = int16_t(i % 2);
		// With a side of 4, unit 5 is in column 1, row 1, and lands one spacing before the centre
		// both ways, since 1 - 4 / 2 is -1.
		marker.location = {centre_x + (i % side - side / 2) * GAME_HOST_UNIT_SPACING,
			centre_y + (i / side - side / 2) * GAME_HOST_UNIT_SPACING, 0};
		// Steps by 0x0900 from unit to unit and wraps at 16 bits: unit 29 gets 0x0500.
		marker.placement[0] = int16_t((i * 0x0900) & 0xFFFF);
		marker.object_index = marker.object_identifier = int16_t(NONE);
		if (new_monster_from_marker(&marker) != NONE) ++made;
	}
	return made;
}

namespace
{
bool game_host_draws_frames = false;
int32_t game_host_checksum_period = GAME_HOST_CHECKSUM_PERIOD;
int32_t game_host_save_tick = NONE;
std::string game_host_save_name;

// The host has no view: a saved game keeps no camera and no snapshot, only
// what the console holds.
void save_game_host_game(void)
{
	saved_game_state state = {};
	if (console_is_initialized()) get_console_history(state.console_history, &state.console_history_count);
	if (write_saved_game(game_host_save_name.c_str(), &state, nullptr, 0, 0, 0))
		std::fprintf(stderr, "saved the game as '%s' at tick %d\n", game_host_save_name.c_str(),
			int(get_game_data()->game_time));
	else
		std::fprintf(stderr, "couldn't save the game as '%s': %s\n", game_host_save_name.c_str(), get_error_text());
	// Cleared after a failure too, so the save is tried once.
	game_host_save_tick = NONE;
}
}

// Needs start_game_host first, because the recording begins with the record it kept. The state is
// checked as well as the result of the call.
bool start_game_host_recording(std::string *reason)
{
	const new_game_data *record = get_game_host_new_game_data();
	if (!start_recording(record) || get_recording_state() != _state_recording)
	{
		*reason = std::string("can't record the game: ") + get_error_text();
		return false;
	}
	return true;
}

bool keep_game_host_recording(const char *name, std::string *reason)
{
	// Ended first, as what is kept below is the last recording made. A tag of the same name is
	// reused, and one is created only if none is found.
	stop_recording();
	tag_index kept = find_recording_tag(RECORDING_TAG_GROUP, name);
	if (kept == NONE) kept = tag_file_create(RECORDING_TAG_GROUP, name, RECORDING_VERSION);
	if (kept == NONE || !save_last_recording_as(tag_file_get_subgroup_tag(kept)))
	{
		*reason = std::string("can't keep the recording as '") + name + "': " + get_error_text();
		return false;
	}
	return true;
}

// Finds a saved game or recording by name and fills new_game from it, ready for start_game_host.
// The engine has to run before the tag can be searched for.
bool open_game_host_playback(const char *name, bool saved_game, new_game_data *new_game, std::string *reason)
{
	if (!start_game_host_engine(reason)) return false;
	tag group = saved_game ? SAVED_GAME_TAG_GROUP : RECORDING_TAG_GROUP;
	tag_index index = find_recording_tag(group, name);
	bool opened = false;
	if (index != NONE)
	{
		saved_game_state state;
		opened = saved_game ? read_saved_game(index, new_game, &state)
							: open_replay_for_playback(tag_file_get_subgroup_tag(index), new_game);
	}
	if (!opened)
		*reason = std::string("can't play the ") + (saved_game ? "saved game '" : "recording '") + name +
			"': " + (index == NONE ? std::string("there is none of that name") : std::string(get_error_text()));
	return opened;
}

void begin_game_host_playback(void)
{
	advance_recording_state();
	// The clock would run a played recording up to four ticks at once; the
	// host checks the world after every tick, as the game recorded ran them.
	set_maximum_ticks_per_frame(1);
}

// Asks for one save once the game time reaches tick; the running loop does the saving.
void set_game_host_save(int32_t tick, const char *name)
{
	game_host_save_tick = tick;
	game_host_save_name = name ? name : "";
}

std::string describe_game_host_playback(void)
{
	return recording_playback_failed() ? std::string(get_recording_playback_failure()) : std::string();
}

void set_game_host_frames(bool draw)
{
	game_host_draws_frames = draw;
}

int32_t get_game_host_checksum_period(void)
{
	return game_host_checksum_period;
}

void set_game_host_checksum_period(int32_t ticks)
{
	// At least 1, because the loop divides by the period.
	game_host_checksum_period = ticks < 1 ? 1 : ticks;
}

// Advances the game by a number of ticks. True means that the game was won; false that the ticks
// have run, that the clock stood still for 1000 calls in a row, or that a replay ended.
bool run_game_host_ticks(int32_t ticks, void (*report)(int32_t game_time, uint32_t checksum))
{
	game_data *game = get_game_data();
	const int32_t end = game->game_time + ticks;
	// The clock runs a tick behind the real ticks it is given (the commands
	// of a tick are due the next), so it is fed until the game time arrives;
	// a clock that stops moving (paused, stalled) ends the run.
	for (int32_t idle = 0; game->game_time < end && idle < 1000;)
	{
		int32_t before = game->game_time;
		// The clock runs at most a tick or two a call; records wait until then.
		feed_game_host_script(game->game_time + 2);
		update_game_time(1);
		// Progress sets the count back to 0, so short stalls do not add up.
		idle = game->game_time == before ? idle + 1 : 0;
		if (game_host_draws_frames) render_game_frame(int16_t(game->game_time - before));
		// One call may pass more than one tick, so all of them are tested against the period and a
		// multiple is not missed.
		for (int32_t time = before + 1; time <= game->game_time; ++time)
			if (time % game_host_checksum_period == 0 && report) report(time, compute_world_checksum());
		// Comes before the save, so a game won on the save tick is not saved.
		if (game->flags.load() & _game_won_flag) return true;
		// At or after the tick, not just on it: the clock may step over it, and while a playback
		// runs the save waits until the state is recording.
		if (game_host_save_tick != NONE && game->game_time >= game_host_save_tick &&
			get_recording_state() == _state_recording)
			save_game_host_game();
		// A saved game played back to its moment goes on as the player's game.
		if (game->type == _game_type_playback && get_recording_state() == _state_recording)
		{
			// Makes the change once, as the type no longer matches afterwards, and lifts the limit
			// of one tick a call set by begin_game_host_playback.
			game->type = _game_type_local_synchronized;
			set_maximum_ticks_per_frame(int16_t(NONE));
		}
		// A replay ends with its recording, or where a damaged one stopped.
		if (get_recording_state() == _state_playback_finished) return false;
	}
	return false;
}

// Gives one line for a decided game and an empty string while it is open. A victory is tested
// first, so it is told as one even when the ended flag is set too.
std::string describe_game_host_result(void)
{
	const game_data *game = get_game_data();
	const uint32_t flags = game->flags.load();
	char text[TEMPORARY_TEXT_SIZE];
	// The scripts' sides: team 0 is the light, team 1 the dark.
	const char *side = game->winning_team_index == 0 ? " (light)" : game->winning_team_index == 1 ? " (dark)" : "";
	if (flags & _game_won_flag)
		bounded_sprintf(text, "victory of team %d%s at tick %d, endgame state %d", int(game->winning_team_index), side,
			int(game->game_time), int(game->endgame_state));
	else if (flags & _game_ended_flag)
		bounded_sprintf(text, "game over at tick %d, team %d won", int(game->game_time), int(game->winning_team_index));
	else
		return std::string();
	return text;
}
