#include "scarwick/document/map_document.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cseries/core_hooks.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/interface/keyboard.h"
#include "engine/map/landscape_marks.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/players/players.h"
#include "platform/platform_message_box.h"
#include "scarwick/document/commands.h"
#include "scarwick/objects/connecting.h"
#include "scarwick/document/extract.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"
#include "scarwick/map_action_editing/map_actions_window.h"
#include "scarwick/pictures/map_picture_commands.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/pictures/overhead_view.h"
#include "scarwick/pictures/shadow_map_utils.h"
#include "scarwick/document/prompts.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/scarwick_shell.h"
#include "scarwick/screen_layer.h"

namespace
{
enum : uint32_t
{
	// The options the editor opens a map with.
	EDITOR_GAME_OPTION_FLAGS = 0x40000
};

enum
{
	EDITOR_DIFFICULTY_LEVEL = 2,
	EDITOR_PLAYER_COUNT = 2
};

enum : uint8_t
{
	// The step's answer decides whether the order goes on.
	_document_step_tested = 0x1,
	// Only while the lighting changed since the last save.
	_document_step_when_lighting_changed = 0x2
};

struct document_step
{
	const char *name;
	const char *module;
	// False when the step failed.
	bool (*procedure)(void);
	uint8_t flags;
};

constexpr document_step built(const char *name, const char *module, bool (*procedure)(void), uint8_t flags = 0)
{
	return {name, module, procedure, flags};
}

template <void (*procedure)(void)> bool call(void)
{
	procedure();
	return true;
}

struct map_document_globals_data
{
	bool document_changed;
	bool lighting_changed;
	data_container_type_entry *data_container_types;
	// The per-document state is built: a map that only began (the new map
	// before its first opening) has none to dispose.
	bool document_state_built;
	// The new map from a bitmap, installed at start-up.
	new_map_builder build_new_map;
	document_step_hook step_hook;
};

map_document_globals_data map_document_globals;

// The steps ---------------------------------------------------------------------

bool take_mesh_header(void)
{
	if (mesh_is_loaded() && get_mesh_header()) return true;
	report_error_here(_error_data_corrupted, "the map document has no mesh header.");
	return false;
}

bool allocate_data_container_type_list(void)
{
	void *block = new_checked_pointer_here(DATA_CONTAINER_TYPE_LIST_SIZE);
	if (!block)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for the data container type list.",
			int(DATA_CONTAINER_TYPE_LIST_SIZE));
		return false;
	}
	data_container_type_entry *entries = static_cast<data_container_type_entry *>(block);
	for (int32_t i = 0; i < DATA_CONTAINER_TYPE_ENTRY_COUNT; ++i)
	{
		std::memset(&entries[i], 0, sizeof(entries[i]));
		std::strcpy(entries[i].name, "NONE");
		entries[i].type = NONE;
	}
	map_document_globals.data_container_types = entries;
	return true;
}

void free_data_container_type_list(void)
{
	if (map_document_globals.data_container_types) dispose_and_clear_pointer(map_document_globals.data_container_types);
}

// The window's lists name the closing map's actions: they go with the type list.
void dispose_map_action_lists(void)
{
	dispose_map_action_type_list();
	clear_map_actions_window();
}

bool load_editor_preferences(void)
{
	// Without the record (no memory, reported) the editor goes on with none.
	load_scarwick_preferences();
	return true;
}

