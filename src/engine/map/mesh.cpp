#include "engine/map/mesh.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cseries/memory.h"
#include "engine/graphics/collection_references.h"
#include "engine/errors/error_manager.h"
#include "engine/map/connectors.h"
#include "engine/map/landscape_marks.h"
#include "engine/map/markers.h"
#include "engine/map/media_coverage.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh_file.h"
#include "engine/map/objects.h"
#include "engine/graphics/shape_caches.h"
#include "engine/graphics/shapes.h"
#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"

mesh_cell_grid mesh_grid = {};

namespace
{
enum
{
	// Normal rings: elevation drops this much from ring to ring.
	NORMAL_RING_ELEVATION_STEP = 1092,
	CELL_FRACTION_MASK = WORLD_UNITS_PER_MESH_CELL - 1,
	// The ground plane's directions, -TRIG_MAGNITUDE to TRIG_MAGNITUDE on
	// both axes, in square buckets; the normals' rings lie a sixteenth of a
	// turn apart, well inside one bucket.
	NORMAL_BUCKET_SHIFT = 11,
	NORMAL_BUCKET_SIZE = 1 << NORMAL_BUCKET_SHIFT,
	NORMAL_BUCKETS_PER_AXIS = 2 * TRIG_MAGNITUDE / NORMAL_BUCKET_SIZE,
	NORMAL_BUCKET_COUNT = NORMAL_BUCKETS_PER_AXIS * NORMAL_BUCKETS_PER_AXIS,
	NORMAL_SECTOR_COUNT = 64,
	// Vectors leaning farther than this from the vertical search by sector.
	STEEP_NORMAL_RADIUS = TRIG_MAGNITUDE / 2,
	TRIANGLE_NORMAL_MEMO_BITS = 15,
	TRIANGLE_NORMAL_MEMO_SIZE = 1 << TRIANGLE_NORMAL_MEMO_BITS
};

// The sections of a map, each in its own block, in native order.
struct mesh_sections
{
	mesh_cell *cells;
	marker_palette_entry *marker_palette;
	int32_t marker_palette_count;
	marker_data *markers;
	int32_t marker_count;
	uint8_t *map_actions; // stored form
	int32_t map_actions_size;
	uint16_t *media_coverage;
	int32_t media_coverage_words;
	uint16_t *lod;
	int32_t lod_words;
	mesh_connector *connectors;
	int32_t connector_count;
};

struct mesh_globals_data
{
	// `mesh_cells`: null while no map is loaded.
	mesh_sections sections;
	int32_t width, height; // `mesh_width`, `mesh_height` in cells
	int32_t neighbour_offsets[NUMBER_OF_MESH_NEIGHBOURS];
	precalculated_normal *normals;
	// The normals by where they point across the ground, for the
	// nearest-normal search: bucket b holds normal_buckets[b] up to (not
	// including) normal_buckets[b + 1] of the normals in bucket order.
	uint16_t normal_buckets[NORMAL_BUCKET_COUNT + 1];
	uint8_t normals_in_bucket_order[NUMBER_OF_PRECALCULATED_NORMALS];
	// The same by the direction they lean to, for steep vectors: sector s
	// holds the normals of azimuth [s, s + 1) × 2π / NORMAL_SECTOR_COUNT, and
	// the lowest and highest vertical parts among them.
	uint16_t normal_sectors[NORMAL_SECTOR_COUNT + 1];
	uint8_t normals_in_sector_order[NUMBER_OF_PRECALCULATED_NORMALS];
	int16_t sector_lowest_k[NORMAL_SECTOR_COUNT], sector_highest_k[NORMAL_SECTOR_COUNT];
	// The nearest normals of the slopes measured lately, by slope: each
	// entry holds its key above the normal's index in the low byte.
	uint64_t triangle_normals[TRIANGLE_NORMAL_MEMO_SIZE];
	tag_index map_tag_index;
	// The landscape's full shading set, made for this map by the postprocess.
	int16_t landscape_shading_table_index;
};

mesh_globals_data mesh_globals = {{}, 0, 0, {}, nullptr, {}, {}, {}, {}, {}, {}, {}, NONE, int16_t(NONE)};

// The grid the inline cell reads see follows the sections and the size.
void publish_mesh_grid(void)
{
	mesh_grid = {mesh_globals.sections.cells, mesh_globals.width, mesh_globals.height};
}

mesh_render_hooks mesh_render = {};
mesh_map_action_hooks mesh_map_actions = {};
int32_t (*mesh_team_count_procedure)(void) = nullptr;
mesh_cell_hooks mesh_cells_changed = {};

// The map's media coverage from its stored region; a damaged region is refused
// there, and the map plays without media coverage. The renderer then takes
// the landscape's tables for the map.
void load_media_coverage(const uint16_t *words, int32_t word_count)
{
	const int16_t *region = reinterpret_cast<const int16_t *>(words);
	initialize_media_coverage(region, word_count * 2);
	if (mesh_render.media_coverage_loaded) mesh_render.media_coverage_loaded(region, word_count * 2);
}

void drop_media_coverage(void)
{
	if (mesh_render.media_coverage_disposed) mesh_render.media_coverage_disposed();
	dispose_media_coverage();
}

definition_group mesh_definition_group = {"mesh", MESH_DEFINITION_GROUP_TAG, MESH_DEFINITION_VERSION,
	MAXIMUM_MESH_DEFINITIONS, SIZEOF_STRUCT_MESH_HEADER, mesh_definition_references, postprocess_mesh_definition,
	update_mesh_definition, nullptr, mesh_header_bs_data, DEFINITION_GROUP_VERSION_CODE};

// The neighbour directions (dx, dy).
const int8_t neighbour_directions[NUMBER_OF_MESH_NEIGHBOURS][2] = {
	{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}, {0, 0}};

// Each triangle's vertices r, s and p as cell offsets (dx, dy).
const int8_t triangle_vertices[4][3][2] = {
	{{0, 1}, {1, 1}, {0, 0}},
	{{1, 0}, {0, 0}, {1, 1}},
	{{0, 0}, {1, 0}, {0, 1}},
	{{1, 1}, {0, 1}, {1, 0}},
};

// What the shape caches read of the loaded map: its name, its landscape
// collection and its grid of submeshes.
bool describe_mesh_landscape(shape_cache_landscape *landscape)
{
	if (!mesh_is_loaded()) return false;
	const mesh_header *header = get_mesh_header();
	landscape->map_name = tag_file_get_name(get_mesh_tag_index());
	landscape->collection_index = header->landscape_collection_index;
	landscape->columns = header->width;
	landscape->rows = header->height;
	return true;
}

inline bool cell_is_in_grid(int32_t x, int32_t y)
{
	return uint32_t(x) < uint32_t(mesh_globals.width) && uint32_t(y) < uint32_t(mesh_globals.height);
}

[[noreturn]] void halt_on_bad_mesh_point(int32_t x, int32_t y)
{
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(
		reason, "(#%d,#%d) is not a valid mesh point in (#%d,#%d).", x, y, mesh_globals.width, mesh_globals.height);
	vhalt(reason);
}

inline mesh_cell *checked_cell(int32_t x, int32_t y)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	if (!cell_is_in_grid(x, y)) halt_on_bad_mesh_point(x, y);
	return &mesh_globals.sections.cells[int64_t(y) * mesh_globals.width + x];
}

inline int32_t vertex_height(const mesh_cell *cell, int16_t mode)
{
	switch (mode)
	{
	case _mesh_height_surface: return (cell->flags & _mesh_cell_media_flags) ? cell->media_height : cell->height;
	case _mesh_height_ground: return cell->height;
	case _mesh_height_media: return cell->media_height;
	default: return 0;
	}
}

// A vertex beyond the grid's last row or column counts as height 0.
inline int32_t vertex_height_at(int32_t x, int32_t y, int16_t mode)
{
	if (!cell_is_in_grid(x, y)) return 0;
	return vertex_height(&mesh_globals.sections.cells[int64_t(y) * mesh_globals.width + x], mode);
}

inline int16_t triangle_of(int32_t x, int32_t y, int32_t fx, int32_t fy)
{
	if (((x ^ y) & 1) == 0) return fx < fy ? 0 : 1;
	return fx + fy < WORLD_UNITS_PER_MESH_CELL ? 2 : 3;
}

inline bool is_first_triangle(int16_t triangle)
{
	return triangle == 0 || triangle == 2;
}

