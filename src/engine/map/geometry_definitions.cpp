/*
 * Keeps the group of geometry definitions and, beside it, a table of slots with the bulk data
 * block each definition needs. Loading a definition reads its block, checks that the sections lie
 * inside it, swaps their bytes in place, checks every index the records hold, and only then marks
 * the slot prepared. The queries hand out pointers straight into that block, so they depend on the
 * mark and end with the slot. The last part builds, applies and inverts the 3x3 fixed-point
 * matrices that place a geometry in the world; a point is a row multiplied by the matrix, and 512
 * stands for one.
 */
#include "engine/map/geometry_definitions.h"

#include <algorithm>
#include <cstring>

#include "cseries/memory.h"
#include "engine/data/preload_definitions.h"
#include "engine/graphics/collection_references.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "tag_files/tag_files.h"

namespace
{
// What a loaded geometry owns outside its definition record.
struct geometry_slot
{
	// Owned by the slot: allocated in read_geometry_data, freed by free_geometry_slot. Its
	// sections are converted in place, so the bytes no longer match the tag file once the slot is
	// prepared.
	uint8_t *data;
	// The size the definition asked for, which can be below the size allocated; the section checks
	// are made against this one.
	int32_t data_size;
	// Set only when the block has passed each check and been swapped. Until then geometry_section
	// answers NULL and get_geometry_definition asserts.
	bool prepared;
};

struct geometry_definitions_globals
{
	// Indexed by definition index, in step with the group's own array of records.
	geometry_slot slots[MAXIMUM_GEOMETRY_DEFINITIONS];
};

geometry_definitions_globals geometry_definitions_module;

// TRIG_MAGNITUDE (14 bits) to GEOMETRY_MATRIX_ONE (9 bits).
constexpr int TRIG_TO_GEOMETRY_SHIFT = 5;
// 16384 >> 5 is 512, so a one in trigonometric units stays exactly one in matrix units.
static_assert(TRIG_MAGNITUDE >> TRIG_TO_GEOMETRY_SHIFT == GEOMETRY_MATRIX_ONE);

definition_group geometry_definitions = {"geometry", GEOMETRY_DEFINITION_GROUP_TAG, GEOMETRY_DEFINITION_VERSION,
	MAXIMUM_GEOMETRY_DEFINITIONS, SIZEOF_STRUCT_GEOMETRY_DEFINITION, geometry_definition_references,
	postprocess_geometry_definition, nullptr, nullptr, geometry_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// Works on an empty slot too and leaves it empty, so calling it twice does no harm. Resetting the
// whole slot also clears `prepared`, which keeps the queries from using a freed block.
void free_geometry_slot(int32_t definition_index)
{
	geometry_slot &slot = geometry_definitions_module.slots[definition_index];
	if (slot.data) dispose_checked_pointer_here(slot.data);
	slot = geometry_slot{};
}

// Refused: the slot goes, and nothing will find it again.
void drop_geometry(int32_t definition_index)
{
	free_geometry_slot(definition_index);
	remove_definition(&geometry_definitions, definition_index);
}

// The definition index of a record in the group's array.
int32_t geometry_slot_index(const geometry_definition *geometry)
{
	assertion(geometry);
	const uint8_t *base = geometry_definitions.definitions;
	const uint8_t *record = reinterpret_cast<const uint8_t *>(geometry);
	// The pointer must be to a record inside the group's array, since its position there is what
	// finds the slot: a record two sizes past the base is index 2. A copy of a definition held
	// elsewhere fails here.
	assertion(base && record >= base &&
			record < base + int64_t(MAXIMUM_GEOMETRY_DEFINITIONS) * SIZEOF_STRUCT_GEOMETRY_DEFINITION &&
			(record - base) % SIZEOF_STRUCT_GEOMETRY_DEFINITION == 0);
	return int32_t((record - base) / SIZEOF_STRUCT_GEOMETRY_DEFINITION);
}

// The section's first record, or NULL when the geometry has no data.
uint8_t *geometry_section(const geometry_definition *geometry, const definition_data_section &section)
{
	// Section offsets count from the start of the block, not of the tag.
	const geometry_slot &slot = geometry_definitions_module.slots[geometry_slot_index(geometry)];
	return slot.prepared ? slot.data + section.offset : nullptr;
}

bool geometry_index_in_range(int32_t index, int32_t count)
{
	// The upper end is exclusive, so a count of 0 refuses every index.
	return index >= 0 && index < count;
}

int16_t low_16_bits(int64_t value)
{
	// Wraps instead of clamping: 40000 becomes -25536. Callers that care test outside_16_bits
	// first.
	return int16_t(uint16_t(uint64_t(value) & 0xFFFF));
}

bool outside_16_bits(int64_t value)
{
	return value < INT16_MIN || value > INT16_MAX;
}

bool is_identity_matrix(const fixed_matrix3d *matrix)
{
	// Exact comparison: 512 on the diagonal and 0 elsewhere. An entry off by one from rounding
	// makes the matrix take the general path.
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			if (matrix->m[3 * r + c] != (r == c ? GEOMETRY_MATRIX_ONE : 0)) return false;
	return true;
}

void warn_out_of_range(const char *format, int64_t value)
{
	// The format must hold exactly one %lld, because the value is passed as a long long.
	char text[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(text, format, static_cast<long long>(value));
	vwarn(false, text);
}
}

// Data blocks ------------------------------------------------------------------

bool definition_data_sections_are_valid(const char *group_name, const char *name,
	const definition_section_layout *layouts, int32_t layout_count, int32_t block_size)
{
	for (int32_t n = 0; n < layout_count; ++n)
	{
		const definition_section_layout &layout = layouts[n];
		const definition_data_section &section = *layout.section;
		// Added in 64 bits: an offset and a size near the 32-bit limit would overflow and could
		// slip under block_size.
		int64_t end = int64_t(section.offset) + section.size;
		// A section may be larger than its records need but not smaller: three records of 4 bytes
		// need a size of at least 12. Alignment is tested because the block is later read through
		// typed pointers.
		if (layout.count < 0 || section.offset < 0 || section.size < 0 || end > block_size ||
			int64_t(layout.count) * layout.record_size > section.size || section.offset % layout.alignment)
		{
			report_error_here(_error_data_corrupted, "%s %s: #%d %s in [#%d,#%lld) of a #%d byte block", group_name,
				name, layout.count, layout.what, section.offset, static_cast<long long>(end), block_size);
			return false;
		}
	}
	// Sections are converted in place: a byte shared by two would be swapped
	// twice, undoing the checks made on it.
	for (int32_t a = 0; a < layout_count; ++a)
		for (int32_t b = a + 1; b < layout_count; ++b)
		{
			// Only the bytes the records really use are compared, not the declared sizes, so spare
			// room at the end of a section may overlap the next. The ends are exclusive: [0,12)
			// and [12,20) share nothing.
			int64_t a_start = layouts[a].section->offset, b_start = layouts[b].section->offset;
			int64_t a_end = a_start + int64_t(layouts[a].count) * layouts[a].record_size;
			int64_t b_end = b_start + int64_t(layouts[b].count) * layouts[b].record_size;
			if (a_start < b_end && b_start < a_end)
			{
				report_error_here(_error_data_corrupted, "%s %s: %s and %s share bytes.", group_name, name,
					layouts[a].what, layouts[b].what);
				return false;
			}
		}
	return true;
}

// Lifecycle -------------------------------------------------------------------

// The preload reads a definition's bulk data ahead of use through this.
static bool read_geometry_data_for_preload(tag_index index, int32_t definition_index, void *definition, bool read_ahead)
{
	return read_geometry_data(index, definition_index, static_cast<geometry_definition *>(definition), read_ahead);
}

void initialize_geometry_definitions(void)
{
	// Set before the early return below, so that each engine start registers the reader even when
	// the group is kept.
	set_preload_bulk_data_reader(geometry_definitions.group_tag, read_geometry_data_for_preload);
	// A second engine start in one process keeps the registered group.
	if (geometry_definitions.definitions) return;
	geometry_definitions_module = geometry_definitions_globals{};
	initialize_definition_group(&geometry_definitions);
}

void initialize_geometry_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&geometry_definitions);
}

