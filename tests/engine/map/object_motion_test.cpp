// One tick of airborne motion over a flat map (edge margin, landing and
// rest, media, other objects, a placed model), damage through the
// definition's modifiers, and the ray query.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"
#include "engine/map/object_fixture.h"
#include "engine/map/object_motion.h"
#include "expect_fatal.h"

namespace
{
// Checks exact integer results from the object engine on a flat map of 64 by 64 cells. A motion
// case fills a list of pool slots with its mover first, update_airborne_object runs one tick on
// that mover and returns event bits, and the loop compares point, velocity, state flags and cell
// lists before deleting the case's objects. Damage tests load their own definition before placing
// a target, since the expected amounts follow from its modifiers. Media flags and owner hooks act
// on more than the objects they were set for, so they are taken back before the next case or test.
constexpr int32_t SIZE = ObjectTest::MAP_UNITS * 32 * 512; // 32,768
constexpr int32_t X = 8000, Y = 8000;

// A vector lets gtest compare the three coordinates at once and print them all when they differ.
std::vector<int32_t> point_of(const object_data *object)
{
	const world_point3d &p = object->location.location;
	return {p.x, p.y, p.z};
}

std::vector<int32_t> velocity_of(const object_data *object)
{
	const world_vector3d &v = object->location.velocity;
	return {v.x, v.y, v.z};
}

class ObjectMotion : public ObjectTest
{
  protected:
	// Water 200 deep over the cells around (X, Y), where the map's coverage
	// puts it too.
	static void flood(void)
	{
		// X / 512 and Y / 512 are both 15, so cells 13 to 17 are flooded each way, units 6,656 to
		// 9,215. A mover at (X, Y) stays over water however it drifts in one tick.
		for (int32_t y = Y / 512 - 2; y <= Y / 512 + 2; ++y)
			for (int32_t x = X / 512 - 2; x <= X / 512 + 2; ++x)
			{
				mesh_cell *cell = get_mesh_cell(x, y);
				cell->flags |= _mesh_cell_media_flags;
				cell->media_height = 200;
			}
		// The cell flags alone are not enough: an object over a flagged cell outside the coverage
		// counts as dry.
		cover_cells_with_media(X / 512 - 2, Y / 512 - 2, X / 512 + 2, Y / 512 + 2);
	}

