#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/data/world.h"
#include "test_support.h"

namespace
{
// A small deterministic generator for sweeps (independent of the engine's);
// every test starts it from the same state.
const uint32_t SWEEP_START = 12345;
uint32_t sweep_state = SWEEP_START;
uint32_t next_sweep_value()
{
	sweep_state ^= sweep_state << 13;
	sweep_state ^= sweep_state >> 17;
	sweep_state ^= sweep_state << 5;
	return sweep_state;
}

class WorldMath : public testing::Test
{
  protected:
	// Per test, because each test reads the log of its own working folder.
	void SetUp() override
	{
		sweep_state = SWEEP_START;
		get_system_version();
		initialize_error_manager("scarwick");
		initialize_world_math();
	}
};

// The angle (0 ... 65535) of the vector, in double precision.
double reference_angle(double x, double y)
{
	double a = std::atan2(y, x) * NUMBER_OF_ANGLES / (2 * M_PI);
	return a < 0 ? a + NUMBER_OF_ANGLES : a;
}

// The distance between two angles the shorter way round.
double angular_distance(double a, double b)
{
	double d = std::fmod(std::fabs(a - b), NUMBER_OF_ANGLES);
	return d > NUMBER_OF_ANGLES / 2 ? NUMBER_OF_ANGLES - d : d;
}
}

// ---- tables

TEST_F(WorldMath, TablesHoldTheQuotedRows)
{
	trig_tables tables = get_trig_tables();
	struct row
	{
		int index;
		int16_t sine, cosine;
		int32_t tangent;
	};
	const row rows[] = {
		{0, 0, 0x4000, 0},
		{1, 101, 16384, 101},
		{64, 6270, 15137, 6786},
		{128, 11585, 11585, 16384},
		{256, 0x4000, 0, INT32_MIN},
		{384, 11585, -11584, -16385},
		{512, 0, -0x4000, 0},
		{513, -100, -16383, 100},
		{640, -11584, -11584, 16384},
		{768, -0x4000, 0, INT32_MIN},
		{900, -11296, 11866, -15596},
		{1023, -100, 16384, -100},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.index);
		EXPECT_EQ(tables.sine_table[r.index], r.sine);
		EXPECT_EQ(tables.cosine_table[r.index], r.cosine);
		EXPECT_EQ(tables.tangent_table[r.index], r.tangent);
	}
}

TEST_F(WorldMath, WholeTablesMatchTheirReferenceSums)
{
	// Weighted sums over every entry, computed independently in double
	// precision with the same rounding (one half added, then truncated toward
	// zero, so the negative half of each table sits one unit high).
	trig_tables tables = get_trig_tables();
	int64_t sine_sum = 0, cosine_sum = 0, weighted_sine = 0, weighted_cosine = 0, weighted_tangent = 0;
	for (int i = 0; i < NUMBER_OF_SIGNIFICANT_ANGLES; ++i)
	{
		sine_sum += tables.sine_table[i];
		cosine_sum += tables.cosine_table[i];
		weighted_sine += int64_t(i) * tables.sine_table[i];
		weighted_cosine += int64_t(i) * tables.cosine_table[i];
		if (tables.tangent_table[i] != INT32_MIN) weighted_tangent += int64_t(i) * tables.tangent_table[i];
	}
	EXPECT_EQ(sine_sum, 510);
	EXPECT_EQ(cosine_sum, 510);
	EXPECT_EQ(weighted_sine, -2733873664LL);
	EXPECT_EQ(weighted_cosine, -8127488LL);
	EXPECT_EQ(weighted_tangent, -1867648894LL);
}

TEST_F(WorldMath, SineAndCosineReadTheNearestEntry)
{
	struct lookup
	{
		bool is_sine;
		angle theta;
		int16_t expected;
	};
	const lookup lookups[] = {
		{false, 0, 0x4000},
		{true, 0x4000, 0x4000},
		{false, 0x8000, -0x4000},
		{true, 0xC000, -0x4000},
		{true, 31, 0},
		{true, 32, 101},
		{true, 95, 101},
		{false, 65535, 0x4000},
		{false, 65504, 0x4000},
		{false, 65503, 16384},
		{true, 65503, -100},
	};
	for (const lookup &l : lookups)
	{
		SCOPED_TRACE(l.theta);
		EXPECT_EQ(l.is_sine ? sine(l.theta) : cosine(l.theta), l.expected);
	}
}

TEST_F(WorldMath, BuildingTheTablesAgainRefillsThemInPlace)
{
	trig_tables before = get_trig_tables();
	build_trig_tables();
	trig_tables after = get_trig_tables();
	EXPECT_EQ(before.sine_table, after.sine_table);
	EXPECT_EQ(after.tangent_table[384], -16385);
}

TEST(WorldMathBeforeStartUp, ReadingTheTablesHalts)
{
	EXPECT_EXIT(sine(0), testing::ExitedWithCode(255), "cosine_table\\[0\\]==TRIG_MAGNITUDE");
	EXPECT_EXIT(arctangent(1, 1), testing::ExitedWithCode(255), "cosine_table\\[0\\]==TRIG_MAGNITUDE");
}

