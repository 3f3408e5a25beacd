// Model animations on a small flat map: how each playing mode steps through
// its frames with its start and end events, frames that share a model, a
// random start, the shadow maps under an animation, and damaged 'anim' tags
// refused.
#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <utility>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/models.h"
#include "engine/map/mesh_fixture.h"

namespace
{
constexpr int16_t START_EVENT = 0; // the run-time marker of a given event

// The event procedure is a plain function with no context argument, so it and the tests meet in
// this one list. It outlives each test; whoever reads it clears it before the next step.
std::vector<std::pair<int16_t, int16_t>> &heard_events(void)
{
	static std::vector<std::pair<int16_t, int16_t>> events;
	return events;
}

void hear_event(int16_t animation, int16_t marker)
{
	heard_events().push_back({animation, marker});
}

// Writes the hut's tags and a copy of its model, opens a flat map and listens for animation
// events. Tests then build a definition, load it through a tag and place it.
class ModelAnimationTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		sample_hut_tags hut = make_sample_hut_tags();
		for (const sample_tag &hut_tag : hut.tags())
			write_tag(
				hut_tag.group_tag, hut_tag.name, hut_tag.data, hut_tag.size, get_tag_group_version(hut_tag.group_tag));
		// A second model of the same geometry.
		write_tag(MODEL_DEFINITION_GROUP_TAG, "other hut", hut.model.data(), int32_t(hut.model.size()),
			MODEL_DEFINITION_VERSION);
		ASSERT_TRUE(open_map(new_map("animated", 2, 2)));
		// The list is static and may still hold events from the test before, so it is emptied
		// before the procedure is set.
		heard_events().clear();
		set_model_animation_event_procedure(hear_event);
	}

	void TearDown() override
	{
		// Removed before the base fixture takes the map down, so nothing is recorded during
		// teardown or in later fixtures.
		set_model_animation_event_procedure(nullptr);
		MeshTest::TearDown();
	}

	// Sends the definition through its stored tag form instead of handing it over directly, so the
	// loader's checks run on real bytes. Returns NONE when the loader refuses the tag.
	static int16_t load_animation(
		const char *name, const model_animation_definition &animation, const std::vector<uint8_t> &shadow_maps = {})
	{
		std::vector<uint8_t> data = write_model_animation_tag_data(animation, shadow_maps);
		write_tag(MODEL_ANIMATION_DEFINITION_GROUP_TAG, name, data.data(), int32_t(data.size()),
			MODEL_ANIMATION_DEFINITION_VERSION);
		return get_model_animation_definition_index(subgroup_tag_from_name(name));
	}

	static model_animation_definition animation_of(int16_t frames, uint32_t flags, int16_t ticks_per_frame = 0)
	{
		model_animation_definition animation =
			make_sample_model_animation(subgroup_tag_from_name(SAMPLE_HUT_NAME), frames);
		animation.flags = flags;
		animation.ticks_per_frame = ticks_per_frame;
		// Both events are set in every animation, yet the listener hears the run-time marker 0 for
		// the start event and not this 7.
		animation.start_event = 7;
		animation.end_event = 8;
		return animation;
	}

	// Returns the animation's index, or NONE if it could not be placed. The default spot is cell
	// (16, 16), well inside the 64 by 64 map.
	static int16_t place(int16_t definition, world_point3d location = {8192, 8192, 0})
	{
		new_model_animation_data request = {};
		request.definition = definition;
		request.location.location = location;
		request.location.elevation = -0x4000;
		return new_model_animation(&request);
	}
};

