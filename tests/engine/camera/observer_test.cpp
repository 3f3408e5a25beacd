// The observer: where a map starts it, how the action flags move it within
// its physics and the map's bounds, and the view it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/camera/observer.h"
#include "engine/camera/observer_constants.h"
#include "engine/services/simulation_services.h"
#include "engine/lifecycle/vorn.h"
#include "expect_fatal.h"
#include "engine/map/mesh_fixture.h"

namespace
{
constexpr int32_t MAP_CELLS = 64; // a map of 2 x 2 units
// A cell is 512 world units wide, so the map spans 32768 units and its centre is 64 * 512 / 2 =
// 16384 on both axes.
constexpr int32_t CENTRE = MAP_CELLS * 512 / 2;
// One unit short of where the last row or column of cells begins: 63 * 512 - 1 = 32255. An eye
// zoomed past the far corner is expected to be held here.
constexpr int32_t LAST_EYE_COORDINATE = (MAP_CELLS - 1) * 512 - 1;

// Gives the observer tests a game without a local team and an observer that has not yet been
// placed on a map. A test normally calls open_flat_map, then start, then place, and sets
// velocities or zoom by hand after that, before it runs update_observer or view.
class ObserverTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		// The base fixture comes first because the tags and the map depend on it. The game data is
		// set up before the code below writes its flags, clock and type, since views read the
		// clock and the type.
		MeshTest::SetUp();
		initialize_game_data();
		get_game_data()->flags.store(0);
		get_game_data()->local_time.store(0);
		get_game_data()->type = _game_type_local_synchronized;
		initialize_observer();
		set_local_team_index(int16_t(NONE));
	}

	void TearDown() override
	{
		// Teardown runs in the reverse order of SetUp: the observer lets go of its map before the
		// base fixture takes its own state down.
		dispose_observer_for_map();
		set_local_team_index(int16_t(NONE));
		MeshTest::TearDown();
	}

	// Stores the first `size` bytes of the serialized constants under the given version, so a test
	// can write a tag that is cut short or too new. The size must not be larger than the
	// serialized data, because the bytes are read straight from that buffer.
	static void write_constants(const observer_physics_constants &constants, int32_t size = 256, int16_t version = 1)
	{
		std::vector<uint8_t> stored = write_observer_physics_constants_tag_data(constants);
		write_tag(OBSERVER_PHYSICS_CONSTANTS_GROUP_TAG, "obpc", stored.data(), size, version);
	}

	// A flat map at the given height, open, with the default physics written.
	void open_flat_map(int16_t ground = 0)
	{
		write_constants(*get_default_observer_physics_constants());
		ASSERT_TRUE(open_map(new_map("flat", 2, 2)));
		// Heights are written after the map is open, since the cells belong to the open mesh. With
		// terrain following off, the ground height matters just for the clearance of 1024 that a
		// view keeps above it.
		for (int32_t y = 0; y < MAP_CELLS; ++y)
			for (int32_t x = 0; x < MAP_CELLS; ++x) get_mesh_cell(x, y)->height = ground;
	}

	// The observer placed for the open map, moving at full speed on every axis.
	observer_data *start(void)
	{
		// A failure is recorded here but does not end the test, because the ASSERT macros return
		// without a value and so cannot be used in a function that returns a pointer.
		EXPECT_TRUE(initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG));
		set_observer_movement_speeds(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
		return get_observer();
	}

	// Placing also clears velocities, and the axis test relies on it: one row leaves the forward
	// velocity at 42 and the next expects -4 after its first update. Set a velocity after this
	// call, not before it.
	static void place(observer_data *observer, int32_t x, int32_t y, angle facing)
	{
		observer_point point = {x, y, facing};
		set_observer_location_from_point(&point, observer);
	}

	static action_queue_entry actions(std::initializer_list<int16_t> flags)
	{
		action_queue_entry entry = {};
		for (int16_t flag : flags) set_action_flag(&entry, flag, true);
		return entry;
	}

	// Building a view also changes state: it takes the game's elapsed ticks and zeroes them,
	// records the eye as the last view location, and ends a shake that has run out. Two calls in a
	// row are therefore not interchangeable.
	static view_data view(int16_t ticks = 1)
	{
		view_data result = {};
		build_observer_view(&result, ticks);
		return result;
	}
};

marker_palette_entry observer_palette_entry(int16_t team_index)
{
	marker_palette_entry entry = {};
	entry.type = _marker_observer;
	entry.definition_tag = tag(NONE);
	entry.team_index = team_index;
	return entry;
}

// The marker has no team of its own. Its palette index picks a palette entry, and the team comes
// from there. The first placement value is the facing that the observer takes over.
marker_data observer_marker(int16_t palette_index, int32_t x, int32_t y, int16_t facing)
{
	marker_data marker = {};
	marker.type = _marker_observer;
	marker.palette_index = palette_index;
	marker.location = {x, y, 0};
	marker.placement[0] = facing;
	marker.object_index = marker.object_identifier = int16_t(NONE);
	return marker;
}

// Placement --------------------------------------------------------------------------

