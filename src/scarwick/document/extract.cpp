/*
 * Builds the tags of a new map from a picture and brings the picture in. The landscape collection
 * is laid out whole in memory as placeholder tiles, two per submesh, and written in one call. The
 * mesh tag is then made from the picture's size in submeshes, the map is opened through the
 * caller's procedure, and only then are the real pixels imported and stored. That order matters,
 * because each step works on what the one before it left.
 */
#include "scarwick/document/extract.h"

#include <cstring>
#include <vector>

#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/render_tables.h"
#include "engine/graphics/shape_file.h"
#include "engine/graphics/shapes.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh_file.h"
#include "engine/map/mesh_tag.h"
#include "platform/platform_files.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
enum
{
	// One byte a pixel, so a tile of 256 x 256 pixels is 65536 bytes.
	TILE_PIXELS = SUBMESH_PIXEL_WIDTH * SUBMESH_PIXEL_WIDTH
};

// The offset counts from the end of the collection header, where the data block starts, not from
// the start of the tag.
void set_table(collection_table_reference *table, int32_t count, int32_t offset, int32_t size)
{
	*table = {count, offset, size, 0};
}

// The collection's tag data: the big-endian header, the zero tables, the
// references and the bitmaps, one after the other.
bool build_new_landscape_collection(int32_t width, int32_t height, std::vector<uint8_t> *data)
{
	// Each submesh has a colour tile and a shadow tile: a picture of 512 x 768 pixels has 2 x 3 =
	// 6 submeshes and so 12 bitmaps. The division drops any remainder.
	int32_t submeshes = (width / SUBMESH_PIXEL_WIDTH) * (height / SUBMESH_PIXEL_WIDTH), count = 2 * submeshes;
	bitmap_definition *color = new_bitmap(SUBMESH_PIXEL_WIDTH, SUBMESH_PIXEL_WIDTH, SUBMESH_PIXEL_WIDTH,
		_bitmap_encoding_8bit, NEW_LANDSCAPE_COLOR_BITMAP_FLAGS);
	bitmap_definition *shadow = new_bitmap(SUBMESH_PIXEL_WIDTH, SUBMESH_PIXEL_WIDTH, SUBMESH_PIXEL_WIDTH,
		_bitmap_encoding_8bit, NEW_LANDSCAPE_SHADOW_BITMAP_FLAGS);
	bool built = color && shadow;
	if (built)
	{
		std::memset(bitmap_pixel_base(color), 0xFF, TILE_PIXELS);
		std::memset(bitmap_pixel_base(shadow), 0xFF, TILE_PIXELS);
		// One size serves both kinds of tile, since they share dimensions, encoding and flag
		// value. Tile n can then be placed by multiplication alone.
		const int32_t bitmap_size = get_stored_bitmap_size(color);
		const int32_t references = int32_t(sizeof(color_table)) + COLOR_BLEND_TABLE_SIZE + REMAP_TABLE_SIZE;
		const int32_t bitmaps = references + count * int32_t(sizeof(bitmap_reference));
		// Summed in 64 bits so that the test below sees the true size. Once it passes, the 32-bit
		// offsets and sizes stored in the tables fit as well.
		const int64_t block_size = int64_t(bitmaps) + int64_t(count) * bitmap_size;
		if (block_size + SIZEOF_STRUCT_COLLECTION_HEADER > INT32_MAX)
		{
			report_error_here(_error_out_of_memory, "couldn't allocate %lld bytes for bitmap", (long long)block_size);
			built = false;
		}
		else
		{
			// Zero fill is what makes the colour, blend and remap tables valid as they stand; only
			// the references, the bitmaps and the header are written over it.
			data->assign(size_t(SIZEOF_STRUCT_COLLECTION_HEADER + block_size), 0);
			uint8_t *block = data->data() + SIZEOF_STRUCT_COLLECTION_HEADER;
			collection_header header = {};
			header.user_data_flags = _collection_is_color_map_flag;
			set_table(&header.tables[_collection_color_tables], 1, 0, int32_t(sizeof(color_table)));
			set_table(&header.tables[_collection_blend_table], 1, int32_t(sizeof(color_table)), COLOR_BLEND_TABLE_SIZE);
			set_table(&header.tables[_collection_remap_table], 1, int32_t(sizeof(color_table)) + COLOR_BLEND_TABLE_SIZE,
				REMAP_TABLE_SIZE);
			set_table(&header.tables[_collection_bitmap_references], count, references,
				count * int32_t(sizeof(bitmap_reference)));
			header.data_offset = SIZEOF_STRUCT_COLLECTION_HEADER;
			header.data_size = int32_t(block_size);
			// Even entries are colour and odd ones shadow, so submesh s owns bitmaps 2s and 2s +
			// 1: submesh 3 has 6 and 7.
			for (int32_t n = 0; n < count; ++n)
			{
				bitmap_reference reference = {};
				reference.offset = bitmaps + n * bitmap_size;
				reference.size = bitmap_size;
				reference.width = reference.height = SUBMESH_PIXEL_WIDTH;
				byte_swap_data("bitmap reference", &reference, sizeof(reference), 1, bitmap_reference_bs_data);
				std::memcpy(block + references + n * int32_t(sizeof(reference)), &reference, sizeof(reference));
				write_stored_bitmap(n % 2 ? shadow : color, block + bitmaps + int64_t(n) * bitmap_size, bitmap_size);
			}
			// Swapped last: after this the header's fields are in file order and can't be read or
			// set as numbers here.
			byte_swap_data("collection header", &header, sizeof(header), 1, collection_header_bs_data);
			std::memcpy(data->data(), &header, sizeof(header));
		}
	}
	else
	{
		report_error_here(_error_out_of_memory, "couldn't allocate %d bytes for bitmap", int(TILE_PIXELS));
	}
	// Reached on success and failure alike. One bitmap may exist without the other, so each is
	// tested by itself.
	if (color) dispose_bitmap(color);
	if (shadow) dispose_bitmap(shadow);
	return built;
}
} // namespace