TEST_F(ModelAnimationTest, EachModePlaysItsFramesAndEvents)
{
	struct mode_case
	{
		const char *name;
		uint32_t flags;
		int16_t ticks_per_frame;
		// The frame after each tick, and (tick, marker) of each event after the start.
		std::vector<int16_t> frames;
		// Ticks count from 1. The start event heard on placing is checked separately and is not in
		// this list.
		std::vector<std::pair<int32_t, int16_t>> events;
		bool stops;
	};
	const uint32_t running = _model_animation_starts_running_flag;
	// All cases have three frames and begin on frame 0. Back and forth shows an end frame for one
	// more tick as it turns, at ticks 3 and 6, and that is when the start event sounds again. With
	// two ticks a frame each frame lasts 3 ticks, so the loop wraps at tick 3 x 3 = 9.
	const mode_case cases[] = {
		{"once", running, 0, {1, 2, 2, 2}, {}, true},
		{"loop", running | _model_animation_loops_flag, 0, {1, 2, 0, 1, 2, 0}, {{3, START_EVENT}, {6, START_EVENT}},
			false},
		{"back and forth", running | _model_animation_back_and_forth_flag, 0, {1, 2, 2, 1, 0, 0, 1},
			{{3, START_EVENT}, {6, START_EVENT}}, false},
		// A frame shows for its ticks plus one.
		{"two ticks a frame", running | _model_animation_loops_flag, 2, {0, 0, 1, 1, 1, 2, 2, 2, 0}, {{9, 0}}, false},
	};
	for (const mode_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Puts the animations back to the state of a new map, so one case cannot affect the next.
		initialize_model_animations_for_new_map();
		int16_t definition = load_animation(c.name, animation_of(3, c.flags, c.ticks_per_frame));
		ASSERT_NE(definition, NONE);
		heard_events().clear();
		int16_t index = place(definition);
		ASSERT_NE(index, NONE);
		// The pointer is read again after every tick below, so the record must stay in place until
		// the animation is deleted.
		const model_animation_data *animation = get_model_animation(index);
		EXPECT_EQ(animation->frame, 0);
		ASSERT_NE(animation->frame_model, NONE);
		// A running animation starts with its start event.
		ASSERT_EQ(heard_events(), (std::vector<std::pair<int16_t, int16_t>>{{index, START_EVENT}}));
		// Only events caused by ticks may enter the list gathered below.
		heard_events().clear();

		std::vector<int16_t> frames;
		std::vector<std::pair<int32_t, int16_t>> events;
		for (size_t tick = 1; tick <= c.frames.size(); ++tick)
		{
			update_model_animations();
			frames.push_back(animation->frame);
			for (auto [who, marker] : heard_events())
			{
				EXPECT_EQ(who, index);
				events.push_back({int32_t(tick), marker});
			}
			heard_events().clear();
			// Every tick must leave a placed model, also the ones where the animation wraps, turns
			// or stops.
			ASSERT_NE(animation->frame_model, NONE) << tick;
		}
		EXPECT_EQ(frames, c.frames);
		EXPECT_EQ(events, c.events);
		EXPECT_EQ(animation->state == _model_animation_stopped, c.stops);
		delete_model_animation(index);
	}
}

// Frames of the same model change only the permutation of the placed model;
// a frame of another model replaces it.
TEST_F(ModelAnimationTest, FramesOfOneModelKeepItsPlacedModel)
{
	model_animation_definition animation = animation_of(3, _model_animation_starts_running_flag);
	// Frames 0 and 1 keep the hut. The other hut has the same bytes under another name, so only
	// its definition index tells the two apart.
	animation.frames[2].model_tag = subgroup_tag_from_name("other hut");
	int16_t definition = load_animation("mixed", animation);
	ASSERT_NE(definition, NONE);
	int16_t index = place(definition);
	const model_animation_data *running = get_model_animation(index);
	int16_t first = running->frame_model;
	EXPECT_EQ(get_model_data(first)->permutation, 0);
	// The link runs both ways: the model holds its animation's index, and the animation can be
	// found from the model.
	EXPECT_EQ(get_model_data(first)->model_animation, index);
	EXPECT_EQ(find_model_animation_by_model(first), index);

	update_model_animations();
	EXPECT_EQ(running->frame_model, first);
	EXPECT_EQ(get_model_data(first)->permutation, 1);
	// Both permutations move together, so a frame change is a hard switch with no cross-fade
	// between the two.
	EXPECT_EQ(get_model_data(first)->fade_permutation, 1);

	update_model_animations();
	ASSERT_NE(running->frame_model, NONE);
	// The definition is compared and not the model index, because the replacement may be given the
	// slot just freed.
	EXPECT_EQ(get_model_data(running->frame_model)->definition,
		get_model_definition_index(subgroup_tag_from_name("other hut")));
	// Stopped animations keep their frame model.
	update_model_animations();
	EXPECT_EQ(running->state, _model_animation_stopped);
	EXPECT_NE(running->frame_model, NONE);
}

