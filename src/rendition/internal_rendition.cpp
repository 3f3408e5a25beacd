/*
 * Opens the back end's two libraries and turns errors from them, or from the frame module, into a
 * fatal report. An error handler counts its depth, composes the message while the libraries are
 * still bound, and passes both to one reporting routine that disposes the back end and halts. The
 * depth tells that routine whether the error arose while an earlier one of the same kind was being
 * reported.
 */
#include "rendition/internal_rendition.h"

#include <cstdio>

#include "cseries/assertions.h"
#include "platform/platform_rendition_board.h"
#include "rendition/hardware_rendition.h"

namespace
{
struct internal_rendition_globals_data
{
	bool verite_bound, redline_bound;
	// They only count up: after the first report every later one is recursive.
	int32_t verite_depth, redline_depth, framework_depth;
};
internal_rendition_globals_data internal_rendition_globals = {};

// Repeated binds succeed without opening again and are not counted, so a single unbind closes the
// library.
bool bind_library(bool *bound, const char *name)
{
	if (*bound) return true;
	if (!open_rendition_library(name)) return false;
	*bound = true;
	return true;
}

bool unbind_library(bool *bound, const char *name)
{
	if (!*bound) return true;
	// If closing fails the flag stays set, so a later unbind tries again.
	if (!close_rendition_library(name)) return false;
	*bound = false;
	return true;
}

typedef uint32_t (*name_lookup)(uint32_t number, char *text, uint32_t size);

// The message of a library error, in the library's own words when it has them.
void compose_library_message(char *message, size_t size, name_lookup function_name, name_lookup error_text,
	uint32_t success, const char *format, uint32_t routine, uint32_t error, uint32_t extra)
{
	// Both libraries' lookups share one signature and one way of reporting success. The format
	// receives name, text and extra in that order, so it must hold two %s and then one %x.
	char name[64] = {}, text[128] = {};
	if (function_name(routine, name, sizeof(name)) != success)
		std::snprintf(message, size, "Error %u retrieving error function name.\n", unsigned(V_GetLastError()));
	else if (error_text(error, text, sizeof(text)) != success)
		std::snprintf(message, size, "Error %u retrieving error text.\n", unsigned(V_GetLastError()));
	else
		std::snprintf(message, size, format, name, text, unsigned(extra));
}

// The report ends the program (error 16 through the error manager); the back
// end is let go first unless this report came while another was made.
[[noreturn]] void report_rendition_error(int32_t depth, const char *title, const char *message)
{
	char report[384];
	if (depth > 1)
		std::snprintf(report, sizeof(report), "Recursive %s:\n%s", title, message);
	else
	{
		// A first error has depth 1 and disposes the back end. If that disposal raises the same
		// kind of error, its handler arrives here with depth 2 and halts at once instead of
		// disposing again.
		dispose_rendition_rasterizer();
		std::snprintf(report, sizeof(report), "%s:\n%s", title, message);
	}
	vhalt(report);
}
} // namespace

bool bind_verite_library(void)
{
	return bind_library(&internal_rendition_globals.verite_bound, "verite");
}

bool bind_redline_library(void)
{
	return bind_library(&internal_rendition_globals.redline_bound, "redline");
}

bool unbind_verite_library(void)
{
	return unbind_library(&internal_rendition_globals.verite_bound, "verite");
}

bool unbind_redline_library(void)
{
	return unbind_library(&internal_rendition_globals.redline_bound, "redline");
}

bool verite_library_bound(void)
{
	return internal_rendition_globals.verite_bound;
}

bool redline_library_bound(void)
{
	return internal_rendition_globals.redline_bound;
}

// On success both libraries stay bound and the caller must unbind them. On failure both are
// unbound here, which does nothing for one that did not open.
bool probe_rendition_hardware(void)
{
	v_board_info board = {};
	if (bind_verite_library() && bind_redline_library() && V_EnumVeriteBoards(nullptr, 1, &board) == V_SUCCESS)
		return true;
	unbind_redline_library();
	unbind_verite_library();
	return false;
}

void verite_error_handler(void *, uint32_t routine, uint32_t error, uint32_t extra)
{
	// Counted before the message is composed, so an error raised by the lookups themselves is
	// already the recursive one.
	const int32_t depth = ++internal_rendition_globals.verite_depth;
	char message[256];
	compose_library_message(message, sizeof(message), V_GetFunctionName, V_GetErrorText, V_SUCCESS,
		"In routine %s\n%s\n0x%x\n", routine, error, extra);
	report_rendition_error(depth, "Verite Error", message);
}

void rredline_error_handler(void *, uint32_t routine, uint32_t error, uint32_t extra)
{
	const int32_t depth = ++internal_rendition_globals.redline_depth;
	char message[256];
	compose_library_message(message, sizeof(message), VL_GetFunctionName, VL_GetErrorText, VL_SUCCESS,
		"In routine: %s\n%s\n0x%x\n", routine, error, extra);
	report_rendition_error(depth, "RRedline Error", message);
}

void rredline_framework_error_handler(void *, int32_t number)
{
	const int32_t depth = ++internal_rendition_globals.framework_depth;
	char message[256];
	const char *text = framework_error_text(number);
	// An unlisted number has no text, and a null must not reach %s.
	std::snprintf(message, sizeof(message), "%s\n", text ? text : "");
	report_rendition_error(depth, "RRedline Framework Error", message);
}

const char *framework_error_text(int32_t number)
{
	switch (number)
	{
	case 1: return "Out of memory";
	case 2: return "Not enough locked memory";
	case 3: return "Failed to register Verite error handler";
	case 4: return "Not enough room in surface cache for surface";
	default: return nullptr;
	}
}
