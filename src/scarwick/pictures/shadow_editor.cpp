/*
 * Computes the light falling on each pixel of the landscape's shadow tiles and then softens the
 * result with a gaussian blur. A command lights the chosen submeshes one by one, copies the shadow
 * tiles into a single map-sized buffer and blurs from that buffer back into the tiles, so blurred
 * pixels are not blurred again within the command. The light, the blur weights and the scratch
 * arrays for heights and normals live in one shared structure, which has to be initialized for the
 * document before lighting can run. Protected submeshes are skipped throughout, and each changed
 * tile is marked for the next store.
 */
#include "scarwick/pictures/shadow_editor.h"

#include <algorithm>
#include <cmath>

#include "cseries/assertions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
enum
{
	// The same bit is set by shadow_map_utils.cpp on a bitmap that a picture has replaced, so an
	// imported shadow map is left alone by lighting and blur until it is unprotected.
	_shadow_map_protected_flag = 0x400,
	WORLD_UNITS_PER_PIXEL = 64
};

// A null light with empty factors is the disabled state. The heights and normals are scratch space
// kept here so that their memory is reused from one submesh to the next.
struct shadow_editor_globals_data
{
	mesh_lighting_data *lighting = nullptr;
	std::vector<int32_t> factors;
	int32_t radius = 0;
	// Per submesh pass, replaced for every submesh.
	std::vector<int16_t> heights;
	std::vector<world_vector3d> normals;
};

shadow_editor_globals_data shadow_editor_globals;

int32_t submeshes_across(void)
{
	return get_mesh_width() / SUBMESH_CELL_WIDTH;
}

int32_t submeshes_down(void)
{
	return get_mesh_height() / SUBMESH_CELL_WIDTH;
}

bitmap_definition *shadow_bitmap(int32_t column, int32_t row)
{
	int16_t collection = get_mesh_header()->landscape_collection_index;
	// Colour and shadow bitmaps alternate in the collection, the shadow one at the odd index. With
	// 4 submeshes across, column 1 of row 2 gives 2 * (2 * 4 + 1) + 1 = 19.
	int32_t index = 2 * (row * submeshes_across() + column) + 1;
	if (collection == NONE || index >= get_collection_bitmap_count(collection)) return nullptr;
	return get_collection_bitmap(collection, index);
}

// `changing`: the pixels will be written (a cached tile then goes to the
// swap file when purged).
uint8_t *shadow_tile(int32_t column, int32_t row, bool changing = false)
{
	return get_mesh_shadow_tile(row * submeshes_across() + column, changing);
}

bool protected_submesh(int32_t column, int32_t row)
{
	const bitmap_definition *bitmap = shadow_bitmap(column, row);
	// A submesh without a bitmap or tile counts as protected too. The callers rely on this: once
	// the answer is false they write through shadow_tile without testing it for null.
	return !bitmap || (bitmap->flags & _shadow_map_protected_flag) || !shadow_tile(column, row);
}

void mark_shadow_map_changed(int32_t column, int32_t row)
{
	mark_landscape_bitmap_changed(2 * (row * submeshes_across() + column) + 1);
}

// The pass over a submesh: its 256 x 256 pixels and, around them, as far as
// the shadow rays and the blur reach.
struct lighting_pass
{
	// The offsets left and top run from the submesh's own corner to the first sample, so the
	// submesh's pixel (0, 0) is sample (-left, -top) of the pass.
	int32_t left, top, width, height;
	int32_t origin_x, origin_y; // map pixel of the pass's first sample
};

lighting_pass make_lighting_pass(int32_t column, int32_t row)
{
	rectangle2d margins;
	get_mesh_lighting_margins(shadow_editor_globals.lighting, &margins);
	int32_t r = shadow_editor_globals.radius;
	lighting_pass pass;
	// With a left margin of -10, a right margin of 5 and a blur radius of 2, left becomes -12 and
	// the width 7 + 12 + 256 = 275. In column 1 the pass then starts at map pixel 244.
	pass.left = margins.left - r;
	pass.top = margins.top - r;
	pass.width = (margins.right + r) - pass.left + SUBMESH_PIXEL_WIDTH;
	pass.height = (margins.bottom + r) - pass.top + SUBMESH_PIXEL_WIDTH;
	pass.origin_x = column * SUBMESH_PIXEL_WIDTH + pass.left;
	pass.origin_y = row * SUBMESH_PIXEL_WIDTH + pass.top;
	return pass;
}