void dispose_geometry_definitions_for_map(void)
{
	// The blocks live outside the definition records, so they are released here, slot by slot,
	// before the group lets go of the records.
	for (int32_t index = 0; index < MAXIMUM_GEOMETRY_DEFINITIONS; ++index) free_geometry_slot(index);
	dispose_definition_group_for_map(&geometry_definitions);
}

definition_group *get_geometry_definition_group(void)
{
	return &geometry_definitions;
}

// Loading ---------------------------------------------------------------------

bool read_geometry_data(tag_index index, int32_t definition_index, geometry_definition *definition, bool read_ahead)
{
	const char *name = tag_file_get_name(index);
	int64_t tag_size = tag_file_get_size(index);
	// The sum is made in 64 bits so that a huge offset plus size cannot wrap and pass the
	// comparison with the tag's size.
	int64_t end = int64_t(definition->data_offset) + definition->data_size;
	if (definition->data_offset < 0 || definition->data_size < 0 || end > tag_size)
	{
		report_error_here(_error_data_corrupted, "geometry %s: data block [#%d,#%lld) not in the tag's #%lld bytes",
			name, definition->data_offset, static_cast<long long>(end), static_cast<long long>(tag_size));
		return false;
	}

	// A block left from an earlier read goes first, or its pointer would be lost when the new one
	// is stored. This clears `prepared` as well, so the new bytes must be prepared before use.
	free_geometry_slot(definition_index);
	geometry_slot &slot = geometry_definitions_module.slots[definition_index];
	int32_t size = definition->data_size;
	// At least 4 bytes are asked for, so a geometry with no data still gets a pointer; a null one
	// means failure here and "not read yet" in postprocess_geometry_definition.
	slot.data = static_cast<uint8_t *>(new_checked_pointer_here(std::max(size, 4)));
	if (!slot.data)
	{
		report_error_here(_error_out_of_memory, "allocation failed for data from geometry %s.", name);
		return false;
	}
	// An empty block counts as read without touching the file. Otherwise read_ahead picks the file
	// call; both fill the same buffer.
	bool read = size == 0 ||
		(read_ahead ? tag_file_read_ahead(index, definition->data_offset, size, slot.data)
					: tag_file_read(index, definition->data_offset, size, slot.data));
	if (!read)
	{
		report_error_here(_error_file_system_read, "couldn't read data from geometry %s.", name);
		// Without this the slot would keep a pointer to unread bytes, which a later test of
		// slot.data would take for a loaded block.
		free_geometry_slot(definition_index);
		return false;
	}
	slot.data_size = size;
	return true;
}