// The height inside triangle `triangle` at (fx, fy) from its vertices' heights.
inline int32_t interpolate(int16_t triangle, int32_t fx, int32_t fy, int32_t h_r, int32_t h_s, int32_t h_p)
{
	switch (triangle)
	{
	case 0: return h_r + ((fx * (h_s - h_r) + (512 - fy) * (h_p - h_r)) >> 9);
	case 1: return h_r + (((512 - fx) * (h_s - h_r) + fy * (h_p - h_r)) >> 9);
	case 2: return h_r + ((fx * (h_s - h_r) + fy * (h_p - h_r)) >> 9);
	default: return h_r + (((512 - fx) * (h_s - h_r) + (512 - fy) * (h_p - h_r)) >> 9);
	}
}

void build_neighbour_offsets(int32_t width)
{
	for (int32_t i = 0; i < NUMBER_OF_MESH_NEIGHBOURS; ++i)
		mesh_globals.neighbour_offsets[i] = neighbour_directions[i][0] + width * neighbour_directions[i][1];
}

int32_t normal_bucket_coordinate(int32_t value)
{
	return std::clamp((value + TRIG_MAGNITUDE) >> NORMAL_BUCKET_SHIFT, 0, NORMAL_BUCKETS_PER_AXIS - 1);
}

int32_t normal_bucket(const precalculated_normal &normal)
{
	return normal_bucket_coordinate(normal.i) + NORMAL_BUCKETS_PER_AXIS * normal_bucket_coordinate(normal.j);
}

void bucket_precalculated_normals(void)
{
	uint16_t *starts = mesh_globals.normal_buckets;
	std::fill(starts, starts + NORMAL_BUCKET_COUNT + 1, uint16_t(0));
	for (int32_t index = 0; index < NUMBER_OF_PRECALCULATED_NORMALS; ++index)
		starts[normal_bucket(mesh_globals.normals[index]) + 1] += 1;
	for (int32_t b = 0; b < NORMAL_BUCKET_COUNT; ++b) starts[b + 1] = uint16_t(starts[b + 1] + starts[b]);
	uint16_t next[NORMAL_BUCKET_COUNT];
	std::copy(starts, starts + NORMAL_BUCKET_COUNT, next);
	for (int32_t index = 0; index < NUMBER_OF_PRECALCULATED_NORMALS; ++index)
		mesh_globals.normals_in_bucket_order[next[normal_bucket(mesh_globals.normals[index])]++] = uint8_t(index);
}

double normal_azimuth(double i, double j)
{
	double azimuth = std::atan2(j, i);
	return azimuth < 0 ? azimuth + 2 * M_PI : azimuth;
}

int32_t normal_sector(double azimuth)
{
	return std::clamp(int32_t(azimuth * int32_t(NORMAL_SECTOR_COUNT) / (2 * M_PI)), 0, NORMAL_SECTOR_COUNT - 1);
}

int32_t normal_sector(const precalculated_normal &normal)
{
	return normal_sector(normal_azimuth(normal.i, normal.j));
}

void sector_precalculated_normals(void)
{
	uint16_t *starts = mesh_globals.normal_sectors;
	std::fill(starts, starts + NORMAL_SECTOR_COUNT + 1, uint16_t(0));
	std::fill(mesh_globals.sector_lowest_k, mesh_globals.sector_lowest_k + NORMAL_SECTOR_COUNT, INT16_MAX);
	std::fill(mesh_globals.sector_highest_k, mesh_globals.sector_highest_k + NORMAL_SECTOR_COUNT, INT16_MIN);
	for (int32_t index = 0; index < NUMBER_OF_PRECALCULATED_NORMALS; ++index)
	{
		const precalculated_normal &normal = mesh_globals.normals[index];
		int32_t sector = normal_sector(normal);
		starts[sector + 1] += 1;
		mesh_globals.sector_lowest_k[sector] = std::min(mesh_globals.sector_lowest_k[sector], normal.k);
		mesh_globals.sector_highest_k[sector] = std::max(mesh_globals.sector_highest_k[sector], normal.k);
	}
	for (int32_t s = 0; s < NORMAL_SECTOR_COUNT; ++s) starts[s + 1] = uint16_t(starts[s + 1] + starts[s]);
	uint16_t next[NORMAL_SECTOR_COUNT];
	std::copy(starts, starts + NORMAL_SECTOR_COUNT, next);
	for (int32_t index = 0; index < NUMBER_OF_PRECALCULATED_NORMALS; ++index)
		mesh_globals.normals_in_sector_order[next[normal_sector(mesh_globals.normals[index])]++] = uint8_t(index);
}

void build_precalculated_normals(void)
{
	precalculated_normal *normals = mesh_globals.normals;
	int32_t count = 0;
	int32_t elevation = TRIG_MAGNITUDE; // straight up
	while (count < NUMBER_OF_PRECALCULATED_NORMALS)
	{
		int32_t ring_cosine = cosine(angle(elevation));
		int32_t ring_sine = sine(angle(elevation));
		int32_t ring_count = (4 * ring_cosine) / NORMAL_RING_ELEVATION_STEP + 1;
		for (int32_t n = 0; n < ring_count && count < NUMBER_OF_PRECALCULATED_NORMALS; ++n)
		{
			angle azimuth = angle(n * (NUMBER_OF_ANGLES / ring_count));
			precalculated_normal *normal = &normals[count++];
			std::memset(normal, 0, sizeof(*normal));
			normal->i = int16_t((ring_cosine * cosine(azimuth)) >> 14);
			normal->j = int16_t((ring_cosine * sine(azimuth)) >> 14);
			normal->k = int16_t(ring_sine);
			int32_t horizontal = int32_t(std::sqrt(double(normal->i) * normal->i + double(normal->j) * normal->j));
			normal->azimuth = arctangent(normal->i, normal->j);
			normal->tilt = arctangent(normal->k, horizontal);
		}
		elevation -= NORMAL_RING_ELEVATION_STEP;
	}
	bucket_precalculated_normals();
	sector_precalculated_normals();
}

// The nearest normal to the ground whose slope is (x, y) height units per
// 512 units across: the cross product of a triangle's two edges is 512
// times (x, y, 512), and in doubles exactly so.
uint8_t measure_slope_normal_index(int32_t x, int32_t y)
{
	double n[3] = {512.0 * x, 512.0 * y, 512.0 * 512.0};
	double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	world_vector3d normal = {int16_t(n[0] / length * TRIG_MAGNITUDE), int16_t(n[1] / length * TRIG_MAGNITUDE),
		int16_t(n[2] / length * TRIG_MAGNITUDE)};
	return uint8_t(find_precalculated_normal_index(&normal));
}

// Every triangle of the same slope has the same normal, and a map repeats
// most of its slopes: loading a map looks them up in the memo first.
uint8_t slope_normal_index(int32_t x, int32_t y)
{
	// Slopes lie within +/-2^17; the key is never 0, which marks an empty entry.
	uint64_t key = (uint64_t(uint32_t(x + 0x20000)) << 18 | uint32_t(y + 0x20000)) + 1;
	uint64_t &entry = mesh_globals.triangle_normals[(key * 0x9E3779B97F4A7C15ull) >> (64 - TRIANGLE_NORMAL_MEMO_BITS)];
	if ((entry >> 8) != key) entry = key << 8 | measure_slope_normal_index(x, y);
	return uint8_t(entry & 0xFF);
}

// Clamps a half-open rectangle to the grid.
bool clamp_rectangle(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	*x0 = std::max(*x0, 0), *y0 = std::max(*y0, 0);
	*x1 = std::min(*x1, mesh_globals.width), *y1 = std::min(*y1, mesh_globals.height);
	return *x0 < *x1 && *y0 < *y1;
}

void free_sections(mesh_sections *sections)
{
	dispose_and_clear_pointer(sections->cells);
	dispose_and_clear_pointer(sections->marker_palette);
	dispose_and_clear_pointer(sections->markers);
	dispose_and_clear_pointer(sections->map_actions);
	dispose_and_clear_pointer(sections->media_coverage);
	dispose_and_clear_pointer(sections->lod);
	dispose_and_clear_pointer(sections->connectors);
	*sections = mesh_sections{};
}

