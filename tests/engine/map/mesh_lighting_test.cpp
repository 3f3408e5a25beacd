// Mesh lighting: diffuse light against the cosine law, the shadow a wall
// casts along the light against its geometry, margins, model shadows, the
// cell helpers, and damaged 'meli' records refused without a halt.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh_lighting.h"
#include "engine/map/models.h"
#include "engine/map/mesh_fixture.h"

namespace
{
mesh_lighting_data lighting_toward(double x, double y, double z, int16_t ray_length = 64)
{
	mesh_lighting_data lighting = *get_default_mesh_lighting_data();
	lighting.light_vector = {fixed(x * FIXED_ONE), fixed(y * FIXED_ONE), fixed(z * FIXED_ONE)};
	lighting.ray_length = ray_length;
	prepare_mesh_lighting(&lighting);
	return lighting;
}

// (1 - n . L) / 2 of unit vectors, as a 16.16 value.
// (The light is taken to 8 bits of fraction: within 0.3 percent.)
double cosine_law(const world_vector3d &n, double lx, double ly, double lz)
{
	double nl = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
	double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
	double dot = (n.x * lx + n.y * ly + n.z * lz) / (nl * ll);
	return (1.0 - dot) / 2.0 * FIXED_ONE;
}

class MeshLightingTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		initialize_mesh_lighting_definitions();
		initialize_mesh_lighting_for_new_map();
	}

	void TearDown() override
	{
		dispose_mesh_lighting_for_map();
		MeshTest::TearDown();
	}
};

TEST_F(MeshLightingTest, DiffuseLightFollowsTheCosineLaw)
{
	mesh_lighting_data lighting = *get_default_mesh_lighting_data();
	prepare_mesh_lighting(&lighting);
	// The default light after normalising: about (0.651, 0.651, -0.391).
	EXPECT_NEAR(lighting.light_vector.z / double(FIXED_ONE), -0.6 / std::sqrt(2.36), 0.001);
	const world_vector3d normals[] = {{0, 0, 0x4000}, {0x4000, 0, 0}, {-0x4000, 0, 0}, {0, -0x2D41, 0x2D41},
		{-0x24F3, -0x24F3, 0x24F3}, {0x24F3, 0x24F3, -0x24F3}};
	for (const world_vector3d &n : normals)
	{
		double expected = cosine_law(n, 1.0, 1.0, -0.6);
		EXPECT_NEAR(calculate_mesh_light_intensity(&lighting, &n), expected, 192.0) << n.x << "," << n.y << "," << n.z;
	}
	// A horizontal surface under the default light: about 0.69.
	const world_vector3d up = {0, 0, 0x4000};
	EXPECT_NEAR(calculate_mesh_light_intensity(&lighting, &up) / double(FIXED_ONE), 0.695, 0.002);
}

// A wall 2,000 high along columns 0..3 of a flat grid, its face toward the
// other columns; light falling at 45 degrees across it. A point c columns
// along is in the wall's shadow while the wall, (c - 4) x 64 units away,
// stands higher than the ray, and only as far as the ray reaches.
TEST_F(MeshLightingTest, AWallShadowsTheGroundAsFarAsItsHeightAndTheRayReach)
{
	constexpr int32_t WIDTH = 80, ROWS = 3;
	constexpr int16_t WALL = 2000;
	std::vector<int16_t> heights(WIDTH * ROWS, 0);
	std::vector<world_vector3d> normals(WIDTH * ROWS, world_vector3d{0, 0, 0x4000});
	for (int32_t r = 0; r < ROWS; ++r)
		for (int32_t c = 0; c < 4; ++c)
		{
			heights[size_t(r * WIDTH + c)] = WALL;
			normals[size_t(r * WIDTH + c)] = {0x4000, 0, 0};
		}

	for (int16_t ray_length : {int16_t(64), int16_t(16)})
	{
		SCOPED_TRACE(testing::Message() << "ray length " << ray_length);
		mesh_lighting_data lighting = lighting_toward(1.0, 0.0, -1.0, ray_length);
		double lit = cosine_law({0, 0, 0x4000}, 1.0, 0.0, -1.0);
		double shadow = cosine_law({0x4000, 0, 0}, 1.0, 0.0, -1.0);
		// The wall reaches the ray while (c - 4) x 64 < 2,000 at 45 degrees,
		// and the ray reaches the wall while (c - 4) < ray length x cos 45.
		double reach = std::min(WALL / 64.0, ray_length * std::sqrt(0.5));
		for (int32_t c = 4; c < WIDTH; ++c)
		{
			double distance = c - 4;
			if (std::fabs(distance - reach) < 1.5) continue; // rounding decides the edge
			size_t k = size_t(WIDTH + c);
			fixed light = calculate_mesh_terrain_shadow(&lighting, WIDTH, &heights[k], &normals[k]);
			EXPECT_NEAR(light, distance < reach ? shadow : lit, 192.0) << c;
		}
	}

	// Light from the other side: the wall's face is turned away and is its own
	// shadow, and the ground is lit.
	mesh_lighting_data lighting = lighting_toward(-1.0, 0.0, -1.0);
	size_t face = size_t(WIDTH + 3);
	EXPECT_NEAR(calculate_mesh_terrain_shadow(&lighting, WIDTH, &heights[face], &normals[face]),
		cosine_law({0x4000, 0, 0}, -1.0, 0.0, -1.0), 192.0);
}

