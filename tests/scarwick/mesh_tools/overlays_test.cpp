// The overlays: projecting world points through the frame's view, the facing
// arrow, numbered marks and labels.
#include <cstring>
#include <vector>

#include "scarwick/mesh_editor_fixture.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/view.h"
#include "engine/interface/interface.h"
#include "scarwick/mesh_tools/overlays.h"

namespace
{
// A view looking along +x from the origin, level, with a plain projection.
view_data straight_view(void)
{
	// The empty braces zero every field not set below, so the projection depends on just the eye,
	// the centre, the scales and the rotation.
	view_data view = {};
	view.eye.location = {0, 0, 0};
	view.centre_x = 320, view.centre_y = 208;
	view.projection_scale_x = 400, view.projection_scale_y = 400;
	// Right, up and depth (negative in front) from world x, y, z.
	const int16_t rotation[9] = {0, 0, -0x4000, -0x4000, 0, 0, 0, 0x4000, 0};
	// Each row of three holds one world axis as right, up and depth, with 0x4000 standing for 1.
	// World x gives depth -1, y gives right -1 and z gives up +1, so a point ahead has negative
	// depth and a positive y lies to the left.
	std::memcpy(view.rotation.m, rotation, sizeof(rotation));
	return view;
}

TEST(OverlayProjection, PointsAheadProjectAboutTheCentre)
{
	view_data view = straight_view();
	overlay_point out;
	world_point3d ahead = {1000, 0, 0};
	project_world_point(&view, &ahead, &out);
	EXPECT_EQ(out.x, 320);
	EXPECT_EQ(out.y, 208);
	// The left and up offsets move the point by scale x offset / depth.
	world_point3d up_left = {1000, 100, 50};
	// Right is -100, up is 50 and depth is -1000, so x moves by 400 * 100 / 1000 = 40 pixels and y
	// by 400 * 50 / 1000 = 20. Screen y grows downwards, so going up subtracts.
	project_world_point(&view, &up_left, &out);
	EXPECT_EQ(out.x, 320 - 40);
	EXPECT_EQ(out.y, 208 - 20);
	// At depth 0 the point projects as if at depth 1.
	world_point3d beside = {0, 1, 0};
	// Depth counts as negative in front, so the substitute depth of +1 lies behind the eye and
	// flips the side: a point one unit to the left lands 400 pixels to the right.
	project_world_point(&view, &beside, &out);
	EXPECT_EQ(out.x, 320 + 400);
}

TEST(OverlayProjection, GlyphsAreDrawnNearerThan30720Only)
{
	view_data view = straight_view();
	world_point3d near_point = {30719, 0, 0}, far_point = {30720, 0, 0};
	EXPECT_TRUE(overlay_point_is_near(&view, &near_point));
	EXPECT_FALSE(overlay_point_is_near(&view, &far_point));
}

// Which pixels of the frame differ from a copy.
int32_t changed_pixels(const bitmap_definition *screen, const std::vector<uint16_t> &before)
{
	int32_t changed = 0;
	for (int16_t y = 0; y < screen->height; ++y)
	{
		// Each row's address is fetched from the bitmap, so nothing here assumes that its rows
		// adjoin in memory. The copy is packed, with pixel (x, y) at y * width + x.
		const uint16_t *row = reinterpret_cast<const uint16_t *>(get_bitmap_pixel_address(screen, 0, y));
		for (int16_t x = 0; x < screen->width; ++x) changed += row[x] != before[size_t(y * screen->width + x)];
	}
	return changed;
}

// Packs the 16-bit pixels row by row without gaps, the layout that changed_pixels and
// restore_screen index into.
std::vector<uint16_t> copy_screen(const bitmap_definition *screen)
{
	std::vector<uint16_t> pixels(size_t(screen->width * screen->height));
	for (int16_t y = 0; y < screen->height; ++y)
		std::memcpy(
			&pixels[size_t(y * screen->width)], get_bitmap_pixel_address(screen, 0, y), size_t(screen->width) * 2);
	return pixels;
}

// The inverse of copy_screen. The pixels must come from a bitmap of the same width and height,
// since the vector's size isn't checked.
void restore_screen(bitmap_definition *screen, const std::vector<uint16_t> &pixels)
{
	for (int16_t y = 0; y < screen->height; ++y)
		std::memcpy(
			get_bitmap_pixel_address(screen, 0, y), &pixels[size_t(y * screen->width)], size_t(screen->width) * 2);
}

class OverlayDrawing : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		MeshEditorFixture::SetUp();
		// A frame has to be rendered before the view and the screen are read, so the overlays are
		// drawn over a real picture.
		render_frame();
		// This is a copy, so pointing its screen at the screen bitmap leaves the renderer's own
		// view alone.
		view = *get_render_view();
		view.screen = get_screen_bitmap(false, nullptr);
		ahead = view.eye.location;
		// 8000 units along the facing is well inside the 30720 limit for glyphs, so marks at this
		// point are drawn.
		ahead.x += cosine(view.eye.facing) * 8000 / TRIG_MAGNITUDE;
		ahead.y += sine(view.eye.facing) * 8000 / TRIG_MAGNITUDE;
		world_point2d ground = {ahead.x, ahead.y};
		// The height is looked up after x and y are final, which puts the point on the ground.
		ahead.z = get_mesh_point_height(&ground, _mesh_height_surface);
	}

	view_data view = {};
	world_point3d ahead = {};
};

