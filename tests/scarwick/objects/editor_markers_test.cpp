// Markers as the editor edits them: the placeholder objects of the marker
// kinds that make no world object in the editor, identifiers, placing with a
// tool, the palette's entries and the tools' palette lists.
#include <cstring>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/world_effects/scenery.h"
#include "expect_fatal.h"
#include "scarwick/marker_editing_fixture.h"
#include "sample_map.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
// Zeroes the whole struct first, so what a test doesn't set (flags, palette index, location) is 0
// and not stack garbage. Type and identifier come from the caller.
marker_data blank_marker(int16_t type, int16_t identifier)
{
	marker_data marker;
	std::memset(&marker, 0, sizeof(marker));
	marker.type = type;
	marker.identifier = identifier;
	// The object links can't stay at the zero of the memset, since 0 would read as a link to
	// object 0; NONE says the marker has no object yet.
	marker.object_index = marker.object_identifier = int16_t(NONE);
	return marker;
}

// Follows the link both ways for the markers of four types: from the marker's object_index to the
// object, and from the object back to its marker through find_object_marker. The identifier kept
// on both sides has to agree as well, so an object slot reused by something else would show up.
TEST_F(MarkerEditingFixture, EachMarkerKindShowsAsAnObjectOfItsOwnerType)
{
	struct owner_case
	{
		int16_t type;
		int8_t owner;
		// Bits that must be set on the object; it may carry others too.
		uint32_t flags;
	};
	const owner_case cases[] = {{_marker_observer, _object_is_observer_marker, _object_solid_flag},
		{_marker_scenery, _object_is_scenery, _object_came_to_rest_flag},
		{_marker_unit, _object_is_unit_preview, _object_solid_flag},
		{_marker_sound_source, _object_is_sound_source_marker, _object_solid_flag | _object_floats_flag}};
	for (const owner_case &c : cases)
	{
		std::vector<marker_data> markers = markers_of_type(c.type);
		// Without this a type missing from the sample map would pass, as the loop below would have
		// nothing to check.
		ASSERT_FALSE(markers.empty()) << c.type;
		for (const marker_data &marker : markers)
		{
			const object_data *object = get_object_if_used(marker.object_index);
			ASSERT_NE(object, nullptr) << "type " << c.type;
			EXPECT_EQ(object->identifier, marker.object_identifier);
			EXPECT_EQ(object->owner, c.owner) << "type " << c.type;
			// Masking before comparing ignores extra bits but demands all the listed ones: a sound
			// source with the solid flag and not the floats flag fails.
			EXPECT_EQ(object->flags & c.flags, c.flags) << "type " << c.type;
			EXPECT_EQ(object->location.location.x, marker.location.x);
			EXPECT_EQ(find_object_marker(marker.object_index)->identifier, marker.identifier);
		}
	}
	// Each placed thing is counted in its palette entry.
	EXPECT_EQ(get_marker_palette_entry(_marker_scenery, 0)->instance_count, 2);
	EXPECT_EQ(get_marker_palette_entry(_marker_scenery, 1)->instance_count, 1);
}

// Works out the expected sprite from the palette entry through get_unit_marker_appearance, then
// compares it with what the marker's object carries.
TEST_F(MarkerEditingFixture, UnitMarkersShowTheirUnitTypesSpriteAndEditorSequence)
{
	std::vector<marker_data> markers = markers_of_type(_marker_unit);
	ASSERT_FALSE(markers.empty());
	for (const marker_data &marker : markers)
	{
		const marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, marker.palette_index);
		ASSERT_NE(entry, nullptr);
		int16_t collection, sequence, color_table;
		// The three outputs have no value until this call succeeds, so a failure has to end the
		// test here. The color table is fetched because the call returns it, but it isn't
		// compared.
		ASSERT_TRUE(get_unit_marker_appearance(entry, &collection, &sequence, &color_table)) << entry->definition_tag;
		const object_data *object = get_object_if_used(marker.object_index);
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(int16_t(object->collection), collection) << "the unit's own sprite, not the placeholder's";
		EXPECT_EQ(int16_t(object->sequence), sequence);
	}
}