// ---- inverse functions

TEST_F(WorldMath, ArctangentQuotedCases)
{
	struct call
	{
		int32_t x, y;
		angle expected;
	};
	const call calls[] = {
		{1, 1, 0x2000},
		{-1, 1, 0x6000},
		{-1, -1, 0xA000},
		{1, -1, 0xE000},
		{3, 4, 0x25C0},
		{1000, 1, 0},
		{0, 5, 0x4000},
		{0, -5, 0xC000},
		{-7, 0, 0x8000},
		{7, 0, 0},
		{0, 0, 0x4000},
		// Past the last entry of a quadrant. The second and fourth quadrants
		// start their search beside the 0x80000000 entry, so steep vectors
		// there settle one step into the quadrant.
		{1, 30000, 0x4000},
		{-1, -30000, 0xC000},
		{-1, 30000, 0x4040},
		{1, -30000, 0xC040},
		// Beyond the last compared entry the search gives the axis, though
		// entry 511 would be nearer.
		{-7030, 36, 0x8000},
	};
	for (const call &c : calls)
	{
		SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
		EXPECT_EQ(arctangent(c.x, c.y), c.expected);
	}
}

TEST_F(WorldMath, ArctangentFollowsDoublePrecisionOverASweep)
{
	// Every result is a table angle within one step of the true direction.
	// (Beyond the last entry of a quadrant the search gives the axis, even
	// where the last entry is nearer.) Inside a quadrant it is the entry whose tangent is nearest y * 0x4000 / x;
	// and within 45 degrees of the x axis, where the tangent entries are
	// precise, that is the entry nearest the true direction whenever the
	// direction is clearly closer to one entry than to its neighbours.
	const int32_t *tangents = get_trig_tables().tangent_table;
	int nearest_checked = 0, tangent_checked = 0;
	for (int i = 0; i < 40000; ++i)
	{
		int32_t range = i < 30000 ? 0x8000 : 0x20000;
		int32_t x = int32_t(next_sweep_value() % uint32_t(2 * range)) - range;
		int32_t y = int32_t(next_sweep_value() % uint32_t(2 * range)) - range;
		if (x == 0 && y == 0) continue;
		angle result = arctangent(x, y);
		double reference = reference_angle(x, y);
		SCOPED_TRACE(testing::Message() << x << ", " << y);
		ASSERT_EQ(result % 64, 0);
		ASSERT_LE(angular_distance(result, reference), 64.0);

		int index = result / 64;
		if (x != 0 && index % 256 != 0 && index % 256 != 255)
		{
			int64_t t = int64_t(y) * TRIG_MAGNITUDE / x;
			ASSERT_LE(std::llabs(t - tangents[index]), std::llabs(t - tangents[index - 1]));
			ASSERT_LE(std::llabs(t - tangents[index]), std::llabs(t - tangents[index + 1]));
			++tangent_checked;
		}
		double nearest_entry = std::round(reference / 64) * 64;
		int nearest_index = int(nearest_entry / 64) % 256;
		if (std::abs(x) >= std::abs(y) && nearest_index != 0 && nearest_index != 255 &&
			angular_distance(reference, nearest_entry) < 16)
		{
			ASSERT_EQ(result, static_cast<angle>(int64_t(nearest_entry)));
			++nearest_checked;
		}
	}
	EXPECT_GT(tangent_checked, 30000);
	EXPECT_GT(nearest_checked, 8000);
}

namespace
{
// The angle recordings and peers were made with: each quadrant's entries
// walked one by one for the first pair that brackets t.
angle arctangent_by_walking(int32_t x, int32_t y)
{
	if (x == 0) return y >= 0 ? 0x4000 : 0xC000;
	int64_t scaled = int64_t(y) * TRIG_MAGNITUDE / x;
	int64_t t = std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX);
	if (t == 0) return x > 0 ? 0 : 0x8000;
	int start = y > 0 ? (t > 0 ? 1 : 257) : (t > 0 ? 513 : 769);
	const int32_t *tangents = get_trig_tables().tangent_table;
	int index = start + 255;
	int64_t previous = t - tangents[start - 1];
	for (int i = start; i < start + 255; ++i)
	{
		int64_t difference = t - tangents[i];
		if ((previous <= 0 && difference >= 0) || (previous >= 0 && difference <= 0))
		{
			index = std::llabs(previous) < std::llabs(difference) ? i - 1 : i;
			break;
		}
		previous = difference;
	}
	return static_cast<angle>(index << 6);
}
} // namespace

