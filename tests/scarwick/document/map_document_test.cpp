// The map document over the sample map: Open, Close, Save and Quit with the
// save prompt's answers, saves that fail, maps that fail to load, and the
// record the engine opens a map with.
#include <cstring>

#include <QWidget>

#include "scarwick/map_document_fixture.h"
#include "engine/graphics/bitmaps.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "qt_test_support.h"
#include "scarwick/document/scarwick_preferences.h"
#include "engine/map/mesh_file.h"
#include "engine/simulation/players/players.h"
#include "map_actions/map_actions.h"
#include "platform/platform_dialogs.h"
#include "WinScarwick/screen_layer.h"
#include "engine/graphics/windows_bitmap_files.h"
#include "platform/platform_screen.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
enum : uint16_t
{
	MAP_ACTION_EXPORT_COMMAND = 32817,
	MAP_ACTION_IMPORT_COMMAND = 32818
};

// An edit the map's bytes show once saved.
void raise_first_cell(void)
{
	get_mesh_cells()[0].height = int16_t(get_mesh_cells()[0].height + 512);
	// Writing to the cells does not tell the document, so the flag is set by hand. Without it
	// Close would ask nothing and Save would refuse.
	set_document_changed(true);
}
}

TEST_F(MapDocumentFixture, OpenAsksForAMeshAndOpensItUnchanged)
{
	ensure_qt_application();
	QWidget main_window;
	// Opening a map sets the title of the registered main window, so a plain widget is enough to
	// read it back.
	register_shell_window(_shell_main_window, &main_window);
	ASSERT_TRUE(open_sample_map_document());
	// The widget lives on this test's stack, so the shell must let go of it before the test ends.
	// Its title can still be read from the widget itself.
	register_shell_window(_shell_main_window, nullptr);
	ASSERT_EQ(document_prompts.tag_prompts.size(), 1u);
	EXPECT_EQ(document_prompts.tag_prompts[0], "Select a mesh:");
	EXPECT_TRUE(mesh_is_loaded());
	EXPECT_EQ(get_mesh_tag_index(), map_index());
	EXPECT_EQ(get_game_data()->front_end_state, _editor_game_state_editing);
	EXPECT_FALSE(document_changed());
	EXPECT_FALSE(lighting_changed());
	EXPECT_TRUE(get_scarwick_preferences());
	EXPECT_EQ(main_window.windowTitle(), QString("mesh:") + SAMPLE_MAP_NAME);
	EXPECT_TRUE(document_prompts.boxes.empty());
	// With a map open, New and Open are grayed, Close enabled, Save waits for a change.
	EXPECT_FALSE(menu_command_is_enabled(_command_new));
	EXPECT_FALSE(menu_command_is_enabled(_command_open));
	EXPECT_TRUE(menu_command_is_enabled(_command_close));
	EXPECT_FALSE(menu_command_is_enabled(_command_save));
}

TEST_F(MapDocumentFixture, OpenCancelledChangesNothing)
{
	// No tag is queued to pick, which acts as Cancel. The command still returns true: it was
	// handled, though no map was opened.
	EXPECT_TRUE(handle_menu_command(_command_open));
	EXPECT_EQ(open_document_count, 0);
	EXPECT_FALSE(mesh_is_loaded());
	EXPECT_EQ(document_prompts.tag_prompts.size(), 1u);
}

