// Selecting the sample map's objects and editing them: every move, turn,
// duplicate and delete reaches the marker too, which is what the map saves.
#include <algorithm>
#include <vector>

#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "expect_fatal.h"
#include "scarwick/marker_editing_fixture.h"

namespace
{
struct snap_case
{
	int32_t value, snapped;
};

TEST(ObjectSelection, SnappingGoesToTheNearestCellCornerAHalfRoundingUp)
{
	// Cells are 512 units wide, so 255 falls back to 0 while the half, 256, goes up to 512; 767
	// and 768 part the same way. Up means toward larger values on the negative side too: -256
	// snaps to 0, not to -512.
	const snap_case cases[] = {
		{255, 0}, {256, 512}, {-1, 0}, {0, 0}, {511, 512}, {767, 512}, {768, 1024}, {1024, 1024}, {-256, 0}};
	for (const snap_case &c : cases) EXPECT_EQ(snap_world_coordinate_to_grid(c.value), c.snapped) << c.value;
}

// The helpers read objects, markers and mesh cells back through global accessors, so a test
// compares the live state after each edit. They keep nothing between calls.
class ObjectSelectionFixture : public MarkerEditingFixture
{
  protected:
	// The objects of the scenery markers, in marker order.
	static std::vector<int16_t> scenery_objects(void)
	{
		// Holds object indexes, not pointers, so the list stays usable while objects move; an
		// entry goes stale once its object is deleted or the map is reopened. Tests take entries
		// up to 2 without checking the size and so rely on the sample map having at least three
		// scenery markers.
		std::vector<int16_t> objects;
		for (const marker_data &marker : markers_of_type(_marker_scenery)) objects.push_back(marker.object_index);
		return objects;
	}

	static const marker_data *marker_of(int16_t object_index)
	{
		return find_object_marker(object_index);
	}

	static bool blocked(int32_t x, int32_t y)
	{
		// Shifting by 9 divides by the 512 units of a cell: x = 1100 looks at column 2. Nothing is
		// clamped here, so the point must lie on the map.
		return get_mesh_cell(x >> 9, y >> 9)->flags & _mesh_cell_blocked_by_scenery_flag;
	}