	// The sample hut standing with its west wall at x.
	static void place_hut(int32_t x, int32_t y)
	{
		tag hut = write_sample_hut();
		// A failed ASSERT returns from this function only. The case that called it would carry on
		// without a hut, and its wall checks would then fail too.
		ASSERT_NE(hut, tag(NONE));
		int16_t definition = get_model_definition_index(hut);
		ASSERT_NE(definition, NONE);
		model_placement placement = {definition, 0, {x, y, 0}, 0x4000, -0x4000, int16_t(NONE)};
		ASSERT_NE(new_model(&placement), NONE);
	}
};

struct motion_case
{
	const char *name;
	std::function<void(ObjectMotion *, std::vector<int16_t> *)> set_up; // the mover first
	uint32_t events;
	std::vector<int32_t> point;
	std::vector<int32_t> velocity;
	uint32_t state; // the motion state flags afterwards
	// An index into the list set_up filled, not a pool slot. 0 is the mover, so 1 is the first
	// object placed after it; it is read only when the events hold 0x4.
	size_t hit = 1; // which object the events name
	// Where a placed model's own segment test stops the mover, when it does.
	std::function<std::vector<int32_t>()> model_stop = {};
};

TEST_F(ObjectMotion, OneTickOfMotion)
{
	auto mover = [](int32_t x, int32_t y, int32_t z, world_vector3d v, uint32_t flags = 0)
	{
		// Captured by value, because the returned function runs long after mover's own arguments
		// are gone.
		return [=](ObjectMotion *test, std::vector<int16_t> *objects)
		{ objects->push_back(test->place(x, y, z, ObjectTest::STANDING_SEQUENCE, flags, _object_is_projectile, v)); };
	};
	auto solid = [](ObjectMotion *test, std::vector<int16_t> *objects, int32_t x, int32_t y, int16_t owner)
	{ objects->push_back(test->place(x, y, 0, ObjectTest::STANDING_SEQUENCE, _object_solid_flag, owner)); };
	// Lying on the ground, neither solid nor in the way.
	auto spent_arrows = [](ObjectMotion *test, std::vector<int16_t> *objects, int32_t x, int32_t y, int32_t count)
	{
		for (int32_t i = 0; i < count; ++i)
			objects->push_back(test->place(x + i, y, 0, ObjectTest::STANDING_SEQUENCE, 0, _object_is_projectile));
	};
	// Gravity joins the velocity before the move, so free flight from 500 ends at 498 with a z
	// velocity of -2. Landing shows the elasticity: -60 becomes -62, 40 - 62 is below the ground,
	// and 62 * 160 / 256 gives 38 upward while 10 along the ground becomes 6. The edges only turn
	// the velocity round, with no loss. The movers end in the cell they started in, so 0x80, the
	// bit for a changed cell, is not expected here.
	const motion_case cases[] = {
		// Gravity -2 pulls every case down; elasticity is 160 of 256.
		{"free flight", mover(X, Y, 500, {10, -7, 0}), 0, {X + 10, Y - 7, 498}, {10, -7, -2}, 0},
		{"bounce off the near edge", mover(1000, Y, 500, {-20, 0, 0}), 0x20, {992, Y, 498}, {20, 0, -2}, 0},
		{"bounce off the far edge", mover(SIZE - 1000, Y, 500, {30, 0, 0}), 0x20, {SIZE - 993, Y, 498}, {-30, 0, -2},
			0},
		{"bounce off both edges", mover(1000, SIZE - 995, 500, {-9, 5, 0}), 0x20, {992, SIZE - 993, 498}, {9, -5, -2},
			0},
		{"land and bounce", mover(X, Y, 40, {10, 0, -60}), 0x1, {X + 10, Y, 0}, {6, 0, 38}, 0},
		{"land and rest", mover(X, Y, 1, {0, 0, -2}), 0x1, {X, Y, 0}, {0, 0, 0},
			_object_on_ground_flag | _object_came_to_rest_flag},
		{"enter media",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				flood();
				// -20 becomes -22, so the mover goes from 210 to 188 and crosses the surface at
				// 200 within the tick.
				mover(X, Y, 210, {0, 0, -20})(test, objects);
			},
			0x100, {X, Y, 188}, {0, 0, -22}, _object_in_media_flag},
		{"leave media",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				flood();
				// Gravity leaves 58 of the 60, and 150 + 58 = 208 is just clear of the surface.
				mover(X, Y, 150, {0, 0, 60})(test, objects);
			},
			0x200, {X, Y, 208}, {0, 0, 58}, 0},
		{"a floating object rests on the water",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				flood();
				// The tick would carry it to 201 - 3 = 198. Because it floats, the surface at 200
				// acts as ground: the event is the landing bit 0x1, not 0x100 for entering media.
				mover(X, Y, 201, {0, 0, -1}, _object_floats_flag)(test, objects);
			},
			0x1, {X, Y, 200}, {0, 0, 0},
			_object_on_ground_flag | _object_came_to_rest_flag | _object_resting_on_media_flag | _object_in_media_flag},
		{"glance off an object",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				// The step to X + 80 would leave the two 20 apart, with a radius of 40 each. The
				// mover is pushed back and its speed turned round at 160 of 256: 80 becomes -50.
				mover(X, Y, 50, {80, 0, 0})(test, objects);
				solid(test, objects, X + 100, Y, _object_is_scenery);
			},
			0x4, {X - 12, Y, 48}, {-50, 0, -2}, 0},
		// Pushed out of either, the mover still touches the other.
		{"touch two objects: cancelled",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				// Both neighbours are 60 away, less than the two radii together. They share a
				// cell, and new objects go to the head of its list, so the last one placed is met
				// first and the case expects hit 2.
				mover(X, Y, 50, {0, 0, 0})(test, objects);
				solid(test, objects, X + 60, Y, _object_is_scenery);
				solid(test, objects, X - 60, Y, _object_is_scenery);
			},
			0x4 | 0x8, {X, Y, 0}, {0, 0, 0}, 0, 2},
		// Near the corner of its cell the mover reaches into the next cell
		// east; the object touched first names the hit, in the cells' order
		// and each list's, however many spent arrows lie ahead of it.
		{"touch two objects in two cells: the first cell's names the hit",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				// Cell 15 ends at 8,191. The neighbour at 8,090 lies in it and the one at 8,210 in
				// cell 16, so the western one names the hit although the eastern one is newer.
				mover(8150, Y, 50, {0, 0, 0})(test, objects);
				solid(test, objects, 8090, Y, _object_is_scenery);
				solid(test, objects, 8210, Y, _object_is_scenery);
				spent_arrows(test, objects, 8100, Y, 12);
			},
			0x4 | 0x8, {8150, Y, 0}, {0, 0, 0}, 0, 1},
		{"a cell crowded with solid objects is walked the same",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				mover(8150, Y, 50, {0, 0, 0})(test, objects);
				solid(test, objects, 8090, Y, _object_is_scenery);
				solid(test, objects, 8210, Y, _object_is_scenery);
				// These stand in the mover's own cell but more than 400 units west of it, out of
				// reach. They only lengthen the list, to well over fifty objects, and the result
				// must equal the case above.
				for (int32_t i = 0; i < 40; ++i) solid(test, objects, 7700 + i, Y - 200, _object_is_scenery);
				spent_arrows(test, objects, 8100, Y, 12);
			},
			0x4 | 0x8, {8150, Y, 0}, {0, 0, 0}, 0, 1},
		{"touch a projectile: cancelled",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				// The same approach as the glancing case, but the other object's owner is a
				// projectile: the mover keeps its starting x and y and loses all its velocity
				// instead of bouncing.
				mover(X, Y, 50, {80, 0, 0})(test, objects);
				solid(test, objects, X + 100, Y, _object_is_projectile);
			},
			0x4, {X, Y, 0}, {0, 0, 0}, 0},
		{"the ignored object is passed through",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				mover(X, Y, 50, {80, 0, 0})(test, objects);
				solid(test, objects, X + 100, Y, _object_is_scenery);
				// Slots are known only once both objects exist, so the link is set last. Without
				// it this would be the glancing case again.
				get_object((*objects)[0])->ignored_object = (*objects)[1];
			},
			0, {X + 80, Y, 48}, {80, 0, -2}, 0},
		// A wall is steep: it gives back 192 of 256 rather than 160.
		{"hit a placed model's wall",
			[&](ObjectMotion *test, std::vector<int16_t> *objects)
			{
				// The wall is at 10,240 and the mover starts at 10,040 with 250 to go, so the step
				// crosses it. 250 * 192 / 256 is 187.5, which comes out as -188. A model's wall
				// reports 0x1, as the ground does, and names no object.
				place_hut(20 * 512, 20 * 512);
				mover(20 * 512 - 200, 20 * 512 + 256, 100, {250, 0, 0})(test, objects);
			},
			0x1, {}, {-188, 0, -2}, 0, 1,
			[]
			{
				// The same segment the tick covers: 250 east and, after gravity, 2 down.
				world_point3d from = {20 * 512 - 200, 20 * 512 + 256, 100}, to = {20 * 512 + 50, 20 * 512 + 256, 98};
				world_vector3d normal;
				int16_t model;
				// The call moves the end point back to where the wall stops it, and that is the
				// point expected of the mover. 40 is the mover's radius.
				EXPECT_TRUE(find_model_collision(&from, &to, &normal, &model, 40));
				EXPECT_EQ(normal.x, -TRIG_MAGNITUDE);
				return std::vector<int32_t>{to.x, to.y, to.z};
			}},
	};
	for (const motion_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<int16_t> objects;
		c.set_up(this, &objects);
		uint32_t events = update_airborne_object(objects[0]);
		uint32_t expected_events = c.events;
		// The upper 16 bits of the events carry the slot of the object hit: slot 3 with 0x4 reads
		// 0x00030004. Slots are handed out at run time, so the table cannot hold them.
		if (c.events & 0x4) expected_events |= uint32_t(objects[c.hit]) << 16;
		EXPECT_EQ(events, expected_events);
		const object_data *object = get_object(objects[0]);
		// A case with model_stop leaves its point empty and works it out here, while the hut is
		// still standing.
		EXPECT_EQ(point_of(object), c.model_stop ? c.model_stop() : c.point);
		EXPECT_EQ(velocity_of(object), c.velocity);
		EXPECT_EQ(object->flags & _object_motion_state_flags, c.state);
		EXPECT_TRUE(lists_match_objects());
		for (int16_t index : objects) delete_object(index);
		// Clearing the flags is enough to dry the map, though the heights and coverage stay.
		// Models are not removed by this loop, so a new case must keep away from the hut at
		// (10,240, 10,240).
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x) get_mesh_cell(x, y)->flags &= ~_mesh_cell_media_flags;
	}
}

