#include "world_drawing/particle_system_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/world_effects/wind.h"
#include "render/render_submission.h"

namespace
{
enum
{
	// Frames of the particles' sequence whose bitmap instance a frame keeps at hand.
	MAXIMUM_CACHED_PARTICLE_FRAMES = 64
};

// What every particle of one frame looks up alike: the definition, and each
// frame's bitmap instance, found once on the first particle that shows it
// (a frame with thousands of particles otherwise walks the collection's
// tables once per particle).
struct particle_drawing_context
{
	const particle_system_definition *definition;
	sequence_data *sequence;
	bool frame_known[MAXIMUM_CACHED_PARTICLE_FRAMES];
	const bitmap_instance_data *frame_instance[MAXIMUM_CACHED_PARTICLE_FRAMES];
};

// The bitmap instance of one of the sequence's frames, or null when the frame
// names none that can be drawn.
const bitmap_instance_data *find_particle_frame_instance(particle_drawing_context *context, int32_t frame_number)
{
	const particle_system_definition *definition = context->definition;
	int16_t collection = definition->collection_index;
	sequence_frame_data *frame = get_sequence_frame(context->sequence, collection, definition->sequence, frame_number);
	int16_t instance_index = get_sequence_frame_instance_indexes(frame)[0];
	if (instance_index < 0 ||
		instance_index >= get_collection_header(collection)->tables[_collection_bitmap_instances].count)
		return nullptr;
	const bitmap_instance_data *instance = get_collection_bitmap_instance(collection, instance_index);
	return instance->bitmap_index == NONE ? nullptr : instance;
}

const bitmap_instance_data *get_particle_frame_instance(particle_drawing_context *context, int32_t frame)
{
	if (!context->sequence)
		context->sequence =
			get_collection_sequence(context->definition->collection_index, context->definition->sequence);
	// A sequence from a tag may hold no frame: nothing to draw.
	if (context->sequence->frames_per_view < 1) return nullptr;
	int32_t frame_number = std::clamp<int32_t>(frame, 0, context->sequence->frames_per_view - 1);
	if (frame_number >= MAXIMUM_CACHED_PARTICLE_FRAMES) return find_particle_frame_instance(context, frame_number);
	if (!context->frame_known[frame_number])
	{
		context->frame_instance[frame_number] = find_particle_frame_instance(context, frame_number);
		context->frame_known[frame_number] = true;
	}
	return context->frame_instance[frame_number];
}

// The particle's sprite (or, for a texture, its streak along its motion),
// when the eye's distance does not keep it out; faded with the distance.
void draw_particle(view_data *view, surface_list *list, particle_drawing_context *context,
	const particle_data *particle, int32_t tile_x, int32_t tile_y)
{
	const particle_system_definition *definition = context->definition;
	int64_t dx = int64_t(particle->x) + tile_x - view->eye.location.x;
	int64_t dy = int64_t(particle->y) + tile_y - view->eye.location.y;
	int64_t dz = int64_t(particle->z) - view->eye.location.z;
	int64_t t = rotate_component(view, 2, dx, dy, dz);
	bool fades = definition->flags & _particle_system_fades_with_distance_flag;
	if (t >= -int64_t(definition->near_distance)) return;
	if (fades && t <= -int64_t(definition->far_distance)) return;
	int64_t u = rotate_component(view, 0, dx, dy, dz), v = rotate_component(view, 1, dx, dy, dz);

	int16_t collection = definition->collection_index;
	const bitmap_instance_data *instance = get_particle_frame_instance(context, particle->frame);
	if (!instance) return;

	uint16_t fade = 0;
	if (fades && -t > definition->fade_start_distance)
		fade = uint16_t(std::clamp<int64_t>((-t - definition->fade_start_distance) * 65536 /
				std::max<int64_t>(int64_t(definition->far_distance) - definition->fade_start_distance, 1),
			0, 0xFFFF));

	if (instance->flags & _bitmap_instance_texture_flag)
	{
		// A streak along the particle's motion.
		wind_vector wind;
		int32_t direction[3] = {particle->velocity[0], particle->velocity[1], particle->velocity[2]};
		if (get_wind_vector(&wind))
		{
			direction[0] = wind.x;
			direction[1] = wind.y;
			direction[2] = int32_t(std::clamp<int64_t>(int64_t(wind.z) + particle->velocity[2], INT32_MIN, INT32_MAX));
		}
		const int16_t heading[3] = {int16_t(std::clamp(direction[0] >> 16, -32767, 32767)),
			int16_t(std::clamp(direction[1] >> 16, -32767, 32767)),
			int16_t(std::clamp(direction[2] >> 16, -32767, 32767))};
		const int16_t centre[3] = {int16_t(std::clamp<int64_t>(u, INT16_MIN, INT16_MAX)),
			int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)),
			int16_t(std::clamp<int64_t>(t, INT16_MIN, INT16_MAX))};
		bitmap_instance_quad_parameters parameters = {0, collection, definition->color_table_index, fade,
			definition->drawing_scale, definition->drawing_scale, 0};
		add_bitmap_instance_surface(instance, centre, heading, view, list, &parameters);
		return;
	}

	float k = 1.0f / float(t);
	auto screen_x = [&](int32_t bound)
	{ return project_x(view, u + (int64_t(bound) * definition->drawing_scale >> 8), k); };
	auto screen_y = [&](int32_t bound)
	{ return project_y(view, v + (int64_t(bound) * definition->drawing_scale >> 8), k); };
	int32_t x0 = screen_x(instance->world_left), x1 = screen_x(instance->world_right);
	int32_t y0 = screen_y(instance->world_top), y1 = screen_y(instance->world_bottom);
	if (!(0 < x0 && x0 < x1 && x1 < view->screen_width && 0 < y0 && y0 < y1 && y1 < view->screen_height)) return;
	add_rectangle_surface(instance, list, collection, definition->color_table_index, fade, int16_t(x0), int16_t(x1),
		int16_t(y0), int16_t(y1), int32_t(t));
}

