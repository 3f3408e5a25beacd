// Scenery on a small flat map: animated entries stepping through their
// frames, the cells solid scenery blocks, scenery made from markers, and
// damage that removes scenery and frees its cells.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "engine/graphics/shapes.h"
#include "engine/map/object_fixture.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "render/render_objects.h"
#include "sample_map.h"

namespace
{
// Tests scenery as it animates, blocks cells, is made from markers, takes damage and is drawn.
// Scenery reaches the map either as a bare object given an animation entry by
// new_animated_scenery, or through a palette entry and marker turned into an object by
// new_scenery_from_marker. The object holds the index of its entry, update_scenery advances the
// entry, and the object's own frame stays as it was. Blocked cells are read back from the mesh
// flags and compared as sets of coordinates.
constexpr int32_t CENTRE_X = 16000;

// The projectile module is started on top of the object fixture, and its map data is disposed
// before the object fixture is torn down.
class SceneryTest : public ObjectTest
{
  protected:
	void SetUp() override
	{
		ObjectTest::SetUp();
		initialize_projectiles();
		initialize_projectiles_for_new_map();
		ASSERT_TRUE(write_sample_projectiles());
	}

	void TearDown() override
	{
		dispose_projectiles_for_map();
		ObjectTest::TearDown();
	}

	static animated_scenery_data *entry(int16_t index)
	{
		return static_cast<animated_scenery_data *>(get_datum(get_animated_scenery_data_array(), index));
	}

	// Scans the whole mesh, so a comparison with this set also catches cells marked outside the
	// expected area.
	static std::set<std::pair<int32_t, int32_t>> blocked_cells(void)
	{
		std::set<std::pair<int32_t, int32_t>> cells;
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
				if (get_mesh_cell(x, y)->flags & _mesh_cell_blocked_by_scenery_flag) cells.insert({x, y});
		return cells;
	}

