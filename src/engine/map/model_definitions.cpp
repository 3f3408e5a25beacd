/*
 * Loads model definitions together with the block of vertex flags, permutations and cells that
 * each one refers to by offset. A request goes through load_definition to
 * postprocess_model_definition, which reads the block unless the preload already did, checks it,
 * swaps its bytes, loads the geometry and fills in the permutations' colors. The block is kept in
 * a slot with the same index as the record, and the slot is marked prepared when all of that has
 * succeeded. The queries at the end work back from a record's address to its slot and halt if it
 * isn't prepared. The group must be initialized before anything is loaded.
 */
#include "engine/map/model_definitions.h"

#include <algorithm>

#include "cseries/memory.h"
#include "engine/data/preload_definitions.h"
#include "engine/graphics/collection_references.h"
#include "engine/errors/error_manager.h"
#include "tag_files/tag_files.h"

namespace
{
// What a loaded model owns outside its definition record.
struct model_slot
{
	// Owned by the slot and released by free_model_slot; pointers handed out by the queries point
	// into it and end with it.
	uint8_t *data;
	// Bytes read from the tag, which can be fewer than were allocated.
	int32_t data_size;
	// Set at the very end of postprocessing. Until then the block may be unread, unchecked or
	// still in file byte order.
	bool prepared;
};

struct model_definitions_globals
{
	model_slot slots[MAXIMUM_MODEL_DEFINITIONS];
};

model_definitions_globals model_definitions_module;

// Ties the functions below to the general definition loader, which reaches the postprocessing and
// the reference visitor through this table.
definition_group model_definitions = {"model", MODEL_DEFINITION_GROUP_TAG, MODEL_DEFINITION_VERSION,
	MAXIMUM_MODEL_DEFINITIONS, SIZEOF_STRUCT_MODEL_DEFINITION, model_definition_references,
	postprocess_model_definition, nullptr, nullptr, model_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

void free_model_slot(int32_t definition_index)
{
	model_slot &slot = model_definitions_module.slots[definition_index];
	if (slot.data) dispose_checked_pointer_here(slot.data);
	// Resets the prepared mark and the size along with the pointer, so the slot looks unused. An
	// empty slot may be passed too.
	slot = model_slot{};
}

void drop_model(int32_t definition_index)
{
	free_model_slot(definition_index);
	remove_definition(&model_definitions, definition_index);
}

// Finds a definition's index from its address, so the queries need just the record. The pointer
// must be to a record inside the group's array; a copy trips the assertion.
int32_t model_slot_index(const model_definition *definition)
{
	const uint8_t *base = model_definitions.definitions;
	const uint8_t *record = reinterpret_cast<const uint8_t *>(definition);
	assertion(base && record >= base &&
			record < base + int64_t(MAXIMUM_MODEL_DEFINITIONS) * SIZEOF_STRUCT_MODEL_DEFINITION &&
			(record - base) % SIZEOF_STRUCT_MODEL_DEFINITION == 0);
	return int32_t((record - base) / SIZEOF_STRUCT_MODEL_DEFINITION);
}

uint8_t *model_section(const model_definition *definition, const definition_data_section &section)
{
	const model_slot &slot = model_definitions_module.slots[model_slot_index(definition)];
	// Offsets are checked during preparation, so before that the answer is null instead of a
	// pointer built from an unchecked offset.
	return slot.prepared ? slot.data + section.offset : nullptr;
}

// A permutation number of any sign picks one of `count` permutations.
int16_t wrap_permutation(int16_t number, int16_t count)
{
	// The remainder takes the sign of the number, so a negative one is moved up by count: with 5
	// permutations, 7 gives 2 and -1 gives 4. The count must not be 0.
	int32_t k = int32_t(number) % count;
	return int16_t(k < 0 ? k + count : k);
}
}

// Lifecycle -------------------------------------------------------------------

// The preload reads a definition's bulk data ahead of use through this.
static bool read_model_data_for_preload(tag_index index, int32_t definition_index, void *definition, bool read_ahead)
{
	return read_model_data(index, definition_index, static_cast<model_definition *>(definition), read_ahead);
}

void initialize_model_definitions(void)
{
	set_preload_bulk_data_reader(model_definitions.group_tag, read_model_data_for_preload);
	// A second call stops here. Clearing the slots again would lose the blocks they own.
	if (model_definitions.definitions) return;
	model_definitions_module = model_definitions_globals{};
	initialize_definition_group(&model_definitions);
}

void initialize_model_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&model_definitions);
}

void dispose_model_definitions_for_map(void)
{
	// Goes through all slots without asking which definitions are loaded, so a block read for a
	// definition that was later refused is freed as well.
	for (int32_t index = 0; index < MAXIMUM_MODEL_DEFINITIONS; ++index) free_model_slot(index);
	dispose_definition_group_for_map(&model_definitions);
}

definition_group *get_model_definition_group(void)
{
	return &model_definitions;
}

// Loading ---------------------------------------------------------------------