TEST_F(ObserverTest, NewMapWithoutMarkersStartsAtTheCentre)
{
	open_flat_map();
	observer_data *observer = get_observer();
	// Filling the observer with a nonzero pattern makes the zeros expected below come from the
	// initialization and not from memory that happened to be clear.
	std::memset(observer, 0x5A, sizeof(*observer));
	ASSERT_TRUE(initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG));
	EXPECT_EQ(observer->location.location.x, CENTRE);
	EXPECT_EQ(observer->location.location.y, CENTRE);
	EXPECT_EQ(observer->location.location.z, 4096);
	EXPECT_EQ(observer->location.facing, 0);
	// Elevation is measured on a circle of 65536 steps, so 0xECCC is 4916 steps below level, about
	// 27 degrees downwards. Smaller values look further down.
	EXPECT_EQ(uint16_t(observer->location.elevation), 0xECCC);
	EXPECT_EQ(observer->flags, _observer_still_flag | _observer_bounded_flag);
	EXPECT_EQ(observer->zoom, 0);
	EXPECT_EQ(observer->forward_velocity, 0);
	EXPECT_EQ(observer->shake_strength, 0);
	// NONE means that no cell's height is cached yet. A view that follows the terrain fills in the
	// cell it looked up.
	EXPECT_EQ(observer->height_cache.cell_x, NONE);
	EXPECT_TRUE(observer_is_bounded());
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(ObserverTest, StartsAtTheLocalTeamsMarker)
{
	open_flat_map();
	const marker_palette_entry palette[] = {
		observer_palette_entry(1), observer_palette_entry(0), observer_palette_entry(2)};
	// The palette swaps teams 0 and 1, so a palette index mistaken for a team would pick the wrong
	// marker. Through the palette the five markers belong to teams 1, 0, 1, 2 and 0, which gives
	// teams 0 and 1 two markers apiece to tell the first from the last.
	const marker_data markers[] = {observer_marker(0, 1000, 1100, 0x100), observer_marker(1, 2000, 2100, 0x200),
		observer_marker(0, 3000, 3100, 0x300), observer_marker(2, 4000, 4100, 0x400),
		observer_marker(1, 5000, 5100, 0x500)};
	ASSERT_TRUE(set_mesh_marker_palette(palette, 3));
	ASSERT_TRUE(set_mesh_markers(markers, 5));

	struct row
	{
		int16_t local_team;
		int32_t x, y;
		angle facing;
	};
	const row rows[] = {
		{1, 1000, 1100, 0x100}, // the first marker of the team ends the walk
		{2, 4000, 4100, 0x400}, {int16_t(NONE), 5000, 5100, 0x500}, // without a team, the last of team 0
		{5, CENTRE, CENTRE, 0}, // a team without a marker starts at the centre
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.local_team);
		set_local_team_index(r.local_team);
		ASSERT_TRUE(initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG));
		const world_location *location = get_observer_location();
		EXPECT_EQ(location->location.x, r.x);
		EXPECT_EQ(location->location.y, r.y);
		EXPECT_EQ(location->facing, r.facing);
		EXPECT_EQ(location->location.z, 4096);
	}
}

