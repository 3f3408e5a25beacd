// The player's units: which are selected, and the orders the pointer and the
// command keys give them. A click on a unit selects it, Shift-click adds or
// removes it, a drag on open ground draws a band, a double click selects the
// units of the same kind nearby, a click on an enemy attacks it, a click on
// the ground moves the selection there (through Shift-clicked waypoints, in a
// formation, facing the way a drag points). Command modes change what the
// next click or number key does; sixteen presets remember selections. Every
// order goes out as a player's command record (issuer NONE), so it runs in
// step on every machine; the selection itself stays on this machine.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/services/action_flags.h"
#include "render/pick.h"

struct view_data;

enum
{
	MAXIMUM_NUMBER_OF_SELECTED_MONSTERS = 30,
	NUMBER_OF_SELECTION_PRESETS = 16,
	MAXIMUM_NUMBER_OF_ACTION_PROCS = 4,
	MAXIMUM_SELECTION_WAYPOINTS = 4
};

inline constexpr tag SELECTION_MODE_PROMPTS_TAG = four_cc("insm");
inline constexpr tag SELECTION_PRESET_PROMPTS_TAG = four_cc("insp");

// Bits of a list's flags.
enum : uint16_t
{
	_monster_list_foreign_flag = 0x1,
	_monster_list_changed_flag = 0x2
};

struct monster_list
{
	int16_t count;
	uint16_t flags;
	int16_t monsters[MAXIMUM_NUMBER_OF_SELECTED_MONSTERS];
};
static_assert(sizeof(monster_list) == 64);

enum
{
	_monster_list_add,
	_monster_list_remove,
	_monster_list_toggle
};

// Gesture states.
enum : int16_t
{
	_selection_idle,
	_selection_pressed,
	_selection_facing_drag,
	_selection_pressed_on_ground,
	_selection_band,
	_selection_done,
	_selection_uninitialized
};

// Command modes.
enum : int16_t
{
	_command_mode_none = -1,
	_command_mode_preset,
	_command_mode_formation,
	_command_mode_attack_ground,
	_command_mode_special_ability,
	_command_mode_rename,
	_command_mode_chat_team,
	_command_mode_chat_all,
	_command_mode_give_units,
	_command_mode_alliance
};

// What the last completed press did.
enum : int16_t
{
	_last_click_attacked = 0,
	_last_click_selected = 1
};

typedef void (*selection_action_proc)(const action_queue_entry *entry);

struct selection_action_proc_data
{
	int32_t action_flag;
	selection_action_proc procedure;
};

// Memory only.
struct selection_globals_data
{
	int16_t state;
	int16_t mode;
	int16_t last_click;
	int32_t modifier_press;
	int16_t formation;
	int16_t preset_number;
	int32_t preset_hold_ticks;
	int16_t pending_unit;
	int16_t mode_countdown;
	int16_t flash_countdown;
	int16_t mode_prompts;
	int16_t preset_prompts;
	int16_t still_ticks;
	action_queue_entry press_entry;
	action_queue_entry previous_entry;
	pick_data original_pick;
	monster_list current_selection;
	monster_list band_base;
	rectangle2d band_rectangle;
	monster_list presets[NUMBER_OF_SELECTION_PRESETS];
	int16_t last_target;
	int16_t target_countdown;
	int16_t highlighted_object;
	int16_t highlighted_object_identifier;
	monster_list last_attackers;
	monster_list highlighted_targets;
	int16_t last_clicked;
	int16_t waypoint_count;
	world_point2d waypoints[MAXIMUM_SELECTION_WAYPOINTS];
	int16_t last_preset;
	int16_t number_of_action_procs;
	selection_action_proc_data action_procs[MAXIMUM_NUMBER_OF_ACTION_PROCS];
	int32_t pick_from_overhead_map;
	uint32_t last_hover_time;
	int16_t hovered_object;
	int16_t hovered_object_identifier;
};