// The splashes of the weather on the visible media cells, when they are due.
void update_particle_splashes(const view_data *view, const mesh_region *region)
{
	if (!count_down_particle_splashes(view->ticks_elapsed)) return;
	for (int32_t y = std::max<int32_t>(region->first_row, 0); y < std::min<int32_t>(region->end_row, get_mesh_height());
		 ++y)
	{
		const mesh_region_row &span = region->rows[y - region->first_row];
		for (int32_t x = std::max<int32_t>(span.start, 0); x < std::min<int32_t>(span.end, get_mesh_width()); ++x)
			splash_particles_in_cell(x, y);
	}
	restart_particle_splash_countdown();
}

// What the particles of one grid cell span in the view, wherever the grid is
// repeated: each particle's offset from the grid's origin turned into the
// view's axes (before the 2.14 shift), and the rim its sprite adds to it. A
// repetition of the cell is the particles plus one offset, so a
// repetition's particles lie within these bounds shifted by that offset.
struct particle_cell_bounds
{
	bool drawable; // some particle of the cell has a sprite to draw
	bool rectangles_only; // none is drawn as a streak (those are not bounded here)
	int64_t minimum[3], maximum[3]; // across, up, depth
	// The sprites' sides (left, right, top, bottom): the least and the greatest.
	int64_t least_side[4], greatest_side[4];
};

int64_t rotated_sum(const view_data *view, int k, int64_t x, int64_t y, int64_t z)
{
	const int16_t *r = view->rotation.m;
	return x * r[k] + y * r[3 + k] + z * r[6 + k];
}

void add_particle_to_bounds(const view_data *view, particle_drawing_context *context, const particle_data *particle,
	particle_cell_bounds *bounds)
{
	const bitmap_instance_data *instance = get_particle_frame_instance(context, particle->frame);
	if (!instance) return;
	if (instance->flags & _bitmap_instance_texture_flag) bounds->rectangles_only = false;
	const int64_t scale = context->definition->drawing_scale;
	const int64_t sides[4] = {int64_t(instance->world_left) * scale >> 8, int64_t(instance->world_right) * scale >> 8,
		int64_t(instance->world_top) * scale >> 8, int64_t(instance->world_bottom) * scale >> 8};
	if (!bounds->drawable)
	{
		bounds->drawable = true;
		std::fill(std::begin(bounds->minimum), std::end(bounds->minimum), std::numeric_limits<int64_t>::max());
		std::fill(std::begin(bounds->maximum), std::end(bounds->maximum), std::numeric_limits<int64_t>::min());
		std::copy(std::begin(sides), std::end(sides), bounds->least_side);
		std::copy(std::begin(sides), std::end(sides), bounds->greatest_side);
	}
	for (int k = 0; k < 3; ++k)
	{
		const int64_t sum = rotated_sum(view, k, particle->x, particle->y, particle->z);
		bounds->minimum[k] = std::min(bounds->minimum[k], sum);
		bounds->maximum[k] = std::max(bounds->maximum[k], sum);
	}
	for (int side = 0; side < 4; ++side)
	{
		bounds->least_side[side] = std::min(bounds->least_side[side], sides[side]);
		bounds->greatest_side[side] = std::max(bounds->greatest_side[side], sides[side]);
	}
}

std::vector<particle_cell_bounds> measure_particle_cells(
	const view_data *view, particle_drawing_context *context, int32_t n, const particle_globals *globals)
{
	std::vector<particle_cell_bounds> cells(size_t(n) * size_t(n));
	data_array *particles = get_particle_data_array();
	for (size_t cell = 0; cell < cells.size(); ++cell)
	{
		cells[cell].rectangles_only = true;
		for (int16_t index = globals->cell_heads[cell]; index != NONE;)
		{
			const auto *particle = static_cast<const particle_data *>(get_datum(particles, index));
			add_particle_to_bounds(view, context, particle, &cells[cell]);
			index = particle->next;
		}
	}
	return cells;
}

