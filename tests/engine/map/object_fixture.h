// World objects on a small flat map: the sample sprite's collection and
// physics loaded, and a check of the per-cell lists against a walk of every
// object.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh_fixture.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "sample_data.h"
#include "sample_map.h"

class ObjectTest : public MeshTest
{
  public:
	enum
	{
		STANDING_SEQUENCE = 0,
		WALKING_SEQUENCE = 1,
		MAP_UNITS = 2 // 64 x 64 cells
	};

	void SetUp() override
	{
		MeshTest::SetUp();
		install_object_owner_hooks(nullptr);
		ASSERT_TRUE(write_sample_sprite_tags());
		ASSERT_TRUE(open_map(new_map("objects", MAP_UNITS, MAP_UNITS)));
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x) get_mesh_cell(x, y)->height = 0;
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		ASSERT_TRUE(load_sample_sprite(&collection, &definition));
	}

  public:
	// An object of the sample sprite standing at the point, showing `sequence`
	// (NONE: no shape set).
	int16_t place(int32_t x, int32_t y, int32_t z, int16_t sequence = STANDING_SEQUENCE, uint32_t flags = 0,
		int16_t owner = _object_is_scenery, world_vector3d velocity = {0, 0, 0})
	{
		new_object_data request;
		std::memset(&request, 0, sizeof(request));
		request.definition = definition;
		request.owner = owner;
		request.owner_index = int16_t(NONE);
		request.scale = OBJECT_FACTOR_ONE;
		request.location.location = {x, y, z};
		request.location.velocity = velocity;
		request.collection = collection;
		int16_t index = new_object(&request);
		EXPECT_NE(index, NONE);
		if (index == NONE) return index;
		if (sequence != NONE) set_object_shape(index, sequence, SHAPE_RATE_ONE, 0, 0, 0);
		get_object(index)->flags |= flags;
		return index;
	}

	// The map's media coverage over the whole of cells first..last (both
	// corners included) and nowhere else, as a reflection picture black over
	// those cells writes it.
	static void cover_cells_with_media(int32_t first_x, int32_t first_y, int32_t last_x, int32_t last_y)
	{
		const int32_t width = get_mesh_width() * MEDIA_COVERAGE_TEXELS_PER_CELL,
					  height = get_mesh_height() * MEDIA_COVERAGE_TEXELS_PER_CELL;
		std::vector<uint8_t> covered(size_t(width) * size_t(height), 0);
		for (int32_t y = first_y * MEDIA_COVERAGE_TEXELS_PER_CELL; y < (last_y + 1) * MEDIA_COVERAGE_TEXELS_PER_CELL;
			 ++y)
			for (int32_t x = first_x * MEDIA_COVERAGE_TEXELS_PER_CELL;
				 x < (last_x + 1) * MEDIA_COVERAGE_TEXELS_PER_CELL; ++x)
				covered[size_t(y) * size_t(width) + size_t(x)] = 1;
		std::vector<uint16_t> region = encode_media_coverage_region(covered.data(), width, height);
		ASSERT_TRUE(set_mesh_media_coverage(region.data(), int32_t(region.size())));
	}

	// Every object not attached to another is in exactly the list of the
	// cell under it, once; every list entry is such an object; attached
	// objects are in no list.
  protected:
	static ::testing::AssertionResult lists_match_objects(void)
	{
		data_array *objects = get_object_data_array();
		std::map<int16_t, int32_t> listed;
		int32_t width = get_mesh_width();
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < width; ++x)
				for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = get_object(i)->next_object)
				{
					const object_data *object = get_object_if_used(i);
					if (!object) return ::testing::AssertionFailure() << "free slot #" << i << " is listed";
					if (listed.count(i)) return ::testing::AssertionFailure() << "object #" << i << " is listed twice";
					if (listed.size() > size_t(MAXIMUM_OBJECTS_PER_MAP))
						return ::testing::AssertionFailure() << "a list loops";
					listed[i] = y * width + x;
				}
		for (int32_t i = 0; i < objects->count; ++i)
		{
			const object_data *object = get_object_if_used(int16_t(i));
			if (!object) continue;
			bool attached = object->flags & _object_parasitic_flag;
			int32_t cell = (object->location.location.y >> 9) * width + (object->location.location.x >> 9);
			if (attached && listed.count(int16_t(i)))
				return ::testing::AssertionFailure() << "attached object #" << i << " is listed";
			if (!attached && (!listed.count(int16_t(i)) || listed[int16_t(i)] != cell))
				return ::testing::AssertionFailure() << "object #" << i << " is not in the list of its cell";
		}
		// Each cell's count of units is that of the units in its list, and
		// its first unit the first of them.
		const mesh_cell_units *cell_units = get_mesh_cell_units();
		if (!cell_units) return ::testing::AssertionFailure() << "no unit counts";
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < width; ++x)
			{
				int32_t units = 0;
				int16_t first = int16_t(NONE);
				for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = get_object(i)->next_object)
					if (get_object(i)->owner == _object_is_unit)
					{
						if (!units++) first = i;
					}
				const mesh_cell_units &counted = cell_units[y * width + x];
				if (counted.count != units || counted.first_object_index != first)
					return ::testing::AssertionFailure()
						<< "cell (" << x << "," << y << ") counts " << counted.count << " units from #"
						<< counted.first_object_index << ", its list holds " << units << " from #" << first;
			}
		return ::testing::AssertionSuccess();
	}

	int16_t collection = int16_t(NONE);
	int16_t definition = int16_t(NONE);
};
