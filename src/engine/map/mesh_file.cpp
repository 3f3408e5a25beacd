/*
 * Builds a complete mesh tag in memory as a header followed by data sections, puts it in stored
 * byte order and hands it to the tag file code in one piece. Making an empty map and saving the
 * loaded one follow the same path: size and allocate the image, write the header, fill the
 * sections, then replace the tag, which also frees the image. Saving works on copies inside the
 * image, so clearing run-time fields and swapping bytes leave the loaded map's arrays usable.
 */
#include "engine/map/mesh_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/connectors.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/models.h"

namespace
{
// The bytes of a whole 'mesh' tag being built.
struct mesh_tag_image
{
	// Allocated by allocate_image and released by replace_mesh_tag whether or not the write
	// succeeds.
	uint8_t *bytes;
	int32_t size;
};

bool allocate_image(mesh_tag_image *image, int64_t data_size, const char *tag_name)
{
	// The sum is made in 64 bits so that an oversized map is caught by the limit below instead of
	// wrapping into a small allocation.
	int64_t size = int64_t(SIZEOF_STRUCT_MESH_HEADER) + data_size;
	if (data_size < 0 || size > MAXIMUM_TAG_SIZE)
	{
		report_error_here(_error_array_out_of_bounds, "%s would take #%lld bytes, more than a tag can hold.", tag_name,
			static_cast<long long>(size));
		return false;
	}
	image->size = int32_t(size);
	image->bytes = static_cast<uint8_t *>(new_checked_pointer_here(image->size));
	if (!image->bytes)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate mesh cells for %s.", tag_name);
		return false;
	}
	// create_mesh_tag sets only the flags of its cells and relies on this clearing for their
	// remaining fields.
	std::memset(image->bytes, 0, size_t(image->size));
	return true;
}

uint8_t *image_section(const mesh_tag_image *image, int32_t offset)
{
	// Offsets count from the end of the header, so offset 0 is the first byte after it. The
	// section offsets kept in the header use the same base.
	return image->bytes + SIZEOF_STRUCT_MESH_HEADER + offset;
}

void put_header(mesh_tag_image *image, const mesh_header *header)
{
	// Clearing and swapping happen on a copy, because write_mesh passes the header of the map that
	// is still open.
	mesh_header stored = *header;
	clear_mesh_header_run_time_fields(&stored);
	byte_swap_data("mesh header", &stored, sizeof(stored), 1, mesh_header_bs_data);
	std::memcpy(image->bytes, &stored, sizeof(stored));
}

// Writes the image as the tag's whole contents; the old contents stay until
// the new ones are complete.
bool replace_mesh_tag(tag_index *index, mesh_tag_image *image, const char *tag_name)
{
	bool written = tag_file_replace_data(index, MESH_DEFINITION_VERSION, image->size, image->bytes);
	// Freed before the result is looked at, so both outcomes release it. The image must not be
	// used after this call.
	dispose_and_clear_pointer(image->bytes);
	if (!written)
	{
		report_error_here(_error_file_system_write, "couldn't write mesh tag from %s.", tag_name);
		return false;
	}
	tag_files_flush();
	return true;
}

template <typename T> T *copy_into(mesh_tag_image *image, int32_t offset, const T *items, int32_t count)
{
	// The returned pointer lies inside the image, so callers can edit and swap the copy in place.
	// The count is in items of T, not bytes, and with a count of zero the source is not touched.
	T *copy = reinterpret_cast<T *>(image_section(image, offset));
	if (count > 0) std::memcpy(copy, items, sizeof(T) * size_t(count));
	return copy;
}
}

int16_t initialize_mesh_file(void)
{
	return 0;
}