TEST_F(ObjectMotion, FlightStaysInsideTheMarginAndChangesCells)
{
	// At 300 a tick the mover meets the west margin on about the 24th tick. The fall from 4,000
	// lasts 63 ticks, since n ticks drop it n * (n + 1), so it turns back in mid-air before first
	// touching the ground.
	int16_t mover = place(X, Y, 4000, STANDING_SEQUENCE, 0, _object_is_projectile, {-300, 250, 0});
	bool changed_cell = false;
	// The flight ends when the mover rests; 3,000 ticks only keep a mover that never settles from
	// hanging the test.
	for (int tick = 0; tick < 3000 && !(get_object(mover)->flags & _object_on_ground_flag); ++tick)
	{
		uint32_t events = update_airborne_object(mover);
		changed_cell |= (events & 0x80) != 0;
		const world_point3d &p = get_object(mover)->location.location;
		ASSERT_GE(p.x, OBJECT_EDGE_MARGIN);
		ASSERT_LE(p.x, SIZE - OBJECT_EDGE_MARGIN - 1);
		ASSERT_GE(p.y, OBJECT_EDGE_MARGIN);
		// The last unit allowed is SIZE - 993, the same point the far-edge case above expects.
		ASSERT_LE(p.y, SIZE - OBJECT_EDGE_MARGIN - 1);
		ASSERT_TRUE(lists_match_objects()) << tick;
	}
	EXPECT_TRUE(changed_cell);
	EXPECT_TRUE(get_object(mover)->flags & _object_on_ground_flag);
	// An object at rest must not be passed in again, which is why the loop tests the flag before
	// each tick. The expected text is a pattern, so its brackets are escaped.
	EXPECT_FATAL(update_airborne_object(mover), "!\\(object->flags&_object_on_ground_flag\\)");
}