TEST_F(ModelAnimationTest, ARandomStartShowsAFrameButNeverTheLast)
{
	int16_t definition =
		load_animation("random", animation_of(4, _model_animation_random_start_flag | _model_animation_loops_flag));
	ASSERT_NE(definition, NONE);
	std::vector<int32_t> seen(4, 0);
	for (uint32_t seed = 1; seed <= 60; ++seed)
	{
		// The frame is drawn while placing, so the seed is set before it. Fixed seeds make the 60
		// draws the same on each run.
		set_random_seed(seed * 7919u);
		int16_t index = place(definition);
		ASSERT_NE(index, NONE);
		const model_animation_data *animation = get_model_animation(index);
		ASSERT_GE(animation->frame, 0);
		// Of frames 0 to 3 the last is excluded, so the highest start is 2.
		ASSERT_LT(animation->frame, 3);
		// The frame shows, and stepping on from it has a model to change.
		ASSERT_NE(animation->frame_model, NONE);
		seen[size_t(animation->frame)] += 1;
		// Without the starts-running flag the animation stands still until it is started. One tick
		// from frame 2 at most reaches frame 3, so the loop never wraps here and no start event is
		// due from wrapping.
		start_model_animation(index);
		update_model_animations();
		EXPECT_NE(animation->frame_model, NONE);
		// Deleted in each round so that the placements do not pile up.
		delete_model_animation(index);
	}
	EXPECT_EQ(seen[3], 0);
	for (int n = 0; n < 3; ++n) EXPECT_GT(seen[size_t(n)], 0) << n;
	// No event for a random start.
	EXPECT_TRUE(heard_events().empty());
}

// The landscape under an animation is saved when it is made; each frame's
// shadow darkens it, never lightening what was there.
TEST_F(ModelAnimationTest, ShadowMapsDarkenTheLandscapeUnderTheAnimation)
{
	model_animation_definition animation = animation_of(2, _model_animation_starts_running_flag);
	std::vector<uint8_t> maps = make_sample_model_animation_shadow_maps(animation);
	int16_t definition = load_animation("shadowed", animation, maps);
	ASSERT_NE(definition, NONE);
	const world_point3d location = {4096, 4096, 0};
	// A shadow pixel covers 64 world units, 8 to a cell side. The area begins 256 units before the
	// location, so x0 = y0 = (4096 - 256) / 64 = 60, and it spans pixels 60 to 75.
	int32_t x0 = (location.x - 256) >> 6, y0 = (location.y - 256) >> 6;
	std::vector<uint8_t> before;
	// Read before placing, as the baseline for both the saved copy and the darkening.
	for (int32_t r = 0; r < 16; ++r)
		for (int32_t k = 0; k < 16; ++k) before.push_back(get_mesh_shadow_pixel(x0 + k, y0 + r));

	int16_t index = place(definition, location);
	const model_animation_data *placed = get_model_animation(index);
	const uint8_t *saved = get_model_animation_saved_shadow_maps(index);
	ASSERT_NE(saved, nullptr);
	EXPECT_EQ(std::vector<uint8_t>(saved, saved + 256), before);
	// The record that saved games store holds no address of it.
	EXPECT_EQ(placed->saved_shadow_maps_slot, 0u);
	// The record is copied as raw bytes and searched at every byte offset, aligned or not, so an
	// address kept in any field would be found.
	std::vector<uint8_t> record(
		reinterpret_cast<const uint8_t *>(placed), reinterpret_cast<const uint8_t *>(placed) + sizeof(*placed));
	uintptr_t address = reinterpret_cast<uintptr_t>(saved);
	for (size_t at = 0; at + sizeof(address) <= record.size(); ++at)
		EXPECT_NE(std::memcmp(record.data() + at, &address, sizeof(address)), 0) << at;

	// Frame 1 is expected to be the darker of its own map and the original pixels, not of what
	// frame 0 left. Applying must therefore start from the saved pixels, or the shadows would add
	// up from frame to frame.
	for (int16_t frame : {int16_t(0), int16_t(1)})
	{
		set_model_animation_frame(index, frame);
		// The range is in cell rows, here the whole map.
		apply_model_animation_shadow_maps(0, get_mesh_height());
		for (int32_t r = 0; r < 16; ++r)
			for (int32_t k = 0; k < 16; ++k)
			{
				// Each frame's map is 16 x 16 = 256 bytes, stored one after the other.
				size_t n = size_t(r * 16 + k);
				EXPECT_EQ(get_mesh_shadow_pixel(x0 + k, y0 + r), std::min(before[n], maps[size_t(frame) * 256 + n]))
					<< frame << ": " << r << "," << k;
			}
	}
	// Rows away from the area leave it alone.
	set_model_animation_frame(index, 0);
	// The area lies in cell rows 7 to 9, so rows 60 to 64 miss it. The pixel still shows frame 1,
	// hence the offset of 256, although frame 0 is now set.
	apply_model_animation_shadow_maps(60, 64);
	EXPECT_EQ(get_mesh_shadow_pixel(x0 + 8, y0 + 8), std::min(before[8 * 16 + 8], maps[256 + 8 * 16 + 8]));
}

