// The Edit Marker dialog's logic: what it shows for one marker or several,
// and that OK writes back exactly the fields the user changed.
#include <functional>
#include <string>
#include <vector>

#include "scarwick/marker_editing_fixture.h"
#include "scarwick/objects/edit_marker.h"

namespace
{
// A pair that must convert exactly in both directions.
struct angle_case
{
	int32_t degrees;
	angle value;
};

TEST(EditMarkerAngles, DegreesAndAnglesConvertBy65536Over360Rounding)
{
	// One degree is 65536/360, about 182.04 units. 359 degrees give 65353.96, stored as 65354, and
	// 182 units give 0.9998 degrees, shown as 1; cutting off instead of rounding would fail both.
	const angle_case cases[] = {{0, 0}, {90, 16384}, {1, 182}, {10, 1820}, {180, 32768}, {359, 65354}};
	for (const angle_case &c : cases)
	{
		EXPECT_EQ(edit_marker_degrees_to_angle(c.degrees), c.value) << c.degrees;
		EXPECT_EQ(edit_marker_angle_to_degrees(c.value), c.degrees) << c.value;
	}
	EXPECT_STREQ(tag_to_text(four_cc("scen")), "scen");
}

// The dialog as a test drives it: the edit is applied to the values shown.
std::function<void(edit_marker_values *)> user_edit;
// When set, the test dialog presses Snap to Grid before the user's edit.
bool pressed_snap = false;

// Takes the place of the real dialog. Snap runs first, so user_edit sees the values as snapping
// left them; returning true stands for OK.
bool run_test_dialog(edit_marker_values *values, bool (*snap)(edit_marker_values *))
{
	if (pressed_snap) snap(values);
	if (user_edit) user_edit(values);
	return true;
}

// Installs the test dialog around each test and clears the two variables that steer it, so one
// test's edit does not run in the next.
class EditMarkerFixture : public MarkerEditingFixture
{
  protected:
	void SetUp() override
	{
		MarkerEditingFixture::SetUp();
		install_edit_marker_dialog(run_test_dialog);
		user_edit = nullptr;
		pressed_snap = false;
	}

	void TearDown() override
	{
		install_edit_marker_dialog(nullptr);
		// An edit may hold a reference to a local of the finished test, as the snap test's does,
		// so it must not be kept.
		user_edit = nullptr;
		MarkerEditingFixture::TearDown();
	}

