// Connectors on a small flat map: lists of scenery markers becoming linked
// points, the cells their segments block, points dropped when their objects
// go, damaged definitions and lists refused, and the lists saved from what
// was placed.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/connectors.h"
#include "engine/map/objects.h"
#include "engine/map/mesh_fixture.h"

namespace
{
constexpr int16_t FIRST_POST = 500;

class ConnectorTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_TRUE(write_sample_sprite_tags());
		fence = write_sample_fence();
		ASSERT_NE(fence, tag(NONE));
	}

	// A map with one scenery marker per post (identifiers FIRST_POST up),
	// the fence as its connector definition and the given lists, saved and
	// opened again.
	void open_fenced_map(const std::vector<std::pair<int32_t, int32_t>> &posts,
		const std::vector<std::vector<int16_t>> &lists, tag definition)
	{
		map_tag = new_map("fences", 2, 2);
		ASSERT_TRUE(open_map(map_tag));
		marker_palette_entry entry = {};
		entry.type = _marker_scenery;
		entry.definition_tag = subgroup_tag_from_name("post");
		entry.team_index = int16_t(NONE);
		entry.definition_index = int16_t(NONE);
		ASSERT_TRUE(set_mesh_marker_palette(&entry, 1));
		std::vector<marker_data> markers;
		for (size_t i = 0; i < posts.size(); ++i)
		{
			marker_data marker = {};
			marker.type = _marker_scenery;
			marker.identifier = int16_t(FIRST_POST + i);
			marker.location = {posts[i].first, posts[i].second, 0};
			marker.object_index = marker.object_identifier = int16_t(NONE);
			markers.push_back(marker);
		}
		ASSERT_TRUE(set_mesh_markers(markers.data(), int32_t(markers.size())));
		ASSERT_TRUE(set_mesh_connectors(make_lists(lists).data(), int32_t(lists.size())));
		get_mesh_header()->connector_definition_tag = definition;
		ASSERT_TRUE(write_mesh());
		ASSERT_TRUE(open_map(map_tag));
		ASSERT_TRUE(load_sample_sprite(&collection, &object_definition));
	}

	static std::vector<mesh_connector> make_lists(const std::vector<std::vector<int16_t>> &lists)
	{
		std::vector<mesh_connector> records;
		for (const auto &list : lists)
		{
			mesh_connector record = {};
			for (int16_t identifier : list) record.marker_identifiers[record.point_count++] = identifier;
			records.push_back(record);
		}
		return records;
	}

	// Objects for the markers whose index is listed, as the scenery would
	// make them; then the map's connectors are placed again.
	void stand_posts(const std::set<size_t> &standing)
	{
		marker_data *markers;
		int32_t count = get_markers(_marker_scenery, &markers);
		for (int32_t i = 0; i < count; ++i)
		{
			if (!standing.count(size_t(i))) continue;
			new_object_data request = {};
			request.definition = object_definition;
			request.owner = _object_is_scenery;
			request.owner_index = int16_t(NONE);
			request.scale = OBJECT_FACTOR_ONE;
			request.location.location = markers[i].location;
			request.collection = collection;
			int16_t object = new_object(&request);
			ASSERT_NE(object, NONE);
			markers[i].object_index = object;
			markers[i].object_identifier = get_object(object)->identifier;
		}
		place_connectors();
	}

	static connector_data *only_connector(void)
	{
		data_array *array = get_connector_data_array();
		connector_data *found = nullptr;
		for (int32_t i = 0; i < array->maximum_count; ++i)
			if (auto *c = static_cast<connector_data *>(get_datum_if_used(array, i)))
			{
				EXPECT_EQ(found, nullptr);
				found = c;
			}
		return found;
	}

	static int16_t only_connector_index(void)
	{
		data_array *array = get_connector_data_array();
		for (int16_t i = 0; i < array->maximum_count; ++i)
			if (get_datum_if_used(array, i)) return i;
		return int16_t(NONE);
	}

	static std::vector<bool> links(const connector_data *connector)
	{
		std::vector<bool> linked;
		for (int16_t n = 0; n < connector->point_count; ++n)
			linked.push_back(connector->points[n].flags & _connector_point_linked_flag);
		return linked;
	}

	static std::set<std::pair<int32_t, int32_t>> blocked_cells(void)
	{
		std::set<std::pair<int32_t, int32_t>> cells;
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
				if (get_mesh_cell(x, y)->flags & _mesh_cell_blocked_by_scenery_flag) cells.insert({x, y});
		return cells;
	}

	// The cells of a row from column x0 to x1, both included.
	static std::set<std::pair<int32_t, int32_t>> row_cells(int32_t y, int32_t x0, int32_t x1)
	{
		std::set<std::pair<int32_t, int32_t>> cells;
		for (int32_t x = x0; x <= x1; ++x) cells.insert({x, y});
		return cells;
	}

	tag map_tag = tag(NONE);
	tag fence = tag(NONE);
	int16_t collection = int16_t(NONE);
	int16_t object_definition = int16_t(NONE);
};