bool read_model_data(tag_index index, int32_t definition_index, model_definition *definition, bool read_ahead)
{
	const char *name = tag_file_get_name(index);
	int64_t tag_size = tag_file_get_size(index);
	// Added in 64 bits: an offset and a size of 2000000000 each would overflow 32 bits and could
	// pass the test against the tag's size.
	int64_t end = int64_t(definition->data_offset) + definition->data_size;
	if (definition->data_offset < 0 || definition->data_size < 0 || end > tag_size)
	{
		report_error_here(_error_data_corrupted, "model %s: data block [#%d,#%lld) not in the tag's #%lld bytes", name,
			definition->data_offset, static_cast<long long>(end), static_cast<long long>(tag_size));
		return false;
	}

	// A block left from an earlier read is released before its pointer is replaced. The range
	// check above comes first, so a refusal there leaves the slot untouched.
	free_model_slot(definition_index);
	model_slot &slot = model_definitions_module.slots[definition_index];
	int32_t size = definition->data_size;
	// At least 4 bytes are allocated, so a model with an empty block still has a non-null pointer,
	// which postprocessing takes as the sign that data is present.
	slot.data = static_cast<uint8_t *>(new_checked_pointer_here(std::max(size, 4)));
	if (!slot.data)
	{
		report_error_here(_error_out_of_memory, "allocation failed for data from model %s.", name);
		return false;
	}
	// An empty block counts as read without touching the file.
	bool read = size == 0 ||
		(read_ahead ? tag_file_read_ahead(index, definition->data_offset, size, slot.data)
					: tag_file_read(index, definition->data_offset, size, slot.data));
	if (!read)
	{
		report_error_here(_error_file_system_read, "couldn't read data from model %s.", name);
		// The block is released so that a failed read can't later be taken for preloaded data.
		free_model_slot(definition_index);
		return false;
	}
	slot.data_size = size;
	return true;
}

// Checks the raw block and turns it into the machine's byte order. The sections are checked first,
// because the swaps write at the offsets the tag gives.
bool prepare_model_data(const char *name, const model_definition *definition, uint8_t *data, int32_t size)
{
	const model_definition &d = *definition;
	const definition_section_layout layouts[] = {
		{"vertex flags", &d.vertex_flags, d.model_geometry_vertex_count, int32_t(sizeof(uint32_t)), 4},
		{"permutations", &d.model_permutations, d.model_permutation_count, SIZEOF_STRUCT_MODEL_PERMUTATION, 2},
		{"cells", &d.model_cells, d.model_cell_count, SIZEOF_STRUCT_MODEL_CELL, 2}};
	if (!definition_data_sections_are_valid("model", name, layouts, int32_t(number_of_elements(layouts)), size))
		return false;
	// Every drawing picks its permutation modulo the count.
	if (d.model_permutation_count < 1)
	{
		report_error_here(_error_data_corrupted, "model %s has no permutations.", name);
		return false;
	}
	// The swaps work in place, so they must run just once on a block that was read; a second pass
	// would turn the values back.
	byte_swap_memory("model vertex flags", data + d.vertex_flags.offset, d.model_geometry_vertex_count, _4byte);
	byte_swap_data("model premutation", data + d.model_permutations.offset, SIZEOF_STRUCT_MODEL_PERMUTATION,
		d.model_permutation_count, model_permutation_bs_data);
	byte_swap_data(
		"model cell", data + d.model_cells.offset, SIZEOF_STRUCT_MODEL_CELL, d.model_cell_count, model_cell_bs_data);
	return true;
}

bool model_fits_geometry(const char *name, const model_definition *definition, const geometry_definition *geometry)
{
	// There is one flag word for each geometry vertex, so an index that is valid for one must be
	// valid for the other.
	if (definition->model_geometry_vertex_count != geometry->vertex_count)
	{
		report_error_here(_error_data_corrupted, "model %s has #%d vertex flags for a geometry of #%d vertices.", name,
			definition->model_geometry_vertex_count, geometry->vertex_count);
		return false;
	}
	// A permutation has room for a fixed number of materials, and a geometry with more would index
	// past it.
	if (geometry->material_count > MAXIMUM_MATERIALS_PER_MODEL_PERMUTATION)
	{
		report_error_here(_error_data_corrupted, "model %s: its geometry has #%d materials, a permutation holds #%d.",
			name, geometry->material_count, int(MAXIMUM_MATERIALS_PER_MODEL_PERMUTATION));
		return false;
	}
	return true;
}