TEST_F(MapDocumentFixture, CloseAndQuitFollowTheSavePromptsAnswer)
{
	enum action_kind
	{
		_close,
		_quit
	};
	struct close_case
	{
		const char *name;
		action_kind action;
		bool edited;
		prompt_answer answer;
		bool save_fails;
		bool still_open;
		bool written;
	};
	// The unchanged rows carry the answer Cancel on purpose. If a prompt did appear, Cancel would
	// keep the map open and the row would fail.
	const close_case cases[] = {
		{"close unchanged", _close, false, _prompt_answer_cancel, false, false, false},
		{"close, Cancel", _close, true, _prompt_answer_cancel, false, true, false},
		{"close, No", _close, true, _prompt_answer_no, false, false, false},
		{"close, Yes", _close, true, _prompt_answer_yes, false, false, true},
		{"close, Yes, the save fails", _close, true, _prompt_answer_yes, true, true, false},
		{"quit unchanged", _quit, false, _prompt_answer_cancel, false, false, false},
		{"quit, Cancel", _quit, true, _prompt_answer_cancel, false, true, false},
		{"quit, No", _quit, true, _prompt_answer_no, false, false, false},
		{"quit, Yes", _quit, true, _prompt_answer_yes, false, false, true},
		{"quit, Yes, the save fails", _quit, true, _prompt_answer_yes, true, true, false},
	};
	for (const close_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		quit_requested = false;
		ASSERT_TRUE(open_sample_map_document());
		// Taken anew for each case, because the rows answered Yes leave a raised cell in the
		// stored map that the next row starts from.
		std::vector<uint8_t> before = stored_map();
		if (one.edited) raise_first_cell();
		document_prompts.questions.clear();
		document_prompts.boxes.clear();
		document_prompts.answers = {one.answer};
		// A full disk turns the answer Yes into a failed save, and the close or quit is then given
		// up with the edits kept.
		if (one.save_fails) platform_set_file_fault(_platform_fault_write, 1, _platform_error_disk_full);
		EXPECT_TRUE(handle_menu_command(one.action == _close ? _command_close : _command_quit));
		// Cleared at once, so that the fault cannot reach the closing at the end of this case or
		// the opening of the next.
		clear_file_faults();

		EXPECT_EQ(document_prompts.questions.size(), one.edited ? 1u : 0u);
		if (one.edited)
		{
			EXPECT_EQ(document_prompts.questions[0], std::string("Save '") + SAMPLE_MAP_NAME + "' before closing?");
		}
		EXPECT_EQ(open_document_count, one.still_open ? 1 : 0);
		EXPECT_EQ(mesh_is_loaded(), one.still_open);
		// A quit goes through only once the map is closed. Cancel or a failed save stops the quit
		// as well as the close.
		EXPECT_EQ(quit_requested, one.action == _quit && !one.still_open);
		if (one.action == _quit && !one.still_open)
		{
			// Quitting leaves its own state behind, unlike a plain close, which is checked for
			// NONE further down.
			EXPECT_EQ(get_game_data()->front_end_state, _editor_game_state_quitting);
		}
		EXPECT_EQ(stored_map() != before, one.written);
		// A failed save says why and keeps the edits.
		EXPECT_EQ(document_prompts.boxes.size(), one.save_fails ? 1u : 0u);
		// A closed map leaves no game in the editing state.
		if (!one.still_open && one.action == _close)
		{
			EXPECT_EQ(get_game_data()->front_end_state, NONE);
		}
		if (one.save_fails)
		{
			EXPECT_NE(document_prompts.boxes[0].find(SAMPLE_MAP_NAME), std::string::npos) << document_prompts.boxes[0];
			EXPECT_TRUE(document_changed());
			EXPECT_TRUE(menu_command_is_enabled(_command_save));
		}
		// Cancel and a failed save leave the map open, and the next case has to open it afresh.
		// The answer No drops the edit, so the stored map stays as it was.
		if (open_document_count > 0)
		{
			document_prompts.answers = {_prompt_answer_no};
			ASSERT_TRUE(close_map_document());
		}
	}
}

TEST_F(MapDocumentFixture, SaveWritesTheMapAndGraysSaveUntilTheNextChange)
{
	ASSERT_TRUE(open_sample_map_document());
	// With nothing changed Save is not carried out, and the command reports false, in line with
	// the grayed menu item.
	EXPECT_FALSE(handle_menu_command(_command_save));
	raise_first_cell();
	EXPECT_TRUE(menu_command_is_enabled(_command_save));
	// Kept to compare after the map is closed and opened again, when the cell can only come from
	// the stored tag.
	int16_t raised = get_mesh_cells()[0].height;
	ASSERT_TRUE(handle_menu_command(_command_save));
	EXPECT_FALSE(document_changed());
	EXPECT_FALSE(menu_command_is_enabled(_command_save));
	EXPECT_TRUE(document_prompts.boxes.empty());

	// Closed without a prompt, and opened again: the change is there.
	ASSERT_TRUE(handle_menu_command(_command_close));
	EXPECT_TRUE(document_prompts.questions.empty());
	ASSERT_TRUE(open_sample_map_document());
	EXPECT_EQ(get_mesh_cells()[0].height, raised);
}

TEST_F(MapDocumentFixture, ASaveThatFailsAnywhereLeavesTheStoredMapAndTheChangedFlag)
{
	ASSERT_TRUE(open_sample_map_document());
	raise_first_cell();
	// One save runs here without a fault to find each file operation it makes. The loop then
	// repeats the save once for each of them, with that one failing.
	std::vector<file_fault_point> points = count_file_fault_points([] { EXPECT_TRUE(save_map_document()); });
	ASSERT_FALSE(points.empty());
	for (const file_fault_point &point : points)
	{
		SCOPED_TRACE(describe(point));
		// The counting save and a save that got its map in place both clear the changed flag.
		// Another raise puts memory and the stored map apart again, so that `before` can tell a
		// write from none.
		raise_first_cell();
		std::vector<uint8_t> before = stored_map();
		document_prompts.boxes.clear();
		fail_file_operation(point);
		bool saved = save_map_document();
		clear_file_faults();
		// Only the folder's sync comes after the new map took the old one's place.
		bool in_place = point.operation == _platform_fault_sync && point.call == point.of_calls;
		EXPECT_EQ(saved, in_place);
		// The save has to use up the error it shows in its box. One left pending could be taken
		// for the failure of a later operation.
		EXPECT_EQ(get_pending_error(), _error_none);
		if (in_place)
		{
			EXPECT_NE(stored_map(), before);
			EXPECT_FALSE(document_changed());
			continue;
		}
		EXPECT_EQ(stored_map(), before);
		EXPECT_TRUE(document_changed());
		ASSERT_EQ(document_prompts.boxes.size(), 1u);
		EXPECT_NE(document_prompts.boxes[0].find("Could not save the map 'sample map'."), std::string::npos)
			<< document_prompts.boxes[0];
		// The reason comes with it.
		EXPECT_GT(document_prompts.boxes[0].size(), std::strlen("Could not save the map 'sample map'.\n"));
	}
	// With the faults gone the same open document saves normally, so the failed attempts left
	// nothing that blocks a later save.
	EXPECT_TRUE(save_map_document());
	EXPECT_FALSE(document_changed());
}

