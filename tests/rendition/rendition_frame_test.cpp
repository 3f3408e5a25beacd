// The frame module against our board: command buffers issued and retired
// while the board runs them late, the locked-memory ring, frames in flight,
// the surface cache's placing and pushing out, and its sizing by probing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform_rendition_board.h"
#include "rendition/internal_rendition.h"
#include "rendition/rlframe.h"

namespace
{
// Queries of an unfinished buffer for each buffer the board runs.
constexpr int32_t SLOW_BOARD = 8;

// Each test starts with both libraries bound and opens its own frame with the sizes it needs.
// Whatever a test leaves in the board's global settings is put back afterwards, so the order of
// the tests doesn't matter.
class RenditionFrame : public testing::Test
{
  protected:
	void SetUp() override
	{
		ASSERT_TRUE(bind_verite_library());
		ASSERT_TRUE(bind_redline_library());
	}
	void TearDown() override
	{
		// Speed 0 ends the slow running a test may have asked for, and it is set before the frame
		// is disposed of. The frame goes while both libraries are still bound, and they are
		// unbound in the reverse of the order they were bound.
		set_rendition_board_speed(0);
		if (frame) dispose_rendition_frame(frame);
		set_rendition_board_memory_size(0);
		unbind_redline_library();
		unbind_verite_library();
	}

	void open(uint32_t command_bytes, uint32_t locked_bytes)
	{
		const frame_configuration configuration = {1023, command_bytes, locked_bytes, 0};
		frame = new_rendition_frame(nullptr, &configuration);
		ASSERT_NE(frame, nullptr);
	}

	// A word of drawing state, so that the current buffer holds something.
	void write_something(void)
	{
		// One setting takes two words of the buffer, which the word counts in the tests rely on.
		VL_SetAlphaThreshold(rendition_frame_context(frame), 127);
	}

