// The running game's clock and its switches.
//
// `update_game_time` turns elapsed real ticks into game ticks (30 a second)
// and runs each tick's steps; `render_game_frame` draws the 3D view once. The
// switches (pause, speed, the end of the game) act on `game_data`.
#pragma once

#include <cstdint>

#include "engine/lifecycle/new_game.h"

void set_game_paused(bool paused);
void set_game_time_frozen(bool frozen);
void set_game_out_of_sync(void);
void set_game_victory_flag(bool victory);
void update_game_option_flags(void);
void end_game(void);
void change_game_speed(bool faster, bool to_extreme);
int32_t get_game_speed_factor(void);

// The clock. Each game tick advances the scenery, the wind and the model
// animations of the open map. A map is only edited until the program that
// opened it says it plays it: the tick then also runs the game (the due
// commands, units, projectiles, explosions, lightning, waves, fire, weather,
// mirror groups, the map actions and the statistics) in one fixed order. An
// edited map runs none of that and drops the commands that fall due. Leaving
// the map (dispose_vorn_for_map) makes the next one edited again.
void set_map_played(bool played);
bool map_is_played(void);
void update_game_time(int16_t real_ticks);
void send_local_commands(int16_t ticks);
void update_game_synchronization(int16_t ticks);
void render_game_frame(int16_t real_ticks);
// The same view, drawn but not shown: the caller draws its dialogs over it and
// shows the screen once.
void render_world_view(int16_t real_ticks);

// The editor's two steps of every frame: before the scene is drawn (the view's
// drawing flags) and after it, into the frame's bitmap before it is presented
// (the editor's overlays). Without them the frame is drawn as it is.
struct view_data;
struct editor_view_hooks
{
	void (*prepare_view)(view_data *view);
	void (*draw_view_overlays)(view_data *view);
};
// NULL removes them.
void install_editor_view_hooks(const editor_view_hooks *hooks);