TEST_F(ModelAnimationTest, DamagedTagsAreRefused)
{
	struct damage_case
	{
		const char *name;
		// Changes the definition or the map bytes before they are stored, so the tag is well
		// formed apart from the one damage.
		std::function<void(model_animation_definition &, std::vector<uint8_t> &)> damage;
		// False for the missing model, whose error is not compared because it is not a data
		// corruption.
		bool data_corrupted;
	};
	const damage_case cases[] = {
		{"31 frames", [](auto &a, auto &) { a.number_of_frames = 31; }, true},
		{"negative frame count", [](auto &a, auto &) { a.number_of_frames = -1; }, true},
		{"stride below width", [](auto &a, auto &) { a.shadow_map_stride = 8; }, true},
		{"maps too small", [](auto &, auto &m) { m.resize(m.size() - 1); }, true},
		{"negative height", [](auto &a, auto &) { a.shadow_map_height = -16; }, true},
		{"a frame's model missing", [](auto &a, auto &) { a.frames[1].model_tag = four_cc("gone"); }, false},
	};
	for (const damage_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// All cases use the name 'damaged', so what was remembered for the previous case is
		// dropped first.
		initialize_model_animations_for_new_map();
		model_animation_definition animation = animation_of(2, 0);
		std::vector<uint8_t> maps = make_sample_model_animation_shadow_maps(animation);
		c.damage(animation, maps);
		EXPECT_EQ(load_animation("damaged", animation, maps), NONE);
		if (c.data_corrupted)
		{
			EXPECT_EQ(get_pending_error(), _error_data_corrupted);
		}
		// Runs for every case, or the error of one could pass for the error of the next.
		clear_error();
	}

	// Shadow maps said to lie past the tag's end.
	initialize_model_animations_for_new_map();
	model_animation_definition animation = animation_of(2, 0);
	std::vector<uint8_t> data =
		write_model_animation_tag_data(animation, make_sample_model_animation_shadow_maps(animation));
	// Cut after storing, so the header still promises two full maps of 256 bytes, 512 in all,
	// while the last 100 bytes are gone.
	data.resize(data.size() - 100);
	write_tag(MODEL_ANIMATION_DEFINITION_GROUP_TAG, "cut", data.data(), int32_t(data.size()),
		MODEL_ANIMATION_DEFINITION_VERSION);
	EXPECT_EQ(get_model_animation_definition_index(subgroup_tag_from_name("cut")), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	clear_error();
}
} // namespace
