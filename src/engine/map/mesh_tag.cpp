/*
 * Upgrades, builds, checks and edits the 1024-byte map header in memory; the data block behind it
 * is described by offsets and is not read here. A stored header goes through a fixed order: swap
 * it to native byte order, run the version steps from its stored version, then check it, because
 * the checks read fields as the current version lays them out. The seven offset and size pairs are
 * also reachable by section number, which lets the checker walk them in one loop.
 */
#include "engine/map/mesh_tag.h"

#include <cstring>

#include "cseries/formatting.h"
#include "tag_files/tag_files.h"

namespace
{
// The landscape shading values a new map starts with (and version 8 brought).
const int16_t DEFAULT_LANDSCAPE_SHADING_1 = 230;
const int16_t DEFAULT_LANDSCAPE_SHADING_2 = 26;
const int16_t DEFAULT_LANDSCAPE_SHADING_3[3] = {0, 0, 3932};
// 0xA147 is 41287, too large for a signed 16-bit value; the cast keeps the bit pattern and makes
// it -24249, which the braced list would otherwise reject as narrowing.
const int16_t DEFAULT_LANDSCAPE_SHADING_4[3] = {-1, int16_t(0xA147), 0};
const int32_t DEFAULT_LANDSCAPE_SHADING_5 = 0xF333;
const int16_t DEFAULT_CEILING_HEIGHT = 2048;
const tag DEFAULT_MESH_LIGHTING_TAG = four_cc("gras");

// The fog colour a map has before anyone chose one. Version 11 brought fog
// to old maps as -1, -1, -1 ("none"); a new map starts the same way, so that
// new and upgraded maps look alike to the hardware rasterizers, rather than
// with a black fog.
const int16_t NO_FOG_COLOR = -1;

// Shared by the version 7 step and by new maps, so both end up with the same shading. Each copy
// takes its size from the three-value source, 6 of the 8 bytes in the header field.
void set_default_landscape_shading(mesh_header *header)
{
	header->landscape_shading_1 = DEFAULT_LANDSCAPE_SHADING_1;
	header->landscape_shading_2 = DEFAULT_LANDSCAPE_SHADING_2;
	// The fourth value of each block is left as it is.
	std::memcpy(header->landscape_shading_3, DEFAULT_LANDSCAPE_SHADING_3, sizeof(DEFAULT_LANDSCAPE_SHADING_3));
	std::memcpy(header->landscape_shading_4, DEFAULT_LANDSCAPE_SHADING_4, sizeof(DEFAULT_LANDSCAPE_SHADING_4));
	header->landscape_shading_5 = DEFAULT_LANDSCAPE_SHADING_5;
}

void set_no_fog(mesh_header *header)
{
	for (int16_t &component : header->fog_color) component = NO_FOG_COLOR;
	header->unused_502 = 0;
	header->fog_density = 0;
}

// Widens both numbers to long long, so every format passed here must use %lld. It returns false to
// let a check report and leave in one statement.
bool fail(char *reason, const char *format, int64_t a, int64_t b)
{
	bounded_sprintf(reason, format, static_cast<long long>(a), static_cast<long long>(b));
	return false;
}

// Indexed by section number in check_mesh_header, so the order must follow the _mesh_section_
// values.
const char *const section_names[NUMBER_OF_MESH_SECTIONS] = {
	"cells", "marker palette", "markers", "map actions", "media coverage region", "level-of-detail data", "connectors"};
}

bool update_mesh_header_version(mesh_header *header, int16_t stored_version)
{
	// Refusing here leaves the header untouched. Without this test, version 4 or 12 would reach
	// the default case and be accepted as current.
	if (stored_version < OLDEST_MESH_DEFINITION_VERSION || stored_version > MESH_DEFINITION_VERSION) return false;
	// Each step runs in turn from the stored version up.
	switch (stored_version)
	{
	// Each label is the version being left behind, and falling through applies all later steps. A
	// version 9 header, for example, enters at the movie names, then gets the second string list
	// tag and the fog; version 6 has nothing of its own to fill in.
	case 5: header->unused_80 = NONE; [[fallthrough]];
	case 6: [[fallthrough]];
	case 7: set_default_landscape_shading(header); [[fallthrough]];
	case 8: header->connector_definition_tag = tag(NONE); [[fallthrough]];
	case 9: std::memset(header->cutscene_movie_names, 0, sizeof(header->cutscene_movie_names)); [[fallthrough]];
	case 10:
		header->second_string_list_tag = tag(NONE);
		set_no_fog(header);
		break;
	// After the range test only the current version, 11, gets here, and it needs no change.
	default: break;
	}
	return true;
}

