// Object shapes: starting sequences at their rates, stepping frames with their
// events, the timed transfers, views by angle and mirroring, key points, and
// sequences objects can't show.
#include <gtest/gtest.h>

#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/object_fixture.h"
#include "expect_fatal.h"

namespace
{
enum
{
	DANCE = 2,
	TURNING = 3,
	SHIMMER = 4,
	EMPTY = 5
};

class ObjectShapes : public ObjectTest
{
  protected:
	void SetUp() override
	{
		ObjectTest::SetUp();
		// The sample sprite with four more sequences: four frames of one
		// view (two ticks each, key frame 2, looping back to frame 1); eight
		// views of one frame, instance v showing view v; one frame with a
		// transfer that runs once; and one with no frames at all.
		sample_collection art = make_sample_sprite_collection();
		const int16_t still = int16_t(art.instances.size() - 1);
		sample_collection_sequence dance = {
			"dance", 0, 0x8000, 1, 4, {8 << 16, 0, 22 << 16}, {still, still, still, still}};
		dance.ticks_per_frame = 2;
		dance.key_frame = 2;
		dance.loop_frame = 1;
		sample_collection_sequence turning = {
			"turning", 0, 0x8000, 8, 1, {8 << 16, 0, 22 << 16}, {0, 1, 2, 3, 4, 5, 6, 7}};
		sample_collection_sequence shimmer = {"shimmer", 0, 0x8000, 1, 1, {8 << 16, 0, 22 << 16}, {still}};
		shimmer.transfer_mode = 5;
		shimmer.transfer_period = 10;
		sample_collection_sequence empty = {"empty", 0, 0x8000, 1, 0, {0, 0, 0}, {}};
		art.sequences.insert(art.sequences.end(), {dance, turning, shimmer, empty});
		std::vector<uint8_t> data = write_collection_tag_data(art);
		write_tag(COLLECTION_GROUP_TAG, "test art", data.data(), int32_t(data.size()), COLLECTION_DEFINITION_VERSION);
		collection = load_collection(subgroup_tag_from_name("test art"));
		ASSERT_NE(collection, NONE);
	}
};

TEST_F(ObjectShapes, FramesStepAtTheirRateAndReportKeyFramesAndEnds)
{
	struct step
	{
		int8_t frame;
		uint32_t events;
	};
	// Forwards: 0, 1, 2 (key), 3, then back to the loop frame 1 with the end.
	const step forwards[] = {{0, 0}, {1, 1}, {1, 0}, {2, 3}, {2, 0}, {3, 1}, {3, 0}, {1, 5}, {1, 0}, {2, 3}};
	// Backwards from 0: straight to the last frame with the end, then down.
	const step backwards[] = {{0, 0}, {3, 5}, {3, 0}, {2, 3}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {3, 5}};
	for (bool reverse : {false, true})
	{
		SCOPED_TRACE(reverse ? "backwards" : "forwards");
		int16_t object = place(2000, 2000, 0, NONE, reverse ? uint32_t(_object_animates_backwards_flag) : 0u);
		set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, 0);
		EXPECT_EQ(get_object(object)->ticks_per_frame, 2);
		EXPECT_EQ(get_object_sequence_length(object, _sequence_length_to_key_frame), 4);
		int call = 0;
		for (const step &s : reverse ? backwards : forwards)
		{
			animate_object(object);
			EXPECT_EQ(get_object(object)->frame, s.frame) << "call " << call;
			EXPECT_EQ(get_object(object)->flags & _object_animation_events_mask, s.events) << "call " << call;
			++call;
		}
	}
}

TEST_F(ObjectShapes, RatesOutsideASignedByteLeaveOneTickAFrame)
{
	struct rate_case
	{
		int32_t rate;
		int8_t ticks;
	};
	// The sequence's own speed is two ticks a frame.
	const rate_case cases[] = {
		{256, 2}, {512, 4}, {128, 1}, {64, 1}, {0, 1}, {256 * 63, 126}, {256 * 64, 1}, {256 * 100, 1}, {256 * 128, 1}};
	int16_t object = place(2000, 2000, 0, NONE);
	for (const rate_case &c : cases)
	{
		set_object_shape(object, DANCE, c.rate, 0, 0, _shape_restart_flag);
		EXPECT_EQ(get_object(object)->ticks_per_frame, c.ticks) << c.rate;
	}
	EXPECT_FATAL(set_object_shape(object, DANCE, -1, 0, 0, 0), "animation_rate>=0");
	EXPECT_FATAL(
		set_object_shape(object, DANCE, 256, 8, 1, 0), "transfer_mode>=0 && transfer_mode<NUMBER_OF_TRANSFER_MODES");
	EXPECT_FATAL(
		set_object_shape(object, DANCE, 256, 2, 0, 0), "transfer_mode==_transfer_mode_none \\|\\| transfer_period>0");
}