bool write_new_landscape_collection(tag_index *collection, int32_t width, int32_t height)
{
	std::vector<uint8_t> data;
	if (!build_new_landscape_collection(width, height, &data)) return false;
	if (!tag_file_replace_data(collection, NEW_LANDSCAPE_COLLECTION_VERSION, int32_t(data.size()), data.data()))
	{
		report_error_here(_error_file_system_write, "couldn't write collection header");
		return false;
	}
	// The contents are already replaced at this point; a failure here reports an error but does
	// not put the old ones back.
	if (!tag_file_set_user_value(collection, NEW_LANDSCAPE_COLLECTION_USER_VALUE))
	{
		report_error_here(_error_file_system_write, "couldn't write collection header");
		return false;
	}
	return true;
}

bool new_map_from_bitmap(tag mesh_tag, tag media_tag, begin_map_document_procedure begin_map_document)
{
	char path[PLATFORM_PATH_SIZE];
	if (!ask_for_map_bitmap_file(false, "Select a bitmap for the new map", nullptr, path)) return false;
	return new_map_from_bitmap_file(mesh_tag, media_tag, path, begin_map_document);
}

bool new_map_from_bitmap_file(
	tag mesh_tag, tag media_tag, const char *path, begin_map_document_procedure begin_map_document)
{
	// Both tags must exist beforehand; a missing one returns false with no report from here.
	tag_index mesh = tag_file_find(MESH_DEFINITION_GROUP_TAG, mesh_tag);
	if (mesh == NONE || tag_file_find(MEDIA_DEFINITION_GROUP_TAG, media_tag) == NONE) return false;
	windows_bitmap_image image;
	// Read before a tag is created, so a picture that can't be read leaves no new collection
	// behind.
	if (!read_map_bitmap_file(path, &image)) return false;

	tag_index collection =
		tag_file_create(COLLECTION_GROUP_TAG, tag_file_get_name(mesh), NEW_LANDSCAPE_COLLECTION_VERSION);
	if (collection == NONE)
	{
		report_error_here(_error_file_system_create, "couldn't create tag");
		return false;
	}
	if (!write_new_landscape_collection(&collection, image.width, image.height))
	{
		report_error_here(_error_file_system_create, "couldn't build the collection header and bitmap references");
		return false;
	}
	// The mesh is measured in submeshes, not pixels: 512 x 768 becomes 2 by 3.
	if (!create_mesh_tag(
			mesh, media_tag, int16_t(image.width / SUBMESH_PIXEL_WIDTH), int16_t(image.height / SUBMESH_PIXEL_WIDTH)))
	{
		report_error_here(_error_unknown, "couldn't build new mesh %s.", tag_file_get_name(mesh));
		return false;
	}
	// Once this succeeds the map is open, and it stays open if the import or the store below
	// fails. build_new_map_from_bitmap tells the two cases apart by open_document_count and closes
	// the map itself.
	if (!begin_map_document(mesh_tag)) return false;
	// The new tags are already on disk: the picture joins them at once.
	return import_map_bitmap_image(_map_bitmap_color, -1, -1, image) && store_landscape_changes();
}