TEST_F(MapDocumentFixture, AMapThatFailsToLoadIsNotOpenAndTheEditorGoesOn)
{
	// A real tag of the right group, so that it can be picked like any map and the failure comes
	// from its content. The text is 34 characters and is written with its closing zero, 35 bytes.
	tag_index broken = tag_file_create(MESH_GROUP_TAG, "broken map", NEW_MAP_MESH_VERSION);
	ASSERT_NE(broken, NONE);
	const char garbage[] = "not a mesh at all, only some bytes";
	ASSERT_TRUE(tag_file_write(&broken, 0, int32_t(sizeof(garbage)), garbage));
	document_prompts.tags_to_pick.push_back(broken);
	EXPECT_TRUE(handle_menu_command(_command_open));
	EXPECT_EQ(open_document_count, 0);
	EXPECT_FALSE(mesh_is_loaded());
	// The load fails after a map was chosen, yet no game may be left in the editing state.
	EXPECT_EQ(get_game_data()->front_end_state, NONE);
	ASSERT_EQ(document_prompts.boxes.size(), 1u);
	EXPECT_NE(document_prompts.boxes[0].find("Could not open the map 'broken map'."), std::string::npos);
	EXPECT_TRUE(menu_command_is_enabled(_command_open));
	EXPECT_FALSE(menu_command_is_enabled(_command_close));

	// The editor is usable: the sample map opens, edits and closes.
	ASSERT_TRUE(open_sample_map_document());
	raise_first_cell();
	document_prompts.answers = {_prompt_answer_yes};
	EXPECT_TRUE(handle_menu_command(_command_close));
	EXPECT_EQ(open_document_count, 0);
}

TEST_F(MapDocumentFixture, AFailingDocumentStepLeavesNoMapOpen)
{
	// The hook is asked about each step, and false makes that step fail. Here it refuses the first
	// step of opening, so the later ones, loading the preferences among them, must leave nothing
	// behind.
	set_document_step_hook([](document_order order, const char *name, bool)
		{ return !(order == _document_order_initialize && std::strcmp(name, "get_definition (mesh, 0)") == 0); });
	document_prompts.tags_to_pick.push_back(map_index());
	EXPECT_TRUE(handle_menu_command(_command_open));
	EXPECT_EQ(open_document_count, 0);
	EXPECT_FALSE(mesh_is_loaded());
	EXPECT_FALSE(get_scarwick_preferences());
	EXPECT_EQ(document_prompts.boxes.size(), 1u);
	// The hook would refuse the next opening too. Once it is removed, a successful Open shows that
	// the failed one was fully undone.
	set_document_step_hook(nullptr);
	EXPECT_TRUE(open_sample_map_document());
}

TEST_F(MapDocumentFixture, CommandsThatNeedAMapDoNothingWithoutOne)
{
	// Running a command and asking whether it is enabled must agree: with no map both give false
	// for each of these.
	for (uint16_t command :
		{_command_save, _command_close, _command_window_visual, _command_window_tools, _command_bounded_observer})
	{
		EXPECT_FALSE(handle_menu_command(command)) << command;
		EXPECT_FALSE(menu_command_is_enabled(command)) << command;
	}
	EXPECT_EQ(open_document_count, 0);
	EXPECT_FALSE(quit_requested);
	EXPECT_TRUE(document_prompts.boxes.empty());
}

TEST_F(MapDocumentFixture, ClosingSavesTheEditorPreferences)
{
	ASSERT_TRUE(open_sample_map_document());
	// Set straight in the preferences, without marking the map changed, so the close that follows
	// asks nothing and still has to store them.
	get_scarwick_preferences()->unit_tool_flags = 0;
	ASSERT_TRUE(handle_menu_command(_command_close));
	// Closing frees the preferences, so a pointer from get_scarwick_preferences must not be kept
	// across it.
	EXPECT_FALSE(get_scarwick_preferences());
	ASSERT_TRUE(open_sample_map_document());
	EXPECT_EQ(get_scarwick_preferences()->unit_tool_flags, 0);
	// A group of flags that was not touched comes back as it was, 7 being its three lowest bits.
	EXPECT_EQ(get_scarwick_preferences()->sound_source_tool_flags, 7);
}

