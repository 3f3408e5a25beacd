// The Rendition back end's error paths: the texts of the handlers registered
// with the two libraries and the frame module, errors the board raises while
// the back end runs, and a second error raised while the first is handled.
// Every report ends the program (error 16), so each runs in a child.
#include <gtest/gtest.h>

#include "expect_fatal.h"
#include "platform/platform_rendition_board.h"
#include "rendition/hardware_rendition.h"
#include "rendition/internal_rendition.h"
#include "rendition/rlframe.h"
#include "hardware/rendition_back_end_fixture.h"

namespace
{
TEST(RenditionErrors, TheHandlersComposeTheLibrariesTexts)
{
	const struct
	{
		const char *what;
		void (*raise)(void);
		const char *report;
	} cases[] = {
		{"a routine without a name", [] { verite_error_handler(nullptr, 999, _v_error_out_of_board_memory, 0); },
			"Verite Error:\nError 568 retrieving error function name\\.\n"},
		{"an error without a text", [] { verite_error_handler(nullptr, _v_routine_lock_buffer, 9999, 0); },
			"Verite Error:\nError 568 retrieving error text\\.\n"},
		{"a Verite error",
			[] { verite_error_handler(nullptr, _v_routine_create_buffer_group, _v_error_out_of_board_memory, 42); },
			"Verite Error:\nIn routine V_CreateBufferGroup\nNot enough board memory\n0x2a\n"},
		{"an RRedline error",
			[] { rredline_error_handler(nullptr, _vl_routine_create_surface, _v_error_bad_argument, 7); },
			"RRedline Error:\nIn routine: VL_CreateSurface\nBad argument\n0x7\n"},
		{"a framework error", [] { rredline_framework_error_handler(nullptr, _framework_error_locked_memory); },
			"RRedline Framework Error:\nNot enough locked memory\n"},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.what);
		EXPECT_EXIT(one.raise(), testing::ExitedWithCode(255), one.report);
	}
}

TEST(RenditionErrors, FrameworkErrorTexts)
{
	EXPECT_STREQ(framework_error_text(1), "Out of memory");
	EXPECT_STREQ(framework_error_text(2), "Not enough locked memory");
	EXPECT_STREQ(framework_error_text(3), "Failed to register Verite error handler");
	EXPECT_STREQ(framework_error_text(4), "Not enough room in surface cache for surface");
	EXPECT_EQ(framework_error_text(0), nullptr);
	EXPECT_EQ(framework_error_text(5), nullptr);
}

TEST(RenditionErrors, UnbindingALibraryNeverBoundSucceeds)
{
	ASSERT_FALSE(verite_library_bound());
	ASSERT_FALSE(redline_library_bound());
	EXPECT_TRUE(unbind_verite_library());
	EXPECT_TRUE(unbind_redline_library());
	EXPECT_FALSE(verite_library_bound());
}

// Errors the board raises while the back end runs reach the handlers the
// back end registered, which let the back end go and end the program.
TEST(RenditionErrors, BoardErrorsWhileRunningEndTheProgramWithTheirReport)
{
	const struct
	{
		const char *what;
		void (*raise)(void);
		const char *report;
	} cases[] = {
		{"a lock of a buffer the display has not",
			[] { V_LockBuffer(Red.frame->board, Red.display_surface->buffer_group, 5); },
			"Verite Error:\nIn routine V_LockBuffer\nBad argument\n0x5\n"},
		{"a command word the board does not know",
			[]
			{
				// The board tells of it when the frame next asks after the buffer.
				*V_AddToCmdList(rendition_context(), 1) = 0xDEAD;
				flush_rendition_frame(Red.frame);
				retire_command_buffers(Red.frame);
			},
			"Verite Error:\nIn routine command buffer\nUnknown command word\n0xdead\n"},
		{"a load larger than locked memory", [] { reserve_load_space(Red.frame, 0x7FFFFFFF); },
			"RRedline Framework Error:\nNot enough locked memory\n"},
		{"a texture larger than the surface cache", [] { new_cache_surface(Red.frame, 4, 2048, 4096); },
			"RRedline Framework Error:\nNot enough room in surface cache for surface\n"},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.what);
		EXPECT_EXIT(
			{
				RenditionBackEnd back_end;
				back_end.start(640, 416);
				one.raise();
			},
			testing::ExitedWithCode(255), one.report);
	}
}

// The first report lets the back end go; the frame's last buffer, flushed and
// waited for as it goes, holds a bad word, and the board's report of it is
// the recursive one.
TEST(RenditionErrors, AnErrorRaisedWhileOneIsHandledIsReportedAsRecursive)
{
	EXPECT_EXIT(
		{
			RenditionBackEnd back_end;
			back_end.start(640, 416);
			*V_AddToCmdList(rendition_context(), 1) = 0xBAD;
			verite_error_handler(nullptr, _v_routine_lock_buffer, _v_error_bad_argument, 0);
		},
		testing::ExitedWithCode(255),
		"Recursive Verite Error:\nIn routine command buffer\nUnknown command word\n0xbad\n");
}
} // namespace
