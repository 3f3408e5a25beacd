// The software rasterizer's fillers on a full 640 × 416 screen: textured
// triangles, landscape triangles and scaled sprites.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "render/render_maps.h"
#include "render/render_rasterize_private.h"
#include "render/render_surfaces.h"

namespace
{
// Builds synthetic textures, tables and surfaces once, then repeatedly draws them over a 16-bit
// screen bitmap with the software fillers. Both triangle benchmarks share screen_triangles, which
// covers the screen with 20 x 13 squares, or 520 triangles; the sprite benchmark lays out its own
// grid of rectangles. All setup stays outside the timed loops, and throughput is counted in screen
// pixels, 640 x 416 = 266,240 per iteration.
constexpr int16_t SCREEN_WIDTH = 640, SCREEN_HEIGHT = 416;

// The surface holds pointers to the vertices beside it, so a copied or relocated element would
// still point at the old place.
struct benchmark_triangle
{
	render_vertex vertices[3] = {};
	textured_triangle_surface surface = {};
};

// The screen cut into 32-pixel squares, two triangles each.
std::vector<benchmark_triangle> screen_triangles(int16_t routine, int32_t u_scale)
{
	std::vector<benchmark_triangle> triangles;
	for (int32_t y = 0; y < SCREEN_HEIGHT; y += 32)
		for (int32_t x = 0; x < SCREEN_WIDTH; x += 32)
			for (int half = 0; half < 2; ++half)
			{
				// The two halves share the diagonal from top right to bottom left, and both list
				// their corners clockwise on the screen.
				int32_t points[2][3][2] = {
					{{x, y}, {x + 32, y}, {x, y + 32}}, {{x + 32, y}, {x + 32, y + 32}, {x, y + 32}}};
				triangles.emplace_back();
				benchmark_triangle &t = triangles.back();
				t.surface.head.routine = routine;
				for (int i = 0; i < 3; ++i)
				{
					t.vertices[i].screen_x = int16_t(points[half][i][0]);
					t.vertices[i].screen_y = int16_t(points[half][i][1]);
				}
			}
	// Linked once the vector has stopped moving.
	for (size_t n = 0; n < triangles.size(); ++n)
	{
		benchmark_triangle &t = triangles[n];
		// Triangles were added in pairs, so an even index is the upper left half and an odd one
		// the lower right.
		int half = int(n % 2);
		// Corners are in the same order as in points, so each square runs from 0 at its left and
		// top edges to u_scale at its right and bottom ones.
		int32_t uv[2][3][2] = {{{0, 0}, {u_scale, 0}, {0, u_scale}}, {{u_scale, 0}, {u_scale, u_scale}, {0, u_scale}}};
		for (int i = 0; i < 3; ++i) t.surface.vertices[i] = {&t.vertices[i], uv[half][i][0], uv[half][i][1]};
	}
	// Returning the local vector hands over its storage without copying elements, so the vertex
	// pointers stay good.
	return triangles;
}

bitmap_definition *new_screen(void)
{
	// A row is 1,280 bytes, two for each 16-bit pixel.
	return new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, 2 * SCREEN_WIDTH, _bitmap_encoding_555, 0);
}

void textured_triangles(benchmark::State &state)
{
	bitmap_definition *screen = new_screen();
	std::vector<uint8_t> texels(64 * 64);
	// The final OR makes every value odd, so no texel has index 0.
	for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 | 1);
	bitmap_definition *texture = new_bitmap(64, 64, 64, _bitmap_encoding_8bit, 0);
	texture->flags |= _power_of_two_flag;
	// Must agree with the dimensions: 2 to the 6th is 64.
	texture->width_bits = texture->height_bits = 6;
	// One copy fills all 64 rows, which relies on them lying one after another, 64 bytes apart.
	std::memcpy(bitmap_row_address(texture, 0), texels.data(), texels.size());
	std::vector<uint16_t> shading(256);
	// 0x0421 has the lowest bit of each five-bit colour field set, so indices 0 to 31 give greys
	// from black to white (31 gives 0x7FFF); above that the fields carry into each other.
	for (int i = 0; i < 256; ++i) shading[size_t(i)] = uint16_t(i * 0x0421 & 0x7FFF);
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 3);
	surface_texture source = {texture, shading.data(), tables.data()};
	std::vector<benchmark_triangle> triangles = screen_triangles(_rasterize_textured_triangle, 65536);
	if (state.range(0)) // blended
		for (benchmark_triangle &t : triangles) t.surface.shade = 0x8000;

	for (auto _ : state)
		for (benchmark_triangle &t : triangles)
			draw_textured_triangle<pixel_format_555>(screen, &t.surface.head, source);
	state.SetItemsProcessed(int64_t(state.iterations()) * SCREEN_WIDTH * SCREEN_HEIGHT);
	dispose_bitmap(texture);
	dispose_bitmap(screen);
}
BENCHMARK(textured_triangles)->Arg(0)->Arg(1)->ArgName("blended");

