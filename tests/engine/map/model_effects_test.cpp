// Model effects on a placed hut: fades, scales and material shades at the
// start, half way and the end; a zero duration; retargeting; an effect
// without end; an effect whose model went away; the map action told.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/mesh_fixture.h"

namespace
{
// Identifiers of the actions told of a finished effect. The callbacks are plain functions without
// context, so they write to static lists that each test must find empty.
std::vector<int32_t> &successes(void)
{
	static std::vector<int32_t> list;
	return list;
}

// Identifiers of the actions told that their effect could not start.
std::vector<int32_t> &errors(void)
{
	static std::vector<int32_t> list;
	return list;
}

// Places one hut on a flat map and installs callbacks that record what map actions are told. Time
// moves only when a test calls run.
class ModelEffectTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		sample_hut_tags hut = make_sample_hut_tags();
		for (const sample_tag &hut_tag : hut.tags())
			write_tag(
				hut_tag.group_tag, hut_tag.name, hut_tag.data, hut_tag.size, get_tag_group_version(hut_tag.group_tag));
		ASSERT_TRUE(open_map(new_map("effects", 2, 2)));
		definition = get_model_definition_index(subgroup_tag_from_name(SAMPLE_HUT_NAME));
		ASSERT_NE(definition, NONE);
		model = place();
		successes().clear();
		errors().clear();
		// Action 42 is the only one said to exist. Lambdas without captures are needed, as they
		// become plain function pointers.
		model_effect_procedures procedures = {[](int32_t identifier) { return identifier == 42; },
			[](int32_t identifier) { successes().push_back(identifier); },
			[](int32_t identifier) { errors().push_back(identifier); }, nullptr};
		set_model_effect_procedures(&procedures);
	}

	void TearDown() override
	{
		// The callbacks are removed before the map goes, so teardown cannot add to the lists.
		set_model_effect_procedures(nullptr);
		MeshTest::TearDown();
	}

	// Uses EXPECT because gtest's fatal assertions may only be used in functions that return void.
	int16_t place(int32_t x = 8192)
	{
		model_placement placement = {definition, 0, {x, 8192, 0}, 0x4000, -0x4000, int16_t(NONE)};
		int16_t index = new_model(&placement);
		EXPECT_NE(index, NONE);
		return index;
	}

	// A request that changes nothing but the permutation, to 1. Scale 512 is that of a newly
	// placed model, so the scale stays put unless a test sets another end scale.
	static model_effect_request request(uint16_t flags, int16_t duration)
	{
		model_effect_request r = {};
		r.flags = flags;
		r.duration = duration;
		r.final_permutation = 1;
		r.start_permutation = NONE;
		r.material = int16_t(NONE);
		r.start_scale = r.end_scale = 512;
		return r;
	}

	// Takes the request by value so that a temporary can be passed where the engine call wants an
	// address.
	static bool start(int16_t model_index, int32_t action, model_effect_request r)
	{
		return start_model_effect(model_index, action, &r);
	}

	static void run(int32_t ticks)
	{
		for (int32_t t = 0; t < ticks; ++t) update_model_effects();
	}

	int16_t definition = int16_t(NONE);
	int16_t model = int16_t(NONE);
};

TEST_F(ModelEffectTest, FadesAndScalesRunOverTheDuration)
{
	struct effect_case
	{
		const char *name;
		uint16_t flags;
		// First fade shade and scale after 30 of 60 ticks, then at the end.
		uint16_t half_shade, end_shade;
		int16_t half_scale, end_scale;
	};
	// Half way a shade is 0xFFFF x 30 / 60 = 0x7FFF, rounded down, and fading in counts down from
	// 0xFFFF. The scale goes from 512 to 1024 and is 768 half way.
	const effect_case cases[] = {
		{"fade in", _model_effect_fade_in_flag, 0xFFFF - 0x7FFF, 0, 512, 512},
		{"fade out", _model_effect_fade_out_flag, 0x7FFF, 0xFFFF, 512, 512},
		{"scale", _model_effect_scale_flag, 0, 0, 768, 1024},
	};
	for (const effect_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		model_data *hut = get_model_data(model);
		// Each case ends on permutation 1, so the hut is put back to 0 or the next cross-fade
		// would have nothing to cross.
		hut->permutation = hut->fade_permutation = 0;
		hut->first_fade_shade = 0;
		model_effect_request r = request(c.flags, 60);
		// Set in every case, but it counts only with the scale flag; the two fades must stay at
		// 512.
		r.end_scale = 1024;
		ASSERT_TRUE(start_model_effect(model, 42, &r));
		// The cross-fade is to the final permutation.
		EXPECT_EQ(hut->permutation, 0);
		EXPECT_EQ(hut->fade_permutation, 1);
		run(30);
		// The second shade carries the cross-fade between the permutations and runs in all three
		// cases.
		EXPECT_EQ(hut->second_fade_shade, 0x7FFF);
		EXPECT_EQ(hut->first_fade_shade, c.half_shade);
		EXPECT_EQ(hut->scale.x, c.half_scale);
		EXPECT_EQ(hut->scale.z, c.half_scale);
		run(30);
		EXPECT_EQ(find_model_effect(model), NONE);
		EXPECT_EQ(hut->first_fade_shade, c.end_shade);
		// At the end both permutations are the final one and the cross-fade shade returns to 0, so
		// the model is left in a settled state.
		EXPECT_EQ(hut->second_fade_shade, 0);
		EXPECT_EQ(hut->permutation, 1);
		EXPECT_EQ(hut->fade_permutation, 1);
		EXPECT_EQ(hut->scale.y, c.end_scale);
		// A scaled model's placement matrix follows its scale.
		EXPECT_EQ(hut->matrix.m[0], c.end_scale);
		// Told exactly once, at the tick that completes the effect.
		EXPECT_EQ(successes(), std::vector<int32_t>{42});
		successes().clear();
		hut->scale = {512, 512, 512};
	}
}