TEST_F(ObjectShapes, StartOptionsAndAnUnchangedSequenceKeepsItsFrame)
{
	int16_t object = place(2000, 2000, 0, NONE);
	set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, _shape_start_at_loop_frame_flag);
	EXPECT_EQ(get_object(object)->frame, 1);
	animate_object(object);
	animate_object(object);
	EXPECT_EQ(get_object(object)->frame, 2);
	// The same sequence again only resizes; a restart starts over.
	set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_EQ(get_object(object)->frame, 2);
	set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, _shape_restart_flag);
	EXPECT_EQ(get_object(object)->frame, 0);
	for (int i = 0; i < 50; ++i)
	{
		set_object_shape(object, TURNING, SHAPE_RATE_ONE, 0, 0, _shape_random_fixed_view_flag | _shape_restart_flag);
		ASSERT_GE(get_object(object)->fixed_view, 0);
		ASSERT_LT(get_object(object)->fixed_view, 8);
		set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, _shape_random_start_frame_flag | _shape_restart_flag);
		ASSERT_GE(get_object(object)->frame, 0);
		ASSERT_LT(get_object(object)->frame, 4);
	}
	// Hidden by a sequence of NONE; shown again unless it must stay hidden.
	set_object_shape(object, int16_t(NONE), SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_TRUE(get_object(object)->flags & _object_invisible_flag);
	set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_FALSE(get_object(object)->flags & _object_invisible_flag);
	get_object(object)->second_flags |= _object_stays_invisible_flag;
	set_object_shape(object, int16_t(NONE), SHAPE_RATE_ONE, 0, 0, 0);
	set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_TRUE(get_object(object)->flags & _object_invisible_flag);
}

