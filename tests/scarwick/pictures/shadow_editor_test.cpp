// Baking the light: basic lighting on a hand-made terrain against the cosine
// law computed here, terrain shadows never brighter than the plain light, the
// blur against a kernel computed here (across submesh borders, clamped at the
// map's edges), protected submeshes, and lighting data that is missing or
// refused disabling the commands.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/errors/error_manager.h"
#include "scarwick/map_pictures_fixture.h"
#include "scarwick/pictures/shadow_editor.h"

namespace
{
mesh_lighting_data test_lighting(double x, double y, double z, int16_t radius, float sigma)
{
	mesh_lighting_data lighting = *get_default_mesh_lighting_data();
	lighting.light_vector = {fixed(x * FIXED_ONE), fixed(y * FIXED_ONE), fixed(z * FIXED_ONE)};
	lighting.ambient_light = FIXED_ONE / 10;
	lighting.diffuse_light_scale = FIXED_ONE;
	lighting.maximum_total_light_intensity = FIXED_ONE;
	lighting.blur_radius = radius;
	lighting.blur_sigma = sigma;
	return lighting;
}

class ShadowEditorTest : public MapPicturesTest
{
  protected:
	void TearDown() override
	{
		dispose_shadow_editor_for_document();
		MapPicturesTest::TearDown();
	}

	// A map of columns x 1 submeshes and its light as the tag "test light".
	void open_lit_map(int16_t columns, const mesh_lighting_data &lighting)
	{
		tag map = new_picture_map("lit map", columns, 1);
		ASSERT_TRUE(open_map(map));
		std::vector<uint8_t> stored = write_mesh_lighting_tag_data(lighting);
		tag_index index = tag_file_find(MESH_LIGHTING_GROUP_TAG, subgroup_tag_from_name("test light"));
		if (index != NONE) tag_file_delete(index);
		write_tag(MESH_LIGHTING_GROUP_TAG, "test light", stored.data(), int32_t(stored.size()), MESH_LIGHTING_VERSION);
		initialize_shadow_editor_for_document(subgroup_tag_from_name("test light"));
		ASSERT_TRUE(lighting_commands_enabled());
	}

	// Heights rising along x on columns 20..39 (a slope facing -x), a wall
	// 4,000 high on column 50, a ridge 3,000 high on column 60, flat elsewhere.
	static void shape_terrain(void)
	{
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				int16_t h = 0;
				if (x >= 20 && x < 40)
					h = int16_t((x - 20) * 200);
				else if (x == 50)
					h = 4000;
				else if (x == 60)
					h = 3000;
				get_mesh_cell(x, y)->height = h;
			}
		update_mesh_cell_normals(0, 0, get_mesh_width(), get_mesh_height());
	}
};

TEST_F(ShadowEditorTest, BasicLightingFollowsTheCosineLawOnAHandMadeTerrain)
{
	const double lx = 0.6, ly = 0.0, lz = -0.8;
	open_lit_map(2, test_lighting(lx, ly, lz, 0, 1.0f));
	shape_terrain();
	ASSERT_TRUE(run_lighting_command(_lighting_basic, -1, -1));
	int32_t checked = 0;
	for (int32_t y = 4; y < 256; y += 37)
		for (int32_t x = 3; x < 512; x += 5)
		{
			world_point2d point = {x * 64, y * 64};
			const precalculated_normal *n = get_mesh_point_normal(&point);
			double length = std::sqrt(double(n->i) * n->i + double(n->j) * n->j + double(n->k) * n->k);
			double dot = (n->i * lx + n->j * ly + n->k * lz) / length;
			double light = std::min(0.1 + (1.0 - dot) / 2.0, 1.0);
			ASSERT_NEAR(get_mesh_shadow_pixel(x, y), light * 255.0, 2.0) << x << "," << y;
			++checked;
		}
	EXPECT_GT(checked, 500);
	// The ridge's far side, turned away from the light, is darker than the flat ground.
	EXPECT_LT(get_mesh_shadow_pixel(60 * 8 + 3, 100), get_mesh_shadow_pixel(5 * 8 + 3, 100));
	EXPECT_TRUE(landscape_changes_pending());
}

