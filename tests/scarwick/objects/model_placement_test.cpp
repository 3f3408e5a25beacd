// Placing, turning, re-permuting, moving and deleting the sample hut: where a
// model may stand, and that its marker and the cells it covers follow.
#include <vector>

#include "engine/map/geometry_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"
#include "expect_fatal.h"
#include "scarwick/marker_editing_fixture.h"

namespace
{
// Starts each test with the model tool active and its first palette entry chosen. From there
// update_model_placement_at moves the one shared placement, and place_model turns it into a model
// with a marker.
class ModelPlacementFixture : public MarkerEditingFixture
{
  protected:
	void SetUp() override
	{
		MarkerEditingFixture::SetUp();
		// A failed ASSERT in the base SetUp returns from that function alone, so without this
		// check the setup would go on without a usable map.
		if (HasFatalFailure()) return;
		set_current_mesh_tool(_mesh_tool_place_model);
		set_mesh_tool_palette_selection(_mesh_tool_place_model, 1);
		ASSERT_TRUE(dropping_models());
	}

	// The middle of a cell, 256 units in from its edges: cell 60 gives 60 * 512 + 256 = 30976.
	static world_point2d cell_point(int32_t x, int32_t y)
	{
		return {x * 512 + 256, y * 512 + 256};
	}

	// A copy of the whole grid, row by row, to compare with after the live cells have changed.
	static std::vector<mesh_cell> copy_cells(void)
	{
		return std::vector<mesh_cell>(get_mesh_cells(), get_mesh_cells() + get_mesh_width() * get_mesh_height());
	}

