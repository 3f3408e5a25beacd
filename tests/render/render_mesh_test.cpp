// The mesh's landscape triangles: how many each block's detail word gives
// and which lie under media, the texture coordinates, the vertices they
// share, the window's edge, and maps without level-of-detail data.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/graphics/editor_services.h"
#include "engine/map/mesh_lod.h"
#include "engine/camera/observer.h"
#include "rasterizer_fixture.h"
#include "render/render_clip.h"
#include "render/render_scene.h"
#include "render_frame_fixture.h"

namespace
{
// World units to a cell side. The eye position 100 * CELL + 256 = 51456 therefore lies in the
// middle of cell 100, not on a grid line.
constexpr int32_t CELL = 512;
// The eye at cell (100, 100) facing east: the window's origin is (98, 68).
constexpr int32_t ORIGIN_X = 98, ORIGIN_Y = 68;
// A block well inside the region.
constexpr int32_t BLOCK_X = 128, BLOCK_Y = 98;

// Runs one frame as far as the mesh's surface list, leaving the view and region in members so that
// a test can compare the triangles with the region they came from. A test picks its map and detail
// words before calling draw().
class MeshDrawTest : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		// The preferences outlive a single test, so the value is kept here and put back in
		// TearDown; otherwise the detail setting would leak into later tests.
		saved_reduced_lod = get_view_preferences()->reduced_lod;
	}

	void TearDown() override
	{
		get_view_preferences()->reduced_lod = saved_reduced_lod;
		RenderMapTest::TearDown();
	}

	// Sets every block's detail word.
	static void fill_lod_words(uint16_t word)
	{
		int32_t count = 0;
		// Existing data is reused and storage is allocated only when there is none. A failed
		// assertion leaves only this helper, not the calling test.
		if (!get_mesh_lod_data(&count))
		{
			ASSERT_TRUE(allocate_mesh_lod_data());
		}
		uint16_t *words = get_mesh_lod_data(&count);
		ASSERT_NE(words, nullptr);
		std::fill(words, words + count, word);
	}

	static void set_lod_word(int32_t x, int32_t y, uint16_t word)
	{
		int32_t count = 0;
		// One word serves a block of 2 by 2 cells, stored row by row: block (128, 98) is word 49 *
		// (width / 2) + 64. The data must already exist, so fill_lod_words comes first.
		get_mesh_lod_data(&count)[(y / 2) * (get_mesh_width() / 2) + x / 2] = word;
	}

	// The mesh's triangles of one frame, in bucket order.
	std::vector<landscape_triangle_surface *> draw(int16_t rasterizer_code = _rasterizer_software)
	{
		// Every frame starts from an emptied pool, so treat the region, buckets and triangles of
		// an earlier draw as stale.
		reset_render_memory_pool();
		view = make_view(screen.bitmap, 100 * CELL + 256, 100 * CELL + 256, 4096, 0, int16_t(OBSERVER_START_PITCH));
		// Set before draw_mesh because the texture coordinates differ between the software and
		// hardware rasterizers.
		view.rasterizer_code = rasterizer_code;
		build_view_transform(&view);
		region = find_visible_mesh_region(&view);
		view.surface_buckets = new_surface_buckets();
		clear_surface_buckets(view.surface_buckets);
		draw_mesh(&view, region);
		surface_list list = {};
		merge_surface_buckets(&list, view.surface_buckets);
		std::vector<landscape_triangle_surface *> triangles;
		for_each_surface(&list,
			[&](render_surface *surface)
			{
				EXPECT_EQ(surface->shape, _surface_shape_triangle);
				EXPECT_EQ(surface->routine, _rasterize_landscape_triangle);
				// The list links surfaces by their common head; the shape checked above says that
				// the whole record is a landscape triangle.
				triangles.push_back(reinterpret_cast<landscape_triangle_surface *>(surface));
			});
		return triangles;
	}

	test_screen screen{640, 416, _bitmap_encoding_555};
	view_data view = {};
	mesh_region *region = nullptr;
	int32_t saved_reduced_lod = 1;
};