// Describes a map whose data block holds cells and nothing else. Only the header is filled in; the
// cells themselves are left to the caller.
void build_new_mesh_header(
	mesh_header *header, tag landscape_collection_tag, tag media_tag, int16_t width, int16_t height)
{
	// Every field not set below relies on this zero: the counts and sizes of the empty sections,
	// the map flags, the movie names and the run-time slots.
	std::memset(header, 0, sizeof(*header));
	// Computed in 64 bits, then narrowed. One square unit takes 32 * 32 * 12 = 12288 bytes, so a 2
	// x 2 map gets 49152; width times height must stay at or below 174762 for the result to fit.
	int32_t cells_size = int32_t(int64_t(width) * MESH_SIZE_UNIT * height * MESH_SIZE_UNIT * SIZEOF_STRUCT_MESH_CELL);
	header->landscape_collection_tag = landscape_collection_tag;
	header->media_tag = media_tag;
	header->width = width;
	header->height = height;
	header->cells_offset = 0;
	header->mesh_size = cells_size;
	header->data_offset = SIZEOF_STRUCT_MESH_HEADER;
	header->data_size = cells_size;
	// Section offsets count from the start of the data block, not of the tag. The empty palette
	// and marker sections sit at the end of the cells; the other empty sections keep offset 0,
	// which passes the check equally well.
	header->marker_palette_offset = cells_size;
	header->markers_offset = cells_size;
	header->mesh_lighting_tag = DEFAULT_MESH_LIGHTING_TAG;
	header->connector_definition_tag = tag(NONE);
	header->unused_80 = NONE;
	set_default_landscape_shading(header);
	header->landscape_shading_3[3] = 0;
	header->landscape_shading_4[3] = 0;
	header->ceiling_height = DEFAULT_CEILING_HEIGHT;
	header->ambient_sound_tag = tag(NONE);
	header->string_list_tag = header->epilogue_collection_tag = header->map_list_collection_tag = tag(NONE);
	header->overhead_map_collection_tag = header->victory_tag = header->defeat_tag = tag(NONE);
	header->pregame_text_tag = tag(NONE);
	for (tag &unused : header->unused_tags_164) unused = tag(NONE);
	for (tag &unused : header->unused_tags_180) unused = tag(NONE);
	header->wind_tag = tag(NONE);
	header->blood_colors[0] = -1;
	header->reverb_environment = 0;
	header->reverb_volume = 0.5f;
	header->reverb_decay_time = 1.493f;
	header->reverb_damping = 0.5f;
	header->second_string_list_tag = tag(NONE);
	set_no_fog(header);
}

// Gives the seven differently named field pairs one shape. The cells are the odd one, with their
// size kept in mesh_size.
mesh_section get_mesh_section(const mesh_header *header, int16_t section)
{
	switch (section)
	{
	case _mesh_section_cells: return {header->cells_offset, header->mesh_size};
	case _mesh_section_marker_palette: return {header->marker_palette_offset, header->marker_palette_size};
	case _mesh_section_markers: return {header->markers_offset, header->markers_size};
	case _mesh_section_map_actions: return {header->map_actions_offset, header->map_actions_size};
	case _mesh_section_media_coverage: return {header->media_coverage_offset, header->media_coverage_size};
	case _mesh_section_lod: return {header->lod_offset, header->lod_size};
	case _mesh_section_connectors: return {header->connectors_offset, header->connectors_size};
	default: vhalt("section>=0 && section<NUMBER_OF_MESH_SECTIONS");
	}
}

// Writes the offset and size only. The caller must also bring the section's record count and
// data_size into line, or check_mesh_header will refuse the header.
void set_mesh_section(mesh_header *header, int16_t section, mesh_section range)
{
	switch (section)
	{
	case _mesh_section_cells: header->cells_offset = range.offset, header->mesh_size = range.size; break;
	case _mesh_section_marker_palette:
		header->marker_palette_offset = range.offset, header->marker_palette_size = range.size;
		break;
	case _mesh_section_markers: header->markers_offset = range.offset, header->markers_size = range.size; break;
	case _mesh_section_map_actions:
		header->map_actions_offset = range.offset, header->map_actions_size = range.size;
		break;
	case _mesh_section_media_coverage:
		header->media_coverage_offset = range.offset, header->media_coverage_size = range.size;
		break;
	case _mesh_section_lod: header->lod_offset = range.offset, header->lod_size = range.size; break;
	case _mesh_section_connectors:
		header->connectors_offset = range.offset, header->connectors_size = range.size;
		break;
	default: vhalt("section>=0 && section<NUMBER_OF_MESH_SECTIONS");
	}
}