TEST_F(ObserverTest, SampleFolderCarriesThePhysicsTheSampleMapOpensWith)
{
	ASSERT_TRUE(build_sample_application_folder());
	tag map = build_sample_map();
	ASSERT_NE(map, tag(NONE));
	ASSERT_TRUE(open_map(map));
	ASSERT_TRUE(initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG));
	const auto *loaded =
		static_cast<const observer_physics_constants *>(get_definition(get_observer_physics_constants_group(), 0));
	// Comparing all the bytes shows that the constants survive being written to the sample folder
	// and loaded again without any change.
	EXPECT_EQ(std::memcmp(loaded, get_default_observer_physics_constants(), sizeof(*loaded)), 0);
	// The sample map's observer marker (team 0) is at its centre.
	const marker_data *marker = find_marker(_marker_observer, FIRST_MARKER_IDENTIFIER);
	ASSERT_NE(marker, nullptr);
	EXPECT_EQ(get_observer_location()->location.x, marker->location.x);
	EXPECT_EQ(get_observer_location()->location.y, marker->location.y);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(ObserverTest, MissingOrDamagedPhysicsFailTheNewMap)
{
	struct row
	{
		const char *what;
		int16_t axis, value; // the value changed, NONE for none
		int32_t stored_value;
		int32_t size;
		int16_t version;
		bool written;
		const char *logged;
	};
	// The axis and value numbers of a row come back in the logged message: the forward axis is 0,
	// so changing its value 4 to -4 is reported as "axis 0 value 4 is -4". The first three rows
	// share one message, since a tag that is short or too new is treated like one that is absent.
	const row rows[] = {
		{"missing", 0, 0, 0, 256, 1, false, "observer physics constants missing."},
		{"too short", NONE, 0, 0, 100, 1, true, "observer physics constants missing."},
		{"too new", NONE, 0, 0, 256, 2, true, "observer physics constants missing."},
		{"negative acceleration", _observer_axis_forward, 4, -4, 256, 1, true, "axis 0 value 4 is -4"},
		{"runaway deceleration", _observer_axis_zoom, 2, -1, 256, 1, true, "axis 6 value 2 is -1"},
		{"huge speed", _observer_axis_orbit, 3, 0x7FFFFFFF, 256, 1, true, "axis 3 value 3 is 2147483647"},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		observer_physics_constants constants = *get_default_observer_physics_constants();
		if (r.axis != NONE) (&constants.axes[r.axis].maximum_negative_speed)[r.value] = r.stored_value;
		// The tag of the row before is deleted first, so the "missing" row finds none and the
		// others load what they wrote themselves.
		tag_index old = tag_file_find(OBSERVER_PHYSICS_CONSTANTS_GROUP_TAG, OBSERVER_PHYSICS_CONSTANTS_TAG);
		if (old != NONE) tag_file_delete(old);
		if (r.written) write_constants(constants, r.size, r.version);
		if (!open)
		{
			ASSERT_TRUE(open_map(new_map("flat", 2, 2)));
		}
		// The pending error is cleared so that the one checked below must come from this row.
		clear_error();
		dispose_observer_for_map();
		// Just the text logged after this point is searched. Otherwise a message from an earlier
		// row would satisfy a later row that expects the same words.
		size_t logged_before = log_text().size();
		EXPECT_FALSE(initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG));
		EXPECT_NE(get_pending_error(), _error_none);
		std::string log = log_text().substr(logged_before);
		EXPECT_NE(log.find(r.logged), std::string::npos) << log;
		// The engine's new-map step stops there; a later map starts afresh.
		dispose_observer_for_map();
	}
	// Axes 4 and 5 are read by nothing, so nothing there is damage.
	observer_physics_constants constants = *get_default_observer_physics_constants();
	constants.axes[_observer_axis_unused_4].negative_acceleration = -77;
	// The last row left its damaged constants stored, so they are replaced before the load that
	// has to succeed.
	tag_file_delete(tag_file_find(OBSERVER_PHYSICS_CONSTANTS_GROUP_TAG, OBSERVER_PHYSICS_CONSTANTS_TAG));
	write_constants(constants);
	clear_error();
	EXPECT_TRUE(initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG));
	EXPECT_EQ(get_pending_error(), _error_none);
}

// Movement ------------------------------------------------------------------------------