// Swaps the block in place, so it must be given freshly read bytes: a second run over the same
// block would swap them back. A refusal can come after the swaps, leaving a block that is fit only
// to be freed or read again.
bool prepare_geometry_data(
	const char *name, const geometry_definition *definition, uint8_t *data, int32_t size, int32_t sequence_count)
{
	const geometry_definition &g = *definition;
	const definition_section_layout layouts[] = {
		{"materials", &g.materials, g.material_count, SIZEOF_STRUCT_GEOMETRY_MATERIAL, 4},
		{"vertices", &g.vertices, g.vertex_count, SIZEOF_STRUCT_GEOMETRY_VERTEX, 2},
		{"surfaces", &g.surfaces, g.surface_count, SIZEOF_STRUCT_GEOMETRY_SURFACE, 4},
		{"dependencies", &g.dependencies, g.dependency_count, int32_t(sizeof(int16_t)), 2}};
	// Has to come before the swaps, which trust the offsets and counts and would otherwise write
	// outside the block.
	if (!definition_data_sections_are_valid("geometry", name, layouts, int32_t(number_of_elements(layouts)), size))
		return false;
	if (g.surface_count > MAXIMUM_SURFACES_PER_GEOMETRY)
	{
		report_error_here(_error_data_corrupted, "geometry %s has #%d surfaces, at most #%d.", name, g.surface_count,
			int(MAXIMUM_SURFACES_PER_GEOMETRY));
		return false;
	}

	auto *materials = reinterpret_cast<geometry_material *>(data + g.materials.offset);
	auto *surfaces = reinterpret_cast<geometry_surface *>(data + g.surfaces.offset);
	auto *dependencies = reinterpret_cast<int16_t *>(data + g.dependencies.offset);
	// The index checks further down read the records through these pointers, so all four sections
	// are in native byte order first.
	byte_swap_data(
		"geometry material", materials, SIZEOF_STRUCT_GEOMETRY_MATERIAL, g.material_count, geometry_material_bs_data);
	byte_swap_data("geometry vertex", data + g.vertices.offset, SIZEOF_STRUCT_GEOMETRY_VERTEX, g.vertex_count,
		geometry_vertex_bs_data);
	byte_swap_data(
		"geometry surface", surfaces, SIZEOF_STRUCT_GEOMETRY_SURFACE, g.surface_count, geometry_surface_bs_data);
	byte_swap_memory("geometry dependency list", dependencies, g.dependency_count, _2byte);

	for (int16_t n = 0; n < g.material_count; ++n)
	{
		geometry_material &material = materials[n];
		// NONE is allowed and means the material names no sequence; any other value must be one of
		// the collection's sequences.
		if (material.sequence_index != NONE && !geometry_index_in_range(material.sequence_index, sequence_count))
		{
			report_error_here(_error_data_corrupted, "geometry %s: material #%d names sequence #%d of #%d.", name, n,
				material.sequence_index, sequence_count);
			return false;
		}
		// Run-time fields: whatever the tag holds in them is discarded.
		material.collection_index = material.color_table_index = material.bitmap_index = int16_t(NONE);
	}

	// Every entry names a surface or ends a run; a run may start no later
	// than the last end.
	int32_t last_end = NONE;
	for (int16_t n = 0; n < g.dependency_count; ++n)
	{
		// With entries 3, 7, NONE, 2, NONE the last end is 4, and a run may start anywhere from 0
		// to 4. With 3, NONE, 5 a start of 2 is refused, since a walk from there would leave the
		// list without meeting an end.
		if (dependencies[n] == NONE)
			last_end = n;
		else if (!geometry_index_in_range(dependencies[n], g.surface_count))
		{
			report_error_here(_error_data_corrupted, "geometry %s: dependency #%d names surface #%d of #%d.", name, n,
				dependencies[n], g.surface_count);
			return false;
		}
	}

	for (int16_t n = 0; n < g.surface_count; ++n)
	{
		const geometry_surface &surface = surfaces[n];
		// A surface may go without a material, but each of its corners needs a real vertex; NONE
		// is not accepted there.
		bool good = surface.material_index == NONE || geometry_index_in_range(surface.material_index, g.material_count);
		for (const geometry_corner &corner : surface.corners)
			good = good && geometry_index_in_range(corner.vertex_index, g.vertex_count);
		// Compared with the last end, not with dependency_count, so each accepted start is sure to
		// reach a NONE inside the list.
		good = good &&
			(surface.dependency_list_start == NONE ||
				(surface.dependency_list_start >= 0 && surface.dependency_list_start <= last_end));
		if (!good)
		{
			report_error_here(_error_data_corrupted,
				"geometry %s: surface #%d names material #%d, vertices #%d,#%d,#%d, dependencies at #%d.", name, n,
				surface.material_index, surface.corners[0].vertex_index, surface.corners[1].vertex_index,
				surface.corners[2].vertex_index, surface.dependency_list_start);
			return false;
		}
	}
	return true;
}

