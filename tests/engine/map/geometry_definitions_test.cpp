/*
 * Checks placement matrices and the loading of geometry tags against numbers worked out by hand.
 * The matrix tests build or write out 3x3 fixed-point matrices, where 512 is one, move points and
 * vectors through them and invert them. The loading tests turn a sample hut into tag bytes, write
 * it as a tag and load it, then query the definition or see the load refused. Both groups read the
 * pending error after a call, so a test that provokes one clears it before a later check that
 * depends on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/geometry_definitions.h"
#include "engine/data/world.h"
#include "expect_fatal.h"
#include "engine/map/model_fixture.h"

namespace
{
// Entries go in row by row, and an offset multiplies the matrix from the left as a row vector: (x,
// y, z) moves world y by (x * m[1] + y * m[4] + z * m[7]) / 512. Entries left out stay zero; pass
// at most nine.
fixed_matrix3d matrix_of(std::initializer_list<int16_t> entries)
{
	fixed_matrix3d matrix = {};
	int n = 0;
	for (int16_t entry : entries) matrix.m[n++] = entry;
	return matrix;
}

const fixed_matrix3d identity = matrix_of({512, 0, 0, 0, 512, 0, 0, 0, 512});

// Placement matrices -----------------------------------------------------------

class GeometryMatrices : public testing::Test
{
  protected:
	// The transforms report range problems through the error manager, so it is brought up before a
	// test calls them.
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
		initialize_world_math();
	}
	// A warning raised on purpose in one test could otherwise still be pending when a later one
	// expects _error_none.
	void TearDown() override
	{
		clear_error();
	}
};

// With no scaling the matrix is a pure rotation, whose inverse is its transpose, so the second
// matrix can be checked against the first by swapping row and column.
TEST_F(GeometryMatrices, UnitScaleGivesTheRotationAndItsTranspose)
{
	// Facing +y, up +z: rows forward, up x forward = -x, up; the geometry's x
	// axis goes along forward.
	world_vector3d forward = {0, 0x4000, 0}, up = {0, 0, 0x4000}, scale = {512, 512, 512};
	fixed_matrix3d matrix, inverse;
	build_geometry_transform(&forward, &up, &scale, &matrix, &inverse);
	const int16_t expected[9] = {0, 512, 0, -512, 0, 0, 0, 0, 512};
	for (int n = 0; n < 9; ++n) EXPECT_EQ(matrix.m[n], expected[n]) << n;
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c) EXPECT_EQ(inverse.m[3 * r + c], matrix.m[3 * c + r]);

	// The offset from the origin is (100, 0, 5). The forward row sends the 100 to world y and the
	// 5 stays on z, giving (1000, 2000 + 100, 300 + 5). The way back subtracts the location,
	// applies the inverse and adds the origin again.
	world_point3d location = {1000, 2000, 300}, world;
	geometry_vertex origin = {10, 0, 0}, point = {110, 0, 5}, back;
	transform_geometry_point(&location, &origin, &point, &matrix, &world);
	EXPECT_EQ(world.x, 1000);
	EXPECT_EQ(world.y, 2100);
	EXPECT_EQ(world.z, 305);
	inverse_transform_geometry_point(&location, &origin, &world, &inverse, &back);
	EXPECT_EQ(back.x, 110);
	EXPECT_EQ(back.y, 0);
	EXPECT_EQ(back.z, 5);
}

// For the identity the result is just the location plus point - origin. A shortcut that looked
// only at the diagonal would take the shear below for the identity too and lose its off-diagonal
// term, so both matrices are tried on the same points.
TEST_F(GeometryMatrices, OnlyTheWholeIdentityTakesThePlainDifference)
{
	// World x is -5000 + (300 - 100) = -4800. The 70000 needs more than 16 bits, which world
	// coordinates have and geometry vertices don't.
	world_point3d location = {-5000, 70000, 12}, world;
	geometry_vertex origin = {100, 200, 0}, point = {300, 200, 64}, back;
	transform_geometry_point(&location, &origin, &point, &identity, &world);
	EXPECT_EQ(world.x, -4800);
	EXPECT_EQ(world.y, 70000);
	EXPECT_EQ(world.z, 76);
	inverse_transform_geometry_point(&location, &origin, &world, &identity, &back);
	EXPECT_EQ(back.x, 300);
	EXPECT_EQ(back.z, 64);

	// Ones on the diagonal, but a shear: x also moves y by half of it.
	fixed_matrix3d shear = matrix_of({512, 256, 0, 0, 512, 0, 0, 0, 512});
	// The x offset of 200 adds 200 * 256 / 512 = 100 to y.
	transform_geometry_point(&location, &origin, &point, &shear, &world);
	EXPECT_EQ(world.x, -4800);
	EXPECT_EQ(world.y, 70100);
	EXPECT_EQ(world.z, 76);
	fixed_matrix3d unshear = matrix_of({512, -256, 0, 0, 512, 0, 0, 0, 512});
	// The way back takes that 100 off again: 100 - 200 * 256 / 512 = 0, plus the origin's 200.
	inverse_transform_geometry_point(&location, &origin, &world, &unshear, &back);
	EXPECT_EQ(back.x, 300);
	EXPECT_EQ(back.y, 200);
	EXPECT_EQ(back.z, 64);
}

// The widest offset on an axis is 32767 + 32768 = 65535, too big for a signed 16-bit value, and
// three products of it with 32767 add up to 6442156035, past 32 bits. Both the difference and the
// sum have to be wide before the shift brings them down to 12582336.
TEST_F(GeometryMatrices, ExtremePointsAndMatricesDoNotOverflow)
{
	fixed_matrix3d full = matrix_of({32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767});
	world_point3d location = {0, 0, 0}, world;
	geometry_vertex origin = {-32768, -32768, -32768}, point = {32767, 32767, 32767};
	transform_geometry_point(&location, &origin, &point, &full, &world);
	int64_t expected = (3 * int64_t(65535) * 32767) >> 9;
	EXPECT_EQ(world.x, expected);
	EXPECT_EQ(world.z, expected);
}

TEST_F(GeometryMatrices, CofactorsDeterminantAndInverseByHand)
{
	// The diagonal is 1, 2 and 0.5. Cofactor (0, 0) is 1024 * 256 >> 9 = 512, and the determinant
	// 1 * 2 * 0.5 comes out as 512, so the inverse's diagonal is simply the cofactors 512, 256 and
	// 1024.
	fixed_matrix3d diagonal = matrix_of({512, 0, 0, 0, 1024, 0, 0, 0, 256});
	EXPECT_EQ(geometry_matrix_cofactor(&diagonal, 0, 0), 512);
	EXPECT_EQ(geometry_matrix_cofactor(&diagonal, 2, 2), 1024);
	EXPECT_EQ(geometry_matrix_determinant(&diagonal), 512);
	fixed_matrix3d inverse;
	invert_geometry_matrix(&diagonal, &inverse);
	const int16_t expected_diagonal[9] = {512, 0, 0, 0, 256, 0, 0, 0, 1024};
	for (int n = 0; n < 9; ++n) EXPECT_EQ(inverse.m[n], expected_diagonal[n]) << n;

	// The cofactor of an odd position is negated, and lands transposed.
	fixed_matrix3d shear = matrix_of({512, 256, 0, 0, 512, 0, 0, 0, 512});
	// Dropping row 1 and column 0 leaves 256, 0, 0, 512 with determinant 256. The odd position
	// makes it -256, and it ends up at row 0, column 1 of the inverse.
	EXPECT_EQ(geometry_matrix_cofactor(&shear, 1, 0), -256);
	EXPECT_EQ(geometry_matrix_cofactor(&shear, 0, 1), 0);
	invert_geometry_matrix(&shear, &inverse);
	const int16_t expected_shear[9] = {512, -256, 0, 0, 512, 0, 0, 0, 512};
	for (int n = 0; n < 9; ++n) EXPECT_EQ(inverse.m[n], expected_shear[n]) << n;
	EXPECT_EQ(get_pending_error(), _error_none);
}

// A result too wide for 16 bits isn't fatal: its low 16 bits are kept, a warning is left pending
// and the log gives the full value.
TEST_F(GeometryMatrices, RangeProblemsAreReportedAndTruncated)
{
	fixed_matrix3d large = matrix_of({32767, 0, 0, 0, 32767, 0, 0, 0, 32767});
	// 32767 x 32767 >> 9 = 2097024, which keeps 65408 (-128) in 16 bits.
	EXPECT_EQ(geometry_matrix_cofactor(&large, 0, 0), -128);
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("cofactor: 2097024 exceeds range of short"), std::string::npos);
	// Without this, the warning expected below could be the one from the cofactor.
	clear_error();

	fixed_matrix3d doubling = matrix_of({1024, 0, 0, 0, 1024, 0, 0, 0, 1024});
	// Doubling 20000 gives 40000, which wraps to -25536, while 2 * 16383 = 32766 just fits. One
	// component out of range is enough for the warning, and the log shows the result before it is
	// cut down.
	world_vector3d v = {20000, -100, 16383}, r;
	transform_geometry_vector(&r, &doubling, &v);
	EXPECT_EQ(r.x, int16_t(40000 - 65536));
	EXPECT_EQ(r.y, -200);
	EXPECT_EQ(r.z, 32766);
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("v(#20000,#-100,#16383) r(#40000,#-200,#32766)"), std::string::npos);
}

// A zero scale flattens the geometry along forward, so the determinant is zero and there is
// nothing to divide by. The inverse is then filled with zeros and a warning raised.
TEST_F(GeometryMatrices, ZeroScaleHasNoInverse)
{
	world_vector3d forward = {0x4000, 0, 0}, up = {0, 0, 0x4000}, scale = {0, 512, 512};
	fixed_matrix3d matrix, inverse;
	// A nonzero mark, so that the zero found here afterwards must have been written by the call.
	inverse.m[4] = 77;
	build_geometry_transform(&forward, &up, &scale, &matrix, &inverse);
	EXPECT_EQ(matrix.m[0], 0);
	for (int16_t entry : inverse.m) EXPECT_EQ(entry, 0);
	EXPECT_EQ(get_pending_error(), _error_warning);
}

// Scaled placements: the inverse matches the double-precision inverse, and
// the product is the identity within fixed-point rounding.
TEST_F(GeometryMatrices, ScaledInversesMatchDoublePrecision)
{
	struct placement
	{
		angle facing, elevation;
		world_vector3d scale;
	};
	// With uneven scales the transpose no longer serves as the inverse: a scale of 1024 (2.0)
	// needs 256 (0.5) on the way back, where the transpose would still hold 1024.
	const placement placements[] = {{0, 0, {1024, 512, 512}}, {0x2000, 0, {1024, 512, 512}},
		{0x5555, 0x0800, {512, 768, 384}}, {0xC000, 0xF800, {700, 700, 1024}}, {0x1234, 0x0400, {256, 512, 1024}}};
	for (const placement &p : placements)
	{
		SCOPED_TRACE(testing::Message() << "facing " << p.facing << " elevation " << p.elevation);
		fixed_matrix3d rotation, matrix, inverse;
		build_rotation_matrix(&rotation, p.facing, p.elevation);
		// The rotation holds forward and up in columns 0 and 2, whereas the geometry transform
		// holds them in rows.
		world_vector3d forward = {rotation.m[0], rotation.m[3], rotation.m[6]};
		world_vector3d up = {rotation.m[2], rotation.m[5], rotation.m[8]};
		build_geometry_transform(&forward, &up, &p.scale, &matrix, &inverse);

		double a[3][3], cofactor[3][3];
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c) a[r][c] = matrix.m[3 * r + c] / 512.0;
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
			{
				// Taking the next two rows and columns in cyclic order builds the sign into the
				// product, so odd positions need no negation: (0, 1) gives a[1][2] * a[2][0] -
				// a[1][0] * a[2][2].
				int r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
				cofactor[r][c] = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
			}
		double determinant = a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] + a[0][2] * cofactor[0][2];
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
			{
				// The inverse is the transposed cofactor over the determinant, hence [c][r]. The
				// allowance of 6 units is about 0.012, for rounding in the 16-bit entries.
				EXPECT_NEAR(inverse.m[3 * r + c], 512.0 * cofactor[c][r] / determinant, 6.0) << r << "," << c;
				int64_t product = 0;
				// Two factors with 9 fractional bits make a sum with 18, so a single shift by 9
				// returns it to the scale where 512 is one.
				for (int k = 0; k < 3; ++k) product += int64_t(matrix.m[3 * r + k]) * inverse.m[3 * k + c];
				EXPECT_NEAR(double(product >> 9), r == c ? 512.0 : 0.0, 6.0) << r << "," << c;
			}
		EXPECT_EQ(get_pending_error(), _error_none);
	}
}

// Loading ----------------------------------------------------------------------

class GeometryDefinitions : public ModelTagTest
{
};

// Loading the same tag again returns the index it already has, so the count stays at one.
TEST_F(GeometryDefinitions, TheHutLoadsAndAnswersItsQueries)
{
	tag hut = write_geometry("hut", write_geometry_tag_data(make_sample_hut_geometry(hut_reference_tag())));
	int16_t index = load_geometry_definition(hut);
	ASSERT_EQ(index, 0);
	EXPECT_EQ(get_geometry_definition_count(), 1);
	EXPECT_EQ(load_geometry_definition(hut), index);
	const geometry_definition *geometry = get_geometry_definition(index);
	EXPECT_EQ(geometry->collection_reference_index, load_collection_reference(hut_reference_tag()));
	EXPECT_EQ(geometry->vertex_count, 9);
	EXPECT_EQ(geometry->surface_count, 12);
	EXPECT_EQ(geometry->data_slot, 0u);
	EXPECT_EQ(geometry->vertices.runtime_slot, 0u);

	const geometry_vertex *apex = get_geometry_vertex(geometry, 8);
	EXPECT_EQ(apex->x, 256);
	EXPECT_EQ(apex->y, 256);
	EXPECT_EQ(apex->z, 448);
	EXPECT_EQ(geometry->bounds[1].z, 448);

	// The front wall faces -y through the origin; the east wall +x at 512.
	const geometry_surface *front = get_geometry_surface(geometry, 0);
	EXPECT_EQ(front->normal.y, -0x4000);
	EXPECT_EQ(front->plane_offset, 0);
	EXPECT_EQ(front->corners[1].vertex_index, 4);
	const geometry_surface *east = get_geometry_surface(geometry, 2);
	EXPECT_EQ(east->normal.x, 0x4000);
	// A plane offset is minus the dot product of the normal and a point on the plane. It keeps the
	// normal's scale, in which 0x4000 is one, so it needs 32 bits.
	EXPECT_EQ(east->plane_offset, -0x4000 * 512);
	// The front roof face rises at 3 in 4: normal (0, -0.6, 0.8).
	const geometry_surface *roof = get_geometry_surface(geometry, 8);
	// -0.6 * 16384 = -9830.4 and 0.8 * 16384 = 13107.2 lose their fractions. The offset belongs to
	// the eave at y = 0, z = 256, from which the roof rises 192 over 256 to the apex.
	EXPECT_EQ(roof->normal.y, -9830);
	EXPECT_EQ(roof->normal.z, 13107);
	EXPECT_EQ(roof->plane_offset, -13107 * 256);
	EXPECT_EQ(roof->flags, _geometry_surface_two_sided_flag);
	EXPECT_EQ(roof->material_index, 1);
	EXPECT_EQ(roof->dependency_list_start, 0);

	// Surfaces share this list: each run goes from the surface's start to the next NONE, so the
	// roof's, starting at 0, ends at entry 2.
	const int16_t *dependencies = get_geometry_dependency_list(geometry);
	ASSERT_NE(dependencies, nullptr);
	EXPECT_EQ(dependencies[1], 1);
	EXPECT_EQ(dependencies[2], NONE);

	const geometry_material *thatch = get_geometry_material(geometry, 1);
	EXPECT_STREQ(thatch->name, "thatch");
	EXPECT_EQ(thatch->sequence_index, 1);
	EXPECT_EQ(thatch->bitmap_index, NONE);

	// Size is counted in cells of 512, so the hut's 512 by 512 plan is one by one.
	int16_t width, height;
	get_geometry_size(geometry, &width, &height);
	EXPECT_EQ(width, 1);
	EXPECT_EQ(height, 1);
	EXPECT_EQ(get_pending_error(), _error_none);

	// With nine vertices, 9 is the first index out of range.
	EXPECT_FATAL(get_geometry_vertex(geometry, 9), "index>=0 && index<geometry->vertex_count");
	EXPECT_FATAL(get_geometry_surface(geometry, -1), "surface_index>=0 && surface_index<geometry->surface_count");
}

// The stored form is pinned field by field, so that writer and loader cannot
// agree on a wrong layout.
TEST_F(GeometryDefinitions, TheStoredFormIsBigEndianAtItsOffsets)
{
	// The block's offset stands at 76 in the header. The section offsets at 28, 40, 52 and 64
	// count from the start of that block, not of the tag.
	std::vector<uint8_t> data = write_geometry_tag_data(make_sample_hut_geometry(hut_reference_tag()));
	EXPECT_EQ(uint32_t(get_be32(data, 4)), hut_reference_tag());
	EXPECT_EQ(get_be16(data, 8), 2);
	EXPECT_EQ(get_be16(data, 10), 9);
	EXPECT_EQ(get_be16(data, 12), 12);
	EXPECT_EQ(get_be16(data, 14), 3);
	EXPECT_EQ(get_be32(data, 76), 128);
	// The bounds are two corners of three 16-bit values, the minimum at 88 and the maximum at 94.
	EXPECT_EQ(get_be16(data, 88 + 8), 512) << "maximum y";
	EXPECT_EQ(get_be16(data, 88 + 10), 448) << "maximum z";
	EXPECT_EQ(get_be16(data, 88 + 4), 0) << "minimum z";
	size_t block = size_t(get_be32(data, 76));
	// Materials and surfaces take 64 bytes and vertices 6, so these reach material 1, the apex
	// (vertex 8), the east wall (surface 2) and the front roof face (surface 8).
	size_t material = block + size_t(get_be32(data, 28)) + 64, vertex = block + size_t(get_be32(data, 40)) + 6 * 8;
	size_t east = block + size_t(get_be32(data, 52)) + 64 * 2, roof = block + size_t(get_be32(data, 52)) + 64 * 8;
	size_t dependencies = block + size_t(get_be32(data, 64));
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(&data[material])), "thatch");
	EXPECT_EQ(get_be16(data, material + 32), 1);
	EXPECT_EQ(get_be16(data, vertex + 4), 448);
	EXPECT_EQ(get_be16(data, east + 2), 0x4000);
	EXPECT_EQ(get_be32(data, east + 8), -0x4000 * 512);
	// Corners start 28 bytes into a surface and take 8 bytes each, with the vertex index 4 bytes
	// in.
	EXPECT_EQ(get_be16(data, east + 28 + 8 + 4), 5) << "second corner's vertex";
	EXPECT_EQ(get_be16(data, roof), _geometry_surface_two_sided_flag);
	EXPECT_EQ(get_be16(data, roof + 26), 1);
	EXPECT_EQ(get_be16(data, roof + 60), 0);
	// A surface without dependencies stores NONE, since 0 is a valid start.
	EXPECT_EQ(get_be16(data, east + 60), NONE);
	EXPECT_EQ(get_be16(data, dependencies + 4), NONE);
}

TEST_F(GeometryDefinitions, NoDependenciesMeansNoList)
{
	sample_geometry plain = make_sample_hut_geometry(hut_reference_tag());
	plain.dependencies.clear();
	// With the list empty, the roof face may no longer point into it.
	plain.surfaces[8].dependency_list_start = int16_t(NONE);
	plain.origin = {256, 0, 0};
	// 1025 is one unit past two cells of 512, so the width rounds up to 3.
	plain.vertices[2].x = plain.vertices[1].x = 1025;
	int16_t index = load_geometry_definition(write_geometry("plain", write_geometry_tag_data(plain)));
	ASSERT_NE(index, NONE);
	const geometry_definition *geometry = get_geometry_definition(index);
	EXPECT_EQ(get_geometry_dependency_list(geometry), nullptr);
	EXPECT_EQ(geometry->origin.x, 256);
	int16_t width, height;
	get_geometry_size(geometry, &width, &height);
	EXPECT_EQ(width, 3);
	EXPECT_EQ(height, 1);
}

// Tries one version below the current 1 and one above; the newer one is refused with the same
// error as the older.
TEST_F(GeometryDefinitions, OnlyTheCurrentVersionLoads)
{
	std::vector<uint8_t> data = write_geometry_tag_data(make_sample_hut_geometry(hut_reference_tag()));
	for (int16_t version : {int16_t(0), int16_t(2)})
	{
		std::string name = "hut v" + std::to_string(version);
		EXPECT_EQ(load_geometry_definition(write_geometry(name.c_str(), data, version)), NONE) << version;
		EXPECT_EQ(get_pending_error(), _error_data_version_mismatch);
		EXPECT_EQ(get_geometry_definition_count(), 0);
		clear_error();
	}
	EXPECT_TRUE(logged("geometry definition for 'hut v0' is too old (#0<#1)."));
}

// One way to spoil the hut. The edit changes the sample before it is written, so the writer lays
// out bad content in good form; the damage changes the finished bytes, so the layout itself goes
// wrong.
struct damaged_geometry
{
	const char *name;
	std::function<void(sample_geometry &)> edit;
	std::function<void(std::vector<uint8_t> &)> damage;
	error_code expected;
};

TEST_F(GeometryDefinitions, DamagedGeometriesAreRefusedAndLeaveNothingLoaded)
{
	// Being generic, this fits both function types and fills whichever step a case leaves out.
	auto none = [](auto &) {};
	// Header fields (big-endian) and where the writer puts the sections.
	enum
	{
		// MATERIALS to DEPENDENCIES are section records: the offset comes first, the size 4 bytes
		// after it.
		VERTEX_COUNT = 10,
		SURFACE_COUNT = 12,
		MATERIALS = 28,
		VERTICES = 40,
		SURFACES = 52,
		DEPENDENCIES = 64,
		DATA_OFFSET = 76,
		DATA_SIZE = 80
	};
	// The values near 0x7FFFFFFF are there to make sums wrap: added to a positive offset in 32
	// bits they turn negative and would pass a plain comparison with the end. The vertices case
	// starts its section at data size - 54 + 2, so nine vertices of 6 bytes end just 2 bytes late.
	// Bad indices are mostly -1 or the first one past the end, such as vertex 9 of nine or
	// material 2 of two.
	const damaged_geometry cases[] = {
		{"block past the tag", none, [](auto &d) { put_be32(d, DATA_OFFSET, 0x7FFFFFF0); }, _error_data_corrupted},
		{"block size past the tag", none, [](auto &d) { put_be32(d, DATA_SIZE, 0x7FFFFFFF); }, _error_data_corrupted},
		{"negative block size", none, [](auto &d) { put_be32(d, DATA_SIZE, -4); }, _error_data_corrupted},
		{"truncated block", none, [](auto &d) { d.resize(d.size() - 2); }, _error_data_corrupted},
		{"short header", none, [](auto &d) { d.resize(100); }, _error_data_corrupted},
		{"vertices past the block", none, [](auto &d) { put_be32(d, VERTICES, get_be32(d, DATA_SIZE) - 6 * 9 + 2); },
			_error_data_corrupted},
		{"section end wraps", none, [](auto &d) { put_be32(d, VERTICES + 4, 0x7FFFFFFF); }, _error_data_corrupted},
		{"more vertices than the section", none, [](auto &d) { put_be16(d, VERTEX_COUNT, 10); }, _error_data_corrupted},
		{"negative surface count", none, [](auto &d) { put_be16(d, SURFACE_COUNT, -1); }, _error_data_corrupted},
		{"misaligned surfaces", none, [](auto &d) { put_be32(d, SURFACES, get_be32(d, SURFACES) + 2); },
			_error_data_corrupted},
		{"negative section offset", none, [](auto &d) { put_be32(d, DEPENDENCIES, -2); }, _error_data_corrupted},
		{"surfaces over the materials", none, [](auto &d) { put_be32(d, SURFACES, get_be32(d, MATERIALS)); },
			_error_data_corrupted},
		{"too many surfaces",
			[](sample_geometry &g)
			{
				while (g.surfaces.size() <= MAXIMUM_SURFACES_PER_GEOMETRY) g.surfaces.push_back(g.surfaces[0]);
			},
			none, _error_data_corrupted},
		{"corner past the vertices", [](sample_geometry &g) { g.surfaces[3].corners[1].vertex_index = 9; }, none,
			_error_data_corrupted},
		{"negative corner", [](sample_geometry &g) { g.surfaces[11].corners[2].vertex_index = -1; }, none,
			_error_data_corrupted},
		{"material past the table", [](sample_geometry &g) { g.surfaces[5].material_index = 2; }, none,
			_error_data_corrupted},
		{"sequence past the collection", [](sample_geometry &g) { g.materials[1].sequence_index = 2; }, none,
			_error_data_corrupted},
		{"dependency run never ends",
			[](sample_geometry &g) {
				// The closing -1 is gone, so following the roof's run would lead out of the list.
				g.dependencies = {0, 1};
			},
			none, _error_data_corrupted},
		{"dependency start after the last end", [](sample_geometry &g) { g.surfaces[8].dependency_list_start = 3; },
			none, _error_data_corrupted},
		{"dependency past the surfaces",
			[](sample_geometry &g) {
				// The surfaces are 0 to 11, so 12 is the first that doesn't exist.
				g.dependencies = {0, 12, -1};
			},
			none, _error_data_corrupted},
		{"no collection reference", [](sample_geometry &g) { g.collection_reference_tag = four_cc("none"); }, none,
			_error_file_system_open},
	};

	int n = 0;
	for (const damaged_geometry &c : cases)
	{
		SCOPED_TRACE(c.name);
		sample_geometry hut = make_sample_hut_geometry(hut_reference_tag());
		c.edit(hut);
		std::vector<uint8_t> data = write_geometry_tag_data(hut);
		c.damage(data);
		// A separate name per case keeps a tag from being matched with one tried before.
		std::string name = "damaged " + std::to_string(n++);
		EXPECT_EQ(load_geometry_definition(write_geometry(name.c_str(), data)), NONE);
		EXPECT_EQ(get_pending_error(), c.expected);
		EXPECT_EQ(get_geometry_definition_count(), 0);
		clear_error();
	}
	EXPECT_TRUE(logged("unable to get collection reference 'none' for geometry"));

	// The refused tags left their slot free for a good one.
	tag hut = write_geometry("hut", write_geometry_tag_data(make_sample_hut_geometry(hut_reference_tag())));
	EXPECT_EQ(load_geometry_definition(hut), 0);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(GeometryDefinitions, DisposingTheMapFreesEveryGeometry)
{
	std::vector<uint8_t> data = write_geometry_tag_data(make_sample_hut_geometry(hut_reference_tag()));
	EXPECT_EQ(load_geometry_definition(write_geometry("hut a", data)), 0);
	EXPECT_EQ(load_geometry_definition(write_geometry("hut b", data)), 1);
	dispose_geometry_definitions_for_map();
	EXPECT_EQ(get_geometry_definition_count(), 0);
	initialize_geometry_definitions_for_new_map();
	// This geometry had index 1 before. Getting 0 now shows that neither the slots nor the match
	// from tag to index outlived the disposal.
	EXPECT_EQ(load_geometry_definition(subgroup_tag_from_name("hut b")), 0);
	EXPECT_EQ(get_geometry_vertex(get_geometry_definition(0), 8)->z, 448);
}
}