// With reduced detail, a block with no split edge is two triangles. Otherwise it is a fan: an
// unsplit edge gives one triangle, a split edge up to two halves, one for each open corner. 0x00F1
// splits one edge with all corners open, 3 + 2 = 5; 0x0021 opens one of that edge's corners, 3 + 1
// = 4. Full detail treats all edges as split, 4 * 2 = 8.
TEST_F(MeshDrawTest, TrianglesOfABlockByItsDetailWord)
{
	open_flat_map("large", 8);
	struct row
	{
		const char *name;
		bool reduced_lod;
		uint16_t word;
		int32_t triangles, under_media;
	};
	const row rows[] = {
		{"flat: two triangles", true, 0x0000, 2, 0},
		{"flat under media", true, 0x0100, 2, 2},
		{"flat ignores the half bits", true, 0x00F0, 2, 0},
		{"top edge split, every corner open", true, 0x00F1, 5, 0},
		{"top edge split, only corner 1 open", true, 0x0021, 4, 0},
		{"left edge split, its halves under media", true, 0xC0F8, 5, 2},
		{"full detail, nothing open", false, 0x0000, 0, 0},
		{"full detail, every half", false, 0x00F0, 8, 0},
		{"full detail, one half under media", false, 0x01F0, 8, 1},
		{"full detail, all under media", false, 0xFFFF, 8, 8},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		// The blank word depends on the mode: zero draws nothing at full detail but two triangles
		// with reduced detail, where the edge flags with no open corner are needed instead.
		get_view_preferences()->reduced_lod = r.reduced_lod;
		// Every other block draws nothing.
		fill_lod_words(r.reduced_lod ? _mesh_lod_edge_flags : 0);
		set_lod_word(BLOCK_X, BLOCK_Y, r.word);
		std::vector<landscape_triangle_surface *> triangles = draw();
		ASSERT_EQ(int32_t(triangles.size()), r.triangles);
		int32_t under_media = 0;
		// Two triangles mean the undivided block, which has no centre vertex to check.
		bool split = r.triangles != 2;
		for (landscape_triangle_surface *triangle : triangles)
		{
			under_media += (triangle->head.flags & _surface_first_pass_flag) != 0;
			EXPECT_EQ(triangle->shade, 0);
			// A surface's depth is that of its nearest vertex, so the minimum is gathered over all
			// three.
			int32_t depth = INT32_MAX;
			for (const triangle_vertex_entry &entry : triangle->vertices)
			{
				EXPECT_GE(entry.vertex->identity_a, BLOCK_X);
				EXPECT_LE(entry.vertex->identity_a, BLOCK_X + 2);
				EXPECT_GE(entry.vertex->identity_b, BLOCK_Y);
				EXPECT_LE(entry.vertex->identity_b, BLOCK_Y + 2);
				depth = std::min<int32_t>(depth, entry.vertex->view_z);
			}
			EXPECT_EQ(triangle->head.depth, depth);
			// Fans share the block's centre vertex.
			if (split)
			{
				EXPECT_EQ(triangle->vertices[0].vertex->identity_a, BLOCK_X + 1);
				EXPECT_EQ(triangle->vertices[0].vertex->identity_b, BLOCK_Y + 1);
				EXPECT_EQ(triangle->vertices[0].vertex, triangles[0]->vertices[0].vertex);
			}
		}
		EXPECT_EQ(under_media, r.under_media);
	}
}

TEST_F(MeshDrawTest, FrontFacesSurviveClippingAndVerticesAreShared)
{
	open_flat_map("large", 8);
	get_view_preferences()->reduced_lod = false;
	fill_lod_words(0x00F0);
	std::vector<landscape_triangle_surface *> triangles = draw();
	ASSERT_FALSE(triangles.empty());
	// Each mesh vertex is made once: equal identities are the same vertex.
	for (landscape_triangle_surface *triangle : triangles)
		for (const triangle_vertex_entry &entry : triangle->vertices)
		{
			const render_vertex *v = entry.vertex;
			// The cache is indexed by row, then column, from the region's origin: with origin (98,
			// 68), vertex (99, 69) sits at one full row width plus 1.
			EXPECT_EQ(region->vertex_cache[(v->identity_b - region->origin_y) * MAXIMUM_MESH_REGION_WIDTH +
						  (v->identity_a - region->origin_x)],
				v);
		}
	surface_list list = {};
	// The list inside draw() is gone by now, so the same triangles are linked again for clipping,
	// which marks the rejected ones in their heads.
	for (landscape_triangle_surface *triangle : triangles) insert_surface(&list, &triangle->head, false);
	clip_surfaces(&view, &list);
	// Flat ground seen from above faces the eye: a triangle is excluded only
	// for lying off the screen or behind the eye, never for its winding.
	int32_t kept = 0;
	for (landscape_triangle_surface *triangle : triangles)
	{
		if (!(triangle->head.flags & _surface_excluded_flag))
		{
			++kept;
			continue;
		}
		// A bit left in common is set on all three vertices: flags 0x01, 0x05 and 0x01 leave 0x01,
		// while 0x01, 0x04 and 0x10 leave nothing.
		uint16_t common = 0x55, any = 0;
		for (const triangle_vertex_entry &entry : triangle->vertices)
		{
			common &= entry.vertex->flags;
			any |= entry.vertex->flags;
		}
		EXPECT_TRUE(common || (any & _vertex_unprojectable_flag))
			<< triangle->vertices[0].vertex->identity_a << ", " << triangle->vertices[0].vertex->identity_b;
	}
	// Without this floor the loop would also pass if clipping had excluded every triangle.
	EXPECT_GT(kept, 500);
}