TEST_F(ObserverTest, EachAxisAcceleratesToItsLimitAndSlowsToAStop)
{
	open_flat_map();
	observer_data *observer = start();
	struct row
	{
		const char *what;
		std::vector<int16_t> held;
		float factor;
		// Points into the observer itself, so the value read after an update is the live velocity
		// of the axis that the row's keys drive.
		int32_t *velocity;
		std::vector<int32_t> expected; // after each update
	};
	const int16_t forward = _action_move_forward, backward = _action_move_backward;
	// Forward velocity grows by 4 an update and is cut at its limit, so 40 is followed by 42 and
	// not 44. A factor of 0.25 gives 42 * 0.25 = 10.5, cut to 10. Orbit reaches its limit exactly,
	// 7 * 78 = 546, and a factor that is not a number leaves a limit of 0.
	const std::vector<row> rows = {
		{"forward to its limit", {forward}, 1.0f, &observer->forward_velocity,
			{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 42, 42}},
		{"backward", {backward}, 1.0f, &observer->forward_velocity, {-4, -8, -12}},
		{"a factor scales the limit", {forward}, 0.25f, &observer->forward_velocity, {4, 8, 10, 10}},
		{"its magnitude does", {forward}, -0.25f, &observer->forward_velocity, {4, 8, 10}},
		{"a factor that is not a number stops it", {forward}, NAN, &observer->forward_velocity, {0, 0}},
		{"sideways", {_action_sideways_negative}, 1.0f, &observer->sideways_velocity, {-4, -8}},
		{"turn", {_action_turn_positive}, 1.0f, &observer->turn_velocity, {4, 8}},
		{"orbit", {_action_orbit_positive}, 1.0f, &observer->orbit_velocity, {78, 156, 234, 312, 390, 468, 546, 546}},
		{"orbit negative", {_action_orbit_negative}, 1.0f, &observer->orbit_velocity, {-78, -156}},
		{"zoom", {_action_zoom_negative}, 1.0f, &observer->zoom_velocity, {-1560, -3120}},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		place(observer, CENTRE, CENTRE, 0);
		observer->zoom_velocity = 0;
		set_observer_movement_speeds(r.factor, r.factor, r.factor, r.factor, r.factor);
		action_queue_entry entry = {};
		for (int16_t flag : r.held) set_action_flag(&entry, flag, true);
		for (int32_t expected : r.expected)
		{
			update_observer(&entry);
			EXPECT_EQ(*r.velocity, expected);
		}
	}

	// Released, or both directions held, a velocity slows by its deceleration.
	set_observer_movement_speeds(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
	observer->orbit_velocity = 300;
	observer->forward_velocity = -10;
	// The orbit keys cancel each other out while no forward key is held, so this one entry covers
	// both ways of slowing down.
	action_queue_entry both = actions({_action_orbit_negative, _action_orbit_positive});
	update_observer(&both);
	EXPECT_EQ(observer->orbit_velocity, 300 - 91);
	EXPECT_EQ(observer->forward_velocity, -6);
	// Slowing stops at zero and does not swing to the other side: orbit goes 209, 118, 27, 0 and
	// forward goes -6, -2, 0. The five updates run past that point to show that both stay there.
	for (int i = 0; i < 5; ++i) update_observer(&both);
	EXPECT_EQ(observer->orbit_velocity, 0);
	EXPECT_EQ(observer->forward_velocity, 0);
}

TEST_F(ObserverTest, MovesAlongItsFacingAndOrbitsTheFocus)
{
	open_flat_map();
	observer_data *observer = start();
	place(observer, CENTRE, CENTRE, 0x4000); // looking along +y
	observer->forward_velocity = 38; // the next update makes it 42
	action_queue_entry entry = actions({_action_move_forward});
	// The velocity changes before the position does, so this single update already moves the full
	// 42 units.
	update_observer(&entry);
	EXPECT_EQ(observer->location.location.x, CENTRE);
	EXPECT_EQ(observer->location.location.y, CENTRE + 42);

	// An orbit keeps the point 6272 ahead where it was.
	place(observer, CENTRE, CENTRE, 0);
	// One step of acceleration, 78, brings the velocity to exactly 0x1000, an eighth of a half
	// turn in a single update.
	observer->orbit_velocity = 0x1000 - 78;
	entry = actions({_action_orbit_positive});
	// The fourth factor belongs to the orbit. At 1.0 the limit of 546 would cut the velocity down
	// long before 0x1000, while 100 raises it to 54600.
	set_observer_movement_speeds(1.0f, 1.0f, 1.0f, 100.0f, 1.0f);
	update_observer(&entry);
	EXPECT_EQ(observer->location.facing, 0x1000);
	const int32_t focus_x = CENTRE + 6272;
	world_point2d eye = {observer->location.location.x, observer->location.location.y};
	world_point2d focus = eye;
	// The focus is worked out again from the new eye and facing. The two units allowed below cover
	// the rounding of both the orbit and this calculation.
	translate_point2d(&focus, 6272, observer->location.facing);
	EXPECT_NEAR(focus.x, focus_x, 2);
	EXPECT_NEAR(focus.y, CENTRE, 2);
}

TEST_F(ObserverTest, TurningOrMovingFastIsNotStill)
{
	open_flat_map();
	observer_data *observer = start();
	struct row
	{
		const char *what;
		int32_t turn_velocity, forward_velocity;
		bool still;
	};
	// Both limits are inclusive and apply to the size of the velocity, whatever its sign. A turn
	// of 364 is about two degrees an update.
	const row rows[] = {
		{"turning at the limit", 364, 0, true},
		{"turning faster", 365, 0, false},
		{"turning faster the other way", -365, 0, false},
		{"moving 68", 0, 68, true},
		{"moving 69", 0, 69, false},
	};
	// Velocities held where they are: a deceleration of 0 and a limit the
	// velocity already has.
	observer_physics_constants constants = *get_default_observer_physics_constants();
	for (observer_axis_constants &axis : constants.axes) axis = {1000, 0, 0, 1000, 0, 0};
	tag_file_delete(tag_file_find(OBSERVER_PHYSICS_CONSTANTS_GROUP_TAG, OBSERVER_PHYSICS_CONSTANTS_TAG));
	write_constants(constants);
	// Constants are loaded when the observer is set up for a map, so the rewritten tag has no
	// effect until the observer is disposed of and started again.
	dispose_observer_for_map();
	observer = start();
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		place(observer, CENTRE, CENTRE, 0);
		observer->turn_velocity = r.turn_velocity;
		observer->forward_velocity = r.forward_velocity;
		action_queue_entry none = {};
		update_observer(&none);
		EXPECT_EQ((observer->flags & _observer_still_flag) != 0, r.still);
		EXPECT_EQ((view().flags & _view_observer_still_flag) != 0, r.still);
	}
}

TEST_F(ObserverTest, BoundsSlowTheObserverOverTheLast512Units)
{
	open_flat_map();
	observer_data *observer = start();
	// Backing towards the left edge (facing +x, margins 0: the bound is x = 0).
	place(observer, 256, CENTRE, 0);
	observer->forward_velocity = -46; // -42 after the update
	action_queue_entry backward = actions({_action_move_backward});
	update_observer(&backward);
	// At 256 units from the bound, half of the 512 over which it slows, half the step is left: 42
	// * 256 / 512 = 21, giving x = 235.
	EXPECT_EQ(observer->location.location.x, 256 - 42 * 256 / 512);

	int32_t previous = observer->location.location.x;
	for (int i = 0; i < 200; ++i)
	{
		update_observer(&backward);
		int32_t x = observer->location.location.x;
		ASSERT_GE(x, 0);
		ASSERT_LE(x, previous);
		// The step shrinks with the distance that is left: from 235 it is 42 * 235 / 512 = 19,
		// from 216 it is 17. At 12 the product is 504, less than 512, so the division gives 0 and
		// the observer rests there.
		EXPECT_EQ(previous - x, 42 * previous / 512) << i;
		previous = x;
	}
	// It stops where a step would be less than a unit.
	EXPECT_LE(previous, 512 / 42);

	// Unbounded it goes straight on.
	set_observer_bounded(false);
	EXPECT_FALSE(observer_is_bounded());
	place(observer, 256, CENTRE, 0);
	observer->forward_velocity = -46;
	// Ten full steps of 42 cover 420 units, from 256 to -164, well beyond the edge.
	for (int i = 0; i < 10; ++i) update_observer(&backward);
	EXPECT_LT(observer->location.location.x, -100);
}

