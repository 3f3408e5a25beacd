// The map-action text reader: whatever bytes an imported text file holds, the
// reader either replaces the open map's actions with what it can read, telling
// the rest as warnings, or refuses the text and leaves the actions exactly as
// they were; either way the store can walk, write as text and save what it
// holds. Each input is the whole text file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "fuzz_support.h"
#include "map_actions/map_actions.h"
#include "platform/platform_message_box.h"
#include "sample_data.h"
#include "sample_map.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_text.h"

namespace
{
// A tag store of our own with the sample templates, and an open map with one
// marker of every kind an element can name.
void start_editor(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("map-action-text-fuzz");
	initialize_sample_map_modules();
	const sample_tag *templates;
	int32_t count = get_sample_map_action_templates(&templates);
	for (int32_t n = 0; n < count; ++n)
		if (write_sample_local_tag(&templates[n]) == NONE) std::abort();
	for (tag group : {four_cc("prgr"), four_cc("soun"), four_cc("scen")})
		if (tag_file_create(group, "fuzz tag", 1) == NONE) std::abort();

	tag landscape = write_sample_landscape("fuzz map", 1, 1);
	tag media = write_sample_media(landscape);
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, "fuzz map", MESH_DEFINITION_VERSION);
	if (index == NONE || media == tag(NONE) || !create_mesh_tag(index, media, 1, 1)) std::abort();
	if (!open_sample_map(tag_file_get_subgroup_tag(index))) std::abort();
	std::vector<marker_data> markers;
	for (int16_t type : {_marker_scenery, _marker_unit, _marker_sound_source, _marker_model, _marker_projectile,
			 _marker_local_projectile_group, _marker_model_animation})
	{
		marker_data marker;
		std::memset(&marker, 0, sizeof(marker));
		marker.type = type;
		marker.identifier = 1000;
		marker.object_index = int16_t(NONE);
		markers.push_back(marker);
	}
	if (!set_mesh_markers(markers.data(), int32_t(markers.size()))) std::abort();
	load_map_action_keywords();
	set_platform_message_box_hook([](void *, const char *, const char *, int) { return 1; });
}
}

void write_fuzz_seeds(void)
{
	static const char *const seeds[][2] = {
		{"wait",
			"watch the lake [Wait]\n\r\tinitially_active\n\r\ton_successful_execution\n\r\t1.50, 2.00\n\r{\n\r"
			"\tCount\n\r\t\t-3\n\r\tWhere\n\r\t\t10.000, -0.002\n\r\tFacing\n\r\t\t90.00\n\r}\n\r\n\r"},
		{"every_kind",
			"first\n{\n(dist, world_distance)\n-1.5\n(rect, world_rectangle2d)\n1, 2, 3, 4\n(p3dd, world_point3d)\n"
			"1, 2, 3\n(mesg, string)\nhello\n(flgs, flag)\ntrue\n(fixd, fixed)\n0.5\n(scen, scenery_identifier)\n"
			"1000 (tree)\n(unit, monster_identifier)\n1000 (x)\n(soun, sound_tag)\nfuzz tag\n(fiel, field_name)\nabcd\n"
			"(link, action_identifier)\nsecond\n}\n\n\tsecond [mele]\n\tnever\n\t0.00, 1.00\n\t{\n\t}\n"},
		{"separator", "-------------------------------------------------------------------\r\n\r\nlast\r\n{\r\n}"},
	};
	for (const auto &seed : seeds) add_fuzz_seed(seed[0], seed[1], std::strlen(seed[1]));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 1 << 16) return 0;
	start_editor();
	int32_t count = 0, stored_size = 0;
	uint8_t *stored = build_map_actions_for_saving(&count, &stored_size);
	if (!stored) std::abort();
	std::vector<uint8_t> before(stored, stored + stored_size);
	dispose_checked_pointer_here(stored);
	if (!replace_map_actions_from_text(reinterpret_cast<const char *>(data), int32_t(size)))
	{
		stored = build_map_actions_for_saving(&count, &stored_size);
		if (!stored || std::vector<uint8_t>(stored, stored + stored_size) != before) std::abort();
		dispose_checked_pointer_here(stored);
	}
	begin_text_output();
	write_map_action_text();
	end_text_output();
	stored = build_map_actions_for_saving(&count, &stored_size);
	if (!stored) std::abort();
	if (!load_map_actions(count, stored_size, stored, true)) std::abort();
	dispose_checked_pointer_here(stored);
	clear_error();
	return 0;
}