void landscape_triangles(benchmark::State &state)
{
	bitmap_definition *screen = new_screen();
	// The maps have to exist before their pointers are fetched and filled below.
	initialize_volatile_maps();
	const volatile_maps *maps = get_volatile_maps();
	for (int32_t i = 0; i < VOLATILE_MAP_TEXELS; ++i)
	{
		maps->color_map[i] = uint8_t(i * 5);
		maps->shadow_map[i] = uint8_t(i * 3);
	}
	std::vector<uint16_t> shading(VOLATILE_MAP_SHADING_TABLE_ENTRIES);
	for (size_t i = 0; i < shading.size(); ++i) shading[i] = uint16_t(i);
	std::vector<uint8_t> blend(65536);
	// The cast keeps the low byte, so values climb by one every 8 entries and start again at 0
	// every 2,048.
	for (size_t i = 0; i < blend.size(); ++i) blend[i] = uint8_t(i >> 3);
	set_volatile_color_map_tables(shading.data(), blend.data());
	// Four cells (32 texels) across each 32-pixel square.
	std::vector<benchmark_triangle> triangles = screen_triangles(_rasterize_landscape_triangle, 4);
	if (state.range(0))
		for (benchmark_triangle &t : triangles) t.surface.head.flags = _surface_smoothed_landscape_flag;

	for (auto _ : state)
		for (benchmark_triangle &t : triangles) rasterize_landscape_triangle_555(screen, &t.surface.head);
	state.SetItemsProcessed(int64_t(state.iterations()) * SCREEN_WIDTH * SCREEN_HEIGHT);
	dispose_volatile_maps();
	dispose_bitmap(screen);
}
BENCHMARK(landscape_triangles)->Arg(0)->Arg(1)->ArgName("smoothed");

// A 64 × 64 sprite of four spans a row, drawn 80 × 52 times at 8 × 8 pixels
// (a screenful of small sprites) or once over the whole screen.
bitmap_definition *new_benchmark_sprite(void)
{
	const int16_t size = 64;
	// 4 bytes of header, four 4-byte spans and 48 pixels make 68 bytes a row.
	const int32_t row_size = 4 + 4 * 4 + 48; // four spans of 12 pixels
	bitmap_definition *sprite = new_bitmap(size, size, int16_t(row_size), _bitmap_encoding_8bit,
		_1bit_transparency_encoded_flag | _word_aligned_encoding_flag);
	for (int32_t r = 0; r < size; ++r)
	{
		uint8_t *row = bitmap_pixel_base(sprite) + r * row_size;
		const bitmap_span_header header = {4, 48};
		std::memcpy(row, &header, sizeof(header));
		for (int16_t s = 0; s < 4; ++s)
		{
			// The end column is exclusive: span 1 covers columns 18 to 29, 12 pixels. That leaves
			// 4 clear columns between spans and 2 at each side of the sprite.
			const bitmap_span span = {int16_t(s * 16 + 2), int16_t(s * 16 + 14)};
			std::memcpy(row + 4 + 4 * s, &span, sizeof(span));
		}
		// Pixels of all four spans are packed together from byte 20, after the header (4) and the
		// spans (16); the clear columns take no space.
		for (int32_t p = 0; p < 48; ++p) row[20 + p] = uint8_t(r + p);
	}
	build_bitmap_row_table(sprite);
	return sprite;
}

void sprites(benchmark::State &state)
{
	bitmap_definition *screen = new_screen();
	bitmap_definition *texture = new_benchmark_sprite();
	std::vector<uint16_t> shading(256);
	for (int i = 0; i < 256; ++i) shading[size_t(i)] = uint16_t(i);
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 3);
	surface_texture source = {texture, shading.data(), tables.data()};
	const int16_t size = int16_t(state.range(0));
	std::vector<sprite_rectangle_surface> rectangles;
	// Size 8 gives 80 x 52 = 4,160 sprites and size 32 gives 260. Size 128 gives 5 x 4 = 20, whose
	// last row starts at 384 and reaches 96 pixels below the screen.
	for (int16_t y = 0; y < SCREEN_HEIGHT; y = int16_t(y + size))
		for (int16_t x = 0; x < SCREEN_WIDTH; x = int16_t(x + size))
		{
			sprite_rectangle_surface r = {};
			r.head.routine = _rasterize_sprite_rectangle;
			// Odd columns are mirrored, so both drawing directions are timed in about equal parts.
			r.head.flags = (x / size) % 2 ? uint32_t(_surface_mirrored_flag) : 0u;
			r.bounds = {x, y, int16_t(x + size), int16_t(y + size), RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
			rectangles.push_back(r);
		}

	for (auto _ : state)
		for (sprite_rectangle_surface &r : rectangles)
		{
			// The same rectangles are drawn in every iteration, so the clip bounds are reset each
			// time and nothing a draw leaves in them carries over.
			r.bounds.clip_top = RECTANGLE_NO_CLIP_TOP;
			r.bounds.clip_bottom = RECTANGLE_NO_CLIP_BOTTOM;
			draw_sprite_rectangle<pixel_format_555>(screen, &r.head, source);
		}
	// Counts the screen's pixels, not those written: a sprite's clear columns are included.
	state.SetItemsProcessed(int64_t(state.iterations()) * SCREEN_WIDTH * SCREEN_HEIGHT);
	dispose_bitmap(texture);
	dispose_bitmap(screen);
}
BENCHMARK(sprites)->Arg(8)->Arg(32)->Arg(128)->ArgName("size");
} // namespace