// Ground whose plain light is at most one half is its own shadow and keeps
// it; brighter ground that higher ground hides from the light takes the light
// of the hiding slope.
TEST_F(ShadowEditorTest, TerrainShadingChangesOnlyGroundHiddenFromTheLight)
{
	open_lit_map(2, test_lighting(-0.7, 0.0, -0.7, 0, 1.0f));
	shape_terrain();
	ASSERT_TRUE(run_lighting_command(_lighting_basic, -1, -1));
	std::vector<uint8_t> plain = tile_pixels(1);
	ASSERT_TRUE(run_lighting_command(_lighting_mesh_shading, -1, -1));
	std::vector<uint8_t> shaded = tile_pixels(1);
	// 0.1 of ambient light and one half: 153.
	const uint8_t own_shadow = uint8_t(0.6 * 255);
	int32_t changed = 0;
	for (size_t n = 0; n < plain.size(); ++n)
	{
		if (plain[n] <= own_shadow)
		{
			ASSERT_EQ(shaded[n], plain[n]) << n;
		}
		changed += shaded[n] != plain[n];
	}
	// The light falls toward -x at 45 degrees: the wall hides the ground up to
	// about 4,000 units (8 cells) before it, which takes the light of the
	// wall's face turned away from the light.
	EXPECT_GT(changed, 1000);
	EXPECT_LT(get_mesh_shadow_pixel(45 * 8, 100), plain[100 * 256 + 45 * 8]);
	EXPECT_EQ(get_mesh_shadow_pixel(3 * 8, 100), plain[100 * 256 + 3 * 8]) << "far from the slope";
}

TEST_F(ShadowEditorTest, BlurFollowsItsKernelAcrossSubmeshBordersAndClampsAtTheMapsEdges)
{
	const int16_t radius = 2;
	const float sigma = 1.5f;
	open_lit_map(2, test_lighting(0.0, 0.0, -1.0, radius, sigma));
	// The factors, from the gaussian computed here.
	std::vector<double> w;
	double sum = 0;
	for (int32_t i = -radius; i <= radius; ++i)
		for (int32_t j = -radius; j <= radius; ++j)
		{
			w.push_back(std::exp(-(i * i + j * j) / (2.0 * sigma * sigma)));
			sum += w.back();
		}
	const std::vector<int32_t> &factors = get_shadow_blur_factors();
	ASSERT_EQ(factors.size(), w.size());
	for (size_t n = 0; n < w.size(); ++n) EXPECT_EQ(factors[n], int32_t(w[n] / sum * 65536.0 + 0.5)) << n;

	// A pattern with dark pixels on the border between the submeshes and at
	// the map's left edge.
	auto pattern = [](int32_t x, int32_t y)
	{ return uint8_t((x == 255 || x == 256 || x == 0) && y % 7 < 3 ? 10 : 200 + (x + y) % 50); };
	for (int32_t y = 0; y < 256; ++y)
		for (int32_t x = 0; x < 512; ++x) *get_mesh_shadow_pixel_address(x, y) = pattern(x, y);
	blur_all_shadow_maps(copy_shadow_maps_to_buffer());
	for (int32_t y : {0, 1, 2, 3, 100, 254, 255})
		for (int32_t x : {0, 1, 2, 3, 253, 254, 255, 256, 257, 258, 400, 510, 511})
		{
			int64_t total = 0;
			for (int32_t k = 0; k <= 2 * radius; ++k)
				for (int32_t l = 0; l <= 2 * radius; ++l)
				{
					int32_t sx = std::clamp(x + l - radius, 0, 511), sy = std::clamp(y + k - radius, 0, 255);
					total += int64_t(pattern(sx, sy)) * factors[size_t(k * (2 * radius + 1) + l)];
				}
			EXPECT_EQ(get_mesh_shadow_pixel(x, y), std::min<int64_t>(total >> 16, 255)) << x << "," << y;
		}
}

TEST_F(ShadowEditorTest, ARadiusOfZeroLeavesTheMapsAsTheyAre)
{
	open_lit_map(1, test_lighting(0.3, 0.2, -1.0, 0, 3.0f));
	ASSERT_EQ(get_shadow_blur_factors(), std::vector<int32_t>{65536});
	std::vector<uint8_t> before = tile_pixels(1);
	blur_all_shadow_maps(copy_shadow_maps_to_buffer());
	EXPECT_EQ(tile_pixels(1), before);
}