TEST_F(MapDocumentFixture, ReloadClosesWithThePromptAndOpensTheSameMap)
{
	// With no map open there is nothing to reload, and the call says so by returning false.
	EXPECT_FALSE(reload_map_document());
	ASSERT_TRUE(open_sample_map_document());
	raise_first_cell();
	int16_t raised = get_mesh_cells()[0].height;
	// Yes stores the edit before the map is opened again. That is why the raised height is still
	// there and the changed flag is clear.
	document_prompts.answers = {_prompt_answer_yes};
	ASSERT_TRUE(reload_map_document());
	EXPECT_EQ(document_prompts.questions.size(), 1u);
	EXPECT_EQ(open_document_count, 1);
	EXPECT_EQ(get_mesh_cells()[0].height, raised);
	EXPECT_FALSE(document_changed());
}

TEST_F(MapDocumentFixture, BoundedObserverFlipsTheObserversBound)
{
	ASSERT_TRUE(open_sample_map_document());
	// The test takes whatever the starting value is and flips it twice, so it does not depend on
	// the default and leaves the bound as it found it.
	bool bounded = menu_rule_observer_bounded();
	ASSERT_TRUE(handle_menu_command(_command_bounded_observer));
	EXPECT_EQ(menu_rule_observer_bounded(), !bounded);
	ASSERT_TRUE(handle_menu_command(_command_bounded_observer));
	EXPECT_EQ(menu_rule_observer_bounded(), bounded);
}

// The sample map has units of teams 0 and 1 and an action that keeps team 3
// out: the editor's two players each lead a team of their own, the one they prefer.
TEST_F(MapDocumentFixture, TheEditorsTwoPlayersAreOnTheTeamsTheyPrefer)
{
	ASSERT_TRUE(open_sample_map_document());
	ASSERT_EQ(get_player_count(), 2);
	struct player_case
	{
		int16_t player;
		int32_t identifier;
		int16_t team;
	};
	const player_case cases[] = {{0, 0, 0}, {1, 1, 1}};
	for (const player_case &c : cases)
	{
		EXPECT_EQ(get_player_data(c.player)->player_identifier, c.identifier) << c.player;
		EXPECT_EQ(get_player_data(c.player)->team_index, c.team) << c.player;
		EXPECT_EQ(get_team_data(c.team)->member_count, 1) << c.team;
	}
}

TEST(EditorNewGameData, TheRecordHoldsTheEditorsValuesAtTheirOffsets)
{
	new_game_data new_game;
	// A pattern with no zero byte, so that a byte the function fails to set is counted as nonzero
	// at the end.
	std::memset(&new_game, 0xA5, sizeof(new_game));
	const tag mesh_tag = four_cc("smap");
	fill_editor_new_game_data(&new_game, mesh_tag);
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&new_game);
	// Values are read by offset from the raw bytes, so the test holds the layout itself and not
	// just the member names. memcpy avoids reading through a pointer of the wrong type.
	auto read16 = [bytes](size_t offset)
	{
		uint16_t value;
		std::memcpy(&value, bytes + offset, 2);
		return uint32_t(value);
	};
	auto read32 = [bytes](size_t offset)
	{
		uint32_t value;
		std::memcpy(&value, bytes + offset, 4);
		return value;
	};
	struct field_case
	{
		size_t offset;
		int width;
		uint32_t expected;
	};
	// The second player's values lie 124 bytes after the first's: 568 and 692, 668 and 792, and
	// the names at 604 and 728. A member added to the player's part would move all the later rows.
	const field_case fields[] = {
		{0, 16, 2},
		{4, 32, 0x40000},
		{12, 32, mesh_tag},
		{16, 16, 2},
		{556, 16, 2},
		{558, 16, 0},
		{560, 16, 0},
		{562, 16, 0},
		{684, 16, 1},
		{686, 16, 1},
		// Each player's captain and identifier are its own: 0, then 1.
		{568, 32, 0},
		{572, 32, 0},
		{692, 32, 1},
		{696, 32, 1},
		// The colours: red, green, blue and flags of each.
		{668, 16, 0xFFFF},
		{670, 16, 0},
		{672, 16, 0},
		{674, 16, 0},
		{676, 16, 0},
		{678, 16, 0xFFFF},
		{680, 16, 0},
		{682, 16, 0},
		{792, 16, 0},
		{794, 16, 0},
		{796, 16, 0xFFFF},
		{798, 16, 0},
		{800, 16, 0},
		{802, 16, 0xFFFF},
		{804, 16, 0xFFFF},
		{806, 16, 0},
	};
	for (const field_case &one : fields)
		EXPECT_EQ(one.width == 16 ? read16(one.offset) : read32(one.offset), one.expected) << one.offset;
	EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 604), "player 1");
	EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 728), "player 2");
	// Everything else is zero.
	size_t nonzero = 0;
	// Counts the nonzero bytes of the whole record. The rows and names above were already compared
	// one by one, so equal totals mean that no other byte is set.
	for (size_t offset = 0; offset < sizeof(new_game); ++offset) nonzero += bytes[offset] != 0;
	size_t set = 0;
	// Adds what the listed rows account for: 0x40000 has one nonzero byte, 0xFFFF two, and a zero
	// field none. The two names add 8 bytes each.
	for (const field_case &one : fields)
		for (int i = 0; i < one.width / 8; ++i) set += bytes[one.offset + size_t(i)] != 0;
	EXPECT_EQ(nonzero, set + std::strlen("player 1") + std::strlen("player 2"));
	// The record must also pass the engine's own check, not just match the table.
	EXPECT_TRUE(validate_new_game_data(&new_game));
}