// A copy of one section of the data block in a block of its own; null for an
// empty section. Allocation failure ends the program through the error manager.
void *copy_section(const uint8_t *block, mesh_section range, const char *what, const char *tag_name)
{
	if (range.size == 0) return nullptr;
	void *copy = new_checked_pointer_here(range.size);
	if (!copy)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for %s for %s.", range.size, what, tag_name);
		return nullptr;
	}
	std::memcpy(copy, block + range.offset, size_t(range.size));
	return copy;
}

bool refuse_damaged_map(const char *tag_name, const char *reason)
{
	report_error_here(_error_data_corrupted, "mesh '%s' is damaged: %s.", tag_name, reason);
	return false;
}

// Reads and checks every section of the map into `sections`; on failure
// nothing stays allocated.
bool read_mesh_sections(const mesh_header *header, tag_index index, mesh_sections *sections)
{
	const char *tag_name = tag_file_get_name(index);
	char reason[TEMPORARY_TEXT_SIZE];
	if (!check_mesh_header(header, tag_file_get_size(index), reason)) return refuse_damaged_map(tag_name, reason);

	// The whole data block in one read, then each section out of it.
	uint8_t *block = nullptr;
	if (header->data_size > 0)
	{
		block = static_cast<uint8_t *>(new_checked_pointer_here(header->data_size));
		if (!block)
		{
			report_error_here(
				_error_out_of_memory, "couldn't allocate #%d bytes for mesh data for %s.", header->data_size, tag_name);
			return false;
		}
		if (!tag_file_read(index, header->data_offset, header->data_size, block))
		{
			report_error_here(_error_file_system_read, "couldn't read mesh data from %s.", tag_name);
			dispose_checked_pointer_here(block);
			return false;
		}
	}

	*sections = mesh_sections{};
	auto section = [&](int16_t which) { return get_mesh_section(header, which); };
	sections->cells =
		static_cast<mesh_cell *>(copy_section(block, section(_mesh_section_cells), "mesh data", tag_name));
	sections->marker_palette = static_cast<marker_palette_entry *>(
		copy_section(block, section(_mesh_section_marker_palette), "marker palette data", tag_name));
	sections->markers =
		static_cast<marker_data *>(copy_section(block, section(_mesh_section_markers), "markers", tag_name));
	sections->map_actions =
		static_cast<uint8_t *>(copy_section(block, section(_mesh_section_map_actions), "map actions", tag_name));
	sections->media_coverage = static_cast<uint16_t *>(
		copy_section(block, section(_mesh_section_media_coverage), "media coverage region", tag_name));
	sections->lod = static_cast<uint16_t *>(copy_section(block, section(_mesh_section_lod), "mesh LOD data", tag_name));
	sections->connectors =
		static_cast<mesh_connector *>(copy_section(block, section(_mesh_section_connectors), "connectors", tag_name));
	dispose_and_clear_pointer(block);

	sections->marker_palette_count = header->marker_palette_count;
	sections->marker_count = header->marker_count;
	sections->map_actions_size = header->map_actions_size;
	sections->media_coverage_words = header->media_coverage_size / 2;
	sections->lod_words = header->lod_size / 2;
	sections->connector_count = header->connector_count;

	int32_t cell_count = header->mesh_size / SIZEOF_STRUCT_MESH_CELL;
	byte_swap_data("mesh cells", sections->cells, sizeof(mesh_cell), cell_count, mesh_cell_bs_data);
	byte_swap_marker_palette(sections->marker_palette, sections->marker_palette_count);
	bool good = byte_swap_markers(sections->markers, sections->marker_count);
	if (!good) refuse_damaged_map(tag_name, "a marker's type is out of range");
	for (int32_t i = 0; good && i < sections->marker_palette_count; ++i)
	{
		int16_t type = sections->marker_palette[i].type;
		if (type < 0 || type >= NUMBER_OF_MARKER_TYPES)
			good = refuse_damaged_map(tag_name, "a marker palette entry's type is out of range");
	}
	// A unit is created only at or above its marker's difficulty level (0..4).
	for (int32_t i = 0; good && i < sections->marker_count; ++i)
	{
		const marker_data &marker = sections->markers[i];
		if (marker.type == _marker_unit && (marker.minimum_difficulty_level < 0 || marker.minimum_difficulty_level > 4))
			good = refuse_damaged_map(tag_name, "a unit marker's minimum difficulty level is outside 0..4");
	}
	if (!good)
	{
		free_sections(sections);
		return false;
	}
	if (sections->media_coverage_words)
		byte_swap_memory("media coverage region", sections->media_coverage, sections->media_coverage_words, _2byte);
	if (sections->lod_words) byte_swap_memory("mesh LOD data", sections->lod, sections->lod_words, _2byte);
	if (sections->connector_count)
		byte_swap_data("mesh connectors", sections->connectors, sizeof(mesh_connector), sections->connector_count,
			mesh_connector_bs_data);
	for (int32_t i = 0; i < cell_count; ++i) sections->cells[i].object_list_head = int16_t(NONE);

	// The map actions take their section, or refuse it and with it the map.
	if (mesh_map_actions.load)
	{
		if (!mesh_map_actions.load(header->map_action_count, sections->map_actions_size, sections->map_actions))
		{
			free_sections(sections);
			return false;
		}
		dispose_and_clear_pointer(sections->map_actions);
		sections->map_actions_size = 0;
	}
	return true;
}

// Loads one optional reference: its index, or NONE (and `*good` false when
// it names a tag that does not load).
int16_t load_optional_string_list(tag list_tag, bool *good)
{
	if (list_tag == tag(NONE)) return int16_t(NONE);
	int32_t index = load_string_list(list_tag);
	if (index == NONE)
	{
		*good = false;
		return int16_t(NONE);
	}
	// Its strings are read again for this map.
	invalidate_string_list(index);
	return int16_t(index);
}

bool shape_collections_ready(void)
{
	const definition_group *collections = get_collection_definition_group();
	return collections->definitions && collections->count != NONE;
}

// The landscape collection, which must carry a blend table, and its shading
// table made from the header's landscape shading values.
bool load_landscape_collection(mesh_header *header)
{
	rgb_color override_color;
	std::memcpy(&override_color, header->shading_override_color, sizeof(override_color));
	set_map_collection_shading_override(&override_color, header->shading_override_amount);

	int16_t collection_index = load_collection(header->landscape_collection_tag);
	if (collection_index == NONE) return false;
	header->landscape_collection_index = collection_index;
	if (!get_collection_header(collection_index)->tables[_collection_blend_table].count)
	{
		report_error_here(_error_data_corrupted, "the landscape collection %s has no blend table.",
			get_collection_name(collection_index));
		return false;
	}
	rgb_color dark_color, light_color;
	std::memcpy(&dark_color, header->landscape_shading_3, sizeof(dark_color));
	std::memcpy(&light_color, header->landscape_shading_4, sizeof(light_color));
	set_landscape_shading_parameters(header->landscape_shading_1, &dark_color, header->landscape_shading_5,
		header->landscape_shading_2, &light_color);
	// Kept by index: the collection may already hold other shading tables.
	mesh_globals.landscape_shading_table_index =
		add_collection_shading_table(collection_index, header->landscape_shading_1, &dark_color,
			header->landscape_shading_5, header->landscape_shading_2, &light_color);
	return mesh_globals.landscape_shading_table_index != NONE;
}

// Bitmap n of the landscape collection as a tile: 256 rows of 256 colour
// indexes or light levels, one after the other. The collection comes from a
// tag, so anything else (a missing bitmap, another size or encoding, rows
// apart) is no tile. `changing`: the caller writes to it.
uint8_t *landscape_tile(int32_t tile_index, int32_t which, bool changing)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	int32_t columns = mesh_globals.width / MESH_SIZE_UNIT, rows = mesh_globals.height / MESH_SIZE_UNIT;
	if (tile_index < 0 || tile_index >= columns * rows) return nullptr;
	int16_t collection_index = get_mesh_header()->landscape_collection_index;
	int32_t bitmap_index = 2 * tile_index + which;
	if (collection_index == NONE || bitmap_index >= get_collection_bitmap_count(collection_index)) return nullptr;
	const bitmap_definition *bitmap = get_collection_bitmap(collection_index, bitmap_index);
	const uint16_t encoded =
		_1bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag;
	if (bitmap->width != MESH_TILE_TEXEL_WIDTH || bitmap->height != MESH_TILE_TEXEL_WIDTH ||
		bitmap->encoding != _bitmap_encoding_8bit || (bitmap->flags & encoded))
		return nullptr;
	uint8_t *first = bitmap_row_address(bitmap, 0);
	for (int32_t y = 1; y < MESH_TILE_TEXEL_WIDTH; ++y)
		if (bitmap_row_address(bitmap, y) != first + y * MESH_TILE_TEXEL_WIDTH) return nullptr;
	// With the submesh cache, the pixels drawn and changed are the cache's.
	if (get_submesh_cache() &&
		(get_collection_header(collection_index)->user_data_flags & _collection_is_color_map_flag))
		return get_submesh_texture(collection_index, bitmap_index, changing);
	return first;
}