	// Every selected object's marker stands where it stands.
	static void expect_markers_follow_objects(void)
	{
		// Walks the whole object array and skips what isn't selected. With an empty selection this
		// passes without comparing anything, so callers must select first.
		const data_array *array = get_object_data_array();
		for (int16_t i = 0; i < array->count; ++i)
		{
			if (!object_is_selected(i)) continue;
			const object_data *object = get_object(i);
			const marker_data *marker = marker_of(i);
			// A failed assertion leaves just this helper; the calling test runs on.
			ASSERT_NE(marker, nullptr) << i;
			EXPECT_EQ(marker->location.x, object->location.location.x) << i;
			EXPECT_EQ(marker->location.y, object->location.location.y) << i;
			EXPECT_EQ(marker->location.z, object->location.location.z) << i;
			// The marker's value is compared with the facing as a signed 16-bit number: a facing
			// of 0xC000 has to be stored as -16384.
			EXPECT_EQ(marker->placement[0], int16_t(object->location.facing)) << i;
		}
	}
};

TEST_F(ObjectSelectionFixture, SelectingCountsTheObjectsAndCentresTheSelectionOnThem)
{
	std::vector<int16_t> objects = scenery_objects();
	ASSERT_GE(objects.size(), 2u);
	EXPECT_FALSE(objects_are_selected());
	select_object(objects[0]);
	select_object(objects[1]);
	// Selecting an object a second time must neither count it twice nor weigh it twice in the
	// centre.
	select_object(objects[1]);
	EXPECT_EQ(count_selected_objects(), 2);
	const world_location &a = get_object(objects[0])->location, &b = get_object(objects[1])->location;
	world_point2d center = get_selection_center();
	// Each coordinate is halved before the sum, so odd halves are dropped: 1025 and 513 give 512 +
	// 256 = 768, not 769.
	EXPECT_EQ(center.x, a.location.x / 2 + b.location.x / 2);
	EXPECT_EQ(center.y, a.location.y / 2 + b.location.y / 2);
	// The first selected marker belongs to the lowest object index, whatever the order of
	// selecting.
	EXPECT_EQ(get_first_selected_marker(), marker_of(std::min(objects[0], objects[1])));
	deselect_object(objects[0]);
	EXPECT_EQ(count_selected_objects(), 1);
	EXPECT_EQ(get_selection_center().x, b.location.x);
	deselect_all_objects();
	EXPECT_EQ(count_selected_objects(), 0);
	// An empty selection has its centre at 0 instead of dividing by a count of zero.
	EXPECT_EQ(get_selection_center().x, 0);
	EXPECT_FALSE(object_is_selected(objects[1]));
}

TEST_F(ObjectSelectionFixture, ADragMovesTheSelectionAndItsMarkersAndStopsAtTheEdge)
{
	int16_t object = scenery_objects()[0];
	select_object(object);
	// A copy, because the drag changes the object's location in place.
	world_point3d old_place = get_object(object)->location.location;
	// The height of 0 is not where the object should end up: the drag sets it on the ground under
	// its new point, as checked below.
	world_point3d target = {old_place.x + 1024, old_place.y - 512, 0};
	drag_selected_objects(&target, true);
	const object_data *moved = get_object(object);
	EXPECT_EQ(moved->location.location.x, old_place.x + 1024);
	EXPECT_EQ(moved->location.location.y, old_place.y - 512);
	world_point2d ground = {target.x, target.y};
	EXPECT_EQ(moved->location.location.z, get_mesh_point_height(&ground, _mesh_height_ground));
	expect_markers_follow_objects();
	// The blocked cells went with it.
	EXPECT_FALSE(blocked(old_place.x, old_place.y));
	EXPECT_TRUE(blocked(moved->location.location.x, moved->location.location.y));
	// The centre is now the drag's point: a drag far beyond the map stops at its edge.
	world_point3d beyond = {target.x - 100000, target.y + 1000000, 0};
	// One drag tries both limits, x far below 0 and y far above the map. The upper limit is one
	// unit short of the last row of cells: with 64 rows, 64 * 512 - 513 = 32255 = 63 * 512 - 1.
	drag_selected_objects(&beyond, true);
	EXPECT_EQ(moved->location.location.x, 0);
	EXPECT_EQ(moved->location.location.y, get_mesh_height() * 512 - 513);
	expect_markers_follow_objects();
}

// The flags pick the mode and the axes; the next three values are passed to the call, and the last
// three are the change it should make.
struct position_case
{
	uint16_t flags;
	int32_t dx, dy, dz;
	int32_t expected_dx, expected_dy, expected_dz;
};

TEST_F(ObjectSelectionFixture, SetPositionsMovesByOffsetsMarkerValuesOrTheGrid)
{
	int16_t object = scenery_objects()[1];
	select_object(object);
	const position_case cases[] = {
		{_position_by_offset | _position_change_height, 0, 0, 300, 0, 0, 300},
		{_position_by_offset | _position_change_x, 512, 0, 0, 512, 0, 0},
		{_position_by_offset | _position_change_x | _position_change_y, -512, 1024, 0, -512, 1024, 0},
	};
	// The cases run one after another on the same object, so each change is measured from where
	// the previous case left it.
	for (const position_case &c : cases)
	{
		world_point3d before = get_object(object)->location.location;
		set_selected_object_positions(c.flags, c.dx, c.dy, c.dz);
		world_point3d after = get_object(object)->location.location;
		EXPECT_EQ(after.x - before.x, c.expected_dx) << c.flags;
		EXPECT_EQ(after.y - before.y, c.expected_dy) << c.flags;
		// Height is compared just where the flags change it; the zeros for height in the other two
		// rows are not checked.
		if (c.flags & _position_change_height)
		{
			EXPECT_EQ(after.z - before.z, c.expected_dz) << c.flags;
		}
		expect_markers_follow_objects();
	}
	// From the marker's stored values: the object goes where the marker says.
	marker_data *marker = find_object_marker(object);
	// Written straight into the marker, so object and marker disagree until the next call brings
	// the object over. The extra 100 units put x off the grid, which gives the snap below
	// something to do: 20580 goes back to 20480.
	marker->location.x = 40 * 512 + 100;
	marker->location.z = 777;
	set_selected_object_positions(_position_from_marker | _position_change_x | _position_change_height, 0, 0, 0);
	EXPECT_EQ(get_object(object)->location.location.x, 40 * 512 + 100);
	EXPECT_EQ(get_object(object)->location.location.z, 777);
	snap_selected_markers_to_grid();
	EXPECT_EQ(get_object(object)->location.location.x, 40 * 512);
	EXPECT_EQ(get_object(object)->location.location.y % 512, 0);
	expect_markers_follow_objects();
}

TEST_F(ObjectSelectionFixture, RotationMovesBlockedCellsAndTheMarkersHeightWithTheObjects)
{
	std::vector<int16_t> objects = scenery_objects();
	for (int16_t object : objects) select_object(object);
	// Places and facings are copied before the turn, in the same order as the object list, so that
	// one index serves all three vectors.
	std::vector<world_point3d> before;
	for (int16_t object : objects) before.push_back(get_object(object)->location.location);
	std::vector<angle> facings;
	for (int16_t object : objects) facings.push_back(get_object(object)->location.facing);
	rotate_selection(angle(0x4000));
	for (size_t i = 0; i < objects.size(); ++i)
	{
		const object_data *object = get_object(objects[i]);
		// A positive rotation lowers the facing. The cast wraps the result back into the angle's
		// range, so a facing of 0 becomes 0xC000.
		EXPECT_EQ(object->location.facing, angle(facings[i] - 0x4000));
		world_point2d ground = {object->location.location.x, object->location.location.y};
		EXPECT_EQ(object->location.location.z, get_mesh_point_height(&ground, _mesh_height_ground));
		EXPECT_TRUE(blocked(object->location.location.x, object->location.location.y)) << i;
	}
	expect_markers_follow_objects();
	// A quarter turn about the centre moves each far one away from its old cell, which is unblocked.
	for (size_t i = 0; i < objects.size(); ++i)
	{
		const world_point3d &now = get_object(objects[i])->location.location;
		// Objects that moved 2048 units (four cells) or less on both axes are skipped, since they
		// may still block their old cell themselves.
		if (std::abs(now.x - before[i].x) > 2048 || std::abs(now.y - before[i].y) > 2048)
		{
			bool some_other_here = false;
			for (int16_t other : objects)
			{
				const world_point3d &p = get_object(other)->location.location;
				// Another object may have landed near the old place and block it rightly. The
				// object itself can't match here, as it is already more than 2048 away on one
				// axis.
				some_other_here |= std::abs(p.x - before[i].x) < 2048 && std::abs(p.y - before[i].y) < 2048;
			}
			if (!some_other_here)
			{
				EXPECT_FALSE(blocked(before[i].x, before[i].y)) << i;
			}
		}
	}
}

TEST_F(ObjectSelectionFixture, RotatingOneObjectAboutItselfOnlyTurnsIt)
{
	int16_t object = scenery_objects()[2];
	select_object(object);
	world_point3d before = get_object(object)->location.location;
	rotate_selection(angle(0x2000));
	const world_point3d &after = get_object(object)->location.location;
	// The turn may round the position, so one unit of drift is allowed on each axis.
	EXPECT_LE(std::abs(after.x - before.x), 1);
	EXPECT_LE(std::abs(after.y - before.y), 1);
	expect_markers_follow_objects();
}

TEST_F(ObjectSelectionFixture, FacingsAreSetTurnedAndRandomisedWithinTheirRange)
{
	int16_t object = scenery_objects()[0];
	select_object(object);
	set_selected_facings(angle(0x1000));
	EXPECT_EQ(get_object(object)->location.facing, 0x1000);
	// Adds to the facing, where the call before replaced it: 0x1000 + 0x0800 = 0x1800.
	turn_selected_objects(angle(0x0800));
	EXPECT_EQ(get_object(object)->location.facing, 0x1800);
	expect_markers_follow_objects();
	// The results are random, so the draw is repeated. The range takes in its lower end but not
	// its upper: 14564 to 18203 for the facing, -100 to 99 for the pitch.
	for (int i = 0; i < 50; ++i)
	{
		randomize_selected_facings(true, angle(16384), 1820, true, angle(0), 100);
		int32_t facing = get_object(object)->location.facing;
		EXPECT_GE(facing, 16384 - 1820);
		EXPECT_LT(facing, 16384 + 1820);
		// Read as signed, so that a pitch below zero compares as negative.
		int16_t pitch = get_object(object)->location.elevation;
		EXPECT_GE(pitch, -100);
		EXPECT_LT(pitch, 100);
		EXPECT_EQ(find_object_marker(object)->placement[1], pitch);
	}
}

TEST_F(ObjectSelectionFixture, DuplicatingSelectsCopiesOneCellOnAndTheyAreSaved)
{
	std::vector<int16_t> objects = scenery_objects();
	select_object(objects[0]);
	select_object(objects[2]);
	// The source places are kept from before the call, to measure the copies against.
	std::vector<world_point3d> sources = {
		get_object(objects[0])->location.location, get_object(objects[2])->location.location};
	size_t markers_before = markers_of_type(_marker_scenery).size();
	duplicate_selected_objects();
	EXPECT_FALSE(object_is_selected(objects[0]));
	EXPECT_FALSE(object_is_selected(objects[2]));
	EXPECT_EQ(count_selected_objects(), 2);
	std::vector<marker_data> markers = markers_of_type(_marker_scenery);
	ASSERT_EQ(markers.size(), markers_before + 2);
	for (size_t i = 0; i < 2; ++i)
	{
		// New markers come after the existing ones, in the order of their sources, so copy i
		// belongs to source i.
		const marker_data &copy = markers[markers_before + i];
		EXPECT_TRUE(object_is_selected(copy.object_index));
		EXPECT_EQ(copy.location.x, sources[i].x + 512);
		EXPECT_EQ(copy.location.y, sources[i].y + 512);
	}
	// Identifiers are what finds the markers again after reopening; object indexes may be given
	// out afresh.
	std::vector<int16_t> identifiers = {markers[markers_before].identifier, markers[markers_before + 1].identifier};
	ASSERT_TRUE(save_and_reopen());
	for (int16_t identifier : identifiers)
	{
		const marker_data *saved = find_marker(_marker_scenery, identifier);
		ASSERT_NE(saved, nullptr) << identifier;
		// The reopened marker must also have a live object, not just a record in the file.
		EXPECT_NE(get_object_if_used(saved->object_index), nullptr);
	}
}

TEST_F(ObjectSelectionFixture, DeletingRemovesObjectsMarkersBlockedCellsAndConnectorPoints)
{
	// The fence runs between the two oak trees.
	const connecting_globals_data *connecting = get_connecting_globals();
	ASSERT_EQ(connecting->connector_count, 1);
	int16_t oak = scenery_objects()[0];
	// Place and identifier have to be read now: after the delete neither the object nor its marker
	// can be looked up.
	world_point3d place = get_object(oak)->location.location;
	int16_t identifier = find_object_marker(oak)->identifier;
	select_object(oak);
	delete_selected_objects();
	EXPECT_EQ(count_selected_objects(), 0);
	EXPECT_EQ(get_object_if_used(oak), nullptr);
	EXPECT_EQ(find_marker(_marker_scenery, identifier), nullptr);
	EXPECT_FALSE(blocked(place.x, place.y));
	ASSERT_EQ(connecting->connector_count, 1);
	// The fence loses the point at the deleted oak but stays as a connector with the other one.
	EXPECT_EQ(connecting->connectors[0].point_count, 1);
	ASSERT_TRUE(save_and_reopen());
	// The same checks after reopening show that the delete reached the saved map and that loading
	// doesn't block the cell again.
	EXPECT_EQ(find_marker(_marker_scenery, identifier), nullptr);
	EXPECT_EQ(markers_of_type(_marker_scenery).size(), 3u) << "the other oak, the boulder and the banner";
	EXPECT_FALSE(blocked(place.x, place.y));
}

TEST_F(ObjectSelectionFixture, MovesAreSavedWithTheMarkers)
{
	int16_t unit = first_object_of_type(_marker_unit);
	ASSERT_NE(unit, NONE);
	int16_t identifier = find_object_marker(unit)->identifier;
	select_object(unit);
	set_selected_object_positions(_position_by_offset | _position_change_x | _position_change_y, 1536, -512, 0);
	set_selected_facings(angle(0x6000));
	// Taken after the move and before the reopening, as the place the saved marker must hold.
	world_point3d place = get_object(unit)->location.location;
	ASSERT_TRUE(save_and_reopen());
	const marker_data *saved = find_marker(_marker_unit, identifier);
	ASSERT_NE(saved, nullptr);
	EXPECT_EQ(saved->location.x, place.x);
	EXPECT_EQ(saved->location.y, place.y);
	EXPECT_EQ(saved->location.z, place.z);
	EXPECT_EQ(saved->placement[0], 0x6000);
}

TEST_F(ObjectSelectionFixture, AnObjectWhoseOwnerStandsForNoMarkerHaltsTheLookup)
{
	int16_t unit = first_object_of_type(_marker_unit);
	// Set directly to an owner kind that the lookup has no marker type for. It must halt there,
	// not return null as if the marker were merely missing.
	get_object(unit)->owner = _object_is_projectile;
	EXPECT_FATAL(find_object_marker(unit), "what kind of object owner is #3\\?");
	// Gives the object an owner kind with a marker again before the fixture cleans up.
	get_object(unit)->owner = _object_is_unit_preview;
}
}

