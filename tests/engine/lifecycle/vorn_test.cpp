// The engine lifecycle: the start-up, new-map and leave-map orders as a
// recorded trace against the orders written out here, where they stop, what
// a new game's record opens the tag store with, and the second running copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/services/network_services.h"
#include "engine/errors/system_version.h"
#include "engine/interface/console.h"
#include "engine/interface/console_popup.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/lifecycle_render_hooks.h"
#include "engine/lifecycle/vorn.h"
#include "render/render_rasterize.h"
#include "engine/data/world.h"
#include "expect_fatal.h"
#include "platform/platform_message_box.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/map/media_definitions.h"
#include "engine/map/objects.h"
#include "platform/platform_screen.h"
#include "render/render.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "sample_map.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"
#include "test_support.h"
#include "world_drawing/world_drawing.h"

namespace
{
typedef std::vector<std::string> names;

// The orders are stated as rules: a step that must come before another, and
// why. A trace satisfies a rule when both steps ran and the first came first.
struct order_rule
{
	const char *before;
	const char *after;
	const char *why;
};

const order_rule startup_rules[] = {
	{"initialize_definition_groups", "initialize_shapes", "every module registers its groups in the table"},
	{"initialize_tag_files", "tag_files_open", "the store is set up before it is opened"},
	{"tag_files_open", "enter_exclusive_mode", "the lock file lies in the store's local folder"},
	{"enter_exclusive_mode", "initialize_keyboard_configurations", "nothing of a second copy starts after the check"},
	{"initialize_world_math", "initialize_render", "the renderer's tables read the trigonometry"},
	{"initialize_definition_group (model)", "initialize_models", "placed models load model definitions"},
	{"initialize_definition_group (geometry)", "initialize_models", "and their geometries"},
	{"initialize_objects", "initialize_scenery", "scenery is made of world objects"},
	{"initialize_mirror_groups", "initialize_fire", "fire shows its flames and smoke through mirrors"},
	{"initialize_damage", "install_simulation_hooks", "each module is put in its neighbours' hooks once all started"},
	{"initialize_fire", "install_simulation_hooks", "the fire's hooks are filled, not replaced"},
	{"initialize_lightning", "install_simulation_hooks", "the lightning's hooks are filled, not replaced"},
	{"initialize_model_effects", "install_world_model_hooks", "model effects take the simulation's procedures"},
	{"install_simulation_hooks", "install_world_drawing_hooks",
		"the drawing's procedures replace what the simulation left"},
	{"initialize_render", "install_world_drawing_hooks", "the renderer's hooks exist before the drawing fills them"},
	{"initialize_map_actions", "install_world_model_hooks", "model effects ask the map actions"},
	{"initialize_screen", "initialize_observer", "the observer's view is the screen's"},
	{"initialize_observer", "kill_screen_saver", "the program is ready before it takes over the screen"},
	{"handle_error", "dispose_vorn_for_map", "start-up ends by leaving any map"},
};

const order_rule new_map_rules[] = {
	{"verify_checked_pointers", "initialize_string_definitions_for_new_map", "the heap is checked first"},
	{"validate_new_game_data", "decode_plugin_list", "a record is checked before anything acts on it"},
	{"decode_plugin_list", "tag_files_open", "the store reopens with the game's plug-ins"},
	{"tag_files_open", "compute_tag_data_checksum", "the checksum is of the store reopened"},
	{"set_random_seed", "initialize_game_data_for_new_game", "the game data keeps the seed it starts with"},
	{"initialize_game_data_for_new_game", "initialize_shapes_for_new_map", "the record's steps come first"},
	{"initialize_interface_for_new_map", "initialize_render_for_new_map", "the front end is ready before the map"},
	{"initialize_render_for_new_map", "initialize_mesh_for_new_map", "the renderer takes the map's media coverage"},
	{"initialize_definition_group_for_new_map (model)", "initialize_mesh_for_new_map",
		"the mesh load needs the definition groups ready"},
	{"initialize_objects_for_new_map", "initialize_mesh_for_new_map", "the mesh links objects into its cells"},
	{"initialize_mesh_for_new_map", "initialize_markers_for_new_map", "markers are a section of the mesh"},
	{"initialize_mesh_for_new_map", "initialize_hardware_rasterizer_for_new_map",
		"the hardware back end takes the fog of the mesh header"},
	{"initialize_mesh_for_new_map", "initialize_wind_for_new_map", "the wind is the one the mesh header names"},
	{"initialize_mesh_for_new_map", "initialize_observer_for_new_map", "the observer stands on the mesh"},
	{"initialize_players_for_new_map", "initialize_player_statistics_for_new_game", "statistics are kept by player"},
	{"reset_monster_ambient_life", "place_markers", "each ambient unit takes its block"},
	{"initialize_players_for_new_map", "place_markers", "placing markers needs the players"},
	{"initialize_observer_for_new_map", "preload_submesh_textures", "textures are read around the observer"},
	{"place_markers", "build_initial_monster_visibility", "the units the markers made see"},
	{"place_markers", "place_connectors", "connectors look up the objects that markers created"},
	{"place_connectors", "set_sound_manager_muted (false)", "the map is heard once it is set up"},
};

const order_rule dispose_rules[] = {
	{"verify_checked_pointers", "dispose_sound_manager_for_map", "the heap is checked first"},
	{"dispose_models_for_map", "dispose_model_definitions_for_map", "models let go of their definitions"},
	{"dispose_model_definitions_for_map", "dispose_geometry_definitions_for_map", "models hold geometries"},
	{"dispose_monsters_for_map", "dispose_definition_group_for_map (artifact)", "units carry artifacts"},
	{"dispose_objects_for_map", "dispose_shapes_for_map", "objects show shapes"},
	{"dispose_render_for_map", "dispose_game_data", "the renderer reads the game data last"},
	{"warn_about_open_dialogs", "handle_error", "leaving ends with the pending error"},
};

const char *const subsystems_not_built_yet[] = {
	"map-action scripting", "bitmap dialogs", "game shell", "network", "lobby", "hardware back ends", "game program"};

size_t position_of(const names &trace, const std::string &step)
{
	return size_t(std::find(trace.begin(), trace.end(), step) - trace.begin());
}

bool ran(const names &trace, const std::string &step)
{
	return position_of(trace, step) < trace.size();
}

template <size_t N> void expect_rules_hold(const names &trace, const order_rule (&rules)[N])
{
	for (const order_rule &rule : rules)
	{
		SCOPED_TRACE(std::string(rule.before) + " before " + rule.after + ": " + rule.why);
		size_t before = position_of(trace, rule.before), after = position_of(trace, rule.after);
		EXPECT_LT(before, trace.size());
		EXPECT_LT(after, trace.size());
		EXPECT_LT(before, after);
	}
}

// The trace of a new map up to the first handle_error that stopped it: the
// last two steps are that handle_error and the final one.
void expect_stopped_by_checkpoint(const names &trace)
{
	ASSERT_GE(trace.size(), 2u);
	EXPECT_EQ(trace[trace.size() - 2], "handle_error");
	EXPECT_EQ(trace.back(), "handle_error");
}

// What the Part says a new map without a record readies, and what only a map does.
const char *const front_end_steps[] = {"initialize_shapes_for_new_map", "initialize_fonts_for_new_map",
	"initialize_sound_manager_for_new_map", "initialize_action_queue_for_new_map", "initialize_interface_for_new_map",
	"initialize_command_queues_for_new_map"};
const char *const record_steps_after_the_store[] = {
	"compute_tag_data_checksum", "clear_monster_initializers", "set_random_seed", "initialize_game_data_for_new_game"};
const char *const set_up_after_the_mesh[] = {
	"initialize_observer_for_new_map", "initialize_wind_for_new_map", "place_markers", "place_connectors"};

// What the hook saw, and what it answers.
struct hook_state
{
	names steps;
	names built_steps;
	// The module each step not built names.
	names not_built_modules;
	// Steps a test stands in for, or makes fail.
	std::vector<std::string> stand_ins;
	std::string failing_step;
	// A step after which a test reports an error, as a failing module would.
	std::string reporting_step;
};

hook_state &hook(void)
{
	static hook_state state;
	return state;
}

vorn_step_answer record_step(const char *step, const char *module, bool built)
{
	hook_state &state = hook();
	state.steps.push_back(step);
	if (built)
		state.built_steps.push_back(step);
	else
		state.not_built_modules.push_back(module);
	if (state.reporting_step == step) report_error_here(_error_data_missing, "%s reports a missing tag.", step);
	if (state.failing_step == step) return _vorn_step_fails;
	for (const std::string &name : state.stand_ins)
		if (name == step) return _vorn_step_stand_in_succeeds;
	return _vorn_step_as_built;
}

// The new map's tested steps (renderer, mesh, observer): the test's new game
// names a scenario the sample folder does not hold, so the test stands in for
// them and checks the order around them.
const std::vector<std::string> map_stand_ins = {
	"initialize_render_for_new_map", "initialize_mesh_for_new_map", "initialize_observer_for_new_map"};

new_game_data make_new_game(int16_t type)
{
	new_game_data new_game = {};
	set_default_new_game_data(&new_game.parameters, type, four_cc("mesh"));
	new_game.parameters.random_seed = 0x13572468;
	new_game.player_count = 2;
	new_game.local_player_index = 0;
	return new_game;
}

// A fresh application folder with the sample data, made the working folder.
void make_sample_folder(const std::filesystem::path &parent_folder)
{
	std::string folder = (parent_folder / "application-XXXXXX").string();
	ASSERT_TRUE(mkdtemp(folder.data()));
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	ASSERT_TRUE(build_sample_application_folder());
	// A local tag of a group that restricted mode leaves out.
	sample_tag local = sample_text_tag(four_cc("text"), "local note", "only without restrictions");
	ASSERT_NE(write_sample_local_tag(&local), NONE);
	tag_files_close();
}

class VornTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		parent_folder = std::filesystem::current_path();
		make_sample_folder(parent_folder);
		hook() = hook_state{};
		set_vorn_step_hook(record_step);
	}

	void TearDown() override
	{
		set_vorn_step_hook(nullptr);
		set_metaserver_connection(false);
		// A map the test entered is left (leaving is safe without one), so the
		// next map of this process starts from nothing; the input task the
		// start-up began ends as at exit, so no later test shares the timer.
		if (started)
		{
			dispose_vorn_for_map();
			exit_exclusive_mode();
			dispose_keyboard();
		}
		tag_files_close();
		std::filesystem::current_path(parent_folder);
	}

	void start(void)
	{
		initialize_vorn();
		started = true;
		hook().steps.clear();
		hook().built_steps.clear();
	}

	static std::string log_text(void)
	{
		return read_whole_file(LOG_FILE_NAME);
	}

	std::filesystem::path parent_folder;
	bool started = false;
};

