/*
 * Works out the shadows a model animation casts on the ground, one 8-bit picture per frame, and
 * stores them in the animation's definition and its tag. The calculation takes the light's slope,
 * finds the ground rectangle the frames can shade, traces a ray towards the light for each pixel,
 * then blurs and crops the result. A shadow_maps value carries the area and pixels through these
 * steps. Clearing stores an area of zero size by the same path.
 */
#include "scarwick/pictures/model_animation_shadows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cseries/assertions.h"
#include "engine/data/definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"
#include "scarwick/pictures/shadow_editor.h"

namespace
{
enum
{
	// A mesh cell of 512 units is thus 8 pixels wide.
	WORLD_UNITS_PER_PIXEL = 64,
	// Pixels at least this light count as no shadow when cropping.
	UNSHADED_PIXEL = 254,
	NO_SHADOW = 255
};

// The light's ground displacement per unit of height: too flat a light would
// stretch a shadow over the whole map.
inline constexpr double MAXIMUM_LIGHT_SLOPE = 16.0;
// How high above the ground a model can still shade it.
inline constexpr int32_t SHADOW_RAY_HEIGHT = 5120;

struct shadow_maps
{
	model_animation_shadow_area area = {};
	int16_t frames = 0;
	// Frames follow one another and share one area, so pixel (i, j) of frame f is at (f * height +
	// j) * stride + i.
	std::vector<uint8_t> pixels; // frames x height x stride
};

struct light_slope
{
	double h, k;
};

// Gives the sideways movement of the light per unit of height. A light moving 1 along x while
// falling 2 has h of about -0.5, so a point 100 above the ground throws its shadow 50 further
// along x.
bool get_light_slope(light_slope *slope)
{
	const mesh_lighting_data *lighting = get_mesh_lighting();
	if (!lighting)
	{
		report_error_here(_error_data_missing, "model animation shadows need the map's lighting.");
		return false;
	}
	const fixed_vector3d &l = lighting->light_vector;
	// With whole-number components, the added 0.5 keeps the divisor from being zero, even when l.z
	// is 0 and the light is refused just below.
	slope->h = (l.x + 0.5) / (l.z + 0.5);
	slope->k = (l.y + 0.5) / (l.z + 0.5);
	// The light must point downwards, which means a negative z.
	if (l.z >= 0 || std::fabs(slope->h) > MAXIMUM_LIGHT_SLOPE || std::fabs(slope->k) > MAXIMUM_LIGHT_SLOPE)
	{
		report_error_here(_error_data_mismatch, "the map's light falls too flat for model animation shadows.");
		return false;
	}
	return true;
}

const model_data *frame_model(const model_animation_data *animation)
{
	return animation->frame_model == NONE ? nullptr : get_model_data(animation->frame_model);
}

// The rectangle the frame models' boxes cover on the ground, seen along the light.
bool get_model_animation_shadow_bounds(int16_t animation_index, const light_slope &slope, shadow_maps *maps)
{
	model_animation_data *animation = get_model_animation(animation_index);
	const model_animation_definition *definition = get_model_animation_definition(animation->definition);
	// The limits start reversed, so if no frame has a model the maximum stays below the minimum
	// and the function answers false.
	double x_min = std::numeric_limits<double>::max(), y_min = x_min;
	double x_max = std::numeric_limits<double>::lowest(), y_max = x_max;
	for (int16_t f = 0; f < definition->number_of_frames; ++f)
	{
		// Each pass leaves the animation on another frame; calculate_model_animation_shadows puts
		// the old one back.
		set_model_animation_frame(animation_index, f);
		const model_data *model = frame_model(animation);
		if (!model) continue;
		for (int corner = 0; corner < 8; ++corner)
		{
			// The three bits of corner choose the low or high x, y and z bound: corner 5 is binary
			// 101, so it takes the high x, the low y and the high z.
			double x = model->bounds[corner & 1].x, y = model->bounds[(corner >> 1) & 1].y;
			double z = double(model->bounds[(corner >> 2) & 1].z) - animation->location.location.z;
			// Slides the corner along the light down to the height of the animation's location,
			// which serves as the ground.
			x -= z * slope.h, y -= z * slope.k;
			x_min = std::min(x_min, x), x_max = std::max(x_max, x);
			y_min = std::min(y_min, y), y_max = std::max(y_max, y);
		}
	}
	if (x_max < x_min || y_max < y_min) return false;
	// The shift by 6 divides by the 64 units of a pixel: from 1000 to 1640 is 640 units, or 10
	// pixels. A span under 64 units gives 0 pixels, and cropping then reports no shadow.
	int64_t width = (int64_t(x_max) - int64_t(x_min)) >> 6, height = (int64_t(y_max) - int64_t(y_min)) >> 6;
	int64_t x_offset = int64_t(x_min) - animation->location.location.x;
	int64_t y_offset = int64_t(y_min) - animation->location.location.y;
	// The area is stored in 16-bit fields. The width stops 3 short of the limit so that the
	// stride, rounded up to a multiple of 4, still fits.
	if (width > INT16_MAX - 3 || height > INT16_MAX || x_offset < INT16_MIN || x_offset > INT16_MAX ||
		y_offset < INT16_MIN || y_offset > INT16_MAX)
	{
		report_error_here(_error_data_mismatch, "model animation shadows would be %dx%d pixels: too large.",
			int(std::min<int64_t>(width, INT32_MAX)), int(std::min<int64_t>(height, INT32_MAX)));
		return false;
	}
	maps->area = {
		int16_t(width), int16_t(height), int16_t((width + 3) & ~int64_t(3)), int16_t(x_offset), int16_t(y_offset)};
	maps->frames = definition->number_of_frames;
	return true;
}

// Needs the map's lighting, which get_light_slope has already checked. The sum is scaled from
// 0x10000 to 255: 0x8000 in total gives 32768 * 255 >> 16 = 127. Light so strong that the result
// is 254 or more leaves nothing for cropping to keep.
uint8_t shadow_pixel_value(void)
{
	const mesh_lighting_data *lighting = get_mesh_lighting();
	int64_t value = (int64_t(lighting->ambient_light) + lighting->model_shadow_light) * 255 >> 16;
	return uint8_t(std::clamp<int64_t>(value, 0, NO_SHADOW));
}

bool segment_hits_model(int16_t model_index, const world_point3d &p, const world_point3d &q)
{
	// Beyond the model's world box the geometry cannot be hit.
	if (!model_bounds_intersect_segment(model_index, &p, &q)) return false;
	const model_data *model = get_model_data(model_index);
	const geometry_definition *geometry =
		get_geometry_definition(get_model_definition(model->definition)->geometry_index);
	geometry_vertex gp, gq, hit;
	// Both ends are brought into the geometry's own space, so two points are transformed instead
	// of the whole model.
	inverse_transform_geometry_point(&model->location, &geometry->origin, &p, &model->inverse, &gp);
	inverse_transform_geometry_point(&model->location, &geometry->origin, &q, &model->inverse, &gq);
	// The segment is given from the light's end to the ground. Only whether it hits matters here,
	// not where.
	return geometry_segment_intersection(geometry, &gq, &gp, &hit) != NONE;
}

void render_model_animation_shadows(int16_t animation_index, const light_slope &slope, shadow_maps *maps)
{
	model_animation_data *animation = get_model_animation(animation_index);
	const model_animation_shadow_area &area = maps->area;
	// One shade serves all pixels, since the light is the same for the whole map.
	uint8_t shade = shadow_pixel_value();
	world_point3d base = animation->location.location;
	for (int16_t f = 0; f < maps->frames; ++f)
	{
		set_model_animation_frame(animation_index, f);
		int16_t model = animation->frame_model;
		uint8_t *frame = maps->pixels.data() + size_t(f) * size_t(area.stride) * size_t(area.height);
		for (int32_t j = 0; j < area.height; ++j)
			for (int32_t i = 0; i < area.width; ++i)
			{
				// Each pixel stands for a point 64 units from the next, on a flat plane at the
				// animation's height; the landscape's slopes play no part.
				world_point3d p = {base.x + area.x_offset + i * WORLD_UNITS_PER_PIXEL,
					base.y + area.y_offset + j * WORLD_UNITS_PER_PIXEL, base.z};
				// Going up against the light, the ray shifts by the slope times its height: h =
				// -0.5 moves it by -2560 over 5120 units.
				world_point3d q = {p.x + int32_t(slope.h * SHADOW_RAY_HEIGHT),
					p.y + int32_t(slope.k * SHADOW_RAY_HEIGHT), p.z + SHADOW_RAY_HEIGHT};
				// A frame without a model comes out unshaded. Columns between width and stride are
				// not written and keep the value they were filled with.
				frame[size_t(j) * size_t(area.stride) + size_t(i)] =
					model != NONE && segment_hits_model(model, p, q) ? shade : uint8_t(NO_SHADOW);
			}
	}
}

void blur_model_animation_shadows(shadow_maps *maps)
{
	// Without blur factors the shadows keep their hard edges.
	if (get_shadow_blur_factors().empty()) return;
	const model_animation_shadow_area &area = maps->area;
	size_t frame_size = size_t(area.stride) * size_t(area.height);
	// The blur writes to a second buffer, so its input stays unblurred while it works.
	std::vector<uint8_t> blurred(frame_size);
	for (int16_t f = 0; f < maps->frames; ++f)
	{
		uint8_t *frame = maps->pixels.data() + size_t(f) * frame_size;
		blur_bitmap(frame, blurred.data(), area.width, area.height, area.stride);
		// Only width pixels of each row go back, so the padding up to the stride stays unshaded.
		for (int32_t j = 0; j < area.height; ++j)
			std::copy_n(blurred.data() + size_t(j) * area.stride, area.width, frame + size_t(j) * area.stride);
	}
}

// Cuts the maps down to the rows and columns that hold a shadow; false when
// there is none.
bool crop_model_animation_shadows(shadow_maps *maps)
{
	const model_animation_shadow_area &area = maps->area;
	// One rectangle is found for all frames together, because they share a single area. It starts
	// reversed, and right stays -1 when no pixel is dark enough.
	int32_t left = area.width, right = -1, top = area.height, bottom = -1;
	for (int16_t f = 0; f < maps->frames; ++f)
		for (int32_t j = 0; j < area.height; ++j)
			for (int32_t i = 0; i < area.width; ++i)
				if (maps->pixels[(size_t(f) * area.height + j) * area.stride + i] < UNSHADED_PIXEL)
				{
					left = std::min(left, i), right = std::max(right, i);
					top = std::min(top, j), bottom = std::max(bottom, j);
				}
	if (right < 0) return false;
	// Both edges are included, so columns 3 to 9 make a width of 7. The offset moves by the
	// columns removed: -640 with left = 3 becomes -640 + 192 = -448.
	model_animation_shadow_area cropped = {int16_t(right - left + 1), int16_t(bottom - top + 1), 0,
		int16_t(area.x_offset + left * WORLD_UNITS_PER_PIXEL), int16_t(area.y_offset + top * WORLD_UNITS_PER_PIXEL)};
	// Rows are padded to a multiple of 4: a width of 7 has a stride of 8.
	cropped.stride = int16_t((cropped.width + 3) & ~3);
	std::vector<uint8_t> pixels(size_t(maps->frames) * cropped.stride * cropped.height, NO_SHADOW);
	for (int16_t f = 0; f < maps->frames; ++f)
		for (int32_t j = 0; j < cropped.height; ++j)
			std::copy_n(&maps->pixels[(size_t(f) * area.height + top + j) * area.stride + left], cropped.width,
				&pixels[(size_t(f) * cropped.height + j) * cropped.stride]);
	// area refers to maps->area, so this assignment has to wait until the copying is done.
	maps->area = cropped;
	maps->pixels = std::move(pixels);
	return true;
}

bool store_model_animation_shadows(int16_t definition_index, const shadow_maps &maps)
{
	// The loaded definition changes first and is then written to its tag. If the write fails the
	// answer is false, but the loaded maps have already been replaced.
	replace_model_animation_shadow_maps(definition_index, &maps.area, maps.pixels.data(), int32_t(maps.pixels.size()));
	return save_model_animation_shadows(definition_index);
}

bool store_empty_shadows(int16_t definition_index)
{
	return store_model_animation_shadows(definition_index, shadow_maps{});
}
} // namespace