TEST_F(MarkerEditingFixture, SolidSceneryBlocksTheCellsUnderIt)
{
	for (const marker_data &marker : markers_of_type(_marker_scenery))
	{
		EXPECT_GT(get_scenery_blocking_radius(marker.object_index), 0);
		// Cells are 512 world units wide, so shifting right by 9 turns a coordinate into a cell
		// number: 36096 >> 9 is 70.
		const mesh_cell *cell = get_mesh_cell(marker.location.x >> 9, marker.location.y >> 9);
		EXPECT_TRUE(cell->flags & _mesh_cell_blocked_by_scenery_flag) << marker.identifier;
	}
}

// The two lists fill the mesh before one more projectile marker is added; expected is the
// identifier that marker must get.
struct identifier_case
{
	std::vector<int16_t> existing; // of the same type
	std::vector<int16_t> other_type;
	int16_t expected;
};

TEST_F(MarkerEditingFixture, NewIdentifiersCountUpFrom10000AboveTheTypeAndStay16Bit)
{
	// The highest identifier of the type plus one is used, whatever the order of the list: 10000
	// and 12000 give 12001 both ways. A lone 1500 lies below the floor, so the count starts at
	// 10000, and the 20000 of another type is passed over. After 32767 the next number would not
	// fit in 16 bits, so the search goes up from 10000 and finds 10002.
	const identifier_case cases[] = {
		{{}, {}, 10000},
		{{10000, 12000}, {}, 12001},
		{{12000, 10000}, {}, 12001},
		{{1500}, {}, 10000},
		{{}, {20000}, 10000},
		// The top is taken: the lowest free one from 10000.
		{{32767, 10000, 10001}, {}, 10002},
	};
	for (const identifier_case &c : cases)
	{
		std::vector<marker_data> list;
		for (int16_t id : c.existing) list.push_back(blank_marker(_marker_projectile, id));
		for (int16_t id : c.other_type) list.push_back(blank_marker(_marker_local_projectile_group, id));
		// Replaces the mesh's whole marker list, so a case sees neither the sample map's markers
		// nor those of the case before. The count check at the end of the loop relies on this.
		ASSERT_TRUE(set_mesh_markers(list.data(), int32_t(list.size())));
		// The 0 given here is not kept: add_marker picks the identifier, which is read from the
		// marker it returns and not from this local.
		marker_data fresh = blank_marker(_marker_projectile, 0);
		marker_data *added = add_marker(&fresh);
		ASSERT_NE(added, nullptr);
		EXPECT_EQ(added->identifier, c.expected);
		int32_t count;
		get_mesh_markers(&count);
		EXPECT_EQ(count, int32_t(list.size()) + 1);
	}
}

TEST_F(MarkerEditingFixture, ATypeWithEveryIdentifierInUseRefusesAnotherMarkerAndSaysSo)
{
	std::vector<marker_data> list;
	// The counter is 32 bits wide on purpose. An int16_t can't exceed INT16_MAX, so the condition
	// would hold for good and the loop would not end. Starting from 10000 it makes 22768 markers.
	for (int32_t id = FIRST_EDITOR_MARKER_IDENTIFIER; id <= INT16_MAX; ++id)
		list.push_back(blank_marker(_marker_projectile, int16_t(id)));
	ASSERT_TRUE(set_mesh_markers(list.data(), int32_t(list.size())));
	// Drops any error left from the setup, so the one read below comes from add_marker.
	clear_error();
	marker_data fresh = blank_marker(_marker_projectile, 0);
	EXPECT_EQ(add_marker(&fresh), nullptr);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	// The code alone is not enough, since a full object table also reports _error_array_full; the
	// text has to name identifiers as what ran out.
	EXPECT_NE(std::string(get_error_text()).find("identifier"), std::string::npos) << get_error_text();
	int32_t count;
	get_mesh_markers(&count);
	EXPECT_EQ(count, int32_t(list.size()));
	// Another type still has all of its own.
	marker_data other = blank_marker(_marker_local_projectile_group, 0);
	// Identifiers are counted by type, so the full projectile range doesn't stop a marker of
	// another type.
	ASSERT_NE(add_marker(&other), nullptr);
}