// Start-up keeps its rules, ends by leaving the map, and every step it does
// not run for real waits for a subsystem not built yet.
TEST_F(VornTest, StartUpRunsTheWholeOrderAndEndsByLeavingTheMap)
{
	EXPECT_FALSE(initialize_vorn());
	started = true;
	const names &trace = hook().steps;
	size_t leaving = position_of(trace, "dispose_vorn_for_map");
	ASSERT_LT(leaving, trace.size());
	expect_rules_hold(names(trace.begin(), trace.begin() + std::ptrdiff_t(leaving) + 1), startup_rules);
	expect_rules_hold(names(trace.begin() + std::ptrdiff_t(leaving) + 1, trace.end()), dispose_rules);
	EXPECT_EQ(trace.back(), "handle_error");
	for (const std::string &module : hook().not_built_modules)
		EXPECT_TRUE(std::any_of(std::begin(subsystems_not_built_yet), std::end(subsystems_not_built_yet),
			[&](const char *name) { return module == name; }))
			<< module << " is not built and is no subsystem waiting to be";
	int32_t built = 0, waiting = 0;
	count_vorn_startup_steps(&built, &waiting);
	EXPECT_EQ(size_t(built + waiting), leaving + 1);

	// What is built runs for real.
	EXPECT_TRUE(tag_files_is_open());
	EXPECT_TRUE(tag_files_have_all_foundation_files());
	EXPECT_TRUE(std::filesystem::exists("local/vorn2"));
	EXPECT_EQ(sine(16384), 0x4000);
	ASSERT_TRUE(get_game_data());
	EXPECT_EQ(get_game_data()->front_end_state, -1);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(VornTest, LeavingAMapRunsTheDisposeOrder)
{
	start();
	EXPECT_FALSE(dispose_vorn_for_map());
	expect_rules_hold(hook().steps, dispose_rules);
	EXPECT_EQ(hook().steps.front(), "verify_checked_pointers");
	EXPECT_EQ(hook().steps.back(), "handle_error");

	// Its result is the last handle_error's: true when an error was pending.
	hook().reporting_step = "warn_about_open_dialogs";
	EXPECT_TRUE(dispose_vorn_for_map());
	EXPECT_EQ(get_pending_error(), _error_none);
}

// A program plays the map it opened until it leaves it; the next map is
// edited until its program says otherwise.
TEST_F(VornTest, LeavingAPlayedMapMakesTheNextOneEdited)
{
	start();
	EXPECT_FALSE(map_is_played());
	set_map_played(true);
	EXPECT_TRUE(map_is_played());
	dispose_vorn_for_map();
	EXPECT_FALSE(map_is_played());
}

TEST_F(VornTest, NewMapWithoutARecordReadiesTheFrontEnd)
{
	start();
	get_game_data()->flags.store(0xFFFFFFFF);
	EXPECT_TRUE(initialize_vorn_for_new_map(nullptr));
	const names &trace = hook().steps;
	for (const char *step : front_end_steps) EXPECT_TRUE(ran(trace, step)) << step;
	EXPECT_TRUE(ran(trace, "set_game_flags (front end without a map)"));
	for (const char *step : {"validate_new_game_data", "tag_files_open", "initialize_render_for_new_map",
			 "initialize_mesh_for_new_map", "place_markers"})
		EXPECT_FALSE(ran(trace, step)) << step;
	EXPECT_EQ(trace.back(), "handle_error");
	EXPECT_EQ(get_game_data()->flags.load(), 0x10u);
}

TEST_F(VornTest, NewMapWithARecordRunsTheWholeOrder)
{
	start();
	hook().stand_ins = map_stand_ins;
	new_game_data new_game = make_new_game(_game_type_local_synchronized);
	EXPECT_TRUE(initialize_vorn_for_new_map(&new_game));
	expect_rules_hold(hook().steps, new_map_rules);
	EXPECT_FALSE(ran(hook().steps, "set_game_flags (front end without a map)"));

	game_data *data = get_game_data();
	EXPECT_EQ(data->type, _game_type_local_synchronized);
	EXPECT_EQ(data->sync_countdown, 170);
	EXPECT_EQ(data->flags.load(), 0u);
	EXPECT_EQ(get_random_seed(), 0x13572468u);
	// The record's two players are built, the first one local.
	EXPECT_EQ(get_player_count(), 2);
	EXPECT_EQ(get_local_player_index(), 0);
	EXPECT_EQ(get_requested_patch_version(), 2);
	for (const char *step : {"decode_plugin_list", "compute_tag_data_checksum"})
		EXPECT_NE(std::find(hook().built_steps.begin(), hook().built_steps.end(), step), hook().built_steps.end())
			<< step;
	// The checksum read from the files' headers is the one the opening built.
	uint32_t checksum = get_tag_data_checksum();
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	EXPECT_EQ(get_tag_data_checksum(), checksum);

	// A second map follows a dispose.
	dispose_vorn_for_map();
	hook().steps.clear();
	EXPECT_TRUE(initialize_vorn_for_new_map(nullptr));
	EXPECT_EQ(get_game_data()->flags.load(), 0x10u);
}

TEST_F(VornTest, ASecondMapNeedsTheFirstLeft)
{
	start();
	EXPECT_TRUE(initialize_vorn_for_new_map(nullptr));
	EXPECT_FATAL(initialize_vorn_for_new_map(nullptr), "vorn_globals.state==_vorn_started");
	dispose_vorn_for_map();
	EXPECT_TRUE(initialize_vorn_for_new_map(nullptr));
}

TEST_F(VornTest, ANewGameWithoutItsMapStopsAtTheMeshAndLeavesCleanly)
{
	start();
	new_game_data new_game = make_new_game(_game_type_local_synchronized);
	EXPECT_FALSE(initialize_vorn_for_new_map(&new_game));
	const names &trace = hook().steps;
	ASSERT_GE(trace.size(), 2u);
	EXPECT_EQ(trace[trace.size() - 2], "initialize_mesh_for_new_map");
	EXPECT_EQ(trace.back(), "handle_error");
	for (const char *step : set_up_after_the_mesh) EXPECT_FALSE(ran(trace, step)) << step;
	EXPECT_TRUE(render_is_initialized());
	EXPECT_EQ(get_pending_error(), _error_none);
	dispose_vorn_for_map();
	EXPECT_FALSE(render_is_initialized());
	// The renderer is ready for the next map.
	hook().stand_ins = {"initialize_mesh_for_new_map", "initialize_observer_for_new_map"};
	EXPECT_TRUE(initialize_vorn_for_new_map(&new_game));
	EXPECT_TRUE(render_is_initialized());
	dispose_vorn_for_map();
}

// The whole order for real, no step stood in for: the sample map opens, the
// first frame of the observer's view reaches the screen, and the map leaves.
TEST_F(VornTest, TheSampleMapOpensAndItsFirstFrameIsDrawn)
{
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	tag map = build_sample_map();
	ASSERT_NE(map, tag(NONE));
	tag_files_close();
	start();

	std::vector<tag_file_entry_point_info> maps(size_t(tag_files_get_entry_points(nullptr)));
	ASSERT_FALSE(maps.empty());
	tag_files_get_entry_points(maps.data());
	ASSERT_EQ(maps[0].subgroup_tag, map);
	new_game_data new_game = {};
	set_default_new_game_data(&new_game.parameters, _game_type_local, map);
	new_game.player_count = 1;
	ASSERT_TRUE(initialize_vorn_for_new_map(&new_game)) << log_text();
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(get_mesh_width(), SAMPLE_MAP_WIDTH * 32);

	uint32_t presented = get_platform_screen_counts().presented_frames;
	render_game_frame(1);
	EXPECT_EQ(get_platform_screen_counts().presented_frames, presented + 1);
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	EXPECT_GT(statistics.drawn[_render_statistics_mesh], 0);
	const uint16_t *pixels = reinterpret_cast<const uint16_t *>(get_platform_screen_pixels());
	std::set<uint16_t> colors(pixels, pixels + PLATFORM_SCREEN_WIDTH * PLATFORM_SCREEN_HEIGHT);
	EXPECT_GT(colors.size(), 8u) << "the ground's colours, not one flat fill";

	EXPECT_FALSE(dispose_vorn_for_map());
	EXPECT_FALSE(render_is_initialized());
}

namespace
{
// For every cell of the open map that carries media, whether the game finds
// an object at the cell's middle in the water.
std::vector<bool> water_the_game_reads(void)
{
	std::vector<bool> water;
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x)
			if (get_mesh_cell(x, y)->flags & _mesh_cell_media_flags)
			{
				world_point2d middle = {x * WORLD_UNITS_PER_MESH_CELL + WORLD_UNITS_PER_MESH_CELL / 2,
					y * WORLD_UNITS_PER_MESH_CELL + WORLD_UNITS_PER_MESH_CELL / 2};
				water.push_back(object_point_in_media_coverage(&middle));
			}
	return water;
}
} // namespace