	// Scenery of a definition made from a one-entry palette's marker at the point.
	static int16_t place_scenery(const char *name, int32_t x, int32_t y)
	{
		// The palette has one entry and the marker below is zeroed, so the marker's palette index
		// of 0 names this entry.
		marker_palette_entry palette = {};
		palette.type = _marker_scenery;
		palette.definition_tag = subgroup_tag_from_name(name);
		palette.team_index = int16_t(NONE);
		// Resolving fills in definition_index, so it must come before the palette is handed to the
		// mesh.
		resolve_scenery_palette_entry(&palette);
		EXPECT_NE(palette.definition_index, NONE) << name;
		EXPECT_TRUE(set_mesh_marker_palette(&palette, 1));
		marker_data marker = {};
		marker.type = _marker_scenery;
		marker.location = {x, y, 0};
		EXPECT_TRUE(set_mesh_markers(&marker, 1));
		// The marker is fetched back from the mesh, so the scenery is made from the map's own
		// marker and not from the local one.
		marker_data *placed;
		get_markers(_marker_scenery, &placed);
		return new_scenery_from_marker(placed);
	}
};

TEST_F(SceneryTest, AnimatedEntriesStepThroughTheirFrames)
{
	const sequence_data *walking = get_collection_sequence(collection, WALKING_SEQUENCE);
	const int32_t frames = walking->frames_per_view, loop = walking->loop_frame;
	ASSERT_GE(frames, 2);

	for (bool backwards : {false, true})
	{
		int16_t object =
			place(CENTRE_X, CENTRE_X, 0, WALKING_SEQUENCE, backwards ? uint32_t(_object_animates_backwards_flag) : 0u);
		int16_t index = new_animated_scenery(object, 0);
		ASSERT_NE(index, NONE);
		EXPECT_EQ(get_object(object)->scenery_animation_index, index);
		EXPECT_EQ(bool(entry(index)->flags & _animated_scenery_runs_backwards_flag), backwards);
		// Set by hand so that the expected frames can be counted from zero, whatever values the
		// new entry began with.
		entry(index)->ticks_per_frame = 2;
		entry(index)->tick_counter = 0;
		entry(index)->frame = 0;
		// The counter runs 0, 1, 2 and the frame moves on the tick it had reached 2.
		int32_t expected = 0;
		// Long enough to pass the wrap in both directions. With 4 frames this is 14 ticks with
		// steps at 3, 6, 9 and 12: forwards the last step goes from frame 3 to the loop frame,
		// backwards the first goes from 0 to 3 and the last returns to 0.
		for (int32_t tick = 1; tick <= 3 * frames + 2; ++tick)
		{
			update_scenery();
			if (tick % 3 == 0)
			{
				if (backwards)
					expected = expected == 0 ? frames - 1 : expected - 1;
				else
					expected = expected + 1 == frames ? loop : expected + 1;
			}
			// Values that no valid state has, so an output left unwritten fails the comparison.
			int16_t sequence = -7, frame = -7;
			get_animated_scenery_state(index, &sequence, &frame);
			ASSERT_EQ(frame, expected) << (backwards ? "backwards" : "forwards") << ", tick " << tick;
			ASSERT_EQ(sequence, WALKING_SEQUENCE);
			ASSERT_EQ(entry(index)->age, tick);
		}
		int16_t untouched = 99;
		get_animated_scenery_state(int16_t(NONE), &untouched, &untouched);
		EXPECT_EQ(untouched, 99);
		delete_object(object);
	}
}

TEST_F(SceneryTest, StandingStillAndAFullArray)
{
	int16_t object = place(CENTRE_X, CENTRE_X, 0, WALKING_SEQUENCE);
	int16_t index = new_animated_scenery(object, 0);
	// Zero ticks per frame means the entry stands still, not that it steps on each tick.
	entry(index)->ticks_per_frame = 0;
	int8_t frame = entry(index)->frame;
	for (int32_t tick = 0; tick < 20; ++tick) update_scenery();
	EXPECT_EQ(entry(index)->frame, frame);

	// Counting starts at 1 because the entry made above already takes a slot. One object serves
	// for the whole fill, as the limit under test is that of the entries.
	for (int32_t n = 1; n < MAXIMUM_ANIMATED_SCENERY_PER_MAP; ++n) ASSERT_NE(new_animated_scenery(object, 0), NONE);
	int16_t another = place(CENTRE_X + 600, CENTRE_X, 0, WALKING_SEQUENCE);
	EXPECT_EQ(new_animated_scenery(another, 0), NONE);
	// A refused entry must leave the object marked as having no animation, or it would name a slot
	// belonging to other scenery.
	EXPECT_EQ(get_object(another)->scenery_animation_index, NO_SCENERY_ANIMATION);
}

TEST_F(SceneryTest, BlockedCellsByRadius)
{
	// Centre inside cell (20, 30), off the cell's middle.
	const world_point2d centre = {20 * 512 + 140, 30 * 512 + 300};
	const struct
	{
		int16_t radius;
	} radii[] = {{200}, {600}, {1100}};
	for (const auto &r : radii)
	{
		// Marks left by the previous radius would otherwise be counted for this one.
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x) get_mesh_cell(x, y)->flags &= ~0xC000;
		// A cell the models keep for themselves is never marked.
		get_mesh_cell(20, 30)->flags |= _mesh_cell_blocked_by_model_flag;
		update_scenery_mesh_cell_flags(&centre, r.radius, true);

		std::set<std::pair<int32_t, int32_t>> expected;
		// Shifting by 9 divides by the cell size of 512, rounding down. For radius 200 the x range
		// is 10180 to 10580, cells 19 to 20, and the y range 15460 to 15860 stays in row 30.
		int32_t x0 = (centre.x - r.radius) >> 9, x1 = (centre.x + r.radius) >> 9;
		int32_t y0 = (centre.y - r.radius) >> 9, y1 = (centre.y + r.radius) >> 9;
		for (int32_t y = y0; y <= y1; ++y)
			for (int32_t x = x0; x <= x1; ++x)
			{
				// Below half a cell the whole bounding square counts. A circle that small can miss
				// the corners of a cell it overlaps: at radius 200 the nearest corner of cell (19,
				// 30) is about 254 away.
				bool counts = r.radius < 256;
				for (int32_t corner = 0; corner < 4 && !counts; ++corner)
				{
					// Bit 0 of the corner number picks the x side and bit 1 the y side. At radius
					// 1100 the nearest corner of cell (22, 28) is about 1200 away, so it stays
					// free, while that of (18, 28) is about 1041 away and the cell is blocked.
					double dx = (x + (corner & 1)) * 512.0 - centre.x, dy = (y + (corner >> 1)) * 512.0 - centre.y;
					counts = std::sqrt(dx * dx + dy * dy) < r.radius;
				}
				if (counts && !(x == 20 && y == 30)) expected.insert({x, y});
			}
		EXPECT_EQ(blocked_cells(), expected) << "radius " << r.radius;
		if (r.radius == 200)
		{
			EXPECT_EQ(blocked_cells(), (std::set<std::pair<int32_t, int32_t>>{{19, 30}}))
				<< "the bounding square less the models' cell";
		}
	}
}