TEST_F(MarkerEditingFixture, PlacingMoreObjectsThanTheMapHoldsSaysSoAndAddsNoMarker)
{
	ASSERT_TRUE(write_sample_sprite_tags());
	world_point3d origin = ground_at(64, 64);
	// Asks for as many objects as a map can hold, on top of those the sample map already has, so
	// no slot is left for a new placeholder.
	place_sample_objects(&origin, 0, MAXIMUM_OBJECTS_PER_MAP);
	int32_t before;
	get_mesh_markers(&before);
	clear_error();
	world_point3d where = ground_at(60, 20);
	// Placing an observer needs both a marker and an object. When the object can't be made the
	// marker must not stay behind, which the two counts around this call check.
	EXPECT_EQ(place_marker_with_tool(_mesh_tool_place_observer, &where, 0, true), NONE);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	int32_t after;
	get_mesh_markers(&after);
	EXPECT_EQ(after, before);
}

// One tool with what its placed marker must look like; pitch is the value expected in
// placement[1].
struct placing_case
{
	int16_t tool;
	int16_t type;
	int8_t owner; // NONE: no object
	int16_t pitch;
};

TEST_F(MarkerEditingFixture, PlacingWithAToolAddsItsEntrysMarkerOnTheGroundAndShowsIt)
{
	// The model animation is the odd one out: it has no object, so the returned index is not
	// checked, and its pitch is 0xC000, three quarters of a full turn of 0x10000. As an int16_t
	// that is -16384, hence the cast.
	const placing_case cases[] = {{_mesh_tool_place_observer, _marker_observer, _object_is_observer_marker, 0},
		{_mesh_tool_place_scenery, _marker_scenery, _object_is_scenery, 0},
		{_mesh_tool_place_unit, _marker_unit, _object_is_unit_preview, 0},
		{_mesh_tool_place_sound_source, _marker_sound_source, _object_is_sound_source_marker, 0},
		{_mesh_tool_place_model_animation, _marker_model_animation, int8_t(NONE), int16_t(0xC000)}};
	int32_t x = 50;
	for (const placing_case &c : cases)
	{
		size_t before = markers_of_type(c.type).size();
		// The height is then overwritten with 9999, so a marker that simply copied the point would
		// fail the check of z against the ground.
		world_point3d where = ground_at(x, 100);
		where.z = 9999;
		// Reset on every pass, because the check below wants exactly one change reported for one
		// placing.
		document_changes = 0;
		int16_t thing = place_marker_with_tool(c.tool, &where, 0x1234, true);
		std::vector<marker_data> markers = markers_of_type(c.type);
		ASSERT_EQ(markers.size(), before + 1) << c.tool;
		// New markers go to the end of the list, so the last one of the type is the one just
		// placed.
		const marker_data &placed = markers.back();
		EXPECT_EQ(placed.palette_index, 0);
		EXPECT_EQ(placed.location.x, where.x);
		EXPECT_EQ(placed.location.z, ground_at(x, 100).z) << "on the ground, not at the point's height";
		EXPECT_EQ(placed.placement[0], 0x1234);
		EXPECT_EQ(placed.placement[1], c.pitch);
		EXPECT_GE(placed.identifier, FIRST_EDITOR_MARKER_IDENTIFIER);
		EXPECT_EQ(document_changes, 1);
		if (c.owner != NONE)
		{
			ASSERT_NE(thing, NONE) << c.tool;
			EXPECT_EQ(get_object(thing)->owner, c.owner);
			EXPECT_EQ(placed.object_index, thing);
		}
		// Moves three cells on, so the five markers stand at x cells 50, 53, 56, 59 and 62 and not
		// on top of each other.
		x += 3;
	}
	// A tool with nothing chosen places nothing.
	set_mesh_tool_palette_selection(_mesh_tool_place_observer, int16_t(NONE));
	world_point3d where = ground_at(40, 100);
	size_t before = markers_of_type(_marker_observer).size();
	EXPECT_EQ(place_marker_with_tool(_mesh_tool_place_observer, &where, 0, true), NONE);
	// The count is compared too, since NONE by itself could also come from a marker that was
	// placed without an object.
	EXPECT_EQ(markers_of_type(_marker_observer).size(), before);
}

