// The dialog manager's work per frame and per poll: a dialog of 30 controls
// drawn whole and with one dirty control, one click dispatched (a press and
// its release), and the invalidation of an area that grows control by control
// until nothing more is marked, over 100 controls.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "benchmark_support.h"
#include "bitmap_dialogs/button_control.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "sample_data.h"
#include "sample_dialog_data.h"
#include "tag_files/tag_files.h"

namespace
{
// These tags serve both as the name write_resource stores a resource under and as the id
// open_dialog looks it up by, so the two sides must stay equal.
const tag THIRTY_CONTROLS = four_cc("bm30");
const tag HUNDRED_CONTROLS = four_cc("b100");

struct dialog_benchmark_setup
{
	// Null until start_dialog_benchmarks has finished. A non-null pointer is what tells later
	// benchmarks that the set-up can be reused.
	bitmap_definition *screen;
};
dialog_benchmark_setup setup = {nullptr};

// Runs when another file's benchmarks enter their set-up, or after the last benchmark. Clearing
// the pointer makes a later start build everything again instead of drawing into a freed bitmap.
void leave_dialog_benchmarks(void)
{
	stop_sample_dialog_engine();
	dispose_bitmap(setup.screen);
	setup.screen = nullptr;
}

// Buttons, checkboxes and static texts in a grid of `columns`, each
// `width` x 24 pixels with a 4-pixel gap.
std::vector<sample_dialog_control> grid_of_controls(int16_t count, int16_t columns, int16_t width)
{
	const tag types[] = {four_cc("butt"), four_cc("chek"), four_cc("stat")};
	std::vector<sample_dialog_control> controls;
	for (int16_t n = 0; n < count; ++n)
	{
		// The vertical step of 28 is the 24-pixel height plus the gap. With 5 columns of width
		// 110, n = 7 falls in column 2 of row 1: left = 8 + 2 * 114 = 236, top = 8 + 28 = 36.
		const int16_t left = int16_t(8 + (n % columns) * (width + 4)), top = int16_t(8 + (n / columns) * 28);
		// Item numbers start at 1 while the types cycle from n = 0, so item 2 is a checkbox. The
		// one-dirty and click benchmarks depend on that.
		controls.push_back(
			{types[n % 3], int16_t(n + 1), 0, 0, {top, left, int16_t(top + 24), int16_t(left + width)}, "CONTROL"});
	}
	return controls;
}

void write_resource(tag id, const rectangle2d &bounds, const std::vector<sample_dialog_control> &controls)
{
	std::vector<uint8_t> bytes = write_dialog_resource_tag_data(bounds, controls);
	tag_index index = tag_file_create(DIALOG_RESOURCE_GROUP_TAG, tag_to_string(id), 1);
	if (index == NONE || !tag_file_write(&index, 0, int32_t(bytes.size()), bytes.data())) std::abort();
}

void start_dialog_benchmarks(void)
{
	// The address of `setup` identifies this file as the owner. Entering leaves another file's
	// set-up first, and the early return also needs the screen, which is created last.
	if (enter_benchmark_setup(&setup, leave_dialog_benchmarks) && setup.screen) return;
	get_system_version();
	initialize_error_manager("dialog_benchmark");
	open_tag_store_in_temporary_folder("dialog-benchmark");
	if (!write_sample_dialog_environment()) std::abort();
	// Thirty controls in 5 columns make 6 rows. The last control ends at 574 across and 172 down,
	// inside the dialog's 624 x 400 pixels.
	write_resource(THIRTY_CONTROLS, {8, 8, 408, 632}, grid_of_controls(30, 5, 110));
	// Overlapping neighbours: each control meets the next, so an area grows
	// through all of them.
	std::vector<sample_dialog_control> chain;
	// Ten columns of ten, filled downwards. Control 1 spans rows 4 to 46 and control 2 starts at
	// 42, so they share 4 pixels; the next column starts at 64 while the first ends at 70, so
	// columns share 6. Larger steps or smaller controls would break the chain.
	for (int16_t n = 0; n < 100; ++n)
		chain.push_back({four_cc("stat"), int16_t(n + 1), 0, 0,
			{int16_t(4 + (n % 10) * 38), int16_t(4 + (n / 10) * 60), int16_t(46 + (n % 10) * 38),
				int16_t(70 + (n / 10) * 60)},
			"CHAIN"});
	write_resource(HUNDRED_CONTROLS, {0, 0, 416, 640}, chain);
	if (!start_sample_dialog_engine()) std::abort();
	// Two bytes per pixel in the 5-5-5 format give the row size.
	setup.screen = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
}

// Closes whatever an earlier run left open, so the new dialog is the only one drawn. The first
// full drawing happens here, outside the timed loops.
dialog_data *open_dialog(tag id)
{
	while (dialog_data *open = get_first_dialog()) dispose_dialog(open);
	dialog_data *dialog = new_dialog(id, nullptr, nullptr, int16_t(NONE), 0);
	if (!dialog) std::abort();
	draw_dialogs(setup.screen);
	return dialog;
}
} // namespace