template <typename T> bool replace_section(T *&section, int32_t *count, const T *items, int32_t new_count)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	assertion(new_count >= 0);
	T *copy = nullptr;
	if (new_count > 0)
	{
		int64_t size = int64_t(new_count) * int64_t(sizeof(T));
		if (size > MAXIMUM_TAG_SIZE) return false;
		copy = static_cast<T *>(new_checked_pointer_here(int32_t(size)));
		if (!copy)
		{
			report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for a map section.", int32_t(size));
			return false;
		}
		std::memcpy(copy, items, size_t(size));
	}
	dispose_and_clear_pointer(section);
	section = copy;
	*count = new_count;
	return true;
}
}

// Start-up, maps ---------------------------------------------------------------

void initialize_mesh(void)
{
	set_shape_cache_landscape_procedure(describe_mesh_landscape);
	initialize_mesh_file();
	if (!mesh_definition_group.definitions) initialize_definition_group(&mesh_definition_group);
	if (!mesh_globals.normals)
	{
		int32_t size = NUMBER_OF_PRECALCULATED_NORMALS * int32_t(sizeof(precalculated_normal));
		mesh_globals.normals = static_cast<precalculated_normal *>(new_checked_pointer_here(size));
		if (!mesh_globals.normals)
		{
			report_error_here(
				_error_out_of_memory, "couldn't allocate #%d bytes for precalculated normal table.", size);
			return;
		}
		build_precalculated_normals();
	}
}

bool initialize_mesh_for_new_map(tag mesh_tag)
{
	if (mesh_globals.sections.cells) dispose_mesh_for_map();
	initialize_definition_group_for_new_map(&mesh_definition_group);

	// The loader converts the header and brings it to the current version; a
	// header it refused is never postprocessed.
	int32_t mesh_index = load_definition(&mesh_definition_group, mesh_tag);
	if (mesh_index == NONE ||
		!(get_definition_flags(&mesh_definition_group, mesh_index) & (1u << _definition_postprocessed_bit)))
	{
		dispose_definition_group_for_map(&mesh_definition_group);
		return false;
	}
	vassert(mesh_index == 0, "mesh_index==0");
	auto *header = static_cast<mesh_header *>(get_definition(&mesh_definition_group, mesh_index));
	tag_index index = get_definition_tag_index(&mesh_definition_group, mesh_index);
	assertion(index != NONE);

	mesh_sections sections;
	if (!read_mesh_sections(header, index, &sections))
	{
		dispose_definition_group_for_map(&mesh_definition_group);
		return false;
	}
	if (sanitize_cutscene_movie_names(header))
		log_message(SOURCE_MODULE, __LINE__,
			"mesh '%s': a cutscene movie name that is not a plain file name was cleared.", tag_file_get_name(index));
	header->cells_pointer = header->data_pointer = header->marker_palette_pointer = header->markers_pointer = 0;
	header->media_coverage_pointer = header->lod_pointer = header->connectors_pointer = 0;

	mesh_globals.sections = sections;
	mesh_globals.map_tag_index = index;
	mesh_globals.width = int32_t(header->width) * MESH_SIZE_UNIT;
	mesh_globals.height = int32_t(header->height) * MESH_SIZE_UNIT;
	publish_mesh_grid();
	build_neighbour_offsets(mesh_globals.width);
	// A damaged coverage region is refused there, and the map plays without
	// media coverage.
	load_media_coverage(sections.media_coverage, sections.media_coverage_words);

	update_mesh_cells(0, 0, mesh_globals.width, mesh_globals.height);
	initialize_media_surface_effect(header->media_definition_index);
	return true;
}

void dispose_mesh_for_map(void)
{
	if (mesh_globals.sections.cells)
	{
		drop_media_coverage();
		if (mesh_map_actions.dispose) mesh_map_actions.dispose();
		free_sections(&mesh_globals.sections);
		forget_landscape_marks();
		mesh_globals.width = mesh_globals.height = 0;
		publish_mesh_grid();
		mesh_globals.map_tag_index = NONE;
	}
	dispose_definition_group_for_map(&mesh_definition_group);
}

void install_mesh_render_hooks(const mesh_render_hooks *hooks)
{
	mesh_render = *hooks;
}

void install_mesh_map_action_hooks(const mesh_map_action_hooks *hooks)
{
	mesh_map_actions = *hooks;
}

const mesh_map_action_hooks *get_mesh_map_action_hooks(void)
{
	return &mesh_map_actions;
}

void install_mesh_cell_hooks(const mesh_cell_hooks *hooks)
{
	mesh_cells_changed = hooks ? *hooks : mesh_cell_hooks{};
}

void notify_mesh_cell_blocking_changed(int32_t x, int32_t y)
{
	if (mesh_cells_changed.cell_blocking_changed) mesh_cells_changed.cell_blocking_changed(x, y);
}

void set_mesh_team_count_procedure(int32_t (*procedure)(void))
{
	mesh_team_count_procedure = procedure;
}

int32_t (*get_mesh_team_count_procedure(void))(void)
{
	return mesh_team_count_procedure;
}

definition_group *get_mesh_definition_group(void)
{
	return &mesh_definition_group;
}

bool mesh_is_loaded(void)
{
	return mesh_globals.sections.cells != nullptr;
}

void get_mesh_triangle_vertex_offset(int16_t triangle, int16_t n, int32_t *dx, int32_t *dy)
{
	vassert(triangle >= 0 && triangle < 4 && n >= 0 && n < 3, "triangle>=0 && triangle<4 && n>=0 && n<3");
	*dx = triangle_vertices[triangle][n][0];
	*dy = triangle_vertices[triangle][n][1];
}

mesh_header *get_mesh_header(void)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	return static_cast<mesh_header *>(get_definition(&mesh_definition_group, 0));
}

tag_index get_mesh_tag_index(void)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	return mesh_globals.map_tag_index;
}

void set_mesh_tag_index(tag_index index)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	mesh_globals.map_tag_index = index;
}

uint8_t *get_mesh_texture_tile(int32_t tile_index, bool changing)
{
	return landscape_tile(tile_index, 0, changing);
}

uint8_t *get_mesh_shadow_tile(int32_t tile_index, bool changing)
{
	return landscape_tile(tile_index, 1, changing);
}

namespace
{
enum
{
	MESH_PIXEL_SHIFT = 6, // 64 world units
	MESH_TILE_PIXEL_SHIFT = 8,
	SCORCH_DARKEST_SHADOW = 41
};

// The tile of map pixel (x, y) (x, y not negative), and its place in it.
int32_t mesh_tile_index(int32_t x, int32_t y)
{
	return (x >> MESH_TILE_PIXEL_SHIFT) + mesh_globals.width / MESH_SIZE_UNIT * (y >> MESH_TILE_PIXEL_SHIFT);
}

int32_t mesh_tile_texel(int32_t x, int32_t y)
{
	return (x & 255) + MESH_TILE_TEXEL_WIDTH * (y & 255);
}

// Pixel (x, y) of the colour (0) or shadow (1) tiles, or NULL.
uint8_t *mesh_tile_pixel(int32_t x, int32_t y, int32_t which, bool changing)
{
	if (x < 0 || y < 0) return nullptr;
	int32_t columns = mesh_globals.width / MESH_SIZE_UNIT;
	if ((x >> MESH_TILE_PIXEL_SHIFT) >= columns) return nullptr;
	uint8_t *tile = landscape_tile(mesh_tile_index(x, y), which, changing);
	return tile ? tile + mesh_tile_texel(x, y) : nullptr;
}

void invalidate_color_copy(void)
{
	if (mesh_render.invalidate_volatile_color_map) mesh_render.invalidate_volatile_color_map();
}
}

uint8_t get_mesh_texture_pixel(int32_t x, int32_t y)
{
	const uint8_t *pixel = mesh_tile_pixel(x, y, 0, false);
	return pixel ? *pixel : 0;
}