TEST_F(ShadowEditorTest, AProtectedSubmeshKeepsItsMapAndItsNeighboursStillReadIt)
{
	open_lit_map(2, test_lighting(0.0, 0.0, -1.0, 2, 1.0f));
	for (int32_t y = 0; y < 256; ++y)
		for (int32_t x = 256; x < 512; ++x) *get_mesh_shadow_pixel_address(x, y) = 0;
	toggle_submesh_shadow_map_protection(1, 0);
	ASSERT_TRUE(submesh_shadow_map_is_protected(1, 0));
	std::vector<uint8_t> protected_before = tile_pixels(1);
	ASSERT_TRUE(run_lighting_command(_lighting_basic, -1, -1));
	EXPECT_FALSE(run_lighting_command(_lighting_basic, 1, 0));
	EXPECT_FALSE(clear_shadow_maps(1, 0));
	std::vector<uint8_t> after = tile_pixels(1);
	EXPECT_TRUE(std::equal(after.begin() + 65536, after.end(), protected_before.begin() + 65536));
	// Flat ground straight under the light: everything lit fully, except where
	// the blur reaches the protected black neighbour.
	EXPECT_EQ(get_mesh_shadow_pixel(100, 100), 255);
	EXPECT_LT(get_mesh_shadow_pixel(255, 100), 200);
	unprotect_all_submeshes();
	EXPECT_FALSE(submesh_shadow_map_is_protected(1, 0));
	EXPECT_TRUE(clear_shadow_maps(-1, -1));
	EXPECT_EQ(tile_pixels(1), std::vector<uint8_t>(2 * 65536, 255));
}

struct refused_lighting_case
{
	const char *what;
	void (*change)(mesh_lighting_data *lighting);
};

const refused_lighting_case refused_lighting_cases[] = {
	{"blur radius 300", [](mesh_lighting_data *l) { l->blur_radius = 300; }},
	{"negative blur radius", [](mesh_lighting_data *l) { l->blur_radius = -1; }},
	{"blur sigma 0", [](mesh_lighting_data *l) { l->blur_sigma = 0.0f; }},
	{"maximum above one", [](mesh_lighting_data *l) { l->maximum_total_light_intensity = FIXED_ONE + 1; }},
	{"zero light",
		[](mesh_lighting_data *l) {
			l->light_vector = {0, 0, 0};
		}},
};

TEST_F(ShadowEditorTest, MissingOrRefusedLightingDisablesTheCommands)
{
	tag map = new_picture_map("dark map", 1, 1);
	ASSERT_TRUE(open_map(map));
	std::vector<uint8_t> before = tile_pixels(1);
	clear_error();
	initialize_shadow_editor_for_document(four_cc("none"));
	EXPECT_NE(get_pending_error(), _error_none);
	EXPECT_TRUE(logged("mesh lighting missing."));
	EXPECT_FALSE(lighting_commands_enabled());
	for (const refused_lighting_case &c : refused_lighting_cases)
	{
		mesh_lighting_data lighting = test_lighting(0.0, 0.0, -1.0, 1, 1.0f);
		c.change(&lighting);
		std::vector<uint8_t> stored = write_mesh_lighting_tag_data(lighting);
		tag_index index = tag_file_find(MESH_LIGHTING_GROUP_TAG, subgroup_tag_from_name("bad light"));
		if (index != NONE) tag_file_delete(index);
		write_tag(MESH_LIGHTING_GROUP_TAG, "bad light", stored.data(), int32_t(stored.size()), MESH_LIGHTING_VERSION);
		clear_error();
		initialize_shadow_editor_for_document(subgroup_tag_from_name("bad light"));
		EXPECT_NE(get_pending_error(), _error_none) << c.what;
		EXPECT_FALSE(lighting_commands_enabled()) << c.what;
		for (int16_t mode : {_lighting_basic, _lighting_mesh_shading, _lighting_model_shading})
			EXPECT_FALSE(run_lighting_command(mode, -1, -1)) << c.what;
	}
	clear_error();
	EXPECT_EQ(tile_pixels(1), before);
	EXPECT_FALSE(landscape_changes_pending());
}
} // namespace
