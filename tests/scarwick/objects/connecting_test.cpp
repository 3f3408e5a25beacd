// Connector editing over the sample map: building connectors from selected
// scenery, taking objects out of them (splitting when inside), and what is
// saved; maps whose connector data does not fit are kept as they are.
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/connectors.h"
#include "expect_fatal.h"
#include "scarwick/marker_editing_fixture.h"

namespace
{
// Gives a test seven scenery objects and an empty connector table. Tests name objects by their
// position in row, while connectors store marker identifiers; identifier() translates between the
// two.
class ConnectingFixture : public MarkerEditingFixture
{
  protected:
	void SetUp() override
	{
		MarkerEditingFixture::SetUp();
		// A failed ASSERT in the base SetUp returns from that function alone, so this one has to
		// stop by itself.
		if (HasFatalFailure()) return;
		// Seven scenery objects in a row, on their own.
		for (int32_t i = 0; i < 7; ++i)
		{
			// The objects stand three cells apart, at x cells 30, 33 and so on up to 48, all in
			// cell row 100.
			world_point3d where = ground_at(30 + 3 * i, 100);
			ASSERT_NE(place_marker(_marker_scenery, 2, &where, 0, false, true), NONE);
		}
		// A cell is 512 world units, so shifting y right by 9 gives the cell row.
		for (const marker_data &marker : markers_of_type(_marker_scenery))
			if (marker.location.y >> 9 == 100) row.push_back(marker.object_index);
		// Other scenery of the map in cell row 100 would be collected too and make this count
		// wrong.
		ASSERT_EQ(row.size(), 7u);
		// Connector counts in the tests are absolute, so they must start from zero.
		remove_all_connectors();
	}

	// A connector of the row's first n objects, selected one after another.
	void build_connector(int32_t n, int32_t first = 0)
	{
		ASSERT_TRUE(start_new_connector());
		// Selecting is what adds an object while a connector is being built. With n = 2 and first
		// = 5 the connector gets row[5] and row[6].
		for (int32_t i = first; i < first + n; ++i) select_object(row[size_t(i)]);
		finish_connector();
		deselect_all_objects();
	}

	std::vector<int16_t> identifiers_of(int16_t connector)
	{
		// The record is a fixed array of which the first point_count entries are in use. They are
		// copied out, so the result stays valid when the table is edited or reloaded.
		const mesh_connector &record = get_connecting_globals()->connectors[connector];
		return std::vector<int16_t>(record.marker_identifiers, record.marker_identifiers + record.point_count);
	}

	int16_t identifier(int32_t i)
	{
		// row holds object indices, so the marker is looked up through its object.
		return find_object_marker(row[size_t(i)])->identifier;
	}

