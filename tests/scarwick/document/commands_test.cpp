// The command table and update_menus: which items each state of the editor
// enables, the table against the menu, and the menu bar the frame shows.
#include <set>
#include <string>

#include <QAction>
#include <QMenu>

#include "WinScarwick/shell_fixture.h"
#include "scarwick/document/map_document.h"
#include "scarwick/document/prompts.h"

namespace
{
// The answers the menu rules get when they ask about the editor. A test sets these fields in place
// of making real selections, and the defaults describe an editor with nothing selected, nothing to
// undo and no overhead window.
struct editor_state
{
	bool objects = false;
	bool model = false;
	bool model_animation = false;
	bool mesh_selection = false;
	bool undo = false;
	bool connecting = false;
	float zoom = 0, minimum = 0, maximum = 0;
	bool has_overhead = false;
};

// It is global because the query lambdas capture nothing and read it at the time of the call. A
// test can therefore change a field and see the effect at the next query, without installing
// anything again.
editor_state state;

void install_state_queries(void)
{
	menu_state_queries *queries = get_menu_state_queries();
	queries->objects_are_selected = [] { return state.objects; };
	queries->model_is_selected = [] { return state.model; };
	queries->model_animation_is_selected = [] { return state.model_animation; };
	queries->mesh_selection_exists = [] { return state.mesh_selection; };
	queries->painter_can_undo = [](int16_t) { return state.undo; };
	queries->is_connecting = [] { return state.connecting; };
	queries->get_overhead_zoom = [](float *zoom, float *minimum, float *maximum)
	{
		*zoom = state.zoom;
		*minimum = state.minimum;
		*maximum = state.maximum;
		// The three numbers are written in either case; the result alone says whether there is a
		// window they belong to.
		return state.has_overhead;
	};
}

// The commands whose rules the table watches.
const uint16_t watched[] = {32771, 32772, 32773, 32775, 32776, 32861, 32862, 32865, 32783, 32791, 32802, 32805, 32810,
	32889, 32825, 32821, 32822, 32829, 32830};
}

class CommandTable : public ShellFixture
{
  protected:
	void SetUp() override
	{
		ShellFixture::SetUp();
		state = editor_state{};
		install_state_queries();
		set_document_changed(false);
		// A builder that always reports failure, so no test here can end up making a map.
		set_new_map_builder([](tag_index, tag) { return false; });
	}

	void TearDown() override
	{
		// The queries and the builder go back to their empty state, so that later tests do not
		// read this file's answers.
		set_new_map_builder(nullptr);
		*get_menu_state_queries() = menu_state_queries{};
		set_document_changed(false);
		ShellFixture::TearDown();
	}
};

TEST_F(CommandTable, EveryItemOfTheMenuHasOneRowAndEveryRowAnItem)
{
	std::set<uint16_t> items, rows;
	// Collecting both sides into sets and comparing them finds a missing row as well as a row
	// without an item. A set would hide a row listed twice, so the insertion is checked as well.
	for (int16_t index = 0; index < get_menu_item_count(); ++index) items.insert(get_menu_item(index)->command);
	for (int16_t index = 0; index < get_menu_command_row_count(); ++index)
	{
		const menu_command_row *row = get_menu_command_row(index);
		EXPECT_TRUE(rows.insert(row->command).second) << "twice: " << row->command;
		EXPECT_TRUE(row->enabled) << row->command;
		EXPECT_EQ(find_menu_command_row(row->command), row);
	}
	EXPECT_EQ(items, rows);
	EXPECT_EQ(find_menu_command_row(_command_help), nullptr);
}

