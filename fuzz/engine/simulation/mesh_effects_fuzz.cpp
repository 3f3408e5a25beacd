// Shock wave tags from outside: whatever bytes a 'meef' holds, loading
// refuses it through the error manager or yields a definition the waves run
// with: two waves are started on a hilly map (one over its water), run for a
// while, and put back, after which every vertex must stand where it stood.
// Each input is the 36 bytes of the 'meef', big-endian.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cseries/byte_swapping.h"
#include "engine/data/definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "sample_map.h"

namespace
{
const char *const WAVE_NAME = "fuzz wave";

void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("mesh-effects-fuzz");
	initialize_sample_map_modules();
	if (!write_sample_local_effect_tags()) std::abort();
	tag map = build_sample_hills_map("waves fuzz", 2);
	if (map == tag(NONE) || !open_sample_map(map)) std::abort();
	initialize_mesh_effects();
}

std::vector<uint8_t> stored_wave(mesh_effect_definition wave)
{
	byte_swap_data("fuzz wave", &wave, sizeof(wave), 1, mesh_effect_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&wave);
	return std::vector<uint8_t>(bytes, bytes + sizeof(wave));
}
} // namespace

void write_fuzz_seeds(void)
{
	mesh_effect_definition wave = *get_default_mesh_effect_definition();
	wave.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	wave.sequence = 0;
	std::vector<uint8_t> seed = stored_wave(wave);
	add_fuzz_seed("default wave", seed.data(), seed.size());
	wave.flags = _mesh_effect_is_inverted_flag | _mesh_effect_is_visible_flag;
	wave.maximum_radius = 32767;
	wave.amplitude = 32767;
	wave.speed = 1000;
	seed = stored_wave(wave);
	add_fuzz_seed("wide deep trough", seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size != SIZEOF_STRUCT_MESH_EFFECT_DEFINITION) return 0;
	start_engine();
	initialize_mesh_effects_for_new_map();
	replace_fuzz_tag(MESH_EFFECT_DEFINITION_GROUP_TAG, WAVE_NAME, MESH_EFFECT_DEFINITION_VERSION, bytes, int32_t(size));
	int32_t definition = load_mesh_effect_definition(subgroup_tag_from_name(WAVE_NAME));
	if (definition != NONE)
	{
		int32_t cells = get_mesh_width() * get_mesh_height();
		std::vector<mesh_cell> before(get_mesh_cells(), get_mesh_cells() + cells);
		const world_point2d points[] = {{100, 100}, {get_mesh_width() * 256, get_mesh_height() * 256}};
		for (const world_point2d &point : points) new_mesh_effect(int16_t(definition), &point);
		for (int tick = 0; tick < 60; ++tick) update_mesh_effects();
		restore_mesh_effect_changes();
		for (int32_t i = 0; i < cells; ++i)
			if (get_mesh_cells()[i].height != before[size_t(i)].height ||
				get_mesh_cells()[i].media_height != before[size_t(i)].media_height ||
				get_mesh_cells()[i].normals != before[size_t(i)].normals)
				std::abort();
	}
	dispose_mesh_effects_for_map();
	clear_error();
	return 0;
}