TEST(MapDocumentOrders, StepsAreListedInOrderAndEachHasItsProcedure)
{
	struct listed_step
	{
		const char *name;
		bool built;
	};
	// The outer lists are indexed by the value of document_order. The loop runs up to
	// NUMBER_OF_DOCUMENT_ORDERS, so a new order needs a list here, or the index goes past the end.
	// A step that is added, renamed or moved has to be changed here as well.
	const std::vector<std::vector<listed_step>> expected = {
		{{"get_definition (mesh, 0)", true}, {"initialize_overhead_window_for_map", true},
			{"load_map_action_keywords", true}, {"initialize_mesh_editor_for_new_map", true},
			{"build_map_action_type_list", true}, {"allocate data container type list", true},
			{"initialize_shadow_editor_for_document", true}, {"load_scarwick_preferences", true},
			{"initialize_connecting_for_new_map", true}, {"set_map_window_titles", true}},
		{{"dispose_mesh_editor_for_map", true}, {"dispose_shadow_editor_for_document", true},
			{"dispose_map_action_type_list", true}, {"free data container type list", true},
			{"save_scarwick_preferences", true}},
		{{"restore_landscape_marks", true}, {"store_shadow_maps", true}, {"restore_mesh_effect_changes", true},
			{"rebuild_mesh_lod_data", true}, {"save_connectors", true}, {"write_mesh", true}},
	};
	for (int16_t order = 0; order < NUMBER_OF_DOCUMENT_ORDERS; ++order)
	{
		// An ASSERT, because the inner loop uses the document's count to index the expected list.
		// A longer count would read beyond it.
		ASSERT_EQ(count_document_steps(document_order(order)), int32_t(expected[size_t(order)].size())) << order;
		for (int32_t i = 0; i < count_document_steps(document_order(order)); ++i)
		{
			document_step_description step = get_document_step(document_order(order), i);
			EXPECT_STREQ(step.name, expected[size_t(order)][size_t(i)].name);
			EXPECT_EQ(step.built, expected[size_t(order)][size_t(i)].built) << step.name;
		}
	}
}

// A save makes the levels of detail afresh, with the cells the placed models
// block (the sample builder places no models, so its own may differ there);
// everything else is the map as it was loaded, and a map the editor saved
// reads back and saves to the same bytes.
TEST_F(MapDocumentFixture, AMapSavedWithoutEditsReadsBackToTheSameBytes)
{
	std::vector<uint8_t> built = stored_map();
	ASSERT_GE(built.size(), sizeof(mesh_header));
	mesh_header built_header;
	std::memcpy(&built_header, built.data(), sizeof(built_header));
	// Swaps a local copy of the header, so its offsets can be used as numbers while `built` keeps
	// the bytes as stored for the comparison.
	byte_swap_data("mesh header", &built_header, sizeof(built_header), 1, mesh_header_bs_data);
	ASSERT_TRUE(open_sample_map_document());
	// Marked changed with nothing edited: the save writes the map as it was loaded.
	set_document_changed(true);
	ASSERT_TRUE(handle_menu_command(_command_save));
	std::vector<uint8_t> saved = stored_map();
	ASSERT_EQ(saved.size(), built.size());
	// The offset of the levels of detail counts from the start of the data and not of the tag, so
	// data_offset has to be added to index the stored bytes.
	size_t lod_start = size_t(built_header.data_offset + built_header.lod_offset);
	size_t lod_end = lod_start + size_t(built_header.lod_size);
	ASSERT_LE(lod_end, built.size());
	for (size_t i = 0; i < built.size(); ++i)
	{
		// Leaves out the range from lod_start up to, but not including, lod_end. The bytes on
		// either side of it must match.
		if (i >= lod_start && i < lod_end) continue;
		ASSERT_EQ(saved[i], built[i]) << "byte " << i;
	}
	ASSERT_TRUE(handle_menu_command(_command_close));
	ASSERT_TRUE(open_sample_map_document());
	set_document_changed(true);
	ASSERT_TRUE(save_map_document());
	// Here the whole map is compared, levels of detail included, since both saves made them in the
	// same way.
	EXPECT_EQ(stored_map(), saved);
}

