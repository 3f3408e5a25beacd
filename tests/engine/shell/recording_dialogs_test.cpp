// The recordings as the player meets them in the game's front end: a
// single-player game recorded, saved through the quit dialog's Save and its
// save dialog, reloaded through Reload (played back to the saved moment and
// handed back, recording); the replay picker from the main menu's Replays
// (the last recording viewed, a network replay's players listed, a replay of
// a later version left out); and the tag name dialogs (a blank name keeps OK
// off, a name taken in another case asks first, "no" keeps the dialog open).
// The modal dialogs are answered by a script run in place of the heartbeat;
// with SCARWICK_DIALOG_PNG set to a folder, each dialog met is drawn there.
#include "front_end_fixture.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/private_lists.h"
#include "bitmap_dialogs/tag_list_control.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/interface/console_popup.h"
#include "engine/lifecycle/new_game.h"
#include "engine/lifecycle/recording.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/main_menu.h"
#include "engine/shell/recording_dialogs.h"
#include "engine/shell/tag_dialogs.h"
#include "engine/lifecycle/recording_bytes.h"
#include "platform/platform_crc.h"

namespace
{
typedef std::function<void(dialog_data *)> dialog_step;

// A key of the keyboard's letters, not one the dialogs or the field treat
// apart.
constexpr int16_t TYPED_KEY_CODE = 44;

struct dialog_script_globals
{
	std::deque<dialog_step> steps;
	int32_t unanswered;
};
dialog_script_globals dialog_script;

// Each pass of a modal dialog takes the next step; a dialog the script did
// not expect is cancelled (item 2), and counted. A pressed button reports its
// hit after its flash, over the polls of the heartbeat, which then runs.
void scripted_idle(void)
{
	dialog_data *dialog = get_modal_dialog();
	if (!dialog || dialog->flash_item != NONE)
	{
		action_queue_entry poll = {};
		poll.character = poll.key_code = int16_t(NONE);
		queue_action(&poll);
		main_idle_procedure();
		return;
	}
	if (dialog_script.steps.empty())
	{
		dialog_script.unanswered += 1;
		click_dialog_item(dialog, nullptr, 2);
		return;
	}
	dialog_step step = dialog_script.steps.front();
	dialog_script.steps.pop_front();
	step(dialog);
}

dialog_step click(int16_t item)
{
	return [item](dialog_data *dialog) { EXPECT_TRUE(click_dialog_item(dialog, nullptr, item)) << "item " << item; };
}

// The name field given all but the last character, which is then typed:
// the field reports the change as typing does.
dialog_step type_name(const char *name)
{
	return [name](dialog_data *dialog)
	{
		const std::string text = name;
		ASSERT_FALSE(text.empty());
		set_dialog_focus_item(dialog, 3);
		set_edittext_control_text(dialog, 3, text.substr(0, text.size() - 1).c_str());
		const int32_t end = int32_t(text.size() - 1);
		set_edittext_control_selection(dialog, 3, end, end);
		action_queue_entry key = {};
		key.key_code = TYPED_KEY_CODE;
		key.character = int16_t(uint8_t(text.back()));
		dispatch_dialog_event(&key);
	};
}

// A press and release on a row of a list, as the mouse gives them.
dialog_step click_row(int16_t item, int16_t row)
{
	return [item, row](dialog_data *dialog)
	{
		const private_list_data *list = get_list_control_list(dialog, item);
		ASSERT_NE(list, nullptr);
		ASSERT_LT(row, get_private_list_row_count(list));
		const int16_t x = int16_t(dialog->bounds.left + list->bounds.left + 10);
		const int16_t y = int16_t(dialog->bounds.top + list->bounds.top + list->vertical_margin + list->rows[row].top -
			get_private_list_scroll_position(list) + 2);
		for (bool down : {true, false})
		{
			action_queue_entry event = {};
			event.character = event.key_code = int16_t(NONE);
			event.mouse_x = x;
			event.mouse_y = y;
			set_action_flag(&event, _dialog_mouse_down_flag, down);
			set_action_flag(&event, _dialog_mouse_pressed_flag, down);
			dispatch_dialog_event(&event);
		}
	};
}

std::string field_text(dialog_data *dialog, int16_t item)
{
	char text[64] = {};
	get_edittext_control_text(dialog, item, text, sizeof(text));
	return text;
}

void put_big_endian(std::vector<uint8_t> &bytes, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

void put_chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data)
{
	put_big_endian(png, uint32_t(data.size()));
	std::vector<uint8_t> typed(type, type + 4);
	typed.insert(typed.end(), data.begin(), data.end());
	png.insert(png.end(), typed.begin(), typed.end());
	put_big_endian(png, platform_crc32(0, typed.data(), typed.size()));
}

// Every open dialog drawn over a dark screen, the topmost's area written as
// an RGB PNG (stored deflate blocks) when SCARWICK_DIALOG_PNG names a folder.
dialog_step draw_to_png(const char *name)
{
	return [name](dialog_data *dialog)
	{
		const char *folder = std::getenv("SCARWICK_DIALOG_PNG");
		if (folder)
		{
			bitmap_definition *screen =
				new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
			ASSERT_NE(screen, nullptr);
			for (int32_t y = 0; y < SCREEN_HEIGHT; ++y)
				std::memset(bitmap_row_address(screen, y), 0x08, SCREEN_WIDTH * 2);
			redraw_all_dialogs();
			draw_dialogs(screen);
			const rectangle2d area = dialog->bounds;
			std::vector<uint8_t> raw;
			for (int32_t y = std::max<int32_t>(area.top, 0); y < std::min<int32_t>(area.bottom, SCREEN_HEIGHT); ++y)
			{
				raw.push_back(0);
				const auto *row = reinterpret_cast<const uint16_t *>(bitmap_row_address(screen, y));
				for (int32_t x = std::max<int32_t>(area.left, 0); x < std::min<int32_t>(area.right, SCREEN_WIDTH); ++x)
					for (int shift : {10, 5, 0}) raw.push_back(uint8_t(((row[x] >> shift) & 0x1F) * 255 / 31));
			}
			const int32_t width = std::min<int32_t>(area.right, SCREEN_WIDTH) - std::max<int32_t>(area.left, 0);
			const int32_t height = int32_t(raw.size()) / (1 + 3 * width);
			std::vector<uint8_t> stream = {0x78, 0x01};
			for (size_t position = 0; position < raw.size();)
			{
				const size_t length = std::min<size_t>(raw.size() - position, 65535);
				stream.push_back(position + length == raw.size() ? 1 : 0);
				stream.insert(
					stream.end(), {uint8_t(length), uint8_t(length >> 8), uint8_t(~length), uint8_t(~length >> 8)});
				stream.insert(
					stream.end(), raw.begin() + ptrdiff_t(position), raw.begin() + ptrdiff_t(position + length));
				position += length;
			}
			uint32_t a = 1, b = 0;
			for (uint8_t byte : raw)
			{
				a = (a + byte) % 65521;
				b = (b + a) % 65521;
			}
			put_big_endian(stream, b << 16 | a);
			std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header;
			put_big_endian(header, uint32_t(width));
			put_big_endian(header, uint32_t(height));
			header.insert(header.end(), {8, 2, 0, 0, 0});
			put_chunk(png, "IHDR", header);
			put_chunk(png, "IDAT", stream);
			put_chunk(png, "IEND", {});
			const std::string path = std::string(folder) + "/" + name + ".png";
			if (FILE *file = std::fopen(path.c_str(), "wb"))
			{
				std::fwrite(png.data(), 1, png.size(), file);
				std::fclose(file);
			}
			dispose_bitmap(screen);
		}
		// Drawing takes no turn of the script: the next step follows at once.
		if (!dialog_script.steps.empty())
		{
			dialog_step next = dialog_script.steps.front();
			dialog_script.steps.pop_front();
			next(dialog);
		}
	};
}

class RecordingScreens : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		dialog_script = {};
		set_dialog_main_idle_procedure(scripted_idle);
		set_next_state(_main_menu_state);
		for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
		ASSERT_EQ(get_front_end_state(), _main_menu_state);
	}

	void TearDown() override
	{
		EXPECT_TRUE(dialog_script.steps.empty()) << dialog_script.steps.size() << " steps were never taken";
		EXPECT_EQ(dialog_script.unanswered, 0);
		FrontEndTest::TearDown();
	}

	void play_level(void)
	{
		ASSERT_TRUE(start_new_single_player_game(scripted_map, true));
		for (int i = 0; i < 20 && get_front_end_state() != _game_in_progress_state; ++i) pass();
		ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
	}

	// The quit dialog opened with Escape and one of its items clicked.
	void quit_dialog_item(int16_t item)
	{
		dialog_data *quit = escape_to_quit_dialog();
		ASSERT_NE(quit, nullptr);
		EXPECT_TRUE(dialog_item_is_enabled(quit, item));
		ASSERT_TRUE(click_dialog_item(quit, nullptr, item));
		for (int i = 0; i < 20 && quit_dialog_is_open(); ++i) pass();
		EXPECT_FALSE(quit_dialog_is_open());
	}

	// A 'reco' tag with the recorder's header over the record, and an empty
	// last block.
	static void write_replay(const char *name, int16_t version, const new_game_data &record)
	{
		tag_index index = tag_file_create(RECORDING_TAG_GROUP, name, version);
		ASSERT_NE(index, NONE);
		ASSERT_TRUE(write_recording_header(&index, _replay_recording_type, &record, 30, 0, 0, 0));
		recording_block_header last = {_recording_block_last_flag, 0, 0};
		byte_swap_recording_block_header(&last);
		ASSERT_TRUE(tag_file_write(&index, RECORDING_HEADER_SIZE, sizeof(last), &last));
	}
};