TEST_F(WorldMath, ArctangentGivesTheWalksAngleAtEveryEntrysEdge)
{
	// Around every table entry (where the answer changes) and at the ends of
	// the range, in all four quadrants: x = ±0x4000 makes t = ±y exactly.
	const int32_t *tangents = get_trig_tables().tangent_table;
	int compared = 0;
	for (int entry = 0; entry < 1024; ++entry)
		for (int64_t step = -2; step <= 2; ++step)
		{
			int64_t t = int64_t(tangents[entry]) + step;
			if (t < -0x40000000 || t > 0x40000000) continue;
			for (int32_t x : {0x4000, -0x4000})
				for (int64_t sign : {1, -1})
				{
					int32_t y = int32_t(sign * t);
					SCOPED_TRACE(testing::Message() << x << ", " << y);
					ASSERT_EQ(arctangent(x, y), arctangent_by_walking(x, y));
					++compared;
				}
		}
	for (int32_t x : {1, -1, 7, -7030, INT32_MAX, INT32_MIN})
		for (int32_t y : {1, -1, 36, 30000, -30000, INT32_MAX, INT32_MIN})
			ASSERT_EQ(arctangent(x, y), arctangent_by_walking(x, y)) << x << ", " << y;
	for (int i = 0; i < 100000; ++i)
	{
		int32_t x = int32_t(next_sweep_value()) >> (i % 24), y = int32_t(next_sweep_value()) >> (i % 17);
		ASSERT_EQ(arctangent(x, y), arctangent_by_walking(x, y)) << x << ", " << y;
	}
	EXPECT_GT(compared, 15000);
}

TEST_F(WorldMath, ArctangentKeepsTheQuadrantOfLongVectors)
{
	// A 32-bit y * 0x4000 would wrap here and land in the wrong quadrant (or
	// trap on INT32_MIN / -1).
	EXPECT_LE(angular_distance(arctangent(100000, 200000), reference_angle(100000, 200000)), 64.0);
	EXPECT_LE(angular_distance(arctangent(-100000, 200000), reference_angle(-100000, 200000)), 64.0);
	EXPECT_EQ(arctangent(-1, -131072), 0xC000);
	EXPECT_EQ(arctangent(INT32_MIN, INT32_MIN), 0xA000);
	EXPECT_EQ(arctangent(INT32_MAX, 1), 0);
}

TEST_F(WorldMath, ArcsineAndArccosineQuotedCases)
{
	EXPECT_EQ(arccosine(0x4000), 0);
	EXPECT_EQ(arccosine(-0x4000), 0x8000);
	EXPECT_EQ(arccosine(0), 0x4000);
	EXPECT_EQ(arccosine(0x4001), 0);
	EXPECT_EQ(arccosine(-0x4001), 0);
	EXPECT_EQ(arcsine(-0x4000), -0x4000);
	EXPECT_EQ(arcsine(0x4000), 0x4000);
	EXPECT_EQ(arcsine(0), 0);
	EXPECT_EQ(arcsine(0x4001), 0);
	EXPECT_EQ(arcsine(11585), 0x2000);
}

TEST_F(WorldMath, ArcsineAndArccosineFindTheNearestEntryForEveryValue)
{
	trig_tables tables = get_trig_tables();
	auto sine_entry = [&](int n) { return int32_t(tables.sine_table[n < 0 ? n + NUMBER_OF_SIGNIFICANT_ANGLES : n]); };
	for (int32_t value = -TRIG_MAGNITUDE; value <= TRIG_MAGNITUDE; ++value)
	{
		SCOPED_TRACE(value);
		int32_t c = arccosine(value);
		ASSERT_EQ(c % 64, 0);
		ASSERT_TRUE(c >= 0 && c <= 0x8000);
		int n = c / 64;
		int32_t miss = std::abs(tables.cosine_table[n] - value);
		if (n > 0)
		{
			ASSERT_LE(miss, std::abs(tables.cosine_table[n - 1] - value));
		}
		if (n < 512)
		{
			ASSERT_LE(miss, std::abs(tables.cosine_table[n + 1] - value));
		}

		int32_t s = arcsine(value);
		ASSERT_EQ(s % 64, 0);
		ASSERT_TRUE(s >= -0x4000 && s <= 0x4000);
		n = s / 64;
		miss = std::abs(sine_entry(n) - value);
		if (n > -256)
		{
			ASSERT_LE(miss, std::abs(sine_entry(n - 1) - value));
		}
		if (n < 256)
		{
			ASSERT_LE(miss, std::abs(sine_entry(n + 1) - value));
		}
	}
}

TEST_F(WorldMath, AngleDifferences)
{
	struct pair
	{
		angle a, b;
		int32_t absolute, signed_difference;
	};
	const pair pairs[] = {
		{0, 0x8000, 0x8000, 0x8000},
		{0x8000, 0, 0x8000, 0x8000},
		{0, 0xC000, 0x4000, -0x4000},
		{0xC000, 0, 0x4000, 0x4000},
		{0xFFF0, 0x0010, 0x20, 0x20},
		{0x0010, 0xFFF0, 0x20, -0x20},
		{0x1234, 0x1234, 0, 0},
		{0, 0x8001, 0x7FFF, -0x7FFF},
	};
	for (const pair &p : pairs)
	{
		SCOPED_TRACE(testing::Message() << p.a << ", " << p.b);
		EXPECT_EQ(absolute_angle_difference(p.a, p.b), p.absolute);
		EXPECT_EQ(signed_angle_difference(p.a, p.b), p.signed_difference);
	}
}