TEST_F(MeshDrawTest, SoftwareTextureCoordinatesCountCellsFromTheRegion)
{
	open_flat_map("large", 8);
	get_view_preferences()->reduced_lod = false;
	fill_lod_words(0x00F0);
	std::vector<landscape_triangle_surface *> triangles = draw();
	ASSERT_EQ(region->left, ORIGIN_X);
	ASSERT_EQ(region->first_row, ORIGIN_Y);
	bool first_block_seen = false;
	for (landscape_triangle_surface *triangle : triangles)
	{
		EXPECT_EQ(triangle->texture_block, 0);
		for (const triangle_vertex_entry &entry : triangle->vertices)
		{
			// For example, vertex (129, 99) gets u = 31 and v = 31.
			EXPECT_EQ(entry.u, entry.vertex->identity_a - ORIGIN_X);
			EXPECT_EQ(entry.v, entry.vertex->identity_b - ORIGIN_Y);
			if (entry.vertex->identity_a == ORIGIN_X && entry.vertex->identity_b == ORIGIN_Y)
			{
				first_block_seen = true;
				EXPECT_EQ(entry.u, 0);
				EXPECT_EQ(entry.v, 0);
			}
		}
	}
	EXPECT_TRUE(first_block_seen);
}

TEST_F(MeshDrawTest, HardwareTextureCoordinatesRunInSixCellBlocks)
{
	open_flat_map("large", 8);
	get_view_preferences()->reduced_lod = false;
	// Zero draws nothing at full detail, so the block set next supplies all the triangles.
	fill_lod_words(0);
	set_lod_word(BLOCK_X, BLOCK_Y, 0x00F0);
	std::vector<landscape_triangle_surface *> triangles = draw(_rasterizer_direct3d);
	ASSERT_EQ(triangles.size(), 8u);
	// Block (128, 98): 128 mod 6 = 2, 98 mod 6 = 2; texture block (21, 16).
	for (landscape_triangle_surface *triangle : triangles)
	{
		// 128 / 6 = 21 goes in the low byte and 98 / 6 = 16 in the next. Blocks start on even
		// cells and six is even, so a block never straddles two texture blocks.
		EXPECT_EQ(triangle->texture_block, 21 | (16 * 256));
		for (const triangle_vertex_entry &entry : triangle->vertices)
		{
			// One step is 8192, and the added 1 shifts the cells one step in from the texture's
			// edge: column 128 gives 3 * 8192 = 24576, column 130 gives 40960.
			EXPECT_EQ(entry.u, 2 * 8192 + 8192 * (entry.vertex->identity_a - BLOCK_X + 1));
			EXPECT_EQ(entry.v, 2 * 8192 + 8192 * (entry.vertex->identity_b - BLOCK_Y + 1));
		}
	}
}