TEST_F(MarkerEditingFixture, PlacedMarkersAreSavedAndComeBackWithTheirObjects)
{
	world_point3d where = ground_at(70, 20);
	ASSERT_NE(place_marker_with_tool(_mesh_tool_place_unit, &where, 0x2000, true), NONE);
	ASSERT_NE(place_marker_with_tool(_mesh_tool_place_observer, &where, 0x3000, true), NONE);
	// These are copies, so they can still be compared after the reopening has replaced the mesh's
	// own marker list.
	std::vector<marker_data> units = markers_of_type(_marker_unit), observers = markers_of_type(_marker_observer);
	ASSERT_TRUE(save_and_reopen());
	std::vector<marker_data> saved_units = markers_of_type(_marker_unit);
	ASSERT_EQ(saved_units.size(), units.size());
	const marker_data &unit = saved_units.back();
	EXPECT_EQ(unit.identifier, units.back().identifier);
	EXPECT_EQ(unit.location.x, where.x);
	EXPECT_EQ(unit.location.y, where.y);
	EXPECT_EQ(unit.placement[0], 0x2000);
	// Asks only that an object exists. Its index is not compared with the earlier one, as objects
	// are made again on loading.
	EXPECT_NE(get_object_if_used(unit.object_index), nullptr);
	EXPECT_EQ(markers_of_type(_marker_observer).size(), observers.size());
}

// Builds an entry as a caller would hand it to find_or_add_marker_palette_entry, with the fields
// not named here at zero.
marker_palette_entry palette_entry(int16_t type, tag definition, int16_t team, int16_t flags, int32_t netgame)
{
	marker_palette_entry entry;
	std::memset(&entry, 0, sizeof(entry));
	entry.type = type;
	entry.definition_tag = definition;
	entry.team_index = team;
	entry.flags = flags;
	// The netgame types live in the field called unused_12.
	entry.unused_12 = netgame;
	// NONE means that the tag has not been resolved to a loaded definition.
	entry.definition_index = int16_t(NONE);
	return entry;
}

TEST_F(MarkerEditingFixture, AnEqualEntryIsFoundWhateverItsNetgameTypesAndOthersAreAppended)
{
	int32_t count;
	get_mesh_marker_palette(&count);
	// Taken by value, because the entries added further down may change or move the palette behind
	// the pointer.
	marker_palette_entry stored = *get_marker_palette_entry(_marker_unit, 0);
	marker_palette_entry same =
		palette_entry(_marker_unit, stored.definition_tag, stored.team_index, stored.flags, 0x7);
	marker_palette_entry *found = find_or_add_marker_palette_entry(&same);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->unused_12, stored.unused_12) << "the stored entry, unchanged";
	int32_t after;
	get_mesh_marker_palette(&after);
	EXPECT_EQ(after, count);

	// Three variations on the stored entry, differing from it in team, flags and type in turn. One
	// difference is enough to make a new entry.
	const marker_palette_entry others[] = {
		palette_entry(_marker_unit, stored.definition_tag, int16_t(stored.team_index + 1), stored.flags, 0),
		palette_entry(_marker_unit, stored.definition_tag, stored.team_index, int16_t(stored.flags | 0x10), 0),
		palette_entry(_marker_scenery, stored.definition_tag, stored.team_index, stored.flags, 0)};
	for (const marker_palette_entry &other : others)
	{
		marker_palette_entry *added = find_or_add_marker_palette_entry(&other);
		ASSERT_NE(added, nullptr);
		EXPECT_EQ(added->type, other.type);
		get_mesh_marker_palette(&after);
		// The expected count rises by one per pass, so a variation wrongly matched to an existing
		// entry leaves the palette one short and fails.
		EXPECT_EQ(after, ++count);
	}
	EXPECT_FALSE(marker_palette_lacks_tag(stored.definition_tag, _marker_unit));
	EXPECT_TRUE(marker_palette_lacks_tag(four_cc("none"), _marker_unit));
}