// A program without the drawing side (the headless host) starts, opens a map
// and runs its frames' other steps with the renderer's rows doing nothing;
// the lifecycle never reaches the renderer, which stays as it was.
TEST_F(VornTest, WithoutTheDrawingSideAMapOpensAndTheRendererIsNeverReached)
{
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	tag map = build_sample_map();
	tag_files_close();
	install_lifecycle_render_hooks(nullptr);
	struct drawing_put_back
	{
		~drawing_put_back()
		{
			install_engine_drawing();
		}
	} put_back;
	EXPECT_FALSE(lifecycle_draws_frames());
	start();
	new_game_data new_game = {};
	set_default_new_game_data(&new_game.parameters, _game_type_local, map);
	new_game.player_count = 1;
	ASSERT_TRUE(initialize_vorn_for_new_map(&new_game)) << log_text();
	EXPECT_GT(get_mesh_width(), 0);
	EXPECT_FALSE(render_is_initialized());
	// The game reads where the water lies from the map, drawn or not.
	EXPECT_TRUE(media_coverage_loaded());
	const std::vector<bool> water_undrawn = water_the_game_reads();
	ASSERT_FALSE(water_undrawn.empty()) << "the sample map has a lake";
	render_game_frame(1);
	EXPECT_FALSE(render_is_initialized());
	dispose_vorn_for_map();

	// The drawing side put back, the same map is drawn, and its water is
	// where the game without a renderer found it.
	install_engine_drawing();
	EXPECT_TRUE(lifecycle_draws_frames());
	ASSERT_TRUE(initialize_vorn_for_new_map(&new_game)) << log_text();
	EXPECT_TRUE(render_is_initialized());
	EXPECT_EQ(water_the_game_reads(), water_undrawn);
}

