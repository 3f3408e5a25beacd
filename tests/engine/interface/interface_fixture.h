// A fixture for the modules that draw with the interface: the tag store with
// the sample interface ('stin'), its collection and font written as local
// tags, and the definition groups, shapes, fonts and interface started and
// readied for a map.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/data/definitions.h"
#include "engine/data/engine_tag_fixture.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "sample_data.h"

class InterfaceTest : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		// Start-up runs once a process (ctest runs each test in its own).
		static bool started = false;
		if (!started)
		{
			initialize_world_math();
			initialize_definition_groups();
			initialize_shapes();
			initialize_string_definitions();
			initialize_fonts();
			initialize_interface();
			started = true;
		}
		initialize_game_data();
		collection = write_collection_tag_data(make_sample_interface_collection());
		font = write_font_tag_data(make_sample_font());
		write_tag(COLLECTION_GROUP_TAG, SAMPLE_INTERFACE_COLLECTION_NAME, collection.data(), int32_t(collection.size()),
			COLLECTION_DEFINITION_VERSION);
		write_tag(
			FONT_DEFINITION_GROUP_TAG, SAMPLE_FONT_NAME, font.data(), int32_t(font.size()), FONT_DEFINITION_VERSION);
		const sample_tag *lists;
		int32_t list_count = get_sample_string_lists(&lists);
		for (int32_t i = 0; i < list_count; ++i) write_sample_local_tag(&lists[i]);
	}

	void TearDown() override
	{
		end_map();
		EngineTagTest::TearDown();
	}

	static void write_interface(const interface_definition &definition)
	{
		std::vector<uint8_t> bytes = write_interface_tag_data(definition);
		write_tag(
			INTERFACE_DEFINITION_GROUP_TAG, "stin", bytes.data(), int32_t(bytes.size()), INTERFACE_DEFINITION_VERSION);
	}

	static bool start_map(void)
	{
		initialize_string_definitions_for_new_map();
		initialize_shapes_for_new_map();
		initialize_fonts_for_new_map();
		return initialize_interface_for_new_map(INTERFACE_DEFINITION_TAG);
	}

	static void end_map(void)
	{
		dispose_interface_for_map();
		dispose_fonts_for_map();
		dispose_shapes_for_map();
		dispose_string_definitions_for_map();
	}

	std::vector<uint8_t> collection;
	std::vector<uint8_t> font;
};