TEST_F(MarkerEditingFixture, DeletingAnEntryRemovesItsMarkersAndRenumbersTheLaterOnes)
{
	// Three projectile entries with two markers each, after the map's own.
	const int16_t first = int16_t(count_marker_palette_entries(_marker_projectile));
	const size_t before = markers_of_type(_marker_projectile).size();
	for (int16_t n = 0; n < 3; ++n)
	{
		// Adding n to the packed tag changes its last character, giving pr00, pr01 and pr02.
		marker_palette_entry entry = palette_entry(_marker_projectile, four_cc("pr00") + n, int16_t(NONE), 0, 0);
		ASSERT_NE(find_or_add_marker_palette_entry(&entry), nullptr);
		for (int k = 0; k < 2; ++k)
		{
			// The x cell tells later which entry a marker came from: 30 and 31 for the first, 34
			// and 35 for the second, 38 and 39 for the third.
			world_point3d where = ground_at(30 + n * 4 + k, 110);
			// The entry is passed counting from 1, while markers store it counting from 0: the
			// entry at index first + n goes in as first + n + 1.
			place_marker(_marker_projectile, int16_t(first + n + 1), &where, 0, false, true);
		}
	}
	ASSERT_EQ(markers_of_type(_marker_projectile).size(), before + 6);
	marker_palette_entry *middle = get_marker_palette_entry(_marker_projectile, int16_t(first + 1));
	EXPECT_EQ(get_old_marker_palette_index(middle), first + 1);
	// Taking out the middle entry moves the third from index first + 2 to first + 1, and its
	// markers' palette indexes have to follow. Otherwise they would point past the end of the
	// type's entries.
	ASSERT_TRUE(delete_marker_palette_entry(middle, int16_t(first + 1)));
	std::vector<marker_data> left = markers_of_type(_marker_projectile);
	ASSERT_EQ(left.size(), before + 4);
	EXPECT_EQ(count_marker_palette_entries(_marker_projectile), first + 2);
	EXPECT_EQ(get_marker_palette_entry(_marker_projectile, int16_t(first + 1))->definition_tag, four_cc("pr02"));
	for (const marker_data &marker : left)
	{
		if (marker.palette_index < first) continue; // the map's own
		EXPECT_TRUE(marker.palette_index == first || marker.palette_index == first + 1);
		// Index first still means cells 30 and 31. Index first + 1 must now mean 38 and 39;
		// finding 34 or 35 there would show that the wrong markers were deleted.
		int32_t expected_x_cell = marker.palette_index == first ? 30 : 38;
		EXPECT_GE(marker.location.x >> 9, expected_x_cell) << "the third entry's markers are now entry 1's";
		EXPECT_LE(marker.location.x >> 9, expected_x_cell + 1);
	}
}

TEST_F(MarkerEditingFixture, DeletingAMarkerTakesItOutOfTheListAndItsEntrysCount)
{
	marker_palette_entry *entry = get_marker_palette_entry(_marker_scenery, 0);
	int16_t count_before = entry->instance_count;
	marker_data *markers;
	// The count covers the mesh's whole list and not just scenery, as the last check against
	// get_mesh_markers shows. That is why the loop below tests the type itself.
	int32_t count = get_markers(_marker_scenery, &markers);
	marker_data *victim = nullptr;
	for (int32_t i = 0; i < count && !victim; ++i)
		if (markers[i].type == _marker_scenery && markers[i].palette_index == 0) victim = &markers[i];
	ASSERT_NE(victim, nullptr);
	// Read before the deletion, since victim points into the list and its slot may hold another
	// marker afterwards.
	int16_t identifier = victim->identifier;
	EXPECT_EQ(get_marker_index(victim), int32_t(victim - markers));
	// The instance goes first, while victim still points at a marker in the list; delete_marker
	// then takes the marker itself out.
	delete_marker_instance(victim);
	ASSERT_TRUE(delete_marker(victim));
	EXPECT_EQ(find_marker(_marker_scenery, identifier), nullptr);
	EXPECT_EQ(get_marker_palette_entry(_marker_scenery, 0)->instance_count, count_before - 1);
	int32_t after;
	get_mesh_markers(&after);
	EXPECT_EQ(after, count - 1);
}