// The maps belong to the definition, so the result, worked out at this animation's place, also
// serves its other placements. True means the tag was written, which includes the case of an empty
// map.
bool calculate_model_animation_shadows(int16_t animation_index)
{
	model_animation_data *animation = get_model_animation(animation_index);
	int16_t definition_index = animation->definition;
	const model_animation_definition *definition = get_model_animation_definition(definition_index);
	light_slope slope;
	if (!get_light_slope(&slope)) return false;
	if (definition->number_of_frames <= 0)
	{
		report_error_here(
			_error_warning, "model animation %d has no frames: its shadow map is empty.", animation_index);
		return store_empty_shadows(definition_index);
	}
	// Bounds and rendering step through the frames of the placed animation, so its current frame
	// is remembered here and set again before the result is judged.
	int16_t frame = animation->frame;
	shadow_maps maps;
	bool bounded = get_model_animation_shadow_bounds(animation_index, slope, &maps);
	if (bounded)
	{
		maps.pixels.assign(size_t(maps.frames) * size_t(maps.area.stride) * size_t(maps.area.height), NO_SHADOW);
		render_model_animation_shadows(animation_index, slope, &maps);
		blur_model_animation_shadows(&maps);
	}
	if (frame != NONE) set_model_animation_frame(animation_index, frame);
	// Cropping runs only when there were bounds. Either failure replaces the old maps with empty
	// ones, so no outdated shadow remains.
	if (!bounded || !crop_model_animation_shadows(&maps))
	{
		report_error_here(
			_error_warning, "model animation %d casts no shadow: its shadow map is empty.", animation_index);
		return store_empty_shadows(definition_index);
	}
	return store_model_animation_shadows(definition_index, maps);
}