	// Two scenery markers with odd places, facings and difficulties.
	std::vector<int16_t> prepare_two(void)
	{
		std::vector<int16_t> identifiers;
		int32_t n = 0;
		for (const marker_data &stored : markers_of_type(_marker_scenery))
		{
			if (n == 2) break;
			// The loop variable is const, so the marker to be changed is fetched by its
			// identifier.
			marker_data *marker = find_marker(_marker_scenery, stored.identifier);
			select_object(marker->object_index);
			// Taking off x & 511 removes the place within the 512-unit cell. The new x is then the
			// cell's edge plus 1001 for the first marker and plus 3001 for the second, which puts
			// them 489 and 441 units into a cell, off the grid.
			int32_t dx = 1000 + n * 2000 - (marker->location.x & 511) + 1;
			set_selected_object_positions(_position_by_offset | _position_change_x, dx, 0, 0);
			deselect_all_objects();
			// Looked up again, so that the writes below do not depend on a pointer taken before
			// the move.
			marker = find_marker(_marker_scenery, stored.identifier);
			// The first marker gets level 1, facing 12345 and flags 0x1, the second 3, 12346 and
			// 0x3. They share flag bit 0 and differ in bit 1, in level and in facing, which the
			// tests of several markers need.
			marker->minimum_difficulty_level = int16_t(1 + 2 * n);
			marker->placement[0] = int16_t(12345 + n);
			marker->flags = n ? 0x3 : 0x1;
			identifiers.push_back(stored.identifier);
			++n;
		}
		return identifiers;
	}
};

// One edit made in the dialog and what it may change. flags is the complete value expected
// afterwards, not a difference.
struct edit_case
{
	const char *what;
	std::function<void(edit_marker_values *)> edit;
	// What must differ from the marker before; everything else stays.
	bool difficulty, x, z, facing;
	uint32_t flags;
};

TEST_F(EditMarkerFixture, OkWritesBackOnlyTheFieldsTheUserChanged)
{
	// The marker starts with flags 0x1, so checking box 4 adds bit 4 and gives 0x11. In the z case
	// x and y are emptied, and an empty field leaves that coordinate alone.
	const edit_case cases[] = {
		{"nothing", [](edit_marker_values *) {}, false, false, false, false, 0x1},
		{"a flag", [](edit_marker_values *v) { v->flags[4] = _check_checked; }, false, false, false, false, 0x11},
		{"a cleared flag", [](edit_marker_values *v) { v->flags[0] = _check_unchecked; }, false, false, false, false,
			0x0},
		{"the difficulty", [](edit_marker_values *v) { v->difficulty = 2; }, true, false, false, false, 0x1},
		{"z only",
			[](edit_marker_values *v)
			{
				v->x.clear();
				v->y.clear();
				v->z = "1";
			},
			false, false, true, false, 0x1},
		// A new x puts the object on the ground there.
		{"x", [](edit_marker_values *v) { v->x = "30"; }, false, true, true, false, 0x1},
		{"the yaw", [](edit_marker_values *v) { v->yaw = "90"; }, false, false, false, true, 0x1},
	};
	for (const edit_case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Run anew for every case, which puts back the level, facing and flags that the case
		// before may have changed.
		int16_t identifier = prepare_two()[0];
		// A copy, since the edit changes the marker in place.
		marker_data before = *find_marker(_marker_scenery, identifier);
		select_object(before.object_index);
		user_edit = c.edit;
		document_changes = 0;
		edit_marker_command();
		deselect_all_objects();
		const marker_data &after = *find_marker(_marker_scenery, identifier);
		// OK counts as one document change even when no field was touched, as the first case
		// shows.
		EXPECT_EQ(document_changes, 1);
		EXPECT_EQ(after.minimum_difficulty_level != before.minimum_difficulty_level, c.difficulty);
		EXPECT_EQ(after.location.x != before.location.x, c.x);
		EXPECT_EQ(after.location.y, before.location.y);
		EXPECT_EQ(after.location.z != before.location.z, c.z);
		EXPECT_EQ(after.placement[0] != before.placement[0], c.facing);
		EXPECT_EQ(after.flags, c.flags);
		// Choice 2 in the dialog is stored as level 4. The prepared level 1 is shown as choice 0,
		// yet stays 1 when the user leaves it alone.
		EXPECT_EQ(after.minimum_difficulty_level, c.difficulty ? 4 : before.minimum_difficulty_level);
		EXPECT_EQ(after.location.x, c.x ? 30 * 512 : before.location.x);
		world_point2d ground = {after.location.x, after.location.y};
		// After a new x the height is that of the ground at the new place; in the z case the typed
		// 1 is one cell, 512 units.
		int32_t new_z = c.x ? get_mesh_point_height(&ground, _mesh_height_ground) : 512;
		EXPECT_EQ(after.location.z, c.z ? new_z : before.location.z);
		EXPECT_EQ(after.placement[0], c.facing ? 16384 : before.placement[0]);
		// The placed object has to follow its marker, or the map view and the saved data would
		// disagree.
		const object_data *object = get_object(after.object_index);
		EXPECT_EQ(object->location.location.x, after.location.x);
		EXPECT_EQ(object->location.location.z, after.location.z);
	}
}

TEST_F(EditMarkerFixture, OneMarkerShowsItsPlaceInCellsAndItsFacingInDegrees)
{
	int16_t identifier = prepare_two()[0];
	marker_data *marker = find_marker(_marker_scenery, identifier);
	// Places are shown in cells of 512 units: 1024 reads 2.00 and 1536 reads 3.00. A facing of
	// 16384 is a quarter turn, 90 degrees.
	marker->location = {1024, 1536, 0};
	marker->placement[0] = 16384;
	edit_marker_values shown = load_edit_marker_values(marker);
	EXPECT_FALSE(shown.multiple);
	EXPECT_EQ(shown.x, "2.00");
	EXPECT_EQ(shown.y, "3.00");
	EXPECT_EQ(shown.z, "0.00");
	EXPECT_EQ(shown.yaw, "90");
	EXPECT_EQ(shown.tag_text, "oatr");
	EXPECT_EQ(shown.difficulty, 0);
	EXPECT_EQ(shown.flags[0], _check_checked);
	EXPECT_EQ(shown.flags[1], _check_unchecked);
}

// A palette entry with no tag is shown by that name, never as the bytes of NONE.
TEST_F(EditMarkerFixture, APaletteEntryWithoutATagShowsNoTag)
{
	int16_t identifier = prepare_two()[0];
	marker_data *marker = find_marker(_marker_scenery, identifier);
	marker_palette_entry *entry = get_marker_palette_entry(marker->type, marker->palette_index);
	ASSERT_NE(entry, nullptr);
	const tag kept = entry->definition_tag;
	// Blanked just for the one load and put back before the checks, because the palette entry is
	// shared by the markers that use it.
	entry->definition_tag = tag(NONE);
	edit_marker_values shown = load_edit_marker_values(marker);
	entry->definition_tag = kept;
	EXPECT_EQ(shown.tag_text, "No Tag");
	EXPECT_EQ(load_edit_marker_values(marker).tag_text, "oatr");
}

TEST_F(EditMarkerFixture, SeveralMarkersShowMixedValuesAndKeepThemUnlessChanged)
{
	std::vector<int16_t> identifiers = prepare_two();
	// Replaces the levels 1 and 3 from prepare_two with 0 and 4, which still differ and so show as
	// mixed.
	for (int16_t identifier : identifiers) find_marker(_marker_scenery, identifier)->minimum_difficulty_level = 0;
	find_marker(_marker_scenery, identifiers[1])->minimum_difficulty_level = 4;
	for (int16_t identifier : identifiers) select_object(find_marker(_marker_scenery, identifier)->object_index);
	// A null marker means the values are gathered from the selection.
	edit_marker_values shown = load_edit_marker_values(nullptr);
	EXPECT_TRUE(shown.multiple);
	EXPECT_EQ(shown.tag_text, "multiple");
	// With several markers the position fields are offsets, and the user cannot turn that off.
	EXPECT_TRUE(shown.relative);
	EXPECT_FALSE(shown.relative_enabled);
	EXPECT_EQ(shown.difficulty, EDIT_MARKER_MIXED_DIFFICULTY);
	EXPECT_TRUE(shown.yaw.empty()) << "the facings differ";
	EXPECT_EQ(shown.flags[0], _check_checked);
	// Bit 1 is set on the second marker alone, so its box is neither checked nor clear.
	EXPECT_EQ(shown.flags[1], _check_indeterminate);

	std::vector<marker_data> before;
	for (int16_t identifier : identifiers) before.push_back(*find_marker(_marker_scenery, identifier));
	// X 1 moves every selected object a cell along x; the rest stays.
	user_edit = [](edit_marker_values *v) { v->x = "1"; };
	ASSERT_TRUE(edit_selected_markers());
	for (size_t i = 0; i < identifiers.size(); ++i)
	{
		const marker_data &after = *find_marker(_marker_scenery, identifiers[i]);
		EXPECT_EQ(after.location.x, before[i].location.x + 512);
		EXPECT_EQ(after.minimum_difficulty_level, before[i].minimum_difficulty_level);
		EXPECT_EQ(after.placement[0], before[i].placement[0]);
		EXPECT_EQ(after.flags, before[i].flags) << "an indeterminate box keeps each marker's bit";
	}
}

TEST_F(EditMarkerFixture, ARandomYawSpreadsEverySelectedFacingWithinItsRange)
{
	std::vector<int16_t> identifiers = prepare_two();
	for (int16_t identifier : identifiers) select_object(find_marker(_marker_scenery, identifier)->object_index);
	user_edit = [](edit_marker_values *v)
	{
		// 90 degrees is 16384 and the range of 10 is 1820 to either side, so facings from 14564 up
		// to but not including 18204 are accepted.
		v->yaw = "90";
		v->random_yaw = true;
		v->yaw_range = "10";
	};
	ASSERT_TRUE(edit_selected_markers());
	for (int16_t identifier : identifiers)
	{
		// Read as unsigned, so that facings of half a turn or more do not compare as negative.
		uint16_t facing = uint16_t(find_marker(_marker_scenery, identifier)->placement[0]);
		EXPECT_GE(facing, 16384 - 1820);
		EXPECT_LT(facing, 16384 + 1820);
	}
}

TEST_F(EditMarkerFixture, SnapToGridMovesTheSelectionAndShowsTheNewPlaces)
{
	int16_t identifier = prepare_two()[0];
	select_object(find_marker(_marker_scenery, identifier)->object_index);
	pressed_snap = true;
	std::string shown_x;
	// Changes nothing and just notes the x shown, which by then is the value after snapping.
	user_edit = [&shown_x](edit_marker_values *v) { shown_x = v->x; };
	edit_marker_command();
	const marker_data &after = *find_marker(_marker_scenery, identifier);
	EXPECT_EQ(after.location.x % 512, 0);
	char expected[16];
	// Formatted with the two decimals the dialog uses, so the texts can be compared directly.
	std::snprintf(expected, sizeof(expected), "%3.2f", after.location.x / 512.0);
	EXPECT_EQ(shown_x, expected);
}

TEST_F(EditMarkerFixture, EditingOneMarkerLeavesTheOtherSelectedObjectsInPlace)
{
	std::vector<int16_t> identifiers = prepare_two();
	marker_data first = *find_marker(_marker_scenery, identifiers[0]);
	marker_data second = *find_marker(_marker_scenery, identifiers[1]);
	// The selected object is deliberately not the one being edited.
	select_object(second.object_index);
	user_edit = [](edit_marker_values *v) { v->x = "33"; };
	ASSERT_TRUE(edit_marker(find_marker(_marker_scenery, identifiers[0])));
	EXPECT_EQ(find_marker(_marker_scenery, identifiers[0])->location.x, 33 * 512);
	EXPECT_EQ(find_marker(_marker_scenery, identifiers[1])->location.x, second.location.x);
	// Editing a marker by pointer must leave the selection as it was: the second object stays
	// selected and the edited one does not join it.
	EXPECT_TRUE(object_is_selected(second.object_index));
	EXPECT_FALSE(object_is_selected(first.object_index));
}

TEST_F(EditMarkerFixture, WithoutADialogNothingIsEdited)
{
	install_edit_marker_dialog(nullptr);
	int16_t identifier = prepare_two()[0];
	// Reset after prepare_two, so that its own moves are not counted.
	document_changes = 0;
	EXPECT_FALSE(edit_marker(find_marker(_marker_scenery, identifier)));
	EXPECT_EQ(document_changes, 0);
}
}