// ---- points and vectors

TEST_F(WorldMath, RotatingAndTranslatingPoints)
{
	world_point2d point = {100, 0}, origin = {0, 0};
	rotate_point2d(&point, &origin, 0x4000);
	EXPECT_EQ(point.x, 0);
	EXPECT_EQ(point.y, -100);

	point = {150, 50}, origin = {50, 50};
	rotate_point2d(&point, &origin, 0x8000);
	EXPECT_EQ(point.x, -50);
	EXPECT_EQ(point.y, 50);

	// Wide offsets stay exact (a 32-bit product would overflow).
	point = {200000, 200000}, origin = {0, 0};
	rotate_point2d(&point, &origin, 0x2000);
	EXPECT_EQ(point.x, 282836);
	EXPECT_EQ(point.y, 0);

	point = {10, 20};
	translate_point2d(&point, 1000, 0x4000);
	EXPECT_EQ(point.x, 10);
	EXPECT_EQ(point.y, 1020);
	translate_point2d(&point, 1000, 0x8000);
	EXPECT_EQ(point.x, -990);

	world_vector2d vector = {32000, 0};
	translate_vector2d(&vector, 1000, 0);
	EXPECT_EQ(vector.x, int16_t(33000 - 65536)); // wraps to 16 bits

	world_point3d point3d = {0, 0, 0};
	translate_point3d(&point3d, 1000, 0, 0x4000);
	EXPECT_EQ(point3d.x, 0);
	EXPECT_EQ(point3d.z, 1000);
	translate_point3d(&point3d, 1000, 0x2000, 0);
	EXPECT_EQ(point3d.x, (1000 * 11585) >> 14);
	EXPECT_EQ(point3d.y, (1000 * 11585) >> 14);
}

TEST_F(WorldMath, RotatingAPointAndBackStaysClose)
{
	world_point2d origin = {1000, -2000};
	for (int i = 0; i < 2000; ++i)
	{
		world_point2d start = {
			int32_t(next_sweep_value() % 20000) - 10000, int32_t(next_sweep_value() % 20000) - 10000};
		// A table angle, so that -theta reads the mirror entry.
		angle theta = angle(next_sweep_value() & 0xFFC0);
		world_point2d point = start;
		rotate_point2d(&point, &origin, theta);
		rotate_point2d(&point, &origin, angle(-theta));
		// Each entry is within one unit of 0x4000 times its value, and each
		// rotation floors once.
		double tolerance =
			2 * (double(std::abs(start.x - origin.x) + std::abs(start.y - origin.y)) / TRIG_MAGNITUDE + 1);
		ASSERT_NEAR(point.x, start.x, tolerance);
		ASSERT_NEAR(point.y, start.y, tolerance);
	}
}

TEST_F(WorldMath, BuildingVectors)
{
	world_vector3d vector;
	build_world_vector3d(&vector, TRIG_MAGNITUDE, 0x2000, 0);
	EXPECT_EQ(vector.x, 11585);
	EXPECT_EQ(vector.y, 11585);
	EXPECT_EQ(vector.z, 0);
	build_world_vector3d(&vector, 1000, 0, 0xC000);
	EXPECT_EQ(vector.x, 0);
	EXPECT_EQ(vector.z, -1000);

	world_point3d target = {300, 400, 0}, origin = {0, 0, 0};
	build_world_vector3d_toward_point(&vector, &target, &origin, TRIG_MAGNITUDE);
	EXPECT_EQ(vector.x, 300 * 16384 / 500);
	EXPECT_EQ(vector.y, 400 * 16384 / 500);
	EXPECT_EQ(vector.z, 0);
	build_world_vector3d_toward_point(&vector, &origin, &origin, TRIG_MAGNITUDE);
	EXPECT_EQ(vector.x, 0);
	EXPECT_EQ(vector.y, 0);

	// Far apart, the squared length passes 32 bits.
	target = {-3000000, 0, 4000000};
	build_world_vector3d_toward_point(&vector, &target, &origin, 500);
	EXPECT_EQ(vector.x, -300);
	EXPECT_EQ(vector.z, 400);

	world_vector3d v = {2, 3, 6};
	EXPECT_EQ(world_vector3d_magnitude(&v), 7);
	v = {-32768, -32768, -32768};
	EXPECT_EQ(world_vector3d_magnitude(&v), 56756);
}

// ---- square root and distances