TEST_F(ModelEffectTest, AZeroDurationSettlesAtTheFirstTickAndAMaterialFades)
{
	model_effect_request r = request(_model_effect_fade_out_flag, 0);
	r.material = 1;
	r.last_shade = int16_t(uint16_t(40000)); // the request carries the unsigned shade in a short
	ASSERT_TRUE(start_model_effect(model, NONE, &r));
	// With no duration there is nothing to divide the elapsed time by, so the first tick goes
	// straight to the end values.
	run(1);
	EXPECT_EQ(find_model_effect(model), NONE);
	EXPECT_EQ(get_model_data(model)->first_fade_shade, 0xFFFF);
	// The short holds 40000 - 65536 = -25536; read back as unsigned it is 40000 again.
	EXPECT_EQ(get_model_surface_frame(model, 1), 40000);
	EXPECT_TRUE(successes().empty());

	// Clears the shade left by the first effect, so this one runs from 0 to 1000 and is at 500
	// after 5 of 10 ticks. Material 0 must not follow.
	set_model_surface_frame(model, 1, 0);
	r = request(0, 10);
	r.material = 1;
	r.last_shade = 1000;
	ASSERT_TRUE(start_model_effect(model, NONE, &r));
	run(5);
	EXPECT_EQ(get_model_surface_frame(model, 1), 500);
	EXPECT_EQ(get_model_surface_frame(model, 0), 0);
}

TEST_F(ModelEffectTest, RetargetingTurnsTheCrossFadeBack)
{
	ASSERT_TRUE(start(model, NONE, request(0, 60)));
	run(30);
	model_effect_request again = request(_model_effect_retarget_flag, 60);
	again.final_permutation = 0;
	// False although it worked: no new effect is made, the running one is changed instead.
	EXPECT_FALSE(start_model_effect(model, NONE, &again));
	const model_effect_data *effect = get_model_effect(find_model_effect(model));
	EXPECT_EQ(effect->elapsed, 30);
	EXPECT_EQ(effect->final_permutation, 0);
	// The two permutations have traded places, so the fade heads back to 0 from where it stood.
	EXPECT_EQ(get_model_data(model)->permutation, 1);
	EXPECT_EQ(get_model_data(model)->fade_permutation, 0);
	// Without a final permutation nothing changes.
	again.final_permutation = NONE;
	EXPECT_FALSE(start_model_effect(model, NONE, &again));
	EXPECT_EQ(effect->final_permutation, 0);
}

TEST_F(ModelEffectTest, AnEffectWithoutEndKeepsTurning)
{
	// A duration of NONE means without end; it is the one negative value accepted.
	model_effect_request r = request(0, int16_t(NONE));
	r.facing_rate = 100;
	angle facing = get_model_data(model)->facing;
	ASSERT_TRUE(start_model_effect(model, NONE, &r));
	run(1000);
	EXPECT_NE(find_model_effect(model), NONE);
	// The facing turns by 100 at each tick. The sum of 100000 is cast so that it wraps in the same
	// way as the stored angle.
	EXPECT_EQ(get_model_data(model)->facing, angle(facing + 100 * 1000));
	// Its forward vector turned with it.
	fixed_matrix3d rotation;
	// The elevation is the one given in place(); the forward vector depends on both angles.
	build_rotation_matrix(&rotation, get_model_data(model)->facing, angle(-0x4000));
	EXPECT_EQ(get_model_data(model)->forward.x, rotation.m[0]);

	// Any other negative duration is refused and reported.
	r.duration = -5;
	EXPECT_FALSE(start_model_effect(model, 42, &r));
	EXPECT_EQ(errors(), std::vector<int32_t>{42});
}

TEST_F(ModelEffectTest, AnEffectWhoseModelWentAwayStops)
{
	model_effect_request r = request(_model_effect_scale_flag, 60);
	r.end_scale = 2048;
	ASSERT_TRUE(start_model_effect(model, 42, &r));
	run(10);
	delete_model(model);
	// Another model takes the slot.
	int16_t other = place(12288);
	// The rest of the test depends on the new hut reusing the index, since an effect that looked
	// at the index alone would go on scaling the wrong model.
	ASSERT_EQ(other, model);
	run(20);
	// After 10 of 60 ticks the first hut had grown to 512 + 1536 / 6 = 768; the new one must keep
	// its own 512.
	EXPECT_EQ(get_model_data(other)->scale.x, 512);
	EXPECT_EQ(get_model_effect_data_array()->actual_count, 0);
	// An effect that loses its model ends quietly and does not count as finished.
	EXPECT_TRUE(successes().empty());
}

TEST_F(ModelEffectTest, AFullPoolAndAMissingModelReportToTheAction)
{
	// One model may carry many effects at once, so a single hut is enough to fill the pool.
	for (int i = 0; i < MAXIMUM_MODEL_EFFECTS_PER_MAP; ++i) ASSERT_TRUE(start(model, NONE, request(0, 100)));
	EXPECT_FALSE(start(model, 42, request(0, 100)));
	// Empties the pool, so the next refusal comes from the missing model and not from lack of
	// room.
	initialize_model_effects_for_new_map();
	EXPECT_FALSE(start(int16_t(NONE), 42, request(0, 100)));
	// An action that does not exist is not told.
	EXPECT_FALSE(start(int16_t(NONE), 7, request(0, 100)));
	// One report for the full pool and one for the missing model.
	EXPECT_EQ(errors(), (std::vector<int32_t>{42, 42}));
}
} // namespace
