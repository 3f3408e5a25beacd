// The costs of the value and picture controls against a frame: the
// prologue's blend over a 640-wide control in each screen format, the colour
// wheel drawn again as the player drags across it, and the entry point cache
// built over 500 maps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark_support.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/prologue_control.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "engine/map/mesh_tag.h"
#include "sample_data.h"
#include "sample_value_dialog_data.h"

namespace
{
constexpr int32_t MAPS = 500;
constexpr int16_t PROLOGUE_WIDTH = 640, PROLOGUE_HEIGHT = 416;

struct values_benchmark_setup
{
	bitmap_definition *screens[3];
	bitmap_definition *text;
};
values_benchmark_setup setup = {{nullptr, nullptr, nullptr}, nullptr};

void leave_values_benchmarks(void)
{
	if (entry_point_cache_is_built()) dispose_entry_point_cache();
	stop_sample_dialog_engine();
	for (bitmap_definition *&screen : setup.screens)
	{
		if (screen) dispose_bitmap(screen);
		screen = nullptr;
	}
	if (setup.text) dispose_bitmap(setup.text);
	setup.text = nullptr;
}

void write_maps(void)
{
	std::vector<uint8_t> header(SIZEOF_STRUCT_MESH_HEADER, 0);
	header[offsetof(mesh_header, map_flags) + 1] = 0x11; // listed, single player
	for (int32_t n = 0; n < MAPS; ++n)
	{
		char name[32];
		std::snprintf(name, sizeof(name), "%03d map %d", n, n);
		const sample_tag map = {MESH_DEFINITION_GROUP_TAG, name, header.data(), int32_t(header.size()), int16_t(NONE)};
		if (write_sample_local_tag(&map) == NONE) std::abort();
	}
	initialize_tag_files();
	if (!tag_files_open(false, nullptr, 0, int16_t(NONE))) std::abort();
}

// A story's coverage: lines of glyph-like runs of ink with soft edges.
void fill_text_bitmap(bitmap_definition *text)
{
	for (int32_t y = 0; y < text->height; ++y)
	{
		uint8_t *row = bitmap_row_address(text, y);
		const bool in_line = (y % 12) < 8;
		for (int32_t x = 0; x < text->width; ++x)
		{
			const int32_t phase = (x * 7 + y * 3) % 9;
			row[x] = !in_line || phase > 5 ? 255 : phase == 0 ? 0 : uint8_t(40 * phase);
		}
	}
}

void start_values_benchmarks(void)
{
	if (enter_benchmark_setup(&setup, leave_values_benchmarks) && setup.text) return;
	get_system_version();
	initialize_error_manager("values_benchmark");
	open_tag_store_in_temporary_folder("values-benchmark");
	write_maps();
	if (!write_sample_dialog_environment() || !start_sample_dialog_engine() || !register_sample_value_control_types())
		std::abort();
	const int16_t encodings[3] = {_bitmap_encoding_555, _bitmap_encoding_565, _bitmap_encoding_32bit};
	for (int format = 0; format < 3; ++format)
		setup.screens[format] = new_bitmap(
			PROLOGUE_WIDTH, PROLOGUE_HEIGHT, int16_t(PROLOGUE_WIDTH * (format == 2 ? 4 : 2)), encodings[format], 0);
	setup.text = new_bitmap(PROLOGUE_WIDTH, PROLOGUE_TEXT_ROWS, PROLOGUE_WIDTH, _bitmap_encoding_8bit, 0);
	if (!setup.text) std::abort();
	fill_text_bitmap(setup.text);
}
} // namespace

// One frame of a full-screen prologue: every row of the 640 x 416 control
// blended, with the fades at top and bottom and a partial global fade.
static void BM_prologue_blend_640_wide(benchmark::State &state)
{
	start_values_benchmarks();
	const int format = int(state.range(0));
	bitmap_definition *screen = setup.screens[format];
	const rectangle2d bounds = {0, 0, PROLOGUE_HEIGHT, PROLOGUE_WIDTH};
	const rgb_color parchment = {60000, 56000, 44000, 0};
	int32_t position = 0;
	for (auto _ : state)
	{
		blend_prologue_text(screen, &bounds, setup.text, position, 200, &parchment);
		position = (position + 1) % (PROLOGUE_TEXT_ROWS - PROLOGUE_HEIGHT);
		benchmark::ClobberMemory();
	}
	state.SetLabel(format == 0 ? "5-5-5" : format == 1 ? "5-6-5" : "32-bit");
}
BENCHMARK(BM_prologue_blend_640_wide)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The player drags across the wheel: each poll picks a colour and the
// picker is drawn again (its 75-pixel wheel, value bar and swatch) into the
// screen, as a frame does.
static void BM_color_wheel_redraw_while_dragging(benchmark::State &state)
{
	start_values_benchmarks();
	while (dialog_data *open = get_first_dialog()) dispose_dialog(open);
	dialog_data *dialog = new_dialog(SAMPLE_COLOR_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	if (!dialog) std::abort();
	bitmap_definition *screen = setup.screens[0];
	draw_dialogs(screen);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 1, &bounds);
	const int16_t left = int16_t(dialog->bounds.left + bounds.left), top = int16_t(dialog->bounds.top + bounds.top);
	action_queue_entry press = {};
	press.character = press.key_code = int16_t(NONE);
	set_action_flag(&press, 34, true);
	set_action_flag(&press, 35, true);
	press.mouse_x = int16_t(left + 37);
	press.mouse_y = int16_t(top + 37);
	dispatch_dialog_event(&press);
	set_action_flag(&press, 35, false);
	int32_t step = 0;
	for (auto _ : state)
	{
		press.mouse_x = int16_t(left + 10 + step % 55);
		press.mouse_y = int16_t(top + 20 + (step / 3) % 35);
		++step;
		dispatch_dialog_event(&press);
		benchmark::DoNotOptimize(draw_dialogs(screen));
	}
	dispose_dialog(dialog);
}
BENCHMARK(BM_color_wheel_redraw_while_dragging)->Unit(benchmark::kMicrosecond);

// The start-up's read of every map header, 500 maps in local tags.
static void BM_entry_point_cache_500_maps(benchmark::State &state)
{
	start_values_benchmarks();
	for (auto _ : state)
	{
		if (!build_entry_point_cache()) std::abort();
		benchmark::DoNotOptimize(get_entry_point_cache_count());
	}
	state.SetLabel(std::to_string(get_entry_point_cache_count()) + " maps");
}
BENCHMARK(BM_entry_point_cache_500_maps)->Unit(benchmark::kMillisecond);
