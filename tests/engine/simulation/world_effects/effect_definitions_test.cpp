// The effect definitions as stored: big-endian records written byte by byte
// here, loaded through the real loader with their references resolved; and
// the values no running effect could use, refused at load.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/simulation/local_effects_fixture.h"

namespace
{
// A big-endian record built field by field at the offsets of the format.
struct stored_record
{
	// Starts all zero, so any field a test does not put is stored as 0, not as NONE.
	explicit stored_record(size_t size) : bytes(size, 0)
	{
	}
	// Writes the highest byte first by shifting 24, 16, 8 and 0 bits, whatever the host's byte
	// order: 0x18000 becomes 00 01 80 00. The four bytes must fit in the size given at
	// construction. Returns the record so that calls can be chained.
	stored_record &put32(size_t offset, uint32_t value)
	{
		for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
		return *this;
	}
	// Negative values are passed as their unsigned bit pattern: -5 is 0xFFFB and is stored as FF
	// FB.
	stored_record &put16(size_t offset, uint16_t value)
	{
		bytes[offset] = uint8_t(value >> 8);
		bytes[offset + 1] = uint8_t(value);
		return *this;
	}
	std::vector<uint8_t> bytes;
};

// Fixture that stores hand-made records as local tags. Building them from plain offsets, not from
// the structs, means an error in a layout table cannot cancel itself out between writing and
// reading.
class EffectDefinitionsTest : public LocalEffectsTest
{
  protected:
	// Returns the tag of the stored record, so the result can be put straight into another record
	// that refers to it.
	static tag write(tag group_tag, const char *name, const stored_record &record)
	{
		sample_tag sample = {group_tag, name, record.bytes.data(), int32_t(record.bytes.size()), int16_t(NONE)};
		EXPECT_NE(write_sample_local_tag(&sample), NONE);
		return subgroup_tag_from_name(name);
	}

	// The frequency is a parameter because it decides whether the record loads: 0 and 256 are
	// accepted here, -1 and 70000 refused.
	static stored_record cylindrical(int32_t frequency)
	{
		// The model is at offset 0 and its parameters begin at 4, so "4 + 12" is offset 12 within
		// the parameters.
		stored_record record(64);
		record.put16(0, _local_physics_cylindrical)
			.put16(4 + 4, uint16_t(-5)) // angular acceleration
			.put16(4 + 6, 700) // initial angular velocity
			.put16(4 + 8, 40000) // angular velocity range (unsigned)
			.put16(4 + 10, 64) // vertical amplitude
			.put32(4 + 12, uint32_t(frequency))
			.put32(4 + 16, 0x18000) // radial velocity
			.put32(4 + 20, uint32_t(-0x2000)); // vertical acceleration
		return record;
	}

	// A group that loads as it stands. Tests pass a stored physics tag, one that was never stored,
	// or NONE, and overwrite single fields to spoil it.
	static stored_record sparks_group(tag physics_tag)
	{
		stored_record record(128);
		record.put32(0, _local_projectile_group_has_lifetime_flag | _local_projectile_group_reflected_flag)
			.put32(4, subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME))
			.put32(8, physics_tag)
			.put16(12, 1) // walking
			.put16(14, uint16_t(NONE))
			.put16(16, 200)
			.put16(24, 9) // count
			.put16(26, 3)
			.put32(28, 300) // radius
			.put32(36, 45) // lifetime
			.put16(44, _local_projectile_fade_out_over_lifetime)
			.put16(46, 128) // height
			.put32(56, 1000) // group lifetime
			.put16(78, 17); // ending height scale at the end
		return record;
	}
};

TEST_F(EffectDefinitionsTest, EveryLayoutMeasuresItsRecord)
{
	// The walker halts when a layout does not cover exactly its record.
	byte_swap_data("ligh", nullptr, SIZEOF_STRUCT_LIGHTNING_DEFINITION, 1, lightning_definition_bs_data);
	// With null data there is nothing to swap, so these calls serve only to measure the layouts.
	byte_swap_data("phys", nullptr, SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION, 1, local_physics_definition_bs_data);
	byte_swap_data(
		"lpgr", nullptr, SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DEFINITION, 1, local_projectile_group_definition_bs_data);
	// Every model's parameters fill the same two blocks, so each model's layout must cover that
	// size, however few fields the model uses.
	for (int16_t model = 0; model < NUMBER_OF_LOCAL_PHYSICS_MODELS; ++model)
		byte_swap_data("model", nullptr, 2 * SIZEOF_PHYSICS_PARAM_BLOCK, 1, get_local_physics_parameter_bs_data(model));
	// One past the last model there is no layout, and the answer is null rather than a
	// neighbouring table.
	EXPECT_EQ(get_local_physics_parameter_bs_data(NUMBER_OF_LOCAL_PHYSICS_MODELS), nullptr);
}