void fill_lighting_heights_and_normals(const lighting_pass &pass)
{
	shadow_editor_globals_data &g = shadow_editor_globals;
	size_t count = size_t(pass.width) * size_t(pass.height);
	g.heights.resize(count);
	g.normals.resize(count);
	int32_t last_x = submeshes_across() * SUBMESH_PIXEL_WIDTH - 1, last_y = submeshes_down() * SUBMESH_PIXEL_WIDTH - 1;
	size_t k = 0;
	for (int32_t y = 0; y < pass.height; ++y)
	{
		// Samples beyond the map repeat the height and normal of its edge, so rays leaving the map
		// meet level ground continued from the border.
		int32_t py = std::clamp(pass.origin_y + y, 0, last_y);
		for (int32_t x = 0; x < pass.width; ++x, ++k)
		{
			int32_t px = std::clamp(pass.origin_x + x, 0, last_x);
			world_point2d point = {px * WORLD_UNITS_PER_PIXEL, py * WORLD_UNITS_PER_PIXEL};
			g.heights[k] = get_mesh_point_height(&point, _mesh_height_surface);
			const precalculated_normal *normal = get_mesh_point_normal(&point);
			g.normals[k] = {normal->i, normal->j, normal->k};
		}
	}
}

fixed pixel_light(int16_t mode, const lighting_pass &pass, size_t k, int32_t map_x, int32_t map_y)
{
	shadow_editor_globals_data &g = shadow_editor_globals;
	const mesh_lighting_data *lighting = g.lighting;
	// The two shifts by 8 together divide by 65536, which keeps the product in fixed point: a
	// scale of 65536 becomes 256, and 256 * 32768 >> 8 gives 32768. The 64-bit type leaves room
	// for the product before the second shift.
	int64_t diffuse = lighting->diffuse_light_scale >> 8;
	switch (mode)
	{
	case _lighting_basic: return fixed((diffuse * calculate_mesh_light_intensity(lighting, &g.normals[k])) >> 8);
	case _lighting_mesh_shading:
		// The height is passed by address together with the row width because the terrain shadow
		// looks at neighbouring samples. The margins of the pass exist so that those neighbours
		// lie inside the array.
		return fixed(
			(diffuse * calculate_mesh_terrain_shadow(lighting, pass.width, &g.heights[k], &g.normals[k])) >> 8);
	default:
	{
		world_point3d p = {map_x * WORLD_UNITS_PER_PIXEL, map_y * WORLD_UNITS_PER_PIXEL, g.heights[k]};
		// The minus sign makes the second point lie against the light vector, at 128 times the ray
		// length. A ray length of 10 gives a reach of -1280, and a vector component of 32768 then
		// moves that coordinate by -640.
		int64_t reach = -128 * int64_t(lighting->ray_length);
		world_point3d q = {p.x + int32_t((reach * lighting->light_vector.x) >> 16),
			p.y + int32_t((reach * lighting->light_vector.y) >> 16),
			p.z + int32_t((reach * lighting->light_vector.z) >> 16)};
		return calculate_mesh_point_light(lighting, pass.width, &g.heights[k], &g.normals[k], &p, &q);
	}
	}
}