namespace
{
struct new_map_record
{
	std::deque<std::string> names_to_type;
	std::vector<std::string> put_prompts;
	int builds = 0;
	tag media = tag(NONE);
	bool build_succeeds = true;
};

new_map_record new_map;

// The put-tag dialog: creates the tag under the name typed, as the dialog does.
tag_index put_tag_as_typed(const char *prompt, tag group_tag, const char *proposed_name, int16_t version)
{
	// Prompt and proposed name are joined with a bar, so that one comparison checks both, as in
	// "Name the mesh:|new mesh".
	new_map.put_prompts.push_back(std::string(prompt) + "|" + proposed_name);
	// An empty list plays the user who cancels, and no tag is created.
	if (new_map.names_to_type.empty()) return NONE;
	std::string name = new_map.names_to_type.front();
	new_map.names_to_type.pop_front();
	return tag_file_create(group_tag, name.c_str(), version);
}

// The new map from a picture stands in: a flat map of 2 x 2 units with a
// landscape of the map's own id, opened as the document.
bool build_flat_map(tag_index mesh_index, tag media_tag)
{
	// Counted before the build may be refused, so a failed build still shows as one call, while a
	// New that was cancelled earlier shows none.
	new_map.builds += 1;
	new_map.media = media_tag;
	if (!new_map.build_succeeds) return false;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	std::strcpy(name, tag_file_get_name(mesh_index));
	// The landscape is written under the mesh's name, and its id must come out equal to the mesh's
	// own. If it did not, the map would be opened without its landscape, so the build stops here.
	if (write_sample_landscape(name, 2, 2) != tag_file_get_subgroup_tag(mesh_index)) return false;
	if (!create_mesh_tag(mesh_index, media_tag, 2, 2)) return false;
	// The mesh is looked up again by name, as it is now stored, and opened. The result of the
	// opening is the result of the build.
	return open_map_document(tag_file_find(MESH_GROUP_TAG, subgroup_tag_from_name(name)));
}
}

class NewMapDocumentFixture : public MapDocumentFixture
{
  protected:
	void SetUp() override
	{
		// The base goes first, so that the prompts and the builder set below are the ones in force
		// during the test.
		MapDocumentFixture::SetUp();
		new_map = new_map_record{};
		// Static, because just the address of the table is handed over and it is used long after
		// SetUp has returned. The empty slots are prompts these tests do not reach.
		static const editor_prompt_procedures prompts = {
			pick_listed_tag, put_tag_as_typed, nullptr, nullptr, nullptr, answer_from_list};
		install_editor_prompt_procedures(&prompts);
		set_new_map_builder(build_flat_map);
	}

	void TearDown() override
	{
		set_new_map_builder(nullptr);
		MapDocumentFixture::TearDown();
	}

	tag_index water(void) const
	{
		return tag_file_find(MEDIA_GROUP_TAG, subgroup_tag_from_name(SAMPLE_MEDIA_NAME));
	}
};

TEST_F(NewMapDocumentFixture, NewAsksForTheMediaThenTheNameAndOpensTheNewMap)
{
	document_prompts.tags_to_pick = {water()};
	new_map.names_to_type = {"green hill"};
	ASSERT_TRUE(handle_menu_command(_command_new));
	ASSERT_EQ(document_prompts.tag_prompts.size(), 1u);
	EXPECT_EQ(document_prompts.tag_prompts[0], "Select the media type:");
	ASSERT_EQ(new_map.put_prompts.size(), 1u);
	EXPECT_EQ(new_map.put_prompts[0], "Name the mesh:|new mesh");
	EXPECT_EQ(new_map.media, subgroup_tag_from_name(SAMPLE_MEDIA_NAME));
	EXPECT_EQ(open_document_count, 1);
	EXPECT_EQ(std::string(get_map_document_name()), "green hill");
	EXPECT_EQ(get_mesh_width(), 64);
	EXPECT_FALSE(document_changed());
	EXPECT_FALSE(menu_command_is_enabled(_command_new));
}

TEST_F(NewMapDocumentFixture, NewStoppedOnTheWayLeavesNoTagAndNoMap)
{
	struct stop_case
	{
		const char *name;
		bool media_chosen, name_typed, build_succeeds;
		int builds;
	};
	// The last column tells how far New got. In the first row a name is waiting but the media is
	// cancelled, so the builder must not be called.
	const stop_case cases[] = {
		{"media cancelled", false, true, true, 0},
		{"name cancelled", true, false, true, 0},
		{"the build fails", true, true, false, 1},
	};
	for (const stop_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		new_map = new_map_record{};
		new_map.build_succeeds = one.build_succeeds;
		document_prompts.tags_to_pick.clear();
		if (one.media_chosen) document_prompts.tags_to_pick.push_back(water());
		if (one.name_typed) new_map.names_to_type = {"river"};
		// When the build fails, the name dialog has already created the tag "river". An equal
		// count afterwards shows that New removed it again.
		int32_t meshes = tag_file_count_group(MESH_GROUP_TAG);
		ASSERT_TRUE(handle_menu_command(_command_new));
		EXPECT_EQ(new_map.builds, one.builds);
		EXPECT_EQ(open_document_count, 0);
		EXPECT_EQ(tag_file_count_group(MESH_GROUP_TAG), meshes);
		EXPECT_EQ(tag_file_find(MESH_GROUP_TAG, subgroup_tag_from_name("river")), NONE);
	}
	// Cancelling the media keeps a map of the name typed as it was.
	std::vector<uint8_t> before = stored_map();
	new_map = new_map_record{};
	// The name dialog creates its tag as soon as a name is typed, which here would touch the
	// sample map. With the media cancelled it must not be shown at all, so the waiting name is not
	// used.
	new_map.names_to_type = {SAMPLE_MAP_NAME};
	document_prompts.tags_to_pick.clear();
	ASSERT_TRUE(handle_menu_command(_command_new));
	EXPECT_TRUE(new_map.put_prompts.empty());
	EXPECT_EQ(stored_map(), before);
}

