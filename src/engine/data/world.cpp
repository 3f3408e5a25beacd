// World math, game random numbers and fixed-point matrices.
//
// The results are part of the synchronised game state, so they follow one
// exact recipe. Products and sums are taken in 64 bits, which gives the same
// values as 32-bit arithmetic wherever that does not overflow and the true
// values where it would (instead of undefined behaviour); results are then
// stored to their field width keeping the low bits.
#include "engine/data/world.h"

#include <cmath>
#include <cstdlib>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/data/float_math.h"

inline constexpr int32_t LARGEST_WORLD_DISTANCE = 0x7FFF;
inline constexpr int TRIG_SHIFT = 14;
inline constexpr int ANGLE_TO_INDEX_SHIFT = 6; // NUMBER_OF_ANGLES / NUMBER_OF_SIGNIFICANT_ANGLES == 1 << 6
inline constexpr int SEARCH_STEPS = 255; // entries searched in one quadrant by arctangent
inline constexpr uint32_t DEFAULT_RANDOM_SEED = 0xFDED;

inline constexpr int32_t UNDEFINED_TANGENT = INT32_MIN; // 0x80000000, where the cosine is 0

static struct
{
	int16_t *sine_table;
	int16_t *cosine_table;
	int32_t *tangent_table;
	uint32_t random_seed;
	uint32_t local_random_seed; // the same sequence on every run unless a test restarts it
} world_globals;

// Stores keep the low bits, as a 16- or 32-bit field would.
static inline int32_t low_32_bits(int64_t value)
{
	return static_cast<int32_t>(value);
}
static inline int16_t low_16_bits(int64_t value)
{
	return static_cast<int16_t>(value);
}