TEST_F(MeshLightingTest, MarginsReachAsFarAsTheRay)
{
	struct margin_case
	{
		double x, y;
		int16_t left, top, right, bottom;
	};
	// n = 66 samples: 66 x 0.6509 = 42.96, and the march reaches sample
	// floor(-42.96) = -43 or floor(42.96) = 42. A component of a fraction of
	// a sample still reaches sample -1 (floor(-0.066)), but never +1; the
	// normalised straight-down light keeps a trace of both components.
	const margin_case cases[] = {{1.0, 1.0, -43, -43, 0, 0}, {-1.0, 1.0, 0, -43, 42, 0}, {1.0, -1.0, -43, 0, 0, 42},
		{0.001, 0.001, -1, -1, 0, 0}, {-0.001, -0.001, 0, 0, 0, 0}, {0.0, 0.0, -1, -1, 0, 0}};
	for (const margin_case &c : cases)
	{
		mesh_lighting_data lighting = lighting_toward(c.x, c.y, -0.6);
		rectangle2d margins;
		get_mesh_lighting_margins(&lighting, &margins);
		EXPECT_EQ(margins.left, c.left) << c.x << "," << c.y;
		EXPECT_EQ(margins.top, c.top) << c.x << "," << c.y;
		EXPECT_EQ(margins.right, c.right) << c.x << "," << c.y;
		EXPECT_EQ(margins.bottom, c.bottom) << c.x << "," << c.y;
	}
}

TEST_F(MeshLightingTest, DamagedRecordsAreRefusedWithoutAHalt)
{
	struct record_case
	{
		const char *name;
		void (*damage)(mesh_lighting_data &);
	};
	const record_case cases[] = {
		{"maximum above one", [](mesh_lighting_data &m) { m.maximum_total_light_intensity = FIXED_ONE + 1; }},
		{"negative maximum", [](mesh_lighting_data &m) { m.maximum_total_light_intensity = -1; }},
		{"negative ray", [](mesh_lighting_data &m) { m.ray_length = -1; }},
		{"endless ray", [](mesh_lighting_data &m) { m.ray_length = 30000; }},
		{"negative blur radius", [](mesh_lighting_data &m) { m.blur_radius = -3; }},
		{"huge blur radius", [](mesh_lighting_data &m) { m.blur_radius = 1000; }},
		{"zero sigma", [](mesh_lighting_data &m) { m.blur_sigma = 0.0f; }},
		{"negative sigma", [](mesh_lighting_data &m) { m.blur_sigma = -2.0f; }},
		{"sigma not a number", [](mesh_lighting_data &m) { m.blur_sigma = std::numeric_limits<float>::quiet_NaN(); }},
		{"infinite sigma", [](mesh_lighting_data &m) { m.blur_sigma = std::numeric_limits<float>::infinity(); }},
		{"no light",
			[](mesh_lighting_data &m) {
				m.light_vector = {0, 0, 0};
			}},
	};
	for (const record_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		mesh_lighting_data lighting = *get_default_mesh_lighting_data();
		c.damage(lighting);
		std::vector<uint8_t> data = write_mesh_lighting_tag_data(lighting);
		write_tag(MESH_LIGHTING_GROUP_TAG, "bad light", data.data(), int32_t(data.size()), MESH_LIGHTING_VERSION);
		initialize_mesh_lighting_for_new_map();
		EXPECT_EQ(load_mesh_lighting(subgroup_tag_from_name("bad light")), nullptr);
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
		clear_error();
	}

	// The defaults load, normalised.
	std::vector<uint8_t> data = write_mesh_lighting_tag_data(*get_default_mesh_lighting_data());
	write_tag(MESH_LIGHTING_GROUP_TAG, "gras", data.data(), int32_t(data.size()), MESH_LIGHTING_VERSION);
	initialize_mesh_lighting_for_new_map();
	const mesh_lighting_data *loaded = load_mesh_lighting(four_cc("gras"));
	ASSERT_NE(loaded, nullptr);
	const fixed_vector3d &v = loaded->light_vector;
	EXPECT_NEAR(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z), FIXED_ONE, 64.0);
	EXPECT_EQ(loaded->ray_length, 64);
	EXPECT_EQ(loaded->blur_sigma, 2.0f);
	EXPECT_EQ(get_pending_error(), _error_none);
}