// Works from the outside inwards and stops at the first failure: grid, data block, sections,
// record counts. Later tests lean on earlier ones, such as sizes already known not to be negative.
bool check_mesh_header(const mesh_header *header, int64_t tag_size, char *reason)
{
	if (header->width <= 0 || header->height <= 0)
		return fail(reason, "the grid of %lld x %lld units is empty", header->width, header->height);
	// Sides up to 32767 * 32 = 1048544 cells are possible here, and their product with the cell
	// size only fits in 64 bits.
	int64_t width = int64_t(header->width) * MESH_SIZE_UNIT;
	int64_t height = int64_t(header->height) * MESH_SIZE_UNIT;
	int64_t cells_size = width * height * SIZEOF_STRUCT_MESH_CELL;
	if (header->mesh_size != cells_size)
		return fail(reason, "the cells take #%lld bytes, not #%lld", header->mesh_size, cells_size);

	int64_t data_offset = header->data_offset, data_size = header->data_size;
	// The data block may start beyond byte 1024 but not inside the header. The sum is taken in 64
	// bits, so a large offset cannot wrap round and appear to fit.
	if (data_offset < SIZEOF_STRUCT_MESH_HEADER || data_size < 0 || data_offset + data_size > tag_size)
		return fail(reason, "the data block [#%lld,+#%lld) is not in the tag", data_offset, data_size);

	for (int16_t section = 0; section < NUMBER_OF_MESH_SECTIONS; ++section)
	{
		mesh_section range = get_mesh_section(header, section);
		// An empty section still needs an offset from 0 to data_size; one that lies exactly at the
		// end is accepted.
		if (range.offset < 0 || range.size < 0 || int64_t(range.offset) + range.size > data_size)
		{
			bounded_sprintf(reason, "the %s [#%d,+#%d) are not in the data block of #%d bytes", section_names[section],
				range.offset, range.size, header->data_size);
			return false;
		}
	}

	struct counted_section
	{
		int32_t count;
		int32_t size;
		int32_t record_size;
		bool exact;
		const char *name;
	};
	// Map actions alone may have bytes to spare: 3 of them need at least 192 bytes, while 3
	// markers must take exactly 192.
	const counted_section counted[] = {
		{header->marker_palette_count, header->marker_palette_size, 32, true, "marker palette entries"},
		{header->marker_count, header->markers_size, 64, true, "markers"},
		{header->map_action_count, header->map_actions_size, SIZEOF_STRUCT_MAP_ACTION, false, "map actions"},
		{header->connector_count, header->connectors_size, SIZEOF_STRUCT_MESH_CONNECTOR, true, "connectors"},
	};
	for (const counted_section &section : counted)
	{
		int64_t needed = int64_t(section.count) * section.record_size;
		if (section.count < 0 || needed > section.size || (section.exact && needed != section.size))
		{
			bounded_sprintf(reason, "#%d %s do not fill their #%d bytes", section.count, section.name, section.size);
			return false;
		}
	}

	if (header->media_coverage_size % 2)
	{
		bounded_sprintf(reason, "the media coverage region has an odd size (#%d)", header->media_coverage_size);
		return false;
	}
	// One 2-byte word per block of 2 x 2 cells, so a 1 x 1 map needs 16 * 16 * 2 = 512 bytes. A
	// size of 0 means the map has no such data and is allowed.
	int64_t lod_size = (width / 2) * (height / 2) * 2;
	if (header->lod_size != 0 && header->lod_size != lod_size)
		return fail(reason, "the level-of-detail data takes #%lld bytes, not #%lld", header->lod_size, lod_size);
	return true;
}

bool sanitize_cutscene_movie_names(mesh_header *header)
{
	bool cleared = false;
	for (char *name : header->cutscene_movie_names)
	{
		// The end is forced before the searches below, which would otherwise run on into the next
		// name when all 64 bytes are used. Cutting a name short this way does not count as
		// clearing it.
		name[CUTSCENE_MOVIE_NAME_LENGTH - 1] = 0;
		// Two dots are refused anywhere, so "a..b" is cleared as well, while a single dot before
		// an extension is kept.
		if (std::strpbrk(name, "\\/:") || std::strstr(name, ".."))
		{
			std::memset(name, 0, CUTSCENE_MOVIE_NAME_LENGTH);
			cleared = true;
		}
	}
	return cleared;
}

// Zero is the stored value even for the indices, where it could also name a real entry, so they
// mean nothing until they are filled in again.
void clear_mesh_header_run_time_fields(mesh_header *header)
{
	header->cells_pointer = header->data_pointer = 0;
	header->marker_palette_pointer = header->markers_pointer = 0;
	header->media_coverage_pointer = header->lod_pointer = header->connectors_pointer = 0;
	header->connector_definition_index = header->string_list_index = header->overhead_map_collection_index = 0;
	header->landscape_collection_index = header->ambient_sound_definition_index = 0;
	header->media_definition_index = header->second_string_list_index = 0;
}

bool read_mesh_string_list_tag(tag_index index, tag *string_list_tag)
{
	mesh_header mesh;
	// The size is tested first so that the read never asks for more bytes than the tag has.
	if (tag_file_get_size(index) < SIZEOF_STRUCT_MESH_HEADER ||
		!tag_file_read(index, 0, SIZEOF_STRUCT_MESH_HEADER, &mesh))
		return false;
	// The swap must come before the version steps, which write native values; done afterwards it
	// would reverse what they wrote.
	byte_swap_data("mesh header", &mesh, SIZEOF_STRUCT_MESH_HEADER, 1, mesh_header_bs_data);
	// The version comes from the tag file, not from the header. On any failure the caller's
	// string_list_tag is left unwritten.
	if (!update_mesh_header_version(&mesh, tag_file_get_version(index))) return false;
	*string_list_tag = mesh.string_list_tag;
	return true;
}
