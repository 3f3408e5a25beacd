// Maps for the tests of the map pictures: a flat map of columns x rows
// submeshes over a landscape collection of as many tiles (made with the
// engine's own writers), opened through the engine's new-map path. Message
// boxes are recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/shape_caches.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh_fixture.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_message_box.h"
#include "scarwick/pictures/shadow_map_utils.h"

inline int32_t tiles(void)
{
	return (get_mesh_width() / 32) * (get_mesh_height() / 32);
}

// Every colour (0) or shadow (1) tile's pixels, one after the other.
inline std::vector<uint8_t> tile_pixels(int32_t which)
{
	std::vector<uint8_t> pixels;
	for (int32_t n = 0; n < tiles(); ++n)
	{
		const uint8_t *tile = which ? get_mesh_shadow_tile(n) : get_mesh_texture_tile(n);
		EXPECT_NE(tile, nullptr) << n;
		if (tile) pixels.insert(pixels.end(), tile, tile + 65536);
	}
	return pixels;
}

inline std::vector<mesh_cell> cells(void)
{
	const mesh_cell *first = get_mesh_cells();
	return std::vector<mesh_cell>(first, first + get_mesh_width() * get_mesh_height());
}

// The file the test's file dialog answers with.
inline std::string &chosen_path(void)
{
	static std::string path;
	return path;
}

inline bool choose_path(const platform_file_dialog_request *, char *path, size_t size)
{
	if (chosen_path().size() >= size) return false;
	std::strcpy(path, chosen_path().c_str());
	return true;
}

class MapPicturesTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		messages().clear();
		set_platform_message_box_hook(record_message);
		forget_landscape_changes();
		set_displacement_bounds(DEFAULT_LOWER_DISPLACEMENT_BOUND, DEFAULT_UPPER_DISPLACEMENT_BOUND);
	}

	void TearDown() override
	{
		if (open) close_map();
		set_shape_cache_memory(0, 0);
		forget_landscape_changes();
		set_platform_message_box_hook(nullptr);
		// The bounds are the editor's for the whole run, not the map's.
		set_displacement_bounds(DEFAULT_LOWER_DISPLACEMENT_BOUND, DEFAULT_UPPER_DISPLACEMENT_BOUND);
		MeshTest::TearDown();
	}

	static std::vector<std::string> &messages()
	{
		static std::vector<std::string> texts;
		return texts;
	}

	static int record_message(void *, const char *text, const char *caption, int)
	{
		messages().push_back(std::string(caption) + ": " + text);
		return _message_box_ok;
	}

	// A flat map of columns x rows submeshes with a landscape of its own.
	static tag new_picture_map(const char *name, int16_t columns, int16_t rows)
	{
		tag media_tag = write_media_tag();
		tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, name, MESH_DEFINITION_VERSION);
		EXPECT_NE(index, NONE);
		EXPECT_EQ(write_sample_landscape(name, columns, rows), tag_file_get_subgroup_tag(index)) << name;
		EXPECT_TRUE(create_mesh_tag(index, media_tag, columns, rows));
		return tag_file_get_subgroup_tag(index);
	}

	static std::vector<uint8_t> stored_landscape(tag landscape)
	{
		tag_index index = tag_file_find(COLLECTION_GROUP_TAG, landscape);
		std::vector<uint8_t> bytes(size_t(tag_file_get_size(index)));
		EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
		return bytes;
	}
};
