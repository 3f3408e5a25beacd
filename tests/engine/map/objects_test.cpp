// The object pool: identifiers, requests corrected into the map, the per-cell
// lists through every operation, attached objects, lookups, and the 'obje'
// definitions' checks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/object_fixture.h"
#include "expect_fatal.h"

namespace
{
// Runs the object pool through creating, copying, moving, replacing, attaching and deleting, and
// checks that slots, identifiers and cell lists still agree. Each cell heads a list that runs
// through its objects' next_object links, so an operation that changes an object's cell, owner or
// slot must mend the list as well; lists_match_objects compares the two views. The fixture
// supplies the map, a sample collection and a definition, and place makes objects from them.
// Identifiers are separate from slots: they count down from 0x8000 and are not shared, even by a
// copy.
TEST_F(ObjectTest, IdentifiersRunDownwardFromTheFirstOfTheMap)
{
	int16_t a = place(1000, 1000, 0), b = place(1200, 1000, 0), c = place(1400, 1000, 0);
	// The identifier is a signed 16-bit value, so 0x8000 is stored as -32,768 and equals the
	// literal only after the cast. The next one down wraps to 0x7FFF, which fits as it is.
	EXPECT_EQ(uint16_t(get_object(a)->identifier), 0x8000);
	EXPECT_EQ(get_object(b)->identifier, 0x7FFF);
	EXPECT_EQ(get_object(c)->identifier, 0x7FFE);
	// A copy answers to an identifier of its own.
	int16_t copy = copy_object(b);
	ASSERT_NE(copy, NONE);
	EXPECT_EQ(get_object(copy)->identifier, 0x7FFD);
}

TEST_F(ObjectTest, ARequestOutsideTheMapIsClampedAndShowsItsClampedPoint)
{
	struct clamp_case
	{
		int32_t x, y, expected_x, expected_y;
	};
	// The last unit inside the map, 32,767. Each axis is clamped on its own: (50,000, -1) becomes
	// (edge, 0).
	const int32_t edge = MAP_UNITS * 32 * 512 - 1;
	const clamp_case cases[] = {{-5, 700, 0, 700}, {700, 40000, 700, edge}, {50000, -1, edge, 0}, {300, 400, 300, 400}};
	for (const clamp_case &c : cases)
	{
		// Built anew for each case, since new_object writes the clamped point back into the
		// request.
		new_object_data request = {};
		request.definition = definition;
		request.owner = _object_is_scenery;
		request.scale = OBJECT_FACTOR_ONE;
		request.location.location = {c.x, c.y, 0};
		request.collection = collection;
		int16_t index = new_object(&request);
		ASSERT_NE(index, NONE);
		EXPECT_EQ(request.location.location.x, c.expected_x) << c.x;
		EXPECT_EQ(request.location.location.y, c.expected_y) << c.y;
		EXPECT_EQ(get_object(index)->location.location.x, c.expected_x);
	}
	EXPECT_TRUE(lists_match_objects());
}

TEST_F(ObjectTest, NewObjectsTakeVitalityShapeAndMediaState)
{
	// Cells (3, 3) and (4, 3) carry water 200 deep; the map's coverage puts
	// it over (3, 3) only.
	for (int32_t x : {3, 4})
	{
		mesh_cell *cell = get_mesh_cell(x, 3);
		cell->flags |= _mesh_cell_media_flags;
		cell->media_height = 200;
	}
	cover_cells_with_media(3, 3, 3, 3);
	// Its base at 50 is well below the surface at 200, so the object starts both in the media and
	// submerged, with no tick run.
	int16_t wet = place(3 * 512 + 100, 3 * 512 + 100, 50, NONE);
	int16_t dry = place(6 * 512, 6 * 512, 50, NONE);
	// Cell (4, 3) has the flag and the height but no coverage, and that leaves the object dry:
	// both must agree.
	int16_t outside_the_coverage = place(4 * 512 + 100, 3 * 512 + 100, 50, NONE);
	EXPECT_EQ(get_object(wet)->flags & (_object_in_media_flag | _object_submerged_flag),
		_object_in_media_flag | _object_submerged_flag);
	EXPECT_EQ(get_object(dry)->flags & _object_in_media_flag, 0u);
	EXPECT_EQ(get_object(outside_the_coverage)->flags & _object_in_media_flag, 0u);
	const object_definition *physics = get_object_definition(definition);
	for (int16_t index : {wet, dry})
	{
		const object_data *object = get_object(index);
		EXPECT_GE(object->vitality, physics->vitality_base);
		// The upper bound is exclusive: a range of n gives the base plus 0 to n - 1.
		EXPECT_LT(object->vitality, physics->vitality_base + physics->vitality_range);
		// The vitality drawn at the start is also the maximum, so a new object is never already
		// hurt.
		EXPECT_EQ(object->maximum_vitality, object->vitality);
		EXPECT_EQ(object->geometry, NONE);
		EXPECT_EQ(object->parasitic_object_index, NONE);
	}
	// An invisible request, and the sizes a shape gives.
	new_object_data request = {};
	request.definition = definition;
	request.owner = _object_is_scenery;
	request.scale = 512;
	// With no collection there is nothing to draw, so the object is made all the same but marked
	// invisible.
	request.collection = int16_t(NONE);
	request.location.location = {2000, 2000, 0};
	int16_t unseen = new_object(&request);
	EXPECT_TRUE(get_object(unseen)->flags & _object_invisible_flag);
	// This object was placed with no sequence, so its sizes come from this call. Other tests rely
	// on them: the motion cases on the radius of 40, the middle point on the top of 110.
	set_object_shape(dry, STANDING_SEQUENCE, SHAPE_RATE_ONE, 0, 0, 0);
	EXPECT_EQ(get_object(dry)->radius, 40);
	EXPECT_EQ(get_object(dry)->top, 110);
	EXPECT_EQ(get_object(dry)->bottom, 0);
}

TEST_F(ObjectTest, BadRequestsHalt)
{
	new_object_data request = {};
	request.definition = definition;
	request.owner = -1;
	EXPECT_FATAL(new_object(&request), "data->owner>=0");
	// The owner is put right first so that the next halt can only come from the flag. Each request
	// is wrong in one way.
	request.owner = _object_is_scenery;
	request.flags = _new_object_relative_to_ground_flag;
	EXPECT_FATAL(new_object(&request), "_new_object_relative_to_ground_flag is no longer supported .*");
	int16_t a = place(1000, 1000, 0);
	world_point3d point;
	// The modes in use are the location and the middle; any other number halts instead of leaving
	// the point unset.
	EXPECT_FATAL(get_object_point(2, a, &point), "what is get_object_point\\(\\) mode #2\\?");
}

// A script of pool operations; after each one the lists must match a walk of
// every object.
TEST_F(ObjectTest, ListsFollowTheObjectsThroughEveryOperation)
{
	// Slots in the order they were made. A deleted object's entry stays, so positions never shift,
	// but a later step must not use it.
	std::vector<int16_t> objects;
	// The steps run in order on one pool, each starting from what the last one left, so moving or
	// dropping a step can break the ones after it.
	const std::vector<std::pair<const char *, std::function<void()>>> steps = {
		{"new objects, several to a cell",
			[&]
			{
				// Every third is a unit's body: the cells count those.
				for (int32_t i = 0; i < 30; ++i)
					objects.push_back(place(1024 + (i % 5) * 300, 1024 + (i / 5) * 180, 0, STANDING_SEQUENCE, 0,
						i % 3 ? int16_t(_object_is_scenery) : int16_t(_object_is_unit)));
			}},
		{"delete from the middle of a list", [&] { delete_object(objects[7]); }},
		{"delete the head of a list", [&] { delete_object(objects[29]); }},
		{"move by unlinking and linking",
			[&]
			{
				object_data *object = get_object(objects[3]);
				// Unlinked while its location still lies in the cell that lists it, and linked
				// again once it has moved. Changing the location first would leave the old cell's
				// list holding an object that is elsewhere.
				remove_object_from_mesh(objects[3]);
				object->location.location = {9000, 12000, 0};
				add_object_to_mesh(objects[3]);
			}},
		{"copy", [&] { objects.push_back(copy_object(objects[4])); }},
		{"copy a unit", [&] { objects.push_back(copy_object(objects[6])); }},
		{"the copy of a unit becomes an effect",
			[&] { set_object_owner(objects.back(), _object_is_special_projectile, 0); }},
		{"a unit's body becomes scenery and scenery a unit's body",
			[&]
			{
				// Ownership is swapped both ways, so in the same cell one unit leaves the count
				// and another joins it.
				set_object_owner(objects[0], _object_is_scenery, 0);
				set_object_owner(objects[1], _object_is_unit, 0);
			}},
		{"delete a cell's first unit, with scenery in front and a unit behind",
			[&]
			{
				// The cell's next unit must be found behind the deleted one.
				const int16_t first = get_mesh_cell_units()[2 * get_mesh_width() + 2].first_object_index;
				// Cells are stored row by row, so 2 * width + 2 is cell (2, 2). After the steps
				// above its units are objects 6 and 1, with newer scenery at the head. These
				// checks stop the test if an edit to the earlier steps loses that arrangement.
				ASSERT_NE(first, NONE);
				ASSERT_NE(get_mesh_cell(2, 2)->object_list_head, first);
				ASSERT_GE(get_mesh_cell_units()[2 * get_mesh_width() + 2].count, 2);
				delete_object(first);
			}},
		{"replace across cells", [&] { replace_object(objects[10], objects[20]); }},
		{"replace a unit by scenery", [&] { replace_object(objects[9], objects[22]); }},
		{"replace scenery by a unit", [&] { replace_object(objects[13], objects[15]); }},
		{"attach and move the parent",
			[&]
			{
				// From here object 12 belongs to 11 and leaves the cell lists. Only the parent is
				// unlinked, moved and linked.
				attach_parasitic_object(objects[11], objects[12]);
				remove_object_from_mesh(objects[11]);
				get_object(objects[11])->location.location = {20000, 3000, 0};
				add_object_to_mesh(objects[11]);
			}},
		{"an attached unit's body changes owner, in no list",
			[&] { set_object_owner(objects[12], _object_is_scenery, 0); }},
		{"rebuild after cells were edited", [&] { update_mesh_cells(0, 0, 8, 8); }},
		{"rebuild everything", [] { rebuild_object_mesh_lists(); }},
		{"delete the parent of an attached object", [&] { delete_object(objects[11]); }},
	};
	for (const auto &step : steps)
	{
		step.second();
		EXPECT_TRUE(lists_match_objects()) << step.first;
	}
	// The attached object went with its parent.
	EXPECT_EQ(get_object_if_used(objects[12]), nullptr);
	// Freed as the source of the first replacement, not by a delete.
	EXPECT_EQ(get_object_if_used(objects[20]), nullptr);
	EXPECT_EQ(get_object(objects[3])->location.location.x, 9000);
}

// A new game on the open map empties the pool; the cells must forget the old
// objects, or the next objects to take those slots join lists that still run
// through their old links (and two such lists can meet in a circle).
TEST_F(ObjectTest, AnEmptiedPoolLeavesNoListInTheCells)
{
	// Starting a new map and disposing of the old one both empty the pool, and each must clear the
	// cells.
	for (void (*empty_pool)(void) : {initialize_objects_for_new_map, dispose_objects_for_map})
	{
		// Two cells, a list of three in each.
		for (int32_t i = 0; i < 6; ++i) place(700 + (i / 3) * 2048, 700 + i * 10, 0);
		ASSERT_NE(get_mesh_cell(1, 1)->object_list_head, NONE);
		empty_pool();
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
				ASSERT_EQ(get_mesh_cell(x, y)->object_list_head, NONE) << x << "," << y;
		// The slots are taken again, in the other cell: each list holds only
		// its own object.
		initialize_objects_for_new_map();
		// Initializing again gives both passes a usable pool, including the one that disposed of
		// it. The sample art and definition are loaded again before anything is placed.
		ASSERT_TRUE(load_sample_sprite(&collection, &definition));
		int16_t a = place(700 + 2048, 700, 0), b = place(700, 700, 0);
		EXPECT_EQ(get_mesh_cell(1, 1)->object_list_head, b);
		EXPECT_EQ(get_object(b)->next_object, NONE);
		EXPECT_EQ(get_object(a)->next_object, NONE);
		EXPECT_TRUE(lists_match_objects());
		// The next pass expects lists of its own making, so these two are removed first.
		delete_object(a);
		delete_object(b);
	}
}

TEST_F(ObjectTest, NewObjectsArePushedAtTheHeadOfTheirCell)
{
	int16_t a = place(700, 700, 0), b = place(800, 800, 0), c = place(900, 600, 0);
	const mesh_cell *cell = get_mesh_cell(1, 1);
	// Newest first: the list reads c, b, a. The motion tests depend on this order to know which
	// touching object names the hit.
	EXPECT_EQ(cell->object_list_head, c);
	EXPECT_EQ(get_object(c)->next_object, b);
	EXPECT_EQ(get_object(b)->next_object, a);
	EXPECT_EQ(get_object(a)->next_object, NONE);
	// A copy follows its source.
	int16_t copy = copy_object(b);
	EXPECT_EQ(get_object(b)->next_object, copy);
	EXPECT_EQ(get_object(copy)->next_object, a);
	// Two selection flags and one ordinary flag are set together, so the copy must drop the first
	// two and still keep the third.
	get_object(b)->flags |= _object_selected_flag | _object_highlighted_flag | _object_solid_flag;
	int16_t second = copy_object(b);
	EXPECT_EQ(get_object(second)->flags & (_object_selection_flags | _object_solid_flag), uint32_t(_object_solid_flag));
}

TEST_F(ObjectTest, AttachedObjectsAreFreedWithTheirParentAndLetGoAlone)
{
	int16_t parent = place(1000, 1000, 0), child = place(3000, 3000, 0);
	attach_parasitic_object(parent, child);
	EXPECT_TRUE(get_object(child)->flags & _object_parasitic_flag);
	EXPECT_EQ(get_object(parent)->parasitic_object_index, child);
	// A parent carries one attached object at most; a second halts instead of replacing the first,
	// which would be left with no parent.
	EXPECT_FATAL(attach_parasitic_object(parent, place(1500, 1500, 0)), "parent_object->parasitic_object_index==NONE");

	// Deleting the attached object alone lets go of it.
	get_object(child)->location = get_object(parent)->location;
	delete_object(child);
	// If the parent kept the index, deleting it later would free whatever object had taken the
	// slot by then.
	EXPECT_EQ(get_object(parent)->parasitic_object_index, NONE);
	EXPECT_TRUE(lists_match_objects());
}

TEST_F(ObjectTest, ReplacingKeepsTheTargetsSlotAndIdentifierAndNoFreedOrLostParasite)
{
	int16_t target = place(1000, 1000, 0), source = place(5000, 6000, 0);
	int16_t target_parasite = place(1100, 1000, 0), source_parasite = place(5100, 6000, 0);
	attach_parasitic_object(target, target_parasite);
	attach_parasitic_object(source, source_parasite);
	int16_t target_identifier = get_object(target)->identifier;
	// Counted with all four objects alive, as the base for both counts below.
	int32_t used_before = get_object_data_array()->actual_count;

	replace_object(target, source);
	const object_data *object = get_object(target);
	// Anything that refers to the target by slot or identifier still finds it; the rest of the
	// object, such as its location, comes from the source.
	EXPECT_EQ(object->identifier, target_identifier);
	EXPECT_EQ(object->location.location.x, 5000);
	EXPECT_EQ(object->location.location.y, 6000);
	EXPECT_EQ(get_object_if_used(source), nullptr);
	// The source's parasite moved with it; the target's own was freed.
	EXPECT_EQ(object->parasitic_object_index, source_parasite);
	ASSERT_NE(get_object_if_used(source_parasite), nullptr);
	EXPECT_EQ(get_object_if_used(target_parasite), nullptr);
	// The two gone are the source and the target's own parasite.
	EXPECT_EQ(get_object_data_array()->actual_count, used_before - 2);
	EXPECT_TRUE(lists_match_objects());
	// Deleting the new target frees the parasite it carries, once.
	delete_object(target);
	EXPECT_EQ(get_object_if_used(source_parasite), nullptr);
	// Four in all, so nothing is freed twice or left behind. A parasite still tied to the freed
	// source would spoil this count.
	EXPECT_EQ(get_object_data_array()->actual_count, used_before - 4);
}

TEST_F(ObjectTest, IndicesByIdentifierSkipInvisibleAndMissingObjects)
{
	int16_t a = place(1000, 1000, 0), b = place(1200, 1000, 0), hidden = place(1400, 1000, 0);
	get_object(hidden)->flags |= _object_invisible_flag;
	// 0x1234 belongs to no object here: the identifiers in use are 0x8000, 0x7FFF and 0x7FFE.
	const int16_t identifiers[] = {
		get_object(b)->identifier, 0x1234, get_object(hidden)->identifier, get_object(a)->identifier};
	int16_t indices[4] = {};
	// Four are asked for and two found. The found slots are packed to the front in the order
	// asked, b before a, so an answer's position does not tell which identifier it belongs to.
	ASSERT_EQ(get_object_indices(identifiers, indices, 4), 2);
	EXPECT_EQ(indices[0], b);
	EXPECT_EQ(indices[1], a);
}

TEST_F(ObjectTest, ObjectPointsAtTheBaseAndTheMiddle)
{
	int16_t a = place(1000, 2000, 300);
	world_point3d point;
	get_object_point(_object_point_location, a, &point);
	// The extra brackets keep the macro from taking the commas inside the braces as separators
	// between its arguments.
	EXPECT_EQ((std::vector<int32_t>{point.x, point.y, point.z}), (std::vector<int32_t>{1000, 2000, 300}));
	get_object_point(_object_point_middle, a, &point);
	// Halfway between the shape's bottom at 0 and top at 110, measured from the base: 300 + 55 =
	// 355.
	EXPECT_EQ(point.z, 300 + (0 + 110) / 2);
}

TEST_F(ObjectTest, TheDefaultDefinitionAndDamagedDefinitionsRefused)
{
	const object_definition *fallback = get_default_object_definition();
	EXPECT_EQ(fallback->gravity, -2);
	EXPECT_EQ(fallback->elasticity, 128);
	// 256 is the whole amount, so under the default definition this last modifier leaves damage
	// unchanged.
	EXPECT_EQ(fallback->damage_modifiers[15], 256);
	EXPECT_EQ(get_default_object_definition_query(3), NONE);

	struct definition_case
	{
		const char *name;
		void (*edit)(object_definition *);
		bool loads;
	};
	// The plain record shows that the sample loads unedited, so each refusal below is due to its
	// one negative field.
	const definition_case cases[] = {
		{"plain", [](object_definition *) {}, true},
		{"negative scale", [](object_definition *d) { d->scale_base = -1; }, false},
		{"negative scale range", [](object_definition *d) { d->scale_range = -5; }, false},
		{"negative vitality range", [](object_definition *d) { d->vitality_range = -1; }, false},
	};
	for (const definition_case &c : cases)
	{
		object_definition record = make_sample_object_definition();
		c.edit(&record);
		std::vector<uint8_t> data = write_object_definition_tag_data(record);
		write_tag(OBJECT_DEFINITION_GROUP_TAG, c.name, data.data(), int32_t(data.size()), OBJECT_DEFINITION_VERSION);
		// Cleared just before the load, so an error found afterwards comes from this record and
		// not from an earlier case.
		clear_error();
		int32_t index = load_object_definition(subgroup_tag_from_name(c.name));
		EXPECT_EQ(index != NONE, c.loads) << c.name;
		if (!c.loads)
		{
			// A refusal must leave an error pending as well as return NONE; which error it is does
			// not matter here.
			EXPECT_NE(get_pending_error(), _error_none) << c.name;
		}
		clear_error();
	}
}
}