void title_map_windows(void)
{
	char title[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(title, MAP_WINDOW_TITLE_FORMAT, get_map_document_name());
	set_map_window_titles(title);
}

bool load_connectors(void)
{
	// Connectors that don't fit are kept in the map as they were; the map opens.
	if (get_connecting_globals()) initialize_connecting_for_new_map();
	return true;
}

bool store_connectors(void)
{
	return !get_connecting_globals() || save_connectors();
}

// The overhead's zoom limits gray or enable the zoom commands.
void initialize_overhead_window_for_map(void)
{
	initialize_overhead_view_for_map();
	update_menus();
}

void put_back_mesh_effect_changes(void)
{
	restore_mesh_effect_changes();
}

void put_back_landscape_marks(void)
{
	restore_landscape_marks();
}

bool write_mesh_step(void)
{
	if (!write_mesh()) return false;
	// The map on disk now has the size of its resized landscape.
	keep_rebuilt_landscape();
	return true;
}

const document_step initialize_steps[] = {
	built("get_definition (mesh, 0)", "mesh", take_mesh_header, _document_step_tested),
	built("initialize_overhead_window_for_map", "overhead window", call<initialize_overhead_window_for_map>),
	built("load_map_action_keywords", "map action templates", call<load_map_action_keywords>),
	built("initialize_mesh_editor_for_new_map", "mesh editor", call<initialize_mesh_editor_for_new_map>),
	built("build_map_action_type_list", "map action dialogs", build_map_action_type_list),
	built(
		"allocate data container type list", "map document", allocate_data_container_type_list, _document_step_tested),
	built("initialize_shadow_editor_for_document", "mesh lighting", call<begin_map_pictures_for_document>),
	built("load_scarwick_preferences", "editor preferences", load_editor_preferences),
	built("initialize_connecting_for_new_map", "connector editing", load_connectors),
	built("set_map_window_titles", "map document", call<title_map_windows>),
};

const document_step dispose_steps[] = {
	built("dispose_mesh_editor_for_map", "mesh editor", call<dispose_mesh_editor_for_map>),
	built("dispose_shadow_editor_for_document", "mesh lighting", call<end_map_pictures_for_document>),
	built("dispose_map_action_type_list", "map action dialogs", call<dispose_map_action_lists>),
	built("free data container type list", "map document", call<free_data_container_type_list>),
	built("save_scarwick_preferences", "editor preferences", call<save_scarwick_preferences>),
};

const document_step save_steps[] = {
	// Scorches and decals the game left on the landscape are not the
	// designer's: they go before the pictures are stored.
	built("restore_landscape_marks", "landscape marks", call<put_back_landscape_marks>),
	// Colour and shadow imports wait for Save too, not only the light.
	built("store_shadow_maps", "mesh lighting", save_map_pictures_for_document),
	// A shock wave that ran on the open map is a game event, not an edit:
	// the ground goes back as it was before anything derived from it is built.
	built("restore_mesh_effect_changes", "mesh effects", call<put_back_mesh_effect_changes>),
	built("rebuild_mesh_lod_data", "mesh utilities", rebuild_mesh_lod_data),
	built("save_connectors", "connector editing", store_connectors),
	built("write_mesh", "map file", write_mesh_step, _document_step_tested),
};

struct document_order_table
{
	const document_step *steps;
	int32_t count;
};

const document_order_table document_orders[NUMBER_OF_DOCUMENT_ORDERS] = {
	{initialize_steps, int32_t(std::size(initialize_steps))},
	{dispose_steps, int32_t(std::size(dispose_steps))},
	{save_steps, int32_t(std::size(save_steps))},
};

// Runs the order from the top; a tested step that fails stops it.
bool run_document_order(document_order order)
{
	const document_order_table &table = document_orders[order];
	for (int32_t i = 0; i < table.count; ++i)
	{
		const document_step &step = table.steps[i];
		if ((step.flags & _document_step_when_lighting_changed) && !map_document_globals.lighting_changed) continue;
		bool succeeded = true;
		if (map_document_globals.step_hook && !map_document_globals.step_hook(order, step.name, step.procedure))
		{
			report_error_here(_error_file_system_write, "%s failed.", step.name);
			succeeded = false;
		}
		else if (step.procedure)
		{
			succeeded = step.procedure();
		}
		if (!succeeded && (step.flags & _document_step_tested)) return false;
	}
	return true;
}

// Tells the user, in a box owned by the main window.
void tell_user(const char *caption, const char *format, const char *name)
{
	char first_line[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(first_line, format, name);
	std::string text = format_failure_box_text(first_line, get_error_text());
	show_platform_message_box(main_window_handle, text.c_str(), caption, _message_box_icon_exclamation);
}

void set_game_state(int16_t state)
{
	if (game_data *game = get_game_data()) game->front_end_state = state;
}

// No game runs without a map: the screen and the main loop tell an open
// map by the editing state.
void leave_game_state(void)
{
	set_game_state(int16_t(NONE));
}

// Leaves a map the engine could not load: it does not count as open.
void abandon_map_document(void)
{
	dispose_vorn_for_map();
	leave_game_state();
	set_keyboard_queue_enabled(false);
	open_document_count -= 1;
}

void set_document_changed_from_shell(bool changed)
{
	set_document_changed(changed);
}
}

data_container_type_entry *get_data_container_type_list(void)
{
	return map_document_globals.data_container_types;
}

namespace
{
bool open_new_map_by_tag(tag mesh_tag)
{
	tag_index index = tag_file_find(MESH_GROUP_TAG, mesh_tag);
	return index != NONE && begin_map_document(index);
}

// New makes the map from a picture of its colours. The builder only begins
// the map (the engine holds it, the editor's state is not built); the new map
// is then closed and opened again like any other, so it has the titles,
// preferences, connector copy, map-action lists and windows of an opened map.
bool build_new_map_from_bitmap(tag_index mesh_index, tag media_tag)
{
	bool built = new_map_from_bitmap(tag_file_get_subgroup_tag(mesh_index), media_tag, open_new_map_by_tag);
	if (open_document_count == 0) return false;
	// Nothing of the new map is the designer's yet: closing asks nothing.
	set_document_changed(false);
	set_lighting_changed(false);
	if (!built)
	{
		// Its picture did not get in: the tags stay on disk, the map closes.
		close_map_document();
		return false;
	}
	return reload_map_document() && rebuild_mesh_lod_data();
}
}

void initialize_map_document(void)
{
	static const map_document_procedures procedures = {close_map_document, set_document_changed_from_shell};
	install_map_document_procedures(&procedures);
	set_new_map_builder(build_new_map_from_bitmap);
	initialize_overhead_view();
}

void set_document_changed(bool changed)
{
	bool was = map_document_globals.document_changed;
	map_document_globals.document_changed = changed;
	if (was != changed) update_menus();
}

bool document_changed(void)
{
	return map_document_globals.document_changed;
}

void set_lighting_changed(bool changed)
{
	map_document_globals.lighting_changed = changed;
}

bool lighting_changed(void)
{
	return map_document_globals.lighting_changed;
}

const char *get_map_document_name(void)
{
	if (!mesh_is_loaded() || get_mesh_tag_index() == NONE) return "";
	return tag_file_get_name(get_mesh_tag_index());
}

void fill_editor_new_game_data(new_game_data *new_game, tag mesh_tag)
{
	std::memset(new_game, 0, sizeof(*new_game));
	new_game->parameters.type = _game_type_local_synchronized;
	new_game->parameters.option_flags = EDITOR_GAME_OPTION_FLAGS;
	new_game->parameters.scenario_tag = mesh_tag;
	new_game->parameters.difficulty_level = EDITOR_DIFFICULTY_LEVEL;
	new_game->player_count = EDITOR_PLAYER_COUNT;
	new_game->local_player_index = 0;

	static const char *const player_names[EDITOR_PLAYER_COUNT] = {"player 1", "player 2"};
	// Red and green for the first player, blue and cyan for the second.
	static const uint16_t player_colors[EDITOR_PLAYER_COUNT][2][3] = {
		{{0xFFFF, 0, 0}, {0, 0xFFFF, 0}}, {{0, 0, 0xFFFF}, {0, 0xFFFF, 0xFFFF}}};
	for (int16_t player = 0; player < EDITOR_PLAYER_COUNT; ++player)
	{
		new_player_data &entry = new_game->players[player];
		entry.preferred_team_index = player;
		entry.entry_value = player;
		// Each player is its own: an identifier of its own, and its own
		// captain (two players sharing identifier 0 would both follow the first).
		entry.player_identifier = player;
		entry.captain_identifier = player;
		std::strncpy(entry.appearance.name, player_names[player], sizeof(entry.appearance.name) - 1);
		const uint16_t(*colors)[3] = player_colors[player];
		set_rgb_color(&entry.appearance.primary_color, colors[0][0], colors[0][1], colors[0][2]);
		set_rgb_color(&entry.appearance.secondary_color, colors[1][0], colors[1][1], colors[1][2]);
		entry.appearance.primary_color.flags = 0;
		entry.appearance.secondary_color.flags = 0;
	}
}

bool start_engine_for_map(tag_index index)
{
	new_game_data new_game;
	fill_editor_new_game_data(&new_game, tag_file_get_subgroup_tag(index));
	set_game_state(_editor_game_state_editing);
	bool loaded = initialize_vorn_for_new_map(&new_game);
	// The new game's data is made afresh: the editor's state is set again.
	set_game_state(_editor_game_state_editing);
	set_keyboard_queue_enabled(true);
	return loaded;
}

bool begin_map_document(tag_index index)
{
	assertion(open_document_count == 0);
	open_document_count += 1;
	if (start_engine_for_map(index)) return true;
	// A map that fails to load is not left half open: the engine leaves it
	// and the editor goes on without a map.
	abandon_map_document();
	return false;
}

bool initialize_document_state(void)
{
	// Whatever part of it gets built is disposed with the map.
	map_document_globals.document_state_built = true;
	return run_document_order(_document_order_initialize);
}

void dispose_document_state(void)
{
	if (!map_document_globals.document_state_built) return;
	run_document_order(_document_order_dispose);
	map_document_globals.document_state_built = false;
}

bool document_state_is_built(void)
{
	return map_document_globals.document_state_built;
}

bool open_map_document(tag_index index)
{
	if (index == NONE) return false;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1] = {};
	std::strncpy(name, tag_file_get_name(index), MAXIMUM_TAG_NAME_LENGTH);
	if (!begin_map_document(index))
	{
		tell_user("Error", "Could not open the map '%s'.", name);
		handle_error();
		return false;
	}
	if (!initialize_document_state())
	{
		dispose_document_state();
		abandon_map_document();
		tell_user("Error", "Could not open the map '%s'.", name);
		handle_error();
		return false;
	}
	show_screen_windows();
	return true;
}

