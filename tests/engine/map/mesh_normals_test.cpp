// The cells' normals: the nearest-normal search and the normals a map gets
// when it loads, each against a straightforward model that measures every
// normal of the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/map/mesh_fixture.h"

namespace
{
// The nearest normal, the lowest index among equally near ones.
int32_t nearest_normal_by_scan(const world_vector3d &vector)
{
	int32_t best_index = NONE;
	int64_t best_distance = 0;
	for (int32_t index = 0; index < NUMBER_OF_PRECALCULATED_NORMALS; ++index)
	{
		const precalculated_normal *normal = get_precalculated_normal(index);
		int64_t di = int64_t(vector.x) - normal->i, dj = int64_t(vector.y) - normal->j,
				dk = int64_t(vector.z) - normal->k;
		int64_t distance = di * di + dj * dj + dk * dk;
		if (best_index == NONE || distance < best_distance) best_index = index, best_distance = distance;
	}
	return best_index;
}

int32_t surface_height(int32_t x, int32_t y)
{
	if (x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height()) return 0;
	const mesh_cell *cell = get_mesh_cell(x, y);
	return (cell->flags & _mesh_cell_media_flags) ? cell->media_height : cell->height;
}

// A cell's two normals as the cell's triangles define them: each triangle's
// vertices r, s, p as cell offsets; the normal of the edges r->s and r->p,
// turned up, scaled to TRIG_MAGNITUDE and matched against the table.
uint16_t cell_normals_by_model(int32_t x, int32_t y)
{
	static const int8_t vertices[4][3][2] = {
		{{0, 1}, {1, 1}, {0, 0}}, {{1, 0}, {0, 0}, {1, 1}}, {{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {0, 1}, {1, 0}}};
	int32_t first = ((x ^ y) & 1) ? 2 : 0;
	uint16_t normals = 0;
	for (int32_t triangle = first; triangle < first + 2; ++triangle)
	{
		const int8_t(*v)[2] = vertices[triangle];
		int32_t h[3];
		for (int32_t i = 0; i < 3; ++i) h[i] = surface_height(x + v[i][0], y + v[i][1]);
		double a[3] = {512.0 * (v[1][0] - v[0][0]), 512.0 * (v[1][1] - v[0][1]), double(int16_t(h[1] - h[0]))};
		double b[3] = {512.0 * (v[2][0] - v[0][0]), 512.0 * (v[2][1] - v[0][1]), double(int16_t(h[2] - h[0]))};
		double n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
		if (n[2] < 0) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
		double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
		world_vector3d normal = {int16_t(n[0] / length * TRIG_MAGNITUDE), int16_t(n[1] / length * TRIG_MAGNITUDE),
			int16_t(n[2] / length * TRIG_MAGNITUDE)};
		normals = uint16_t(normals << 8 | nearest_normal_by_scan(normal));
	}
	return normals;
}

class MeshNormals : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_TRUE(open_map(new_map("normals", 2, 2)));
	}

	// Gives the open map the heights (and media) of `height`, saves it and
	// opens it again, so that the normals are the ones a load derives.
	template <typename Height> void shape_save_and_reload(Height height)
	{
		for (int32_t y = 0; y < get_mesh_height(); ++y)
		{
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				mesh_cell *cell = get_mesh_cell(x, y);
				cell->height = height(x, y);
				cell->normals = 0;
				// Water over a corner, with its own surface height.
				if (x < 12 && y < 20) cell->flags |= _mesh_cell_media_flags, cell->media_height = int16_t(40 * x - 300);
			}
		}
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		ASSERT_TRUE(write_mesh());
		close_map();
		ASSERT_TRUE(open_map(subgroup_tag_from_name("normals")));
	}

	void expect_normals_as_modelled(const char *what)
	{
		int32_t wrong = 0;
		for (int32_t y = 0; y < get_mesh_height(); ++y)
		{
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				uint16_t expected = cell_normals_by_model(x, y);
				if (get_mesh_cell(x, y)->normals != expected && ++wrong <= 5)
					ADD_FAILURE() << what << ": cell (" << x << "," << y << ") has normals "
								  << get_mesh_cell(x, y)->normals << ", expected " << expected;
			}
		}
		EXPECT_EQ(wrong, 0) << what;
	}
};