	static int16_t first_hut(void)
	{
		return markers_of_type(_marker_model).front().object_index;
	}
};

struct validity_case
{
	const char *where;
	world_point2d point;
	bool valid;
};

TEST_F(ModelPlacementFixture, AModelStandsInsideTheMapOffBlockedCellsAndOffOtherModels)
{
	const marker_data oak = markers_of_type(_marker_scenery).front();
	const model_data *hut = get_model_data(first_hut());
	// The edge cells lie on the map themselves, but a hut standing there has no room for all of
	// its cells.
	const validity_case cases[] = {
		{"open ground", cell_point(60, 20), true},
		{"on scenery", {oak.location.x, oak.location.y}, false},
		{"on another hut", {hut->location.x, hut->location.y}, false},
		{"at the map's edge", cell_point(0, 40), false},
		{"beyond the far edge", cell_point(get_mesh_width() - 1, 40), false},
	};
	for (const validity_case &c : cases)
	{
		update_model_placement_at(&c.point, false);
		EXPECT_EQ(get_model_placement()->valid, c.valid) << c.where;
		// The flag stored by the update and a fresh check of the same placement must agree.
		EXPECT_EQ(model_placement_is_valid(get_model_placement()), c.valid) << c.where;
	}
}

TEST_F(ModelPlacementFixture, APlacedModelIsSavedWithItsMarkerAndDeletingItRestoresTheCells)
{
	std::vector<mesh_cell> before = copy_cells();
	size_t markers_before = markers_of_type(_marker_model).size();
	world_point2d point = cell_point(60, 20);
	update_model_placement_at(&point, false);
	// Takes no point: it uses the placement that the update just before has left.
	int16_t model = place_model();
	ASSERT_NE(model, NONE);
	std::vector<marker_data> markers = markers_of_type(_marker_model);
	ASSERT_EQ(markers.size(), markers_before + 1);
	EXPECT_EQ(markers.back().object_index, model);
	EXPECT_EQ(markers.back().placement[0], int16_t(0x4000));
	const model_data *placed = get_model_data(model);
	int32_t covered = 0;
	// The last row and column are exclusive. A cell counts as covered when it both names this
	// model and has the blocked flag.
	for (int32_t y = placed->covered_cells[_covered_y_first]; y < placed->covered_cells[_covered_y_last]; ++y)
		for (int32_t x = placed->covered_cells[_covered_x_first]; x < placed->covered_cells[_covered_x_last]; ++x)
			covered +=
				get_mesh_cell_model(x, y) == model && (get_mesh_cell(x, y)->flags & _mesh_cell_blocked_by_model_flag);
	EXPECT_GT(covered, 0);
	// The place is taken now.
	update_model_placement_at(&point, false);
	EXPECT_FALSE(get_model_placement()->valid);
	// An invalid placement is refused, so no second model can end up in the same cells.
	EXPECT_EQ(place_model(), NONE);

	// The identifier is what finds the marker again after reopening; the model's index may be a
	// different one by then.
	int16_t identifier = markers.back().identifier;
	ASSERT_TRUE(save_and_reopen());
	const marker_data *saved = find_marker(_marker_model, identifier);
	ASSERT_NE(saved, nullptr);
	EXPECT_NE(saved->object_index, NONE);

	set_selected_model(saved->object_index);
	delete_selected_model();
	EXPECT_FALSE(model_is_selected());
	EXPECT_EQ(find_marker(_marker_model, identifier), nullptr);
	std::vector<mesh_cell> after = copy_cells();
	// Seven by seven cells, three to every side of cell (60, 20), so cells just outside the hut
	// are checked along with those it covered.
	for (int32_t y = 17; y < 24; ++y)
		for (int32_t x = 57; x < 64; ++x)
		{
			// Cells are stored row by row: on a map 128 wide, cell (60, 20) would be number 20 *
			// 128 + 60 = 2620.
			size_t i = size_t(y * get_mesh_width() + x);
			EXPECT_EQ(after[i].flags, before[i].flags) << x << "," << y;
			EXPECT_EQ(after[i].height, before[i].height) << x << "," << y;
		}
}

TEST_F(ModelPlacementFixture, TurningThePlacementByQuarterOrSixteenthTurns)
{
	const model_definition *definition = get_model_tool_definition();
	ASSERT_NE(definition, nullptr);
	geometry_definition *geometry = get_geometry_definition(definition->geometry_index);
	// The geometry is shared, so its flags are put back at the end for whatever uses it next.
	int32_t saved_flags = geometry->flags;
	for (int32_t flags : {1, 0})
	{
		geometry->flags = flags;
		reset_model_placement();
		angle start = get_model_placement()->facing;
		turn_model_placement(true);
		// The cast keeps the difference in 16 bits even when the facing wraps past a full turn.
		// With flags 1 a step is 0x4000, a quarter; with 0 it is 4096, a sixteenth.
		EXPECT_EQ(angle(get_model_placement()->facing - start), flags ? 0x4000 : 4096);
		turn_model_placement(false);
		// The turn before this loop undid the right turn, so these four count from start.
		for (int i = 0; i < 4; ++i) turn_model_placement(false);
		if (flags)
		{
			// 4 * 0x4000 is 0x10000, which wraps to 0.
			EXPECT_EQ(get_model_placement()->facing, start) << "four quarter turns left";
		}
		else
		{
			// 4 * 4096 is 16384, only a quarter turn, so the facing does not come back to start.
			EXPECT_EQ(get_model_placement()->facing, angle(start - 4 * 4096));
		}
	}
	geometry->flags = saved_flags;
}

TEST_F(ModelPlacementFixture, ANewPermutationReachesTheModelAndItsSavedMarker)
{
	int16_t hut = first_hut();
	const model_definition *definition = get_model_definition(get_model_data(hut)->definition);
	ASSERT_GE(definition->model_permutation_count, 2);
	int16_t other = int16_t(get_model_data(hut)->permutation == 0 ? 1 : 0);
	// Static so that the callback, which captures nothing, can write to them.
	static int16_t shown_count, shown_checked;
	install_model_permutation_menu(
		[](int16_t, int16_t, int16_t count, int16_t checked)
		{
			shown_count = count, shown_checked = checked;
			// Answers with the last item, whose number equals the count because items are numbered
			// from 1.
			return int32_t(count);
		});
	int32_t chosen = show_model_permutation_popup(10, 10, hut, _model_popup_permutation);
	EXPECT_EQ(shown_count, definition->model_permutation_count);
	EXPECT_EQ(shown_checked, get_model_data(hut)->permutation);
	EXPECT_EQ(chosen, definition->model_permutation_count);
	install_model_permutation_menu(nullptr);
	document_changes = 0;
	// Menu items count from 1 and permutations from 0, so permutation 1 is item 2.
	set_model_permutation_from_popup(other + 1, hut, _model_popup_permutation);
	EXPECT_EQ(get_model_data(hut)->permutation, other);
	EXPECT_EQ(document_changes, 1);
	int16_t identifier = find_model_marker(hut)->identifier;
	ASSERT_TRUE(save_and_reopen());
	const marker_data *saved = find_marker(_marker_model, identifier);
	ASSERT_NE(saved, nullptr);
	EXPECT_EQ(get_model_data(saved->object_index)->permutation, other);
	EXPECT_FATAL(set_model_permutation_from_popup(1, saved->object_index, 1), "what_to_show==_model_popup_permutation");
}

TEST_F(ModelPlacementFixture, MovingTheSelectedModelTakesItsCellsAlong)
{
	int16_t hut = first_hut();
	set_selected_model(hut);
	const model_data *model = get_model_data(hut);
	int32_t old_x = model->location.x >> 9, old_y = model->location.y >> 9;
	int16_t identifier = find_model_marker(hut)->identifier;
	world_point2d ground = cell_point(70, 30);
	move_selected_model(&ground);
	ASSERT_TRUE(model_is_selected());
	// Moving places the model anew, so its index has to be asked for again; the old one and its
	// marker are not to be used from here on.
	int16_t moved = get_selected_model();
	const model_data *now = get_model_data(moved);
	EXPECT_EQ(now->location.x >> 9, 70);
	EXPECT_EQ(now->location.y >> 9, 30);
	// The nine cells around the old position must no longer name the moved model.
	for (int32_t y = old_y - 1; y <= old_y + 1; ++y)
		for (int32_t x = old_x - 1; x <= old_x + 1; ++x) EXPECT_NE(get_mesh_cell_model(x, y), moved) << x << "," << y;
	EXPECT_EQ(find_marker(_marker_model, identifier), nullptr) << "the model was placed anew";
	EXPECT_EQ(find_model_marker(moved)->location.x >> 9, 70);
}

TEST_F(ModelPlacementFixture, SnappingPutsTheGeometrysOriginOnGridLines)
{
	// Off the grid lines on both axes: x is 300 units into cell 60 and y is 100 into cell 20.
	world_point2d point = {60 * 512 + 300, 20 * 512 + 100};
	update_model_placement_at(&point, true);
	const model_placement_data *placement = get_model_placement();
	const geometry_definition *geometry = get_geometry_definition(get_model_tool_definition()->geometry_index);
	// The hut's origin is its location: the placement's point lies on the grid.
	EXPECT_EQ(geometry->origin.x, 0);
	// Coordinates on a grid line are multiples of 512.
	EXPECT_EQ(placement->point.x % 512, 0);
	EXPECT_EQ(placement->point.y % 512, 0);
}

TEST_F(ModelPlacementFixture, DeleteWithNothingSelectedOnlySaysSo)
{
	size_t models = markers_of_type(_marker_model).size();
	deselect_model();
	// With no selection this must return without touching the list; the animation version is tried
	// the same way.
	delete_selected_model();
	deselect_model_animation();
	delete_selected_model_animation();
	EXPECT_EQ(markers_of_type(_marker_model).size(), models);
}
}