// A local projectile group's placeholder carries its group with every move,
// at once, not only when the group next looks at its central object.
TEST_F(ObjectSelectionFixture, MovingALocalProjectileGroupsPlaceholderMovesTheGroup)
{
	std::vector<marker_data> placeholders = markers_of_type(_marker_local_projectile_group);
	ASSERT_FALSE(placeholders.empty());
	int16_t object = placeholders[0].object_index;
	ASSERT_NE(object, NONE);
	// For a placeholder object the owner index is the index of its projectile group.
	int16_t group = get_object(object)->owner_index;
	ASSERT_NE(group, NONE) << "the sample map's group runs in the editor";
	select_object(object);
	struct move_case
	{
		int32_t dx, dy;
	};
	// The second move starts where the first ended, so the group has to follow twice, in both
	// directions on each axis.
	for (const move_case &c : {move_case{1536, -512}, move_case{-1024, 2048}})
	{
		SCOPED_TRACE(c.dx);
		set_selected_object_positions(_position_by_offset | _position_change_x | _position_change_y, c.dx, c.dy, 0);
		const world_point3d at = get_object(object)->location.location;
		// Read straight after the move, with no game tick between, so the move itself must have
		// updated the centre.
		const world_point3d center = get_local_projectile_group(group)->center;
		EXPECT_EQ(center.x, at.x);
		EXPECT_EQ(center.y, at.y);
	}
	expect_markers_follow_objects();
}