uint8_t get_mesh_shadow_pixel(int32_t x, int32_t y)
{
	const uint8_t *pixel = mesh_tile_pixel(x, y, 1, false);
	return pixel ? *pixel : 0;
}

uint8_t *get_mesh_shadow_pixel_address(int32_t x, int32_t y)
{
	return mesh_tile_pixel(x, y, 1, true);
}

void scorch_mesh_point(const world_point2d *point)
{
	int16_t collection_index = get_mesh_header()->landscape_collection_index;
	const uint8_t *remap = collection_index == NONE ? nullptr : get_collection_remap_table(collection_index);
	if (!remap) return;
	int32_t x = point->x >> MESH_PIXEL_SHIFT, y = point->y >> MESH_PIXEL_SHIFT;
	if (!(media_coverage_loaded() && point_in_media_coverage(x, y)))
	{
		uint8_t *color = mesh_tile_pixel(x, y, 0, true);
		if (color && remap[*color] != *color)
		{
			int32_t tile_index = mesh_tile_index(x, y), texel = mesh_tile_texel(x, y);
			note_landscape_mark(begin_landscape_marks(tile_index, 0), texel, *color, remap[*color]);
			*color = remap[*color];
			uint8_t *shadow = mesh_tile_pixel(x, y, 1, true);
			if (shadow && *shadow >= SCORCH_DARKEST_SHADOW)
			{
				uint8_t darker = uint8_t(*shadow - (6 + (local_random() & 7)));
				note_landscape_mark(begin_landscape_marks(tile_index, 1), texel, *shadow, darker);
				*shadow = darker;
			}
		}
	}
	invalidate_color_copy();
}

void stamp_mesh_decal(int16_t collection, int16_t sequence, const world_point2d *point)
{
	if (mesh_render.stamp_decal)
		mesh_render.stamp_decal(
			collection, sequence, int32_t(global_random()), point->x >> MESH_PIXEL_SHIFT, point->y >> MESH_PIXEL_SHIFT);
}

void stamp_local_mesh_decal(int16_t collection, int16_t sequence, const world_point2d *point)
{
	if (mesh_render.stamp_decal)
		mesh_render.stamp_decal(
			collection, sequence, int32_t(local_random()), point->x >> MESH_PIXEL_SHIFT, point->y >> MESH_PIXEL_SHIFT);
}

const uint16_t *get_mesh_shading_table(void)
{
	int16_t collection_index = get_mesh_header()->landscape_collection_index;
	if (collection_index == NONE) return nullptr;
	return static_cast<const uint16_t *>(
		get_collection_shading_table(collection_index, mesh_globals.landscape_shading_table_index, int16_t(NONE)));
}

void invalidate_mesh_landscape_copy(void)
{
	invalidate_color_copy();
}

bool reload_mesh_landscape_collection(void)
{
	mesh_header *header = get_mesh_header();
	const int16_t old_index = header->landscape_collection_index;
	const int16_t old_shading_table_index = mesh_globals.landscape_shading_table_index;
	bool loaded = true;
	if (!shape_collections_ready())
	{
		// Nothing to read the tag into: the map holds no collection until
		// the collections are readied.
		if (old_index != NONE) unload_collection(old_index);
		header->landscape_collection_index = int16_t(NONE);
		mesh_globals.landscape_shading_table_index = int16_t(NONE);
	}
	else
	{
		// The old collection stays loaded, but no longer answers for its tag,
		// so the load reads the tag anew into a slot of its own.
		if (old_index != NONE) mark_definition_unknown(get_collection_definition_group(), old_index);
		header->landscape_collection_index = int16_t(NONE);
		mesh_globals.landscape_shading_table_index = int16_t(NONE);
		loaded = load_landscape_collection(header);
		if (loaded)
		{
			// A collection others still hold keeps its slot (and its tables)
			// for them until the map ends.
			if (old_index != NONE) unload_collection(old_index);
		}
		else
		{
			// A new collection that cannot be used (no blend or shading table)
			// goes, and the map keeps drawing with the one it had: a map
			// naming a collection without its shading table cannot be drawn.
			if (header->landscape_collection_index != NONE) unload_collection(header->landscape_collection_index);
			header->landscape_collection_index = old_index;
			mesh_globals.landscape_shading_table_index = old_shading_table_index;
		}
	}
	invalidate_color_copy();
	return loaded;
}

void refresh_mesh_landscape_colors(void)
{
	mesh_header *header = get_mesh_header();
	int16_t collection_index = header->landscape_collection_index;
	if (collection_index == NONE || mesh_globals.landscape_shading_table_index == NONE) return;
	rgb_color dark_color, light_color;
	std::memcpy(&dark_color, header->landscape_shading_3, sizeof(dark_color));
	std::memcpy(&light_color, header->landscape_shading_4, sizeof(light_color));
	rebuild_collection_shading_table(collection_index, mesh_globals.landscape_shading_table_index,
		header->landscape_shading_1, &dark_color, header->landscape_shading_5, header->landscape_shading_2,
		&light_color);
	if (mesh_render.invalidate_volatile_color_map) mesh_render.invalidate_volatile_color_map();
}

const uint8_t *get_mesh_blend_table(void)
{
	int16_t collection_index = get_mesh_header()->landscape_collection_index;
	return collection_index == NONE ? nullptr : get_collection_blend_table(collection_index);
}

int32_t get_mesh_width(void)
{
	return mesh_globals.width;
}

int32_t get_mesh_height(void)
{
	return mesh_globals.height;
}

mesh_cell *get_mesh_cells(void)
{
	return mesh_globals.sections.cells;
}

const int32_t *get_mesh_neighbour_offsets(void)
{
	return mesh_globals.neighbour_offsets;
}

bool read_mesh_header(tag mesh_tag, mesh_header *header)
{
	tag_index index = tag_file_find(MESH_DEFINITION_GROUP_TAG, mesh_tag);
	if (index == NONE || !tag_file_read(index, 0, SIZEOF_STRUCT_MESH_HEADER, header)) return false;
	byte_swap_data("mesh header", header, SIZEOF_STRUCT_MESH_HEADER, 1, mesh_header_bs_data);
	if (!update_mesh_header_version(header, tag_file_get_version(index))) return false;
	sanitize_cutscene_movie_names(header);
	clear_mesh_header_run_time_fields(header);
	return true;
}

marker_data *get_mesh_markers(int32_t *count)
{
	*count = mesh_globals.sections.marker_count;
	return mesh_globals.sections.markers;
}

marker_palette_entry *get_mesh_marker_palette(int32_t *count)
{
	*count = mesh_globals.sections.marker_palette_count;
	return mesh_globals.sections.marker_palette;
}

bool set_mesh_markers(const marker_data *markers, int32_t count)
{
	for (int32_t i = 0; i < count; ++i)
		vassert(markers[i].type >= 0 && markers[i].type < NUMBER_OF_MARKER_TYPES,
			"marker->type>=0 && marker->type<NUMBER_OF_MARKER_TYPES");
	if (!replace_section(mesh_globals.sections.markers, &mesh_globals.sections.marker_count, markers, count))
		return false;
	mesh_header *header = get_mesh_header();
	header->marker_count = count;
	header->markers_size = count * SIZEOF_STRUCT_MARKER_DATA;
	return true;
}

bool set_mesh_connectors(const mesh_connector *connectors, int32_t count)
{
	if (!replace_section(mesh_globals.sections.connectors, &mesh_globals.sections.connector_count, connectors, count))
		return false;
	mesh_header *header = get_mesh_header();
	header->connector_count = count;
	header->connectors_size = count * SIZEOF_STRUCT_MESH_CONNECTOR;
	return true;
}

bool set_mesh_marker_palette(const marker_palette_entry *entries, int32_t count)
{
	for (int32_t i = 0; i < count; ++i) assertion(entries[i].type >= 0 && entries[i].type < NUMBER_OF_MARKER_TYPES);
	if (!replace_section(
			mesh_globals.sections.marker_palette, &mesh_globals.sections.marker_palette_count, entries, count))
		return false;
	mesh_header *header = get_mesh_header();
	header->marker_palette_count = count;
	header->marker_palette_size = count * SIZEOF_STRUCT_MARKER_PALETTE_ENTRY;
	return true;
}