// Draws the expected picture with draw_text, puts the frame back, then draws the label and
// compares whole frames. A label that used its text as a format string would not show "%s" as it
// stands.
TEST_F(OverlayDrawing, ALabelIsItsTextAsItIsEvenWithPercentSigns)
{
	std::vector<uint16_t> clean = copy_screen(view.screen);
	const char *text = "a%sb";
	// The text itself, centred in the label's box over the point.
	overlay_point s;
	project_world_point(&view, &ahead, &s);
	rectangle2d bounds, clip;
	// The box is 60 by 20 pixels with the projected point at its middle. The two centring flags
	// below then put the text over the point.
	set_rectangle2d(&bounds, int16_t(s.x - 30), int16_t(s.y - 10), int16_t(s.x + 30), int16_t(s.y + 10));
	set_rectangle2d(&clip, 0, 0, view.screen->width, view.screen->height);
	draw_text(view.screen, nullptr, &bounds, &clip, get_interface_font(1), int16_t(NONE), &overlay_color, text,
		_text_centered_flag | _text_vertically_centered_flag, 0);
	std::vector<uint16_t> expected = copy_screen(view.screen);
	// Without this check, two frames with nothing drawn on them would compare as equal and the
	// test would pass.
	ASSERT_GT(changed_pixels(view.screen, clean), 0);
	restore_screen(view.screen, clean);
	draw_marker_label(&view, text, &ahead);
	EXPECT_EQ(copy_screen(view.screen), expected);
}

TEST_F(OverlayDrawing, MarksFarAwayAreNotDrawn)
{
	std::vector<uint16_t> before = copy_screen(view.screen);
	world_point3d far_point = view.eye.location;
	// 31000 units along the facing from the eye, just beyond the 30720 at which glyphs stop.
	far_point.x += cosine(view.eye.facing) * 31000 / TRIG_MAGNITUDE;
	far_point.y += sine(view.eye.facing) * 31000 / TRIG_MAGNITUDE;
	draw_numbered_cross(&view, 0, &far_point);
	draw_marker_label(&view, "soun", &far_point);
	EXPECT_EQ(changed_pixels(view.screen, before), 0);
	// The same cross at the nearer point does change pixels, so the zero above comes from the
	// distance and not from a call that draws nothing at all.
	draw_numbered_cross(&view, 0, &ahead);
	EXPECT_GT(changed_pixels(view.screen, before), 0);
}

