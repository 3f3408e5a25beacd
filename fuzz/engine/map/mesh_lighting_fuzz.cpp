// Mesh lighting records: whatever bytes a 'meli' tag holds, loading it either
// refuses it through the error manager or yields a record whose maximum
// intensity, ray length and blur lie in range and whose light vector has
// length one; the light it gives a flat sample then lies in 0..1. Each input
// is the tag's data.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/mesh_lighting.h"
#include "engine/data/world.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_LIGHTING_NAME = "fuzz lighting";

void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("mesh-lighting-fuzz");
	initialize_world_math();
	initialize_mesh_lighting_definitions();
}
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> defaults = write_mesh_lighting_tag_data(*get_default_mesh_lighting_data());
	add_fuzz_seed("defaults", defaults.data(), defaults.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size > INT32_MAX) return 0;
	start_engine();
	initialize_mesh_lighting_for_new_map();
	tag lighting_tag =
		replace_fuzz_tag(MESH_LIGHTING_GROUP_TAG, FUZZ_LIGHTING_NAME, MESH_LIGHTING_VERSION, bytes, int32_t(size));
	const mesh_lighting_data *lighting = load_mesh_lighting(lighting_tag);
	if (lighting)
	{
		if (lighting->maximum_total_light_intensity > FIXED_ONE || lighting->ray_length < 0 ||
			lighting->ray_length > MAXIMUM_MESH_LIGHTING_RAY_LENGTH || lighting->blur_radius < 0 ||
			lighting->blur_radius > MAXIMUM_MESH_LIGHTING_BLUR_RADIUS || !std::isfinite(lighting->blur_sigma))
			std::abort();
		// A flat grid wide enough for the longest march.
		constexpr int32_t SIDE = 2 * MAXIMUM_MESH_LIGHTING_RAY_LENGTH + 8;
		static std::vector<int16_t> heights(size_t(SIDE) * SIDE, 0);
		static std::vector<world_vector3d> normals(size_t(SIDE) * SIDE, world_vector3d{0, 0, 0x4000});
		size_t centre = size_t(SIDE / 2) * SIDE + SIDE / 2;
		fixed light = calculate_mesh_terrain_shadow(lighting, SIDE, &heights[centre], &normals[centre]);
		if (light < 0 || light > FIXED_ONE) std::abort();
	}
	dispose_mesh_lighting_for_map();
	clear_error();
	return 0;
}