bool set_mesh_media_coverage(const uint16_t *words, int32_t word_count)
{
	if (!replace_section(
			mesh_globals.sections.media_coverage, &mesh_globals.sections.media_coverage_words, words, word_count))
		return false;
	get_mesh_header()->media_coverage_size = word_count * 2;
	// The coverage is read again from the new region (or refused).
	drop_media_coverage();
	load_media_coverage(mesh_globals.sections.media_coverage, word_count);
	return true;
}

const uint8_t *get_mesh_map_actions(int32_t *size)
{
	*size = mesh_globals.sections.map_actions_size;
	return mesh_globals.sections.map_actions;
}

uint16_t *get_mesh_media_coverage(int32_t *word_count)
{
	*word_count = mesh_globals.sections.media_coverage_words;
	return mesh_globals.sections.media_coverage;
}

uint16_t *get_mesh_lod_data(int32_t *word_count)
{
	*word_count = mesh_globals.sections.lod_words;
	return mesh_globals.sections.lod;
}

mesh_connector *get_mesh_connectors(int32_t *count)
{
	*count = mesh_globals.sections.connector_count;
	return mesh_globals.sections.connectors;
}

bool allocate_mesh_lod_data(void)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	if (mesh_globals.sections.lod) return true;
	int32_t words = (mesh_globals.width / 2) * (mesh_globals.height / 2);
	auto *lod = static_cast<uint16_t *>(new_checked_pointer_here(words * 2));
	if (!lod)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for mesh LOD data.", words * 2);
		return false;
	}
	std::memset(lod, 0, size_t(words) * 2);
	mesh_globals.sections.lod = lod;
	mesh_globals.sections.lod_words = words;
	get_mesh_header()->lod_size = words * 2;
	return true;
}

void discard_mesh_lod_data(void)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	dispose_and_clear_pointer(mesh_globals.sections.lod);
	mesh_globals.sections.lod_words = 0;
	get_mesh_header()->lod_size = 0;
}

void discard_mesh_media_coverage(void)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	drop_media_coverage();
	dispose_and_clear_pointer(mesh_globals.sections.media_coverage);
	mesh_globals.sections.media_coverage_words = 0;
	get_mesh_header()->media_coverage_size = 0;
	// As a map stored without a region: nothing lies under media by coverage.
	load_media_coverage(nullptr, 0);
}

void replace_mesh_cells(mesh_cell *cells, int32_t width, int32_t height)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	assertion(cells && width > 0 && height > 0 && width % MESH_SIZE_UNIT == 0 && height % MESH_SIZE_UNIT == 0);
	dispose_and_clear_pointer(mesh_globals.sections.cells);
	mesh_globals.sections.cells = cells;
	const bool resized = width != mesh_globals.width || height != mesh_globals.height;
	mesh_globals.width = width;
	mesh_globals.height = height;
	publish_mesh_grid();
	build_neighbour_offsets(width);
	// The coverage was read for the old grid, and a texel of the new one may
	// lie past its rows: until the caller hands the map its region moved onto
	// the new grid, nothing there is covered.
	if (resized && media_coverage_loaded())
	{
		drop_media_coverage();
		load_media_coverage(nullptr, 0);
	}
	mesh_header *header = get_mesh_header();
	header->width = int16_t(width / MESH_SIZE_UNIT);
	header->height = int16_t(height / MESH_SIZE_UNIT);
	header->mesh_size = width * height * int32_t(sizeof(mesh_cell));
}

// Queries ------------------------------------------------------------------------

mesh_cell *get_mesh_cell_checked(int32_t x, int32_t y)
{
	return checked_cell(x, y);
}

int16_t get_mesh_point_height(const world_point2d *point, int16_t mode)
{
	int32_t x = point->x >> MESH_CELL_SHIFT, y = point->y >> MESH_CELL_SHIFT;
	const mesh_cell *cell = checked_cell(x, y);
	if (cell->flags & _mesh_cell_blocked_by_model_flag) return int16_t(BLOCKED_MESH_CELL_HEIGHT);

	int32_t fx = point->x & CELL_FRACTION_MASK, fy = point->y & CELL_FRACTION_MASK;
	int16_t triangle = triangle_of(x, y, fx, fy);
	const int8_t(*vertices)[2] = triangle_vertices[triangle];
	int32_t h[3];
	if (x + 1 < mesh_globals.width && y + 1 < mesh_globals.height)
	{
		// Every vertex lies in the grid: reach them by offset from the cell.
		for (int v = 0; v < 3; ++v)
			h[v] = vertex_height(cell + vertices[v][0] + vertices[v][1] * mesh_globals.width, mode);
	}
	else
	{
		for (int v = 0; v < 3; ++v) h[v] = vertex_height_at(x + vertices[v][0], y + vertices[v][1], mode);
	}
	return int16_t(interpolate(triangle, fx, fy, h[0], h[1], h[2]));
}

int16_t get_mesh_point_triangle(int32_t x, int32_t y)
{
	return triangle_of(x >> MESH_CELL_SHIFT, y >> MESH_CELL_SHIFT, x & CELL_FRACTION_MASK, y & CELL_FRACTION_MASK);
}

int16_t get_mesh_point_terrain_type(const world_point2d *point)
{
	const mesh_cell *cell = checked_cell(point->x >> MESH_CELL_SHIFT, point->y >> MESH_CELL_SHIFT);
	return is_first_triangle(get_mesh_point_triangle(point->x, point->y)) ? int16_t((cell->flags >> 4) & 0xF)
																		  : int16_t(cell->flags & 0xF);
}

bool mesh_point_is_under_media(const world_point2d *point)
{
	const mesh_cell *cell = checked_cell(point->x >> MESH_CELL_SHIFT, point->y >> MESH_CELL_SHIFT);
	return cell->flags &
		(is_first_triangle(get_mesh_point_triangle(point->x, point->y)) ? _mesh_cell_first_triangle_media_flag
																		: _mesh_cell_second_triangle_media_flag);
}

const precalculated_normal *get_mesh_point_normal(const world_point2d *point)
{
	const mesh_cell *cell = checked_cell(point->x >> MESH_CELL_SHIFT, point->y >> MESH_CELL_SHIFT);
	return get_mesh_cell_triangle_normal(cell, is_first_triangle(get_mesh_point_triangle(point->x, point->y)));
}

const precalculated_normal *get_mesh_cell_triangle_normal(const mesh_cell *cell, bool first_triangle)
{
	return &mesh_globals.normals[first_triangle ? cell->normals >> 8 : cell->normals & 0xFF];
}

const precalculated_normal *get_precalculated_normal(int32_t index)
{
	assertion(mesh_globals.normals);
	assertion(index >= 0 && index < NUMBER_OF_PRECALCULATED_NORMALS);
	return &mesh_globals.normals[index];
}

namespace
{
struct nearest_normal
{
	int32_t index = NUMBER_OF_PRECALCULATED_NORMALS;
	int64_t distance = INT64_MAX;

	void measure(const world_vector3d *vector, int32_t candidate)
	{
		const precalculated_normal &normal = mesh_globals.normals[candidate];
		int64_t di = int64_t(vector->x) - normal.i, dj = int64_t(vector->y) - normal.j;
		int64_t dk = int64_t(vector->z) - normal.k;
		int64_t d = di * di + dj * dj + dk * dk;
		if (d < distance || (d == distance && candidate < index)) distance = d, index = candidate;
	}

