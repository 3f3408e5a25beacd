/*
 * Tests the float vector, quaternion and 3x3 matrix routines on small cases worked by hand, and
 * the inverse on pseudo-random matrices as well. The suite sets up the floating-point constants
 * once, before its first test. Matrices are nine floats row by row, so entry 3 * i + j is row i,
 * column j. A plain product written here serves as the reference for both multiplication and
 * inversion. Results are compared exactly where the arithmetic is exact, and with a tolerance
 * where rounding enters.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/float_math.h"

namespace
{
class FloatMath : public testing::Test
{
  protected:
	static void SetUpTestSuite()
	{
		initialize_floating_point_constants();
	}
};

const float_matrix3d IDENTITY = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// A tolerance of 0 asks for equal values but still lets -0 match 0, since only the difference is
// compared.
void expect_matrix_near(const float_matrix3d &m, const float_matrix3d &expected, float tolerance)
{
	for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], expected.m[i], tolerance) << "entry " << i;
}

// The plain row-by-column product p x q.
float_matrix3d product(const float_matrix3d &p, const float_matrix3d &q)
{
	float_matrix3d r;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			r.m[3 * i + j] = p.m[3 * i] * q.m[j] + p.m[3 * i + 1] * q.m[3 + j] + p.m[3 * i + 2] * q.m[6 + j];
	return r;
}
}

TEST_F(FloatMath, ConstantsAreSinglePrecisionRoundingsOfTheTrueValues)
{
	EXPECT_EQ(float_pi, static_cast<float>(M_PI));
	EXPECT_EQ(float_two_pi, static_cast<float>(2 * M_PI));
	// The division is done in double and rounded once; dividing an already rounded pi could differ
	// in the last bit.
	EXPECT_EQ(float_degrees_to_radians, static_cast<float>(M_PI / 180));
	EXPECT_NEAR(float_radians_to_degrees * float_degrees_to_radians, 1.0f, 2 * FLT_EPSILON);
	EXPECT_NEAR(float_radians_to_degrees, 180 / M_PI, 1e-4);
}

TEST_F(FloatMath, VectorOperations)
{
	float_vector2d a2 = {3, 4}, b2 = {-2, 1};
	EXPECT_EQ(float_vector2d_magnitude(&a2), 5.0f);
	EXPECT_EQ(float_dot_product2d(&a2, &b2), -2.0f);
	EXPECT_EQ(float_cross_product2d(&a2, &b2), 11.0f);

	float_vector3d a, b, c;
	set_float_vector3d(&a, 2, 3, 6);
	make_float_vector3d(&b, 1, 0, 0);
	EXPECT_EQ(float_vector3d_magnitude(&a), 7.0f);
	EXPECT_EQ(float_dot_product3d(&a, &b), 2.0f);
	float_cross_product3d(&b, &a, &c);
	EXPECT_EQ(c.x, 0.0f);
	EXPECT_EQ(c.y, -6.0f);
	EXPECT_EQ(c.z, 3.0f);
	// The result may be an operand.
	float_cross_product3d(&a, &b, &a);
	// Here a x b has z = 2 * 0 - 3 * 1 = -3. Storing y = 6 before working out z would give 0 - 6 *
	// 1 = -6, so the operands must be read before the result is written.
	EXPECT_EQ(a.y, 6.0f);
	EXPECT_EQ(a.z, -3.0f);
}

TEST_F(FloatMath, NormalizingKeepsDirectionAndLeavesAZeroVectorAlone)
{
	float_vector3d v = {3, 0, -4};
	normalize_float_vector3d(&v);
	EXPECT_FLOAT_EQ(v.x, 0.6f);
	EXPECT_EQ(v.y, 0.0f);
	EXPECT_FLOAT_EQ(v.z, -0.8f);

	float_vector3d zero = {0, 0, 0};
	normalize_float_vector3d(&zero);
	EXPECT_EQ(zero.x, 0.0f);
	EXPECT_EQ(zero.y, 0.0f);
	EXPECT_EQ(zero.z, 0.0f);
	// Squares that underflow to zero are treated the same way.
	float_vector3d tiny = {1e-30f, 0, 0};
	// The square, 1e-60, is below the smallest float, so the length comes out as 0 and dividing by
	// it would give infinity.
	normalize_float_vector3d(&tiny);
	EXPECT_TRUE(std::isfinite(tiny.x));
}

TEST_F(FloatMath, GuessedMagnitudeOrdersSignedValues)
{
	struct guess
	{
		float p, q, s, expected;
	};
	// The expected values are largest + middle / 2 + smallest / 4: 3 + 1 + 0.25 = 4.25 in whatever
	// order the three come.
	const guess guesses[] = {
		{3, 1, 2, 4.25f},
		{1, 2, 3, 4.25f},
		{2, 3, 1, 4.25f},
		{-5, 1, 0, 1.0f - 1.25f}, // signed: -5 is the smallest
		{4, 4, 4, 7.0f},
	};
	for (const guess &g : guesses)
		EXPECT_EQ(guess_float_vector3d_magnitude(g.p, g.q, g.s), g.expected) << g.p << " " << g.q << " " << g.s;
}

TEST_F(FloatMath, QuaternionsBecomeRotations)
{
	float_matrix3d m;
	float_vector3d none = {0, 0, 0};
	quaternion_to_float_matrix(&m, &none, 1);
	expect_matrix_near(m, IDENTITY, 0);
	quaternion_to_float_matrix(&m, &none, 0); // no length: s = 0
	expect_matrix_near(m, IDENTITY, 0);

	// A quarter turn about z, not of unit length: the 2/n term normalises it.
	float half = static_cast<float>(std::sqrt(0.5));
	float_vector3d axis = {0, 0, 2 * half};
	quaternion_to_float_matrix(&m, &axis, 2 * half);
	// Both parts are sqrt(2), so n = 4 and 2/n = 0.5. The diagonal entry is then 1 - 0.5 * 2 = 0
	// and the off-diagonal ones are 0.5 * 2 = 1 in size.
	expect_matrix_near(m, {{0, -1, 0, 1, 0, 0, 0, 0, 1}}, 1e-6f);
}

TEST_F(FloatMath, MultiplyingPutsTheSecondOperandOnTheLeft)
{
	const float_matrix3d a = {{1, 2, 0, 0, 1, 0, 0, 0, 1}};
	const float_matrix3d b = {{1, 0, 0, 3, 1, 0, 0, 0, 2}};
	float_matrix3d result;
	multiply_float_matrices(&a, &b, &result);
	expect_matrix_near(result, product(b, a), 0);
	float_matrix3d other_order = product(a, b);
	// Entry 0 is 1 in b x a but 1 * 1 + 2 * 3 = 7 in a x b, so these operands do tell the two
	// orders apart.
	EXPECT_NE(result.m[0], other_order.m[0]);
	// The result may be an operand.
	float_matrix3d in_place = a;
	multiply_float_matrices(&in_place, &b, &in_place);
	expect_matrix_near(in_place, result, 0);
}

TEST_F(FloatMath, CofactorsDeterminantAndInverse)
{
	const float_matrix3d m = {{2, 0, 1, 1, 3, 0, 0, 1, 4}};
	// Row 0 gives 3 * 4 - 0 * 1 = 12, then -(1 * 4 - 0 * 0) = -4, then 1 * 1 - 3 * 0 = 1, so the
	// determinant is 24 + 0 + 1 = 25.
	EXPECT_EQ(float_matrix_cofactor(&m, 0, 0), 12.0f);
	EXPECT_EQ(float_matrix_cofactor(&m, 0, 1), -4.0f);
	EXPECT_EQ(float_matrix_cofactor(&m, 1, 2), -2.0f);
	EXPECT_EQ(float_matrix_determinant(&m), 2 * 12 + 0 + 1 * 1);

	float_matrix3d inverse;
	invert_float_matrix(&IDENTITY, &inverse);
	expect_matrix_near(inverse, IDENTITY, 0);

	// Inverse times matrix is the identity for well-conditioned matrices.
	uint32_t state = 99;
	for (int trial = 0; trial < 200; ++trial)
	{
		float_matrix3d r;
		for (float &entry : r.m)
		{
			state = state * 1103515245u + 12345u;
			// Entries run from -1 to 0.99, so adding 3 leaves a diagonal of at least 2 and keeps
			// the matrices well away from singular.
			entry = float(int32_t(state >> 16) % 200 - 100) / 100.0f;
		}
		for (int i = 0; i < 3; ++i) r.m[4 * i] += 3.0f; // diagonally dominant
		invert_float_matrix(&r, &inverse);
		expect_matrix_near(product(inverse, r), IDENTITY, 1e-5f);
	}
}

TEST_F(FloatMath, CofactorOutsideTheMatrixHalts)
{
	EXPECT_EXIT(float_matrix_cofactor(&IDENTITY, 3, 0), testing::ExitedWithCode(255), "row >= 0");
}

TEST_F(FloatMath, TransformTreatsTheVectorAsARow)
{
	const float_matrix3d m = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
	float_vector3d v = {1, 0, 0}, result;
	transform_float_vector3d(&v, &m, &result);
	EXPECT_EQ(result.x, 1.0f);
	EXPECT_EQ(result.y, 2.0f);
	EXPECT_EQ(result.z, 3.0f);
	v = {1, 1, 1};
	// Each result is a column sum, 1 + 4 + 7 = 12 first. Writing x = 12 into v too early would
	// turn y into 12 * 2 + 5 + 8 = 37.
	transform_float_vector3d(&v, &m, &v);
	EXPECT_EQ(v.x, 12.0f);
	EXPECT_EQ(v.y, 15.0f);
	EXPECT_EQ(v.z, 18.0f);
}
