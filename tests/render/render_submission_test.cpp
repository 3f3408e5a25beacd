/*
 * Checks the path by which effects hand sprites and map stamps to the renderer. The first two
 * tests compare the projection arithmetic with the renderer's point transform and with worked
 * screen positions, using views filled in by hand. The frame tests submit records to a view that
 * owns a fresh set of surface buckets, then walk the resulting lists to see where each record
 * landed and what its fields became. Those tests need the render memory pool running before they
 * submit anything.
 */
#include "render/render_submission.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render/render.h"

namespace
{
// A view turned by `m` (2.14 fixed point, as the renderer keeps it) at `eye`.
view_data turned_view(const std::array<int16_t, 9> &m, world_point3d eye)
{
	// Everything but the rotation and the eye stays zero, so this view suits rotation checks only;
	// its projection scale is 0.
	view_data view = {};
	std::copy(m.begin(), m.end(), view.rotation.m);
	view.eye.location = eye;
	return view;
}

// The effects' projection and the renderer's own point transform are one
// computation: a copy whose rounding drifted would show here.
TEST(RenderSubmission, RotationAgreesWithTheRenderersPointTransform)
{
	struct rotation_case
	{
		const char *name;
		std::array<int16_t, 9> m;
		world_point3d eye, point;
	};
	const rotation_case cases[] = {
		{"identity", {16384, 0, 0, 0, 16384, 0, 0, 0, 16384}, {1000, 2000, 300}, {1500, 1700, 100}},
		{"quarter turn", {0, 16384, 0, -16384, 0, 0, 0, 0, 16384}, {0, 0, 0}, {-700, 900, 40}},
		{"tilted", {11585, -8192, 5793, 11585, 8192, -5793, 0, 11585, 11585}, {5120, 5120, 1024}, {4000, 6000, 0}},
		{"negative offsets round down", {16383, 3, -5, -7, 16383, 11, 13, -17, 16383}, {3, 5, 7}, {-2, -9, -1}},
	};
	for (const rotation_case &c : cases)
	{
		view_data view = turned_view(c.m, c.eye);
		int16_t expected[3];
		transform_world_point(&view, &c.point, expected, false);
		// Each coordinate is widened before the subtraction, so the difference is taken in 64
		// bits. The last case gives the offsets -5, -14 and -8, all negative, which is where
		// rounding down and truncating part ways.
		int64_t dx = int64_t(c.point.x) - c.eye.x, dy = int64_t(c.point.y) - c.eye.y, dz = int64_t(c.point.z) - c.eye.z;
		for (int k = 0; k < 3; ++k)
			EXPECT_EQ(int16_t(rotate_component(&view, k, dx, dy, dz)), expected[k]) << c.name << " component " << k;
	}
}

TEST(RenderSubmission, ProjectionTruncatesTowardZeroAndClampsToSixteenBits)
{
	struct projection_case
	{
		int16_t centre_x, centre_y, scale_x, scale_y;
		int64_t x, y, depth;
		int32_t screen_x, screen_y;
	};
	// 2.5 and -2.5 tell truncation from rounding and from flooring.
	const projection_case cases[] = {
		{0, 0, 1, 1, 5, 5, -2, 2, -2},
		{0, 0, 1, 1, -5, -5, -2, -2, 2},
		{320, 208, 2, 3, -100, 60, -300, 319, 207},
		{320, 208, 256, 256, 0, 0, -50, 320, 208},
	};
	for (const projection_case &c : cases)
	{
		view_data view = {};
		view.centre_x = c.centre_x;
		view.centre_y = c.centre_y;
		view.projection_scale_x = c.scale_x;
		view.projection_scale_y = c.scale_y;
		// The projection takes the reciprocal of the depth. With x = y = 5 and depth -2, x is
		// subtracted from the centre and gives 2.5, cut to 2, while y is added and gives -2.5, cut
		// to -2. In the third case 320 - 200/300 is 319.33 and 208 - 180/300 is 207.4, hence 319
		// and 207.
		float k = 1.0f / float(c.depth);
		EXPECT_EQ(project_x(&view, c.x, k), c.screen_x) << c.x << " at " << c.depth;
		EXPECT_EQ(project_y(&view, c.y, k), c.screen_y) << c.y << " at " << c.depth;
	}
	// Clamping has to differ from a plain narrowing cast: 40000 would wrap to -25536 and land on
	// the opposite side of the screen.
	const std::pair<int64_t, int16_t> clamps[] = {
		{40000, INT16_MAX}, {-40000, INT16_MIN}, {-32768, -32768}, {32767, 32767}, {-1, -1}};
	for (const auto &[value, clamped] : clamps) EXPECT_EQ(to_int16(value), clamped) << value;
}

// Gives each test a new view whose stamp lists start empty and whose buckets are made after the
// pool is initialised and reset. Disposing of the pool ends the life of the surfaces, so no
// pointer from sorted_bucket may be kept past the test.
class RenderSubmissionFrame : public testing::Test
{
  protected:
	void SetUp() override
	{
		initialize_render_memory_pool();
		reset_render_memory_pool();
		view.surface_buckets = new_surface_buckets();
		clear_surface_buckets(view.surface_buckets);
	}
	void TearDown() override
	{
		dispose_render_memory_pool();
	}