	// Whether something `bound` (squared, in doubles) or farther away can
	// still be nearer than the best so far; the margin covers the rounding.
	bool may_beat(double bound) const
	{
		return bound <= double(distance) * (1 + 1e-9) + 16;
	}
};

// Buckets around the vector's own, in square rings, until a ring's nearest
// possible normal is farther across the ground alone than the best so far.
void search_normal_buckets(const world_vector3d *vector, nearest_normal *best)
{
	auto measure_bucket = [&](int32_t bx, int32_t by)
	{
		int32_t bucket = bx + NORMAL_BUCKETS_PER_AXIS * by;
		for (int32_t n = mesh_globals.normal_buckets[bucket]; n < mesh_globals.normal_buckets[bucket + 1]; ++n)
			best->measure(vector, mesh_globals.normals_in_bucket_order[n]);
	};
	int32_t cx = normal_bucket_coordinate(vector->x), cy = normal_bucket_coordinate(vector->y);
	for (int32_t ring = 0; ring < NORMAL_BUCKETS_PER_AXIS; ++ring)
	{
		// The vector lies in (or beyond the edge of) its own bucket, so every
		// bucket of this ring is at least ring - 1 buckets away on one axis.
		int64_t nearest = int64_t(std::max(ring - 1, 0)) * NORMAL_BUCKET_SIZE;
		if (nearest * nearest > best->distance) break;
		for (int32_t by = cy - ring; by <= cy + ring; ++by)
		{
			if (by < 0 || by >= NORMAL_BUCKETS_PER_AXIS) continue;
			bool edge_row = by == cy - ring || by == cy + ring;
			for (int32_t bx = cx - ring; bx <= cx + ring; bx += edge_row ? 1 : 2 * std::max(ring, 1))
				if (bx >= 0 && bx < NORMAL_BUCKETS_PER_AXIS) measure_bucket(bx, by);
		}
	}
}

// Sectors from the vector's own outwards. A normal leaning an angle A away
// from the vector (A up to a right angle) is at least r sin A away across the
// ground, r the vector's own lean, and beyond a right angle at least r; the
// difference in height adds to that.
void search_normal_sectors(const world_vector3d *vector, nearest_normal *best)
{
	// The sines of whole sector widths: sectors `step` away lie at least
	// step - 1 widths away.
	static const std::array<double, NORMAL_SECTOR_COUNT / 2 + 1> sines = []
	{
		std::array<double, NORMAL_SECTOR_COUNT / 2 + 1> table;
		for (int32_t step = 0; step <= NORMAL_SECTOR_COUNT / 2; ++step)
			table[size_t(step)] =
				std::sin(std::clamp(step - 1, 0, NORMAL_SECTOR_COUNT / 4) * 2 * M_PI / int32_t(NORMAL_SECTOR_COUNT));
		return table;
	}();
	double r2 = double(vector->x) * vector->x + double(vector->y) * vector->y;
	int32_t own = normal_sector(normal_azimuth(vector->x, vector->y));
	auto height_apart = [&](int32_t sector)
	{
		int32_t k = vector->z, low = mesh_globals.sector_lowest_k[sector], high = mesh_globals.sector_highest_k[sector];
		int32_t dk = k < low ? low - k : k > high ? k - high : 0;
		return double(dk) * dk;
	};
	auto measure_sector = [&](int32_t sector, double across)
	{
		if (mesh_globals.normal_sectors[sector] == mesh_globals.normal_sectors[sector + 1]) return;
		if (!best->may_beat(across + height_apart(sector))) return;
		for (int32_t n = mesh_globals.normal_sectors[sector]; n < mesh_globals.normal_sectors[sector + 1]; ++n)
			best->measure(vector, mesh_globals.normals_in_sector_order[n]);
	};
	measure_sector(own, 0);
	for (int32_t step = 1; step <= NORMAL_SECTOR_COUNT / 2; ++step)
	{
		double across = r2 * sines[size_t(step)] * sines[size_t(step)];
		if (!best->may_beat(across)) break;
		int32_t after = (own + step) % NORMAL_SECTOR_COUNT;
		int32_t before = (own - step + NORMAL_SECTOR_COUNT) % NORMAL_SECTOR_COUNT;
		measure_sector(after, across);
		if (before != after) measure_sector(before, across);
	}
}
}

int32_t find_precalculated_normal_index(const world_vector3d *vector)
{
	assertion(mesh_globals.normals);
	// The nearest normal, the lowest index among equally near ones. Every
	// map's load asks this for the slopes it has not met yet, so rather than
	// measure all of the normals the search looks among those nearby: by
	// where they point for vectors near the vertical, by the way they lean
	// for steep ones.
	nearest_normal best;
	if (int64_t(vector->x) * vector->x + int64_t(vector->y) * vector->y <=
		int64_t(STEEP_NORMAL_RADIUS) * STEEP_NORMAL_RADIUS)
		search_normal_buckets(vector, &best);
	else
		search_normal_sectors(vector, &best);
	return best.index;
}

bool for_each_mesh_cell_on_line(
	const world_point2d *p0, const world_point2d *p1, mesh_cell_line_procedure procedure, void *data)
{
	auto visit = [&](int32_t x, int32_t y) { return cell_is_in_grid(x, y) && procedure(x, y, p0, p1, data); };
	int32_t cx = p0->x >> MESH_CELL_SHIFT, cy = p0->y >> MESH_CELL_SHIFT;
	int32_t ex = p1->x >> MESH_CELL_SHIFT, ey = p1->y >> MESH_CELL_SHIFT;
	if (visit(cx, cy)) return true;

	if (cy == ey || cx == ex)
	{
		int32_t step_x = ex > cx ? 1 : ex < cx ? -1 : 0, step_y = ey > cy ? 1 : ey < cy ? -1 : 0;
		while (cx != ex || cy != ey)
		{
			cx += step_x, cy += step_y;
			if (visit(cx, cy)) return true;
		}
		return false;
	}

	// The row (column) of the line is taken where it crosses from the current
	// cell into the next, whichever way it runs; a change of row (column)
	// before that boundary first visits the current column's (row's) new
	// cell. Rows never pass the end cell's, and the end cell's own column
	// (row) is finished last.
	int64_t dx = int64_t(p1->x) - p0->x, dy = int64_t(p1->y) - p0->y;
	auto toward = [](int32_t value, int32_t from, int32_t to)
	{ return from <= to ? std::clamp(value, from, to) : std::clamp(value, to, from); };
	if (std::llabs(dy) < std::llabs(dx))
	{
		// Segments span less than 32,768 units: the slope is formed from 16-bit differences.
		int64_t slope = int64_t(int16_t(dy)) * 256 / dx;
		int32_t step = ex > cx ? 1 : -1;
		while (cx != ex)
		{
			int32_t nx = cx + step;
			int64_t boundary = int64_t(WORLD_UNITS_PER_MESH_CELL) * (step > 0 ? nx : cx);
			int32_t ny = toward(
				int32_t((p0->y - ((slope * p0->x) >> 8) + ((slope * boundary) >> 8)) >> MESH_CELL_SHIFT), cy, ey);
			if (ny != cy && visit(cx, ny)) return true;
			if (visit(nx, ny)) return true;
			cx = nx, cy = ny;
		}
		for (int32_t step_y = ey > cy ? 1 : -1; cy != ey;)
			if (visit(cx, cy += step_y)) return true;
	}
	else
	{
		int64_t slope = int64_t(int16_t(dx)) * 256 / dy;
		int32_t step = ey > cy ? 1 : -1;
		while (cy != ey)
		{
			int32_t ny = cy + step;
			int64_t boundary = int64_t(WORLD_UNITS_PER_MESH_CELL) * (step > 0 ? ny : cy);
			int32_t nx = toward(
				int32_t((p0->x - ((slope * p0->y) >> 8) + ((slope * boundary) >> 8)) >> MESH_CELL_SHIFT), cx, ex);
			if (nx != cx && visit(nx, cy)) return true;
			if (visit(nx, ny)) return true;
			cx = nx, cy = ny;
		}
		for (int32_t step_x = ex > cx ? 1 : -1; cx != ex;)
			if (visit(cx += step_x, cy)) return true;
	}
	return false;
}

// Rebuilding derived data ----------------------------------------------------------------

void calculate_mesh_cell_normals(int32_t x, int32_t y)
{
	mesh_cell *cell = checked_cell(x, y);
	int16_t first = ((x ^ y) & 1) ? 2 : 0;
	uint8_t indexes[2];
	for (int16_t triangle = first; triangle < first + 2; ++triangle)
	{
		const int8_t(*v)[2] = triangle_vertices[triangle];
		int32_t h[3];
		for (int i = 0; i < 3; ++i) h[i] = vertex_height_at(x + v[i][0], y + v[i][1], _mesh_height_surface);
		int32_t dh1 = int16_t(h[1] - h[0]), dh2 = int16_t(h[2] - h[0]);
		// The edges r->s and r->p are (a, dh1) and (b, dh2) across and up,
		// in cells; their cross product's vertical part is +/-1.
		int32_t ax = v[1][0] - v[0][0], ay = v[1][1] - v[0][1], bx = v[2][0] - v[0][0], by = v[2][1] - v[0][1];
		int32_t slope_x = by * dh1 - ay * dh2, slope_y = ax * dh2 - bx * dh1;
		// The odd cells' triangles list their vertices the other way round;
		// ground normals always point up.
		if (bx * ay - by * ax < 0) slope_x = -slope_x, slope_y = -slope_y;
		indexes[triangle - first] = slope_normal_index(slope_x, slope_y);
	}
	cell->normals = uint16_t(indexes[0] << 8 | indexes[1]);
}