// The least and greatest of a * k over a in [a0, a1] and k in [k0, k1]: at
// the corners.
void product_range(double a0, double a1, double k0, double k1, double *least, double *greatest)
{
	const double corners[4] = {a0 * k0, a0 * k1, a1 * k0, a1 * k1};
	*least = *std::min_element(std::begin(corners), std::end(corners));
	*greatest = *std::max_element(std::begin(corners), std::end(corners));
}

// Whether no particle of a repetition of a grid cell can pass the sprite's
// test of lying in front of the eye and wholly inside the screen. Most of
// the visible region's repetitions lie out of the screen (above it, or to its
// sides): they are refused here at once rather than particle by particle. The
// test is loose by a few pixels and a relative margin far wider than the
// rounding of the projection's single-precision arithmetic, so a particle
// that would be drawn is never refused.
bool particle_cell_is_out_of_view(
	const view_data *view, const particle_cell_bounds &bounds, const int64_t offset[3], int32_t near_distance)
{
	if (!bounds.drawable) return true;
	if (!bounds.rectangles_only) return false;
	int64_t least[3], greatest[3];
	for (int k = 0; k < 3; ++k)
	{
		least[k] = (bounds.minimum[k] + offset[k]) >> 14;
		greatest[k] = (bounds.maximum[k] + offset[k]) >> 14;
	}
	// Only a particle deeper than the near distance is projected.
	const int64_t deepest = least[2], shallowest = std::min<int64_t>(greatest[2], -int64_t(near_distance) - 1);
	if (shallowest < deepest) return true;
	if (shallowest >= 0) return false;
	const double k0 = 1.0 / double(deepest), k1 = 1.0 / double(shallowest);
	// Each side's coordinate in the view over the depth's reciprocal.
	double side_least[4], side_greatest[4];
	for (int side = 0; side < 4; ++side)
	{
		const int axis = side < 2 ? 0 : 1;
		product_range(double(least[axis] + bounds.least_side[side]),
			double(greatest[axis] + bounds.greatest_side[side]), k0, k1, &side_least[side], &side_greatest[side]);
	}
	const double scale_x = view->projection_scale_x, scale_y = view->projection_scale_y;
	double extent = 0;
	for (int side = 0; side < 4; ++side)
		extent = std::max({extent, std::abs(side_least[side]), std::abs(side_greatest[side])});
	const double margin = 2.0 +
		1e-4 *
			(std::abs(double(view->centre_x)) + std::abs(double(view->centre_y)) +
				(std::abs(scale_x) + std::abs(scale_y)) * extent);
	// The sprite's left column must be right of 0, its right column left of
	// the screen's width, and likewise for its rows.
	const double x0_greatest = view->centre_x - std::min(scale_x * side_least[0], scale_x * side_greatest[0]);
	const double x1_least = view->centre_x - std::max(scale_x * side_least[1], scale_x * side_greatest[1]);
	const double y0_greatest = view->centre_y + std::max(scale_y * side_least[2], scale_y * side_greatest[2]);
	const double y1_least = view->centre_y + std::min(scale_y * side_least[3], scale_y * side_greatest[3]);
	return x0_greatest + margin < 1.0 || x1_least - margin >= view->screen_width || y0_greatest + margin < 1.0 ||
		y1_least - margin >= view->screen_height;
}
} // namespace

void draw_particles(view_data *view, mesh_region *region, surface_list *list)
{
	const particle_system_definition *definition = get_particle_system_definition();
	if (!definition) return;
	update_particle_splashes(view, region);
	const particle_globals *globals = get_particle_globals();
	data_array *particles = get_particle_data_array();
	particle_drawing_context context = {};
	context.definition = definition;
	int32_t n = definition->grid_size;
	int32_t grid = globals->grid_size;
	const std::vector<particle_cell_bounds> cells = measure_particle_cells(view, &context, n, globals);
	for (int32_t i = region->first_row; i < region->end_row; ++i)
	{
		const mesh_region_row &span = region->rows[i - region->first_row];
		for (int32_t j = span.start; j < span.end; ++j)
		{
			int32_t tile_x = grid * (j / n), tile_y = grid * (i / n);
			const int32_t cell = (j % n) + (i % n) * n;
			const int64_t dx = int64_t(tile_x) - view->eye.location.x, dy = int64_t(tile_y) - view->eye.location.y;
			const int64_t dz = -int64_t(view->eye.location.z);
			const int64_t offset[3] = {
				rotated_sum(view, 0, dx, dy, dz), rotated_sum(view, 1, dx, dy, dz), rotated_sum(view, 2, dx, dy, dz)};
			if (particle_cell_is_out_of_view(view, cells[size_t(cell)], offset, definition->near_distance)) continue;
			for (int16_t index = globals->cell_heads[cell]; index != NONE;)
			{
				const auto *particle = static_cast<const particle_data *>(get_datum(particles, index));
				draw_particle(view, list, &context, particle, tile_x, tile_y);
				index = particle->next;
			}
		}
	}
}
