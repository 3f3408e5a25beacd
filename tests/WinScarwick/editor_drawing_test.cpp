// The whole road of a frame in the editor: the engine started on the sample
// folder, the sample map open, and a loop turn that advances the clock and
// draws the map into the view the window shows.
#include <filesystem>
#include <string>

#include <QImage>
#include <QPixmap>

#include "shell_fixture.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "platform/platform_screen.h"
#include "sample_data.h"
#include "sample_map.h"
#include "sample_folder.h"
#include "tag_files/tag_files.h"

namespace
{
int32_t one_tick(void)
{
	return 1;
}
}

class EditorWithSampleMap : public ShellFixture
{
  protected:
	void SetUp() override
	{
		ShellFixture::SetUp();
		parent_folder = std::filesystem::current_path();
		map = enter_sample_map_folder();
		ASSERT_NE(map, tag(NONE));

		initialize_vorn();
		started = true;
		new_game_data new_game = {};
		set_default_new_game_data(&new_game.parameters, _game_type_local, map);
		new_game.player_count = 1;
		new_game.local_player_index = 0;
		ASSERT_TRUE(initialize_vorn_for_new_map(&new_game));
		get_game_data()->front_end_state = _editor_game_state_editing;
		open_document_count = 1;
		set_editor_input_drain(one_tick);
	}

	void TearDown() override
	{
		set_editor_input_drain(nullptr);
		if (started)
		{
			dispose_vorn_for_map();
			// No map open: no game in the editing state either.
			get_game_data()->front_end_state = int16_t(NONE);
			exit_exclusive_mode();
			// The input task the start-up began ends as at exit.
			dispose_keyboard();
		}
		tag_files_close();
		std::filesystem::current_path(parent_folder);
		ShellFixture::TearDown();
	}

	std::filesystem::path parent_folder;
	tag map = tag(NONE);
	bool started = false;
};

TEST_F(EditorWithSampleMap, ATurnWithAnElapsedTickDrawsTheMapIntoTheView)
{
	frame->show();
	uint32_t presented = get_platform_screen_counts().presented_frames;
	editor_loop_state state = {false};
	editor_loop_turn turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_EQ(turn.input_ticks, 1);
	EXPECT_TRUE(turn.rendered);
	EXPECT_EQ(get_platform_screen_counts().presented_frames, presented + 1);

	// The view shows the surface's pixels: the map, not the grey of no map.
	QImage grab = frame->view()->grab().toImage();
	QImage surface = get_screen_image()->convertToFormat(grab.format());
	ASSERT_EQ(grab.size(), surface.size());
	EXPECT_EQ(grab, surface);
	int64_t grey = 0;
	for (int y = 0; y < grab.height(); y += 8)
		for (int x = 0; x < grab.width(); x += 8) grey += grab.pixelColor(x, y) == QColor(128, 128, 128);
	EXPECT_LT(grey, (640 / 8) * (416 / 8) / 2);

	// Closed, the next turn puts the title back and the view turns grey.
	dispose_vorn_for_map();
	open_document_count = 0;
	turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_TRUE(turn.titles_reset);
	EXPECT_FALSE(turn.rendered);
	EXPECT_EQ(frame->view()->grab().toImage().pixelColor(320, 208), QColor(128, 128, 128));
}
