// A fixture for geometry and model definitions: an application folder of its
// own with the shapes, geometry and model groups ready for a map, and the
// sample hut's art and collection reference (two permutations) written as
// local tags. Tests write hut geometries and models, often damaged, over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/graphics/shapes.h"
#include "engine/data/world.h"
#include "engine/data/engine_tag_fixture.h"
#include "sample_data.h"

class ModelTagTest : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		static bool started = []
		{
			initialize_world_math();
			initialize_shapes();
			initialize_model_definitions();
			initialize_geometry_definitions();
			return true;
		}();
		(void)started;
		initialize_shapes_for_new_map();
		initialize_model_definitions_for_new_map();
		initialize_geometry_definitions_for_new_map();
		if (!hut_art) return;

		std::vector<uint8_t> art = write_collection_tag_data(make_sample_hut_collection());
		write_tag(
			COLLECTION_GROUP_TAG, SAMPLE_HUT_NAME, art.data(), int32_t(art.size()), COLLECTION_DEFINITION_VERSION);
		collection_reference_definition colors = {};
		colors.collection_tag = subgroup_tag_from_name(SAMPLE_HUT_NAME);
		colors.permutation_count = 2;
		colors.permutations[1][0] = {60000, 1000, 1000, 0};
		std::vector<uint8_t> reference = write_collection_reference_tag_data(colors);
		write_tag(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_HUT_NAME, reference.data(), int32_t(reference.size()),
			COLLECTION_REFERENCE_DEFINITION_VERSION);
	}

	void TearDown() override
	{
		dispose_model_definitions_for_map();
		dispose_geometry_definitions_for_map();
		dispose_shapes_for_map();
		EngineTagTest::TearDown();
	}

	// Off for tests that build the sample folder, which carries its own.
	bool hut_art = true;

	static tag hut_reference_tag(void)
	{
		return subgroup_tag_from_name(SAMPLE_HUT_NAME);
	}

	static tag write_geometry(
		const char *name, const std::vector<uint8_t> &data, int16_t version = GEOMETRY_DEFINITION_VERSION)
	{
		write_tag(GEOMETRY_DEFINITION_GROUP_TAG, name, data.data(), int32_t(data.size()), version);
		return subgroup_tag_from_name(name);
	}

	static tag write_model(
		const char *name, const std::vector<uint8_t> &data, int16_t version = MODEL_DEFINITION_VERSION)
	{
		write_tag(MODEL_DEFINITION_GROUP_TAG, name, data.data(), int32_t(data.size()), version);
		return subgroup_tag_from_name(name);
	}

	// Big-endian fields of written tag data.
	static void put_be16(std::vector<uint8_t> &data, size_t offset, int32_t value)
	{
		data[offset] = uint8_t(uint32_t(value) >> 8);
		data[offset + 1] = uint8_t(value);
	}

	static void put_be32(std::vector<uint8_t> &data, size_t offset, int64_t value)
	{
		for (int i = 0; i < 4; ++i) data[offset + size_t(i)] = uint8_t(uint64_t(value) >> (24 - 8 * i));
	}

	static int16_t get_be16(const std::vector<uint8_t> &data, size_t offset)
	{
		return int16_t(uint16_t(data[offset] << 8 | data[offset + 1]));
	}

	static int32_t get_be32(const std::vector<uint8_t> &data, size_t offset)
	{
		return int32_t(uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 |
			uint32_t(data[offset + 2]) << 8 | data[offset + 3]);
	}
};