// The order matters: the block must be in memory and the collection known before the data can be
// prepared, and `prepared` is set last. Any failure returns with it still false, which is how
// load_geometry_definition recognises a geometry to drop.
bool postprocess_geometry_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition)
{
	auto *geometry = static_cast<geometry_definition *>(definition);
	const char *name = tag_file_get_name(index);
	// The run-time fields are ours, whatever the tag holds.
	geometry->materials.runtime_slot = geometry->vertices.runtime_slot = geometry->surfaces.runtime_slot = 0;
	geometry->dependencies.runtime_slot = geometry->data_slot = 0;
	geometry->collection_reference_index = int16_t(NONE);
	geometry_slot &slot = geometry_definitions_module.slots[definition_index];
	slot.prepared = false;

	// Both are needed: the flag says the definition was preloaded, the pointer that its block is
	// there. If either is missing the block is read now, replacing any that the slot holds.
	bool present = (get_definition_flags(group, definition_index) & (1u << _definition_preloaded_bit)) && slot.data;
	if (!present && !read_geometry_data(index, definition_index, geometry, false)) return false;

	// Loaded before the data is prepared because the collection's sequence count is the limit for
	// the materials' sequence indices.
	int16_t reference_index = load_collection_reference(geometry->collection_reference_tag);
	if (reference_index == NONE)
	{
		report_error_here(_error_unknown, "unable to get collection reference '%s' for geometry %s.",
			tag_to_string(geometry->collection_reference_tag), name);
		return false;
	}
	int16_t collection_index = get_collection_reference_definition(reference_index)->collection_index;
	if (!prepare_geometry_data(
			name, geometry, slot.data, slot.data_size, get_collection_sequence_count(collection_index)))
		return false;
	// Stored only after the data is accepted, so a refused geometry keeps NONE here.
	geometry->collection_reference_index = reference_index;
	slot.prepared = true;
	return true;
}