TEST_F(CommandTable, RulesFollowTheEditorsState)
{
	struct menu_case
	{
		const char *name;
		bool map, changed;
		int16_t tool;
		void (*arrange)(void);
		std::set<uint16_t> enabled;
	};
	// The commands allowed in every case with an open map, whatever else is selected. Each case
	// lists only what its state adds to them.
	const std::set<uint16_t> with_map = {32773, 32776, 32825};
	auto with = [&](std::initializer_list<uint16_t> more)
	{
		std::set<uint16_t> all = with_map;
		all.insert(more);
		return all;
	};
	// The second case sets every selection without a map and expects the same three commands as
	// the first, so an open map is a condition of the other rules. Undo (32861) needs both
	// something to undo and a painting tool: it is allowed for tools 2 and 9 but not for tool 0.
	// The zoom cases run from 0.5 to 2: at 1 both zoom commands are allowed, and at either limit
	// only one. The last case has numbers that would allow both, but no window.
	const menu_case cases[] = {
		{"no map", false, false, -1, [] {}, {32771, 32772, 32776}},
		{"no map, everything selected", false, false, 2,
			[]
			{
				state.objects = state.model = state.model_animation = state.mesh_selection = state.undo = true;
				state.has_overhead = true;
				state.zoom = 1, state.minimum = 0.5f, state.maximum = 2;
			},
			{32771, 32772, 32776}},
		{"map unchanged", true, false, 0, [] {}, with_map},
		{"map changed", true, true, 0, [] {}, with({32775})},
		{"objects selected", true, false, 0, [] { state.objects = true; }, with({32865, 32889, 32821, 32822})},
		{"a model", true, false, 0, [] { state.model = true; }, with({32802})},
		{"a model animation", true, false, 0, [] { state.model_animation = true; }, with({32791})},
		{"vertices selected", true, false, 1, [] { state.mesh_selection = true; }, with({32805, 32810})},
		{"height painter, nothing to undo", true, false, 2, [] {}, with({32783})},
		{"height painter with undo", true, false, 2, [] { state.undo = true; }, with({32783, 32861})},
		{"terrain painter with undo", true, false, 9, [] { state.undo = true; }, with({32861})},
		{"preview tool with undo", true, false, 0, [] { state.undo = true; }, with_map},
		{"place model tool", true, false, 6, [] {}, with({32783})},
		{"zoom between the limits", true, false, 0,
			[]
			{
				state.has_overhead = true;
				state.zoom = 1, state.minimum = 0.5f, state.maximum = 2;
			},
			with({32829, 32830})},
		{"zoom at the maximum", true, false, 0,
			[]
			{
				state.has_overhead = true;
				state.zoom = 2, state.minimum = 0.5f, state.maximum = 2;
			},
			with({32830})},
		{"zoom at the minimum", true, false, 0,
			[]
			{
				state.has_overhead = true;
				state.zoom = 0.5f, state.minimum = 0.5f, state.maximum = 2;
			},
			with({32829})},
		{"no overhead window", true, false, 0, [] { state.zoom = 1, state.maximum = 2; }, with_map},
	};
	for (const menu_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		// The state is reset before each arrangement, so nothing selected in one case carries over
		// into the next.
		state = editor_state{};
		one.arrange();
		open_document_count = one.map ? 1 : 0;
		recorded_input.current_tool = one.tool;
		set_document_changed(one.changed);
		// Every watched command is compared in each case, so one that is allowed but not listed
		// fails just like one that is listed but refused.
		for (uint16_t command : watched)
			EXPECT_EQ(menu_command_rule_allows(command), one.enabled.count(command) == 1) << command;
		// What the menu bar shows: the rule, and a body to run.
		update_menus();
		// An item is shown enabled only if its command also has a body, so this covers the whole
		// menu and not just the watched commands.
		for (int16_t index = 0; index < get_menu_item_count(); ++index)
		{
			uint16_t command = get_menu_item(index)->command;
			EXPECT_EQ(frame->command_action(command)->isEnabled(),
				menu_command_is_built(command) && menu_command_rule_allows(command))
				<< command;
		}
		// Popup 0 is left out; the others follow the open map alone.
		for (int16_t popup = 1; popup < NUMBER_OF_MENU_POPUPS; ++popup)
			EXPECT_EQ(frame->popup_menu(popup)->menuAction()->isEnabled(), one.map) << popup;
		set_document_changed(false);
	}
}