TEST_F(WorldMath, IntegerSquareRootRoundsToNearest)
{
	struct root
	{
		uint32_t value;
		int32_t expected;
	};
	const root roots[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {6, 2}, {7, 3}, {0xFFFFFFFF, 65536}, {0xFFFE0001, 65535},
		{65535u * 65535u + 65535u, 65535}, {65535u * 65535u + 65536u, 65536}};
	for (const root &r : roots) EXPECT_EQ(integer_square_root(r.value), r.expected) << r.value;

	auto reference = [](uint32_t n) { return int32_t(std::llround(std::sqrt(double(n)))); };
	for (int i = 0; i < 200000; ++i)
	{
		uint32_t n = next_sweep_value() >> (i % 32);
		ASSERT_EQ(integer_square_root(n), reference(n)) << n;
	}
	// Either side of every rounding boundary r^2 + r.
	for (uint32_t r = 0; r < 65536; r += 7)
	{
		uint32_t boundary = r * r + r;
		ASSERT_EQ(integer_square_root(boundary), int32_t(r)) << boundary;
		ASSERT_EQ(integer_square_root(boundary + 1), int32_t(r + 1)) << boundary + 1;
	}
}

TEST_F(WorldMath, DistancesQuotedCases)
{
	world_point2d a = {0, 0}, b = {3, 4}, far = {40000, 0};
	EXPECT_EQ(distance2d(&a, &b), 5);
	EXPECT_EQ(distance2d(&a, &far), 0x7FFF);
	EXPECT_EQ(guess_distance2d(&a, &b), 4 + 1);
	EXPECT_EQ(guess_distance2d(&a, &far), 0x7FFF);

	world_point2d corner = {-32767, -32767}, opposite = {32767, 32767};
	EXPECT_EQ(distance2d(&corner, &opposite), 0x7FFF);
	world_point2d extreme = {INT32_MIN, INT32_MIN}, other = {INT32_MAX, INT32_MAX};
	EXPECT_EQ(guess_distance2d(&extreme, &other), 0x7FFF);

	world_point3d o = {0, 0, 0}, p = {30000, 30000, 30000}, q = {0, 0, 0x7FFF};
	EXPECT_EQ(distance3d(&o, &p), 51962);
	EXPECT_EQ(distance3d(&o, &q), 0x7FFF);
	world_point3d r = {-32767, -32767, -32767}, s = {0, 0, 0};
	EXPECT_EQ(distance3d(&s, &r), 56754);
	EXPECT_EQ(distance3d(&r, &s), 0x7FFF); // +0x7FFF on each axis is already too wide
}

TEST_F(WorldMath, DistancesFollowDoublePrecisionOverASweep)
{
	for (int i = 0; i < 50000; ++i)
	{
		int32_t range = 0x7FFF;
		world_point3d p0 = {int32_t(next_sweep_value() % 200000) - 100000,
			int32_t(next_sweep_value() % 200000) - 100000, int32_t(next_sweep_value() % 200000) - 100000};
		world_point3d p1 = {p0.x + int32_t(next_sweep_value() % uint32_t(2 * range)) - range,
			p0.y + int32_t(next_sweep_value() % uint32_t(2 * range)) - range,
			p0.z + int32_t(next_sweep_value() % uint32_t(2 * range)) - range};
		double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
		world_point2d q0 = {p0.x, p0.y}, q1 = {p1.x, p1.y};
		SCOPED_TRACE(testing::Message() << dx << ", " << dy << ", " << dz);
		ASSERT_EQ(distance2d(&q0, &q1), std::min<int64_t>(std::llround(std::hypot(dx, dy)), 0x7FFF));
		ASSERT_EQ(distance3d(&p0, &p1), std::llround(std::sqrt(dx * dx + dy * dy + dz * dz)));
		double guess = std::max(std::fabs(dx), std::fabs(dy)) + std::floor(std::min(std::fabs(dx), std::fabs(dy)) / 2);
		ASSERT_EQ(guess_distance2d(&q0, &q1), std::min<int64_t>(int64_t(guess), 0x7FFF));
	}
}

// ---- containment