TEST_F(ObserverTest, MarginsNarrowWhenFacingAwayFromTheEdge)
{
	open_flat_map();
	observer_data *observer = start();
	// Bounds are counted in cells of 512 units. They are changed after start() and still take
	// effect, so they are read from the map header and not copied when the observer starts.
	get_mesh_header()->observer_bounds[1] = 20; // left: 10240 units
	get_mesh_header()->observer_bounds[3] = 2; // right: 1024 units, never narrowed
	struct row
	{
		int32_t x;
		angle facing;
		int32_t expected_x;
	};
	// Across the edge the cosine is 0, so the left margin shrinks by the whole 6272 to 10240 -
	// 6272 = 3968. On the right, 63 * 512 - 1024 = 31232 holds for both facings. These positions
	// lie outside the bounds, and the observer must end the update exactly on them.
	const row rows[] = {
		{100, 0x8000, 10240}, // facing the edge: the whole margin
		{100, 0, 2048}, // facing away: no nearer than 2048
		{100, 0x4000, 10240 - (((0x4000 - cosine(0x4000)) * 6272) >> 14)}, // across: by the focus distance
		{63 * 512, 0, 63 * 512 - 1024},
		{63 * 512, 0x8000, 63 * 512 - 1024},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.x << " facing " << r.facing);
		place(observer, r.x, CENTRE, r.facing);
		action_queue_entry none = {};
		update_observer(&none);
		EXPECT_EQ(observer->location.location.x, r.expected_x);
	}
}

TEST_F(ObserverTest, PitchAndZoomStayInTheirRanges)
{
	open_flat_map();
	observer_data *observer = start();
	// The two extreme velocities could overflow a plain 32-bit sum with the elevation. They must
	// end at the same limits as 100 and -100, and the range is checked after each update so that a
	// brief overshoot fails too.
	const int32_t pitch_velocities[] = {100, -100, 0x7FFFFFFF, -0x7FFFFFFF};
	for (int32_t velocity : pitch_velocities)
	{
		SCOPED_TRACE(velocity);
		place(observer, CENTRE, CENTRE, 0);
		observer->pitch_velocity = velocity;
		action_queue_entry none = {};
		for (int i = 0; i < 100; ++i)
		{
			update_observer(&none);
			ASSERT_GE(uint16_t(observer->location.elevation), 0xEACC);
			ASSERT_LE(uint16_t(observer->location.elevation), 0xEDCC);
		}
		EXPECT_EQ(uint16_t(observer->location.elevation), velocity > 0 ? 0xEDCC : 0xEACC);
	}

	// Zooming stops at the end of its range, and so does its velocity.
	action_queue_entry zoom_in = actions({_action_zoom_positive});
	// The key stays held throughout, so the test counts the updates at which the zoom is full and
	// its velocity is zero, and does not depend on the state after the last one.
	int32_t hits = 0;
	for (int i = 0; i < 100; ++i)
	{
		update_observer(&zoom_in);
		ASSERT_LE(observer->zoom, 0xFFFF);
		if (observer->zoom == 0xFFFF && observer->zoom_velocity == 0) ++hits;
	}
	EXPECT_GT(hits, 0);
	// Direction 0 takes the amount away and direction 1 adds it. Even from 0xFFFF, subtracting
	// 0x30000 would give -131073, so the result is held at -0xFFFF. Adding 0x1000 then gives
	// -0xEFFF.
	adjust_observer_zoom(0, 0x30000);
	EXPECT_EQ(get_observer_zoom(), -0xFFFF);
	adjust_observer_zoom(1, 0x1000);
	EXPECT_EQ(get_observer_zoom(), -0xEFFF);
}

// The view ------------------------------------------------------------------------------