TEST_F(CommandTable, TheConnectorItemIsCheckedWhileAConnectorIsBeingBuilt)
{
	open_document_count = 1;
	update_menus();
	EXPECT_FALSE(frame->command_action(_command_create_new_connector)->isChecked());
	state.connecting = true;
	update_menus();
	EXPECT_TRUE(frame->command_action(_command_create_new_connector)->isChecked());
	// The state still says a connector is being built, so it is the closed map that clears the
	// check mark here.
	open_document_count = 0;
	update_menus();
	EXPECT_FALSE(frame->command_action(_command_create_new_connector)->isChecked());
}

TEST_F(CommandTable, SaveIsEnabledExactlyWhileTheMapHasUnsavedChanges)
{
	open_document_count = 1;
	update_menus();
	EXPECT_FALSE(frame->command_action(_command_save)->isEnabled());
	// The change itself brings the menu up to date.
	set_document_changed(true);
	EXPECT_TRUE(frame->command_action(_command_save)->isEnabled());
	set_document_changed(false);
	EXPECT_FALSE(frame->command_action(_command_save)->isEnabled());
}

TEST_F(CommandTable, AGrayedCommandsAcceleratorDoesNothing)
{
	// Ctrl+S with nothing to save and Ctrl+W with no map: neither runs.
	EXPECT_FALSE(handle_menu_command(_command_save));
	EXPECT_FALSE(handle_menu_command(_command_close));
	EXPECT_EQ(recorded_input.close_requests, 0);
	// With a map open the refusal turns round: new and open are now the commands that must not
	// run.
	open_document_count = 1;
	update_menus();
	EXPECT_FALSE(handle_menu_command(_command_new));
	EXPECT_FALSE(handle_menu_command(_command_open));
}

TEST(CommandHelpers, HeightsAreAskedInCellsAndAnglesInDegrees)
{
	// These are static because the prompt lambda has no captures and can only reach variables of
	// static storage.
	static float typed;
	static float shown;
	static const editor_prompt_procedures prompts = {nullptr, nullptr, nullptr,
		[](float *value, float upper, float lower)
		{
			shown = *value;
			EXPECT_EQ(upper, 10.0f);
			EXPECT_EQ(lower, -10.0f);
			*value = typed;
			return true;
		},
		nullptr, nullptr};
	install_editor_prompt_procedures(&prompts);
	// A cell is 512 world units: 1.5 × 512 = 768, and the limit of 10 gives 5120. 0.001 comes to
	// 0.512 and is expected as 0, so the fraction is dropped and not rounded up.
	const std::pair<float, int32_t> heights[] = {{1.5f, 768}, {-1.5f, -768}, {0.001f, 0}, {10.0f, 5120}};
	for (const auto &[cells, world] : heights)
	{
		typed = cells;
		int32_t height = 77;
		ASSERT_TRUE(run_height_prompt(-256, &height));
		// The prompt opens with the current height in cells: -256 / 512 = -0.5.
		EXPECT_EQ(shown, -0.5f);
		EXPECT_EQ(height, world) << cells;
	}
	install_editor_prompt_procedures(nullptr);
	int32_t height = 77;
	// Without prompt procedures the call reports failure and leaves the caller's height as it was;
	// 77 is just a value that no conversion here gives.
	EXPECT_FALSE(run_height_prompt(0, &height));
	EXPECT_EQ(height, 77);

	// A full turn is 65536, held in 16 signed bits. 5 degrees is 910.2 and becomes 910, 180
	// degrees is 32768 and wraps to -32768, and 360 degrees wraps to 0.
	const std::pair<float, int16_t> angles[] = {
		{90.0f, 16384}, {5.0f, 910}, {-90.0f, -16384}, {360.0f, 0}, {180.0f, -32768}};
	for (const auto &[degrees, turned] : angles) EXPECT_EQ(angle_from_degrees(degrees), turned) << degrees;
}