// Three posts in a row, cells 4, 8 and 12 of row 10, centred in their cells.
const std::vector<std::pair<int32_t, int32_t>> three_posts = {
	{512 * 4 + 256, 512 * 10 + 256}, {512 * 8 + 256, 512 * 10 + 256}, {512 * 12 + 256, 512 * 10 + 256}};

TEST_F(ConnectorTest, AListOfMarkersBecomesLinkedPoints)
{
	struct link_case
	{
		const char *name;
		std::set<size_t> standing;
		std::vector<bool> links; // empty: no connector
	};
	const link_case cases[] = {
		{"all three", {0, 1, 2}, {true, true, false}},
		// A missing point clears its own link and its predecessor's.
		{"the middle one missing", {0, 2}, {false, false, false}},
		{"the first one missing", {1, 2}, {false, true, false}},
		{"none", {}, {}},
	};
	open_fenced_map(three_posts, {{FIRST_POST, FIRST_POST + 1, FIRST_POST + 2}}, fence);
	int16_t definition = get_mesh_header()->connector_definition_index;
	ASSERT_NE(definition, NONE);
	EXPECT_EQ(get_connector_definition(definition)->piece_length, 256);
	// Placing the map found no objects at its markers: nothing made.
	EXPECT_EQ(only_connector(), nullptr);
	for (const link_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		initialize_objects_for_new_map();
		marker_data *markers;
		int32_t count = get_markers(_marker_scenery, &markers);
		for (int32_t i = 0; i < count; ++i) markers[i].object_index = markers[i].object_identifier = int16_t(NONE);
		stand_posts(c.standing);
		connector_data *connector = only_connector();
		if (c.links.empty())
		{
			EXPECT_EQ(connector, nullptr);
			continue;
		}
		ASSERT_NE(connector, nullptr);
		EXPECT_EQ(connector->definition_index, definition);
		EXPECT_EQ(links(connector), c.links);
		for (int16_t n = 0; n < connector->point_count; ++n)
			EXPECT_EQ(connector->points[n].object_index == NONE, !c.standing.count(size_t(n))) << n;
	}
}

TEST_F(ConnectorTest, SegmentsBlockTheCellsTheyCrossAndDroppedPointsFreeThem)
{
	open_fenced_map(three_posts, {{FIRST_POST, FIRST_POST + 1, FIRST_POST + 2}}, fence);
	stand_posts({0, 1, 2});
	int16_t connector_index = only_connector_index();
	ASSERT_NE(connector_index, NONE);
	mark_connector_mesh_cells(connector_index, true);
	EXPECT_EQ(blocked_cells(), row_cells(10, 4, 12));

	// The middle post goes: both of its segments are unblocked and the chain
	// keeps its two ends, unlinked.
	delete_object(get_connector(connector_index)->points[1].object_index);
	update_connectors();
	const connector_data *connector = get_connector(connector_index);
	EXPECT_EQ(connector->point_count, 2);
	EXPECT_EQ(links(connector), (std::vector<bool>{false, false}));
	EXPECT_TRUE(blocked_cells().empty());
}