TEST_F(ObserverTest, ViewTakesTheEyeTimesAndFixedSettings)
{
	open_flat_map(300);
	observer_data *observer = start();
	place(observer, 10000, 12000, 0x1234);
	game_data *game = get_game_data();
	game->local_time.store(777);
	// Elapsed ticks are handed over to the view, not copied: the view reports 3 and the game's
	// count is back at 0 afterwards.
	game->ticks_elapsed = 3;

	view_data result = view(5);
	EXPECT_EQ(result.eye.location.x, 10000);
	EXPECT_EQ(result.eye.location.y, 12000);
	EXPECT_EQ(result.eye.location.z, 4096);
	EXPECT_EQ(result.eye.facing, 0x1234);
	EXPECT_EQ(uint16_t(result.eye.elevation), 0xECCC);
	EXPECT_EQ(result.local_time, 777);
	EXPECT_EQ(result.real_ticks, 5);
	EXPECT_EQ(result.ticks_elapsed, 3);
	EXPECT_EQ(game->ticks_elapsed, 0);
	EXPECT_EQ(result.flags, _view_observer_still_flag);
	EXPECT_EQ(result.field_of_view, 50.0f);
	EXPECT_EQ(result.horizontal_scale, 1.0f);
	EXPECT_EQ(result.vertical_scale, 1.0f);
	// The offset is compared by its bit pattern, so a value that merely rounds to the same decimal
	// does not pass.
	uint32_t bits;
	std::memcpy(&bits, &result.vertical_centre_offset, 4);
	EXPECT_EQ(bits, 0xBE124925u);
	EXPECT_EQ(result.horizontal_centre_offset, 0.0f);
	EXPECT_EQ(std::memcmp(&observer->last_view_location, &result.eye, sizeof(result.eye)), 0);

	// Game type 3 draws without effects.
	game->type = _game_type_local;
	EXPECT_EQ(view().flags & _view_without_effects_flag, _view_without_effects_flag);
}

TEST_F(ObserverTest, ZoomKeepsTheEyeOnTheMapAndAboveTheGround)
{
	open_flat_map(300);
	observer_data *observer = start();
	struct row
	{
		const char *what;
		int32_t x, y, z;
		angle facing;
		int32_t zoom;
		int32_t expected_x, expected_y, minimum_z;
	};
	// With the ground at 300, the lowest eye allowed is 300 + 1024 = 1324. An expected x of NONE
	// leaves x unchecked, for the row where the ground is what matters.
	const row rows[] = {
		{"zoomed in towards the left edge", 100, CENTRE, 4096, 0x8000, 0xFFFF, 0, CENTRE, 1324},
		{"zoomed out past the left edge", 100, CENTRE, 4096, 0, -0xFFFF, 0, CENTRE, 1324},
		{"zoomed in past the far corner", LAST_EYE_COORDINATE, LAST_EYE_COORDINATE, 4096, 0x2000, 0xFFFF,
			LAST_EYE_COORDINATE, LAST_EYE_COORDINATE, 1324},
		{"zoomed in into the ground", CENTRE, CENTRE, 1500, 0, 0xFFFF, NONE, CENTRE, 1324},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		place(observer, r.x, r.y, r.facing);
		// Height and zoom are set directly after placing, so the view starts from exactly these
		// values and no update limits them first.
		observer->location.location.z = r.z;
		observer->zoom = r.zoom;
		view_data result = view();
		if (r.expected_x != NONE)
		{
			EXPECT_EQ(result.eye.location.x, r.expected_x);
		}
		EXPECT_EQ(result.eye.location.y, r.expected_y);
		EXPECT_GE(result.eye.location.z, r.minimum_z);
	}
	// Into the ground: exactly 1024 above it.
	place(observer, CENTRE, CENTRE, 0);
	observer->location.location.z = 1500;
	observer->zoom = 0xFFFF;
	EXPECT_EQ(view().eye.location.z, 300 + 1024);

	// Zoomed out fully, the view looks 1638 further down.
	place(observer, CENTRE, CENTRE, 0);
	observer->zoom = -0xFFFF;
	EXPECT_EQ(uint16_t(view().eye.elevation), 0xECCC - 1638);
	// The extra tilt belongs to the view alone. If it were stored in the observer, it would build
	// up from one view to the next.
	EXPECT_EQ(uint16_t(observer->location.elevation), 0xECCC);
}

TEST_F(ObserverTest, TerrainFollowingRidesOnTheFilteredGround)
{
	open_flat_map(0);
	get_mesh_cell(40, 32)->height = 1000;
	get_mesh_header()->map_flags |= _map_observer_terrain_following_flag;
	observer_data *observer = start();
	// The point 6272 ahead is the vertex of cell (38, 32), two cells from the peak.
	place(observer, 38 * 512 - 6272, 32 * 512, 0);
	float filtered = 1000.0f * std::exp(-4.0f / 32.0f);
	// A lone peak is weighted by exp(-d * d / 32), with d in cells: two cells away that leaves
	// about 882.5 of 1000. The peak keeps its full height, which a plain average would not do, and
	// a far cell stays at 0.
	EXPECT_FLOAT_EQ(get_filtered_mesh_height(38, 32), filtered);
	EXPECT_FLOAT_EQ(get_filtered_mesh_height(40, 32), 1000.0f);
	EXPECT_FLOAT_EQ(get_filtered_mesh_height(60, 60), 0.0f);
	EXPECT_EQ(view().eye.location.z, int32_t(filtered + 4096.0f));
	EXPECT_EQ(observer->height_cache.cell_x, 38);
	EXPECT_EQ(observer->height_cache.cell_y, 32);

	// Halfway to the next vertex, halfway between their filtered heights.
	place(observer, 38 * 512 - 6272 + 256, 32 * 512, 0);
	float next = 1000.0f * std::exp(-1.0f / 32.0f);
	// One cell from the peak the filtered height is about 969.2, so halfway it is 925.9. Adding
	// 4096 and cutting the fraction gives 5021.
	EXPECT_EQ(view().eye.location.z, int32_t(0.5f * next + 0.5f * filtered + 4096.0f));
}