TEST_F(RecordingScreens, AGameSavedThroughTheQuitDialogIsReloadedAtItsMomentAndGoesOnRecording)
{
	play_level();
	EXPECT_EQ(get_recording_state(), _state_recording);
	EXPECT_TRUE(can_save_game());
	for (int i = 0; i < 4; ++i) pass(30);

	// The save dialog offers the default name, with the view's snapshot.
	dialog_script.steps = {draw_to_png("save_dialog"),
		[](dialog_data *dialog)
		{
			EXPECT_EQ(field_text(dialog, _save_game_name_item), "Saved Game");
			EXPECT_TRUE(dialog_item_is_enabled(dialog, _save_game_save_item));
			// Blanks alone name nothing: Save goes off.
			type_name("   ")(dialog);
		},
		[](dialog_data *dialog)
		{
			EXPECT_FALSE(dialog_item_is_enabled(dialog, _save_game_save_item));
			type_name("At the ford")(dialog);
		},
		click(_save_game_save_item)};
	quit_dialog_item(_quit_dialog_save_item);
	tag_index saved = find_recording_tag(SAVED_GAME_TAG_GROUP, "At the ford");
	ASSERT_NE(saved, NONE);
	EXPECT_TRUE(last_saved_game_exists());
	// The game's time when Save was hit.
	recording_header saved_header;
	ASSERT_TRUE(read_recording_header(saved, &saved_header));
	const int32_t saved_time = saved_header.game_length;
	ASSERT_GT(saved_time, 0);
	int16_t width = 0, height = 0, encoding = 0;
	uint16_t *snapshot = read_saved_game_snapshot(saved, &width, &height, &encoding);
	ASSERT_NE(snapshot, nullptr);
	EXPECT_EQ(width, SAVED_GAME_SNAPSHOT_WIDTH);
	EXPECT_EQ(height, SAVED_GAME_SNAPSHOT_HEIGHT);
	// The world drawn from the camera: ground, water and units, not one colour.
	std::vector<uint16_t> colors(snapshot, snapshot + size_t(width) * size_t(height));
	std::sort(colors.begin(), colors.end());
	EXPECT_GT(std::unique(colors.begin(), colors.end()) - colors.begin(), 32);
	dispose_checked_pointer_here(snapshot);

	// The game goes on, then Reload takes it back to the saved moment.
	for (int i = 0; i < 3; ++i) pass(30);
	EXPECT_GT(get_game_data()->game_time, saved_time);
	const int32_t played_on = get_game_data()->game_time;
	quit_dialog_item(_quit_dialog_reload_item);
	for (int i = 0; i < 20 && get_game_data()->game_time >= played_on; ++i) pass();
	EXPECT_EQ(get_front_end_state(), _game_in_progress_state);
	EXPECT_EQ(get_recording_state(), _state_recording);
	EXPECT_EQ(get_game_data()->type, _game_type_local_synchronized);
	// Back at the saved moment (the pass that restored it may run a tick on).
	EXPECT_GE(get_game_data()->game_time, saved_time);
	EXPECT_LE(get_game_data()->game_time, saved_time + 1);
	EXPECT_FALSE(recording_playback_failed());
	for (int i = 0; i < 3; ++i) pass(30);

	// The saved-game picker shows it with its snapshot; Load restores it too.
	dialog_script.steps = {draw_to_png("saved_game_picker"),
		[](dialog_data *dialog)
		{
			EXPECT_EQ(get_list_row_count(dialog, _saved_game_list_item), 1);
			EXPECT_TRUE(dialog_item_is_enabled(dialog, _saved_game_delete_item));
			click(_saved_game_open_item)(dialog);
		}};
	const int32_t before_load = get_game_data()->game_time;
	quit_dialog_item(_quit_dialog_load_item);
	for (int i = 0; i < 20 && get_game_data()->game_time >= before_load; ++i) pass();
	EXPECT_GE(get_game_data()->game_time, saved_time);
	EXPECT_LE(get_game_data()->game_time, saved_time + 1);
	EXPECT_EQ(get_recording_state(), _state_recording);
}