// The console's lines are drawn over the finished frame: a status line
// changes the bottom line strip of the frame and nothing above it.
TEST_F(VornTest, ConsoleLinesAreDrawnOverTheFrame)
{
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	tag map = build_sample_map();
	tag_files_close();
	start();
	new_game_data new_game = {};
	// The editor opens its maps as a single-player game, whose frames get their post effects.
	set_default_new_game_data(&new_game.parameters, _game_type_local_synchronized, map);
	new_game.player_count = 1;
	ASSERT_TRUE(initialize_vorn_for_new_map(&new_game)) << log_text();

	// The screen's debug overlay, the console and the score overlay, and the
	// interface, highest priority first.
	std::vector<int32_t> priorities;
	for (int16_t i = 0; i < get_number_of_registered_post_effects(); ++i)
		priorities.push_back(get_registered_post_effects()[i].priority);
	EXPECT_TRUE(std::is_sorted(priorities.rbegin(), priorities.rend()));
	for (auto [priority, count] : {std::pair{100, 1}, std::pair{2, 2}, std::pair{0, 1}})
		EXPECT_EQ(std::count(priorities.begin(), priorities.end(), priority), count) << priority;

	// Nothing in the view moves on its own between the two frames: the
	// sparks are hidden and the animated scenery stands still.
	data_array *groups = get_local_projectile_group_data_array();
	for (int16_t i = 0; i < groups->maximum_count; ++i)
		if (auto *group = static_cast<local_projectile_group_data *>(get_datum_if_used(groups, i)))
			group->flags |= _local_projectile_group_invisible_flag;
	data_array *animated = get_animated_scenery_data_array();
	for (int16_t i = 0; i < animated->maximum_count; ++i)
		if (auto *entry = static_cast<animated_scenery_data *>(get_datum_if_used(animated, i)))
			entry->ticks_per_frame = 0;

	const uint16_t *pixels = reinterpret_cast<const uint16_t *>(get_platform_screen_pixels());
	const size_t count = PLATFORM_SCREEN_WIDTH * PLATFORM_SCREEN_HEIGHT;
	render_game_frame(1);
	std::vector<uint16_t> bare(pixels, pixels + count);
	console_printf(true, "RAISE TOOL");
	render_game_frame(1);
	int32_t changed_in_strip = 0, changed_above = 0;
	const int32_t strip_top = PLATFORM_SCREEN_HEIGHT - 20;
	for (int32_t y = 0; y < PLATFORM_SCREEN_HEIGHT; ++y)
		for (int32_t x = 0; x < PLATFORM_SCREEN_WIDTH; ++x)
		{
			bool changed = pixels[y * PLATFORM_SCREEN_WIDTH + x] != bare[size_t(y) * PLATFORM_SCREEN_WIDTH + x];
			(y >= strip_top ? changed_in_strip : changed_above) += changed;
		}
	EXPECT_GT(changed_in_strip, 20);
	EXPECT_EQ(changed_above, 0);

	// The clock's messages reach the console: the speed popup and the
	// out-of-sync centre message.
	EXPECT_FALSE(popup_is_shown());
	change_game_speed(false, false);
	EXPECT_TRUE(popup_is_shown());
	set_game_out_of_sync();
	EXPECT_EQ(get_console_center_message(), 0);
	dispose_vorn_for_map();
}