TEST_F(MeshDrawTest, ABlockRowReachingTheWindowsEdgeIsSkipped)
{
	open_flat_map("large", 8);
	get_view_preferences()->reduced_lod = false;
	fill_lod_words(0x00F0);
	// The steps of draw() are repeated here because the region has to be altered between finding
	// it and drawing it.
	reset_render_memory_pool();
	view = make_view(screen.bitmap, 100 * CELL + 256, 100 * CELL + 256, 4096, 0, int16_t(OBSERVER_START_PITCH));
	build_view_transform(&view);
	region = find_visible_mesh_region(&view);
	// Row 69's span now ends at the window's column 62: rounded out, block
	// row 68 reaches column 64 of the window.
	region->rows[1].end = int16_t(ORIGIN_X + 62);
	view.surface_buckets = new_surface_buckets();
	clear_surface_buckets(view.surface_buckets);
	draw_mesh(&view, region);
	surface_list list = {};
	merge_surface_buckets(&list, view.surface_buckets);
	int32_t in_row_68 = 0, in_row_70 = 0;
	for_each_surface(&list,
		[&](render_surface *surface)
		{
			// Every block is fully subdivided, so vertex 0 is its centre, one row below the
			// block's first: 69 for block row 68, 71 for block row 70.
			const render_vertex *centre = reinterpret_cast<landscape_triangle_surface *>(surface)->vertices[0].vertex;
			in_row_68 += centre->identity_b == ORIGIN_Y + 1;
			in_row_70 += centre->identity_b == ORIGIN_Y + 3;
		});
	EXPECT_EQ(in_row_68, 0);
	EXPECT_EQ(in_row_70, 8 * 31); // 31 blocks of the next row: columns 98 ... 160
	// The block row's vertices were never made.
	EXPECT_EQ(region->vertex_cache[0], nullptr);
}

TEST_F(MeshDrawTest, AMapWithoutDetailDataIsDrawnAtFullSubdivision)
{
	tag map = new_map("without detail", 8, 8);
	std::vector<uint8_t> bytes = stored_map(map);
	mesh_header header = stored_header(bytes);
	// Clearing the size in the stored header before the map is restored makes it open without
	// detail words. fill_lod_words must not be called in this test, as it would allocate them.
	header.lod_size = 0;
	put_stored_header(&bytes, header);
	restore_map(map, bytes);
	ASSERT_TRUE(open_map(map));
	int32_t count = 0;
	ASSERT_EQ(get_mesh_lod_data(&count), nullptr);

	// Reduced detail is asked for on purpose: with no words to consult, the block must still give
	// all eight halves.
	get_view_preferences()->reduced_lod = true;
	std::vector<landscape_triangle_surface *> triangles = draw();
	int32_t in_block = 0;
	for (landscape_triangle_surface *triangle : triangles)
	{
		const render_vertex *centre = triangle->vertices[0].vertex;
		// Nothing blanks the other blocks here, so the triangles are picked out by their centre
		// vertex.
		in_block += centre->identity_a == BLOCK_X + 1 && centre->identity_b == BLOCK_Y + 1;
	}
	EXPECT_EQ(in_block, 8);
}

TEST_F(MeshDrawTest, ASmallMeshDrawsInsideItself)
{
	open_flat_map("small", 1);
	get_view_preferences()->reduced_lod = false;
	fill_lod_words(0x00F0);
	reset_render_memory_pool();
	// Four facings a quarter turn apart, from the corner point (16, 16), must all give the same
	// count.
	for (angle facing : {angle(0), angle(0x4000), angle(0x8000), angle(0xC000)})
	{
		view = make_view(screen.bitmap, 16 * CELL, 16 * CELL, 4096, facing, int16_t(OBSERVER_START_PITCH));
		build_view_transform(&view);
		region = find_visible_mesh_region(&view);
		view.surface_buckets = new_surface_buckets();
		clear_surface_buckets(view.surface_buckets);
		draw_mesh(&view, region);
		surface_list list = {};
		merge_surface_buckets(&list, view.surface_buckets);
		int32_t triangles = 0;
		for_each_surface(&list,
			[&](render_surface *surface)
			{
				++triangles;
				for (const triangle_vertex_entry &entry :
					reinterpret_cast<landscape_triangle_surface *>(surface)->vertices)
				{
					EXPECT_LT(entry.vertex->identity_a, 32);
					EXPECT_LT(entry.vertex->identity_b, 32);
				}
			});
		// That is 1800 triangles. A sixteenth block in a row would need vertex 32, which the
		// checks above rule out.
		EXPECT_EQ(triangles, 15 * 15 * 8) << facing; // 15 block rows of 15 blocks
		reset_render_memory_pool();
	}
}
}
