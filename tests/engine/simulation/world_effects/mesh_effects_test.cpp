#include "engine/simulation/world_effects/mesh_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/camera/observer.h"

#include "engine/simulation/world_effects_fixture.h"

class MeshEffectsTest : public WorldEffectsTest
{
  protected:
	static constexpr world_point2d centre = {32 * 512, 32 * 512};

	static bool effect_alive(int16_t index)
	{
		return get_datum_if_used(get_mesh_effect_data_array(), index) != nullptr;
	}

	// Every vertex at its start height but those where the last ridge
	// (crest `remnant`) stays: the four 2,048 along the axes from `centre`.
	static void expect_flat(int32_t cx = 0, int32_t cy = 0, int16_t remnant = 0)
	{
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				bool edge = (std::abs(x - cx) == 4 && y == cy) || (std::abs(y - cy) == 4 && x == cx);
				ASSERT_EQ(ground(x, y), edge ? remnant : 0) << x << ", " << y;
				ASSERT_EQ(get_mesh_cell(x, y)->media_height, 0) << x << ", " << y;
			}
	}
};

// The default wave (amplitude 409, radius 2048, sharpness 256, speed 102):
// the ridge passes the centre and a vertex 1024 away, and every vertex is
// back at its start when the effect ends after 21 steps.
TEST_F(MeshEffectsTest, TheDefaultWavePassesAndLeavesTheGroundAsItWas)
{
	int16_t definition = load_shock_wave("wave", shock_wave());
	ASSERT_NE(definition, NONE) << get_error_text();
	// The point rounds to the nearest vertex.
	world_point2d start = {centre.x + 200, centre.y - 255};
	int16_t effect = new_mesh_effect(definition, &start);
	ASSERT_NE(effect, NONE);
	EXPECT_EQ(get_mesh_effect(effect)->center_x, 32);
	EXPECT_EQ(get_mesh_effect(effect)->center_y, 32);

	const int16_t at_centre[21] = {409, 368, 287, 165, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	const int16_t two_cells_out[21] = {0, 0, 0, 0, 0, 0, 0, 79, 162, 204, 205, 166, 86, 0, 0, 0, 0, 0, 0, 0, 0};
	for (int32_t age = 0; age < 21; ++age)
	{
		update_mesh_effects();
		ASSERT_TRUE(effect_alive(effect)) << age;
		EXPECT_EQ(ground(32, 32), at_centre[age]) << "age " << age;
		EXPECT_EQ(ground(34, 32), two_cells_out[age]) << "age " << age;
		EXPECT_EQ(ground(32, 30), two_cells_out[age]) << "age " << age;
		// The slopes follow the heights: every cell's normals are the ones its corners give.
		for (int32_t y = 26; y < 39; ++y)
			for (int32_t x = 26; x < 39; ++x)
			{
				uint16_t normals = get_mesh_cell(x, y)->normals;
				calculate_mesh_cell_normals(x, y);
				ASSERT_EQ(get_mesh_cell(x, y)->normals, normals) << x << ", " << y << " age " << age;
			}
	}
	update_mesh_effects();
	EXPECT_FALSE(effect_alive(effect));
	// The last ridge (radius 2,040) has a crest of 409 × 256 / 65,536 = 1, which
	// stays at the vertices it stands on: 2,048 out along the axes.
	expect_flat(32, 32, 1);
}

// An inverted wave lowers the ground by exactly what the plain one raises it;
// a wave over media moves the water's surface and leaves the ground.
TEST_F(MeshEffectsTest, InvertedWavesMirrorPlainOnesAndMediaCellsMoveTheirWater)
{
	// A radius of 2,040: the last ridge (at 2,040) has no height left.
	mesh_effect_definition plain = shock_wave();
	plain.maximum_radius = 2040;
	mesh_effect_definition trough = plain;
	trough.flags |= _mesh_effect_is_inverted_flag;
	int16_t plain_index = load_shock_wave("plain", plain), trough_index = load_shock_wave("trough", trough);
	ASSERT_NE(plain_index, NONE);
	ASSERT_NE(trough_index, NONE);
	world_point2d a = {16 * 512, 16 * 512}, b = {48 * 512, 48 * 512};
	ASSERT_NE(new_mesh_effect(plain_index, &a), NONE);
	ASSERT_NE(new_mesh_effect(trough_index, &b), NONE);
	// One vertex under water near the plain wave.
	get_mesh_cell(17, 16)->flags |= _mesh_cell_media_flags;
	bool moved = false;
	for (int32_t tick = 0; tick < 22; ++tick)
	{
		update_mesh_effects();
		for (int32_t dy = -5; dy <= 5; ++dy)
			for (int32_t dx = -5; dx <= 5; ++dx)
			{
				int32_t raised = dx == 1 && dy == 0 ? get_mesh_cell(17, 16)->media_height : ground(16 + dx, 16 + dy);
				ASSERT_EQ(ground(48 + dx, 48 + dy), -raised) << dx << ", " << dy << " tick " << tick;
			}
		EXPECT_EQ(ground(17, 16), 0) << tick;
		moved = moved || get_mesh_cell(17, 16)->media_height != 0;
	}
	EXPECT_TRUE(moved);
	expect_flat();
}

// A wave of radius 0 ends at its first step and changes nothing; what the
// waves cannot run is refused when loaded, with the error that says so.
TEST_F(MeshEffectsTest, EmptyWavesEndAtOnceAndBrokenDefinitionsAreRefused)
{
	mesh_effect_definition nothing = shock_wave();
	nothing.maximum_radius = 0;
	int16_t definition = load_shock_wave("nothing", nothing);
	ASSERT_NE(definition, NONE);
	int16_t effect = new_mesh_effect(definition, &centre);
	ASSERT_NE(effect, NONE);
	update_mesh_effects();
	EXPECT_FALSE(effect_alive(effect));
	expect_flat();

	struct broken_case
	{
		const char *name;
		int16_t speed, radial_points;
		uint32_t flags;
	};
	const broken_case cases[] = {
		{"still", 0, 32, 0},
		{"backwards", -5, 32, 0},
		{"too many points", 102, 47, _mesh_effect_is_visible_flag},
		{"no points", 102, 0, _mesh_effect_is_visible_flag},
		{"unknown shake", 102, 32, 0},
	};
	for (const broken_case &test_case : cases)
	{
		mesh_effect_definition broken = shock_wave();
		broken.speed = test_case.speed;
		broken.number_of_radial_points = test_case.radial_points;
		broken.flags = test_case.flags;
		if (std::string(test_case.name) == "unknown shake") broken.shake_kind = NUMBER_OF_OBSERVER_SHAKE_KINDS;
		clear_error();
		EXPECT_EQ(load_shock_wave(test_case.name, broken), NONE) << test_case.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << test_case.name;
	}
	clear_error();
	EXPECT_EQ(new_mesh_effect(int16_t(NONE), &centre), NONE);
}

// Sixteen waves at most; restoring puts every vertex back mid-wave and ends them.
TEST_F(MeshEffectsTest, RestoringPutsTheGroundBackAndEndsTheWaves)
{
	int16_t definition = load_shock_wave("wave", shock_wave());
	ASSERT_NE(definition, NONE);
	for (int32_t i = 0; i < MAXIMUM_MESH_EFFECTS_PER_MAP; ++i)
	{
		world_point2d point = {(8 + (i % 4) * 14) * 512, (8 + (i / 4) * 14) * 512};
		ASSERT_NE(new_mesh_effect(definition, &point), NONE) << i;
	}
	EXPECT_EQ(new_mesh_effect(definition, &centre), NONE);
	for (int32_t tick = 0; tick < 9; ++tick) update_mesh_effects();
	EXPECT_NE(ground(8 + 2, 8), 0);
	EXPECT_TRUE(restore_mesh_effect_changes());
	EXPECT_EQ(get_mesh_effect_data_array()->actual_count, 0);
	expect_flat();
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			uint16_t normals = get_mesh_cell(x, y)->normals;
			calculate_mesh_cell_normals(x, y);
			ASSERT_EQ(get_mesh_cell(x, y)->normals, normals) << x << ", " << y;
		}
	EXPECT_FALSE(restore_mesh_effect_changes());
}