// Files in "plugins" that are not plug-ins (a stray text, one cut short, one
// whose data was changed) are each told of once in the log; nothing is left
// pending, so every map still opens, again and again.
TEST_F(VornTest, FilesInPluginsThatAreNotPlugInsLeaveEveryMapOpenable)
{
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	std::vector<tag> maps = {build_sample_map()};
	tag_index second = tag_file_create(MESH_DEFINITION_GROUP_TAG, "second map", MESH_DEFINITION_VERSION);
	ASSERT_EQ(write_sample_landscape("second map", 1, 1), tag_file_get_subgroup_tag(second));
	ASSERT_TRUE(create_mesh_tag(second, subgroup_tag_from_name(SAMPLE_MEDIA_NAME), 1, 1));
	maps.push_back(tag_file_get_subgroup_tag(second));
	const sample_tag note = sample_text_tag(four_cc("text"), "plug-in note", "from a plug-in");
	ASSERT_TRUE(write_sample_archive("plugins", "good plug-in", _tag_file_type_plugin, 1, &note, 1));
	tag_files_close();
	const std::string plugin = read_whole_file("plugins/good plug-in");
	std::string changed = plugin;
	changed.back() ^= 1;
	const std::pair<const char *, std::string> strays[] = {{"plugins/readme.txt", "Plug-ins go here.\n"},
		{"plugins/cut short", plugin.substr(0, plugin.size() / 2)}, {"plugins/changed", changed}};
	for (const auto &[path, bytes] : strays) std::ofstream(path, std::ios::binary) << bytes;

	start();
	for (int round = 0; round < 2; ++round)
	{
		for (tag map : maps)
		{
			SCOPED_TRACE(tag_to_string(map));
			new_game_data new_game = {};
			set_default_new_game_data(&new_game.parameters, _game_type_local, map);
			new_game.player_count = 1;
			EXPECT_TRUE(initialize_vorn_for_new_map(&new_game)) << log_text();
			EXPECT_EQ(get_pending_error(), _error_none);
			EXPECT_FALSE(dispose_vorn_for_map());
		}
	}
	const std::string log = log_text();
	for (const auto &[path, bytes] : strays)
	{
		std::string spoken = std::string("'") + path + "'";
		spoken.replace(spoken.find('/'), 1, "\\");
		size_t line = log.find(spoken);
		EXPECT_NE(line, std::string::npos) << log;
		EXPECT_EQ(log.find(spoken, line + 1), std::string::npos) << log;
		EXPECT_EQ(log.compare(log.rfind('\n', line) + 1, 9, "warning: "), 0) << log;
	}
	EXPECT_EQ(tag_file_get_plugins(nullptr), 1);
}