TEST_F(ObjectMotion, AnAttachedObjectFollowsItsParent)
{
	int16_t parent = place(X, Y, 500, STANDING_SEQUENCE, 0, _object_is_projectile, {40, 0, 0});
	int16_t child = place(X, Y, 500);
	attach_parasitic_object(parent, child);
	// Twenty ticks drop the parent 20 * 21 = 420, from 500 to 80, so it is still airborne for
	// every call. It also moves 800 east, from cell 15 to cell 17, and the lists must follow.
	for (int tick = 0; tick < 20; ++tick) update_airborne_object(parent);
	EXPECT_EQ(point_of(get_object(child)), point_of(get_object(parent)));
	EXPECT_EQ(velocity_of(get_object(child)), velocity_of(get_object(parent)));
	EXPECT_TRUE(lists_match_objects());
}

// Damage ----------------------------------------------------------------------------

struct damage_case
{
	const char *name;
	int16_t type;
	uint16_t flags;
	int32_t amount;
	uint16_t chance;
	int32_t dealt;
	uint32_t reports;
	int16_t vitality_after;
	int16_t maximum_after;
	bool destroyed;
};

class ObjectDamage : public ObjectTest
{
  protected:
	// Modifier n is 64 × (n + 1); vitality 100; damage at or below 2 ignored.
	int16_t load_damage_definition(void)
	{
		object_definition record = make_sample_object_definition();
		record.vitality_base = 100;
		// With no range the starting vitality is exactly 100, which the table's remaining values
		// depend on.
		record.vitality_range = 0;
		record.damage_threshold = 2;
		// 256 stands for the whole amount, so modifier 3 leaves it unchanged, modifier 0 deals a
		// quarter and modifier 7 doubles it. Neighbouring modifiers differ by 10 on an amount of
		// 40, so a wrong choice shows.
		for (int i = 0; i < NUMBER_OF_DAMAGE_MODIFIERS; ++i) record.damage_modifiers[i] = int16_t(64 * (i + 1));
		std::vector<uint8_t> data = write_object_definition_tag_data(record);
		write_tag(OBJECT_DEFINITION_GROUP_TAG, "armour", data.data(), int32_t(data.size()), OBJECT_DEFINITION_VERSION);
		return int16_t(load_object_definition(subgroup_tag_from_name("armour")));
	}
};