TEST_F(ObserverTest, ShakesFollowTheirProfileAndEnd)
{
	open_flat_map();
	observer_data *observer = start();
	game_data *game = get_game_data();
	struct row
	{
		int16_t kind;
		uint32_t tick;
		int32_t largest; // the displacement's bound at that tick
	};
	// By default a ramp climbs to 256 at tick 120 and is back to 0 at tick 240, so tick 60 allows
	// 256 * 60 / 120 = 128. A fade starts at 128 and falls to 0 at tick 120.
	const row rows[] = {
		{_observer_shake_ramp, 0, 0},
		{_observer_shake_ramp, 60, 128},
		{_observer_shake_ramp, 120, 256},
		{_observer_shake_ramp, 180, 128},
		{_observer_shake_ramp, 240, 0},
		{_observer_shake_fade, 0, 128},
		{_observer_shake_fade, 60, 64},
		{_observer_shake_fade, 120, 0},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << "kind " << r.kind << " tick " << r.tick);
		place(observer, CENTRE, CENTRE, 0);
		// The shake of the row before may still be running, and the view taken next is the resting
		// position that the displacements are measured from.
		observer->flags &= ~_observer_shaking_flag;
		world_location still = view().eye;
		game->local_time.store(1000);
		// NONE for strength and duration asks for the defaults of the kind. Starting at clock 1000
		// makes the profile depend on the time since the start and not on the clock itself.
		shake_observer(r.kind, NONE, NONE);
		game->local_time.store(int32_t(1000 + r.tick));
		int32_t deepest = 0;
		for (int i = 0; i < 50; ++i)
		{
			world_location eye = view().eye;
			const int32_t moves[] = {eye.location.x - still.location.x, eye.location.y - still.location.y,
				eye.location.z - still.location.z};
			for (int32_t move : moves)
			{
				// A shake moves the eye towards lower coordinates, so a displacement lies between
				// minus its bound and 0.
				ASSERT_LE(move, 0);
				ASSERT_GE(move, -r.largest);
				deepest = std::min(deepest, move);
			}
		}
		// Over 150 draws the largest displacement comes close to its bound.
		EXPECT_LE(deepest, -r.largest * 3 / 4);
		EXPECT_TRUE(observer->flags & _observer_shaking_flag);
	}

	// Past its duration the shake ends at the next view.
	place(observer, CENTRE, CENTRE, 0);
	observer->flags &= ~_observer_shaking_flag;
	world_location still = view().eye;
	game->local_time.store(0);
	shake_observer(_observer_shake_ramp, 256, 240);
	// A shake is still on at exactly its duration, as the rows at ticks 240 and 120 show. One tick
	// later the view drops it.
	game->local_time.store(241);
	world_location after = view().eye;
	EXPECT_EQ(std::memcmp(&after, &still, sizeof(still)), 0);
	EXPECT_FALSE(observer->flags & _observer_shaking_flag);
}