namespace
{
// What an open map holds of the editor, as a designer and the tools see it.
struct opened_map_state
{
	int32_t open_count;
	std::string name;
	QString title;
	bool state_built, preferences, container_types, map_action_types, windows_shown;
	uint32_t selection_bits;
	int16_t game_state, tool;
	bool changed, lighting;
	std::vector<std::string> steps;

	// Compares each member in turn, so a member added to the struct joins the comparison by
	// itself. It does have to be filled in take_opened_map_state.
	bool operator==(const opened_map_state &) const = default;
};

// Emptied before New and again before Open, so that each recorded state holds the steps of its own
// opening.
std::vector<std::string> document_steps_seen;

bool note_document_step(document_order order, const char *name, bool)
{
	// Closing and saving run steps too. Just those of opening are kept, or the close between the
	// two states would add its own to the second.
	if (order == _document_order_initialize) document_steps_seen.push_back(name);
	return true;
}

opened_map_state take_opened_map_state(const QWidget &main_window)
{
	// The values are matched to the members by position, so their order here must follow the
	// struct. Two neighbouring flags exchanged would still compile.
	return {open_document_count, get_map_document_name(), main_window.windowTitle(), document_state_is_built(),
		get_scarwick_preferences() != nullptr, get_data_container_type_list() != nullptr,
		get_map_action_type_entry_count() > 0, get_platform_screen_counts().windows_visible,
		get_mesh_selection_bit_count(), get_game_data()->front_end_state, get_current_mesh_tool(), document_changed(),
		lighting_changed(), document_steps_seen};
}

std::string new_map_picture_path;

bool choose_new_map_picture(const platform_file_dialog_request *, char *path, size_t size)
{
	std::snprintf(path, size, "%s", new_map_picture_path.c_str());
	return true;
}
}

// New through the editor's own builder: the new map ends in the state of the
// same map opened with Open, titles, preferences, lists and windows included.
TEST_F(NewMapDocumentFixture, ANewMapIsInTheStateOfAnOpenedOne)
{
	ensure_qt_application();
	QWidget main_window;
	register_shell_window(_shell_main_window, &main_window);
	set_new_map_builder(nullptr);
	initialize_map_document();
	windows_bitmap_image picture;
	picture.width = 512, picture.height = 256;
	set_windows_bitmap_gray_ramp(&picture);
	// One byte for each pixel, all with the same colour 40. The size must be set first, as it
	// decides how many there are.
	picture.pixels.assign(size_t(picture.width) * size_t(picture.height), 40);
	new_map_picture_path = (std::filesystem::current_path() / "new map.bmp").string();
	std::vector<uint8_t> bytes = build_windows_bitmap(picture);
	ASSERT_TRUE(write_whole_file_safely(new_map_picture_path.c_str(), bytes.data(), bytes.size()));
	set_platform_file_dialog_hook(choose_new_map_picture);
	document_steps_seen.clear();
	set_document_step_hook(note_document_step);

	document_prompts.tags_to_pick = {water()};
	new_map.names_to_type = {"fresh field"};
	ASSERT_TRUE(handle_menu_command(_command_new));
	// Taken while the map is still open, since closing it frees the preferences and lists that are
	// looked at.
	opened_map_state made = take_opened_map_state(main_window);
	EXPECT_EQ(made.open_count, 1);
	EXPECT_EQ(made.name, "fresh field");
	EXPECT_EQ(made.title, "mesh:fresh field");
	EXPECT_GT(made.selection_bits, 0u);
	// New has to run as many steps as opening lists. A shortcut that skipped some would leave the
	// map half set up.
	EXPECT_EQ(made.steps.size(), size_t(count_document_steps(_document_order_initialize)));

	ASSERT_TRUE(handle_menu_command(_command_close));
	// The windows must be hidden by the close, or the second state could show them without Open
	// having done anything.
	EXPECT_FALSE(get_platform_screen_counts().windows_visible);
	document_steps_seen.clear();
	document_prompts.tags_to_pick = {tag_file_find(MESH_GROUP_TAG, subgroup_tag_from_name("fresh field"))};
	ASSERT_TRUE(handle_menu_command(_command_open));
	opened_map_state opened = take_opened_map_state(main_window);
	set_platform_file_dialog_hook(nullptr);
	register_shell_window(_shell_main_window, nullptr);
	// Two equal states could both be empty, so the parts are also required to be there.
	EXPECT_TRUE(opened.state_built && opened.preferences && opened.container_types && opened.map_action_types &&
		opened.windows_shown);
	EXPECT_EQ(made, opened);
	EXPECT_TRUE(document_prompts.boxes.empty()) << document_prompts.boxes.front();
}

