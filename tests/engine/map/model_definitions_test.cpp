/*
 * Checks how model definitions are loaded from their tags, together with the geometry and the
 * colours they depend on. Each test builds a hut geometry and model in memory, stores both as tags
 * and asks for the model by tag, which loads it on first use and finds it again afterwards.
 * Loading reads the tag, loads the geometry it names and resolves each permutation against the
 * hut's collection reference. A refused model must give NONE, set a pending error and leave no
 * definition behind, so the damage tests check all three and clear the error before going on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/errors/error_manager.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_definitions.h"
#include "expect_fatal.h"
#include "engine/map/model_fixture.h"

namespace
{
// Works on hut tags written by each test, so that a test can alter the model before it is stored.
class ModelDefinitions : public ModelTagTest
{
  protected:
	// The hut geometry as "hut" and a model of it (edited first) as `name`.
	static tag write_hut_model(const char *name, const std::function<void(sample_model &)> &edit = {})
	{
		// The geometry is stored first because the model refers to it by tag and takes its counts
		// from it.
		sample_geometry geometry = make_sample_hut_geometry(hut_reference_tag());
		tag geometry_tag = write_geometry("hut", write_geometry_tag_data(geometry));
		sample_model model = make_sample_hut_model(geometry_tag, geometry);
		// An empty function tests as false, so without an edit the plain hut model is written.
		if (edit) edit(model);
		return write_model(name, write_model_tag_data(model));
	}
};

TEST_F(ModelDefinitions, TheHutModelLoadsResolvesItsColoursAndAnswersItsQueries)
{
	int16_t index = get_model_definition_index(write_hut_model("hut"));
	ASSERT_EQ(index, 0);
	EXPECT_EQ(get_model_definition_count(), 1);
	// Asking again must find the loaded definition, not load a second one.
	EXPECT_EQ(get_model_definition_index(subgroup_tag_from_name("hut")), index);
	const model_definition *model = get_model_definition(index);
	// The model has already loaded this geometry, so the explicit load returns the same index and
	// the count stays at 1.
	EXPECT_EQ(model->geometry_index, load_geometry_definition(subgroup_tag_from_name("hut")));
	EXPECT_EQ(get_geometry_definition_count(), 1);
	EXPECT_EQ(model->data_slot, 0u);
	EXPECT_EQ(model->model_cells.runtime_slot, 0u);

	// The ground corners (0..3) set the landscape height; the rest do not.
	EXPECT_EQ(*get_model_vertex_flags(model, 3), _model_vertex_sets_mesh_height_flag);
	EXPECT_EQ(*get_model_vertex_flags(model, 4), 0u);
	const model_cell *cell = get_model_cell(model, 0);
	EXPECT_EQ(cell->x, 0);
	EXPECT_EQ(cell->flags, _model_cell_solid_flag);

	const collection_reference_definition *reference =
		get_collection_reference_definition(load_collection_reference(hut_reference_tag()));
	// If both colour tables were the same, the check below could not tell which permutation was
	// picked.
	ASSERT_NE(reference->shading_table_indexes[0], reference->shading_table_indexes[1]);
	for (int16_t n = 0; n < 2; ++n)
	{
		const model_permutation *permutation = get_model_permutation(model, n);
		EXPECT_EQ(permutation->collection_index, reference->collection_index);
		// The hut's permutations 0 and 1 pick entries 0 and 1 of the reference.
		EXPECT_EQ(permutation->color_table_index, reference->shading_table_indexes[n]);
		EXPECT_EQ(permutation->material_views[1], 0);
		// A view slot the hut does not use holds the no-view mark and not 0, which is a valid
		// view.
		EXPECT_EQ(permutation->material_views[2], MODEL_PERMUTATION_NO_VIEW);
	}
	EXPECT_EQ(get_pending_error(), _error_none);

	// Each index is one past the end: the hut has 2 permutations, 1 cell and 9 vertices.
	EXPECT_FATAL(get_model_permutation(model, 2), "permutation>=0 && permutation<definition->model_permutation_count");
	EXPECT_FATAL(get_model_cell(model, 1), "index>=0 && index<definition->model_cell_count");
	EXPECT_FATAL(get_model_vertex_flags(model, 9), "index>=0 && index<definition->model_geometry_vertex_count");
}

TEST_F(ModelDefinitions, TheStoredFormIsBigEndianAtItsOffsets)
{
	sample_geometry geometry = make_sample_hut_geometry(hut_reference_tag());
	sample_model hut = make_sample_hut_model(four_cc("hut "), geometry);
	// Values that differ from their neighbours, one of them negative, so a wrong offset or a lost
	// sign shows up.
	hut.permutations[1].material_views[1] = 3;
	hut.cells.push_back({-2, 5, _model_cell_impassable_second_kind_flag, 0});
	std::vector<uint8_t> data = write_model_tag_data(hut);
	EXPECT_EQ(uint32_t(get_be32(data, 4)), four_cc("hut "));
	// Three counts in a row: 9 vertex flags, 2 permutations, and 2 cells with the one added above.
	EXPECT_EQ(get_be16(data, 10), 9);
	EXPECT_EQ(get_be16(data, 12), 2);
	EXPECT_EQ(get_be16(data, 14), 2);
	EXPECT_EQ(get_be32(data, 52), 64);
	// The section offsets at 16, 28 and 40 count from the start of the data block, not of the tag,
	// so the block's own offset of 64 is added. A permutation takes 64 bytes and a cell 8; the
	// extra 64 and 8 step to the second record of each.
	size_t block = size_t(get_be32(data, 52));
	size_t flags = block + size_t(get_be32(data, 16)), permutation = block + size_t(get_be32(data, 28)) + 64;
	size_t cell = block + size_t(get_be32(data, 40)) + 8;
	// Vertex flags take 4 bytes each, so these are vertices 3 and 4, the last ground corner and
	// the first one above it.
	EXPECT_EQ(get_be32(data, flags + 4 * 3), 1);
	EXPECT_EQ(get_be32(data, flags + 4 * 4), 0);
	EXPECT_EQ(get_be16(data, permutation), 1);
	// The views are single bytes after the two-byte permutation number, so view 1 is at byte 3.
	EXPECT_EQ(data[permutation + 2 + 1], 3);
	EXPECT_EQ(get_be16(data, cell), -2);
	EXPECT_EQ(get_be16(data, cell + 2), 5);
	EXPECT_EQ(get_be16(data, cell + 4), _model_cell_impassable_second_kind_flag);
}

TEST_F(ModelDefinitions, PermutationNumbersOfAnySignPickAReferencePermutation)
{
	const int16_t numbers[] = {-1, 7, 4, -2, 3};
	// The number wraps around the reference's two permutations: 7 gives 1 and 4 gives 0. Negative
	// numbers wrap upwards, so -1 gives 1, where the plain C++ remainder would be -1 and index
	// before the table.
	const int16_t picked[] = {1, 1, 0, 0, 1};
	tag model_tag = write_hut_model("hut",
		[&](sample_model &model)
		{
			// The added permutations are copies of the first, so only their numbers differ.
			model.permutations.resize(number_of_elements(numbers), model.permutations[0]);
			for (size_t n = 0; n < number_of_elements(numbers); ++n)
				model.permutations[n].permutation_number = numbers[n];
		});
	int16_t index = get_model_definition_index(model_tag);
	ASSERT_NE(index, NONE);
	const collection_reference_definition *reference =
		get_collection_reference_definition(load_collection_reference(hut_reference_tag()));
	for (int16_t n = 0; n < int16_t(number_of_elements(numbers)); ++n)
		EXPECT_EQ(get_model_permutation(get_model_definition(index), n)->color_table_index,
			reference->shading_table_indexes[picked[n]])
			<< numbers[n];
}

TEST_F(ModelDefinitions, OnlyTheCurrentVersionLoads)
{
	sample_geometry geometry = make_sample_hut_geometry(hut_reference_tag());
	tag geometry_tag = write_geometry("hut", write_geometry_tag_data(geometry));
	std::vector<uint8_t> data = write_model_tag_data(make_sample_hut_model(geometry_tag, geometry));
	// One below and one above the current version 4, with the same valid data, so nothing but the
	// version can cause the refusal.
	for (int16_t version : {int16_t(3), int16_t(5)})
	{
		// A name for each version lets the log lines below be told apart.
		std::string name = "hut v" + std::to_string(version);
		EXPECT_EQ(get_model_definition_index(write_model(name.c_str(), data, version)), NONE) << version;
		EXPECT_EQ(get_pending_error(), _error_data_version_mismatch);
		EXPECT_EQ(get_model_definition_count(), 0);
		clear_error();
	}
	EXPECT_TRUE(logged("model definition for 'hut v3' is too old (#3<#4)."));
	EXPECT_TRUE(logged("model definition for 'hut v5' is too new (#5>#4)."));
}

// One way to spoil a model. `edit` changes the parts before they are stored, for faults that a
// well-formed tag can carry; `damage` changes the finished bytes, for broken offsets, counts and
// sizes.
struct damaged_model
{
	const char *name;
	std::function<void(sample_geometry &, sample_model &)> edit;
	std::function<void(std::vector<uint8_t> &)> damage;
	error_code expected;
};

TEST_F(ModelDefinitions, DamagedModelsAreRefusedAndLeaveNothingLoaded)
{
	// Takes any number of arguments, so the same lambda fits both kinds of function.
	auto none = [](auto &...) {};
	// Byte offsets of the header fields that the cases overwrite.
	enum
	{
		PERMUTATION_COUNT = 12,
		VERTEX_FLAGS = 16,
		CELLS = 40,
		DATA_OFFSET = 52,
		DATA_SIZE = 56
	};
	// The huge values lie close to the 32-bit limit: adding a section size to 0x7FFFFFF0 can
	// overflow, so a bounds check that simply adds would let it pass. Offset 2 is inside the block
	// but not a multiple of the 4 bytes of a vertex flag. Giving the cells the offset of the
	// vertex flags makes two sections overlap though both fit.
	const damaged_model cases[] = {
		{"block past the tag", none, [](auto &d) { put_be32(d, DATA_OFFSET, 0x7FFFFFF0); }, _error_data_corrupted},
		{"block size past the tag", none, [](auto &d) { put_be32(d, DATA_SIZE, 0x7FFFFFFF); }, _error_data_corrupted},
		{"short header", none, [](auto &d) { d.resize(60); }, _error_data_corrupted},
		{"more permutations than the section", none, [](auto &d) { put_be16(d, PERMUTATION_COUNT, 3); },
			_error_data_corrupted},
		{"cells past the block", none, [](auto &d) { put_be32(d, CELLS, 0x7FFFFFF0); }, _error_data_corrupted},
		{"misaligned vertex flags", none, [](auto &d) { put_be32(d, VERTEX_FLAGS, 2); }, _error_data_corrupted},
		{"cells over the vertex flags", none, [](auto &d) { put_be32(d, CELLS, get_be32(d, VERTEX_FLAGS)); },
			_error_data_corrupted},
		{"no permutations", [](sample_geometry &, sample_model &m) { m.permutations.clear(); }, none,
			_error_data_corrupted},
		{"a vertex flag short", [](sample_geometry &, sample_model &m) { m.vertex_flags.pop_back(); }, none,
			_error_data_corrupted},
		{"more materials than a permutation holds",
			[](sample_geometry &g, sample_model &)
			{ g.materials.resize(MAXIMUM_MATERIALS_PER_MODEL_PERMUTATION + 1, g.materials[0]); },
			none, _error_data_corrupted},
		{"damaged geometry", [](sample_geometry &g, sample_model &) { g.surfaces[0].corners[0].vertex_index = 99; },
			none, _error_data_corrupted},
		{"no geometry", [](sample_geometry &, sample_model &m) { m.geometry_tag = four_cc("none"); }, none,
			_error_file_system_open},
	};

	int n = 0;
	for (const damaged_model &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Fresh names for each case, so no tag or lookup of an earlier case is met again.
		std::string geometry_name = "geometry " + std::to_string(n), model_name = "model " + std::to_string(n);
		++n;
		sample_geometry geometry = make_sample_hut_geometry(hut_reference_tag());
		sample_model model = make_sample_hut_model(subgroup_tag_from_name(geometry_name.c_str()), geometry);
		// The geometry edit comes after the model was built from it, so the model keeps the counts
		// of the undamaged hut.
		c.edit(geometry, model);
		write_geometry(geometry_name.c_str(), write_geometry_tag_data(geometry));
		std::vector<uint8_t> data = write_model_tag_data(model);
		c.damage(data);
		// For a damaged geometry the model's own tag is intact, yet the model must be refused too.
		EXPECT_EQ(get_model_definition_index(write_model(model_name.c_str(), data)), NONE);
		EXPECT_EQ(get_pending_error(), c.expected);
		EXPECT_EQ(get_model_definition_count(), 0);
		clear_error();
	}
	// Cases count from 0, so 'model 11' is the twelfth and last one, whose geometry tag names
	// nothing.
	EXPECT_TRUE(logged("unable to get geometry 'none' for model model 11."));

	// A good model still gets index 0 after twelve refusals, so none of them used up a slot.
	EXPECT_EQ(get_model_definition_index(write_hut_model("hut")), 0);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(ModelDefinitions, DisposingTheMapFreesEveryModel)
{
	tag model_tag = write_hut_model("hut");
	EXPECT_EQ(get_model_definition_index(model_tag), 0);
	// A model keeps the index of its geometry, so both tables are emptied and set up again
	// together; clearing one alone would leave stale indexes.
	dispose_model_definitions_for_map();
	dispose_geometry_definitions_for_map();
	EXPECT_EQ(get_model_definition_count(), 0);
	initialize_model_definitions_for_new_map();
	initialize_geometry_definitions_for_new_map();
	int16_t index = get_model_definition_index(model_tag);
	// Index 0 again, and the cell read below shows that the model's data was loaded anew from its
	// tag.
	ASSERT_EQ(index, 0);
	EXPECT_EQ(get_model_cell(get_model_definition(index), 0)->flags, _model_cell_solid_flag);
}

class SampleHut : public ModelTagTest
{
  protected:
	SampleHut()
	{
		// Set in the constructor because gtest runs it before SetUp, so the flag is already false
		// when the fixture is set up.
		hut_art = false;
	}
};

TEST_F(SampleHut, TheSampleFoldersHutLoads)
{
	// The folder must exist before the lookup, since here the hut comes from its files and not
	// from tags the test writes.
	ASSERT_TRUE(build_sample_application_folder());
	int16_t index = get_model_definition_index(subgroup_tag_from_name(SAMPLE_HUT_NAME));
	ASSERT_NE(index, NONE);
	const model_definition *model = get_model_definition(index);
	const geometry_definition *geometry = get_geometry_definition(model->geometry_index);
	// Known figures of the sample hut: 12 surfaces and 2 permutations, reached through the
	// geometry index the model resolved.
	EXPECT_EQ(geometry->surface_count, 12);
	EXPECT_EQ(get_geometry_material(geometry, 0)->sequence_index, 0);
	EXPECT_EQ(model->model_permutation_count, 2);
	EXPECT_EQ(get_pending_error(), _error_none);
}
}