	std::vector<int16_t> row;
};

struct removal_case
{
	int32_t length;
	int32_t removed;
	std::vector<std::vector<int32_t>> left; // row positions per connector
};

TEST_F(ConnectingFixture, RemovingAnObjectTrimsSplitsOrDropsItsConnector)
{
	// Removing position 2 of five leaves two connectors, 0-1 and 3-4. Removing an end shortens the
	// one there is, and removing the sole member drops the connector, which is the empty list.
	const removal_case cases[] = {
		{5, 2, {{0, 1}, {3, 4}}},
		{5, 0, {{1, 2, 3, 4}}},
		{5, 4, {{0, 1, 2, 3}}},
		{1, 0, {}},
	};
	for (const removal_case &c : cases)
	{
		remove_all_connectors();
		build_connector(c.length);
		ASSERT_EQ(get_connecting_globals()->connector_count, 1);
		remove_object_from_connectors(row[size_t(c.removed)]);
		// Fatal on a mismatch, since the loop below reads a connector record for every expected
		// list.
		ASSERT_EQ(get_connecting_globals()->connector_count, int16_t(c.left.size())) << c.removed;
		for (size_t k = 0; k < c.left.size(); ++k)
		{
			std::vector<int16_t> expected;
			for (int32_t position : c.left[k]) expected.push_back(identifier(position));
			EXPECT_EQ(identifiers_of(int16_t(k)), expected) << c.length << " " << c.removed;
		}
		// The placed connectors follow the lists.
		EXPECT_EQ(get_connector_data_array()->actual_count, int16_t(c.left.size()));
	}
}

TEST_F(ConnectingFixture, BuiltAndSplitConnectorsAreSaved)
{
	build_connector(5);
	build_connector(2, 5);
	// Position 2 is inside the first connector, which splits in two; with the separate pair that
	// makes the three lists expected below.
	remove_object_from_connectors(row[2]);
	std::vector<std::vector<int16_t>> lists;
	// Taken before the map is reopened, so the saved records are compared with what the editor
	// held at that time.
	for (int16_t c = 0; c < get_connecting_globals()->connector_count; ++c) lists.push_back(identifiers_of(c));
	ASSERT_EQ(lists.size(), 3u);
	ASSERT_TRUE(save_and_reopen());
	int32_t count;
	const mesh_connector *saved = get_mesh_connectors(&count);
	ASSERT_EQ(count, 3);
	for (int32_t c = 0; c < count; ++c)
		EXPECT_EQ(std::vector<int16_t>(saved[c].marker_identifiers, saved[c].marker_identifiers + saved[c].point_count),
			lists[size_t(c)]);
	EXPECT_EQ(get_connecting_globals()->connector_count, 3);
}

TEST_F(ConnectingFixture, FinishingWithoutSceneryKeepsNothingAndChangesNothing)
{
	// Zeroed here so that the changes counted are those of this test's own steps.
	document_changes = 0;
	ASSERT_TRUE(start_new_connector());
	EXPECT_TRUE(is_connecting());
	// A unit is no scenery.
	select_object(first_object_of_type(_marker_unit));
	finish_connector();
	EXPECT_FALSE(is_connecting());
	EXPECT_EQ(get_connecting_globals()->connector_count, 0);
	EXPECT_EQ(document_changes, 0);
}

TEST_F(ConnectingFixture, AFullTableStartsNoConnectorAndRefusesASplit)
{
	// All of these connectors run through the same three objects: an object may belong to many
	// connectors at once.
	for (int32_t c = 0; c < MAXIMUM_CONNECTORS; ++c) build_connector(3);
	ASSERT_EQ(get_connecting_globals()->connector_count, MAXIMUM_CONNECTORS);
	EXPECT_FALSE(start_new_connector());
	EXPECT_FALSE(is_connecting());
	// Drops whatever the refused start left pending, so the error checked below comes from the
	// removal.
	clear_error();
	// The middle object sits inside every connector: no record is free for the
	// far parts, so each connector keeps both of its other markers.
	remove_object_from_connectors(row[1]);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	EXPECT_EQ(get_connecting_globals()->connector_count, MAXIMUM_CONNECTORS);
	for (int16_t c = 0; c < MAXIMUM_CONNECTORS; ++c)
		EXPECT_EQ(identifiers_of(c), (std::vector<int16_t>{identifier(0), identifier(2)})) << c;
}

TEST_F(ConnectingFixture, ASplitWhileBuildingLeavesTheConnectorBeingBuiltAlone)
{
	build_connector(5);
	// The connector under construction takes the next record, which is where the far part of a
	// split would have to go.
	ASSERT_TRUE(start_new_connector());
	select_object(row[5]);
	clear_error();
	remove_object_from_connectors(row[2]);
	// The split is refused with the same error as for a full table, although the table has room.
	// Connector 0 just loses position 2 and stays in one piece: 0, 1, 3, 4.
	EXPECT_EQ(get_pending_error(), _error_array_full);
	EXPECT_EQ(identifiers_of(0), (std::vector<int16_t>{identifier(0), identifier(1), identifier(3), identifier(4)}));
	// Building goes on after the refusal, and this object joins row[5] in the same connector.
	select_object(row[6]);
	finish_connector();
	ASSERT_EQ(get_connecting_globals()->connector_count, 2);
	EXPECT_EQ(identifiers_of(1), (std::vector<int16_t>{identifier(5), identifier(6)}));
}

TEST_F(ConnectingFixture, RemovingTheSelectionFromConnectorsAndRemovingThemAll)
{
	build_connector(4);
	select_object(row[0]);
	select_object(row[3]);
	// Both selected objects are ends of the connector 0-1-2-3, so it is trimmed twice to 1-2 and
	// no split occurs.
	remove_selection_from_connectors();
	EXPECT_EQ(identifiers_of(0), (std::vector<int16_t>{identifier(1), identifier(2)}));
	remove_all_connectors();
	EXPECT_EQ(get_connecting_globals()->connector_count, 0);
	ASSERT_TRUE(save_and_reopen());
	int32_t count;
	get_mesh_connectors(&count);
	EXPECT_EQ(count, 0);
	EXPECT_EQ(get_mesh_header()->connectors_size, 0);
}

TEST_F(ConnectingFixture, ConnectorDataLargerThanTheTableIsRefusedAndSavedUnchanged)
{
	// One record more than the editor's table can hold.
	std::vector<mesh_connector> many(MAXIMUM_CONNECTORS + 1);
	for (size_t c = 0; c < many.size(); ++c)
	{
		many[c].point_count = 2;
		many[c].marker_identifiers[0] = identifier(0);
		// c % 6 + 1 runs from 1 to 6, so the second marker differs from the first and stays within
		// the seven objects.
		many[c].marker_identifiers[1] = identifier(int32_t(c % 6) + 1);
	}
	// Writes to the map directly, going round the editor's table, which could not hold this many.
	ASSERT_TRUE(set_mesh_connectors(many.data(), int32_t(many.size())));
	clear_error();
	EXPECT_FALSE(initialize_connecting_for_new_map());
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_EQ(get_connecting_globals()->connector_count, 0);
	// Editing them is refused; the map keeps them.
	EXPECT_FALSE(start_new_connector());
	remove_object_from_connectors(row[0]);
	// The table is empty at this point. Saving must report success yet not replace the map's
	// connectors with that empty table.
	ASSERT_TRUE(save_connectors());
	int32_t count;
	const mesh_connector *kept = get_mesh_connectors(&count);
	ASSERT_EQ(count, MAXIMUM_CONNECTORS + 1);
	// The last record is the one beyond the table's capacity, so it would be the first lost if the
	// data had been cut to fit.
	EXPECT_EQ(kept[MAXIMUM_CONNECTORS].marker_identifiers[1], many[MAXIMUM_CONNECTORS].marker_identifiers[1]);
}

TEST_F(ConnectingFixture, AConnectorOfMoreMarkersThanARecordHoldsIsRefused)
{
	mesh_connector bad = {};
	// The count alone is out of range; trusting it would mean reading past the end of the
	// identifier array.
	bad.point_count = MAXIMUM_MARKERS_PER_CONNECTOR + 1;
	ASSERT_TRUE(set_mesh_connectors(&bad, 1));
	clear_error();
	EXPECT_FALSE(initialize_connecting_for_new_map());
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_EQ(get_connecting_globals()->connector_count, 0);
}

TEST(ConnectingDeath, BuildingStatesAreChecked)
{
	// Connecting is initialized but no connector is started, so finishing one breaks the condition
	// quoted below.
	ASSERT_TRUE(initialize_connecting());
	EXPECT_FATAL(finish_connector(), "connecting_globals->connecting");
}
}