// Products and sums modulo 2^64: exact for coordinate differences below 2^31,
// and free of undefined behaviour beyond.
static inline int64_t wrapping_product(int64_t a, int64_t b)
{
	return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
static inline int64_t wrapping_sum(int64_t a, int64_t b)
{
	return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

static void assert_trig_tables_built(void)
{
	vassert(world_globals.cosine_table && world_globals.cosine_table[0] == TRIG_MAGNITUDE,
		"cosine_table[0]==TRIG_MAGNITUDE");
}

// ---- start-up and tables

void initialize_world_math(void)
{
	initialize_floating_point_constants();
	build_trig_tables();
}

static bool allocate_trig_tables(void)
{
	if (world_globals.sine_table) return true; // built before: refill in place

	auto *sines = static_cast<int16_t *>(new_checked_pointer_here(NUMBER_OF_SIGNIFICANT_ANGLES * sizeof(int16_t)));
	auto *cosines = static_cast<int16_t *>(new_checked_pointer_here(NUMBER_OF_SIGNIFICANT_ANGLES * sizeof(int16_t)));
	auto *tangents = static_cast<int32_t *>(new_checked_pointer_here(NUMBER_OF_SIGNIFICANT_ANGLES * sizeof(int32_t)));
	if (!sines || !cosines || !tangents)
	{
		if (sines) dispose_checked_pointer_here(sines);
		if (cosines) dispose_checked_pointer_here(cosines);
		if (tangents) dispose_checked_pointer_here(tangents);
		report_error_here(_error_out_of_memory, "couldn't allocate trig tables.");
		return false;
	}
	world_globals.sine_table = sines;
	world_globals.cosine_table = cosines;
	world_globals.tangent_table = tangents;
	return true;
}

void build_trig_tables(void)
{
	if (!allocate_trig_tables()) return;

	int16_t *sines = world_globals.sine_table;
	int16_t *cosines = world_globals.cosine_table;
	int32_t *tangents = world_globals.tangent_table;
	double two_pi = 8.0 * std::atan(1.0);

	for (int i = 0; i < NUMBER_OF_SIGNIFICANT_ANGLES; ++i)
	{
		double theta = i * two_pi / NUMBER_OF_SIGNIFICANT_ANGLES;
		// Adding one half before truncating toward zero rounds the positive
		// entries to nearest and the negative ones toward zero; the tables
		// are defined that way.
		sines[i] = static_cast<int16_t>(static_cast<int32_t>(std::sin(theta) * TRIG_MAGNITUDE + 0.5));
		cosines[i] = static_cast<int16_t>(static_cast<int32_t>(std::cos(theta) * TRIG_MAGNITUDE + 0.5));
	}

	const int quarter = NUMBER_OF_SIGNIFICANT_ANGLES / 4;
	sines[0] = 0, cosines[0] = TRIG_MAGNITUDE;
	sines[quarter] = TRIG_MAGNITUDE, cosines[quarter] = 0;
	sines[2 * quarter] = 0, cosines[2 * quarter] = -TRIG_MAGNITUDE;
	sines[3 * quarter] = -TRIG_MAGNITUDE, cosines[3 * quarter] = 0;

	for (int i = 0; i < NUMBER_OF_SIGNIFICANT_ANGLES; ++i)
	{
		tangents[i] = cosines[i] ? (int32_t(sines[i]) * TRIG_MAGNITUDE) / cosines[i] : UNDEFINED_TANGENT;
	}
	// arctangent halves each quadrant's entries, from the one before it on.
	for (int start = 1; start < NUMBER_OF_SIGNIFICANT_ANGLES; start += quarter)
		for (int i = start; i < start + SEARCH_STEPS; ++i)
			vassert(tangents[i - 1] <= tangents[i], "tangents[i-1]<=tangents[i]");
}

trig_tables get_trig_tables(void)
{
	assert_trig_tables_built();
	return {world_globals.sine_table, world_globals.cosine_table, world_globals.tangent_table};
}

// The nearest entry: angles 65504 ... 65535 go to entry 0.
static inline int trig_index(angle theta)
{
	return static_cast<uint16_t>(theta + (1 << (ANGLE_TO_INDEX_SHIFT - 1))) >> ANGLE_TO_INDEX_SHIFT;
}

int16_t sine(angle theta)
{
	assert_trig_tables_built();
	return world_globals.sine_table[trig_index(theta)];
}

int16_t cosine(angle theta)
{
	assert_trig_tables_built();
	return world_globals.cosine_table[trig_index(theta)];
}

// ---- inverse functions

angle arctangent(int32_t x, int32_t y)
{
	assert_trig_tables_built();
	if (x == 0) return y >= 0 ? 0x4000 : 0xC000;

	// y / x scaled by TRIG_MAGNITUDE. Taken in 64 bits and held to 32, so a
	// steep vector with a long y keeps its quadrant (a 32-bit product would
	// wrap, and INT32_MIN / -1 would trap).
	int64_t scaled = int64_t(y) * TRIG_MAGNITUDE / x;
	int64_t t = scaled > INT32_MAX ? INT32_MAX : scaled < INT32_MIN ? INT32_MIN : scaled;
	if (t == 0) return x > 0 ? 0 : 0x8000;

	int start;
	if (y > 0)
		start = t > 0 ? 1 : 257;
	else
		start = t > 0 ? 513 : 769;

	// The entry pair of the quadrant that brackets t, and the nearer of the
	// two (ties to the later entry). Within a quadrant the tangents never
	// fall, so the first entry at or above t is found by halving; a t below
	// the entry before the quadrant, or above its last compared entry, gives
	// the entry past the quadrant.
	const int32_t *tangents = world_globals.tangent_table;
	if (t < tangents[start - 1]) return static_cast<angle>((start + SEARCH_STEPS) << ANGLE_TO_INDEX_SHIFT);
	int low = start, high = start + SEARCH_STEPS;
	while (low < high)
	{
		int middle = (low + high) / 2;
		if (tangents[middle] < t)
			low = middle + 1;
		else
			high = middle;
	}
	int index = low;
	if (low < start + SEARCH_STEPS && std::llabs(t - tangents[low - 1]) < std::llabs(t - tangents[low]))
		index = low - 1;
	return static_cast<angle>(index << ANGLE_TO_INDEX_SHIFT);
}

enum
{
	_search_undecided,
	_search_upward,
	_search_downward
};

int32_t arccosine(int32_t value)
{
	assert_trig_tables_built();
	if (value < -TRIG_MAGNITUDE || value > TRIG_MAGNITUDE) return 0;

	// The table falls from 0x4000 at entry 0 to -0x4000 at entry 512; start
	// from a linear guess and walk until the value is crossed.
	const int16_t *cosines = world_globals.cosine_table;
	int n = (TRIG_MAGNITUDE - value) >> ANGLE_TO_INDEX_SHIFT;
	int direction = _search_undecided;
	int32_t previous = 0;
	for (;;)
	{
		int32_t difference = cosines[n] - value;
		if (difference < 0)
		{
			if (direction == _search_undecided)
				direction = _search_downward;
			else if (direction == _search_upward)
			{
				if (-difference > previous) n -= 1;
				break;
			}
			else
			{
				n -= 1;
				vassert(n >= 0, "result>=0");
			}
		}
		else if (difference == 0)
			break;
		else
		{
			if (direction == _search_undecided)
				direction = _search_upward;
			else if (direction == _search_downward)
			{
				if (difference > -previous) n += 1;
				break;
			}
			else
			{
				n += 1;
				vassert(n <= NUMBER_OF_SIGNIFICANT_ANGLES / 2, "result<=NUMBER_OF_SIGNIFICANT_ANGLES/2");
			}
		}
		previous = difference;
	}
	return n << ANGLE_TO_INDEX_SHIFT;
}

int32_t arcsine(int32_t value)
{
	assert_trig_tables_built();
	if (value < -TRIG_MAGNITUDE || value > TRIG_MAGNITUDE) return 0;

	// The table rises from -0x4000 at entry -256 (read as 768) to 0x4000 at 256.
	const int16_t *sines = world_globals.sine_table;
	int n = value >> ANGLE_TO_INDEX_SHIFT;
	int direction = _search_undecided;
	int32_t previous = 0;
	for (;;)
	{
		int32_t difference = sines[n < 0 ? n + NUMBER_OF_SIGNIFICANT_ANGLES : n] - value;
		if (difference < 0)
		{
			if (direction == _search_undecided)
				direction = _search_upward;
			else if (direction == _search_downward)
			{
				if (-difference > previous) n += 1;
				break;
			}
			else
			{
				n += 1;
				vassert(n <= NUMBER_OF_SIGNIFICANT_ANGLES / 4, "result<=NUMBER_OF_SIGNIFICANT_ANGLES/4");
			}
		}
		else if (difference == 0)
			break;
		else
		{
			if (direction == _search_undecided)
				direction = _search_downward;
			else if (direction == _search_upward)
			{
				if (difference > -previous) n -= 1;
				break;
			}
			else
			{
				n -= 1;
				vassert(n >= -NUMBER_OF_SIGNIFICANT_ANGLES / 4, "result>=-NUMBER_OF_SIGNIFICANT_ANGLES/4");
			}
		}
		previous = difference;
	}
	return n * (1 << ANGLE_TO_INDEX_SHIFT);
}

// ---- points and vectors

world_point2d *rotate_point2d(world_point2d *point, const world_point2d *origin, angle theta)
{
	// theta is 16 bits wide, so it is always a valid angle.
	int64_t c = cosine(theta), s = sine(theta);
	int64_t dx = int64_t(point->x) - origin->x;
	int64_t dy = int64_t(point->y) - origin->y;
	point->x = low_32_bits(((dx * c + dy * s) >> TRIG_SHIFT) + origin->x);
	point->y = low_32_bits(((dy * c - dx * s) >> TRIG_SHIFT) + origin->y);
	return point;
}

world_point2d *translate_point2d(world_point2d *point, world_distance distance, angle theta)
{
	point->x = low_32_bits(point->x + ((int64_t(distance) * cosine(theta)) >> TRIG_SHIFT));
	point->y = low_32_bits(point->y + ((int64_t(distance) * sine(theta)) >> TRIG_SHIFT));
	return point;
}

world_vector2d *translate_vector2d(world_vector2d *vector, world_distance distance, angle theta)
{
	vector->x = low_16_bits(vector->x + ((int64_t(distance) * cosine(theta)) >> TRIG_SHIFT));
	vector->y = low_16_bits(vector->y + ((int64_t(distance) * sine(theta)) >> TRIG_SHIFT));
	return vector;
}

world_point3d *translate_point3d(world_point3d *point, world_distance distance, angle facing, angle elevation)
{
	int64_t horizontal = (int64_t(distance) * cosine(elevation)) >> TRIG_SHIFT;
	point->x = low_32_bits(point->x + ((horizontal * cosine(facing)) >> TRIG_SHIFT));
	point->y = low_32_bits(point->y + ((horizontal * sine(facing)) >> TRIG_SHIFT));
	point->z = low_32_bits(point->z + ((int64_t(distance) * sine(elevation)) >> TRIG_SHIFT));
	return point;
}

world_vector3d *build_world_vector3d(world_vector3d *vector, world_distance length, angle facing, angle elevation)
{
	assert_trig_tables_built();
	int64_t horizontal = (int64_t(length) * cosine(elevation)) >> TRIG_SHIFT;
	vector->x = low_16_bits((horizontal * cosine(facing)) >> TRIG_SHIFT);
	vector->y = low_16_bits((horizontal * sine(facing)) >> TRIG_SHIFT);
	vector->z = low_16_bits((int64_t(length) * sine(elevation)) >> TRIG_SHIFT);
	return vector;
}

// The same digit-by-digit root as integer_square_root, for sums that pass 32
// bits; for values below 2^32 the two agree.
static uint32_t integer_square_root64(uint64_t value)
{
	uint64_t remainder = value, root = 0, bit = uint64_t(1) << 62;
	while (bit)
	{
		if (root + bit <= remainder)
		{
			remainder -= root + bit;
			root = (root + 2 * bit) >> 1;
		}
		else
			root >>= 1;
		bit >>= 2;
	}
	if (remainder > root) root += 1;
	return static_cast<uint32_t>(root);
}

world_vector3d *build_world_vector3d_toward_point(
	world_vector3d *vector, const world_point3d *target, const world_point3d *origin, world_distance length)
{
	int64_t dx = int64_t(target->x) - origin->x;
	int64_t dy = int64_t(target->y) - origin->y;
	int64_t dz = int64_t(target->z) - origin->z;
	uint64_t sum =
		uint64_t(wrapping_product(dx, dx)) + uint64_t(wrapping_product(dy, dy)) + uint64_t(wrapping_product(dz, dz));
	int64_t magnitude = integer_square_root64(sum);
	if (magnitude == 0) magnitude = 1;
	vector->x = low_16_bits(dx * length / magnitude);
	vector->y = low_16_bits(dy * length / magnitude);
	vector->z = low_16_bits(dz * length / magnitude);
	return vector;
}

static inline uint32_t squared_length(const world_vector3d *vector)
{
	// Three squares of 16-bit values stay below 2^32.
	return uint32_t(int32_t(vector->x) * vector->x) + uint32_t(int32_t(vector->y) * vector->y) +
		uint32_t(int32_t(vector->z) * vector->z);
}

int32_t world_vector3d_magnitude(const world_vector3d *vector)
{
	return integer_square_root(squared_length(vector));
}

world_point2d *set_world_point2d(world_point2d *point, int32_t x, int32_t y)
{
	point->x = x;
	point->y = y;
	return point;
}

world_point3d *set_world_point3d(world_point3d *point, int32_t x, int32_t y, int32_t z)
{
	point->x = x;
	point->y = y;
	point->z = z;
	return point;
}

world_vector2d *set_world_vector2d(world_vector2d *vector, int16_t x, int16_t y)
{
	vector->x = x;
	vector->y = y;
	return vector;
}

world_vector3d *set_world_vector3d(world_vector3d *vector, int16_t x, int16_t y, int16_t z)
{
	vector->x = x;
	vector->y = y;
	vector->z = z;
	return vector;
}

world_vector3d *make_world_vector3d(world_vector3d *vector, int16_t x, int16_t y, int16_t z)
{
	return set_world_vector3d(vector, x, y, z);
}

// ---- square root and distances

int32_t integer_square_root(uint32_t value)
{
	uint32_t remainder = value, root = 0, bit = 0x40000000;
	while (bit)
	{
		if (root + bit <= remainder)
		{
			remainder -= root + bit;
			root = (root + 2 * bit) >> 1;
		}
		else
			root >>= 1;
		bit >>= 2;
	}
	// The floor root leaves remainder = value - root^2; past root, value lies
	// above (root + 1/2)^2 and rounds up.
	if (remainder > root) root += 1;
	return static_cast<int32_t>(root);
}

static inline bool outside_16_bits(int64_t difference)
{
	return difference >= 0x7FFF || difference <= -0x8000;
}

int32_t guess_distance2d(const world_point2d *p0, const world_point2d *p1)
{
	int64_t a = std::llabs(int64_t(p1->x) - p0->x);
	int64_t b = std::llabs(int64_t(p1->y) - p0->y);
	int64_t guess = a > b ? a + (b >> 1) : b + (a >> 1);
	return guess > LARGEST_WORLD_DISTANCE ? LARGEST_WORLD_DISTANCE : int32_t(guess);
}

world_distance distance2d(const world_point2d *p0, const world_point2d *p1)
{
	int64_t dx = int64_t(p1->x) - p0->x;
	int64_t dy = int64_t(p1->y) - p0->y;
	if (outside_16_bits(dx) || outside_16_bits(dy)) return LARGEST_WORLD_DISTANCE;
	int32_t distance = integer_square_root(uint32_t(dx * dx + dy * dy));
	return distance > LARGEST_WORLD_DISTANCE ? LARGEST_WORLD_DISTANCE : distance;
}

int32_t distance3d(const world_point3d *p0, const world_point3d *p1)
{
	int64_t dx = int64_t(p1->x) - p0->x;
	int64_t dy = int64_t(p1->y) - p0->y;
	int64_t dz = int64_t(p1->z) - p0->z;
	if (outside_16_bits(dx) || outside_16_bits(dy) || outside_16_bits(dz)) return LARGEST_WORLD_DISTANCE;
	// At most 3 * 2^30: fits the unsigned root, and is not clamped.
	return integer_square_root(uint32_t(dx * dx + dy * dy + dz * dz));
}

// ---- containment

bool closest_point_on_line2d(const world_point2d *point, const world_point2d *start, const world_point2d *end,
	world_point2d *foot, world_point2d *clamped)
{
	world_point2d foot_point = *end, clamped_point = *end;
	bool on_segment = false;

	int64_t ex = int64_t(end->x) - start->x;
	int64_t ey = int64_t(end->y) - start->y;
	uint64_t squared = uint64_t(wrapping_product(ex, ex)) + uint64_t(wrapping_product(ey, ey));
	int64_t length = int64_t(squared >> 9);
	if (length != 0)
	{
		// t runs from 0 at the start to 512 at the end.
		int64_t dot = wrapping_sum(
			wrapping_product(int64_t(point->x) - start->x, ex), wrapping_product(int64_t(point->y) - start->y, ey));
		int64_t t = dot / length;
		foot_point.x = low_32_bits(start->x + (wrapping_product(t, ex) >> 9));
		foot_point.y = low_32_bits(start->y + (wrapping_product(t, ey) >> 9));
		if (t < 0)
			clamped_point = *start;
		else if (t <= 512)
		{
			clamped_point = foot_point;
			on_segment = true;
		}
	}

	if (foot) *foot = foot_point;
	if (clamped) *clamped = clamped_point;
	return on_segment;
}

bool closest_point_on_segment2d(
	const world_point2d *point, const world_point2d *start, const world_point2d *end, world_point2d *result)
{
	return closest_point_on_line2d(point, start, end, nullptr, result);
}

// Differences too wide for 16 bits are scaled down together, keeping the
// direction for the sign of the cross product.
static void scale_wide_pair(int64_t *x, int64_t *y)
{
	if (outside_16_bits(*x) || outside_16_bits(*y))
	{
		*x >>= 9;
		*y >>= 9;
	}
}

bool point_in_polygon2d(const world_point2d *point, const world_point2d *vertices, int16_t count, bool closed)
{
	// The closing edge needs a vertex to close on.
	int edges = closed ? count : count - 1;
	for (int i = 1; i <= edges; ++i)
	{
		const world_point2d *a = &vertices[i - 1];
		const world_point2d *b = &vertices[i == count ? 0 : i];
		int64_t px = int64_t(point->x) - a->x, py = int64_t(point->y) - a->y;
		int64_t ex = int64_t(b->x) - a->x, ey = int64_t(b->y) - a->y;
		scale_wide_pair(&px, &py);
		scale_wide_pair(&ex, &ey);
		if (px * ey - py * ex < 0) return false;
	}
	return true;
}

int32_t distance_to_plane3d(const world_vector3d *normal, int32_t offset, const int16_t *point)
{
	// Three 16-bit products and an offset can pass 32 bits; the result keeps
	// its sign by saturating.
	int64_t distance =
		int64_t(normal->x) * point[0] + int64_t(normal->y) * point[1] + int64_t(normal->z) * point[2] + offset;
	return distance > INT32_MAX ? INT32_MAX : distance < INT32_MIN ? INT32_MIN : int32_t(distance);
}

bool point_in_box3d(const int16_t *box, const int16_t *point)
{
	return box[0] <= point[0] && point[0] < box[3] && box[1] <= point[1] && point[1] < box[4] && box[2] <= point[2] &&
		point[2] < box[5];
}

// ---- random numbers

// A linear congruential step modulo 2^32; the upper half is the result.
static inline uint32_t next_random(uint32_t *state)
{
	*state = *state * 1664525u + 1013904223u;
	return *state >> 16;
}

void set_random_seed(uint32_t seed)
{
	world_globals.random_seed = seed ? seed : DEFAULT_RANDOM_SEED;
}

uint32_t get_random_seed(void)
{
	return world_globals.random_seed;
}

uint32_t global_random(void)
{
	return next_random(&world_globals.random_seed);
}

uint32_t local_random(void)
{
	return next_random(&world_globals.local_random_seed);
}

void set_local_random_seed(uint32_t seed)
{
	world_globals.local_random_seed = seed;
}

// ---- fixed-point matrices and vectors

struct rotation_terms
{
	int32_t sine, cosine;
};

// Sine and cosine of a matrix angle, truncated (not rounded) to TRIG_MAGNITUDE,
// with the quarter turns made exact.
static rotation_terms build_rotation_terms(angle theta)
{
	static const rotation_terms quarter_turns[4] = {
		{0, TRIG_MAGNITUDE}, {TRIG_MAGNITUDE, 0}, {0, -TRIG_MAGNITUDE}, {-TRIG_MAGNITUDE, 0}};
	const float tolerance = 1.52587890625e-05f; // 2^-16

	float radians = static_cast<float>(theta) * float_two_pi / 65536.0f;
	for (int k = 0; k < 4; ++k)
	{
		float quarter = static_cast<float>(k) * float_two_pi / 4.0f;
		if (std::fabs(radians - quarter) < tolerance) return quarter_turns[k];
	}
	return {static_cast<int32_t>(std::sin(static_cast<double>(radians)) * TRIG_MAGNITUDE),
		static_cast<int32_t>(std::cos(static_cast<double>(radians)) * TRIG_MAGNITUDE)};
}

fixed_matrix3d *build_rotation_matrix(fixed_matrix3d *matrix, angle facing, angle elevation)
{
	// Matrices built before the constants exist would all face angle 0.
	assertion(float_two_pi > 0.0f);
	rotation_terms f = build_rotation_terms(facing);
	rotation_terms e = build_rotation_terms(elevation);
	int16_t *m = matrix->m;

	// Negating before the shift rounds the negated product toward minus infinity.
	m[0] = low_16_bits(f.sine);
	m[1] = low_16_bits((-(f.cosine * e.sine)) >> TRIG_SHIFT);
	m[2] = low_16_bits((-(f.cosine * e.cosine)) >> TRIG_SHIFT);
	m[3] = low_16_bits(-f.cosine);
	m[4] = low_16_bits((-(f.sine * e.sine)) >> TRIG_SHIFT);
	m[5] = low_16_bits((-(f.sine * e.cosine)) >> TRIG_SHIFT);
	m[6] = 0;
	m[7] = low_16_bits(e.cosine);
	m[8] = low_16_bits(-e.sine);
	return matrix;
}

fixed_matrix3d *build_transposed_rotation_matrix(fixed_matrix3d *matrix, angle facing, angle elevation)
{
	fixed_matrix3d rotation;
	build_rotation_matrix(&rotation, facing, elevation);
	for (int row = 0; row < 3; ++row)
		for (int column = 0; column < 3; ++column) matrix->m[3 * column + row] = rotation.m[3 * row + column];
	return matrix;
}

world_vector3d *transform_world_vector3d(
	world_vector3d *result, const fixed_matrix3d *matrix, const world_vector3d *vector)
{
	const int16_t *m = matrix->m;
	int64_t r[3];
	bool in_range = true;
	for (int j = 0; j < 3; ++j)
	{
		r[j] =
			(int64_t(vector->x) * m[j] + int64_t(vector->y) * m[3 + j] + int64_t(vector->z) * m[6 + j]) >> TRIG_SHIFT;
		if (outside_16_bits(r[j])) in_range = false;
	}
	if (!in_range)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			text, "v(#%d,#%d,#%d) r(#%d,#%d,#%d)", vector->x, vector->y, vector->z, int(r[0]), int(r[1]), int(r[2]));
		vwarn(false, text);
	}
	result->x = low_16_bits(r[0]);
	result->y = low_16_bits(r[1]);
	result->z = low_16_bits(r[2]);
	return result;
}