TEST_F(MarkerEditingFixture, ToolPaletteLinesNameEachEntryOfTheToolsType)
{
	struct line_case
	{
		int16_t tool;
		std::vector<std::string> lines;
	};
	// The line's form depends on the type: an observer has no tag to name and shows just its team,
	// scenery and units show name and team, and a projectile shows its name alone.
	const line_case cases[] = {
		{_mesh_tool_place_observer, {"Team 0"}},
		{_mesh_tool_place_scenery, {"oak tree (team -1)", "boulder (team -1)", "sample banner (team -1)"}},
		{_mesh_tool_place_unit, {"warrior (team 0)", "archer (team 1)"}},
		{_mesh_tool_place_projectile, {"sample stone"}},
	};
	for (const line_case &c : cases) EXPECT_EQ(get_tool_palette_lines(c.tool), c.lines) << c.tool;
}

struct owner_tool_case
{
	int8_t owner;
	int16_t tool;
};

TEST(EditorMarkerTools, AnObjectsOwnerNamesTheToolThatPlacesItsMarkers)
{
	// Two owners share the scenery tool, so a tool can't be turned back into a single owner.
	const owner_tool_case cases[] = {{_object_is_scenery, _mesh_tool_place_scenery},
		{_object_is_game_flag, _mesh_tool_place_scenery}, {_object_is_dormant_projectile, _mesh_tool_place_projectile},
		{_object_is_unit_preview, _mesh_tool_place_unit},
		{_object_is_local_projectile_group_marker, _mesh_tool_place_local_projectile_group},
		{_object_is_sound_source_marker, _mesh_tool_place_sound_source},
		{_object_is_observer_marker, _mesh_tool_place_observer}};
	for (const owner_tool_case &c : cases) EXPECT_EQ(get_tool_of_object_owner(c.owner), c.tool) << int(c.owner);
	// A real unit, unlike the unit preview, has no placing tool, so asking is a fatal error. The
	// question mark is escaped because the expected text is a pattern.
	EXPECT_FATAL(get_tool_of_object_owner(_object_is_unit), "what kind of object owner is #2\\?");
}

struct transfer_case
{
	uint32_t flags;
	int16_t difficulty;
	int16_t mode;
};

TEST(EditorMarkerTools, AUnitPlaceholdersTransferModeFollowsItsMarkersFlagsAndDifficulty)
{
	// Without flags, difficulty 3 gives mode 5 and 4 gives 6, while 0 and 2 give 0. The detonates
	// flag gives 6 even at difficulty 0, and the stone flag wins over both the difficulty and the
	// detonates flag with 1.
	const transfer_case cases[] = {{0, 0, 0}, {0, 3, 5}, {0, 4, 6}, {_marker_detonates_immediately_flag, 0, 6},
		{_marker_stone_flag, 4, 1}, {_marker_stone_flag | _marker_detonates_immediately_flag, 3, 1}, {0, 2, 0}};
	for (const transfer_case &c : cases)
	{
		marker_data marker = blank_marker(_marker_unit, 0);
		marker.flags = c.flags;
		marker.minimum_difficulty_level = c.difficulty;
		EXPECT_EQ(get_editor_unit_transfer_mode(&marker), c.mode) << c.flags << " " << c.difficulty;
	}
}
}