TEST_F(WorldMath, ClosestPointOnLineAndSegment)
{
	world_point2d start = {0, 0}, end = {1024, 0};
	struct probe
	{
		world_point2d point;
		world_point2d foot, clamped;
		bool on_segment;
	};
	const probe probes[] = {
		{{512, 100}, {512, 0}, {512, 0}, true},
		{{2000, 5}, {2000, 0}, {1024, 0}, false},
		{{-300, -7}, {-300, 0}, {0, 0}, false},
		{{1024, 50}, {1024, 0}, {1024, 0}, true},
		{{0, -50}, {0, 0}, {0, 0}, true},
	};
	for (const probe &p : probes)
	{
		SCOPED_TRACE(testing::Message() << p.point.x << ", " << p.point.y);
		world_point2d foot = {-1, -1}, clamped = {-1, -1}, nearest = {-1, -1};
		EXPECT_EQ(closest_point_on_line2d(&p.point, &start, &end, &foot, &clamped), p.on_segment);
		EXPECT_EQ(foot.x, p.foot.x);
		EXPECT_EQ(foot.y, p.foot.y);
		EXPECT_EQ(clamped.x, p.clamped.x);
		EXPECT_EQ(clamped.y, p.clamped.y);
		EXPECT_EQ(closest_point_on_segment2d(&p.point, &start, &end, &nearest), p.on_segment);
		EXPECT_EQ(nearest.x, p.clamped.x);
		EXPECT_EQ(nearest.y, p.clamped.y);
	}

	// Either output may be left out.
	world_point2d point = {512, 100};
	EXPECT_TRUE(closest_point_on_line2d(&point, &start, &end, nullptr, nullptr));

	// A segment too short to measure gives its end and false.
	world_point2d short_end = {10, 10}, foot, clamped;
	EXPECT_FALSE(closest_point_on_line2d(&point, &start, &short_end, &foot, &clamped));
	EXPECT_EQ(foot.x, 10);
	EXPECT_EQ(clamped.y, 10);

	// A diagonal segment: the foot of (0, 1000) on (0,0)-(1000,1000).
	world_point2d diagonal_end = {1000, 1000}, above = {0, 1000};
	EXPECT_TRUE(closest_point_on_segment2d(&above, &start, &diagonal_end, &foot));
	EXPECT_NEAR(foot.x, 500, 2);
	EXPECT_NEAR(foot.y, 500, 2);
}

TEST_F(WorldMath, PointInConvexPolygon)
{
	const world_point2d square[] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
	struct probe
	{
		world_point2d point;
		bool closed_inside, open_inside;
	};
	const probe probes[] = {
		{{50, 50}, true, true},
		{{0, 50}, true, true}, // on an edge
		{{100, 100}, true, true}, // on a corner
		{{150, 50}, false, false},
		{{50, -10}, false, true}, // only the closing edge rules it out
		{{-1, 50}, false, false},
	};
	for (const probe &p : probes)
	{
		SCOPED_TRACE(testing::Message() << p.point.x << ", " << p.point.y);
		EXPECT_EQ(point_in_polygon2d(&p.point, square, 4, true), p.closed_inside);
		EXPECT_EQ(point_in_polygon2d(&p.point, square, 4, false), p.open_inside);
	}

	// Wide polygons are scaled down and still decide correctly.
	const world_point2d wide[] = {{-1000000, -1000000}, {-1000000, 1000000}, {1000000, 1000000}, {1000000, -1000000}};
	world_point2d inside = {999000, 0}, outside = {1002000, 0};
	EXPECT_TRUE(point_in_polygon2d(&inside, wide, 4, true));
	EXPECT_FALSE(point_in_polygon2d(&outside, wide, 4, true));

	// No vertices: no edges to fail, and nothing is read.
	EXPECT_TRUE(point_in_polygon2d(&inside, nullptr, 0, true));
}

TEST_F(WorldMath, PlaneDistanceAndBoxContainment)
{
	world_vector3d up = {0, 0, TRIG_MAGNITUDE};
	const int16_t point[3] = {5, 6, 10};
	EXPECT_EQ(distance_to_plane3d(&up, -3 * TRIG_MAGNITUDE, point), 7 * TRIG_MAGNITUDE);
	// Past 32 bits the sign survives.
	world_vector3d large = {-32768, -32768, -32768};
	const int16_t low_corner[3] = {-32768, -32768, -32768};
	EXPECT_EQ(distance_to_plane3d(&large, INT32_MAX, low_corner), INT32_MAX);

	const int16_t box[6] = {0, 0, 0, 10, 20, 30};
	const int16_t inside[3] = {0, 19, 29}, on_maximum[3] = {10, 5, 5}, below[3] = {5, 5, -1};
	EXPECT_TRUE(point_in_box3d(box, inside));
	EXPECT_FALSE(point_in_box3d(box, on_maximum));
	EXPECT_FALSE(point_in_box3d(box, below));
}

// ---- random numbers

TEST(GameRandom, LocalGeneratorStartsTheSameOnEveryRun)
{
	// Nothing ever seeds the local generator, so its first draws are checked in
	// a process that has just started: the statement runs in a fresh copy of
	// the test program, which reports them.
	auto report_first_draws = []
	{
		uint32_t first = local_random();
		uint32_t second = local_random();
		uint32_t third = local_random();
		std::fprintf(stderr, "first draws %u %u %u\n", first, second, third);
		std::_Exit(0);
	};
	EXPECT_EXIT(report_first_draws(), testing::ExitedWithCode(0), "first draws 15470 18256 53708\n");
}

TEST(GameRandom, SeedingFixesTheSynchronisedSequence)
{
	set_random_seed(0);
	EXPECT_EQ(get_random_seed(), 65005u);
	EXPECT_EQ(global_random(), 28109u);
	EXPECT_EQ(global_random(), 31248u);
	EXPECT_EQ(global_random(), 18401u);

	set_random_seed(1);
	EXPECT_EQ(get_random_seed(), 1u);
	EXPECT_EQ(global_random(), 15496u);

	// Saving and restoring the state replays the sequence.
	set_random_seed(0xDEADBEEF);
	uint32_t saved = get_random_seed();
	uint32_t first[4];
	for (uint32_t &value : first) value = global_random();
	set_random_seed(saved);
	for (uint32_t value : first) EXPECT_EQ(global_random(), value);
}