// Exporting the map's actions leaves the map as it was; importing replaces
// them, and the map then differs from its tag; a cancelled import does not.
TEST_F(MapDocumentFixture, MapActionTextCommandsMarkTheMapChangedOnlyOnImport)
{
	ASSERT_TRUE(open_sample_map_document());
	ASSERT_GT(get_map_action_count(), 0);
	// Static, so that the lambdas can read it without a capture. A lambda that captures could not
	// be passed as a plain function pointer.
	static std::string chosen;
	chosen = (std::filesystem::current_path() / "sample actions.txt").string();
	set_platform_file_dialog_hook(
		[](const platform_file_dialog_request *, char *path, size_t size)
		{
			std::snprintf(path, size, "%s", chosen.c_str());
			return true;
		});
	EXPECT_TRUE(handle_menu_command(MAP_ACTION_EXPORT_COMMAND));
	EXPECT_TRUE(std::filesystem::file_size(chosen) > 0);
	EXPECT_FALSE(document_changed());

	set_platform_file_dialog_hook(nullptr); // cancels
	// A cancelled import is still a handled command, so true does not mean that something was
	// read.
	EXPECT_TRUE(handle_menu_command(MAP_ACTION_IMPORT_COMMAND));
	EXPECT_FALSE(document_changed());

	// The file holds the actions just exported. An import that added to the list instead of
	// replacing it would double this number.
	int16_t count = get_map_action_count();
	set_platform_file_dialog_hook(
		[](const platform_file_dialog_request *, char *path, size_t size)
		{
			std::snprintf(path, size, "%s", chosen.c_str());
			return true;
		});
	EXPECT_TRUE(handle_menu_command(MAP_ACTION_IMPORT_COMMAND));
	set_platform_file_dialog_hook(nullptr);
	EXPECT_TRUE(document_changed());
	EXPECT_EQ(get_map_action_count(), count);
}

// A map picture command run from the menu marks the map changed, and what it
// changed waits for Save: the stored map is untouched until then.
TEST_F(MapDocumentFixture, MapPictureCommandsChangeTheMapOnlyInMemory)
{
	std::vector<uint8_t> built = stored_map();
	ASSERT_TRUE(open_sample_map_document());
	const uint16_t no_shadows = 32785;
	ASSERT_TRUE(menu_command_is_enabled(no_shadows));
	EXPECT_TRUE(handle_menu_command(no_shadows));
	EXPECT_TRUE(document_changed());
	// Reads the tag while the document is still open and changed, so a command that wrote at once
	// would be caught here.
	EXPECT_EQ(stored_map(), built);
}

namespace
{
// The box that says a map could not be opened gives each message of the
// reason once and, when the reason is long, cuts it between words.
TEST(FailureBox, EachMessageOnceAndALongReasonCutBetweenWords)
{
	std::string words;
	// The words come to 850 characters: ten of 6, ninety of 7 and twenty of 8, each with its
	// space. That is long enough to be cut.
	for (int i = 0; i < 120; ++i) words += "word" + std::to_string(i) + " ";
	// An empty reason points to the log instead. The newline at the end of a reason is dropped,
	// and a message that comes twice is shown once, in its first place.
	const struct
	{
		const char *reason;
		std::string expected;
	} cases[] = {
		{"", "Could not open the map 'm'.\nThe log \"vorn_log.txt\" says why."},
		{"couldn't open local tag file 'x': access denied.\n",
			"Could not open the map 'm'.\ncouldn't open local tag file 'x': access denied."},
		{"mesh 'm' is damaged: bad.\nmesh 'm' is damaged: bad.\nthe map is refused.\n",
			"Could not open the map 'm'.\nmesh 'm' is damaged: bad.\nthe map is refused."},
	};
	for (const auto &c : cases) EXPECT_EQ(format_failure_box_text("Could not open the map 'm'.", c.reason), c.expected);

	std::string text = format_failure_box_text("Could not open the map 'm'.", words.c_str());
	const std::string tail = "... (the log \"vorn_log.txt\" has the rest)";
	ASSERT_GT(text.size(), tail.size());
	EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
	// Taking off the tail leaves the opening sentence and the words that were kept, which the
	// checks below measure.
	std::string shown = text.substr(0, text.size() - tail.size());
	EXPECT_LE(shown.size(), std::strlen("Could not open the map 'm'.\n") + FAILURE_BOX_REASON_LENGTH);
	EXPECT_GT(shown.size(), 400u) << "more than the old 200 characters";
	// The cut falls after a whole word.
	const std::string whole = "Could not open the map 'm'.\n" + words;
	// rfind with position 0 can match at the start alone, so this asks whether the shown text is
	// an unchanged beginning of the full one. It also keeps the index in the next check in range.
	ASSERT_EQ(whole.rfind(shown, 0), 0u) << shown;
	// The next character of the full text tells where the cut fell. Had "word57" been cut after
	// the 5, it would be a 7 and not a space.
	EXPECT_EQ(whole[shown.size()], ' ') << shown.substr(shown.size() - 20);
}
}