TEST_F(MeshNormals, NearestNormalIsTheLowestOfTheNearest)
{
	std::vector<world_vector3d> vectors;
	for (int32_t index = 0; index < NUMBER_OF_PRECALCULATED_NORMALS; ++index)
	{
		const precalculated_normal *normal = get_precalculated_normal(index);
		// The normal itself, near it, and halfway to the next (ties).
		for (int32_t d : {0, 1, -3, 37, -200, 700})
			vectors.push_back({int16_t(normal->i + d), int16_t(normal->j - d), int16_t(normal->k + d / 2)});
		const precalculated_normal *next = get_precalculated_normal((index + 1) % NUMBER_OF_PRECALCULATED_NORMALS);
		vectors.push_back({int16_t((normal->i + next->i) / 2), int16_t((normal->j + next->j) / 2),
			int16_t((normal->k + next->k) / 2)});
	}
	// Every direction, steep slopes below the lowest ring among them, and
	// vectors at the box's edges.
	std::mt19937 random(256);
	std::uniform_int_distribution<int32_t> component(-TRIG_MAGNITUDE, TRIG_MAGNITUDE);
	for (int32_t n = 0; n < 20000; ++n)
		vectors.push_back({int16_t(component(random)), int16_t(component(random)), int16_t(component(random))});
	for (int16_t i : {int16_t(-TRIG_MAGNITUDE), int16_t(0), int16_t(TRIG_MAGNITUDE), int16_t(-32768), int16_t(32767)})
		for (int16_t j : {int16_t(-TRIG_MAGNITUDE), int16_t(0), int16_t(TRIG_MAGNITUDE), int16_t(32767)})
			for (int16_t k : {int16_t(-TRIG_MAGNITUDE), int16_t(0), int16_t(TRIG_MAGNITUDE)})
				vectors.push_back({i, j, k});

	int32_t wrong = 0;
	for (const world_vector3d &vector : vectors)
	{
		int32_t expected = nearest_normal_by_scan(vector);
		if (find_precalculated_normal_index(&vector) != expected && ++wrong <= 5)
			ADD_FAILURE() << "(" << vector.x << "," << vector.y << "," << vector.z << ") gives "
						  << find_precalculated_normal_index(&vector) << ", expected " << expected;
	}
	EXPECT_EQ(wrong, 0);
}

// Terraces repeat their slopes from cell to cell; noise gives nearly every
// triangle a slope of its own, and cliffs of more than 32,767 units wrap as
// 16-bit differences. Each load's normals are those of the model, whatever
// the loads before it measured.
TEST_F(MeshNormals, LoadedNormalsAreThoseOfEveryTriangle)
{
	struct shape_case
	{
		const char *what;
		int16_t (*height)(int32_t x, int32_t y);
	};
	static const shape_case cases[] = {
		{"terraces", [](int32_t x, int32_t y) { return int16_t(64 * (x / 3) - 48 * (y / 5)); }},
		{"noise",
			[](int32_t x, int32_t y)
			{
				uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
				h = (h ^ (h >> 13)) * 0x5bd1e995u;
				return int16_t(int32_t(h >> 16) % 3000 - 1500);
			}},
		{"cliffs", [](int32_t x, int32_t y) { return int16_t(((x + y) % 7 == 0) ? 30000 : -30000 + 11 * x); }},
		{"terraces again", [](int32_t x, int32_t y) { return int16_t(64 * (x / 3) - 48 * (y / 5)); }},
	};
	for (const shape_case &test : cases)
	{
		SCOPED_TRACE(test.what);
		shape_save_and_reload(test.height);
		expect_normals_as_modelled(test.what);
		// And after an edit, cell by cell.
		get_mesh_cell(30, 30)->height = int16_t(get_mesh_cell(30, 30)->height + 999);
		update_mesh_cells(29, 29, 32, 32);
		expect_normals_as_modelled("edited");
	}
}
}