// The turning drag's end turns the selected model: it is placed anew where it
// stood, with its palette entry, facing where the drag's arrow pointed.
TEST_F(ModelPlacementFixture, TurningTheSelectedModelPlacesItAnewWhereItStood)
{
	// In the open, where it has room to turn (the sample huts stand close together).
	set_selected_model(first_hut());
	world_point2d open_ground = cell_point(70, 30);
	move_selected_model(&open_ground);
	int16_t hut = get_selected_model();
	ASSERT_NE(hut, NONE);
	const marker_data *before = find_model_marker(hut);
	// Copied out, because every turn below deletes the marker that before points to.
	const world_point3d location = before->location;
	const int16_t palette_index = before->palette_index, pitch = before->placement[1];
	const size_t models = markers_of_type(_marker_model).size();
	for (uint16_t arrow : {uint16_t(0x4000), uint16_t(0xC000), uint16_t(0x8000), uint16_t(0)})
	{
		SCOPED_TRACE(arrow);
		// The return value is the index of the newly placed model, which also becomes the selected
		// one, so the next pass turns that one.
		int16_t turned = set_selected_model_facing(angle(arrow));
		ASSERT_NE(turned, NONE);
		EXPECT_EQ(get_selected_model(), turned);
		const marker_data *marker = find_model_marker(turned);
		// The model faces half a turn away from the arrow. For 0xC000 the sum is 0x14000, which
		// the cast cuts to 0x4000.
		EXPECT_EQ(uint16_t(marker->placement[0]), uint16_t(arrow + 0x8000));
		EXPECT_EQ(marker->placement[1], pitch);
		EXPECT_EQ(marker->location.x, location.x);
		EXPECT_EQ(marker->location.y, location.y);
		EXPECT_EQ(marker->palette_index, palette_index);
		// The old model goes as the new one comes, so the number stays the same after each turn.
		EXPECT_EQ(markers_of_type(_marker_model).size(), models);
	}
	deselect_model();
	// Nothing is selected, so nothing may be placed either, as the count after it confirms.
	EXPECT_EQ(set_selected_model_facing(0x4000), NONE);
	EXPECT_EQ(markers_of_type(_marker_model).size(), models);
}
