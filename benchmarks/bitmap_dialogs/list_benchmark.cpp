// The list engine with 2,000 rows: adding them to a sorted list (each add
// walks the rows for its place and lays the list out again), sorting them
// in place, and one page scrolled and the screen's dialog drawn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchmark_support.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/private_lists.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "sample_data.h"
#include "sample_list_dialog_data.h"

namespace
{
// Also the modulus that scrambles the names, so a new value must share no factor with 7919 if the
// names are to stay distinct.
constexpr int16_t ROWS = 2000;

struct list_benchmark_setup
{
	// Doubles as the sign that the set-up is complete, as start_list_benchmarks returns early only
	// when it is set.
	bitmap_definition *screen;
	std::vector<string_list_data> rows;
};
list_benchmark_setup setup = {nullptr, {}};

// The rows stay allocated; the next start resizes the vector to the same length and fills it
// again.
void leave_list_benchmarks(void)
{
	stop_sample_dialog_engine();
	dispose_bitmap(setup.screen);
	setup.screen = nullptr;
}

void start_list_benchmarks(void)
{
	if (enter_benchmark_setup(&setup, leave_list_benchmarks) && setup.screen) return;
	get_system_version();
	initialize_error_manager("list_benchmark");
	open_tag_store_in_temporary_folder("list-benchmark");
	if (!write_sample_dialog_environment() || !start_sample_dialog_engine() || !register_sample_list_control_types())
		std::abort();
	setup.screen = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
	// Names in a scrambled order.
	setup.rows.resize(ROWS);
	// 7919 and 2000 have no common factor, so each number from 0 to 1999 appears once: n = 1 gives
	// 1919, n = 2 gives 1838. The padding to five digits makes text order agree with number order.
	// The largest product, about 15.8 million, fits an int.
	for (int16_t n = 0; n < ROWS; ++n)
	{
		setup.rows[size_t(n)] = {n, {}};
		std::snprintf(
			setup.rows[size_t(n)].string, sizeof(setup.rows[0].string), "Warrior %05d", int((n * 7919) % ROWS));
	}
}

// The two size arguments go unused because each row is a whole string_list_data with its text
// inside.
int32_t compare_rows(const void *a, int16_t, const void *b, int16_t)
{
	return compare_strings_ignoring_case(
		static_cast<const string_list_data *>(a)->string, static_cast<const string_list_data *>(b)->string);
}

// The caller owns the list and must dispose of it. The row limit is raised before anything is
// added, so that all of ROWS can go in.
private_list_data *new_benchmark_list(void)
{
	const rectangle2d bounds = {0, 0, 300, 300};
	private_list_data *list = new_private_list(&bounds, 0);
	if (!list) std::abort();
	set_private_list_maximum_rows(list, ROWS);
	return list;
}
} // namespace

static void BM_add_two_thousand_rows_sorted(benchmark::State &state)
{
	start_list_benchmarks();
	for (auto _ : state)
	{
		private_list_data *list = new_benchmark_list();
		// Set before the first add, so each row is put in its sorted place as it arrives. The sort
		// benchmark sets it after the adds instead.
		set_private_list_sort_proc(list, compare_rows);
		for (const string_list_data &row : setup.rows)
			add_private_list_row(&row, sizeof(row), list, get_private_list_row_height(list), true);
		// Disposal is not timed, though creating the empty list is.
		state.PauseTiming();
		dispose_private_list(list);
		state.ResumeTiming();
	}
}
BENCHMARK(BM_add_two_thousand_rows_sorted)->Unit(benchmark::kMillisecond);

static void BM_sort_two_thousand_rows(benchmark::State &state)
{
	start_list_benchmarks();
	for (auto _ : state)
	{
		// Sorting leaves the list in order, so each pass builds a new scrambled one, with the
		// clock stopped.
		state.PauseTiming();
		private_list_data *list = new_benchmark_list();
		for (const string_list_data &row : setup.rows)
			add_private_list_row(&row, sizeof(row), list, get_private_list_row_height(list), true);
		// Only now, so that the adds above keep the scrambled order and sort_private_list has real
		// work to do.
		set_private_list_sort_proc(list, compare_rows);
		state.ResumeTiming();
		sort_private_list(list);
		state.PauseTiming();
		dispose_private_list(list);
		state.ResumeTiming();
	}
}
BENCHMARK(BM_sort_two_thousand_rows)->Unit(benchmark::kMillisecond);

static void BM_scroll_a_page_and_draw_one_screen(benchmark::State &state)
{
	start_list_benchmarks();
	while (dialog_data *open = get_first_dialog()) dispose_dialog(open);
	// The dialog stays open when the benchmark returns. The loop above closes it if the function
	// runs again, and leaving the set-up stops the engine.
	dialog_data *dialog = new_dialog(SAMPLE_STRING_LIST_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	if (!dialog) std::abort();
	set_list_maximum_rows(dialog, 1, ROWS);
	for (const string_list_data &row : setup.rows) add_string_list_string(dialog, 1, row.string, row.value, true);
	private_list_data *list = get_list_control_list(dialog, 1);
	draw_dialogs(setup.screen);
	for (auto _ : state)
	{
		scroll_private_list_by_part(list, _list_part_page_down);
		// Returns to the top once the visible part reaches the end, so the next page down can move
		// again. With a total height of 1000 and 300 visible, that happens from position 700 on.
		if (get_private_list_scroll_position(list) + get_private_list_visible_height(list) >=
			get_private_list_total_height(list))
			scroll_private_list_to_row(0, list);
		// The list was scrolled directly rather than through its dialog, so the item is marked
		// here for draw_dialogs to paint.
		redraw_dialog_item(dialog, 1);
		benchmark::DoNotOptimize(draw_dialogs(setup.screen));
	}
}
BENCHMARK(BM_scroll_a_page_and_draw_one_screen)->Unit(benchmark::kMicrosecond);