TEST(GameRandom, LocalDrawsLeaveTheSynchronisedStateAlone)
{
	set_random_seed(777);
	for (int i = 0; i < 10; ++i) local_random();
	EXPECT_EQ(get_random_seed(), 777u);

	// Results are the upper halves of a state that wraps modulo 2^32.
	uint64_t state = 777;
	for (int i = 0; i < 100000; ++i)
	{
		state = (state * 1664525 + 1013904223) % 0x100000000ULL;
		uint32_t value = global_random();
		ASSERT_EQ(value, uint32_t(state >> 16));
		ASSERT_LE(value, 65535u);
	}
}

// ---- fixed-point matrices and vectors

namespace
{
void expect_matrix(const fixed_matrix3d &m, const int16_t (&expected)[9])
{
	for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], expected[i]) << "entry " << i;
}
}

TEST_F(WorldMath, RotationMatricesQuotedCases)
{
	fixed_matrix3d m;
	build_rotation_matrix(&m, 0, 0);
	expect_matrix(m, {0, 0, -0x4000, -0x4000, 0, 0, 0, 0x4000, 0});
	build_rotation_matrix(&m, 0x4000, 0);
	expect_matrix(m, {0x4000, 0, 0, 0, 0, -0x4000, 0, 0x4000, 0});
	build_transposed_rotation_matrix(&m, 0x4000, 0);
	expect_matrix(m, {0x4000, 0, 0, 0, 0, 0x4000, 0, -0x4000, 0});
	// Three-quarter turns are exact too.
	build_rotation_matrix(&m, 0xC000, 0xC000);
	expect_matrix(m, {-0x4000, 0, 0, 0, -0x4000, 0, 0, 0, 0x4000});

	// Off the quarter turns, entries are truncated sines and cosines.
	build_rotation_matrix(&m, 0x2000, 0);
	EXPECT_EQ(m.m[0], 11585);
	EXPECT_EQ(m.m[3], -11585);
	EXPECT_EQ(m.m[2], -11585);
}

TEST_F(WorldMath, RotatingAVectorAndBackStaysWithinAFewUnits)
{
	for (int i = 0; i < 5000; ++i)
	{
		angle facing = angle(next_sweep_value()), elevation = angle(next_sweep_value());
		fixed_matrix3d rotation, inverse;
		build_rotation_matrix(&rotation, facing, elevation);
		build_transposed_rotation_matrix(&inverse, facing, elevation);

		world_vector3d start = {int16_t(int32_t(next_sweep_value() % 20000) - 10000),
			int16_t(int32_t(next_sweep_value() % 20000) - 10000), int16_t(int32_t(next_sweep_value() % 20000) - 10000)};
		world_vector3d turned, back;
		transform_world_vector3d(&turned, &rotation, &start);
		transform_world_vector3d(&back, &inverse, &turned);
		SCOPED_TRACE(testing::Message() << facing << ", " << elevation);
		// Entries are truncated sines and cosines (and products of two), each
		// within two units of 0x4000 times the exact value, and each
		// transform floors once.
		double spread = double(std::abs(start.x) + std::abs(start.y) + std::abs(start.z)) / TRIG_MAGNITUDE;
		double tolerance = 2 * (2 * spread + 1);
		ASSERT_NEAR(back.x, start.x, tolerance);
		ASSERT_NEAR(back.y, start.y, tolerance);
		ASSERT_NEAR(back.z, start.z, tolerance);
		// A rotation keeps the length.
		ASSERT_NEAR(world_vector3d_magnitude(&turned), world_vector3d_magnitude(&start), tolerance);
	}
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(WorldMath, TransformingWarnsWhenAComponentLeaves16Bits)
{
	fixed_matrix3d rotation;
	build_rotation_matrix(&rotation, 0, 0);
	world_vector3d v = {0x4000, 0, 0}, result;
	transform_world_vector3d(&result, &rotation, &v);
	EXPECT_EQ(result.x, 0);
	EXPECT_EQ(result.y, 0);
	EXPECT_EQ(result.z, -0x4000);
	EXPECT_EQ(get_pending_error(), _error_none);

	const fixed_matrix3d identity = {{0x4000, 0, 0, 0, 0x4000, 0, 0, 0, 0x4000}};
	v = {0x7FFF, 0x7FFF, 0x7FFF};
	transform_world_vector3d(&result, &identity, &v);
	EXPECT_EQ(result.x, 0x7FFF);
	EXPECT_EQ(result.z, 0x7FFF);
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_NE(
		read_whole_file(LOG_FILE_NAME).find("v(#32767,#32767,#32767) r(#32767,#32767,#32767)"), std::string::npos);

	// The sum of three products passes 32 bits; the stored result keeps its
	// low 16 bits and the warning reports the true value.
	clear_error();
	const fixed_matrix3d full = {{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}};
	transform_world_vector3d(&result, &full, &v);
	EXPECT_EQ(result.x, int16_t(196596 - 3 * 65536));
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("r(#196596,#196596,#196596)"), std::string::npos);
}