void open_map_document_command(void)
{
	tag_index index = run_get_tag_dialog(OPEN_MAP_PROMPT, MESH_GROUP_TAG, nullptr, nullptr);
	if (index == NONE) return;
	if (!open_map_document(index)) return;
	set_document_changed(false);
	set_lighting_changed(false);
}

bool confirm_close_document(void)
{
	if (!document_changed()) return true;
	char text[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(text, SAVE_BEFORE_CLOSING_QUESTION, get_map_document_name());
	switch (ask_prompt_question(text, SAVE_BEFORE_CLOSING_CAPTION, _prompt_buttons_yes_no_cancel))
	{
	// A save that fails keeps the map open: closing would lose the edits.
	case _prompt_answer_yes: return save_map_document();
	case _prompt_answer_no: return true;
	default: return false;
	}
}

bool close_map_document(void)
{
	if (open_document_count < 1) return true;
	if (!confirm_close_document()) return false;
	set_document_changed(false);
	set_lighting_changed(false);
	dispose_document_state();
	dispose_vorn_for_map();
	leave_game_state();
	set_keyboard_queue_enabled(false);
	hide_screen_windows();
	open_document_count -= 1;
	update_menus();
	return true;
}

bool close_document_and_windows(void)
{
	if (!close_map_document()) return false;
	hide_floating_windows();
	return true;
}

bool save_map_document(void)
{
	vassert(open_document_count > 0, "open_document_count > 0");
	char name[MAXIMUM_TAG_NAME_LENGTH + 1] = {};
	std::strncpy(name, get_map_document_name(), MAXIMUM_TAG_NAME_LENGTH);
	if (!run_document_order(_document_order_save))
	{
		// The map on disk is as it was; both flags stay set, so Save stays
		// enabled and closing still asks.
		tell_user("Warning", "Could not save the map '%s'.", name);
		handle_error();
		return false;
	}
	// The map is in place; what went wrong after that (the folder's sync) is
	// in the log.
	handle_error();
	set_document_changed(false);
	set_lighting_changed(false);
	return true;
}

bool reload_map_document(void)
{
	if (open_document_count < 1) return false;
	tag mesh_tag = tag_file_get_subgroup_tag(get_mesh_tag_index());
	if (!close_map_document()) return false;
	return open_map_document(tag_file_find(MESH_GROUP_TAG, mesh_tag));
}

void set_new_map_builder(new_map_builder builder)
{
	map_document_globals.build_new_map = builder;
}

bool new_map_document_possible(void)
{
	return map_document_globals.build_new_map != nullptr;
}

void new_map_document(void)
{
	vassert(open_document_count == 0, "open_document_count==0");
	if (!map_document_globals.build_new_map) return;
	// The media first: the name dialog creates the tag (in place of a map
	// of that name), so nothing may be cancelled after it.
	tag_index media_index = run_get_tag_dialog(NEW_MAP_MEDIA_PROMPT, MEDIA_GROUP_TAG, nullptr, nullptr);
	if (media_index == NONE) return;
	tag media_tag = tag_file_get_subgroup_tag(media_index);
	tag_index mesh_index =
		run_put_tag_dialog(NEW_MAP_PROMPT, MESH_GROUP_TAG, NEW_MAP_PROPOSED_NAME, NEW_MAP_MESH_VERSION);
	if (mesh_index == NONE) return;
	if (!map_document_globals.build_new_map(mesh_index, media_tag))
	{
		// A map that was never made leaves no empty tag behind.
		if (open_document_count == 0 && tag_file_get_size(mesh_index) == 0) tag_file_delete(mesh_index);
		return;
	}
	set_document_changed(false);
	set_lighting_changed(false);
}

int32_t count_document_steps(document_order order)
{
	assertion(order >= 0 && order < NUMBER_OF_DOCUMENT_ORDERS);
	return document_orders[order].count;
}

document_step_description get_document_step(document_order order, int32_t index)
{
	assertion(order >= 0 && order < NUMBER_OF_DOCUMENT_ORDERS);
	assertion(index >= 0 && index < document_orders[order].count);
	const document_step &step = document_orders[order].steps[index];
	return {step.name, step.module, step.procedure != nullptr};
}

void set_document_step_hook(document_step_hook hook)
{
	map_document_globals.step_hook = hook;
}

std::string format_failure_box_text(const char *first_line, const char *reason)
{
	// Each message once, in the order reported: the same failure is often
	// reported again by the caller that gives up.
	std::vector<std::string> lines;
	std::string collected = reason ? reason : "";
	for (size_t start = 0; start < collected.size();)
	{
		size_t end = collected.find('\n', start);
		if (end == std::string::npos) end = collected.size();
		std::string line = collected.substr(start, end - start);
		while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
		if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
		start = end + 1;
	}
	std::string text = first_line;
	if (lines.empty()) return text + "\nThe log \"" LOG_FILE_NAME "\" says why.";
	std::string told;
	for (const std::string &line : lines) told += "\n" + line;
	if (told.size() > FAILURE_BOX_REASON_LENGTH)
	{
		// Cut between words, and say that the log has the rest.
		size_t cut = told.find_last_of(" \n", FAILURE_BOX_REASON_LENGTH);
		told.resize(cut == std::string::npos || cut == 0 ? FAILURE_BOX_REASON_LENGTH : cut);
		told += "... (the log \"" LOG_FILE_NAME "\" has the rest)";
	}
	return text + told;
}