TEST_F(RecordingScreens, TheReplayPickerViewsTheLastRecordingAndListsANetworkReplaysPlayers)
{
	// A game played and left: its recording is the last recording.
	play_level();
	pass(30);
	quit_game();
	for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
	ASSERT_EQ(get_front_end_state(), _main_menu_state);
	EXPECT_EQ(get_recording_state(), _state_uninitialized);
	ASSERT_NE(find_recording_tag(RECORDING_TAG_GROUP, "Last Recording"), NONE);

	// A network game's replay of three players, and one of a later version.
	new_game_data network = *get_current_new_game_data();
	network.parameters.type = _game_type_network;
	network.player_count = 3;
	network.local_player_index = 0;
	for (int16_t i = 0; i < 3; ++i)
	{
		network.players[i] = network.players[0];
		network.players[i].flags = 0;
		network.players[i].player_identifier = 500 + i;
		std::snprintf(
			network.players[i].appearance.name, sizeof(network.players[i].appearance.name), "Player %d", int(i + 1));
	}
	write_replay("A network game", RECORDING_VERSION, network);
	write_replay("From the future", RECORDING_VERSION + 1, network);

	dialog_script.steps = {[](dialog_data *dialog)
		{
			// The last recording and the network game: not the later version.
			EXPECT_EQ(get_list_row_count(dialog, _replay_list_item), 2);
			EXPECT_TRUE(dialog_item_is_enabled(dialog, _replay_view_last_item));
			EXPECT_TRUE(dialog_item_is_enabled(dialog, _replay_keep_last_item));
			click_row(_replay_list_item, 0)(dialog);
		},
		draw_to_png("replay_picker"),
		[](dialog_data *dialog)
		{
			tag_index selected = get_selected_tag_list_tag(dialog, _replay_list_item);
			ASSERT_NE(selected, NONE);
			EXPECT_STREQ(tag_file_get_name(selected), "A network game");
			EXPECT_EQ(get_list_row_count(dialog, _replay_players_item), 3);
			click_row(_replay_list_item, 1)(dialog);
		},
		[](dialog_data *dialog)
		{
			// A single-player replay lists nobody.
			EXPECT_EQ(get_list_row_count(dialog, _replay_players_item), 0);
			click(_replay_view_last_item)(dialog);
		}};
	dialog_data *menu = get_front_end_dialog();
	ASSERT_NE(menu, nullptr);
	ASSERT_TRUE(click_dialog_item(menu, nullptr, 5));
	for (int i = 0; i < 20 && get_front_end_state() != _game_in_progress_state; ++i) pass();
	EXPECT_EQ(get_front_end_state(), _game_in_progress_state);
	EXPECT_EQ(get_game_data()->type, _game_type_playback);
	EXPECT_EQ(get_recording_state(), _state_playing);
	EXPECT_TRUE(replay_picker_reopens());
	for (int i = 0; i < 4; ++i) pass(30);
	EXPECT_FALSE(recording_playback_failed()) << get_recording_playback_failure();
}