TEST_F(ConnectorTest, PointsFollowTheirObjects)
{
	open_fenced_map(three_posts, {{FIRST_POST, FIRST_POST + 1}}, fence);
	stand_posts({0, 1});
	connector_data *connector = only_connector();
	ASSERT_NE(connector, nullptr);
	object_data *post = get_object(connector->points[1].object_index);
	post->location.location.x += 700;
	update_connectors();
	EXPECT_EQ(connector->points[1].x, post->location.location.x);
	EXPECT_EQ(connector->points[1].y, post->location.location.y);
	EXPECT_EQ(connector->point_count, 2);
}

TEST_F(ConnectorTest, DamagedDefinitionsAndListsAreRefused)
{
	struct definition_case
	{
		const char *name;
		int16_t piece_length;
		int16_t second_sequence;
	};
	const definition_case cases[] = {
		{"no piece length", 0, 1}, {"a negative piece length", -5, 1}, {"a missing second sequence", 256, 7}};
	for (const definition_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		connector_definition definition = make_sample_connector_definition(fence);
		definition.piece_length = c.piece_length;
		definition.second_sequence = c.second_sequence;
		std::vector<uint8_t> data = write_connector_definition_tag_data(definition);
		write_tag(CONNECTOR_DEFINITION_GROUP_TAG, "bad fence", data.data(), int32_t(data.size()),
			CONNECTOR_DEFINITION_VERSION);
		open_fenced_map(three_posts, {}, subgroup_tag_from_name("bad fence"));
		EXPECT_EQ(get_mesh_header()->connector_definition_index, NONE);
		clear_error();
	}

	// A list of more than 31 points is refused as it is placed.
	open_fenced_map(three_posts, {}, fence);
	mesh_connector record = {};
	record.point_count = MAXIMUM_POINTS_PER_CONNECTOR + 1;
	EXPECT_EQ(new_connector_from_map_data(get_mesh_header()->connector_definition_index, &record), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	clear_error();
	record.point_count = -1;
	EXPECT_EQ(new_connector_from_map_data(get_mesh_header()->connector_definition_index, &record), NONE);
	clear_error();
}

TEST_F(ConnectorTest, SavingStoresTheListsAsPlacedAndKeepsTheOthers)
{
	// List 0 is placed; list 1 names no marker and is kept as read.
	open_fenced_map(three_posts, {{FIRST_POST, FIRST_POST + 1, FIRST_POST + 2}, {77, 78}}, fence);
	stand_posts({0, 1, 2});
	ASSERT_NE(only_connector(), nullptr);

	// The middle post's marker is deleted, as the editor deletes scenery.
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	std::vector<marker_data> kept;
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].identifier != FIRST_POST + 1) kept.push_back(markers[i]);
	ASSERT_TRUE(set_mesh_markers(kept.data(), int32_t(kept.size())));
	// A connector made while the map is open, between the two remaining posts.
	new_connector_data request = {};
	request.definition_index = get_mesh_header()->connector_definition_index;
	request.point_count = 2;
	request.points[0] = {kept[0].object_index, kept[0].object_identifier};
	request.points[1] = {kept[1].object_index, kept[1].object_identifier};
	ASSERT_NE(new_connector(&request), NONE);
	ASSERT_TRUE(write_mesh());

	ASSERT_TRUE(open_map(map_tag));
	int32_t saved_count;
	const mesh_connector *saved = get_mesh_connectors(&saved_count);
	ASSERT_EQ(saved_count, 3);
	auto identifiers = [](const mesh_connector &record)
	{ return std::vector<int16_t>(record.marker_identifiers, record.marker_identifiers + record.point_count); };
	EXPECT_EQ(identifiers(saved[0]), (std::vector<int16_t>{FIRST_POST, FIRST_POST + 2}));
	EXPECT_EQ(identifiers(saved[1]), (std::vector<int16_t>{77, 78}));
	EXPECT_EQ(identifiers(saved[2]), (std::vector<int16_t>{FIRST_POST, FIRST_POST + 2}));
	// A deleted connector's list is not stored again.
	ASSERT_TRUE(load_sample_sprite(&collection, &object_definition));
	stand_posts({0, 1});
	int16_t first = only_connector_index();
	ASSERT_NE(first, NONE);
	delete_connector(first);
	ASSERT_TRUE(write_mesh());
	ASSERT_TRUE(open_map(map_tag));
	get_mesh_connectors(&saved_count);
	EXPECT_EQ(saved_count, 2);
}

} // namespace
