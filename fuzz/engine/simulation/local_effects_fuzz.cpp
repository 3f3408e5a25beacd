// Local effect tags from outside: whatever bytes a 'phys', an 'lpgr' and a
// 'part' tag hold, loading refuses them through the error manager or yields
// definitions the effects run with: a group of the 'lpgr' is started, advanced
// and its particles moved, and the weather is started and moved, without a
// halt or a read past a record. Each input is the 64 bytes of the 'phys', the
// 128 of the 'lpgr' and the 128 of the 'part', big-endian, named as the
// sample sparks and the sample rain.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "fuzz_support.h"
#include "render/render_region.h"
#include "sample_data.h"
#include "sample_map.h"
#include "world_drawing/local_projectile_drawing.h"

namespace
{
tag effects_map = tag(NONE);

void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("local-effects-fuzz");
	initialize_sample_map_modules();
	if (!write_sample_local_effect_tags()) std::abort();
	effects_map = build_sample_hills_map("effects fuzz", 1);
	if (effects_map == tag(NONE) || !open_sample_map(effects_map)) std::abort();
	initialize_particle_system();
	// Each input starts from empty groups and definitions.
	dispose_local_projectiles_for_map();
}
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> seed = write_local_physics_tag_data(make_sample_local_physics());
	std::vector<uint8_t> group = write_local_projectile_group_tag_data(make_sample_local_projectile_group());
	std::vector<uint8_t> rain = write_particle_system_tag_data(make_sample_particle_system());
	seed.insert(seed.end(), group.begin(), group.end());
	seed.insert(seed.end(), rain.begin(), rain.end());
	add_fuzz_seed("sparks and rain", seed.data(), seed.size());
	local_physics_definition swirl = {};
	swirl.model = _local_physics_cylindrical;
	swirl.cylindrical.vertical_frequency = 4096;
	swirl.cylindrical.vertical_amplitude = 200;
	std::vector<uint8_t> cylinder = write_local_physics_tag_data(swirl);
	std::copy(cylinder.begin(), cylinder.end(), seed.begin());
	add_fuzz_seed("swirl and rain", seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	const size_t records = SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION + SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DEFINITION +
		SIZEOF_STRUCT_PARTICLE_SYSTEM_DEFINITION;
	if (size != records) return 0;
	start_engine();
	initialize_local_projectiles_for_new_map();

	replace_fuzz_tag(LOCAL_PHYSICS_DEFINITION_GROUP_TAG, SAMPLE_LOCAL_EFFECT_NAME, LOCAL_PHYSICS_DEFINITION_VERSION,
		bytes, SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION);
	replace_fuzz_tag(LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, SAMPLE_LOCAL_EFFECT_NAME,
		LOCAL_PROJECTILE_GROUP_DEFINITION_VERSION, bytes + SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION,
		SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DEFINITION);
	replace_fuzz_tag(PARTICLE_SYSTEM_DEFINITION_GROUP_TAG, SAMPLE_PARTICLE_SYSTEM_NAME,
		PARTICLE_SYSTEM_DEFINITION_VERSION,
		bytes + SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION + SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DEFINITION,
		SIZEOF_STRUCT_PARTICLE_SYSTEM_DEFINITION);

	int32_t definition = load_local_projectile_group_definition(subgroup_tag_from_name(SAMPLE_LOCAL_EFFECT_NAME));
	if (definition != NONE)
	{
		new_local_projectile_group_data data;
		initialize_new_local_projectile_group_data(
			&data, int16_t(definition), {get_mesh_width() * 256, get_mesh_height() * 256, 0});
		int16_t group = new_local_projectile_group(&data);
		view_data view = {};
		view.ticks_elapsed = 6;
		mesh_region region = {};
		for (int frame = 0; frame < 8 && group != NONE; ++frame)
		{
			draw_local_projectile_groups(&view, &region);
			if (frame == 4 && get_datum_if_used(get_local_projectile_group_data_array(), group))
				end_local_projectile_group(group);
		}
	}
	if (initialize_particle_system_for_new_map(subgroup_tag_from_name(SAMPLE_PARTICLE_SYSTEM_NAME)))
	{
		for (int tick = 0; tick < 40; ++tick) update_particle_system();
		if (get_particle_data_array()->actual_count > MAXIMUM_PARTICLES_PER_MAP) std::abort();
	}
	dispose_particle_system_for_map();
	dispose_local_projectiles_for_map();
	clear_error();
	return 0;
}
