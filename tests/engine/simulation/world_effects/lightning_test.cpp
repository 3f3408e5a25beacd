#include "engine/simulation/world_effects/lightning.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/objects.h"
#include "engine/simulation/world_effects_fixture.h"

namespace
{
int32_t rounded_distance(const world_point3d &a, const world_point3d &b)
{
	double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
	return int32_t(std::lround(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

} // namespace

class LightningTest : public WorldEffectsTest
{
  protected:
	static bool alive(int16_t index)
	{
		return get_datum_if_used(get_lightning_data_array(), index) != nullptr;
	}

	static int16_t start(int16_t definition, world_point3d from, world_point3d to, int16_t target = int16_t(NONE))
	{
		new_lightning_data data = {definition, int16_t(NONE), target, from, to};
		return new_lightning(&data);
	}
};

// The inner points of the path come from the synchronised generator in the
// order x1, y1, z1, x2, y2, z2; the head advances at the velocity and the path
// behind it is struck every 128 units, up to the destination, which is not.
TEST_F(LightningTest, ABoltStrikesItsPathEvery128UnitsUpToTheDestination)
{
	int16_t definition = load_bolt("bolt", bolt());
	ASSERT_NE(definition, NONE) << get_error_text();
	const world_point3d o = {5120, 5120, 100}, d = {8120, 6120, 300};
	set_random_seed(0x2468ACE1);
	uint32_t r[6];
	for (uint32_t &draw : r) draw = global_random();
	set_random_seed(0x2468ACE1);

	int16_t index = start(definition, o, d);
	ASSERT_NE(index, NONE);
	const lightning_data *lightning = get_lightning(index);
	int64_t length = rounded_distance(o, d);
	int64_t h = length / 2, k = length / 4;
	world_point3d q = {(d.x - o.x) / 4, (d.y - o.y) / 4, (d.z - o.z) / 4};
	world_point3d p1 = {int32_t(o.x + q.x - k + h * r[0] / 65536), int32_t(o.y + q.y - k + h * r[1] / 65536),
		int32_t(o.z + q.z + k * r[2] / 65536)};
	world_point3d p2 = {int32_t(d.x - q.x - k + h * r[3] / 65536), int32_t(d.y - q.y - k + h * r[4] / 65536),
		int32_t(d.z - q.z + k * r[5] / 65536)};
	EXPECT_EQ(lightning->control_points[0].x, p1.x);
	EXPECT_EQ(lightning->control_points[0].y, p1.y);
	EXPECT_EQ(lightning->control_points[0].z, p1.z);
	EXPECT_EQ(lightning->control_points[1].x, p2.x);
	EXPECT_EQ(lightning->control_points[1].y, p2.y);
	EXPECT_EQ(lightning->control_points[1].z, p2.z);
	EXPECT_EQ(lightning->segments, length / 128);
	EXPECT_EQ(lightning->time_to_target, length / 102);

	// The strikes, tick by tick, as the path and the head's speed give them.
	auto path = [&](int64_t t) -> world_point3d
	{
		auto axis = [t](int64_t a0, int64_t a1, int64_t a2, int64_t a3)
		{
			int64_t v = ((a3 - 3 * a2 + 3 * a1 - a0) * t) >> 8;
			v = ((v + 3 * (a0 - 2 * a1 + a2)) * t) >> 8;
			v = ((v + 3 * (a1 - a0)) * t) >> 8;
			return int32_t(v + a0);
		};
		return {axis(o.x, p1.x, p2.x, d.x), axis(o.y, p1.y, p2.y, d.y), axis(o.z, p1.z, p2.z, d.z)};
	};
	// Every 128 units along the stretch from the last strike toward the head;
	// what is left over starts the next stretch.
	auto along = [](const world_point3d &a, const world_point3d &b, int64_t travelled, int64_t distance)
	{
		return world_point3d{int32_t(a.x + (int64_t(b.x) - a.x) * travelled / distance),
			int32_t(a.y + (int64_t(b.y) - a.y) * travelled / distance),
			int32_t(a.z + (int64_t(b.z) - a.z) * travelled / distance)};
	};
	std::vector<world_point3d> expected;
	world_point3d last = o;
	for (int64_t age = 0; age < 40; ++age)
	{
		int64_t s = std::min<int64_t>(age * 102 * 256 / length, 256);
		world_point3d head = s > 255 ? d : path(s);
		if (last.x == d.x && last.y == d.y && last.z == d.z) continue;
		int64_t stretch = rounded_distance(last, head), n = stretch / 128;
		for (int64_t i = 0; i < n; ++i) expected.push_back(along(last, head, i * 128, stretch));
		if (n > 0)
			last = along(last, head, n * 128, stretch);
		else if (s > 255)
			last = d;
	}
	// The path is about 3,300 units long.
	ASSERT_GE(expected.size(), 24u);
	for (int32_t tick = 0; tick < 40; ++tick) update_lightning();
	ASSERT_TRUE(alive(index));
	EXPECT_EQ(get_lightning_state(index), _lightning_holding);
	ASSERT_EQ(damage_points().size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		EXPECT_EQ(damage_points()[i].x, expected[i].x) << i;
		EXPECT_EQ(damage_points()[i].y, expected[i].y) << i;
		EXPECT_EQ(damage_points()[i].z, expected[i].z) << i;
	}
}

// Bolts that end early or at once, and one that cannot move at all.
TEST_F(LightningTest, ShortSameAndFiniteBoltsLiveAsLongAsTheirLength)
{
	lightning_definition finite = bolt();
	finite.flags |= _lightning_has_finite_length_flag;
	finite.length = 2560;
	int16_t plain = load_bolt("plain", bolt()), short_lived = load_bolt("finite", finite);
	ASSERT_NE(plain, NONE);
	ASSERT_NE(short_lived, NONE);

	// Under 128 units: no segment, nothing struck, yet it runs.
	int16_t tiny = start(plain, {1000, 1000, 0}, {1100, 1000, 0});
	ASSERT_NE(tiny, NONE);
	EXPECT_EQ(get_lightning(tiny)->segments, 0);
	// The same point at both ends: the head sits on the destination at once.
	int16_t same = start(plain, {3000, 3000, 50}, {3000, 3000, 50});
	ASSERT_NE(same, NONE);
	for (int32_t tick = 0; tick < 5; ++tick) update_lightning();
	EXPECT_TRUE(alive(tiny));
	EXPECT_TRUE(damage_points().empty());
	const world_point3d &head = get_lightning(same)->head;
	EXPECT_EQ(head.x, 3000);
	EXPECT_EQ(head.y, 3000);
	EXPECT_EQ(head.z, 50);

	// 5120 long at 102 a tick with a 2560-long bolt: gone when the front
	// before the step passes 7680, at age 76.
	int16_t passing = start(short_lived, {2000, 9000, 0}, {7120, 9000, 0});
	ASSERT_NE(passing, NONE);
	for (int32_t tick = 0; tick < 76; ++tick)
	{
		update_lightning();
		ASSERT_TRUE(alive(passing)) << tick;
	}
	update_lightning();
	EXPECT_FALSE(alive(passing));
	// It struck all the way: about 5,120 / 128 points.
	EXPECT_GE(damage_points().size(), 40u);

	// A definition whose velocity is 0 starts nothing and says why.
	lightning_definition still = bolt();
	still.velocity = 0;
	int16_t broken = load_bolt("still", still);
	ASSERT_NE(broken, NONE);
	clear_error();
	EXPECT_EQ(start(broken, {0, 0, 0}, {1000, 0, 0}), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	clear_error();
	EXPECT_EQ(start(int16_t(NONE), {0, 0, 0}, {1000, 0, 0}), NONE);
}

// A bolt longer than 32767 units along an axis is measured and struck in
// full: its points run steadily from the origin to the destination.
TEST_F(LightningTest, LongBoltsAreMeasuredAndStruckWide)
{
	int16_t definition = load_bolt("bolt", bolt());
	ASSERT_NE(definition, NONE);
	const world_point3d o = {-4000, 16000, 0}, d = {36000, 16000, 0};
	int16_t index = start(definition, o, d);
	ASSERT_NE(index, NONE);
	EXPECT_EQ(get_lightning(index)->segments, 40000 / 128);
	EXPECT_EQ(get_lightning(index)->time_to_target, 40000 / 102);
	for (int32_t tick = 0; tick < 400; ++tick) update_lightning();
	ASSERT_TRUE(alive(index));
	EXPECT_EQ(get_lightning(index)->head.x, d.x);
	ASSERT_GE(damage_points().size(), 40000u / 128);
	EXPECT_EQ(damage_points().front().x, o.x);
	for (size_t i = 1; i < damage_points().size(); ++i)
	{
		ASSERT_GE(damage_points()[i].x, damage_points()[i - 1].x) << i;
		ASSERT_LE(damage_points()[i].x - damage_points()[i - 1].x, 130) << i;
	}
	EXPECT_GT(damage_points().back().x, d.x - 400);
	EXPECT_LT(damage_points().back().x, d.x);
}

// A bolt follows its target; when the target dies it fades from the next
// tick, its destination where the target last was.
TEST_F(LightningTest, ABoltFollowsItsTargetAndFadesWhenItDies)
{
	int16_t definition = load_bolt("bolt", bolt());
	ASSERT_NE(definition, NONE);
	int16_t collection, object_definition;
	ASSERT_TRUE(load_sample_sprite(&collection, &object_definition));
	new_object_data request = {};
	request.definition = object_definition;
	request.owner = _object_is_scenery;
	request.owner_index = int16_t(NONE);
	request.scale = 256;
	request.location.location = {9000, 9000, 0};
	request.collection = collection;
	int16_t target = new_object(&request);
	ASSERT_NE(target, NONE);
	world_point3d aim;
	get_object_point(_object_point_middle, target, &aim);

	// The path bends by the synchronised generator: seeded here, so that what
	// ran before this test cannot change the bolt.
	set_random_seed(0x13579BDF);
	int16_t index = start(definition, {4000, 4000, 0}, {5000, 5000, 0}, target);
	ASSERT_NE(index, NONE);
	EXPECT_EQ(get_lightning(index)->destination.x, aim.x);
	EXPECT_EQ(get_lightning(index)->destination.y, aim.y);
	EXPECT_EQ(get_lightning(index)->destination.z, aim.z);
	for (int32_t tick = 0; tick < 5; ++tick) update_lightning();
	EXPECT_EQ(get_lightning_state(index), _lightning_travelling);
	world_point3d head = get_lightning(index)->head;
	delete_object(target);
	update_lightning();
	EXPECT_EQ(get_lightning_state(index), _lightning_fading);
	EXPECT_EQ(get_lightning(index)->destination.x, aim.x);
	// The fade counts on from the ticks already spent, and the head goes on
	// along its bent path (on which no one axis need grow every tick).
	EXPECT_EQ(get_lightning(index)->ticks_in_state, 6);
	const world_point3d moved = get_lightning(index)->head;
	EXPECT_GT(rounded_distance(moved, head), 0) << "the head stayed at " << head.x << "," << head.y << "," << head.z;
}