TEST_F(ObjectDamage, ModifiersByDamageType)
{
	definition = load_damage_definition();
	ASSERT_NE(definition, NONE);
	// Worked through: modifier 2 is 192, and 40 * 192 / 256 = 30. At the threshold, 8 * 64 / 256 =
	// 2 is ignored because 2 itself still counts as too little. Permanent damage lowers the
	// maximum along with the vitality, and dealt is capped at the vitality left, so 500 reads 100.
	const damage_case cases[] = {
		{"type 0: modifier 2", 0, 0, 40, 0, 30, 0, 70, 100, false},
		{"type 1: modifier 4", 1, 0, 40, 0, 50, 0, 50, 100, false},
		{"type 8: modifier 3", 8, 0, 40, 0, 40, 0, 60, 100, false},
		{"type 9: modifier 4", 9, 0, 40, 0, 50, 0, 50, 100, false},
		{"type 10: modifier 7", 10, 0, 40, 0, 80, 0, 20, 100, false},
		{"type 11 deals nothing", 11, 0, 40, 0, 0, 0x2 | 0x10, 100, 100, false},
		{"ordinary: modifier 0", 3, 0, 40, 0, 10, 0, 90, 100, false},
		{"ordinary with 0x8: modifier 1", 5, 0x8, 40, 0, 20, 0, 80, 100, false},
		{"ordinary, always ignored by chance", 3, 0, 40, 65535, 0, 0x2, 100, 100, false},
		{"at the threshold", 3, 0, 8, 0, 0, 0x2, 100, 100, false},
		{"permanent", 8, 0x80, 40, 0, 40, 0, 60, 60, false},
		{"more than is left", 8, 0, 500, 0, 100, 0, 0, 100, true},
		{"report requests", 8, 0x10 | 0x20 | 0x8000, 40, 0, 40, 0x1 | 0x4 | 0x8, 60, 100, false},
	};
	// A fixed seed makes the chance draws the same on every run.
	set_random_seed(1);
	for (const damage_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t target = place(X, Y, 0);
		damage_definition damage = {c.type, c.flags};
		uint32_t reports = 0;
		// -1 is no possible result, so a call that leaves dealt unwritten fails even where 0 is
		// expected.
		int32_t dealt = -1;
		bool destroyed = apply_object_damage(target, &damage, c.amount, c.chance, &reports, &dealt);
		EXPECT_EQ(dealt, c.dealt);
		EXPECT_EQ(reports, c.reports);
		EXPECT_EQ(get_object(target)->vitality, c.vitality_after);
		EXPECT_EQ(get_object(target)->maximum_vitality, c.maximum_after);
		EXPECT_EQ(destroyed, c.destroyed);
		delete_object(target);
	}
}