world_vector3d *reflect_world_vector3d(
	const world_vector3d *vector, const world_vector3d *normal, world_vector3d *result)
{
	int64_t d = (int64_t(vector->x) * normal->x + int64_t(vector->y) * normal->y + int64_t(vector->z) * normal->z) >>
		TRIG_SHIFT;
	// v - 2 (v . n) n for a normal of length TRIG_MAGNITUDE.
	world_vector3d reflected = {low_16_bits(vector->x - ((normal->x * d) >> (TRIG_SHIFT - 1))),
		low_16_bits(vector->y - ((normal->y * d) >> (TRIG_SHIFT - 1))),
		low_16_bits(vector->z - ((normal->z * d) >> (TRIG_SHIFT - 1)))};
	*result = reflected;
	return result;
}

static inline int64_t dot_sum(const world_vector3d *a, const world_vector3d *b)
{
	return int64_t(a->x) * b->x + int64_t(a->y) * b->y + int64_t(a->z) * b->z;
}

int32_t dot_product3d(const world_vector3d *a, const world_vector3d *b)
{
	return int32_t(dot_sum(a, b) >> 9);
}

int32_t fixed_dot_product3d(const world_vector3d *a, const world_vector3d *b)
{
	return int32_t(dot_sum(a, b) >> TRIG_SHIFT);
}

