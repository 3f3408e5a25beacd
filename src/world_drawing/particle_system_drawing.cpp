#include "world_drawing/particle_system_drawing.h"

#include <algorithm>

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
	for (int32_t i = region->first_row; i < region->end_row; ++i)
	{
		const mesh_region_row &span = region->rows[i - region->first_row];
		for (int32_t j = span.start; j < span.end; ++j)
		{
			int32_t tile_x = grid * (j / n), tile_y = grid * (i / n);
			int16_t head = globals->cell_heads[(j % n) + (i % n) * n];
			for (int16_t index = head; index != NONE;)
			{
				const auto *particle = static_cast<const particle_data *>(get_datum(particles, index));
				draw_particle(view, list, &context, particle, tile_x, tile_y);
				index = particle->next;
			}
		}
	}
}
