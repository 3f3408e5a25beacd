// Single-precision vectors and 3x3 matrices, and the angle constants the
// integer world math converts with.
//
// Everything here is plain f32 arithmetic in the order written; the build uses
// no fast-math and no fused multiply-add, so results are the same on every
// machine of one network game.
#pragma once

#include <cstdint>

struct float_vector2d
{
	float x, y;
};
static_assert(sizeof(float_vector2d) == 8);

struct float_vector3d
{
	float x, y, z;
};
static_assert(sizeof(float_vector3d) == 12);

// Row-major: m[3 * row + column].
struct float_matrix3d
{
	float m[9];
};
static_assert(sizeof(float_matrix3d) == 36);

// Set by initialize_floating_point_constants; zero before it runs.
extern float float_pi;
extern float float_two_pi;
extern float float_degrees_to_radians;
extern float float_radians_to_degrees;

void initialize_floating_point_constants(void);

float_vector3d *set_float_vector3d(float_vector3d *vector, float x, float y, float z);
float_vector3d *make_float_vector3d(float_vector3d *vector, float x, float y, float z);

float float_vector2d_magnitude(const float_vector2d *vector);
float float_dot_product2d(const float_vector2d *a, const float_vector2d *b);
float float_cross_product2d(const float_vector2d *a, const float_vector2d *b);

float float_vector3d_magnitude(const float_vector3d *vector);
float float_dot_product3d(const float_vector3d *a, const float_vector3d *b);
float_vector3d *float_cross_product3d(const float_vector3d *a, const float_vector3d *b, float_vector3d *result);
// A zero vector (or one whose length underflows to zero) is left as it is.
float_vector3d *normalize_float_vector3d(float_vector3d *vector);
// largest + middle / 2 + smallest / 4, ordering the signed values.
float guess_float_vector3d_magnitude(float p, float q, float s);

float_matrix3d *quaternion_to_float_matrix(float_matrix3d *matrix, const float_vector3d *vector_part, float w);
// result = b x a: the second operand stands on the left.
float_matrix3d *multiply_float_matrices(const float_matrix3d *a, const float_matrix3d *b, float_matrix3d *result);
// Adjugate over determinant; a singular matrix gives non-finite entries.
float_matrix3d *invert_float_matrix(const float_matrix3d *matrix, float_matrix3d *result);
float float_matrix_cofactor(const float_matrix3d *matrix, int16_t row, int16_t column);
float float_matrix_determinant(const float_matrix3d *matrix);
// result = vector (as a row) x matrix.
float_vector3d *transform_float_vector3d(
	const float_vector3d *vector, const float_matrix3d *matrix, float_vector3d *result);