static void BM_draw_dialog_of_thirty_controls_whole(benchmark::State &state)
{
	start_dialog_benchmarks();
	dialog_data *dialog = open_dialog(THIRTY_CONTROLS);
	for (auto _ : state)
	{
		// Asked for again on each pass; otherwise draw_dialogs would have no whole dialog to paint
		// after the first one.
		redraw_dialog(dialog);
		benchmark::DoNotOptimize(draw_dialogs(setup.screen));
	}
}
BENCHMARK(BM_draw_dialog_of_thirty_controls_whole);

static void BM_draw_dialog_of_thirty_controls_one_dirty(benchmark::State &state)
{
	start_dialog_benchmarks();
	dialog_data *dialog = open_dialog(THIRTY_CONTROLS);
	int16_t value = 0;
	for (auto _ : state)
	{
		// Alternates 1, 0, 1 and so on, so each pass sets a value different from the one before
		// and the checkbox has a change to show.
		value = int16_t(1 - value);
		set_checkbox_value(dialog, 2, value != 0);
		benchmark::DoNotOptimize(draw_dialogs(setup.screen));
	}
}
BENCHMARK(BM_draw_dialog_of_thirty_controls_one_dirty);

static void BM_dispatch_one_click(benchmark::State &state)
{
	start_dialog_benchmarks();
	dialog_data *dialog = open_dialog(THIRTY_CONTROLS);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 2, &bounds);
	action_queue_entry press = {}, release = {};
	press.character = press.key_code = release.character = release.key_code = int16_t(NONE);
	// Item bounds are relative to the dialog, so its corner is added. With the bounds as written,
	// item 2 starts at (122, 8) in a dialog at (8, 8), which puts the mouse at x = 134, y = 20, 4
	// pixels inside the checkbox.
	press.mouse_x = release.mouse_x = int16_t(dialog->bounds.left + bounds.left + 4);
	press.mouse_y = release.mouse_y = int16_t(dialog->bounds.top + bounds.top + 4);
	// Only the press carries the mouse flags. The release is the same position with both of them
	// clear.
	set_action_flag(&press, _dialog_mouse_down_flag, true);
	set_action_flag(&press, _dialog_mouse_pressed_flag, true);
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(dispatch_dialog_event(&press));
		benchmark::DoNotOptimize(dispatch_dialog_event(&release));
		// The checkbox reports its hit at the next dispatch.
		benchmark::DoNotOptimize(dispatch_dialog_event(&release));
	}
}
BENCHMARK(BM_dispatch_one_click);

static void BM_invalidate_to_fixpoint_over_hundred_controls(benchmark::State &state)
{
	start_dialog_benchmarks();
	dialog_data *dialog = open_dialog(HUNDRED_CONTROLS);
	// Touches only the first control, which starts at (4, 4). The second starts at row 42 and the
	// next column at 64, so the other 99 are reached through overlaps alone.
	const rectangle2d corner = {0, 0, 8, 8};
	for (auto _ : state)
	{
		invalidate_dialogs_rectangle(&corner);
		// The drawing is left out of the time, but it is needed between passes: it uses up the
		// marks, so the next invalidation has to spread from the corner again.
		state.PauseTiming();
		draw_dialogs(setup.screen);
		state.ResumeTiming();
	}
	benchmark::DoNotOptimize(dialog);
}
BENCHMARK(BM_invalidate_to_fixpoint_over_hundred_controls);
