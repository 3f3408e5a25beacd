/*
 * Exercises the doubly linked surface lists, the depth buckets that hold them and the memory pool
 * the surfaces come from. Surfaces are allocated from the pool, inserted into a list directly or
 * through the buckets, and the buckets are then merged into one list whose order is compared with
 * the expected one. Lists link the surfaces themselves instead of copying them, so a surface
 * belongs to one chain at a time and lives only as long as the pool's contents.
 */
#include "render/render_surfaces.h"

#include <gtest/gtest.h>

#include <vector>

#include "expect_fatal.h"
#include "render/render.h"

namespace
{
// Starts each test with an initialised, empty pool and disposes of it afterwards; surfaces are not
// freed one by one.
class RenderSurfaces : public testing::Test
{
  protected:
	void SetUp() override
	{
		initialize_render_memory_pool();
		reset_render_memory_pool();
	}
	void TearDown() override
	{
		dispose_render_memory_pool();
	}

	render_surface *new_surface(int32_t depth, int16_t routine = _rasterize_textured_triangle)
	{
		// The block has room for a whole textured triangle, but only the common head is cleared
		// and filled, so tests may not read vertices from it. Clearing leaves both links null
		// before the surface enters a list.
		render_surface *surface = static_cast<render_surface *>(render_malloc(sizeof(textured_triangle_surface)));
		*surface = render_surface{};
		surface->depth = depth;
		surface->routine = routine;
		return surface;
	}