TEST_F(WorldMath, ProductsAndReflection)
{
	world_vector3d x_axis = {0x4000, 0, 0}, y_axis = {0, 0x4000, 0}, result;
	fixed_cross_product3d(&x_axis, &y_axis, &result);
	EXPECT_EQ(result.x, 0);
	EXPECT_EQ(result.y, 0);
	EXPECT_EQ(result.z, 0x4000);

	world_vector3d a = {512, 0, 0}, b = {0, 1024, 0};
	cross_product3d(&a, &b, &result);
	EXPECT_EQ(result.z, 1024);
	cross_product3d(&b, &a, &result);
	EXPECT_EQ(result.z, -1024);
	// The result may be one of the operands.
	cross_product3d(&a, &b, &a);
	EXPECT_EQ(a.x, 0);
	EXPECT_EQ(a.z, 1024);

	world_vector3d c = {512, 1024, -512}, d = {1024, 512, 512};
	EXPECT_EQ(dot_product3d(&c, &d), (512 * 1024 + 1024 * 512 - 512 * 512) >> 9);
	EXPECT_EQ(fixed_dot_product3d(&x_axis, &x_axis), 0x4000);
	world_vector3d most = {-32768, -32768, -32768};
	EXPECT_EQ(fixed_dot_product3d(&most, &most), 3 * 65536);

	world_vector3d v = {100, 0, -50}, up = {0, 0, 0x4000};
	reflect_world_vector3d(&v, &up, &result);
	EXPECT_EQ(result.x, 100);
	EXPECT_EQ(result.y, 0);
	EXPECT_EQ(result.z, 50);
}

TEST_F(WorldMath, MatricesFromColumnsAndRows)
{
	world_vector3d a = {0, 0x4000, 0}, b = {0, 0, 0x4000};
	fixed_matrix3d m;
	build_matrix_from_columns(&m, &a, &b);
	expect_matrix(m, {0, -0x4000, 0, 0x4000, 0, 0, 0, 0, 0x4000});
	build_matrix_from_rows(&m, &a, &b);
	expect_matrix(m, {0, 0x4000, 0, -0x4000, 0, 0, 0, 0, 0x4000});

	// Built from a rotation's own rows, the result is that rotation.
	fixed_matrix3d rotation;
	build_rotation_matrix(&rotation, 0x4000, 0);
	world_vector3d row0 = {rotation.m[0], rotation.m[1], rotation.m[2]};
	world_vector3d row2 = {rotation.m[6], rotation.m[7], rotation.m[8]};
	build_matrix_from_rows(&m, &row0, &row2);
	for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], rotation.m[i]) << "entry " << i;
}

TEST_F(WorldMath, PrintMatrixWritesOneLinePerColumn)
{
	set_debug_output(true);
	fixed_matrix3d m = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
	print_matrix("facing", &m);
	set_debug_output(false);
	std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find("facing;g\n[ 1 4 7];g\n[ 2 5 8];g\n[ 3 6 9]\n"), std::string::npos) << log;
}

TEST_F(WorldMath, NormalizingFixedVectors)
{
	struct normalisation
	{
		fixed_vector3d in, out;
	};
	const normalisation cases[] = {
		{{0x30000, 0x40000, 0}, {0x998A, 0xCCB8, 0}},
		// No direction: the rounding terms give (256, 256, 256).
		{{0, 0, 0}, {256, 256, 256}},
		// Long vectors are measured whole.
		{{0x3000000, 0x4000000, 0}, {39322, 52429, 0}},
		{{-0x30000, 0, 0x40000}, {-39305, 0, 0xCCB8}},
	};
	for (const normalisation &c : cases)
	{
		fixed_vector3d v = c.in;
		normalize_fixed_vector3d(&v);
		SCOPED_TRACE(testing::Message() << c.in.x << ", " << c.in.y << ", " << c.in.z);
		EXPECT_EQ(v.x, c.out.x);
		EXPECT_EQ(v.y, c.out.y);
		EXPECT_EQ(v.z, c.out.z);
	}
}

TEST_F(WorldMath, NormalizingWorldVectors)
{
	world_vector3d v = {3, 4, 0};
	normalize_world_vector3d(&v);
	EXPECT_EQ(v.x, 153);
	EXPECT_EQ(v.y, 204);
	v = {-32768, -32768, -32768};
	normalize_world_vector3d(&v);
	EXPECT_EQ(v.x, -147);
	// A zero vector has no direction; it stays zero instead of dividing by zero.
	v = {0, 0, 0};
	normalize_world_vector3d(&v);
	EXPECT_EQ(v.x, 0);
	EXPECT_EQ(v.y, 0);
	EXPECT_EQ(v.z, 0);
}