void update_mesh_cells(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	vassert(mesh_globals.sections.cells, "mesh_cells");
	clear_mesh_object_lists(x0, y0, x1, y1);
	// The objects standing there stay on the map: only their lists were rebuilt.
	relink_objects_in_cells(x0, y0, x1, y1);
	update_mesh_cell_normals(x0, y0, x1, y1);
	update_mesh_cell_flags(x0, y0, x1, y1);
}

void update_mesh_cell_normals(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	if (!clamp_rectangle(&x0, &y0, &x1, &y1)) return;
	for (int32_t y = y0; y < y1; ++y)
		for (int32_t x = x0; x < x1; ++x) calculate_mesh_cell_normals(x, y);
}

void update_mesh_cell_flags(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	if (!clamp_rectangle(&x0, &y0, &x1, &y1)) return;
	// Row 0 and column 0 have no cells above or to the left to look at.
	x0 = std::max(x0, 1), y0 = std::max(y0, 1);
	mesh_cell *cells = mesh_globals.sections.cells;
	int32_t width = mesh_globals.width;
	for (int32_t y = y0; y < y1; ++y)
	{
		for (int32_t x = x0; x < x1; ++x)
		{
			mesh_cell *cell = &cells[int64_t(y) * width + x];
			uint16_t around[4] = {cell->flags, cell[-width - 1].flags, cell[-width].flags, cell[-1].flags};
			uint16_t any = around[0] | around[1] | around[2] | around[3];
			uint16_t all = around[0] & around[1] & around[2] & around[3];
			uint16_t flags = uint16_t(cell->flags & ~_mesh_cell_burning_flag);
			if ((any & _mesh_cell_media_flags) && !(any & _mesh_cell_blocked_by_model_flag))
				flags |= _mesh_cell_touches_media_flag;
			if ((all & _mesh_cell_media_flags) == _mesh_cell_media_flags) flags |= _mesh_cell_fully_under_media_flag;
			cell->flags = uint16_t(flags & ~_mesh_cell_blocked_by_model_flag);
		}
	}
}

int16_t media_terrain_type_for_depth(int32_t depth)
{
	// Depths below each threshold give media terrain type 0, 1, 2, then 3.
	constexpr int32_t media_depth_thresholds[NUMBER_OF_MEDIA_TERRAIN_TYPES] = {128, 384, 768, INT32_MAX};
	int16_t type = 0;
	while (type < NUMBER_OF_MEDIA_TERRAIN_TYPES - 1 && depth >= media_depth_thresholds[type]) ++type;
	return type;
}

void update_cell_media_terrain_types(int32_t x, int32_t y)
{
	mesh_cell *cell = get_mesh_cell(x, y);
	uint16_t flags = cell->flags;
	uint16_t first = uint16_t((flags & _mesh_cell_first_terrain_mask) >> 4);
	uint16_t second = uint16_t(flags & _mesh_cell_second_terrain_mask);
	bool first_measured = first < NUMBER_OF_MEDIA_TERRAIN_TYPES;
	bool second_measured = second < NUMBER_OF_MEDIA_TERRAIN_TYPES;
	if (!first_measured && !second_measured) return;

	int16_t type = UNMEASURED_MEDIA_TERRAIN_TYPE;
	if (x < get_mesh_width() - 1 && y < get_mesh_height() - 1)
	{
		// The diagonal the cell is split along: (0,0)-(1,1) on even cells,
		// (1,0)-(0,1) on odd ones.
		bool odd = (x ^ y) & 1;
		const mesh_cell *a = get_mesh_cell(x + (odd ? 1 : 0), y);
		const mesh_cell *b = get_mesh_cell(x + (odd ? 0 : 1), y + 1);
		int32_t depth = std::min(int32_t(a->media_height) - a->height, int32_t(b->media_height) - b->height);
		type = media_terrain_type_for_depth(depth);
	}
	if (first_measured) first = uint16_t(type);
	if (second_measured) second = uint16_t(type);
	cell->flags = uint16_t((flags & ~_mesh_cell_terrain_mask) | (first << 4) | second);
}

void clear_mesh_object_lists(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	if (!clamp_rectangle(&x0, &y0, &x1, &y1)) return;
	for (int32_t y = y0; y < y1; ++y)
		for (int32_t x = x0; x < x1; ++x)
			mesh_globals.sections.cells[int64_t(y) * mesh_globals.width + x].object_list_head = int16_t(NONE);
}

void reset_mesh_cell_flags(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	if (!clamp_rectangle(&x0, &y0, &x1, &y1)) return;
	for (int32_t y = y0; y < y1; ++y)
	{
		for (int32_t x = x0; x < x1; ++x)
		{
			mesh_cell *cell = &mesh_globals.sections.cells[int64_t(y) * mesh_globals.width + x];
			cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | NEW_MESH_CELL_TERRAIN);
		}
	}
}

// Definition callbacks ------------------------------------------------------------------

void mesh_definition_references(void *, void *, void *definition, definition_reference_visitor visitor)
{
	auto *header = static_cast<mesh_header *>(definition);
	visitor(four_cc(".256"), header->landscape_collection_tag, &header->landscape_collection_tag, 0);
	visitor(MEDIA_DEFINITION_GROUP_TAG, header->media_tag, &header->media_tag, 0);
}

bool postprocess_mesh_definition(definition_group *, int32_t, tag_index index, void *definition)
{
	auto *header = static_cast<mesh_header *>(definition);
	// A damaged header names nothing worth loading; the map is refused.
	char reason[TEMPORARY_TEXT_SIZE];
	if (!check_mesh_header(header, tag_file_get_size(index), reason))
		return refuse_damaged_map(tag_file_get_name(index), reason);
	bool good = true;

	// The landscape collection with its blend table and the landscape
	// shading table, the map's collection shading override and the overhead
	// map collection. While the engine's lifecycle does not ready the shape
	// collections for a map, they stay unloaded (NONE).
	header->landscape_collection_index = int16_t(NONE);
	header->overhead_map_collection_index = int16_t(NONE);
	if (header->landscape_collection_tag == tag(NONE))
		good = false;
	else if (shape_collections_ready())
		good = load_landscape_collection(header) && good;
	header->media_definition_index =
		header->media_tag == tag(NONE) ? int16_t(NONE) : int16_t(load_media_definition(header->media_tag));
	if (header->media_definition_index == NONE) good = false;

	// Optional references: a failing one makes the result false, the rest
	// still load. Waiting for its module: the ambient sound (124). The
	// connector definition (72) loads while its group is ready for a map.
	header->ambient_sound_definition_index = int16_t(NONE);
	if (header->overhead_map_collection_tag != tag(NONE) && shape_collections_ready())
	{
		header->overhead_map_collection_index = load_collection(header->overhead_map_collection_tag);
		if (header->overhead_map_collection_index == NONE) good = false;
	}
	header->string_list_index = load_optional_string_list(header->string_list_tag, &good);
	header->connector_definition_index = int16_t(NONE);
	if (header->connector_definition_tag != tag(NONE) && get_connector_definition_group()->count != NONE)
	{
		header->connector_definition_index = load_connector_definition(header->connector_definition_tag);
		if (header->connector_definition_index == NONE) good = false;
	}
	header->second_string_list_index = load_optional_string_list(header->second_string_list_tag, &good);
	return good;
}

bool update_mesh_definition(definition_group *, tag_index, int16_t stored_version, const void *, void *definition)
{
	return update_mesh_header_version(static_cast<mesh_header *>(definition), stored_version);
}

namespace
{
void describe_mesh_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_render_hooks", mesh_render, media_coverage_loaded);
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_render_hooks", mesh_render, media_coverage_disposed);
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_render_hooks", mesh_render, invalidate_volatile_color_map);
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_render_hooks", mesh_render, stamp_decal);
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_map_action_hooks", mesh_map_actions, load);
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_map_action_hooks", mesh_map_actions, dispose);
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_map_action_hooks", mesh_map_actions, build_for_saving);
	visitor("mesh_team_count_procedure", "count_teams", mesh_team_count_procedure != nullptr, context);
	DESCRIBE_HOOK_ENTRY(visitor, context, "mesh_cell_hooks", mesh_cells_changed, cell_blocking_changed);
}

[[maybe_unused]] const bool mesh_hooks_described = register_hook_table(describe_mesh_hooks);
}
