// The engine started on a sample application folder with the sample map, and
// the editor's map document over it, headless: the prompts are answered from
// the test's list and message boxes are recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "file_faults.h"
#include "platform/platform_message_box.h"
#include "sample_data.h"
#include "sample_map.h"
#include "sample_folder.h"
#include "scarwick/document/commands.h"
#include "scarwick/document/map_document.h"
#include "scarwick/document/prompts.h"
#include "tag_files/tag_files.h"
#include "scarwick/scarwick_shell.h"

// What the document asked and told.
struct recorded_document_prompts
{
	std::deque<tag_index> tags_to_pick;
	std::deque<prompt_answer> answers;
	std::vector<std::string> tag_prompts;
	std::vector<std::string> questions;
	std::vector<std::string> boxes;
};

inline recorded_document_prompts document_prompts;

// The tag picker: the next tag of the list, NONE (Cancel) when it is empty.
inline tag_index pick_listed_tag(const char *prompt, tag, tag_filter_procedure, void *)
{
	document_prompts.tag_prompts.push_back(prompt);
	if (document_prompts.tags_to_pick.empty()) return NONE;
	tag_index index = document_prompts.tags_to_pick.front();
	document_prompts.tags_to_pick.pop_front();
	return index;
}

// A question: the next answer of the list, Cancel when it is empty.
inline prompt_answer answer_from_list(const char *text, const char *, prompt_question_buttons)
{
	document_prompts.questions.push_back(text);
	if (document_prompts.answers.empty()) return _prompt_answer_cancel;
	prompt_answer answer = document_prompts.answers.front();
	document_prompts.answers.pop_front();
	return answer;
}

class MapDocumentFixture : public testing::Test
{
  protected:
	void SetUp() override
	{
		parent_folder = std::filesystem::current_path();
		map = enter_sample_map_folder();
		ASSERT_NE(map, tag(NONE));

		open_document_count = 0;
		quit_requested = false;
		initialize_vorn();
		started = true;
		document_prompts = recorded_document_prompts{};
		static const editor_prompt_procedures prompts = {
			pick_listed_tag, nullptr, nullptr, nullptr, nullptr, answer_from_list};
		install_editor_prompt_procedures(&prompts);
		set_platform_message_box_hook(
			[](void *, const char *text, const char *, int)
			{
				document_prompts.boxes.push_back(text);
				return int(_message_box_ok);
			});
		initialize_map_document();
	}

	void TearDown() override
	{
		clear_file_faults();
		set_document_step_hook(nullptr);
		if (open_document_count > 0)
		{
			document_prompts.answers = {_prompt_answer_no};
			close_map_document();
		}
		install_editor_prompt_procedures(nullptr);
		set_platform_message_box_hook(nullptr);
		install_map_document_procedures(nullptr);
		if (started)
		{
			exit_exclusive_mode();
			// The input task the start-up began ends as at exit.
			dispose_keyboard();
		}
		tag_files_close();
		open_document_count = 0;
		quit_requested = false;
		std::filesystem::current_path(parent_folder);
	}

	tag_index map_index(void) const
	{
		return tag_file_find(MESH_GROUP_TAG, map);
	}

	// The map's tag as it is stored now.
	std::vector<uint8_t> stored_map(void) const
	{
		tag_index index = map_index();
		std::vector<uint8_t> bytes(size_t(tag_file_get_size(index)));
		EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
		return bytes;
	}

	bool open_sample_map_document(void)
	{
		document_prompts.tags_to_pick.push_back(map_index());
		return handle_menu_command(_command_open) && open_document_count == 1;
	}

	std::filesystem::path parent_folder;
	tag map = tag(NONE);
	bool started = false;
};