void light_submesh_shadow_map(int16_t mode, int32_t column, int32_t row, const lighting_pass &pass, uint8_t *tile)
{
	const mesh_lighting_data *lighting = shadow_editor_globals.lighting;
	for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
	{
		for (int32_t j = 0; j < SUBMESH_PIXEL_WIDTH; ++j)
		{
			// Skips the margin above and to the left. In a pass 275 wide with left and top at -12,
			// the submesh's first pixel is sample 12 * 275 + 12 = 3312.
			size_t k = size_t(i - pass.top) * size_t(pass.width) + size_t(j - pass.left);
			fixed lit = pixel_light(mode, pass, k, column * SUBMESH_PIXEL_WIDTH + j, row * SUBMESH_PIXEL_WIDTH + i);
			int64_t total =
				std::clamp<int64_t>(int64_t(lighting->ambient_light) + lit, 0, lighting->maximum_total_light_intensity);
			// Full light of 65536 becomes 255, and half of it, 32768, becomes 127 because the
			// shift rounds down.
			tile[i * SUBMESH_PIXEL_WIDTH + j] = uint8_t((total * 255) >> 16);
		}
	}
}

uint8_t blurred_pixel(const uint8_t *source, int32_t stride, int32_t x, int32_t y, int32_t x_min, int32_t x_max,
	int32_t y_min, int32_t y_max)
{
	const shadow_editor_globals_data &g = shadow_editor_globals;
	int32_t r = g.radius, size = 2 * r + 1;
	int64_t sum = 0;
	// This branch and the clamping one below use the same weights and must give the same result; a
	// change to one belongs in the other. The limits are inclusive, so a pixel exactly one radius
	// from the edge still takes this path.
	if (x - r >= x_min && x + r <= x_max && y - r >= y_min && y + r <= y_max)
	{
		// Inside: no sample needs clamping.
		const uint8_t *line = source + int64_t(y - r) * stride + (x - r);
		const int32_t *weights = g.factors.data();
		for (int32_t k = 0; k < size; ++k, line += stride, weights += size)
			for (int32_t l = 0; l < size; ++l) sum += int64_t(line[l]) * weights[l];
		return uint8_t(std::min<int64_t>(sum >> 16, 255));
	}
	for (int32_t k = 0; k < size; ++k)
	{
		int32_t sy = std::clamp(y + k - r, y_min, y_max);
		const uint8_t *line = source + int64_t(sy) * stride;
		const int32_t *weights = &g.factors[size_t(k) * size_t(size)];
		for (int32_t l = 0; l < size; ++l) sum += int64_t(line[std::clamp(x + l - r, x_min, x_max)]) * weights[l];
	}
	// The rounded weights may sum a little above one.
	return uint8_t(std::min<int64_t>(sum >> 16, 255));
}

// A negative column means the whole map, whatever the row. The visitor is a plain function
// pointer, so the lambdas passed in cannot capture anything and get the mode as an argument.
bool for_each_submesh(
	int32_t column, int32_t row, bool (*visit)(int32_t column, int32_t row, int16_t mode), int16_t mode)
{
	bool any = false;
	if (column >= 0) return visit(column, row, mode);
	// The visit stands before the || on purpose: the other way round, the first success would stop
	// the remaining submeshes from being visited.
	for (int32_t r = 0; r < submeshes_down(); ++r)
		for (int32_t c = 0; c < submeshes_across(); ++c) any = visit(c, r, mode) || any;
	return any;
}
} // namespace

// Documents ---------------------------------------------------------------------------

void initialize_shadow_editor_for_document(tag lighting_tag)
{
	shadow_editor_globals_data &g = shadow_editor_globals;
	// Drops the previous document's light and weights first, so that a failed load below leaves
	// the disabled state and not the old light.
	dispose_shadow_editor_for_document();
	initialize_mesh_lighting_definitions();
	initialize_mesh_lighting_for_new_map();
	g.lighting = load_mesh_lighting(lighting_tag);
	if (!g.lighting)
	{
		report_error_here(_error_data_missing, "mesh lighting missing.");
		return;
	}
	g.radius = g.lighting->blur_radius;
	g.factors = calculate_shadow_gaussian_factors(g.radius, g.lighting->blur_sigma);
}

