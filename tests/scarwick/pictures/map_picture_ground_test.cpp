// Height and water pictures on the sample map: a displacement map carries
// the objects standing on the ground with it unless it leaves the markers
// alone, and a water level map measures the media terrain types again.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "scarwick/map_document_fixture.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
// The objects lying on a cell of dry ground, with the cell.
struct ground_object
{
	int16_t index;
	int32_t x, y;
};

std::vector<ground_object> ground_objects(void)
{
	std::vector<ground_object> found;
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			const mesh_cell *cell = get_mesh_cell(x, y);
			if (cell->flags & _mesh_cell_media_flags) continue;
			for (int16_t index = cell->object_list_head; index != NONE; index = get_object(index)->next_object)
				found.push_back({index, x, y});
		}
	return found;
}

// A whole-map picture of the kind with every pixel the same.
windows_bitmap_image even_picture(int16_t kind, uint8_t pixel)
{
	windows_bitmap_image image;
	EXPECT_TRUE(build_map_bitmap_image(kind, -1, -1, &image));
	std::fill(image.pixels.begin(), image.pixels.end(), pixel);
	return image;
}

std::vector<uint16_t> cell_flags(void)
{
	std::vector<uint16_t> flags;
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x) flags.push_back(get_mesh_cell(x, y)->flags);
	return flags;
}
} // namespace

TEST_F(MapDocumentFixture, ADisplacementMapCarriesTheGroundObjectsUnlessItLeavesTheMarkers)
{
	ASSERT_TRUE(open_sample_map_document());
	struct carry_case
	{
		int16_t kind;
		uint8_t pixel;
		bool objects_follow;
	};
	const carry_case cases[] = {
		{_map_bitmap_displacement, 200, true},
		{_map_bitmap_displacement_leaving_markers, 100, false},
		{_map_bitmap_displacement, 150, true},
	};
	int32_t lower, upper;
	get_displacement_bounds(&lower, &upper);
	for (const carry_case &c : cases)
	{
		SCOPED_TRACE(c.kind);
		std::vector<ground_object> objects = ground_objects();
		ASSERT_FALSE(objects.empty());
		std::vector<int32_t> before;
		for (const ground_object &o : objects) before.push_back(get_object(o.index)->location.location.z);
		ASSERT_TRUE(import_map_bitmap_image(c.kind, -1, -1, even_picture(_map_bitmap_displacement, c.pixel)));
		const int32_t ground = lower + (upper - lower) * c.pixel / 256;
		for (size_t n = 0; n < objects.size(); ++n)
		{
			const object_data *object = get_object(objects[n].index);
			EXPECT_EQ(object->location.location.z, c.objects_follow ? ground : before[n]) << objects[n].index;
		}
		ASSERT_NE(before[0], ground);
	}
}

TEST_F(MapDocumentFixture, AWaterLevelMapMeasuresTheMediaTerrainTypesAgain)
{
	ASSERT_TRUE(open_sample_map_document());
	// The sample lake's triangles have media terrain types; a new water level
	// changes how deep they lie, and so their types.
	for (uint8_t pixel : {uint8_t(255), uint8_t(0), uint8_t(140)})
	{
		SCOPED_TRACE(int(pixel));
		std::vector<uint16_t> before = cell_flags();
		ASSERT_TRUE(
			import_map_bitmap_image(_map_bitmap_water_level, -1, -1, even_picture(_map_bitmap_water_level, pixel)));
		std::vector<uint16_t> imported = cell_flags();
		update_all_media_terrain_types();
		EXPECT_EQ(cell_flags(), imported) << "the import measured them already";
		if (pixel != 140)
		{
			EXPECT_NE(imported, before);
		}
	}
}