TEST_F(VornTest, TestedStepsThatFailStopTheNewMap)
{
	for (const std::string &failing : map_stand_ins)
	{
		SCOPED_TRACE(failing);
		start();
		hook().stand_ins = map_stand_ins;
		hook().failing_step = failing;
		new_game_data new_game = make_new_game(_game_type_local_synchronized);
		EXPECT_FALSE(initialize_vorn_for_new_map(&new_game));
		const names &trace = hook().steps;
		ASSERT_GE(trace.size(), 2u);
		EXPECT_EQ(trace[trace.size() - 2], failing);
		EXPECT_EQ(trace.back(), "handle_error");
		EXPECT_FALSE(ran(trace, "place_connectors"));
		EXPECT_EQ(get_pending_error(), _error_none);
		dispose_vorn_for_map();
		exit_exclusive_mode();
		started = false;
	}
}

// An error pending stops the new map at the next handle_error after it, and
// no later: the steps between them still run.
TEST_F(VornTest, AnErrorPendingAtACheckpointStopsTheNewMap)
{
	const char *const reporting_steps[] = {
		"initialize_fonts_for_new_map", "flush_action_queue", "initialize_players_for_new_map", "place_markers"};
	for (const char *reporting_step : reporting_steps)
	{
		SCOPED_TRACE(reporting_step);
		start();
		hook().stand_ins = map_stand_ins;
		hook().reporting_step = reporting_step;
		new_game_data new_game = make_new_game(_game_type_local_synchronized);
		EXPECT_FALSE(initialize_vorn_for_new_map(&new_game));
		const names &trace = hook().steps;
		expect_stopped_by_checkpoint(trace);
		size_t reported = position_of(trace, reporting_step);
		ASSERT_LT(reported, trace.size());
		// The first handle_error after the report is the one that stopped.
		EXPECT_EQ(std::find(trace.begin() + std::ptrdiff_t(reported), trace.end(), "handle_error") - trace.begin(),
			std::ptrdiff_t(trace.size()) - 2);
		EXPECT_NE(log_text().find(std::string(reporting_step) + " reports a missing tag."), std::string::npos);
		dispose_vorn_for_map();
		exit_exclusive_mode();
		started = false;
	}
}