bool create_mesh_tag(tag_index index, tag media_tag, int16_t width, int16_t height)
{
	char tag_name[MAXIMUM_TAG_NAME_LENGTH + 1];
	std::strcpy(tag_name, tag_file_get_name(index));
	if (width <= 0 || height <= 0)
	{
		report_error_here(
			_error_array_out_of_bounds, "a map of #%d x #%d units for %s has no cells.", width, height, tag_name);
		return false;
	}
	// Widening the first factor keeps the whole product in 64 bits. At 32 cells a unit, a map of 4
	// x 2 units has 128 x 64 = 8192 cells.
	int64_t cell_count = int64_t(width) * MESH_SIZE_UNIT * height * MESH_SIZE_UNIT;
	mesh_tag_image image;
	if (!allocate_image(&image, cell_count * SIZEOF_STRUCT_MESH_CELL, tag_name)) return false;

	mesh_header header;
	build_new_mesh_header(&header, tag_file_get_subgroup_tag(index), media_tag, width, height);
	put_header(&image, &header);
	auto *cells = reinterpret_cast<mesh_cell *>(image_section(&image, 0));
	// Flags are set in native order and must be complete before the swap that follows.
	for (int64_t i = 0; i < cell_count; ++i) cells[i].flags = NEW_MESH_CELL_TERRAIN;
	byte_swap_data("mesh cells", cells, sizeof(mesh_cell), int32_t(cell_count), mesh_cell_bs_data);
	return replace_mesh_tag(&index, &image, tag_name);
}