void dispose_shadow_editor_for_document(void)
{
	shadow_editor_globals_data &g = shadow_editor_globals;
	if (g.lighting || !g.factors.empty()) dispose_mesh_lighting_for_map();
	// Resetting the whole structure clears the light pointer and the factors together, which also
	// makes a second call harmless.
	g = shadow_editor_globals_data{};
}

const mesh_lighting_data *get_mesh_lighting(void)
{
	return shadow_editor_globals.lighting;
}

bool lighting_commands_enabled(void)
{
	return shadow_editor_globals.lighting != nullptr && mesh_is_loaded();
}

const std::vector<int32_t> &get_shadow_blur_factors(void)
{
	return shadow_editor_globals.factors;
}

std::vector<int32_t> calculate_shadow_gaussian_factors(int32_t radius, float sigma)
{
	assertion(radius >= 0 && sigma > 0.0f);
	int32_t size = 2 * radius + 1;
	std::vector<double> weights(size_t(size) * size_t(size));
	double sum = 0.0;
	for (int32_t i = -radius; i <= radius; ++i)
		for (int32_t j = -radius; j <= radius; ++j)
		{
			// The weights are divided by their sum and rounded to units of 1/65536. Radius 1 with
			// sigma 1 gives 13381 in the middle, 8116 on the sides and 4923 in the corners, which
			// add up to 65537. Radius 0 gives the single weight 65536 and so no blur.
			double w = std::exp(double(i * i + j * j) / (-2.0 * double(sigma) * double(sigma)));
			weights[size_t(i + radius) * size_t(size) + size_t(j + radius)] = w;
			sum += w;
		}
	std::vector<int32_t> factors(weights.size());
	for (size_t n = 0; n < weights.size(); ++n) factors[n] = int32_t(weights[n] / sum * 65536.0 + 0.5);
	return factors;
}

// Lighting --------------------------------------------------------------------------------

bool calculate_submesh_shadow_map(int32_t column, int32_t row, int16_t mode)
{
	vassert(lighting_commands_enabled(), "lighting_commands_enabled()");
	vassert(mode >= _lighting_basic && mode <= _lighting_model_shading, "mode");
	if (protected_submesh(column, row)) return false;
	lighting_pass pass = make_lighting_pass(column, row);
	// The lighting below reads these arrays through the indices of this same pass, so they must be
	// refilled for each submesh before it is lit.
	fill_lighting_heights_and_normals(pass);
	light_submesh_shadow_map(mode, column, row, pass, shadow_tile(column, row, true));
	mark_shadow_map_changed(column, row);
	return true;
}

bool run_lighting_command(int16_t mode, int32_t column, int32_t row)
{
	if (!lighting_commands_enabled()) return false;
	bool any = for_each_submesh(
		column, row, [](int32_t c, int32_t r, int16_t m) { return calculate_submesh_shadow_map(c, r, m); }, mode);
	if (!any) return false;
	// The copy is taken after all lighting and before any blur. Each submesh is then blurred
	// against its neighbours' unblurred light; working straight from the tiles would mix pixels
	// that are already blurred into the next submesh. When one submesh is lit, its neighbours
	// contribute whatever their tiles hold now.
	std::vector<uint8_t> buffer = copy_shadow_maps_to_buffer();
	if (column >= 0)
		blur_submesh_shadow_map(buffer, column, row);
	else
		blur_all_shadow_maps(buffer);
	return true;
}

bool clear_shadow_maps(int32_t column, int32_t row)
{
	return for_each_submesh(
		column, row,
		[](int32_t c, int32_t r, int16_t)
		{
			// Clearing does not depend on a loaded light, only on the submesh being writable. The
			// mode handed through is not used.
			if (protected_submesh(c, r)) return false;
			std::fill_n(shadow_tile(c, r, true), SUBMESH_PIXEL_WIDTH * SUBMESH_PIXEL_WIDTH, uint8_t(255));
			mark_shadow_map_changed(c, r);
			return true;
		},
		0);
}

bool submesh_shadow_map_is_protected(int32_t column, int32_t row)
{
	const bitmap_definition *bitmap = shadow_bitmap(column, row);
	// Tells the flag alone: a submesh without a bitmap gives false here, although
	// protected_submesh treats it as unwritable.
	return bitmap && (bitmap->flags & _shadow_map_protected_flag);
}