TEST_F(EffectDefinitionsTest, StoredGroupAndPhysicsLoadWithTheirReferences)
{
	// The physics is stored first because the group names it by tag. Only the group is loaded
	// explicitly; loading it must bring in the physics as well.
	tag physics_tag = write(LOCAL_PHYSICS_DEFINITION_GROUP_TAG, "stored swirl", cylindrical(256));
	tag group_tag = write(LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, "stored sparks", sparks_group(physics_tag));
	int32_t index = load_local_projectile_group_definition(group_tag);
	ASSERT_NE(index, NONE);
	EXPECT_EQ(get_pending_error(), _error_none);
	const local_projectile_group_definition *group = get_local_projectile_group_definition(index);
	EXPECT_EQ(
		group->flags, uint32_t(_local_projectile_group_has_lifetime_flag | _local_projectile_group_reflected_flag));
	EXPECT_EQ(group->sequence, 1);
	EXPECT_EQ(group->decal_sequence, NONE);
	EXPECT_EQ(group->scale, 200);
	EXPECT_EQ(group->count, 9);
	EXPECT_EQ(group->count_range, 3);
	EXPECT_EQ(group->radius, 300);
	EXPECT_EQ(group->lifetime, 45);
	EXPECT_EQ(group->fade_mode, _local_projectile_fade_out_over_lifetime);
	EXPECT_EQ(group->height, 128);
	EXPECT_EQ(group->group_lifetime, 1000);
	EXPECT_EQ(group->ending_height_scale[1], 17);
	// Asks for the same reference by its tag: the group must hold this very index, and its
	// collection index must be the one the reference resolved to.
	int16_t reference = load_collection_reference(subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME));
	EXPECT_EQ(group->collection_reference_index, reference);
	EXPECT_EQ(group->collection_index, get_collection_reference_definition(reference)->collection_index);
	EXPECT_EQ(group->unused_124, NONE);

	ASSERT_NE(group->physics_index, NONE);
	const local_physics_definition *physics = get_local_physics_definition(group->physics_index);
	EXPECT_EQ(physics->model, _local_physics_cylindrical);
	EXPECT_EQ(physics->cylindrical.angular_acceleration, -5);
	EXPECT_EQ(physics->cylindrical.initial_angular_velocity, 700);
	// Above the int16_t range: read as signed, the stored 40000 would come out as -25536.
	EXPECT_EQ(physics->cylindrical.angular_velocity_range, 40000);
	EXPECT_EQ(physics->cylindrical.vertical_amplitude, 64);
	EXPECT_EQ(physics->cylindrical.vertical_frequency, 256);
	EXPECT_EQ(physics->cylindrical.radial_velocity, 0x18000);
	EXPECT_EQ(physics->cylindrical.vertical_acceleration, -0x2000);
}

TEST_F(EffectDefinitionsTest, GroupsWithoutUsablePhysicsLoadStill)
{
	// No physics tag: the particles never move. A missing one: reported, and
	// the group loads without physics.
	local_projectile_group_definition group = still_group();
	int32_t unmoving = load_group("unmoving", group);
	ASSERT_NE(unmoving, NONE);
	EXPECT_EQ(get_local_projectile_group_definition(unmoving)->physics_index, NONE);

	// Makes the tag only; nothing is stored under it, so the lookup of the physics fails.
	tag missing = subgroup_tag_from_name("no such physics");
	tag group_tag = write(LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, "lost physics", sparks_group(missing));
	int32_t lost = load_local_projectile_group_definition(group_tag);
	ASSERT_NE(lost, NONE);
	EXPECT_EQ(get_local_projectile_group_definition(lost)->physics_index, NONE);
	// A pending error does not mean the load failed: the index above is valid. A caller has to
	// look at the index to tell a refusal from a reported problem.
	EXPECT_NE(get_pending_error(), _error_none);
}

