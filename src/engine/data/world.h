// World math: the value types of positions, directions and distances, the
// trigonometric tables, integer geometry on points and vectors, the game's
// random numbers, and the small fixed-point matrices and vectors.
//
// Every result here feeds the synchronised game state, so it must come out the
// same on every machine of a network game and in a replayed recording. All
// arithmetic is integer with exact 64-bit intermediates (results are stored to
// their field width modulo 2^n); the only floating point is the table build
// and the rotation matrices and 16.16 normalisation, done in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

// A fraction of a turn: NUMBER_OF_ANGLES per turn, 0 along +x, 0x4000 along +y.
typedef uint16_t angle;
// 16.16 fixed point.
typedef int32_t fixed;
// A length in world units; the distance operations saturate at 0x7FFF.
typedef int32_t world_distance;

inline constexpr int32_t NUMBER_OF_ANGLES = 65536;
inline constexpr int32_t NUMBER_OF_SIGNIFICANT_ANGLES = 1024; // table entries, 64 angle units apart
inline constexpr int32_t TRIG_MAGNITUDE = 0x4000; // one, in the sine and cosine tables
inline constexpr int32_t FIXED_ONE = 0x10000;

// World units: 512 per mesh cell, z up.
struct world_point2d
{
	int32_t x, y;
};
static_assert(sizeof(world_point2d) == 8);

struct world_point3d
{
	int32_t x, y, z;
};
static_assert(sizeof(world_point3d) == 12);

struct world_vector2d
{
	int16_t x, y;
};
static_assert(sizeof(world_vector2d) == 4);

// As a direction its length is TRIG_MAGNITUDE.
struct world_vector3d
{
	int16_t x, y, z;
};
static_assert(sizeof(world_vector3d) == 6);

// Three 16.16 components, FIXED_ONE being one.
struct fixed_vector3d
{
	fixed x, y, z;
};
static_assert(sizeof(fixed_vector3d) == 12);

// Row-major (m[3 * row + column]) with TRIG_MAGNITUDE as one.
struct fixed_matrix3d
{
	int16_t m[9];
};
static_assert(sizeof(fixed_matrix3d) == 18);

// ---- start-up and tables

// The floating-point constants, then the trigonometric tables.
void initialize_world_math(void);
// Allocates (once) and fills the sine, cosine and tangent tables.
void build_trig_tables(void);

// The tables themselves, for readers that index them directly: entry i is
// angle i * 64; tangent_table holds 0x80000000 where the cosine is 0.
struct trig_tables
{
	const int16_t *sine_table;
	const int16_t *cosine_table;
	const int32_t *tangent_table;
};
trig_tables get_trig_tables(void);

// The nearest table entry, TRIG_MAGNITUDE being one.
int16_t sine(angle theta);
int16_t cosine(angle theta);

// ---- inverse functions

// Direction of (x, y); (0, 0) gives 0x4000.
angle arctangent(int32_t x, int32_t y);
// -0x4000 ... 0x4000; values outside -TRIG_MAGNITUDE ... TRIG_MAGNITUDE give 0.
int32_t arcsine(int32_t value);
// 0 ... 0x8000; values outside -TRIG_MAGNITUDE ... TRIG_MAGNITUDE give 0.
int32_t arccosine(int32_t value);

// 0 ... 0x8000, the shorter way round. Inline: units turn and aim by these
// every tick.
inline int32_t absolute_angle_difference(angle a, angle b)
{
	int32_t difference = static_cast<angle>(a - b);
	return difference < 0x8000 ? difference : NUMBER_OF_ANGLES - difference;
}
// b - a wrapped to -0x7FFF ... 0x8000.
inline int32_t signed_angle_difference(angle a, angle b)
{
	int32_t difference = int32_t(b) - int32_t(a);
	if (difference >= 0x8000) difference -= NUMBER_OF_ANGLES;
	if (difference <= -0x8000) difference += NUMBER_OF_ANGLES;
	return difference;
}

// ---- points and vectors

world_point2d *rotate_point2d(world_point2d *point, const world_point2d *origin, angle theta);
world_point2d *translate_point2d(world_point2d *point, world_distance distance, angle theta);
world_vector2d *translate_vector2d(world_vector2d *vector, world_distance distance, angle theta);
world_point3d *translate_point3d(world_point3d *point, world_distance distance, angle facing, angle elevation);
world_vector3d *build_world_vector3d(world_vector3d *vector, world_distance length, angle facing, angle elevation);
world_vector3d *build_world_vector3d_toward_point(
	world_vector3d *vector, const world_point3d *target, const world_point3d *origin, world_distance length);
int32_t world_vector3d_magnitude(const world_vector3d *vector);