// The bytes of a tag, and a tag of the group written whole from bytes.
std::vector<uint8_t> read_whole_tag(tag_index index)
{
	std::vector<uint8_t> bytes(size_t(std::max<int32_t>(tag_file_get_size(index), 0)));
	EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
	return bytes;
}

TEST_F(RecordingScreens, ADamagedReplayTellsThePlayerAndEndsBackAtTheMainMenu)
{
	// A game played long enough for its clock to record a synchronisation
	// (every SYNCHRONIZATION_COUNTDOWN_TICKS), a poll's worth of ticks a pass
	// to keep it short, and left.
	play_level();
	set_maximum_ticks_per_frame(30);
	for (int i = 0; i < 20 && get_game_data()->game_time < 2 * SYNCHRONIZATION_COUNTDOWN_TICKS; ++i) pass(30);
	ASSERT_GE(get_game_data()->game_time, 2 * SYNCHRONIZATION_COUNTDOWN_TICKS);
	quit_game();
	for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
	ASSERT_EQ(get_front_end_state(), _main_menu_state);
	const tag_index last = find_recording_tag(RECORDING_TAG_GROUP, "Last Recording");
	ASSERT_NE(last, NONE);
	const std::vector<uint8_t> recorded = read_whole_tag(last);
	ASSERT_GT(recorded.size(), size_t(RECORDING_HEADER_SIZE));

	struct damage_case
	{
		const char *name;
		std::function<void(std::vector<uint8_t> &)> damage;
		const char *told;
		bool out_of_sync;
	};
	const damage_case cases[] = {
		{"A seed", [](std::vector<uint8_t> &bytes) { ASSERT_GT(change_recorded_sync_seeds(bytes), 0); }, "out of sync",
			true},
		{"A cut", [](std::vector<uint8_t> &bytes) { bytes.resize(bytes.size() - 3); }, "damaged", false},
	};
	for (const damage_case &test : cases)
	{
		SCOPED_TRACE(test.name);
		std::vector<uint8_t> bytes = recorded;
		test.damage(bytes);
		tag_index damaged = tag_file_create(RECORDING_TAG_GROUP, test.name, RECORDING_VERSION);
		ASSERT_NE(damaged, NONE);
		ASSERT_TRUE(tag_file_write(&damaged, 0, int32_t(bytes.size()), bytes.data()));

		// Chosen in the replay picker from the main menu and viewed; the
		// picker comes back when the menu does, and is left.
		dialog_script.steps = {[&test](dialog_data *dialog)
			{
				const int16_t rows = get_list_row_count(dialog, _replay_list_item);
				for (int16_t row = 0; row < rows; ++row)
				{
					click_row(_replay_list_item, row)(dialog);
					tag_index selected = get_selected_tag_list_tag(dialog, _replay_list_item);
					if (selected != NONE && std::strcmp(tag_file_get_name(selected), test.name) == 0) break;
				}
				tag_index selected = get_selected_tag_list_tag(dialog, _replay_list_item);
				ASSERT_NE(selected, NONE);
				EXPECT_STREQ(tag_file_get_name(selected), test.name);
				click(_replay_view_item)(dialog);
			},
			click(_replay_cancel_item)};
		dialog_data *menu = get_front_end_dialog();
		ASSERT_NE(menu, nullptr);
		ASSERT_TRUE(click_dialog_item(menu, nullptr, 5));
		for (int i = 0; i < 20 && get_front_end_state() != _game_in_progress_state; ++i) pass();
		ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
		ASSERT_EQ(get_game_data()->type, _game_type_playback);
		set_maximum_ticks_per_frame(30);

		// Played until the fault is met: the program goes on, the world
		// stands where it stopped and the player reads why.
		for (int i = 0; i < 40 && !recording_playback_failed(); ++i) pass(30);
		ASSERT_TRUE(recording_playback_failed());
		EXPECT_NE(std::strstr(get_recording_playback_failure(), test.told), nullptr)
			<< get_recording_playback_failure();
		EXPECT_EQ(bool(get_game_data()->flags.load() & _game_out_of_sync_flag), test.out_of_sync);
		pass(1);
		EXPECT_TRUE(popup_is_shown());
		EXPECT_EQ(get_front_end_state(), _game_in_progress_state);
		const int32_t stopped_at = get_game_data()->game_time;
		pass(30);
		EXPECT_EQ(get_game_data()->game_time, stopped_at);

		// A moment later the replay is left for the main menu.
		for (int i = 0; i < 20 && get_front_end_state() == _game_in_progress_state; ++i) pass(30);
		for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
		EXPECT_EQ(get_front_end_state(), _main_menu_state);
		EXPECT_EQ(get_recording_state(), _state_uninitialized);
		EXPECT_TRUE(dialog_script.steps.empty()) << dialog_script.steps.size() << " steps were never taken";
	}
}