void geometry_definition_references(void *, void *, void *definition, definition_reference_visitor visitor)
{
	auto *geometry = static_cast<geometry_definition *>(definition);
	// Reports the geometry's single reference, passing the tag and also the address of its field.
	visitor(COLLECTION_REFERENCE_GROUP_TAG, geometry->collection_reference_tag, &geometry->collection_reference_tag, 0);
}

int16_t load_geometry_definition(tag subgroup_tag)
{
	int32_t index = load_definition(&geometry_definitions, subgroup_tag);
	if (index == NONE) return int16_t(NONE);
	// An index alone does not prove the data was accepted. An unprepared geometry is removed at
	// once, so that callers get NONE and not an index that get_geometry_definition would assert
	// on.
	if (!geometry_definitions_module.slots[index].prepared)
	{
		drop_geometry(index);
		return int16_t(NONE);
	}
	return int16_t(index);
}

int16_t get_geometry_definition_count(void)
{
	// The group's count can be NONE; callers get 0 for that and can loop on the result directly.
	return geometry_definitions.count == NONE ? int16_t(0) : geometry_definitions.count;
}

geometry_definition *get_geometry_definition(int16_t definition_index)
{
	auto *geometry = static_cast<geometry_definition *>(get_definition(&geometry_definitions, definition_index));
	vassert(geometry_definitions_module.slots[definition_index].prepared,
		"geometry_definitions_module.slots[definition_index].prepared");
	return geometry;
}

// Queries ---------------------------------------------------------------------

geometry_vertex *get_geometry_vertex(const geometry_definition *geometry, int16_t index)
{
	vassert(geometry, "geometry");
	// An unprepared geometry gives NULL here and stops at the next assertion. The pointer returned
	// at the end is into the shared block, so a write through it changes the geometry for every
	// user, and it dies with the slot.
	auto *vertices = reinterpret_cast<geometry_vertex *>(geometry_section(geometry, geometry->vertices));
	vassert(vertices, "geometry->vertices");
	vassert(index >= 0 && index < geometry->vertex_count, "index>=0 && index<geometry->vertex_count");
	return vertices + index;
}

geometry_surface *get_geometry_surface(const geometry_definition *geometry, int16_t surface_index)
{
	vassert(geometry, "geometry");
	auto *surfaces = reinterpret_cast<geometry_surface *>(geometry_section(geometry, geometry->surfaces));
	vassert(surfaces, "geometry->surfaces");
	vassert(surface_index >= 0 && surface_index < geometry->surface_count,
		"surface_index>=0 && surface_index<geometry->surface_count");
	return surfaces + surface_index;
}

