// Single-precision vectors and matrices. Square roots and arc tangents are taken
// in double precision and stored as f32; every other step is f32 arithmetic in
// the order written (this platform evaluates floats in single precision).
#include "engine/data/float_math.h"

#include <cmath>
#include <utility>

#include "cseries/cseries.h"

float float_pi;
float float_two_pi;
float float_degrees_to_radians;
float float_radians_to_degrees;

void initialize_floating_point_constants(void)
{
	// The arc tangent of 1 is a quarter of pi, so 4 times it is pi and 8 times it is a full turn,
	// which divided by 360 gives the radians in one degree.
	double quarter_pi = std::atan(1.0);
	float_pi = static_cast<float>(4.0 * quarter_pi);
	float_two_pi = static_cast<float>(8.0 * quarter_pi);
	float_degrees_to_radians = static_cast<float>(8.0 * quarter_pi / 360.0);
	// Divides by the already rounded float_two_pi, so that must be set first.
	float_radians_to_degrees = static_cast<float>(360.0 / float_two_pi);
}

float_vector3d *set_float_vector3d(float_vector3d *vector, float x, float y, float z)
{
	vector->x = x;
	vector->y = y;
	vector->z = z;
	return vector;
}

float_vector3d *make_float_vector3d(float_vector3d *vector, float x, float y, float z)
{
	return set_float_vector3d(vector, x, y, z);
}

static float float_square_root(float value)
{
	return static_cast<float>(std::sqrt(static_cast<double>(value)));
}

float float_vector2d_magnitude(const float_vector2d *vector)
{
	return float_square_root(vector->x * vector->x + vector->y * vector->y);
}

float float_dot_product2d(const float_vector2d *a, const float_vector2d *b)
{
	return a->x * b->x + a->y * b->y;
}

float float_cross_product2d(const float_vector2d *a, const float_vector2d *b)
{
	// Positive when b lies counter-clockwise from a with y up: (1, 0) and (0, 1) give 1, and
	// swapped they give -1.
	return a->x * b->y - a->y * b->x;
}

float float_vector3d_magnitude(const float_vector3d *vector)
{
	return float_square_root(vector->x * vector->x + vector->y * vector->y + vector->z * vector->z);
}

float float_dot_product3d(const float_vector3d *a, const float_vector3d *b)
{
	return a->x * b->x + a->y * b->y + a->z * b->z;
}

float_vector3d *float_cross_product3d(const float_vector3d *a, const float_vector3d *b, float_vector3d *result)
{
	// Built in a local so that result may be the same vector as a or b.
	float_vector3d product = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
	*result = product;
	return result;
}

float_vector3d *normalize_float_vector3d(float_vector3d *vector)
{
	float length = float_vector3d_magnitude(vector);
	// A zero vector has no direction; dividing would fill it with NaNs that
	// spread through everything lit or placed with it.
	if (length != 0.0f)
	{
		vector->x /= length;
		vector->y /= length;
		vector->z /= length;
	}
	return vector;
}

float guess_float_vector3d_magnitude(float p, float q, float s)
{
	float largest = p, middle = q, smallest = s;
	// Three compare-and-swap steps put the values in descending order. For 1, 2, 4 they give 4, 2,
	// 1 and the estimate 4 + 1 + 0.25 = 5.25, against a true length of about 4.58. Signs are not
	// removed: -4, 0, 0 sorts to 0, 0, -4 and yields -1, so a caller wanting a length passes
	// absolute values.
	if (middle > largest) std::swap(largest, middle);
	if (smallest > middle) std::swap(middle, smallest);
	if (middle > largest) std::swap(largest, middle);
	return largest + 0.5f * middle + 0.25f * smallest;
}