TEST_F(SceneryTest, MarkersMakeAnimatedScenery)
{
	int16_t object = place_scenery(SAMPLE_ANIMATED_SCENERY_NAME, CENTRE_X, CENTRE_X);
	ASSERT_NE(object, NONE);
	// The object keeps the index in an unsigned byte, so its empty value is NO_SCENERY_ANIMATION
	// and not NONE.
	uint8_t index = get_object(object)->scenery_animation_index;
	ASSERT_NE(index, NO_SCENERY_ANIMATION);
	EXPECT_EQ(entry(index)->object_index, object);
	EXPECT_EQ(entry(index)->sequence, get_object(object)->sequence);
	EXPECT_GT(entry(index)->ticks_per_frame, 0);

	int16_t still = place_scenery("oak tree", CENTRE_X + 2000, CENTRE_X);
	ASSERT_NE(still, NONE);
	EXPECT_EQ(get_object(still)->scenery_animation_index, NO_SCENERY_ANIMATION);
}

TEST_F(SceneryTest, DestroyedSceneryIsRemovedAndItsCellsFreed)
{
	int16_t tree = place_scenery("oak tree", CENTRE_X, CENTRE_X);
	ASSERT_NE(tree, NONE);
	// Without cells blocked at the start, finding none after the destruction would prove nothing.
	ASSERT_FALSE(blocked_cells().empty());
	projectile_damage_definition damage = {};
	damage.type = 0;
	object_damage_record record = {};
	record.damage = &damage;
	record.amount = 1;
	record.location = {CENTRE_X - 100, CENTRE_X, 0};
	record.group_index = int16_t(NONE);
	damage_scenery(&damage, &record, tree);
	ASSERT_NE(get_object_if_used(tree), nullptr) << "one point of damage leaves it standing";
	EXPECT_FALSE(blocked_cells().empty());

	record.amount = 30000;
	damage_scenery(&damage, &record, tree);
	EXPECT_EQ(get_object_if_used(tree), nullptr);
	EXPECT_TRUE(blocked_cells().empty());
}
} // namespace

TEST_F(SceneryTest, TheRendererShowsTheFrameOfAnAnimatedScenerysEntry)
{
	// The world drawing hands the renderer the entries' state at start-up;
	// this fixture starts the modules without it.
	install_animated_scenery_state_procedure(get_animated_scenery_state);
	int16_t banner = place_scenery(SAMPLE_ANIMATED_SCENERY_NAME, CENTRE_X, CENTRE_X);
	ASSERT_NE(banner, NONE);
	const uint8_t index = get_object(banner)->scenery_animation_index;
	ASSERT_NE(index, NO_SCENERY_ANIMATION);
	// The object itself never animates: only its entry moves on.
	const int8_t own_frame = get_object(banner)->frame;
	// Runs until the entry's frame differs from the object's own, since equal frames could not
	// tell which of the two is drawn. The limit of 64 ticks turns an entry that stands still into
	// a failure and not an endless loop.
	for (int32_t tick = 0; tick < 64 && entry(index)->frame == own_frame; ++tick) update_scenery();
	ASSERT_NE(entry(index)->frame, own_frame);
	int16_t sequence = NONE, frame = NONE;
	get_object_drawn_sequence_and_frame(get_object(banner), &sequence, &frame);
	EXPECT_EQ(frame, entry(index)->frame);
	EXPECT_EQ(sequence, entry(index)->sequence);

	// An index naming no entry, or an object that is no longer scenery, shows
	// the object's own frame.
	struct own_case
	{
		const char *name;
		uint8_t index;
		int8_t owner;
	};
	// One banner was placed, so the slot after its entry is unused. The last case keeps the valid
	// index and changes the owner, which shows that the index by itself is not enough.
	const own_case cases[] = {{"unused entry", uint8_t(index + 1), _object_is_scenery},
		{"beyond the array", uint8_t(MAXIMUM_ANIMATED_SCENERY_PER_MAP + 3), _object_is_scenery},
		{"not scenery", index, 0}};
	for (const own_case &c : cases)
	{
		object_data *object = get_object(banner);
		object->scenery_animation_index = c.index;
		object->owner = c.owner;
		get_object_drawn_sequence_and_frame(object, &sequence, &frame);
		EXPECT_EQ(frame, own_frame) << c.name;
		EXPECT_EQ(sequence, object->sequence) << c.name;
	}
}