// A coordinate worked out in 64 bits, pinned to the range a world point holds:
// positions come from maps and may lie anywhere in 32 bits, and an offset
// from one must neither wrap nor overflow.
constexpr int32_t pin_world_coordinate(int64_t value)
{
	return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value);
}

world_point2d *set_world_point2d(world_point2d *point, int32_t x, int32_t y);
world_point3d *set_world_point3d(world_point3d *point, int32_t x, int32_t y, int32_t z);
world_vector2d *set_world_vector2d(world_vector2d *vector, int16_t x, int16_t y);
world_vector3d *set_world_vector3d(world_vector3d *vector, int16_t x, int16_t y, int16_t z);
world_vector3d *make_world_vector3d(world_vector3d *vector, int16_t x, int16_t y, int16_t z);

// ---- square root and distances

// The square root rounded to nearest.
int32_t integer_square_root(uint32_t value);

// |major| + |minor| / 2, at most 0x7FFF.
int32_t guess_distance2d(const world_point2d *p0, const world_point2d *p1);
world_distance distance2d(const world_point2d *p0, const world_point2d *p1);
// 0x7FFF when an axis difference is out of 16-bit range;
// otherwise the rounded length, which can reach 56754.
int32_t distance3d(const world_point3d *p0, const world_point3d *p1);

// ---- containment

// The foot of the perpendicular from the point to the line and the nearest
// point of the segment (either output may be null); true when the foot lies on
// the segment.
bool closest_point_on_line2d(const world_point2d *point, const world_point2d *start, const world_point2d *end,
	world_point2d *foot, world_point2d *clamped);
bool closest_point_on_segment2d(
	const world_point2d *point, const world_point2d *start, const world_point2d *end, world_point2d *result);
// Convex polygon test; points on an edge are inside.
bool point_in_polygon2d(const world_point2d *point, const world_point2d *vertices, int16_t count, bool closed);
// normal . point + offset, the point being three i16.
int32_t distance_to_plane3d(const world_vector3d *normal, int32_t offset, const int16_t *point);
// box: minimum x, y, z then maximum x, y, z; the maxima are outside.
bool point_in_box3d(const int16_t *box, const int16_t *point);

// ---- random numbers

// The synchronised generator: every machine of a network game draws from it
// in the same order. A seed of 0 is replaced by 65005.
void set_random_seed(uint32_t seed);
uint32_t get_random_seed(void);
// 0 ... 65535.
uint32_t global_random(void);
// The local generator, for what only this machine sees; 0 ... 65535.
uint32_t local_random(void);
// Restarts the local sequence (tests that predict local effects).
void set_local_random_seed(uint32_t seed);

// ---- fixed-point matrices and vectors

fixed_matrix3d *build_rotation_matrix(fixed_matrix3d *matrix, angle facing, angle elevation);
fixed_matrix3d *build_transposed_rotation_matrix(fixed_matrix3d *matrix, angle facing, angle elevation);
// result = vector (as a row) x matrix; warns when a component leaves 16 bits.
world_vector3d *transform_world_vector3d(
	world_vector3d *result, const fixed_matrix3d *matrix, const world_vector3d *vector);
// The mirror image about the plane of a unit (TRIG_MAGNITUDE) normal.
world_vector3d *reflect_world_vector3d(
	const world_vector3d *vector, const world_vector3d *normal, world_vector3d *result);
int32_t dot_product3d(const world_vector3d *a, const world_vector3d *b);
int32_t fixed_dot_product3d(const world_vector3d *a, const world_vector3d *b);
world_vector3d *cross_product3d(const world_vector3d *a, const world_vector3d *b, world_vector3d *result);
world_vector3d *fixed_cross_product3d(const world_vector3d *a, const world_vector3d *b, world_vector3d *result);
// Columns (or rows) a, b x a, b.
fixed_matrix3d *build_matrix_from_columns(fixed_matrix3d *matrix, const world_vector3d *a, const world_vector3d *b);
fixed_matrix3d *build_matrix_from_rows(fixed_matrix3d *matrix, const world_vector3d *a, const world_vector3d *b);
void print_matrix(const char *title, const fixed_matrix3d *matrix);
// Scales to length FIXED_ONE.
fixed_vector3d *normalize_fixed_vector3d(fixed_vector3d *vector);
// Scales to length about 256; a zero vector stays zero.
world_vector3d *normalize_world_vector3d(world_vector3d *vector);

// ---- the location block

// Where a thing is and which way it looks: shared by world objects, markers'
// things, the observer, model animations and the view.
struct world_location
{
	world_point3d location;
	world_vector3d velocity; // per tick
	int16_t height_above_ground;
	angle facing;
	int16_t elevation; // negative looks down
};
static_assert(sizeof(world_location) == 24);
static_assert(offsetof(world_location, velocity) == 12 && offsetof(world_location, facing) == 20);
static_assert(offsetof(world_location, elevation) == 22);