	rendition_frame *frame = nullptr;
};

TEST_F(RenditionFrame, AFlushRightAfterAnIssueIssuesNothing)
{
	open(8192, 0);
	set_rendition_board_speed(SLOW_BOARD);
	write_something();
	flush_rendition_frame(frame);
	EXPECT_EQ(get_rendition_board_waiting_buffers(frame->board), 1);
	// The first flush has already moved on to an empty buffer. The second must leave that one
	// current, since issuing it would use up a buffer for nothing.
	const v_cmdbuffer current = frame->current;
	flush_rendition_frame(frame);
	EXPECT_EQ(get_rendition_board_waiting_buffers(frame->board), 1) << "nothing more was issued";
	EXPECT_EQ(frame->current, current);
}

TEST_F(RenditionFrame, AFullBufferIsIssuedAndWritingGoesOnInTheNext)
{
	// 64 bytes are 16 words of four bytes, and at two words a setting the buffer is full after
	// eight.
	open(64, 0);
	set_rendition_board_speed(SLOW_BOARD);
	const v_cmdbuffer first = frame->current;
	for (int i = 0; i < 9; ++i) write_something();
	EXPECT_NE(frame->current, first) << "16 words hold eight settings; the ninth went on in the next buffer";
	EXPECT_EQ(get_rendition_board_waiting_buffers(frame->board), 1);
	const v_u32 *words = nullptr;
	// The two words are the ninth setting alone: it was neither split across the buffers nor
	// written twice.
	EXPECT_EQ(get_rendition_command_words(frame->current, &words), 2u);
	EXPECT_EQ(frame->cmdbuffer_count, 2) << "the ring grew while the board held the first";
}

TEST_F(RenditionFrame, ShowingFramesFasterThanTheBoardDrawsWaitsUntilOneIsPending)
{
	open(8192, 0);
	set_rendition_board_speed(SLOW_BOARD);
	for (int i = 0; i < 3; ++i)
	{
		write_something();
		add_frames_to_command_buffer(frame, 1);
		flush_rendition_frame(frame);
	}
	EXPECT_EQ(frame->pending_frames, 3);
	EXPECT_EQ(get_rendition_board_waiting_buffers(frame->board), 3);
	// Returns once at most one frame is pending. The board may have finished more than that by
	// then, so the checks below are bounds and not exact counts.
	wait_for_frames(frame, 1);
	EXPECT_LE(frame->pending_frames, 1);
	EXPECT_LE(get_rendition_board_waiting_buffers(frame->board), 1);
	EXPECT_GE(frame->pending_frames, get_rendition_board_waiting_buffers(frame->board));
}

TEST_F(RenditionFrame, ALoadThatDoesNotFitBeforeTheEndWaitsAndWrapsToTheBase)
{
	// Offsets in the 4096-byte ring: the first load takes 0 to 3000 and the second 3000 to 3800.
	// The third would end at 5800, so it goes to 0 to 2000, which overlaps only the first.
	open(8192, 4096);
	set_rendition_board_speed(SLOW_BOARD);
	// Each load is queued with words of its own in the buffer that reads it.
	uint8_t *first = reserve_load_space(frame, 3000);
	ASSERT_EQ(first, frame->load_base);
	// A flush issues nothing from an empty buffer, so each load needs some words beside it. The
	// mark has to come before the flush, while the buffer that reads the load is still the current
	// one.
	write_something();
	mark_command_buffer_loads(frame);
	flush_rendition_frame(frame);
	uint8_t *second = reserve_load_space(frame, 800);
	EXPECT_EQ(second, first + 3000) << "it fits after the first";
	write_something();
	mark_command_buffer_loads(frame);
	flush_rendition_frame(frame);
	EXPECT_EQ(get_rendition_board_waiting_buffers(frame->board), 2);
	uint8_t *third = reserve_load_space(frame, 2000);
	EXPECT_EQ(third, frame->load_base) << "wrapped";
	EXPECT_EQ(get_rendition_board_waiting_buffers(frame->board), 1)
		<< "the first load, in the way, was read first; the second, past the new one, may wait";
	// The head now stands at the second load, the oldest still unread, and the tail at the end of
	// the third.
	EXPECT_EQ(frame->load_head, first + 3000);
	EXPECT_EQ(frame->load_tail_addr, frame->load_base + 2000);
}

TEST_F(RenditionFrame, TheProbeSettlesOnTheLargestBufferGroupTheBoardAllows)
{
	set_rendition_board_memory_size(9000 * 1024);
	open(8192, 0);
	allocate_surface_cache(frame);
	ASSERT_NE(frame->cache_buffer, nullptr);
	EXPECT_EQ(frame->cache_size, 9000u * 1024u);
	EXPECT_EQ(V_GetErrorHandler(), nullptr) << "the handler put aside while probing is back";
}

struct purge_log
{
	std::vector<cache_surface *> purged;
};

void record_purge(rendition_frame *, cache_surface *surface, void *data)
{
	// The data pointer is the test's log, so the order of the entries is the order of pushing out.
	static_cast<purge_log *>(data)->purged.push_back(surface);
}

TEST_F(RenditionFrame, ASurfaceThatDoesNotFitWrapsAndPushesOutTheOldestItOverlaps)
{
	set_rendition_board_memory_size(64 * 1024);
	open(8192, 0);
	allocate_surface_cache(frame);
	ASSERT_EQ(frame->cache_size, 64u * 1024u);
	// 16 KB each: 64 × 128 texels of 16 bits.
	cache_surface *permanent = new_cache_surface(frame, 4, 64, 128);
	ASSERT_NE(permanent, nullptr);
	// From here on wrapping stops short of this surface: placing starts again at 16 KB, not at 0.
	mark_permanent_surfaces(frame);
	purge_log log;
	cache_surface *placed[3];
	for (cache_surface *&surface : placed)
	{
		surface = new_cache_surface(frame, 4, 64, 128);
		ASSERT_NE(surface, nullptr);
		surface->purge = record_purge;
		surface->purge_data = &log;
	}
	// The cache is now full: the permanent surface at 0, the three others at 16, 32 and 48 KB.
	const v_board_address second_address = placed[1]->cache_address;
	EXPECT_EQ(placed[2]->cache_address, placed[1]->cache_address + 16384);
	EXPECT_TRUE(log.purged.empty());
	// A half-size one and then a full one: the first overlaps the oldest, the
	// second the oldest and the next.
	cache_surface *small = new_cache_surface(frame, 4, 64, 64);
	ASSERT_NE(small, nullptr);
	EXPECT_EQ(small->cache_address, permanent->cache_address + 16384) << "wrapped to the reset address";
	ASSERT_EQ(log.purged.size(), 1u);
	EXPECT_EQ(log.purged[0], placed[0]);
	// It takes 24 to 40 KB, so it runs out of the first surface's old space into the second's at
	// 32 KB.
	cache_surface *large = new_cache_surface(frame, 4, 64, 128);
	ASSERT_NE(large, nullptr);
	EXPECT_EQ(large->cache_address, small->cache_address + 8192);
	ASSERT_EQ(log.purged.size(), 2u);
	EXPECT_EQ(log.purged[1], placed[1]);
	EXPECT_EQ(log.purged[1]->cache_address, second_address);
	EXPECT_EQ(large, placed[0]) << "the record of the first pushed out was used again";
	int listed = 0;
	for (cache_surface *surface = frame->surfaces; surface; surface = surface->next)
	{
		if (surface->next) EXPECT_LT(surface->cache_address, surface->next->cache_address);
		++listed;
	}
	EXPECT_EQ(listed, 4) << "the permanent one, the two new and the newest of the three";
	// The cache goes with the frame, and tells the owners of what it held.
	dispose_rendition_frame(frame);
	frame = nullptr;
	ASSERT_EQ(log.purged.size(), 3u);
	EXPECT_EQ(log.purged[2], placed[2]);
}
} // namespace
