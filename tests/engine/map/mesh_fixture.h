// Maps for the tests: each test works in an application folder of its own
// (see engine_tag_fixture.h) with the map modules started, and makes its maps
// with the engine's own writers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/data/engine_tag_fixture.h"
#include "sample_map.h"

class MeshTest : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		initialize_sample_map_modules();
	}

	void TearDown() override
	{
		if (open) close_sample_map();
		EngineTagTest::TearDown();
	}

	// The sample water (a media and its collection reference) over a small
	// landscape collection of its own, made once per test.
	static tag write_media_tag(void)
	{
		tag media = tag_file_find(MEDIA_DEFINITION_GROUP_TAG, subgroup_tag_from_name(SAMPLE_MEDIA_NAME)) == NONE
			? write_sample_media(write_sample_landscape("water colours", 1, 1))
			: subgroup_tag_from_name(SAMPLE_MEDIA_NAME);
		EXPECT_NE(media, tag(NONE));
		return media;
	}

	// A new flat map of width x height units, not opened, with a landscape
	// collection of its own id.
	static tag new_map(const char *name, int16_t width, int16_t height)
	{
		tag media_tag = write_media_tag();
		tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, name, MESH_DEFINITION_VERSION);
		EXPECT_NE(index, NONE);
		EXPECT_EQ(write_sample_landscape(name, 1, 1), tag_file_get_subgroup_tag(index)) << name;
		EXPECT_TRUE(create_mesh_tag(index, media_tag, width, height));
		return tag_file_get_subgroup_tag(index);
	}

	bool open_map(tag mesh_tag)
	{
		if (open) close_map();
		open = open_sample_map(mesh_tag);
		return open;
	}

	void close_map()
	{
		close_sample_map();
		open = false;
	}

	// The whole stored tag: the store's 64-byte header, then the tag's data.
	static std::vector<uint8_t> stored_map(tag mesh_tag)
	{
		tag_index index = tag_file_find(MESH_DEFINITION_GROUP_TAG, mesh_tag);
		std::vector<uint8_t> bytes(size_t(tag_file_get_size(index)));
		EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
		return bytes;
	}

	// Rewrites the stored tag whole (with the given version).
	static void restore_map(tag mesh_tag, const std::vector<uint8_t> &bytes, int16_t version = MESH_DEFINITION_VERSION)
	{
		tag_index index = tag_file_find(MESH_DEFINITION_GROUP_TAG, mesh_tag);
		ASSERT_TRUE(tag_file_replace_data(&index, version, int32_t(bytes.size()), bytes.data()));
	}

	static mesh_header stored_header(const std::vector<uint8_t> &bytes)
	{
		mesh_header header;
		std::memcpy(&header, bytes.data(), sizeof(header));
		byte_swap_data("mesh header", &header, sizeof(header), 1, mesh_header_bs_data);
		return header;
	}

	static void put_stored_header(std::vector<uint8_t> *bytes, mesh_header header)
	{
		byte_swap_data("mesh header", &header, sizeof(header), 1, mesh_header_bs_data);
		std::memcpy(bytes->data(), &header, sizeof(header));
	}

	bool open = false;
};