// Over water a wave moves the surface, so the media depth types follow it as
// they follow an edit; restoring puts back what the waves left and keeps what
// was edited since (a surface raised by hand, a painted type).
TEST_F(MeshEffectsTest, DepthTypesFollowTheWaveAndRestoringKeepsLaterEdits)
{
	const int16_t surface = 300; // depth 300: type 1 of 0..3
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			mesh_cell *cell = get_mesh_cell(x, y);
			cell->media_height = surface;
			cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | _mesh_cell_media_flags | 0x11);
		}
	// Depth classes by the thresholds 128, 384 and 768 along the cell's
	// diagonal (the shallower end), 6 where there is no next vertex.
	auto measured = [](int32_t x, int32_t y)
	{
		if (x + 1 >= get_mesh_width() || y + 1 >= get_mesh_height()) return 6;
		bool odd = (x ^ y) & 1;
		const mesh_cell *a = get_mesh_cell(x + (odd ? 1 : 0), y), *b = get_mesh_cell(x + (odd ? 0 : 1), y + 1);
		int32_t depth = std::min(a->media_height - a->height, b->media_height - b->height);
		return depth < 128 ? 0 : depth < 384 ? 1 : depth < 768 ? 2 : 3;
	};
	int16_t definition = load_shock_wave("wave", shock_wave());
	ASSERT_NE(definition, NONE);
	ASSERT_NE(new_mesh_effect(definition, &centre), NONE);
	bool deeper = false;
	for (int32_t tick = 0; tick < 10; ++tick)
	{
		update_mesh_effects();
		for (int32_t y = 24; y <= 40; ++y)
			for (int32_t x = 24; x <= 40; ++x)
			{
				int32_t type = measured(x, y);
				ASSERT_EQ(get_mesh_cell(x, y)->flags & _mesh_cell_terrain_mask, type * 0x11)
					<< x << ", " << y << " tick " << tick;
				deeper = deeper || type == 2;
			}
	}
	EXPECT_TRUE(deeper);
	EXPECT_EQ(ground(32, 32), 0);

	// The designer raises one moved surface vertex and paints one cell.
	ASSERT_NE(get_mesh_cell(34, 32)->media_height, surface);
	get_mesh_cell(34, 32)->media_height = 1000;
	mesh_cell *painted = get_mesh_cell(33, 33);
	painted->flags = uint16_t((painted->flags & ~_mesh_cell_terrain_mask) | 0x99);

	EXPECT_TRUE(restore_mesh_effect_changes());
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			const mesh_cell *cell = get_mesh_cell(x, y);
			bool raised = x == 34 && y == 32, is_painted = x == 33 && y == 33;
			ASSERT_EQ(cell->media_height, raised ? 1000 : surface) << x << ", " << y;
			ASSERT_EQ(cell->height, 0) << x << ", " << y;
			ASSERT_EQ(cell->flags & _mesh_cell_terrain_mask, is_painted ? 0x99 : 0x11) << x << ", " << y;
		}
}