TEST_F(RecordingScreens, ATagNameTakenInAnotherCaseAsksFirstAndNoKeepsTheDialog)
{
	ASSERT_NE(tag_file_create(SAVED_GAME_TAG_GROUP, "Ford", RECORDING_VERSION), NONE);
	dialog_script.steps = {[](dialog_data *dialog)
		{
			EXPECT_EQ(field_text(dialog, _tag_name_field_item), "Untitled");
			EXPECT_EQ(get_list_row_count(dialog, _tag_name_list_item), 1);
			type_name(" \t ")(dialog);
		},
		[](dialog_data *dialog)
		{
			EXPECT_FALSE(dialog_item_is_enabled(dialog, _tag_dialog_ok_item));
			type_name("FORD")(dialog);
		},
		click(_tag_dialog_ok_item),
		// The question, drawn, then "no": the name dialog stays as it was.
		draw_to_png("replace_question"), click(_tag_dialog_cancel_item),
		[](dialog_data *dialog)
		{
			EXPECT_EQ(field_text(dialog, _tag_name_field_item), "FORD");
			type_name("Second ford")(dialog);
		},
		draw_to_png("tag_name_dialog"), click(_tag_dialog_ok_item)};
	tag_index made = save_tag_dialog("Name the saved game", SAVED_GAME_TAG_GROUP, "Untitled", RECORDING_VERSION);
	ASSERT_NE(made, NONE);
	EXPECT_STREQ(tag_file_get_name(made), "Second ford");

	// Deleting asks with the tag's name; yes agrees.
	char question[256];
	format_tag_question(question, sizeof(question), SAVED_GAME_TAG_GROUP, true, "Ford");
	EXPECT_STREQ(question,
		"Are you sure you want to delete \xD2"
		"Ford\xD3?");
	dialog_script.steps = {click(_tag_dialog_ok_item)};
	EXPECT_TRUE(confirm_tag_delete(made, SAVED_GAME_TAG_GROUP));
	dialog_script.steps = {click(_tag_dialog_cancel_item)};
	EXPECT_FALSE(confirm_tag_delete(made, SAVED_GAME_TAG_GROUP));
}
} // namespace
