// The editor's map-action tests: an open map with the sample keyword list and
// templates as local tags, the keywords loaded as a document does, and every
// warning the editor shows recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "map_actions/map_action_fixture.h"
#include "platform/platform_message_box.h"
#include "sample_data.h"
#include "scarwick/map_action_editing/map_action_templates.h"

inline std::vector<std::string> &shown_warnings(void)
{
	static std::vector<std::string> warnings;
	return warnings;
}

class MapActionEditorTest : public MapActionTest
{
  protected:
	void SetUp() override
	{
		MapActionTest::SetUp();
		const sample_tag *templates;
		int32_t count = get_sample_map_action_templates(&templates);
		for (int32_t n = 0; n < count; ++n) ASSERT_NE(write_sample_local_tag(&templates[n]), NONE);
		map_tag = new_map("edited", 1, 1);
		ASSERT_TRUE(open_map(map_tag));
		load_map_action_keywords();
		shown_warnings().clear();
		set_platform_message_box_hook(
			[](void *, const char *text, const char *, int)
			{
				shown_warnings().push_back(text);
				return 1;
			});
	}

	void TearDown() override
	{
		set_platform_message_box_hook(nullptr);
		MapActionTest::TearDown();
	}

	tag map_tag = tag(NONE);
};