TEST_F(OverlayDrawing, TheNumberedXRecordsItsPointEvenWhenTooFarToDraw)
{
	// Being static, the vector can be used in the lambda without a capture. It also outlives the
	// test, so it is cleared in case the test is repeated.
	static std::vector<world_point3d> recorded;
	recorded.clear();
	set_overlay_point_recorder([](const world_point3d *point) { recorded.push_back(*point); });
	world_point3d far_point = {ahead.x + 40000, ahead.y, ahead.z};
	draw_numbered_x(&view, 3, &ahead);
	draw_numbered_x(&view, 4, &far_point);
	// The recorder is removed before the assertions, because a failing ASSERT returns at once and
	// would leave it installed for later tests.
	set_overlay_point_recorder(nullptr);
	ASSERT_EQ(recorded.size(), 2u);
	EXPECT_EQ(recorded[1].x, far_point.x);
}

TEST_F(OverlayDrawing, AFacingArrowPointsAlongItsAngle)
{
	// Facing the view's own direction, the tip lies farther away: higher on
	// the screen than the base.
	std::vector<uint16_t> before = copy_screen(view.screen);
	world_point2d base = {ahead.x, ahead.y};
	draw_facing_arrow(&view, &base, view.eye.facing);
	ASSERT_GT(changed_pixels(view.screen, before), 0);
	overlay_point b, t;
	world_point3d base3 = ahead;
	// The tip is taken 1024 units along the facing at the base's height, and not at the ground
	// height below the tip.
	world_point3d tip = {ahead.x + cosine(view.eye.facing) * 1024 / TRIG_MAGNITUDE,
		ahead.y + sine(view.eye.facing) * 1024 / TRIG_MAGNITUDE, ahead.z};
	project_world_point(&view, &base3, &b);
	project_world_point(&view, &tip, &t);
	EXPECT_LT(t.y, b.y);
	int16_t mid_y = int16_t((b.y + t.y) / 2), mid_x = int16_t((b.x + t.x) / 2);
	const uint16_t *row = reinterpret_cast<const uint16_t *>(get_bitmap_pixel_address(view.screen, 0, mid_y));
	bool drawn_near_mid = false;
	// Five pixels around the middle of the base-to-tip line are searched, and one changed pixel is
	// enough. This leaves room for rounding and for ground that isn't level.
	for (int16_t dx = -2; dx <= 2; ++dx)
		drawn_near_mid |= row[mid_x + dx] != before[size_t(mid_y * view.screen->width + mid_x + dx)];
	EXPECT_TRUE(drawn_near_mid);
}

TEST_F(OverlayDrawing, TheDragRectangleDashesCrawlFromFrameToFrame)
{
	std::vector<uint16_t> clean = copy_screen(view.screen);
	uint32_t phase = get_drag_rectangle_phase();
	draw_drag_rectangle(&view, {100, 100}, {300, 200});
	EXPECT_EQ(get_drag_rectangle_phase(), phase + 1);
	std::vector<uint16_t> first = copy_screen(view.screen);
	int32_t drawn = changed_pixels(view.screen, clean);
	// Four sides of 200 and 100 pixels, three quarters of them dashes.
	EXPECT_GT(drawn, 600 * DRAG_RECTANGLE_DASH_LENGTH / DRAG_RECTANGLE_DASH_PERIOD - 40);
	// The whole outline is 2 * (200 + 100) = 600 pixels, so even undashed sides stay below this
	// bound.
	EXPECT_LT(drawn, 610);
	restore_screen(view.screen, clean);
	// The same rectangle with its corners swapped, as when a drag runs up and to the left. The
	// frame was restored first, so the difference from the first picture comes from the new
	// drawing alone.
	draw_drag_rectangle(&view, {300, 200}, {100, 100});
	EXPECT_NE(copy_screen(view.screen), first) << "the dashes moved";
	// The count may differ a little, since the moved dashes are cut at other places where the
	// sides end.
	EXPECT_NEAR(changed_pixels(view.screen, clean), drawn, 24);
}
}