	std::vector<const sprite_rectangle_surface *> sorted_bucket(int32_t depth)
	{
		std::vector<const sprite_rectangle_surface *> found;
		// The buckets form one flat array of lists, SURFACE_LISTS_PER_BUCKET to a bucket, so the
		// bucket index is scaled before the list kind is added.
		const surface_list &list =
			view.surface_buckets[surface_bucket_index(depth) * SURFACE_LISTS_PER_BUCKET + _sorted_surface_list];
		// The cast from the common head to the sprite type relies on the head being the sprite's
		// first member.
		for (const render_surface *s = list.first_surface; s; s = s->next)
			found.push_back(reinterpret_cast<const sprite_rectangle_surface *>(s));
		return found;
	}

	view_data view = {};
};

TEST_F(RenderSubmissionFrame, ASpriteLandsInTheSortedBucketOfItsDepthWithItsBoundsClamped)
{
	struct sprite_case
	{
		int32_t depth;
		int32_t left, top, right, bottom;
		rectangle_surface_bounds bounds;
	};
	// The depths fall in buckets 0 and 35 (9000 / 256), so each case finds exactly one sprite
	// although the buckets are not cleared in between. The second case pushes three edges beyond
	// 16 bits and leaves -5 alone.
	const sprite_case cases[] = {
		{-200, 10, 20, 30, 40, {10, 20, 30, 40, int16_t(RECTANGLE_NO_CLIP_TOP), int16_t(RECTANGLE_NO_CLIP_BOTTOM)}},
		{-9000, -70000, -5, 70000, 90000,
			{INT16_MIN, -5, INT16_MAX, INT16_MAX, int16_t(RECTANGLE_NO_CLIP_TOP), int16_t(RECTANGLE_NO_CLIP_BOTTOM)}},
	};
	for (const sprite_case &c : cases)
	{
		// Filling the upper half of the flags shows that all 32 bits reach the surface, and a
		// shade of 0x8000 shows that it is not taken as a negative 16-bit number.
		sprite_rectangle_submission sprite = {_surface_mirrored_flag | 0xFFFF0000u, c.depth, 3, 17, 2, 5, 0x8000,
			c.left, c.top, c.right, c.bottom, RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
		submit_sprite_rectangle(&view, &sprite);
		std::vector<const sprite_rectangle_surface *> found = sorted_bucket(c.depth);
		ASSERT_EQ(found.size(), 1u) << c.depth;
		const sprite_rectangle_surface *surface = found[0];
		EXPECT_EQ(surface->head.routine, _rasterize_sprite_rectangle);
		EXPECT_EQ(surface->head.shape, _surface_shape_rectangle);
		EXPECT_EQ(surface->head.flags, _surface_mirrored_flag | 0xFFFF0000u);
		EXPECT_EQ(surface->head.depth, c.depth);
		EXPECT_EQ(surface->collection, 3);
		EXPECT_EQ(surface->bitmap_index, 17);
		EXPECT_EQ(surface->color_table, 2);
		EXPECT_EQ(surface->permutation, 5);
		EXPECT_EQ(surface->shade, 0x8000);
		const rectangle_surface_bounds &b = surface->bounds;
		EXPECT_EQ(b.left, c.bounds.left);
		EXPECT_EQ(b.top, c.bounds.top);
		EXPECT_EQ(b.right, c.bounds.right);
		EXPECT_EQ(b.bottom, c.bounds.bottom);
	}
}

TEST_F(RenderSubmissionFrame, StampsGoToTheShadowOrTheLightListNewestFirst)
{
	// The leading bool picks the list: false goes to the shadows, true to the lights. A strength
	// of 0xFFFF would come back as -1 from a signed 16-bit field.
	const volatile_map_stamp_submission stamps[] = {
		{false, 64, 128, 4, 9, 0x4000}, {true, -64, 0, 5, 10, 0xFFFF}, {false, 1, 2, 6, 11, 0x100}};
	for (const volatile_map_stamp_submission &stamp : stamps) submit_volatile_map_stamp(&view, &stamp);

	auto walk = [](void *list)
	{
		std::vector<const volatile_map_stamp *> found;
		for (auto *s = static_cast<const volatile_map_stamp *>(list); s; s = s->next) found.push_back(s);
		return found;
	};
	std::vector<const volatile_map_stamp *> shadows = walk(view.shadow_list), lights = walk(view.light_list);
	ASSERT_EQ(shadows.size(), 2u);
	ASSERT_EQ(lights.size(), 1u);
	// Stamps are pushed at the head, so the third submission precedes the first in the shadow
	// list. The size assertions above must come first, since these entries index the vectors.
	const std::pair<const volatile_map_stamp *, const volatile_map_stamp_submission *> pairs[] = {
		{shadows[0], &stamps[2]}, {shadows[1], &stamps[0]}, {lights[0], &stamps[1]}};
	for (const auto &[stamp, submitted] : pairs)
	{
		EXPECT_EQ(stamp->x, submitted->x);
		EXPECT_EQ(stamp->y, submitted->y);
		EXPECT_EQ(stamp->collection, submitted->collection);
		EXPECT_EQ(stamp->shadow_bitmap_index, submitted->bitmap_index);
		EXPECT_EQ(stamp->strength, submitted->strength);
	}
}
} // namespace