TEST_F(ObjectShapes, ATransferThatRunsOnceCompletesThenShimmers)
{
	int16_t object = place(2000, 2000, 0, NONE);
	set_object_shape(object, SHIMMER, SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_EQ(get_object(object)->transfer_mode, _transfer_mode_runs_once);
	EXPECT_EQ(get_object(object)->transfer_period, 10);
	for (int i = 0; i < 10; ++i)
	{
		animate_object(object);
		ASSERT_EQ(get_object(object)->transfer_phase, i + 1);
		ASSERT_EQ(get_object(object)->flags & _object_transfer_completed_event, 0u);
	}
	animate_object(object);
	const object_data *shimmering = get_object(object);
	EXPECT_EQ(shimmering->transfer_mode, _transfer_mode_after_run_once);
	EXPECT_EQ(shimmering->transfer_period, ((object * 81) & 63) + 60);
	EXPECT_GE(shimmering->transfer_period, 60);
	EXPECT_LE(shimmering->transfer_period, 123);
	EXPECT_EQ(shimmering->transfer_phase, 0);
	EXPECT_TRUE(shimmering->flags & _object_transfer_completed_event);
	// Running to its end, it is not disturbed by a new shape.
	set_object_shape(object, DANCE, SHAPE_RATE_ONE, 1, 5, 0);
	EXPECT_EQ(get_object(object)->transfer_mode, _transfer_mode_after_run_once);

	// A held transfer stays at its end.
	int16_t held = place(2200, 2000, 0, NONE);
	set_object_shape(held, DANCE, SHAPE_RATE_ONE, _transfer_mode_holds_at_end, 3, 0);
	for (int i = 0; i < 8; ++i) animate_object(held);
	EXPECT_EQ(get_object(held)->transfer_phase, 3);
	object_view_data view = {};
	const world_point2d viewer = {0, 0};
	get_object_view(&view, &viewer, held);
	EXPECT_EQ(view.transfer_mode, _transfer_mode_holds_at_end);
	EXPECT_EQ(view.transfer_fraction, 0xFFFF);
}

TEST_F(ObjectShapes, ViewsFollowTheViewersAngleAndMirroring)
{
	struct view_case
	{
		int32_t viewer_x, viewer_y;
		angle facing;
		bool mirrored;
		int16_t view;
	};
	const view_case cases[] = {
		{1000, 0, 0, false, 0},
		{0, 1000, 0, false, 2},
		{-1000, 0, 0, false, 4},
		{0, -1000, 0, false, 6},
		{1000, 1000, 0, false, 1},
		// Half a view short of a whole turn rounds up, onto view 0.
		{1000, -200, 0, false, 0},
		{0, 1000, 0x4000, false, 0},
		{1000, 0, 0x4000, false, 6},
		{0, 1000, 0, true, 6},
		{1000, 1000, 0, true, 7},
	};
	const int32_t x = 10000, y = 10000;
	for (const view_case &c : cases)
	{
		int16_t object = place(x, y, 0, NONE, c.mirrored ? uint32_t(_object_mirrored_flag) : 0u);
		get_object(object)->location.facing = c.facing;
		set_object_shape(object, TURNING, SHAPE_RATE_ONE, 0, 0, 0);
		object_view_data view = {};
		const world_point2d viewer = {x + c.viewer_x, y + c.viewer_y};
		get_object_view(&view, &viewer, object);
		EXPECT_EQ(view.bitmap_instance, c.view) << c.viewer_x << ", " << c.viewer_y << " facing " << c.facing;
		EXPECT_EQ(get_view_for_angle(angle(arctangent(c.viewer_x, c.viewer_y) - c.facing) * (c.mirrored ? -1 : 1), 8),
			c.view);
		delete_object(object);
	}
	EXPECT_EQ(get_view_for_angle(0xF000, 8), 0);
	EXPECT_EQ(get_view_for_angle(0xEFFF, 8), 7);
	// A sequence that does not turn shows its fixed view from anywhere.
	int16_t still = place(x, y, 0, STANDING_SEQUENCE);
	object_view_data view = {};
	for (const world_point2d viewer : {world_point2d{0, 0}, world_point2d{20000, 3000}})
	{
		get_object_view(&view, &viewer, still);
		EXPECT_EQ(view.bitmap_instance, 16);
	}
}

TEST_F(ObjectShapes, KeyPointsTurnWithTheFacingAndMirror)
{
	int16_t object = place(10000, 10000, 100, NONE);
	get_object(object)->scale = 512;
	set_object_shape(object, DANCE, SHAPE_RATE_ONE, 0, 0, 0);
	// A key point 30 forward, 20 to the side and 50 up on the key frame,
	// at twice the size.
	sequence_data *sequence = get_collection_sequence(collection, DANCE);
	sequence_frame_data *key = get_sequence_frame_data(sequence, sequence->key_frame);
	key->values[1] = 30;
	key->values[2] = 20;
	key->values[3] = 50;
	const int32_t fx = 60, fy = 40, fz = 100;
	struct point_case
	{
		angle facing;
		bool mirrored;
		int32_t dx, dy;
	};
	const point_case cases[] = {{0, false, fx, fy}, {0x4000, false, -fy, fx}, {0x8000, false, -fx, -fy},
		{0, true, fx, -fy}, {0x4000, true, fy, fx}};
	for (const point_case &c : cases)
	{
		if (c.mirrored)
			get_object(object)->flags |= _object_mirrored_flag;
		else
			get_object(object)->flags &= ~_object_mirrored_flag;
		world_point3d point;
		get_object_shape_point(object, DANCE, int16_t(NONE), c.facing, &point);
		EXPECT_NEAR(point.x, 10000 + c.dx, 1) << c.facing << (c.mirrored ? " mirrored" : "");
		EXPECT_NEAR(point.y, 10000 + c.dy, 1) << c.facing << (c.mirrored ? " mirrored" : "");
		EXPECT_EQ(point.z, 100 + fz);
	}
}

TEST_F(ObjectShapes, SequencesObjectsCannotShowAreRefused)
{
	int16_t object = place(2000, 2000, 0, DANCE);
	clear_error();
	set_object_shape(object, EMPTY, SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_TRUE(get_object(object)->flags & _object_invisible_flag);
	clear_error();
	// Out of the collection's range: reported as such, and hidden too.
	set_object_shape(object, 40, SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_EQ(get_pending_error(), _error_array_out_of_bounds);
	clear_error();

	// A loop or key frame past the frames, or a transfer mode beyond the
	// modes, refuses the whole collection at load.
	struct damaged_case
	{
		const char *name;
		void (*edit)(sample_collection_sequence *);
	};
	const damaged_case cases[] = {
		{"loop frame past", [](sample_collection_sequence *s) { s->loop_frame = 2; }},
		{"negative loop frame", [](sample_collection_sequence *s) { s->loop_frame = -1; }},
		{"key frame past", [](sample_collection_sequence *s) { s->key_frame = 9; }},
		{"transfer mode", [](sample_collection_sequence *s) { s->transfer_mode = 8; }},
	};
	for (const damaged_case &c : cases)
	{
		sample_collection art = make_sample_sprite_collection();
		c.edit(&art.sequences[1]);
		std::vector<uint8_t> data = write_collection_tag_data(art);
		write_tag(COLLECTION_GROUP_TAG, c.name, data.data(), int32_t(data.size()), COLLECTION_DEFINITION_VERSION);
		EXPECT_EQ(load_collection(subgroup_tag_from_name(c.name)), NONE) << c.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << c.name;
		clear_error();
	}
}
}
