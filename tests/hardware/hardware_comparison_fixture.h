// The hardware back ends started as the game starts them, and the comparison
// of their frames with the software rasterizer's: both frames and their
// difference are written as pictures.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/back_ends/direct3d_rasterizer.h"
#include "hardware/back_ends/direct3d_setup.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_graphics_device.h"

// How far two frames are apart: the share of pixels whose channels differ by
// more than `tolerance` 5-bit steps, and the largest channel difference.
struct frame_difference
{
	double share = 0;
	int32_t largest = 0;
	int64_t pixels = 0;
};

inline frame_difference compare_frames(
	const bitmap_definition *a, const bitmap_definition *b, int32_t tolerance, QImage *difference)
{
	frame_difference d;
	const int32_t width = std::min(a->width, b->width), height = std::min(a->height, b->height);
	if (difference) *difference = QImage(width, height, QImage::Format_RGB32);
	int64_t differing = 0;
	for (int32_t y = 0; y < height; ++y)
	{
		const uint16_t *ra = reinterpret_cast<const uint16_t *>(bitmap_row_address(a, y));
		const uint16_t *rb = reinterpret_cast<const uint16_t *>(bitmap_row_address(b, y));
		for (int32_t x = 0; x < width; ++x)
		{
			int32_t most = 0;
			for (int shift : {10, 5, 0})
				most = std::max(most, std::abs(int32_t((ra[x] >> shift) & 31) - int32_t((rb[x] >> shift) & 31)));
			d.largest = std::max(d.largest, most);
			if (most > tolerance) ++differing;
			if (difference)
				difference->setPixel(x, y, most > tolerance ? qRgb(255, 0, 0) : qRgb(most * 8, most * 8, most * 8));
		}
	}
	d.pixels = int64_t(width) * height;
	d.share = d.pixels ? double(differing) / double(d.pixels) : 0;
	return d;
}

inline QImage image_of_frame(const bitmap_definition *frame)
{
	QImage image(frame->width, frame->height, QImage::Format_RGB555);
	for (int32_t y = 0; y < frame->height; ++y)
		std::memcpy(image.scanLine(y), bitmap_row_address(frame, y), size_t(frame->width) * 2);
	return image;
}

// Where the pictures go: the test's temporary folder, or SCARWICK_COMPARISON_FOLDER.
inline std::string comparison_folder(void)
{
	const char *chosen = std::getenv("SCARWICK_COMPARISON_FOLDER");
	std::filesystem::path folder = chosen ? chosen : testing::TempDir() + "hardware_comparison";
	std::filesystem::create_directories(folder);
	return folder.string();
}

inline void write_comparison(
	const char *name, const bitmap_definition *software, const bitmap_definition *hardware, const QImage &difference)
{
	std::string folder = comparison_folder();
	EXPECT_TRUE(image_of_frame(software).save(QString::fromStdString(folder + "/" + name + "_software.png")));
	EXPECT_TRUE(image_of_frame(hardware).save(QString::fromStdString(folder + "/" + name + "_hardware.png")));
	EXPECT_TRUE(difference.save(QString::fromStdString(folder + "/" + name + "_difference.png")));
}

// The mean of each 5-bit channel over a 555 frame.
inline void mean_colour(const bitmap_definition *frame, double mean[3])
{
	int64_t sums[3] = {};
	for (int32_t y = 0; y < frame->height; ++y)
	{
		const uint16_t *row = reinterpret_cast<const uint16_t *>(bitmap_row_address(frame, y));
		for (int32_t x = 0; x < frame->width; ++x)
			for (int c = 0; c < 3; ++c) sums[c] += (row[x] >> (10 - 5 * c)) & 31;
	}
	for (int c = 0; c < 3; ++c) mean[c] = double(sums[c]) / (double(frame->width) * frame->height);
}

// The largest share of differing (red) pixels in one square block of a
// difference picture.
inline double worst_block_share(const QImage &difference, int32_t block)
{
	double worst = 0;
	for (int32_t top = 0; top + block <= difference.height(); top += block)
		for (int32_t left = 0; left + block <= difference.width(); left += block)
		{
			int32_t differing = 0;
			for (int32_t y = top; y < top + block; ++y)
				for (int32_t x = left; x < left + block; ++x) differing += difference.pixel(x, y) == qRgb(255, 0, 0);
			worst = std::max(worst, double(differing) / double(block * block));
		}
	return worst;
}

// A back end offered as the game's start-up offers it and started for a 555
// screen of the given size; stop() takes it away again and puts
// active_screen back as it was.
class OfferedBackEnd
{
  public:
	OfferedBackEnd(int16_t rasterizer_code, void (*offer)(void)) : rasterizer_code(rasterizer_code), offer(offer)
	{
	}
	OfferedBackEnd(const OfferedBackEnd &) = delete;
	OfferedBackEnd &operator=(const OfferedBackEnd &) = delete;
	~OfferedBackEnd()
	{
		stop();
	}

	// Offers the back end; what start_on_screen then changes of active_screen
	// is undone by stop().
	void offer_back_end(void)
	{
		if (!saved_active) saved = active_screen, saved_active = true;
		offer();
	}
	bool start_on_screen(int16_t width, int16_t height)
	{
		active_screen.rasterizer_code = rasterizer_code;
		active_screen.encoding = _bitmap_encoding_555;
		active_screen.width = width;
		active_screen.height = height;
		started = initialize_hardware_rasterizer();
		return started;
	}
	void stop()
	{
		if (started) dispose_hardware_rasterizer();
		started = false;
		if (saved_active) active_screen = saved;
		saved_active = false;
		install_hardware_rasterizer_back_end(rasterizer_code, nullptr);
		install_hardware_device_scan(nullptr);
	}

	screen_data saved = {};
	bool saved_active = false;
	bool started = false;

  private:
	int16_t rasterizer_code;
	void (*offer)(void);
};

// The Direct3D back end on this machine's graphics device.
class Direct3DBackEnd : public OfferedBackEnd
{
  public:
	Direct3DBackEnd() : OfferedBackEnd(_rasterizer_direct3d, install_direct3d_back_end)
	{
	}
	void start(int16_t width, int16_t height)
	{
		offer_back_end();
		char renderer[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
		ASSERT_TRUE(probe_graphics_device(renderer, sizeof(renderer))) << renderer;
		direct3d_driver_description driver = {
			renderer, 0x10 | 0x20 | 0x4, {false, true, true, true, true, false, false}, true};
		ASSERT_TRUE(check_direct3d_driver(&driver, &device));
		active_screen.device = &device;
		active_screen.mode = &device.modes[0];
		active_screen.brightness = 256;
		ASSERT_TRUE(start_on_screen(width, height));
	}

	screen_device device = {};
};