	// The list from first to last, checking the backward links on the way.
	static std::vector<render_surface *> walk(const surface_list &list)
	{
		std::vector<render_surface *> result;
		render_surface *previous = nullptr;
		for (render_surface *s = list.first_surface; s; s = s->next)
		{
			EXPECT_EQ(s->previous, previous);
			result.push_back(s);
			previous = s;
		}
		// For an empty list the loop never runs and previous stays null, so this also demands a
		// null tail.
		EXPECT_EQ(list.last_surface, previous);
		return result;
	}
};

TEST_F(RenderSurfaces, BucketOfADepth)
{
	// A bucket covers 256 units of negative depth: -511 gives 1 and -512 gives 2. Depths of zero
	// or more share bucket 0, and everything from -21760 (85 * 256) on shares bucket 85. INT32_MIN
	// is included because it has no positive counterpart in 32 bits.
	struct
	{
		int32_t depth;
		int16_t bucket;
	} cases[] = {{1000, 0}, {0, 0}, {-255, 0}, {-256, 1}, {-511, 1}, {-512, 2}, {-21759, 84}, {-21760, 85},
		{-30000, 85}, {INT32_MIN, 85}, {INT32_MAX, 0}};
	for (const auto &c : cases) EXPECT_EQ(surface_bucket_index(c.depth), c.bucket) << c.depth;
}

TEST_F(RenderSurfaces, SortedInsertionRunsNearestFirstAndPutsANewcomerBeforeItsEquals)
{
	surface_list list;
	clear_surface_list(&list);
	render_surface *far = new_surface(-900), *near = new_surface(-100), *middle = new_surface(-500);
	render_surface *middle_again = new_surface(-500);
	for (render_surface *s : {far, near, middle, middle_again}) insert_surface(&list, s, true);
	EXPECT_EQ(walk(list), (std::vector<render_surface *>{near, middle_again, middle, far}));

	// At -50 this surface is the nearest of all, so sorted insertion would put it first; passing
	// false must place it last regardless of depth.
	render_surface *appended = new_surface(-50);
	insert_surface(&list, appended, false);
	EXPECT_EQ(walk(list).back(), appended);
}

TEST_F(RenderSurfaces, AppendingLists)
{
	surface_list a, b;
	clear_surface_list(&a);
	clear_surface_list(&b);
	append_surface_list(&a, &b);
	EXPECT_EQ(a.first_surface, nullptr);
	EXPECT_EQ(a.last_surface, nullptr);

	render_surface *one = new_surface(-1), *two = new_surface(-2), *three = new_surface(-3);
	insert_surface(&b, one, false);
	append_surface_list(&a, &b);
	EXPECT_EQ(walk(a), (std::vector<render_surface *>{one}));

	// Joining two filled lists has to set both links at the seam. The walk checks that two points
	// back to one, even though c still names two as its own head, so both lists now share these
	// surfaces.
	surface_list c;
	clear_surface_list(&c);
	insert_surface(&c, two, false);
	insert_surface(&c, three, false);
	append_surface_list(&a, &c);
	EXPECT_EQ(walk(a), (std::vector<render_surface *>{one, two, three}));
	EXPECT_EQ(c.first_surface, two); // the addition's head is left as it was

	// A head without a tail is an inconsistent list, and it is refused on either side of the
	// append: first as the addition, then as the original.
	surface_list broken = {one, nullptr};
	EXPECT_FATAL(append_surface_list(&a, &broken), "addition->last_surface");
	surface_list headless = {one, nullptr};
	EXPECT_FATAL(append_surface_list(&headless, &c), "original->last_surface");
}

TEST_F(RenderSurfaces, BucketsMergeNearestFirstWithSortedBeforePlain)
{
	surface_list *buckets = new_surface_buckets();
	clear_surface_buckets(buckets);
	render_surface *mesh_a = new_surface(-800, _rasterize_landscape_triangle);
	render_surface *mesh_b = new_surface(-1000, _rasterize_landscape_triangle);
	render_surface *model_far = new_surface(-1020), *model_near = new_surface(-770);
	render_surface *sprite_near = new_surface(-10, _rasterize_sprite_rectangle);
	render_surface *forced = new_surface(-900, _rasterize_landscape_triangle);
	// The routine decides the list here: landscape triangles go to the plain list, while textured
	// triangles and sprites are sorted. All depths from -770 to -1020 fall in bucket 3, so only
	// the list kind and the order within it separate them.
	for (render_surface *s : {mesh_a, mesh_b, model_far, model_near, sprite_near}) add_surface_to_buckets(buckets, s);
	// This call overrides the routine's choice, so a landscape triangle at -900 ends up between
	// the models at -770 and -1020.
	add_sorted_surface_to_buckets(buckets, forced);

	surface_list list;
	clear_surface_list(&list);
	merge_surface_buckets(&list, buckets);
	// Bucket 0: the sprite; bucket 3: sorted (near to far), then the plain
	// list in insertion order.
	EXPECT_EQ(walk(list), (std::vector<render_surface *>{sprite_near, model_near, forced, model_far, mesh_a, mesh_b}));
}

TEST_F(RenderSurfaces, OnlyAPlainListMergesAsInserted)
{
	surface_list *buckets = new_surface_buckets();
	clear_surface_buckets(buckets);
	std::vector<render_surface *> inserted;
	// The three depths share bucket 3. Sorting would give -780, -800, -1000, so the expected
	// insertion order proves that no sorting took place.
	for (int32_t depth : {-800, -1000, -780})
	{
		inserted.push_back(new_surface(depth, _rasterize_landscape_triangle));
		add_surface_to_buckets(buckets, inserted.back());
	}
	surface_list list;
	clear_surface_list(&list);
	merge_surface_buckets(&list, buckets);
	EXPECT_EQ(walk(list), inserted);
}

TEST_F(RenderSurfaces, PoolBlocksArePointerAlignedAndTheEndIsFatal)
{
	uint8_t *first = static_cast<uint8_t *>(render_malloc(6)); // warns, served anyway
	uint8_t *second = static_cast<uint8_t *>(render_malloc(4));
	EXPECT_EQ(second - first, RENDER_MEMORY_ALIGNMENT);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(render_surface), 0u);
	void *empty = render_malloc(0); // warns and does not move the top
	EXPECT_EQ(render_malloc(4), empty);

	// A reset moves the top back to the start of the same memory, so the first address is handed
	// out again and older blocks are overwritten.
	reset_render_memory_pool();
	EXPECT_EQ(render_malloc(8), first);
	// With the 8 bytes already taken, this brings the top to RENDER_MEMORY_POOL_SIZE - 8. Another
	// 8 would reach the size exactly, and that is fatal too because the top must stay strictly
	// below it.
	render_malloc(RENDER_MEMORY_POOL_SIZE - 16); // ends one block before the end
	EXPECT_FATAL(render_malloc(8), "top_of_render_memory_pool<.*");
	// A request this large would overflow a 32-bit sum with the current top, and must still fail
	// the same check instead of wrapping to a small value.
	EXPECT_FATAL(render_malloc(INT32_MAX - 3), "top_of_render_memory_pool<.*");
}
} // namespace