TEST_F(ObjectDamage, NothingIsLeftToTakeFromADestroyedObjectAndOwnersCanOverride)
{
	definition = load_damage_definition();
	int16_t target = place(X, Y, 0, STANDING_SEQUENCE, 0, _object_is_projectile);
	damage_definition damage = {8, 0};
	int32_t dealt = 0;
	// The reports pointer may be null when the caller does not want them.
	EXPECT_TRUE(apply_object_damage(target, &damage, 1000, 0, nullptr, &dealt));
	EXPECT_EQ(dealt, 100);
	// Hit again: nothing dealt, and the vitality is not raised back.
	EXPECT_TRUE(apply_object_damage(target, &damage, 1000, 0, nullptr, &dealt));
	EXPECT_EQ(dealt, 0);
	EXPECT_EQ(get_object(target)->vitality, 0);

	// An indestructible projectile, and a unit whose artifact halves everything.
	static const int16_t artifact[NUMBER_OF_DAMAGE_MODIFIERS] = {
		128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
	// The table is static so that a lambda without captures can name it and the pointer stays
	// valid after the call. The second hook answers true for whatever index it is given.
	object_owner_hooks hooks = {[](int16_t) { return artifact; }, [](int16_t) { return true; }};
	install_object_owner_hooks(&hooks);
	int16_t projectile = place(X, Y, 0, STANDING_SEQUENCE, 0, _object_is_projectile);
	// 1,000 is ten times the vitality, yet the projectile is not destroyed.
	EXPECT_FALSE(apply_object_damage(projectile, &damage, 1000, 0, nullptr, &dealt));
	int16_t unit = place(X, Y, 0, STANDING_SEQUENCE, 0, _object_is_unit);
	apply_object_damage(unit, &damage, 40, 0, nullptr, &dealt);
	// Modifier 3 leaves 40 as it is, then the artifact's 128 of 256 halves it to 20.
	EXPECT_EQ(dealt, 20);
	// The hooks are not tied to the objects placed here, so left installed they could change
	// damage in later tests.
	install_object_owner_hooks(nullptr);
}

// Rays -----------------------------------------------------------------------------

TEST_F(ObjectMotion, TheRayFindsTheNearestSolidObjectAhead)
{
	// 20 to the side is within the radius of 40, so the ray along Y still strikes it. Its height
	// of 50 lies between the shape's bottom at 0 and top at 110.
	int16_t near_one = place(X + 300, Y + 20, 0, STANDING_SEQUENCE, _object_solid_flag);
	int16_t far_one = place(X + 700, Y, 0, STANDING_SEQUENCE, _object_solid_flag);
	place(X + 200, Y - 600, 0, STANDING_SEQUENCE, _object_solid_flag); // off to the side
	place(X + 150, Y, 0); // not solid
	int16_t behind = place(X - 300, Y, 0, STANDING_SEQUENCE, _object_solid_flag);
	const world_point3d start = {X, Y, 50};
	EXPECT_EQ(find_object_along_ray(int16_t(NONE), &start, 0, 0, 0), near_one);
	// The first argument is an object to pass over, so leaving out the nearest one finds the next
	// behind it.
	EXPECT_EQ(find_object_along_ray(near_one, &start, 0, 0, 0), far_one);
	// Angles run to 0x10000 for a whole turn: 0x8000 looks west, and 0x4000 below looks towards
	// larger y, away from the object at Y - 600.
	EXPECT_EQ(find_object_along_ray(int16_t(NONE), &start, 0x8000, 0, 0), behind);
	// Aimed steeply up, the ray passes over them.
	EXPECT_EQ(find_object_along_ray(int16_t(NONE), &start, 0, 0x2000, 0), NONE);
	EXPECT_EQ(find_object_along_ray(int16_t(NONE), &start, 0x4000, 0, 0), NONE);
}
}