// On a map: a point whose cell a model blocks, or whose segment to the light
// a placed hut cuts, gets the model shadow light; a model animation's frames
// cast none here (their shadows are their own maps).
TEST_F(MeshLightingTest, PlacedModelsShadowThePointsBehindThem)
{
	std::vector<uint8_t> art = write_collection_tag_data(make_sample_hut_collection());
	write_tag(COLLECTION_GROUP_TAG, SAMPLE_HUT_NAME, art.data(), int32_t(art.size()), COLLECTION_DEFINITION_VERSION);
	sample_hut_tags hut = make_sample_hut_tags();
	write_tag(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_HUT_NAME, hut.colors.data(), int32_t(hut.colors.size()),
		COLLECTION_REFERENCE_DEFINITION_VERSION);
	write_tag(GEOMETRY_DEFINITION_GROUP_TAG, SAMPLE_HUT_NAME, hut.geometry.data(), int32_t(hut.geometry.size()),
		GEOMETRY_DEFINITION_VERSION);
	write_tag(MODEL_DEFINITION_GROUP_TAG, SAMPLE_HUT_NAME, hut.model.data(), int32_t(hut.model.size()),
		MODEL_DEFINITION_VERSION);
	ASSERT_TRUE(open_map(new_map("lit", 2, 2)));
	int16_t definition = get_model_definition_index(subgroup_tag_from_name(SAMPLE_HUT_NAME));
	ASSERT_NE(definition, NONE);
	// The hut stands on cell (20, 20), from (10240, 10240) to (10752, 10752).
	model_placement placement = {definition, 0, {10240, 10240, 0}, 0x4000, -0x4000, int16_t(NONE)};
	int16_t model = new_model(&placement);
	ASSERT_NE(model, NONE);

	mesh_lighting_data lighting = lighting_toward(1.0, 0.0, -1.0);
	lighting.model_shadow_light = 1234;
	// Flat samples, wide enough toward the light for the whole march.
	constexpr int32_t STRIDE = 100;
	std::vector<int16_t> heights(STRIDE * 3, 0);
	std::vector<world_vector3d> normals(STRIDE * 3, world_vector3d{0, 0, 0x4000});
	const int16_t *h = &heights[STRIDE + 80];
	const world_vector3d *n = &normals[STRIDE + 80];
	fixed open_ground = calculate_mesh_terrain_shadow(&lighting, STRIDE, h, n);
	auto light_at = [&](world_point3d p)
	{
		// Toward the light: 128 x ray length along -L.
		world_point3d q = {p.x - int32_t((int64_t(128) * lighting.ray_length * lighting.light_vector.x) >> 16),
			p.y - int32_t((int64_t(128) * lighting.ray_length * lighting.light_vector.y) >> 16),
			p.z - int32_t((int64_t(128) * lighting.ray_length * lighting.light_vector.z) >> 16)};
		return calculate_mesh_point_light(&lighting, STRIDE, h, n, &p, &q);
	};
	// In the hut's own cell; just behind it (light travels +x); in front of it.
	EXPECT_EQ(light_at({10400, 10500, 0}), 1234);
	EXPECT_EQ(light_at({10900, 10500, 10}), 1234);
	EXPECT_EQ(light_at({9800, 10500, 10}), open_ground);
	// Beside it, out of its way.
	EXPECT_EQ(light_at({10900, 12000, 10}), open_ground);

	get_model_data(model)->model_animation = 0;
	EXPECT_EQ(light_at({10900, 10500, 10}), open_ground);
}

TEST_F(MeshLightingTest, CellHelpersNameTheTriangleAndTheCell)
{
	ASSERT_TRUE(open_map(new_map("cells", 2, 2)));
	struct triangle_case
	{
		world_point2d point;
		mesh_lighting_point r, s, p;
	};
	// Even cell (4, 6): triangle 0 below the diagonal, 1 above; odd (5, 6): 2 and 3.
	const triangle_case cases[] = {{{4 * 512 + 100, 6 * 512 + 300}, {4, 7}, {5, 7}, {4, 6}},
		{{4 * 512 + 300, 6 * 512 + 100}, {5, 6}, {4, 6}, {5, 7}},
		{{5 * 512 + 100, 6 * 512 + 100}, {5, 6}, {6, 6}, {5, 7}},
		{{5 * 512 + 400, 6 * 512 + 400}, {6, 7}, {5, 7}, {6, 6}}};
	for (const triangle_case &c : cases)
	{
		mesh_lighting_point r, s, p;
		get_mesh_point_triangle_vertices(&c.point, &r, &s, &p);
		EXPECT_EQ((std::vector<int32_t>{r.x, r.y, s.x, s.y, p.x, p.y}),
			(std::vector<int32_t>{c.r.x, c.r.y, c.s.x, c.s.y, c.p.x, c.p.y}))
			<< c.point.x << "," << c.point.y;
	}
	mesh_lighting_point corners[4];
	world_point2d point = {9 * 512 + 7, 3 * 512 + 511};
	get_mesh_point_cell_corners(&point, corners);
	EXPECT_EQ((std::vector<int32_t>{corners[0].x, corners[0].y, corners[3].x, corners[3].y}),
		(std::vector<int32_t>{9, 3, 10, 4}));
	mesh_lighting_point cell;
	get_mesh_cell_coordinates(get_mesh_cell(17, 40), &cell);
	EXPECT_EQ(cell.x, 17);
	EXPECT_EQ(cell.y, 40);
}
} // namespace