static world_vector3d *shifted_cross_product(
	const world_vector3d *a, const world_vector3d *b, world_vector3d *result, int shift)
{
	world_vector3d product = {low_16_bits((int64_t(a->y) * b->z - int64_t(a->z) * b->y) >> shift),
		low_16_bits((int64_t(a->z) * b->x - int64_t(a->x) * b->z) >> shift),
		low_16_bits((int64_t(a->x) * b->y - int64_t(a->y) * b->x) >> shift)};
	*result = product;
	return result;
}

world_vector3d *cross_product3d(const world_vector3d *a, const world_vector3d *b, world_vector3d *result)
{
	return shifted_cross_product(a, b, result, 9);
}

world_vector3d *fixed_cross_product3d(const world_vector3d *a, const world_vector3d *b, world_vector3d *result)
{
	return shifted_cross_product(a, b, result, TRIG_SHIFT);
}

fixed_matrix3d *build_matrix_from_columns(fixed_matrix3d *matrix, const world_vector3d *a, const world_vector3d *b)
{
	world_vector3d w;
	fixed_cross_product3d(b, a, &w);
	const world_vector3d *columns[3] = {a, &w, b};
	fixed_matrix3d built;
	for (int k = 0; k < 3; ++k)
	{
		built.m[k] = columns[k]->x;
		built.m[3 + k] = columns[k]->y;
		built.m[6 + k] = columns[k]->z;
	}
	*matrix = built;
	return matrix;
}