TEST_F(EffectDefinitionsTest, ValuesNoEffectCouldRunAreRefusedAtLoad)
{
	struct case_row
	{
		const char *name;
		stored_record physics;
	};
	stored_record unknown_model(64);
	// The rest of the record stays zero, so the unknown model number is the only thing to refuse.
	unknown_model.put16(0, 7);
	stored_record spring(64);
	// The spring keeps its frequency at offset 8 of the parameters, not 12 as the cylindrical
	// model does. 65537 is one above the highest accepted value; the next record sits exactly on
	// it.
	spring.put16(0, _local_physics_spherical_spring).put32(4 + 8, 65537);
	stored_record fastest(64);
	fastest.put16(0, _local_physics_spherical_spring).put32(4 + 8, 65536);
	const case_row refused[] = {{"unknown model", unknown_model}, {"too frequent", cylindrical(70000)},
		{"negative frequency", cylindrical(-1)}, {"spring too frequent", spring}};
	for (const case_row &row : refused)
	{
		clear_error();
		tag physics_tag = write(LOCAL_PHYSICS_DEFINITION_GROUP_TAG, row.name, row.physics);
		EXPECT_EQ(load_local_physics_definition(physics_tag), NONE) << row.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << row.name;
		// A refused definition must not keep its place in the group, or later loads would find a
		// half-made entry. The count is checked after every row, so one leftover is traced to its
		// row.
		EXPECT_EQ(get_local_physics_definition_group()->count, 0) << row.name;
	}
	clear_error();
	EXPECT_NE(load_local_physics_definition(write(LOCAL_PHYSICS_DEFINITION_GROUP_TAG, "fastest", fastest)), NONE);
	// Zero is the lower end of the accepted range, next to the refused -1.
	EXPECT_NE(load_local_physics_definition(write(LOCAL_PHYSICS_DEFINITION_GROUP_TAG, "still", cylindrical(0))), NONE);
	EXPECT_EQ(get_pending_error(), _error_none);

	// Groups: a sequence the collection lacks, none at all, and particles
	// that would converge in no time.
	stored_record beyond = sparks_group(tag(NONE));
	// Offset 12 is the group's sequence. Both sequence cases use no physics tag, so the physics
	// cannot be the cause of the refusal.
	beyond.put16(12, 40);
	stored_record without = sparks_group(tag(NONE));
	without.put16(12, uint16_t(NONE));
	// A converging physics with zero parameters. It is paired with a group lifetime of 0 at offset
	// 36, while the group's sequence stays valid, so the combination is what gets refused.
	stored_record converging_physics(64);
	converging_physics.put16(0, _local_physics_converging);
	tag converging = write(LOCAL_PHYSICS_DEFINITION_GROUP_TAG, "converging", converging_physics);
	stored_record instant = sparks_group(converging);
	instant.put32(36, 0);
	const std::pair<const char *, stored_record *> groups[] = {
		{"beyond", &beyond}, {"without", &without}, {"instant", &instant}};
	for (const auto &[name, record] : groups)
	{
		// Errors stay pending until cleared; without this, the check below could pass on the error
		// of the row before.
		clear_error();
		EXPECT_EQ(
			load_local_projectile_group_definition(write(LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, name, *record)),
			NONE)
			<< name;
		EXPECT_NE(get_pending_error(), _error_none) << name;
	}
	EXPECT_EQ(get_local_projectile_group_definition_group()->count, 0);
}

TEST_F(EffectDefinitionsTest, LightningLoadsWithItsDefaultsAndEveryBadSequenceIsReported)
{
	// The definitions are set up once and then for the map, in that order, before any lightning is
	// loaded; the dispose call at the end releases the per-map part.
	initialize_lightning_definitions();
	initialize_lightning_definitions_for_new_map();
	const lightning_definition *defaults = get_default_lightning_definition();
	EXPECT_EQ(defaults->hold_ticks, 90);
	EXPECT_EQ(defaults->velocity, 102);
	EXPECT_EQ(defaults->branch_angle_spread, 12743);
	EXPECT_EQ(defaults->bolt_count, 1);

	// The three sequences sit side by side at offsets 20, 22 and 24. The first two exist in the
	// collection, so only the third can raise the error expected below.
	stored_record bolt(64);
	bolt.put32(0, _lightning_has_finite_length_flag)
		.put32(4, subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME))
		.put32(16, 2560)
		.put16(20, 0)
		.put16(22, 1)
		.put16(24, 9) // no such sequence
		.put16(26, 102)
		.put16(56, 3);
	int32_t index = load_lightning_definition(write(LIGHTNING_DEFINITION_GROUP_TAG, "bolt", bolt));
	// Unlike a projectile group, a lightning with a sequence its collection lacks still loads; the
	// bad sequence is only reported through the pending error.
	ASSERT_NE(index, NONE);
	const lightning_definition *lightning = get_lightning_definition(index);
	EXPECT_EQ(lightning->length, 2560);
	EXPECT_EQ(lightning->sequences[1], 1);
	EXPECT_EQ(lightning->velocity, 102);
	EXPECT_EQ(lightning->bolt_count, 3);
	int16_t reference = load_collection_reference(subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME));
	EXPECT_EQ(lightning->collection_reference_index, reference);
	// The colour table is not stored in the record: it is taken from the first shading table of
	// the resolved collection reference.
	EXPECT_EQ(lightning->color_table_index, get_collection_reference_definition(reference)->shading_table_indexes[0]);
	EXPECT_NE(get_pending_error(), _error_none);
	dispose_lightning_definitions_for_map();
}
} // namespace
