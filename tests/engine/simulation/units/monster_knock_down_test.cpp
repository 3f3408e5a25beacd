// How long a knocked-down unit lies on the sample map: (150 + random(210))
// ticks scaled by the down time of its vitality record, which is its body's
// object definition or, while it carries one, its artifact's. Both are written
// as tags and loaded back, so their stored layout is part of what is tested; a
// record stored before the down time existed (0 there) lies the standard time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/world.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
constexpr uint32_t LYING_SEED = 0x2468ACE1;

tag write_tag(tag group_tag, const std::string &name, int16_t version, const void *data, int32_t size)
{
	tag_index index = tag_file_create(group_tag, name.c_str(), version);
	if (index == NONE || !tag_file_write(&index, 0, size, data)) return tag(NONE);
	return tag_file_get_subgroup_tag(index);
}

class KnockDown : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && unit == NONE; ++i)
			if (get_monster_data_if_used(i)) unit = i;
		ASSERT_NE(unit, NONE);
		saved_body_definition = body()->definition;
	}

	void TearDown() override
	{
		if (unit != NONE && get_monster_data_if_used(unit))
		{
			body()->definition = saved_body_definition;
			get_monster_data(unit)->artifact_index = int16_t(NONE);
		}
		UnitGameTest::TearDown();
	}

	object_data *body(void)
	{
		return get_object(get_monster_data(unit)->object_index);
	}

	// The unit's own body definition stored again with the down time given.
	int32_t body_with_down_time(int16_t stored_scale)
	{
		object_definition definition = *get_object_definition(saved_body_definition);
		definition.down_time_scale = stored_scale;
		std::vector<uint8_t> bytes = write_object_definition_tag_data(definition);
		tag id = write_tag(OBJECT_DEFINITION_GROUP_TAG, "lying body " + std::to_string(stored_scale),
			OBJECT_DEFINITION_VERSION, bytes.data(), int32_t(bytes.size()));
		return id == tag(NONE) ? int32_t(NONE) : load_object_definition(id);
	}

	// A charm with the down time given, in the soldiers' collection.
	int32_t artifact_with_down_time(int32_t stored_scale)
	{
		artifact_definition artifact = *get_default_artifact_definition();
		artifact.restricted_monster_tag = tag(NONE);
		artifact.collection_tag =
			get_monster_definition(get_monster_data(unit)->monster_definition_index)->collection_tag;
		artifact.sequences[0] = 0;
		artifact.attack = *get_default_monster_attack();
		artifact.string_list_tag = 0;
		artifact.down_time_scale = stored_scale;
		byte_swap_data(
			"monster attack", &artifact.attack, sizeof(artifact.attack), 1, monster_attack_definition_bs_data);
		byte_swap_data("artifact", &artifact, sizeof(artifact), 1, artifact_definition_bs_data);
		tag id = write_tag(ARTIFACT_DEFINITION_GROUP_TAG, "lying charm " + std::to_string(stored_scale),
			ARTIFACT_DEFINITION_VERSION, &artifact, int32_t(sizeof(artifact)));
		return id == tag(NONE) ? int32_t(NONE) : load_artifact_definition(id);
	}

	// The unit falls, its fall ends, and the tick that lays it down draws its
	// lying time from the same random state each time.
	int16_t lying_ticks(void)
	{
		set_monster_action(unit, _monster_action_knocked_down, _monster_down_falling);
		monster_data *monster = get_monster_data(unit);
		monster->action_timer = 0;
		set_random_seed(LYING_SEED);
		update_monster_actions(unit);
		EXPECT_EQ(monster->action, _monster_action_knocked_down);
		EXPECT_EQ(monster->action_parameter, _monster_down_lying);
		return monster->action_timer;
	}

	int16_t unit = int16_t(NONE);
	int8_t saved_body_definition = 0;
};

TEST_F(KnockDown, TheDownTimeIsStoredBigEndianAfterTheDamageThreshold)
{
	object_definition definition = *get_default_object_definition();
	EXPECT_EQ(definition.down_time_scale, 0) << "the default record lies the standard time";
	definition.damage_threshold = 0x0102;
	definition.down_time_scale = 0x0180;
	std::vector<uint8_t> bytes = write_object_definition_tag_data(definition);
	ASSERT_EQ(bytes.size(), size_t(SIZEOF_STRUCT_OBJECT_DEFINITION));
	const uint8_t expected[4] = {0x01, 0x02, 0x01, 0x80};
	for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bytes[48 + i], expected[i]) << "byte " << 48 + i;
	for (size_t i = 52; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(KnockDown, ALyingUnitStaysDownAsLongAsItsVitalityRecordSays)
{
	const int32_t standard_body = body_with_down_time(int16_t(OBJECT_FACTOR_ONE));
	ASSERT_NE(standard_body, NONE);
	body()->definition = int8_t(standard_body);
	const int32_t standard = lying_ticks();
	ASSERT_GE(standard, 150);
	ASSERT_LT(standard, 360);

	struct row
	{
		const char *what;
		int16_t body_scale;
		bool carries_artifact;
		int32_t artifact_scale;
		int32_t expected_scale;
	};
	const row rows[] = {
		{"a body stored before the down time existed", 0, false, 0, 256},
		{"a body that gets up twice as fast", 128, false, 0, 128},
		{"a body that lies two and a half times as long", 640, false, 0, 640},
		{"the carried artifact's down time before the body's", 640, true, 64, 64},
		{"an artifact stored before the down time existed", 640, true, 0, 256},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		const int32_t body_definition = body_with_down_time(r.body_scale);
		ASSERT_NE(body_definition, NONE);
		body()->definition = int8_t(body_definition);
		int32_t artifact = int32_t(NONE);
		if (r.carries_artifact)
		{
			artifact = artifact_with_down_time(r.artifact_scale);
			ASSERT_NE(artifact, NONE);
		}
		get_monster_data(unit)->artifact_index = int16_t(artifact);
		EXPECT_EQ(lying_ticks(), standard * r.expected_scale / 256);
		get_monster_data(unit)->artifact_index = int16_t(NONE);
	}
}
} // namespace