void toggle_submesh_shadow_map_protection(int32_t column, int32_t row)
{
	if (bitmap_definition *bitmap = shadow_bitmap(column, row))
	{
		bitmap->flags ^= _shadow_map_protected_flag;
		// No pixel has changed, but the flag belongs to the bitmap, which is stored only when
		// marked.
		mark_shadow_map_changed(column, row);
	}
}

void unprotect_all_submeshes(void)
{
	for (int32_t r = 0; r < submeshes_down(); ++r)
		for (int32_t c = 0; c < submeshes_across(); ++c)
			if (submesh_shadow_map_is_protected(c, r)) toggle_submesh_shadow_map_protection(c, r);
}

// Blur ----------------------------------------------------------------------------------------

std::vector<uint8_t> copy_shadow_maps_to_buffer(void)
{
	int32_t across = submeshes_across(), stride = across * SUBMESH_PIXEL_WIDTH;
	// Places without a tile stay 255, so a blur that reaches into them sees full light and not a
	// dark border.
	std::vector<uint8_t> buffer(size_t(stride) * size_t(submeshes_down()) * SUBMESH_PIXEL_WIDTH, 255);
	for (int32_t r = 0; r < submeshes_down(); ++r)
		for (int32_t c = 0; c < across; ++c)
		{
			const uint8_t *tile = shadow_tile(c, r);
			if (!tile) continue;
			for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
				std::copy_n(tile + i * SUBMESH_PIXEL_WIDTH, SUBMESH_PIXEL_WIDTH,
					buffer.begin() + (int64_t(r) * SUBMESH_PIXEL_WIDTH + i) * stride +
						int64_t(c) * SUBMESH_PIXEL_WIDTH);
		}
	return buffer;
}

void blur_all_shadow_maps(const std::vector<uint8_t> &buffer)
{
	for (int32_t r = 0; r < submeshes_down(); ++r)
		for (int32_t c = 0; c < submeshes_across(); ++c) blur_submesh_shadow_map(buffer, c, r);
}

void blur_submesh_shadow_map(const std::vector<uint8_t> &buffer, int32_t column, int32_t row)
{
	if (protected_submesh(column, row) || shadow_editor_globals.factors.empty()) return;
	int32_t stride = submeshes_across() * SUBMESH_PIXEL_WIDTH;
	// The samples are addressed by map position, so a buffer made for a map of another size would
	// be read at the wrong places or past its end.
	assertion(buffer.size() == size_t(stride) * size_t(submeshes_down()) * SUBMESH_PIXEL_WIDTH);
	// Samples past the submesh come from its neighbours; only at the map's
	// edges are they clamped.
	int32_t x_min = 0, y_min = 0, x_max = stride - 1, y_max = submeshes_down() * SUBMESH_PIXEL_WIDTH - 1;
	uint8_t *tile = shadow_tile(column, row, true);
	for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
		for (int32_t j = 0; j < SUBMESH_PIXEL_WIDTH; ++j)
			tile[i * SUBMESH_PIXEL_WIDTH + j] = blurred_pixel(buffer.data(), stride, column * SUBMESH_PIXEL_WIDTH + j,
				row * SUBMESH_PIXEL_WIDTH + i, x_min, x_max, y_min, y_max);
	mark_shadow_map_changed(column, row);
}

void blur_bitmap(const uint8_t *source, uint8_t *destination, int32_t width, int32_t height, int32_t row_step)
{
	// Without factors the destination is left as it was. Source and destination share one row step
	// and should be separate images, because later pixels still need the unblurred neighbours.
	if (shadow_editor_globals.factors.empty()) return;
	for (int32_t y = 0; y < height; ++y)
		for (int32_t x = 0; x < width; ++x)
			destination[int64_t(y) * row_step + x] = blurred_pixel(source, row_step, x, y, 0, width - 1, 0, height - 1);
}
