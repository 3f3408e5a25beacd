// The graphics device on this machine's OpenGL (Mesa's software OpenGL when
// there is no card): what it draws, read back as screen pixels.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform_graphics_device.h"

namespace
{
// Each test gets a freshly opened 64 by 48 frame and closes it afterwards. The tests index pixels
// as y * 64 + x, so the frame width is fixed throughout; changing it in SetUp breaks those
// indexes.
class GraphicsDevice : public testing::Test
{
  protected:
	void SetUp() override
	{
		char error[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
		// A fatal failure here makes gtest skip the test body, so nothing is drawn on a device
		// that did not open.
		ASSERT_TRUE(open_graphics_device(64, 48, error, sizeof(error))) << error;
	}
	void TearDown() override
	{
		close_graphics_device();
	}

	std::vector<uint16_t> frame(bool as_565 = false)
	{
		std::vector<uint16_t> pixels(64 * 48);
		// A row is 64 pixels of 2 bytes, hence the 128. EXPECT is used because ASSERT can only
		// return from a void function.
		EXPECT_TRUE(read_graphics_device_pixels(0, 0, 64, 48, pixels.data(), 128, as_565));
		return pixels;
	}

	static void quad(int16_t left, int16_t top, int16_t right, int16_t bottom, uint32_t diffuse, float rhw = 1.0f)
	{
		// The corners run left top, left bottom, right bottom, right top, so the fan's two
		// triangles share the diagonal from the first corner. Texture coordinates go from 0 to 1
		// across and down.
		const device_vertex vertices[4] = {{float(left), float(top), 0.5f, rhw, diffuse, 0.0f, 0.0f},
			{float(left), float(bottom), 0.5f, rhw, diffuse, 0.0f, 1.0f},
			{float(right), float(bottom), 0.5f, rhw, diffuse, 1.0f, 1.0f},
			{float(right), float(top), 0.5f, rhw, diffuse, 1.0f, 0.0f}};
		draw_device_triangle_fan(vertices, 4);
	}
};

TEST(GraphicsDeviceProbe, NamesTheRenderer)
{
	char description[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	// This test runs outside the fixture, so no frame is open before the probe and none may be
	// open after it.
	ASSERT_TRUE(probe_graphics_device(description, sizeof(description))) << description;
	EXPECT_GT(std::strlen(description), 0u);
	EXPECT_FALSE(graphics_device_is_open()) << "a probe opens no frame";
}

TEST_F(GraphicsDevice, ColourQuadsCoverTheirPixelsAndBlendByAlpha)
{
	clear_graphics_device(0x000000);
	set_device_combine(_device_combine_color);
	set_device_blending(false);
	quad(10, 5, 20, 15, 0xFFFF0000);
	set_device_blending(true);
	quad(30, 5, 40, 15, 0x800000FF); // half blue over black
	std::vector<uint16_t> pixels = frame();
	auto at = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; };
	// Full red in 555 is 31 << 10, or 0x7C00. The first and last covered pixels are checked, then
	// their neighbours just outside.
	EXPECT_EQ(at(10, 5), 0x7C00);
	EXPECT_EQ(at(19, 14), 0x7C00);
	EXPECT_EQ(at(20, 14), 0) << "right edge is exclusive";
	EXPECT_EQ(at(19, 15), 0) << "bottom edge is exclusive";
	EXPECT_EQ(at(9, 5), 0);
	EXPECT_EQ(at(35, 10), 0x0010) << "alpha 0x80 gives 128 of 255, 16 of 31";
	EXPECT_EQ(frame(true)[5 * 64 + 10], 0xF800) << "565 read back";
}

TEST_F(GraphicsDevice, TexturesOfEachPixelTypeDrawTheirTexels)
{
	struct texture_case
	{
		int16_t type;
		uint16_t texel; // as stored
		uint16_t shown_555; // over black, blending on, modulate by white
	};
	// The expected values repack each texel as 555: in 4444, 0xF0F0 has alpha 15 and green 15, so
	// it shows as green 31, or 0x03E0.
	const texture_case cases[] = {
		{_device_pixel_565, 0xF800, 0x7C00},
		{_device_pixel_555, 0x03E0, 0x03E0},
		{_device_pixel_1555, 0x801F, 0x001F},
		{_device_pixel_1555, 0x001F, 0x0000}, // alpha 0: nothing drawn
		{_device_pixel_4444, 0xF0F0, 0x03E0},
		{_device_pixel_4444, 0x00F0, 0x0000},
	};
	// Without blending, the texels with alpha 0 would still be written, and the rows that expect
	// black could not pass.
	set_device_blending(true);
	set_device_filtering(false);
	for (const texture_case &c : cases)
	{
		SCOPED_TRACE(c.type);
		clear_graphics_device(0);
		int32_t texture = new_device_texture(4, 4, c.type);
		ASSERT_GT(texture, 0);
		std::vector<uint16_t> texels(16, c.texel);
		// A row of 4 texels at 2 bytes each is 8 bytes.
		ASSERT_TRUE(load_device_texture(texture, texels.data(), 8));
		select_device_texture(texture);
		set_device_combine(_device_combine_modulate);
		quad(0, 0, 16, 16, 0xFFFFFFFF);
		EXPECT_EQ(frame()[8 * 64 + 8], c.shown_555);
		delete_device_texture(texture);
	}
	// Each pass deletes its own texture, so a remaining count means a leak.
	EXPECT_EQ(get_device_texture_count(), 0);
}

TEST_F(GraphicsDevice, PerspectiveFollowsTheReciprocalW)
{
	// A 2-texel texture, left black and right white, over a quad whose left
	// edge is 3 times nearer: the texel boundary moves right of the middle.
	clear_graphics_device(0);
	int32_t texture = new_device_texture(2, 1, _device_pixel_555);
	const uint16_t texels[2] = {0x0000, 0x7FFF};
	ASSERT_TRUE(load_device_texture(texture, texels, 4));
	select_device_texture(texture);
	// Filtering would smear the step between the two texels, and the first fully white pixel would
	// come later than the boundary.
	set_device_filtering(false);
	set_device_combine(_device_combine_texture);
	set_device_blending(false);
	// The fourth number is the reciprocal of w, 3 on the left and 1 on the right. Plain screen
	// interpolation would put the boundary at 32 instead of 48.
	const device_vertex vertices[4] = {{0, 0, 0.5f, 3.0f, 0xFFFFFFFF, 0, 0}, {0, 8, 0.5f, 3.0f, 0xFFFFFFFF, 0, 1},
		{64, 8, 0.5f, 1.0f, 0xFFFFFFFF, 1, 1}, {64, 0, 0.5f, 1.0f, 0xFFFFFFFF, 1, 0}};
	draw_device_triangle_fan(vertices, 4);
	std::vector<uint16_t> pixels = frame();
	// If no white pixel is found, this stays 64 and the check below fails.
	int first_white = 64;
	for (int x = 0; x < 64; ++x)
		if (pixels[4 * 64 + x] == 0x7FFF)
		{
			first_white = x;
			break;
		}
	// u = 0.5 where (x/64 · 1) / (3 − 2x/64) = 0.5, that is x = 48.
	EXPECT_NEAR(first_white, 48, 1);
}

TEST_F(GraphicsDevice, WrittenPixelsReadBackAndLinesDraw)
{
	clear_graphics_device(0);
	std::vector<uint16_t> written(8 * 4);
	// The largest value is 31 × 1000 = 31000, below 0x7FFF, so bit 15 is clear in every written
	// pixel and the 555 round trip can be exact.
	for (size_t i = 0; i < written.size(); ++i) written[i] = uint16_t(i * 1000 & 0x7FFF);
	ASSERT_TRUE(write_graphics_device_pixels(3, 2, 8, 4, written.data(), 16, false));
	std::vector<uint16_t> read(8 * 4);
	ASSERT_TRUE(read_graphics_device_pixels(3, 2, 8, 4, read.data(), 16, false));
	EXPECT_EQ(read, written);

	set_device_combine(_device_combine_color);
	set_device_blending(false);
	// A y of 40.5 is the centre of pixel row 40, so row 41 must stay black.
	const device_vertex line[2] = {{0.5f, 40.5f, 0.5f, 1, 0xFF00FF00, 0, 0}, {63.5f, 40.5f, 0.5f, 1, 0xFF00FF00, 0, 0}};
	draw_device_lines(line, 2);
	std::vector<uint16_t> pixels = frame();
	EXPECT_EQ(pixels[40 * 64 + 30], 0x03E0);
	EXPECT_EQ(pixels[41 * 64 + 30], 0);
}

TEST_F(GraphicsDevice, BadSizesAndRectanglesAreRefused)
{
	EXPECT_EQ(new_device_texture(0, 4, _device_pixel_565), 0);
	EXPECT_EQ(new_device_texture(4, MAXIMUM_DEVICE_SIDE + 1, _device_pixel_565), 0);
	EXPECT_EQ(new_device_texture(4, 4, 7), 0);
	EXPECT_FALSE(load_device_texture(12345, nullptr, 8));
	int32_t texture = new_device_texture(4, 4, _device_pixel_565);
	std::vector<uint16_t> texels(16);
	// Four 565 texels need 8 bytes a row, so a pitch of 6 is refused.
	EXPECT_FALSE(load_device_texture(texture, texels.data(), 6)) << "rows shorter than the texture";
	std::vector<uint16_t> pixels(64 * 48);
	// One column too far: 1 + 64 = 65 in a frame 64 wide. The write below ends at row 45 + 4 = 49
	// of 48.
	EXPECT_FALSE(read_graphics_device_pixels(1, 0, 64, 48, pixels.data(), 128, false));
	EXPECT_FALSE(read_graphics_device_pixels(-1, 0, 4, 4, pixels.data(), 128, false));
	EXPECT_FALSE(write_graphics_device_pixels(0, 45, 4, 4, pixels.data(), 128, false));
	char error[MAXIMUM_DEVICE_DESCRIPTION_SIZE];
	EXPECT_FALSE(open_graphics_device(0, 10, error, sizeof(error)));
}

TEST_F(GraphicsDevice, TheGammaRampScalesWhatIsReadBack)
{
	clear_graphics_device(0x808080);
	uint16_t ramp[256];
	// The clamp first acts at entry 193, where 341 × 193 = 65813 would wrap in 16 bits.
	for (int i = 0; i < 256; ++i) ramp[i] = uint16_t(std::min(341 * i, 0xFFFF));
	set_device_gamma_ramp(ramp);
	uint16_t pixel = 0;
	ASSERT_TRUE(read_graphics_device_pixels(0, 0, 1, 1, &pixel, 2, false));
	EXPECT_EQ(pixel, 0x56B5) << "128 × 341 / 256 is 170 of 255, 21 of 31";
	clear_graphics_device(0xC0C0C0);
	ASSERT_TRUE(read_graphics_device_pixels(0, 0, 1, 1, &pixel, 2, false));
	// Entry 192 is 65472, whose high byte is 255, so each channel reads 31.
	EXPECT_EQ(pixel, 0x7FFF) << "192 × 341 passes the top";
	clear_graphics_device(0x808080);
	set_device_gamma_ramp(nullptr);
	ASSERT_TRUE(read_graphics_device_pixels(0, 0, 1, 1, &pixel, 2, false));
	// A null ramp ends the scaling: 128 of 255 reads as 16 of 31 in each channel again.
	EXPECT_EQ(pixel, 0x4210);
}
} // namespace