TEST_F(ObserverTest, ShakesTooShortToRampOrOfUnknownKinds)
{
	open_flat_map();
	observer_data *observer = start();
	game_data *game = get_game_data();
	place(observer, CENTRE, CENTRE, 0);
	world_location still = view().eye;
	// Durations of 0 and 1 shake at full strength for their one tick.
	for (int16_t kind : {int16_t(_observer_shake_ramp), int16_t(_observer_shake_fade)})
	{
		// Half of either duration is 0 in whole numbers, which leaves a ramp no middle to climb
		// towards. Such short shakes must still give a displacement within their strength and then
		// end.
		for (int32_t duration : {0, 1})
		{
			game->local_time.store(50);
			shake_observer(kind, 64, duration);
			world_location eye = view().eye;
			EXPECT_LE(eye.location.x, still.location.x);
			EXPECT_GE(eye.location.x, still.location.x - 64);
			game->local_time.store(52);
			EXPECT_EQ(view().eye.location.x, still.location.x);
			EXPECT_FALSE(observer->flags & _observer_shaking_flag);
		}
	}
	// A shake near the map's corner leaves the eye on the map.
	place(observer, 10, 10, 0);
	// A strength of 10000 against an eye 10 units from both edges would carry nearly any draw off
	// the map, so the view has to hold it at 0.
	shake_observer(_observer_shake_fade, 10000, 100);
	for (int i = 0; i < 20; ++i)
	{
		world_location eye = view().eye;
		ASSERT_GE(eye.location.x, 0);
		ASSERT_GE(eye.location.y, 0);
	}

	// Kinds other than the two (a map action's damaged argument) are refused.
	observer->flags &= ~_observer_shaking_flag;
	// The flag was cleared first because the 100 tick shake above is still running. That way the
	// check below shows that the refused kind started nothing.
	shake_observer(7, NONE, NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_FALSE(observer->flags & _observer_shaking_flag);
	clear_error();
	// Just the height is compared, because the observer has been moved to the corner since the
	// resting view was taken.
	EXPECT_EQ(view().eye.location.z, still.location.z);
}

// Moving to a point ------------------------------------------------------------------------

TEST_F(ObserverTest, MovesBehindAPointLookingAtIt)
{
	open_flat_map();
	observer_data *observer = start();
	struct row
	{
		const char *what;
		int32_t x, y;
		angle facing;
		int32_t zoom, expected_zoom;
	};
	// Arriving drops a zoom in, so 0x8000 becomes 0, but keeps a zoom out such as -0x100. Standing
	// 6272 behind x = 1000 with facing 0 would put the eye at -5272, off the map, so near an edge
	// another facing has to be found.
	const row rows[] = {
		{"in the open", CENTRE, CENTRE, 0x1000, 0x8000, 0},
		{"near the left edge", 1000, CENTRE, 0, -0x100, -0x100},
		{"in a corner", 1000, 1000, 0x2000, 0, 0},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		observer->zoom = r.zoom;
		observer_point point = {r.x, r.y, r.facing};
		move_observer_to_point(&point);
		const world_location &eye = observer->location;
		EXPECT_GE(eye.location.x, 0);
		EXPECT_GE(eye.location.y, 0);
		EXPECT_LT(eye.location.x, MAP_CELLS * 512);
		EXPECT_LT(eye.location.y, MAP_CELLS * 512);
		world_point2d ahead = {eye.location.x, eye.location.y};
		// Whatever facing was chosen, walking 6272 ahead from the eye must lead back to the point.
		// This checks position and facing together.
		translate_point2d(&ahead, 6272, eye.facing);
		EXPECT_NEAR(ahead.x, r.x, 2);
		EXPECT_NEAR(ahead.y, r.y, 2);
		EXPECT_EQ(eye.location.z, 4096);
		EXPECT_EQ(observer->zoom, r.expected_zoom);
	}
	observer_point open_field = {CENTRE, CENTRE, 0x1000};
	move_observer_to_point(&open_field);
	EXPECT_EQ(observer->location.facing, 0x1000);

	// Bounds too close for any eye 6272 away: the eye is the point, kept
	// inside them, looking at it.
	for (int16_t &margin : get_mesh_header()->observer_bounds) margin = 29;
	// Margins of 29 cells leave x between 14848 and 17408, a strip of 2560 units that cannot hold
	// an eye 6272 from a point inside it. The point at x = 0 is moved to 14848, and the facing
	// becomes 0x8000, back towards the point.
	observer_point west = {0, CENTRE, 0x4000};
	move_observer_to_point(&west);
	EXPECT_EQ(observer->location.location.x, 29 * 512);
	EXPECT_EQ(observer->location.location.y, CENTRE);
	EXPECT_EQ(observer->location.facing, 0x8000);

	int32_t zoom = -500;
	// Unlike the move above, this puts the eye on the point itself and takes the zoom as given.
	set_observer_position(&open_field, &zoom);
	EXPECT_EQ(get_observer_zoom(), -500);
	int32_t x, y;
	angle facing;
	get_observer_position(&x, &y, &facing);
	EXPECT_EQ(x, CENTRE);
	EXPECT_EQ(y, CENTRE);
	EXPECT_EQ(facing, 0x1000);
}

TEST_F(ObserverTest, FocusPointLiesAheadExceptWithoutAMap)
{
	open_flat_map();
	observer_data *observer = start();
	place(observer, CENTRE, CENTRE, 0x4000);
	// This focus lies 3072 units ahead, less than the 6272 that orbits and moves use, and asking
	// for it leaves the observer where it is.
	const world_location *focus = get_observer_focus_point();
	ASSERT_NE(focus, nullptr);
	EXPECT_EQ(focus->location.x, CENTRE);
	EXPECT_EQ(focus->location.y, CENTRE + 3072);
	EXPECT_EQ(observer->location.location.y, CENTRE);

	// The map is still open here, so it is the flag that makes the result null. Callers have to be
	// ready for that.
	get_game_data()->flags.store(_game_front_end_without_map_flag);
	EXPECT_EQ(get_observer_focus_point(), nullptr);
}

TEST_F(ObserverTest, ActionFlagsOutsideTheirRangeAreFatal)
{
	action_queue_entry entry = {};
	// 52 is the highest flag allowed, and setting it must leave its neighbour 51 clear. Testing 53
	// has to stop with the text of the failed range check.
	set_action_flag(&entry, 52, true);
	EXPECT_TRUE(test_action_flag(&entry, 52));
	EXPECT_FALSE(test_action_flag(&entry, 51));
	EXPECT_FATAL(test_action_flag(&entry, 53), "flag>=0 && flag<NUMBER_OF_ACTION_FLAGS");
}
}