fixed_matrix3d *build_matrix_from_rows(fixed_matrix3d *matrix, const world_vector3d *a, const world_vector3d *b)
{
	world_vector3d w;
	fixed_cross_product3d(b, a, &w);
	const world_vector3d *rows[3] = {a, &w, b};
	fixed_matrix3d built;
	for (int r = 0; r < 3; ++r)
	{
		built.m[3 * r] = rows[r]->x;
		built.m[3 * r + 1] = rows[r]->y;
		built.m[3 * r + 2] = rows[r]->z;
	}
	*matrix = built;
	return matrix;
}

void print_matrix(const char *title, const fixed_matrix3d *matrix)
{
	// Each printed line is one column.
	const int16_t *m = matrix->m;
	print_debug_message("%s;g", title);
	print_debug_message("[ %d %d %d];g", m[0], m[3], m[6]);
	print_debug_message("[ %d %d %d];g", m[1], m[4], m[7]);
	print_debug_message("[ %d %d %d]", m[2], m[5], m[8]);
}

fixed_vector3d *normalize_fixed_vector3d(fixed_vector3d *vector)
{
	// The length is measured in 1/256 units. The shifted components are kept
	// whole (not cut to 16 bits), so vectors of 128 units and more are
	// measured correctly instead of overflowing the results.
	int64_t p = vector->x >> 8, q = vector->y >> 8, r = vector->z >> 8;
	uint32_t root = integer_square_root64(uint64_t(p * p) + uint64_t(q * q) + uint64_t(r * r));
	float length = static_cast<float>((root + 0.5) / 256.0);

	// A zero vector measures 0.5/256 and comes out as (256, 256, 256).
	auto scale = [length](fixed component)
	{ return static_cast<fixed>(((component + 0.5) / 65536.0 / length) * 65536.0 + 0.5); };
	vector->x = scale(vector->x);
	vector->y = scale(vector->y);
	vector->z = scale(vector->z);
	return vector;
}

world_vector3d *normalize_world_vector3d(world_vector3d *vector)
{
	// At most 56756, so the length fits 16 unsigned bits.
	int32_t length = world_vector3d_magnitude(vector);
	if (length == 0) return vector; // a zero vector has no direction to scale
	vector->x = low_16_bits(int32_t(vector->x) * 256 / length);
	vector->y = low_16_bits(int32_t(vector->y) * 256 / length);
	vector->z = low_16_bits(int32_t(vector->z) * 256 / length);
	return vector;
}