TEST_F(VornTest, KeepingMonsterInitializersSkipsClearingThem)
{
	start();
	hook().stand_ins = map_stand_ins;
	for (bool keep : {false, true})
	{
		SCOPED_TRACE(keep ? "kept" : "cleared");
		hook().steps.clear();
		new_game_data new_game = make_new_game(_game_type_local_synchronized);
		if (keep) new_game.parameters.option_flags |= _game_option_keep_monster_initializers_flag;
		EXPECT_TRUE(initialize_vorn_for_new_map(&new_game));
		EXPECT_EQ(ran(hook().steps, "clear_monster_initializers"), !keep);
		EXPECT_TRUE(ran(hook().steps, "set_random_seed"));
		dispose_vorn_for_map();
	}
}

TEST_F(VornTest, PatchLevelFromTheRecordsOptionBits)
{
	struct row
	{
		uint32_t option_flags;
		int16_t patch_level;
	};
	const row rows[] = {{0, 2}, {0x40000, 3}, {0x80000, 4}, {0xC0000, 5}};
	start();
	hook().stand_ins = map_stand_ins;
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.option_flags);
		new_game_data new_game = make_new_game(_game_type_local_synchronized);
		new_game.parameters.option_flags = r.option_flags;
		EXPECT_TRUE(initialize_vorn_for_new_map(&new_game));
		EXPECT_EQ(get_requested_patch_version(), r.patch_level);
		EXPECT_EQ(get_game_patch_level(), r.patch_level);
		dispose_vorn_for_map();
	}
}

TEST_F(VornTest, NetworkGamesOpenRestrictedWhileConnectedToTheLobby)
{
	struct row
	{
		int16_t type;
		bool connected, restricted;
	};
	const row rows[] = {{_game_type_playback, true, false}, {_game_type_network, false, false},
		{_game_type_network, true, true}, {_game_type_local_synchronized, true, false},
		{_game_type_local, true, false}};
	start();
	hook().stand_ins = map_stand_ins;
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.type << (r.connected ? " connected" : " not connected"));
		set_metaserver_connection(r.connected);
		new_game_data new_game = make_new_game(r.type);
		EXPECT_EQ(new_game_opens_restricted(&new_game.parameters), r.restricted);
		EXPECT_TRUE(initialize_vorn_for_new_map(&new_game));
		// Restricted mode leaves out local tags of groups such as 'text'.
		EXPECT_EQ(tag_file_find(four_cc("text"), subgroup_tag_from_name("local note")) == NONE, r.restricted);
		dispose_vorn_for_map();
	}
}