bool postprocess_model_definition(definition_group *group, int32_t definition_index, tag_index index, void *definition)
{
	auto *model = static_cast<model_definition *>(definition);
	const char *name = tag_file_get_name(index);
	// The run-time slots in the record stay zero, since the sections are found through the
	// module's slot and their offsets.
	model->vertex_flags.runtime_slot = model->model_permutations.runtime_slot = model->model_cells.runtime_slot = 0;
	model->data_slot = 0;
	model->geometry_index = int16_t(NONE);
	model_slot &slot = model_definitions_module.slots[definition_index];
	// Cleared before any step that can fail, so each early return below leaves a model that
	// get_model_definition_index will drop.
	slot.prepared = false;

	// Both are needed: the flag says the preload handled the definition, and the pointer says its
	// block is really there. Otherwise the block is read now.
	bool present = (get_definition_flags(group, definition_index) & (1u << _definition_preloaded_bit)) && slot.data;
	// The slot is held by reference, so the block and size stored by read_model_data are seen on
	// the next line.
	if (!present && !read_model_data(index, definition_index, model, false)) return false;
	if (!prepare_model_data(name, model, slot.data, slot.data_size)) return false;

	int16_t geometry_index = load_geometry_definition(model->geometry_tag);
	if (geometry_index == NONE)
	{
		report_error_here(
			_error_unknown, "unable to get geometry '%s' for model %s.", tag_to_string(model->geometry_tag), name);
		return false;
	}
	const geometry_definition *geometry = get_geometry_definition(geometry_index);
	if (!model_fits_geometry(name, model, geometry)) return false;

	// The collection reference loader guarantees 1..5 permutations.
	const collection_reference_definition *reference =
		get_collection_reference_definition(geometry->collection_reference_index);
	// The offset was checked and the entries swapped by prepare_model_data, so they can be used as
	// records here.
	auto *permutations = reinterpret_cast<model_permutation *>(slot.data + model->model_permutations.offset);
	for (int16_t n = 0; n < model->model_permutation_count; ++n)
	{
		model_permutation &permutation = permutations[n];
		permutation.collection_index = reference->collection_index;
		// The permutation number is wrapped to the reference's count: number 7 with 3 permutations
		// takes the shading table at 1.
		permutation.color_table_index =
			reference
				->shading_table_indexes[wrap_permutation(permutation.permutation_number, reference->permutation_count)];
	}
	model->geometry_index = geometry_index;
	slot.prepared = true;
	return true;
}

void model_definition_references(void *, void *, void *definition, definition_reference_visitor visitor)
{
	auto *model = static_cast<model_definition *>(definition);
	// The geometry is the one tag a model names directly; the collection is reached through the
	// geometry.
	visitor(GEOMETRY_DEFINITION_GROUP_TAG, model->geometry_tag, &model->geometry_tag, 0);
}

int16_t get_model_definition_index(tag subgroup_tag)
{
	int32_t index = load_definition(&model_definitions, subgroup_tag);
	if (index == NONE) return int16_t(NONE);
	// A definition that loaded but failed its postprocessing is removed together with its block,
	// so the caller gets NONE and not a half-built model.
	if (!model_definitions_module.slots[index].prepared)
	{
		drop_model(index);
		return int16_t(NONE);
	}
	return int16_t(index);
}

int16_t get_model_definition_count(void)
{
	// The group's count is NONE when it has no map open, which callers see as 0.
	return model_definitions.count == NONE ? int16_t(0) : model_definitions.count;
}

model_definition *get_model_definition(int16_t definition_index)
{
	auto *definition = static_cast<model_definition *>(get_definition(&model_definitions, definition_index));
	// An index that get_model_definition_index didn't accept halts here and doesn't return a
	// record without data.
	vassert(model_definitions_module.slots[definition_index].prepared,
		"model_definitions_module.slots[definition_index].prepared");
	return definition;
}

// Queries ---------------------------------------------------------------------

model_permutation *get_model_permutation(const model_definition *definition, int16_t permutation)
{
	vassert(definition, "definition");
	auto *permutations =
		reinterpret_cast<model_permutation *>(model_section(definition, definition->model_permutations));
	vassert(permutations, "definition->model_permutations");
	// The number isn't wrapped here as it is for shading tables, so the caller must bring it into
	// range first.
	vassert(permutation >= 0 && permutation < definition->model_permutation_count,
		"permutation>=0 && permutation<definition->model_permutation_count");
	return permutations + permutation;
}

model_cell *get_model_cell(const model_definition *definition, int16_t index)
{
	vassert(definition, "definition");
	// The pointer returned leads into the model's block and is valid until the slot is freed, at
	// the latest when the map is disposed.
	auto *cells = reinterpret_cast<model_cell *>(model_section(definition, definition->model_cells));
	vassert(cells, "definition->model_cells");
	vassert(index >= 0 && index < definition->model_cell_count, "index>=0 && index<definition->model_cell_count");
	return cells + index;
}

uint32_t *get_model_vertex_flags(const model_definition *definition, int16_t index)
{
	vassert(definition, "definition");
	vassert(index >= 0 && index < definition->model_geometry_vertex_count,
		"index>=0 && index<definition->model_geometry_vertex_count");
	// Flags are indexed by geometry vertex, which holds because model_fits_geometry compared the
	// two counts at load time.
	auto *flags = reinterpret_cast<uint32_t *>(model_section(definition, definition->vertex_flags));
	vassert(flags, "definition->vertex_flags");
	return flags + index;
}