bool write_mesh(void)
{
	vassert(mesh_is_loaded(), "mesh_cells");
	mesh_header *header = get_mesh_header();
	tag_index index = get_mesh_tag_index();
	char tag_name[MAXIMUM_TAG_NAME_LENGTH + 1];
	std::strcpy(tag_name, tag_file_get_name(index));

	// Sorting comes before the marker array is fetched, so the saved copy has the grouped order.
	sort_markers();

	int32_t palette_count, marker_count, map_actions_size, coverage_words, lod_words, connector_count;
	const marker_palette_entry *palette = get_mesh_marker_palette(&palette_count);
	const marker_data *markers = get_mesh_markers(&marker_count);
	// The map actions' stored form, or the section as it was read when no
	// map-action module took it.
	const uint8_t *map_actions = get_mesh_map_actions(&map_actions_size);
	// Owned by this function when a hook builds it, while map_actions merely points at whichever
	// source is in use. The hook also replaces the count and size, and each later way out has to
	// release the buffer.
	uint8_t *built_map_actions = nullptr;
	int32_t map_action_count = header->map_action_count;
	if (const mesh_map_action_hooks *hooks = get_mesh_map_action_hooks(); hooks->build_for_saving)
	{
		built_map_actions = hooks->build_for_saving(&map_action_count, &map_actions_size);
		if (!built_map_actions)
		{
			report_error_here(_error_out_of_memory, "couldn't write map actions from %s.", tag_name);
			return false;
		}
		map_actions = built_map_actions;
	}
	const uint16_t *coverage = get_mesh_media_coverage(&coverage_words);
	const uint16_t *lod = get_mesh_lod_data(&lod_words);
	const mesh_connector *connectors = get_mesh_connectors(&connector_count);
	// The lists of the placed connectors, as they stand now.
	std::vector<mesh_connector> placed(MAXIMUM_CONNECTORS_PER_MAP + size_t(std::max(connector_count, 0)));
	// When the call below yields no list, the connectors fetched above are saved instead.
	// Otherwise connectors points into placed, which must live until they are copied into the
	// image.
	int32_t placed_count;
	if (get_connector_records_for_saving(placed.data(), int32_t(placed.size()), &placed_count))
	{
		connectors = placed.data();
		connector_count = placed_count;
	}
	int32_t cell_count = get_mesh_width() * get_mesh_height();

	// The sections back to back, in their fixed order.
	const int64_t sizes[NUMBER_OF_MESH_SECTIONS] = {int64_t(cell_count) * SIZEOF_STRUCT_MESH_CELL,
		int64_t(palette_count) * SIZEOF_STRUCT_MARKER_PALETTE_ENTRY, int64_t(marker_count) * SIZEOF_STRUCT_MARKER_DATA,
		map_actions_size, int64_t(coverage_words) * 2, int64_t(lod_words) * 2,
		int64_t(connector_count) * SIZEOF_STRUCT_MESH_CONNECTOR};
	// Nothing in the loaded header changes until the image for this total has been allocated, so a
	// map too large to save keeps its old offsets and counts.
	int64_t data_size = 0;
	for (int64_t size : sizes) data_size += size;
	mesh_tag_image image;
	if (!allocate_image(&image, data_size, tag_name))
	{
		dispose_and_clear_pointer(built_map_actions);
		return false;
	}
	int32_t offset = 0;
	// Each section starts where the previous one ends: sizes of 100, 20 and 0 bytes give offsets
	// 0, 100 and 120, and the next section also starts at 120. The order of sizes must match the
	// section numbers.
	for (int16_t section = 0; section < NUMBER_OF_MESH_SECTIONS; ++section)
	{
		set_mesh_section(header, section, {offset, int32_t(sizes[section])});
		offset += int32_t(sizes[section]);
	}
	header->data_offset = SIZEOF_STRUCT_MESH_HEADER;
	header->data_size = offset;
	header->marker_palette_count = palette_count;
	header->marker_count = marker_count;
	header->connector_count = connector_count;
	header->map_action_count = map_action_count;
	// Without a procedure, or when it answers NONE, the header keeps the team count it had.
	if (int32_t(*team_count)(void) = get_mesh_team_count_procedure())
		if (int32_t count = team_count(); count != NONE) header->team_count = count;
	// The header is copied here, so its offsets and counts must be final by now.
	put_header(&image, header);

	// Burning cells are put out for good; the run-time blocking by scenery and
	// connectors, the placed models' marks and the object lists are not stored.
	mesh_cell *cells = get_mesh_cells();
	// This changes the loaded cells themselves; the clearing further down touches only the copy.
	for (int32_t i = 0; i < cell_count; ++i) cells[i].flags &= uint16_t(~_mesh_cell_burning_flag);
	mesh_cell *stored_cells = copy_into(&image, header->cells_offset, cells, cell_count);
	for (int32_t i = 0; i < cell_count; ++i)
	{
		// The flags must still be in native order here, so this loop has to run before the cells
		// are swapped.
		stored_cells[i].flags = get_mesh_cell_flags_without_models(i, stored_cells[i].flags);
		stored_cells[i].flags &= uint16_t(~_mesh_cell_blocked_by_scenery_flag);
		stored_cells[i].object_list_head = int16_t(NONE);
	}
	byte_swap_data("mesh cells", stored_cells, sizeof(mesh_cell), cell_count, mesh_cell_bs_data);

	// The run-time fields of palette entries and markers are stored cleared,
	// so that what a map placed never changes its bytes.
	marker_palette_entry *stored_palette = copy_into(&image, header->marker_palette_offset, palette, palette_count);
	for (int32_t i = 0; i < palette_count; ++i)
	{
		stored_palette[i].instance_count = 0;
		stored_palette[i].definition_index = int16_t(NONE);
	}
	byte_swap_marker_palette(stored_palette, palette_count);
	marker_data *stored_markers = copy_into(&image, header->markers_offset, markers, marker_count);
	for (int32_t i = 0; i < marker_count; ++i)
		stored_markers[i].object_index = stored_markers[i].object_identifier = int16_t(NONE);
	byte_swap_markers_for_writing(stored_markers, marker_count);

	// Copied without a swap, since these bytes are already in stored form. The built buffer can go
	// only afterwards, as map_actions may point at it.
	copy_into(&image, header->map_actions_offset, map_actions, map_actions_size);
	dispose_and_clear_pointer(built_map_actions);
	uint16_t *stored_coverage = copy_into(&image, header->media_coverage_offset, coverage, coverage_words);
	if (coverage_words) byte_swap_memory("media coverage region", stored_coverage, coverage_words, _2byte);
	uint16_t *stored_lod = copy_into(&image, header->lod_offset, lod, lod_words);
	if (lod_words) byte_swap_memory("mesh LOD data", stored_lod, lod_words, _2byte);
	mesh_connector *stored_connectors = copy_into(&image, header->connectors_offset, connectors, connector_count);
	if (connector_count)
		byte_swap_data(
			"mesh connectors", stored_connectors, sizeof(mesh_connector), connector_count, mesh_connector_bs_data);

	if (!replace_mesh_tag(&index, &image, tag_name)) return false;
	// The replacement received index by address, so the loaded map is given whatever value it
	// holds now. After a failed write the map keeps its previous index.
	set_mesh_tag_index(index);
	return true;
}