geometry_material *get_geometry_material(const geometry_definition *geometry, int16_t material_index)
{
	vassert(geometry, "geometry");
	auto *materials = reinterpret_cast<geometry_material *>(geometry_section(geometry, geometry->materials));
	vassert(materials, "geometry->materials");
	vassert(material_index >= 0 && material_index < geometry->material_count,
		"material_index>=0 && material_index<geometry->material_count");
	return materials + material_index;
}

int16_t *get_geometry_dependency_list(const geometry_definition *geometry)
{
	vassert(geometry, "geometry");
	// NULL is the normal answer for an empty list. It is harmless to surfaces, because with no
	// entries preparation accepts only NONE as their dependency start.
	if (geometry->dependency_count == 0) return nullptr;
	return reinterpret_cast<int16_t *>(geometry_section(geometry, geometry->dependencies));
}

// Measures from the geometry's zero point to the upper bound, in whole units of 512; the lower
// bound plays no part. A bound of 1024 gives 1535 >> 9 = 2, and 1025 gives 1536 >> 9 = 3.
void get_geometry_size(const geometry_definition *geometry, int16_t *width, int16_t *height)
{
	vassert(geometry, "geometry");
	// An arithmetic shift floors, so adding 511 first rounds up.
	*width = int16_t((int32_t(geometry->bounds[1].x) + GEOMETRY_MATRIX_ONE - 1) >> GEOMETRY_MATRIX_SHIFT);
	*height = int16_t((int32_t(geometry->bounds[1].y) + GEOMETRY_MATRIX_ONE - 1) >> GEOMETRY_MATRIX_SHIFT);
}

// Placement matrices ----------------------------------------------------------

// The geometry's x axis goes along `forward`, its z axis along `up` and its y
// axis along up x forward: the rows of the matrix, since a point multiplies
// the rows. A model then turns the way its facing turns (a facing of 0x4000
// with an up of +z leaves the geometry as it is), as the view's own rotation
// does; the columns would turn it the other way, so that a hut whose marker
// faced east would face west.
void build_geometry_transform(const world_vector3d *forward, const world_vector3d *up, const world_vector3d *scale,
	fixed_matrix3d *matrix, fixed_matrix3d *inverse)
{
	build_matrix_from_rows(matrix, forward, up);
	// The builders give 14-bit entries, and everything after this shifts by 9 bits, so the entries
	// must be brought down before any scaling or multiplying.
	scale_down_geometry_matrix(matrix);
	if (scale->x == GEOMETRY_MATRIX_ONE && scale->y == GEOMETRY_MATRIX_ONE && scale->z == GEOMETRY_MATRIX_ONE)
	{
		// A rotation's inverse is its transpose.
		build_matrix_from_columns(inverse, forward, up);
		scale_down_geometry_matrix(inverse);
	}
	else
	{
		// Each geometry axis is scaled before it is turned.
		const int32_t factors[3] = {scale->x, scale->y, scale->z};
		// A row holds one geometry axis in world terms, so one factor covers a whole row: a scale
		// of 256 (one half) turns an entry of 512 into 512 * 256 >> 9 = 256.
		for (int row = 0; row < 3; ++row)
			for (int column = 0; column < 3; ++column)
			{
				int16_t &entry = matrix->m[3 * row + column];
				entry = low_16_bits((int32_t(entry) * factors[row]) >> GEOMETRY_MATRIX_SHIFT);
			}
		// Once scaled, the transpose no longer undoes the matrix, so the inverse has to be
		// computed. It carries more rounding than the transpose does.
		invert_geometry_matrix(matrix, inverse);
	}
}