float_matrix3d *quaternion_to_float_matrix(float_matrix3d *matrix, const float_vector3d *vector_part, float w)
{
	float x = vector_part->x, y = vector_part->y, z = vector_part->z;
	float norm = x * x + y * y + z * z + w * w;
	// Dividing by the squared length lets the quaternion have a length other than 1. An all-zero
	// one gets s = 0, which leaves the identity matrix.
	float s = norm > 0.0f ? 2.0f / norm : 0.0f;
	float xs = x * s, ys = y * s, zs = z * s;
	float wx = w * xs, wy = w * ys, wz = w * zs;
	float xx = x * xs, xy = x * ys, xz = x * zs;
	float yy = y * ys, yz = y * zs, zz = z * zs;

	float *m = matrix->m;
	// These entries suit column vectors. A quarter turn about z (z = w = 0.7071) gives m[1] = -1
	// and m[3] = 1, so column 0 is (0, 1, 0). transform_float_vector3d multiplies a row vector
	// instead, and takes (1, 0, 0) to (0, -1, 0), the opposite turn.
	m[0] = 1.0f - (yy + zz);
	m[1] = xy - wz;
	m[2] = xz + wy;
	m[3] = xy + wz;
	m[4] = 1.0f - (xx + zz);
	m[5] = yz - wx;
	m[6] = xz - wy;
	m[7] = yz + wx;
	m[8] = 1.0f - (xx + yy);
	return matrix;
}

float_matrix3d *multiply_float_matrices(const float_matrix3d *a, const float_matrix3d *b, float_matrix3d *result)
{
	// A separate product lets result be a or b. Since vectors are rows here, transforming by the
	// result applies b first and then a.
	float_matrix3d product;
	for (int row = 0; row < 3; ++row)
	{
		for (int column = 0; column < 3; ++column)
		{
			const float *b_row = &b->m[3 * row];
			product.m[3 * row + column] =
				b_row[0] * a->m[column] + b_row[1] * a->m[3 + column] + b_row[2] * a->m[6 + column];
		}
	}
	*result = product;
	return result;
}

float float_matrix_cofactor(const float_matrix3d *matrix, int16_t row, int16_t column)
{
	assertion(row >= 0 && row < 3 && column >= 0 && column < 3);
	// The two rows and the two columns that remain, in increasing order.
	int r0 = row == 0 ? 1 : 0, r1 = row == 2 ? 1 : 2;
	int c0 = column == 0 ? 1 : 0, c1 = column == 2 ? 1 : 2;
	const float *m = matrix->m;
	float minor = m[3 * r0 + c0] * m[3 * r1 + c1] - m[3 * r0 + c1] * m[3 * r1 + c0];
	// Signs alternate like a checkerboard: row 0, column 1 is negated, row 1, column 1 is not.
	return (row + column) % 2 ? -minor : minor;
}

float float_matrix_determinant(const float_matrix3d *matrix)
{
	// Expansion along the top row; the cofactors already carry their signs.
	return matrix->m[0] * float_matrix_cofactor(matrix, 0, 0) + matrix->m[1] * float_matrix_cofactor(matrix, 0, 1) +
		matrix->m[2] * float_matrix_cofactor(matrix, 0, 2);
}

float_matrix3d *invert_float_matrix(const float_matrix3d *matrix, float_matrix3d *result)
{
	float determinant = float_matrix_determinant(matrix);
	float_matrix3d inverse;
	// Row and column are swapped on writing, which transposes the cofactors: the one for row 0,
	// column 1 lands in m[3]. The local copy keeps the source intact until all nine are done, so
	// result may be the matrix itself.
	for (int16_t row = 0; row < 3; ++row)
		for (int16_t column = 0; column < 3; ++column)
			inverse.m[3 * column + row] = float_matrix_cofactor(matrix, row, column) / determinant;
	*result = inverse;
	return result;
}

float_vector3d *transform_float_vector3d(
	const float_vector3d *vector, const float_matrix3d *matrix, float_vector3d *result)
{
	const float *m = matrix->m;
	// Each component is the vector's dot product with one matrix column, hence the index steps of
	// 3. The local lets result be the input vector.
	float_vector3d product = {m[0] * vector->x + m[3] * vector->y + m[6] * vector->z,
		m[1] * vector->x + m[4] * vector->y + m[7] * vector->z, m[2] * vector->x + m[5] * vector->y + m[8] * vector->z};
	*result = product;
	return result;
}