// Lifecycle.
void initialize_selection(void);
void initialize_selection_for_new_map(void);
void dispose_selection_for_map(void);
bool selection_is_initialized(void);
// Tests look at the record.
const selection_globals_data *get_selection_globals(void);

// One action-queue entry (pointer relative to the view). True when the
// console took it as typed text (the camera then does not move).
bool update_selection(const action_queue_entry *entry);

// Lists.
int16_t find_monster_in_list(const monster_list *list, int16_t monster_index);
int16_t find_monster_in_selection(int16_t monster_index);
void modify_monster_list(monster_list *list, int16_t monster_index, int16_t operation);
void modify_monster_list_with_list(monster_list *list, const monster_list *source, int16_t operation);
void add_monster_to_selection(int16_t monster_index);
void deselect_all_monsters(void);
void remove_monster_from_selection(int16_t monster_index);
void selection_monster_died(int16_t monster_index, bool died);
void prune_monster_list(monster_list *list);
int16_t get_selection_count(void);
int16_t get_selected_monster(int16_t index);
bool get_selection_band(rectangle2d *rectangle);
void register_selection_action_proc(int32_t action_flag, selection_action_proc procedure);

// Highlights.
void update_hover_highlight(const action_queue_entry *entry);
void clear_hover_highlight(void);
void set_target_highlight(bool on);
void show_selection_marks(void);
void highlight_local_team_units(bool on);
void draw_selection_facing_arrows(const view_data *view, angle facing);

// Command modes, keys and orders.
void set_command_mode(int16_t mode);
int16_t get_command_mode(void);
bool command_mode_takes_click(void);
void handle_selection_command_keys(const action_queue_entry *entry);
void issue_selection_general_command(int16_t type);
void give_selection_to_player(int16_t player_index);
void give_selection_to_nth_player(int16_t n);
void ally_with_nth_team(int16_t n);
void issue_alliance_command(int16_t team_a, int16_t team_b);
void rotate_selection_formation(bool clockwise);
void set_selection_formation(int16_t formation_index);
int16_t get_selection_formation(void);
int16_t get_common_formation(void);
void select_all_visible_monsters(void);
void center_observer_on_selection(void);
void center_observer_on_monsters(const monster_list *list);
void finish_selection_command(bool deselect, bool leave_mode);
int16_t get_dominant_monster_class(void);
bool selection_all_owned(void);
void enter_rename_mode(void);
void enter_chat_mode(void);

// The control bar's buttons.
void selection_stop_button(void);
void selection_stand_ground_button(void);
void selection_scatter_button(void);
void selection_second_scatter_button(void);
void selection_special_ability_button(void);
void selection_alliance_button(void);

// Presets.
void store_selection_preset(int16_t index);
void recall_selection_preset(int16_t index);
void set_selection_preset(int16_t index, int16_t count, const int16_t *identifiers);
int16_t find_selection_preset(bool superset_allowed);
void cycle_selection_presets(const action_queue_entry *entry);
void forget_selection_preset(const action_queue_entry *entry);
const monster_list *get_selection_preset(int16_t index);

// The status bar's questions.
bool selection_changed(void);
int16_t get_selection_names(char *text, int32_t size);
void get_selection_description(char *text, int32_t size);
void get_selected_monster_name(char *text, int32_t size);
int16_t get_selected_monster_name_index(void);
void get_selected_monster_counters(int16_t *experience, int16_t *battles, int16_t *value);
// The most numerous selected unit type's picture (collection, sequence) and
// the colours it is drawn with; NONE, NONE and null for an empty selection.
void get_selection_picture(int16_t *collection, int16_t *sequence, const rgb_color **colors);
// One selected unit of the local team with ammunition: the count and its
// picture; else 0 and NONE.
void get_selected_monster_ammunition(int16_t *count, int16_t *collection, int16_t *sequence, int16_t *permutation);
// One selected unit of the local team carrying an object: its picture; else
// NONE and frame 0.
void get_selected_monster_carried_item(int16_t *collection, int16_t *sequence, int16_t *permutation, int16_t *frame);