bool clear_model_animation_shadow(int16_t definition_index)
{
	return store_empty_shadows(definition_index);
}

// Empties only the definitions that are loaded and answers how many there were. Their tags are not
// written here, unlike in clear_model_animation_shadow.
int16_t clear_all_model_animation_shadows(void)
{
	definition_group *group = get_model_animation_definition_group();
	int16_t cleared = 0;
	for (int16_t index = 0; group->count != NONE && index < group->count; ++index)
	{
		if (!get_definition_if_loaded(group, index)) continue;
		const model_animation_shadow_area none = {};
		replace_model_animation_shadow_maps(index, &none, nullptr, 0);
		cleared += 1;
	}
	return cleared;
}

bool save_model_animation_shadows(int16_t definition_index)
{
	// Takes the shadow fields and pixels from the loaded definition, so the new maps must be in
	// place before the call.
	const model_animation_definition *definition = get_model_animation_definition(definition_index);
	tag_index index = get_definition_tag_index(get_model_animation_definition_group(), definition_index);
	if (index == NONE) return false;
	// The stored record as it is on disk, with the new shadow fields: the
	// run-time fields of the loaded one never reach the tag.
	model_animation_definition stored;
	// The size is tested first because a tag shorter than the record cannot supply all its fields.
	if (tag_file_get_size(index) < int32_t(sizeof(stored)) || !tag_file_read(index, 0, sizeof(stored), &stored))
	{
		report_error_here(_error_file_system_read, "Error while writing model animation");
		return false;
	}
	// Swapped to the machine's byte order so the fields can be set, then swapped back below before
	// writing.
	byte_swap_data("model animation", &stored, sizeof(stored), 1, model_animation_definition_bs_data);
	stored.shadow_map_width = definition->shadow_map_width;
	stored.shadow_map_height = definition->shadow_map_height;
	stored.shadow_map_stride = definition->shadow_map_stride;
	stored.shadow_map_x_offset = definition->shadow_map_x_offset;
	stored.shadow_map_y_offset = definition->shadow_map_y_offset;
	// The pixels follow directly behind the record, so their offset is the record's own size.
	stored.shadow_maps_offset = int32_t(sizeof(stored));
	stored.shadow_maps_size = definition->shadow_maps_size;
	stored.shadow_maps_slot = 0;
	byte_swap_data("model animation", &stored, sizeof(stored), 1, model_animation_definition_bs_data);

	std::vector<uint8_t> data(sizeof(stored) + size_t(definition->shadow_maps_size));
	std::memcpy(data.data(), &stored, sizeof(stored));
	// With empty maps there is no frame 0 to ask for, and the tag holds the record alone.
	if (definition->shadow_maps_size)
		std::memcpy(data.data() + sizeof(stored), get_model_animation_shadow_map(definition_index, 0),
			size_t(definition->shadow_maps_size));
	// Whole: a shorter map leaves no old bytes behind it.
	if (!tag_file_replace_data(&index, tag_file_get_version(index), int32_t(data.size()), data.data()))
	{
		report_error_here(_error_file_system_write, "Error while writing shadow maps for model animation");
		return false;
	}
	return true;
}
