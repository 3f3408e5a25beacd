// The mesh editor's placing tools and keys over frames of the sample map: a
// click on the ground places the tool's marker, Delete removes what is
// selected, the arrow keys turn a model's placement.
#include "scarwick/marker_editing_fixture.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
TEST_F(MarkerEditingFixture, AClickOnTheGroundWithAPlacingToolPlacesItsMarkerThere)
{
	set_current_mesh_tool(_mesh_tool_place_observer);
	set_mesh_tool_palette_selection(_mesh_tool_place_observer, 1);
	// The point search and the click work on what was drawn, so a frame has to be rendered first,
	// and again after the marker is placed.
	render_frame();
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	size_t before = markers_of_type(_marker_observer).size();
	document_changes = 0;
	click(0, x, y);
	std::vector<marker_data> markers = markers_of_type(_marker_observer);
	ASSERT_EQ(markers.size(), before + 1);
	EXPECT_GE(markers.back().identifier, FIRST_EDITOR_MARKER_IDENTIFIER);
	EXPECT_NE(get_object_if_used(markers.back().object_index), nullptr);
	// At least one, since a click may report more than one change.
	EXPECT_GE(document_changes, 1);
	// A click on the new placeholder with the same tool selects it.
	render_frame();
	pick_data pick;
	bool found = false;
	// The placeholder stands on its point and so is drawn above it. The search goes up the screen
	// one pixel at a time, for up to 30 pixels, until a pick returns the new object.
	for (int16_t dy = 0; dy < 30 && !found; ++dy)
	{
		start_pick_by_point(&pick, x, int16_t(y - dy), _pick_objects_flag);
		// Another object may be hit first, so a hit counts only when it is the new marker's own
		// object.
		if (pick_next(&pick) == _pick_object && pick.object == markers.back().object_index)
		{
			// The placing tool is still active, so this click could have placed a second marker;
			// it must select the one under it.
			click(0, x, int16_t(y - dy));
			found = true;
		}
	}
	ASSERT_TRUE(found) << "the placeholder was not drawn above its point";
	EXPECT_TRUE(object_is_selected(markers.back().object_index));
	EXPECT_EQ(get_mesh_tool_palette_selection(_mesh_tool_place_observer), 1);
}

TEST_F(MarkerEditingFixture, DeleteRemovesTheSelectedObjectsThenTheSelectedModel)
{
	int16_t unit = first_object_of_type(_marker_unit);
	// Kept by value, because after the key press neither the object nor its marker is there to
	// ask.
	int16_t identifier = find_object_marker(unit)->identifier;
	select_object(unit);
	mesh_editor_key_down(_editor_key_delete, _editor_key_delete, 0);
	EXPECT_EQ(find_marker(_marker_unit, identifier), nullptr);
	EXPECT_FALSE(objects_are_selected());

	int16_t hut = markers_of_type(_marker_model).front().object_index;
	// For a model marker object_index holds a model index, so the lookup goes through
	// find_model_marker and not find_object_marker.
	int16_t hut_identifier = find_model_marker(hut)->identifier;
	set_selected_model(hut);
	mesh_editor_key_down(_editor_key_delete, _editor_key_delete, 0);
	EXPECT_EQ(find_marker(_marker_model, hut_identifier), nullptr);
	EXPECT_FALSE(model_is_selected());
}

TEST_F(MarkerEditingFixture, TheArrowKeysTurnTheModelPlacementOnlyWhileDroppingModels)
{
	set_current_mesh_tool(_mesh_tool_place_model);
	set_mesh_tool_palette_selection(_mesh_tool_place_model, 1);
	ASSERT_TRUE(dropping_models());
	angle start = get_model_placement()->facing;
	mesh_editor_key_down(_editor_key_right, _editor_key_right, 0);
	EXPECT_NE(get_model_placement()->facing, start);
	// One step left must exactly undo one step right.
	mesh_editor_key_down(_editor_key_left, _editor_key_left, 0);
	EXPECT_EQ(get_model_placement()->facing, start);
	// Same key, other tool: the facing has to stay at its starting value.
	set_current_mesh_tool(_mesh_tool_preview);
	mesh_editor_key_down(_editor_key_right, _editor_key_right, 0);
	EXPECT_EQ(get_model_placement()->facing, start);
}

TEST_F(MarkerEditingFixture, SwitchingToolsClearsTheObjectAndModelSelections)
{
	select_object(first_object_of_type(_marker_unit));
	set_selected_model(markers_of_type(_marker_model).front().object_index);
	// The new tool places units, and still the selected unit is dropped: the selection doesn't
	// survive a switch to the tool of its own type.
	set_current_mesh_tool(_mesh_tool_place_unit);
	EXPECT_FALSE(objects_are_selected());
	EXPECT_FALSE(model_is_selected());
}
}