// A record that is not sound, or whose plug-ins or store cannot be had, skips
// the rest of the record's steps: the front end is still readied, the error
// stops the order at the handle_error after it, and nothing of the new game is
// taken, so it never goes on with the previous game's settings either.
TEST_F(VornTest, NewGamesThatCannotBeSetUpAreRefused)
{
	struct row
	{
		const char *what;
		uint8_t plugin_count_high, plugin_count_low;
		int16_t type;
		const char *failing_step;
		const char *stopped_at;
		const char *message;
		error_code code;
	};
	const row rows[] = {
		{"bad game type", 0, 0, 9, "", "validate_new_game_data", "new game refused: game type 9 is not 0..3.",
			_error_data_corrupted},
		{"plug-in missing", 0, 1, 2, "", "decode_plugin_list",
			"the new game needs plug-ins that are missing:\r - http://\r", _error_data_missing},
		{"plug-in list damaged", 0, 17, 2, "", "decode_plugin_list",
			"a plug-in list of #512 bytes is damaged (#17 plug-ins)", _error_data_corrupted},
		{"negative plug-in count", 0xFF, 0xFF, 2, "", "decode_plugin_list",
			"a plug-in list of #512 bytes is damaged (#-1 plug-ins)", _error_data_corrupted},
		{"store not reopened", 0, 0, 2, "tag_files_open", "tag_files_open", "tag_files_open failed.", _error_unknown},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		start();
		hook().stand_ins = map_stand_ins;
		// The previous game.
		new_game_data previous = make_new_game(_game_type_local);
		ASSERT_TRUE(initialize_vorn_for_new_map(&previous));
		dispose_vorn_for_map();
		set_random_seed(77);

		hook().steps.clear();
		hook().failing_step = r.failing_step;
		new_game_data new_game = make_new_game(_game_type_local_synchronized);
		new_game.parameters.type = r.type;
		new_game.parameters.encoded_plugin_list[0] = r.plugin_count_high;
		new_game.parameters.encoded_plugin_list[1] = r.plugin_count_low;
		std::string log_before = log_text();
		EXPECT_FALSE(initialize_vorn_for_new_map(&new_game));
		const names &trace = hook().steps;
		EXPECT_TRUE(ran(trace, r.stopped_at));
		for (const char *step : record_steps_after_the_store) EXPECT_FALSE(ran(trace, step)) << step;
		for (const char *step : front_end_steps) EXPECT_TRUE(ran(trace, step)) << step;
		EXPECT_FALSE(ran(trace, "initialize_render_for_new_map"));
		expect_stopped_by_checkpoint(trace);
		std::string log = log_text().substr(log_before.size());
		EXPECT_NE(log.find(std::string("Error: ") + get_error_name(r.code)), std::string::npos) << log;
		EXPECT_NE(log.find(r.message), std::string::npos) << log;
		// Nothing of the new game was taken.
		EXPECT_EQ(get_game_data()->type, _game_type_local);
		EXPECT_EQ(get_random_seed(), 77u);
		dispose_vorn_for_map();
		exit_exclusive_mode();
		started = false;
	}
}

// The second running copy: this test binary started again on one disabled
// test, in the folder the parent gives.
const char *const SECOND_COPY_FOLDER_VARIABLE = "SCARWICK_VORN_SECOND_COPY_FOLDER";
const char *const SECOND_COPY_OUTPUT = "second copy output.txt";

int run_second_copy(const std::filesystem::path &folder)
{
	child_options options;
	options.settings = {std::string(SECOND_COPY_FOLDER_VARIABLE) + "=" + folder.string()};
	options.dropped_prefix = SECOND_COPY_FOLDER_VARIABLE;
	options.output_file = (folder.parent_path() / SECOND_COPY_OUTPUT).string();
	return run_disabled_test_in_child("VornSecondCopy.DISABLED_StartsUp", options);
}

int show_message_box_details(void *owner, const char *text, const char *caption, int icon)
{
	std::fprintf(stderr, "message box owner %s, icon %d, caption \"%s\": %s\n", owner ? "window" : "desktop", icon,
		caption, text);
	return _message_box_ok;
}

TEST(VornSecondCopy, DISABLED_StartsUp)
{
	const char *folder = std::getenv(SECOND_COPY_FOLDER_VARIABLE);
	ASSERT_TRUE(folder);
	std::filesystem::current_path(folder);
	set_platform_message_box_hook(show_message_box_details);
	// As the editor starts: the check before the log. Halts when another copy
	// runs; the lock of a copy that started goes with its process.
	enter_exclusive_mode_or_halt();
	get_system_version();
	initialize_error_manager("second copy");
	initialize_vorn();
}

TEST_F(VornTest, ASecondRunningCopyIsToldAndHalts)
{
	start();
	const std::filesystem::path folder = std::filesystem::current_path();
	EXPECT_EQ(run_second_copy(folder), 255);
	std::string output = read_whole_file((parent_folder / SECOND_COPY_OUTPUT).c_str());
	EXPECT_NE(output.find("message box owner desktop, icon 2, caption \"Error\": Vorn II, Qualmer, or Scarwick is "
						  "already running. Please exit the other application and try again.\n"),
		std::string::npos)
		<< output;

	// Once this copy has let go, the next one starts.
	exit_exclusive_mode();
	started = false;
	EXPECT_EQ(run_second_copy(folder), 0);
	output = read_whole_file((parent_folder / SECOND_COPY_OUTPUT).c_str());
	EXPECT_EQ(output.find("already running"), std::string::npos) << output;
}
}