// The identity shortcut needs the whole identity: a rotated, scaled matrix
// can have ones on its diagonal.
world_point3d *transform_geometry_point(const world_point3d *location, const geometry_vertex *origin,
	const geometry_vertex *point, const fixed_matrix3d *matrix, world_point3d *world_point)
{
	// Widened before subtracting, since two 16-bit coordinates can differ by more than 16 bits
	// hold. The rotation is about `origin`, which lands exactly on `location`.
	const int64_t d[3] = {int64_t(point->x) - origin->x, int64_t(point->y) - origin->y, int64_t(point->z) - origin->z};
	const int32_t base[3] = {location->x, location->y, location->z};
	int64_t out[3];
	bool identity = is_identity_matrix(matrix);
	for (int i = 0; i < 3; ++i)
	{
		// Entry i of the result takes column i of the matrix. With a first row of (0, 512, 0), an
		// offset of (100, 0, 0) becomes (0, 100, 0). The shift floors, so -1 times 256 gives -1,
		// not 0.
		int64_t offset = identity
			? d[i]
			: (d[0] * matrix->m[i] + d[1] * matrix->m[3 + i] + d[2] * matrix->m[6 + i]) >> GEOMETRY_MATRIX_SHIFT;
		out[i] = base[i] + offset;
	}
	// World coordinates keep 32 bits, as every world point does.
	world_point->x = int32_t(uint32_t(uint64_t(out[0])));
	world_point->y = int32_t(uint32_t(uint64_t(out[1])));
	world_point->z = int32_t(uint32_t(uint64_t(out[2])));
	return world_point;
}

// Undoes transform_geometry_point in the opposite order: takes off the location, applies the
// inverse, then adds the origin. `inverse` must belong to the matrix used there, and as both
// directions floor, a round trip can be off by a little.
geometry_vertex *inverse_transform_geometry_point(const world_point3d *location, const geometry_vertex *origin,
	const world_point3d *world_point, const fixed_matrix3d *inverse, geometry_vertex *point)
{
	const int64_t d[3] = {int64_t(world_point->x) - location->x, int64_t(world_point->y) - location->y,
		int64_t(world_point->z) - location->z};
	const int16_t base[3] = {origin->x, origin->y, origin->z};
	int16_t out[3];
	bool identity = is_identity_matrix(inverse);
	for (int i = 0; i < 3; ++i)
	{
		int64_t offset = identity
			? d[i]
			: (d[0] * inverse->m[i] + d[1] * inverse->m[3 + i] + d[2] * inverse->m[6 + i]) >> GEOMETRY_MATRIX_SHIFT;
		// Geometry coordinates are 16 bits, so a world point far from the geometry wraps, and
		// unlike transform_geometry_vector this gives no warning.
		out[i] = low_16_bits(low_16_bits(offset) + int64_t(base[i]));
	}
	point->x = out[0];
	point->y = out[1];
	point->z = out[2];
	return point;
}

// Turns and scales a direction or extent, with no origin or location added. All three sums are
// finished before anything is stored, so `result` may be the same object as `vector`.
world_vector3d *transform_geometry_vector(
	world_vector3d *result, const fixed_matrix3d *matrix, const world_vector3d *vector)
{
	const int16_t *m = matrix->m;
	int64_t r[3];
	bool in_range = true;
	for (int i = 0; i < 3; ++i)
	{
		r[i] = (int64_t(vector->x) * m[i] + int64_t(vector->y) * m[3 + i] + int64_t(vector->z) * m[6 + i]) >>
			GEOMETRY_MATRIX_SHIFT;
		// The limits sit one inside the 16-bit range at each end, so 32767 warns although it is
		// stored unchanged. The warning does not stop the work: larger values are wrapped below.
		if (r[i] < -0x7FFF || r[i] > 0x7FFE) in_range = false;
	}
	if (!in_range)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(text, "v(#%d,#%d,#%d) r(#%lld,#%lld,#%lld)", vector->x, vector->y, vector->z,
			static_cast<long long>(r[0]), static_cast<long long>(r[1]), static_cast<long long>(r[2]));
		vwarn(false, text);
	}
	result->x = low_16_bits(r[0]);
	result->y = low_16_bits(r[1]);
	result->z = low_16_bits(r[2]);
	return result;
}

