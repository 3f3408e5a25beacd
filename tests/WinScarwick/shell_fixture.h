// A main frame on the offscreen platform, with the shell's state as at
// start-up and its routes recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qt_test_support.h"
#include "WinScarwick/scarwick_application.h"
#include "WinScarwick/scarwick_frame.h"
#include "scarwick/scarwick_shell.h"
#include "WinScarwick/screen_layer.h"
#include "engine/data/game_data.h"
#include "platform/qt/platform_qt.h"
#include "scarwick/document/commands.h"

// What reached the mesh editor and the tool selection.
struct recorded_shell_input
{
	std::vector<uint32_t> mouse_down_modifiers;
	int mouse_ups = 0;
	int drags = 0;
	int double_clicks = 0;
	std::vector<uint8_t> keys;
	std::vector<uint32_t> key_modifiers;
	// Stays -1 until a tool is chosen through the recorded setter; the getter installed in SetUp
	// hands the same value back.
	int16_t current_tool = -1;
	int palette_edits = 0;
	int document_changes = 0;
	int close_requests = 0;
	// Set by a test rather than recorded: the answer the close step gives. False stands for a user
	// who keeps the map.
	bool close_answer = true;
};

// Global because the recording lambdas capture nothing, and inline so that the test files
// including this header share one object.
inline recorded_shell_input recorded_input;

class ShellFixture : public testing::Test
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		// Tests in one process share the record, so counts left by an earlier test are cleared
		// here.
		recorded_input = recorded_shell_input{};
		open_document_count = 0;
		quit_requested = false;
		application_active = true;
		initialize_game_data();
		SetSplashEnabled(false);
		// Static, so the table whose address is installed outlives SetUp; the same holds for the
		// two tables below.
		static const mesh_editor_input_procedures mesh_editor = {[](uint32_t, uint32_t modifiers, int16_t, int16_t)
			{ recorded_input.mouse_down_modifiers.push_back(modifiers); },
			[](uint32_t) { recorded_input.mouse_ups += 1; },
			[](uint32_t, int16_t, int16_t) { recorded_input.drags += 1; },
			[](uint32_t, int16_t, int16_t) { recorded_input.double_clicks += 1; },
			[](uint8_t key, uint8_t, uint32_t modifiers)
			{
				recorded_input.keys.push_back(key);
				recorded_input.key_modifiers.push_back(modifiers);
			},
			nullptr};
		install_mesh_editor_input_procedures(&mesh_editor);
		static const mesh_tool_procedures tools = {[] { return recorded_input.current_tool; },
			[](int16_t tool) { recorded_input.current_tool = tool; },
			[]
			{
				recorded_input.palette_edits += 1;
				return true;
			}};
		install_mesh_tool_procedures(&tools);
		static const map_document_procedures document = {[]
			{
				recorded_input.close_requests += 1;
				// An agreed close leaves no document open; a refused one leaves the count alone,
				// so a test can tell the two apart.
				if (recorded_input.close_answer) open_document_count = 0;
				return recorded_input.close_answer;
			},
			[](bool) { recorded_input.document_changes += 1; }};
		install_map_document_procedures(&document);
		install_platform_qt_hooks();
		frame = std::make_unique<CScarwickFrameWnd>();
		frame->LoadMenuAndAccelerators();
		// Comes after the frame is made, since the layer is given that frame's view.
		initialize_editor_screen_layer(frame->view());
	}

	void TearDown() override
	{
		// The layer goes before the frame, because the view it was given belongs to the frame.
		dispose_editor_screen_layer();
		frame.reset();
		remove_platform_qt_hooks();
		install_mesh_editor_input_procedures(nullptr);
		install_mesh_tool_procedures(nullptr);
		install_map_document_procedures(nullptr);
		open_document_count = 0;
		quit_requested = false;
	}

	std::unique_ptr<CScarwickFrameWnd> frame;
};
