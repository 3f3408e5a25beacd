// The map loader: whatever bytes a 'mesh' tag holds, and whatever version its
// tag header claims, loading it either refuses it through the error manager
// or yields a map whose every cell, marker and section the model can walk
// without leaving its blocks. Each input is a two-byte big-endian version
// followed by the tag's data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/map/mesh_lod.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "render/render_maps.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_MAP_NAME = "fuzzed map";
tag media_tag = tag(NONE);

// A tag store of our own in a fresh folder, with the map modules started, the
// media coverage hooked up and a media definition for the maps to name.
void start_map_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("mesh-fuzz");
	initialize_sample_map_modules();
	// The renderer's start-up is not run here, so the map hands its media
	// coverage to the volatile maps only once their hooks are in.
	install_media_coverage_hooks();
	media_definition media = *get_default_media_definition();
	byte_swap_data("media definition", &media, sizeof(media), 1, media_definition_bs_data);
	tag_index index = tag_file_create(MEDIA_DEFINITION_GROUP_TAG, "fuzz water", MEDIA_DEFINITION_VERSION);
	if (index == NONE || !tag_file_write(&index, 0, sizeof(media), &media)) std::abort();
	media_tag = tag_file_get_subgroup_tag(index);
}

// A fresh local map tag of that version holding exactly the bytes.
tag write_map_tag(int16_t version, const uint8_t *data, int32_t size)
{
	tag_index old = tag_file_find(MESH_DEFINITION_GROUP_TAG, subgroup_tag_from_name(FUZZ_MAP_NAME));
	if (old != NONE) tag_file_delete(old);
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, FUZZ_MAP_NAME, version);
	if (index == NONE || (size && !tag_file_write(&index, 0, size, data))) std::abort();
	return tag_file_get_subgroup_tag(index);
}

void exercise_map(void)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	for (int32_t y = 0; y < height; y += 3)
	{
		for (int32_t x = 0; x < width; x += 5)
		{
			world_point2d point = {512 * x + 37 * (y % 13), 512 * y + 41 * (x % 11)};
			get_mesh_point_height(&point, int16_t((x + y) % 4));
			get_mesh_point_terrain_type(&point);
			get_mesh_point_normal(&point);
			mesh_point_is_under_media(&point);
		}
	}
	// The media coverage built from the map's region (or refused).
	for (int32_t y = 0; y < 8 * height; y += 13)
		for (int32_t x = 0; x < 8 * width; x += 11) point_in_media_coverage(x, y);
	world_point2d p0 = {100, 100}, p1 = {512 * width - 100, 512 * height / 3};
	for_each_mesh_cell_on_line(
		&p0, &p1,
		[](int32_t x, int32_t y, const world_point2d *, const world_point2d *, void *)
		{ return get_mesh_cell(x, y)->height == 12345; },
		nullptr);
	update_mesh_lod_data(0, 0, width - 1, height - 1);
	invalidate_mesh_lod_data(3, 3, 9, 9);
	for (int16_t type = 0; type < NUMBER_OF_MARKER_TYPES; ++type)
	{
		count_markers(type);
		get_marker_palette_entry(type, 1);
		find_marker(type, FIRST_MARKER_IDENTIFIER);
	}
	sort_markers();
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	byte_swap_markers_for_writing(markers, count);
	byte_swap_markers(markers, count);
}

void add_map_seed(const char *name, tag map, int16_t version)
{
	tag_index index = tag_file_find(MESH_DEFINITION_GROUP_TAG, map);
	std::vector<uint8_t> bytes(2 + size_t(tag_file_get_size(index)));
	bytes[0] = uint8_t(uint16_t(version) >> 8), bytes[1] = uint8_t(version);
	if (tag_file_read(index, 0, int32_t(bytes.size() - 2), bytes.data() + 2))
		add_fuzz_seed(name, bytes.data(), bytes.size());
}
}

void write_fuzz_seeds(void)
{
	start_map_engine();
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, "seed map", MESH_DEFINITION_VERSION);
	if (index == NONE || !create_mesh_tag(index, media_tag, 1, 1)) return;
	tag map = tag_file_get_subgroup_tag(index);
	add_map_seed("new_map_v11", map, MESH_DEFINITION_VERSION);
	add_map_seed("new_map_v7", map, 7);

	// A small map with every section the editor makes: markers, a palette
	// and level-of-detail data.
	if (!open_sample_map(map)) return;
	marker_data markers[3];
	std::memset(markers, 0, sizeof(markers));
	markers[0].type = _marker_sound_source, markers[1].type = _marker_scenery, markers[2].type = _marker_model;
	marker_palette_entry entry;
	std::memset(&entry, 0, sizeof(entry));
	entry.type = _marker_scenery;
	for (int32_t i = 0; i < 32; ++i) get_mesh_cell(i, i)->height = int16_t(50 * i);
	get_mesh_cell(5, 6)->flags |= _mesh_cell_media_flags;
	update_mesh_cells(0, 0, 32, 32);
	bool edited = set_mesh_markers(markers, 3) && set_mesh_marker_palette(&entry, 1) && allocate_mesh_lod_data();
	update_mesh_lod_data(0, 0, 31, 31);
	bool written = edited && write_mesh();
	close_sample_map();
	if (written) add_map_seed("edited_map_v11", map, MESH_DEFINITION_VERSION);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 || size > 1 << 20) return 0;
	start_map_engine();
	int16_t version = int16_t(data[0] << 8 | data[1]);
	tag map = write_map_tag(version, data + 2, int32_t(size - 2));
	if (open_sample_map(map))
	{
		exercise_map();
		close_sample_map();
	}
	clear_error();
	return 0;
}