void scale_down_geometry_matrix(fixed_matrix3d *matrix)
{
	// To be applied once to a freshly built matrix: 16384 becomes 512, and a second pass would
	// leave 16. Negative entries round down, so -1 stays -1.
	for (int16_t &entry : matrix->m) entry = int16_t(entry >> TRIG_TO_GEOMETRY_SHIFT);
}

// Scales row by row, as build_geometry_transform does, so the scale acts along the geometry's own
// axes before the turn. An inverse made earlier no longer matches afterwards.
void scale_geometry_matrix(fixed_matrix3d *matrix, const world_vector3d *scale)
{
	const int16_t s[3] = {scale->x, scale->y, scale->z};
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
		{
			int16_t &entry = matrix->m[3 * r + c];
			entry = low_16_bits((int32_t(entry) * s[c]) >> GEOMETRY_MATRIX_SHIFT);
		}
}

int16_t geometry_matrix_cofactor(const fixed_matrix3d *matrix, int16_t row, int16_t column)
{
	assertion(row >= 0 && row < 3 && column >= 0 && column < 3);
	// a and b are the two rows left when `row` is struck out, p and q the two columns, each in
	// rising order. Row 1, column 2 leaves rows 0 and 2 and columns 0 and 1, and the sign is
	// turned because 1 + 2 is odd.
	const int a = row == 0 ? 1 : 0, b = row == 2 ? 1 : 2;
	const int p = column == 0 ? 1 : 0, q = column == 2 ? 1 : 2;
	auto m = [matrix](int r, int c) { return int32_t(matrix->m[3 * r + c]); };
	// A product of two 9-bit fractions has 18 fraction bits; shifting each one back keeps the
	// cofactor in the same units as the entries.
	int32_t minor = ((m(a, p) * m(b, q)) >> GEOMETRY_MATRIX_SHIFT) - ((m(a, q) * m(b, p)) >> GEOMETRY_MATRIX_SHIFT);
	if ((row + column) & 1) minor = -minor;
	if (outside_16_bits(minor)) warn_out_of_range("cofactor: %lld exceeds range of short", minor);
	return low_16_bits(minor);
}

int16_t geometry_matrix_determinant(const fixed_matrix3d *matrix)
{
	int32_t determinant = 0;
	// Expands along the first row. The cofactors already carry their signs, so the terms are
	// simply added; the identity gives 512, which is one.
	for (int16_t j = 0; j < 3; ++j)
		determinant += (int32_t(matrix->m[j]) * geometry_matrix_cofactor(matrix, 0, j)) >> GEOMETRY_MATRIX_SHIFT;
	if (outside_16_bits(determinant)) warn_out_of_range("determinant: %lld exceeds range of short", determinant);
	return low_16_bits(determinant);
}

fixed_matrix3d *invert_geometry_matrix(const fixed_matrix3d *matrix, fixed_matrix3d *inverse)
{
	int32_t determinant = geometry_matrix_determinant(matrix);
	// Built in a local copy, so `matrix` and `inverse` may be the same object. If the determinant
	// is 0 it stays all zeros, and the warning is the only sign of that.
	fixed_matrix3d result = {};
	if (determinant == 0)
	{
		vwarn(false, "geometry matrix has no inverse (determinant 0)");
	}
	else
	{
		for (int16_t i = 0; i < 3; ++i)
			for (int16_t j = 0; j < 3; ++j)
			{
				// Multiplying by 512 before dividing keeps the fraction. For a matrix that doubles
				// every axis (1024 on the diagonal) the cofactor is 2048 and the determinant 4096,
				// giving 2048 * 512 / 4096 = 256, one half.
				int32_t value = int32_t(geometry_matrix_cofactor(matrix, i, j)) * GEOMETRY_MATRIX_ONE / determinant;
				// A tiny determinant makes entries too large: 512 * 512 / 1 is 262144, which warns
				// and then wraps to 0.
				if (outside_16_bits(value)) warn_out_of_range("inverse matrix exceeds range of short! (%lld)", value);
				// Row and column change places here: the inverse is the transposed table of
				// cofactors over the determinant.
				result.m[3 * j + i] = low_16_bits(value);
			}
	}
	*inverse = result;
	return inverse;
}
