// Formations: slot positions of each shape against positions worked out here
// from the shape's rule, records with unusable values refused, the names and
// types, and a map's own record sent to the other players.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/data/engine_tag_fixture.h"
#include "engine/data/string_definitions.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/units/monster_commands.h"

namespace
{
// Lays out formations around this one centre and compares slots and facings with positions worked
// out by hand or from the shape's formula. The first fixture calls build_formation directly, with
// the built-in record or one set for a player. The second adds tags and command queues, to follow
// a record from the map's tag to the outgoing command. Trigonometry tables and string definitions
// are set up before the formations in both, and each fixture releases the formations before the
// strings.
const world_point2d centre = {100000, 200000};

class Formations : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		build_trig_tables();
		initialize_string_definitions();
		initialize_string_definitions_for_new_map();
		initialize_formations();
		initialize_formations_for_new_game();
	}
	void TearDown() override
	{
		dispose_formations_for_game();
		dispose_string_definitions_for_map();
		EngineTagTest::TearDown();
	}

	std::vector<world_point2d> build(int16_t formation, int16_t count, angle facing = 0, int16_t player = NONE)
	{
		// Both arrays are resized and zeroed for every layout, so slots of an earlier one cannot
		// pass for new ones. Tests that read points or facings directly see the latest build only.
		points.assign(size_t(count), world_point2d{});
		facings.assign(size_t(count), 0);
		build_formation(player, formation, &centre, points.data(), facings.data(), facing, count);
		return points;
	}

	std::vector<world_point2d> points;
	std::vector<angle> facings;
};

// With facing 0 "forward" is +x and "across" is +y.
world_point2d at(int32_t forward, int32_t across)
{
	return {centre.x + forward, centre.y + across};
}

void expect_points(
	const std::vector<world_point2d> &actual, const std::vector<world_point2d> &expected, const char *what)
{
	// A failed ASSERT leaves only this helper, which is enough to keep the loop from reading past
	// the shorter list; the calling test goes on.
	ASSERT_EQ(actual.size(), expected.size()) << what;
	for (size_t i = 0; i < expected.size(); ++i)
	{
		EXPECT_EQ(actual[i].x, expected[i].x) << what << " slot " << i;
		EXPECT_EQ(actual[i].y, expected[i].y) << what << " slot " << i;
	}
}

TEST_F(Formations, RowsStaggeredRowsBoxAndWedgeAtFacingZero)
{
	struct layout
	{
		const char *name;
		int16_t formation, count;
		std::vector<world_point2d> expected;
	};
	// Rows are centred across: 4 units 640 apart lie at -960, -320, 320 and 960, and the 2 left
	// over are centred again one spacing behind. The staggered second row has 5 places starting at
	// -2048 and fills from that end, so with 4 units its last place stays empty. A wedge with an
	// odd count has one unit at the tip; with an even count two share it at 256 either side, and
	// the next pair stands 512 further out, at 768.
	const layout layouts[] = {
		{"rows of 4, spacing 640", 0, 6,
			{at(0, -960), at(0, -320), at(0, 320), at(0, 960), at(-640, -320), at(-640, 320)}},
		{"rows of 4, spacing 1024", 2, 5, {at(0, -1536), at(0, -512), at(0, 512), at(0, 1536), at(-1024, 0)}},
		{"staggered, odd second row", 3, 9,
			{at(0, -1536), at(0, -512), at(0, 512), at(0, 1536), at(-1024, -2048), at(-1024, -1024), at(-1024, 0),
				at(-1024, 1024), at(-1024, 2048)}},
		{"staggered, even second row", 3, 8,
			{at(0, -1536), at(0, -512), at(0, 512), at(0, 1536), at(-1024, -2048), at(-1024, -1024), at(-1024, 0),
				at(-1024, 1024)}},
		{"box of 5 in rows of 3", 4, 5, {at(0, -640), at(0, 0), at(0, 640), at(-640, -320), at(-640, 320)}},
		{"wedge, odd count", 8, 5, {at(512, 0), at(0, 512), at(0, -512), at(-512, 1024), at(-512, -1024)}},
		{"wedge, even count", 8, 4, {at(512, 256), at(512, -256), at(0, 768), at(0, -768)}},
		{"one unit stands at the centre", 5, 1, {at(0, 0)}},
	};
	for (const layout &test_case : layouts)
		expect_points(build(test_case.formation, test_case.count), test_case.expected, test_case.name);
	EXPECT_TRUE(build(0, 0).empty());
}

// The row length is the square root rounded up: 9 units give 3, while 10 give 3.16 and so 4.
TEST_F(Formations, TheBoxRowLengthFollowsTheSquareRoot)
{
	// The number of slots in the front row (x equal to the centre's).
	for (auto [count, row] : {std::pair{5, 3}, {9, 3}, {10, 4}, {30, 6}})
	{
		int front = 0;
		for (const world_point2d &point : build(4, int16_t(count)))
			if (point.x == centre.x) ++front;
		EXPECT_EQ(front, row) << count << " units";
	}
}

TEST_F(Formations, AQuarterTurnMovesForwardOntoPlusY)
{
	// Facing 0x4000: forward is +y, across is -x.
	std::vector<world_point2d> turned = build(0, 6, 0x4000);
	// The turn takes (forward, across) to (-across, forward): the first slot, 960 to the negative
	// side, lands at x + 960, and the rear row's (-640, -320) becomes (320, -640).
	const std::vector<world_point2d> expected = {{centre.x + 960, centre.y}, {centre.x + 320, centre.y},
		{centre.x - 320, centre.y}, {centre.x - 960, centre.y}, {centre.x + 320, centre.y - 640},
		{centre.x - 320, centre.y - 640}};
	expect_points(turned, expected, "turned rows");
	for (angle facing : facings) EXPECT_EQ(facing, 0x4000);
}

TEST_F(Formations, TheCircleFacesOutwardAtItsRadius)
{
	// 8 × 768 / 2π = 977.8...
	const int32_t radius = int32_t(8 * 768 / (2 * M_PI));
	// Pins the fraction being cut off rather than rounded, which would give 978.
	ASSERT_EQ(radius, 977);
	build(9, 8);
	// Eight units stand 0x2000 apart starting at angle 0, so unit 2 is a quarter turn round, at
	// +y, and unit 4 is opposite unit 0.
	EXPECT_EQ(points[0].x, centre.x + radius);
	EXPECT_EQ(points[0].y, centre.y);
	EXPECT_EQ(points[2].x, centre.x);
	EXPECT_EQ(points[2].y, centre.y + radius);
	EXPECT_EQ(points[4].x, centre.x - radius);
	for (int i = 0; i < 8; ++i) EXPECT_EQ(facings[size_t(i)], angle(i * 0x2000));
}

TEST_F(Formations, AnArcCentresItsMiddleUnitAndSpansItsAngle)
{
	// Formation 6: a quarter-turn arc, spacing 768, least radius 1536.
	const int count = 5;
	// Angles count 65536 to the full circle, hence the factor. Five units make an arc 3072 long;
	// over a quarter turn that needs a radius of 1955, above the least 1536. Cutting the radius to
	// a whole number makes the spanned angle 16389, slightly more than 0x4000.
	const double length = (count - 1) * 768.0 * 65536.0;
	const int64_t radius = std::max<int64_t>(int64_t(length / (0x4000 * 2 * M_PI)), 1536);
	const int64_t spanned = int64_t(length / (2 * M_PI * double(radius)));
	build(6, count);
	for (int i = 0; i < count; ++i)
	{
		// Angles run from minus half the span upwards. For the middle unit, 16389 * 2 / 4 and
		// 16389 / 2 both cut to 8194, so its angle is exactly 0 and it stands on the centre.
		angle t = angle(spanned * i / (count - 1) - spanned / 2);
		EXPECT_EQ(facings[size_t(i)], t) << i;
		// Sine and cosine are fixed point with 14 fraction bits. Each product is shifted on its
		// own before the subtraction, because shifting the difference instead could round to
		// another unit.
		EXPECT_EQ(points[size_t(i)].x, centre.x + ((radius * cosine(0)) >> 14) - ((radius * cosine(t)) >> 14)) << i;
		EXPECT_EQ(points[size_t(i)].y, centre.y - ((radius * sine(t)) >> 14)) << i;
	}
	EXPECT_EQ(points[2].x, centre.x);
	EXPECT_EQ(points[2].y, centre.y);
	// Two units: the arc is shorter than the least radius allows, so the radius is 1536.
	build(7, 2);
	// The first unit has the negative angle, which puts it on the +y side.
	EXPECT_GT(points[0].y, centre.y);
	EXPECT_LT(points[1].y, centre.y);
}

TEST_F(Formations, TheScatterIsTheSameForTheSameCentreAndStaysInItsWindow)
{
	std::vector<world_point2d> first = build(5, 12), again = build(5, 12);
	expect_points(again, first, "same centre");
	EXPECT_EQ(first[0].x, centre.x);
	EXPECT_EQ(first[0].y, centre.y);
	// Window: 768 × (round(sqrt 12) + 2) = 768 × 5.
	const int32_t half = 768 * 5 / 2;
	for (size_t i = 0; i < first.size(); ++i)
	{
		EXPECT_LE(std::abs(first[i].x - centre.x), half) << i;
		EXPECT_LE(std::abs(first[i].y - centre.y), half) << i;
	}
	// Two units have room enough: the second keeps the least distance.
	build(5, 2);
	double dx = points[1].x - centre.x, dy = points[1].y - centre.y;
	EXPECT_GE(dx * dx + dy * dy, 768.0 * 768.0);
}

TEST_F(Formations, SingleLinesAndTheSerial)
{
	// Formation 1 has 8 units per row, so the ninth starts a second line. An arc is one line at
	// any count tried here, and a box is none even with a single unit.
	EXPECT_TRUE(formation_is_single_line(NONE, 1, 8));
	EXPECT_FALSE(formation_is_single_line(NONE, 1, 9));
	EXPECT_TRUE(formation_is_single_line(NONE, 6, 30));
	EXPECT_FALSE(formation_is_single_line(NONE, 4, 1));
	int16_t serial = 0;
	// 32768 calls use up the serials 0 to 0x7FFF, and the next one wraps to 0 instead of going
	// negative. The counter is 32 bits wide because a 16-bit one could never pass 0x7FFF and end
	// the loop.
	for (int32_t i = 0; i <= 0x7FFF; ++i) serial = next_formation_serial();
	EXPECT_EQ(serial, 0x7FFF);
	EXPECT_EQ(next_formation_serial(), 0);
}

TEST_F(Formations, APlayersRecordIsUsedAndUnusableRecordsAreRefused)
{
	formation_definition wide = *get_default_formation_definition();
	wide.values[_formation0_units_per_row] = 2;
	wide.values[_formation0_spacing] = 100;
	ASSERT_TRUE(set_player_formation_data(1, &wide));
	// Two per row and 100 apart: the pair stands at -50 and 50, and the third unit is alone in the
	// middle, 100 behind.
	expect_points(build(0, 3, 0, 1), {at(0, -50), at(0, 50), at(-100, 0)}, "player 1's record");
	expect_points(build(0, 2, 0, 0), {at(0, -320), at(0, 320)}, "player 0 keeps the default");

	struct bad_value
	{
		formation_value slot;
		int16_t value;
	};
	// Each case spoils one value of an otherwise usable record, so the refusal can only come from
	// that value.
	for (bad_value bad : {bad_value{_formation0_units_per_row, 0}, {_formation3_units_per_row, -4},
			 {_formation5_least_distance, 0}, {_formation6_arc_angle, 0}, {_circle_spacing, -1}, {_wedge_half_gap, -1}})
	{
		formation_definition broken = *get_default_formation_definition();
		broken.values[bad.slot] = bad.value;
		// Cleared on every pass, so the error found below belongs to this record and not to the
		// one before.
		clear_error();
		EXPECT_FALSE(set_player_formation_data(1, &broken)) << bad.slot;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << bad.slot;
	}
	clear_error();
	// The same record was accepted for player 1, so here it is the player number that is refused.
	EXPECT_FALSE(set_player_formation_data(16, &wide));
	clear_error();
	expect_points(build(0, 3, 0, 1), {at(0, -50), at(0, 50), at(-100, 0)}, "the refused records changed nothing");

	// The extreme usable values lay out without overflow.
	formation_definition extreme;
	for (int16_t &value : extreme.values) value = 0x7FFF;
	// The arc's radius is its length divided by its angle, so the smallest angle gives the largest
	// radius. For 30 units it would be about 9.9 thousand million, more than 32 bits hold, unless
	// it is limited.
	extreme.values[_formation6_arc_angle] = 1;
	ASSERT_TRUE(set_player_formation_data(2, &extreme));
	for (int16_t formation = 0; formation < MAXIMUM_NUMBER_OF_FORMATIONS; ++formation) build(formation, 30, 0x1234, 2);
	build(6, 30, 0, 2);
	// The arc is built again because the loop left the circle in points. A slot lies on a circle
	// through the centre, so it can be at most two radii away; the 64-bit arithmetic keeps the
	// check itself from overflowing.
	EXPECT_LE(std::abs(int64_t(points[0].x) - centre.x), 2 * int64_t(MAXIMUM_FORMATION_RADIUS));
}
}

namespace
{
// The formations with a tag store: the names from 'infn', the type table,
// and a map's own 'form' record sent as the local player's.
class FormationTags : public EngineTagTest
{
  protected:
	// The per-game formation setup is left to each test, because it reads the names and a test may
	// have to write their tag first.
	void SetUp() override
	{
		EngineTagTest::SetUp();
		build_trig_tables();
		initialize_string_definitions();
		initialize_string_definitions_for_new_map();
		initialize_formations();
		initialize_command_queues();
		initialize_command_queues_for_new_map();
	}
	void TearDown() override
	{
		dispose_command_queues_for_map();
		dispose_formations_for_game();
		dispose_string_definitions_for_map();
		EngineTagTest::TearDown();
	}
};

TEST_F(FormationTags, NamesComeFromTheirListAndEveryTypeBuilds)
{
	write_text_tag(four_cc("stli"), "infn",
		"Rows\r\nMore rows\r\nWide\r\nStaggered\r\nBox\r\nScatter\r\n"
		"Quarter\r\nThird\r\nWedge\r\nRing\r\n");
	// Has to follow the tag: this call is what picks up the ten names, in formation order.
	initialize_formations_for_new_game();
	EXPECT_STREQ(get_formation_name(0), "Rows");
	EXPECT_STREQ(get_formation_name(9), "Ring");

	const char *shapes[MAXIMUM_NUMBER_OF_FORMATIONS] = {
		"rows", "rows", "rows", "staggered rows", "box", "scatter", "arc", "arc", "wedge", "circle"};
	for (int16_t type = 0; type < MAXIMUM_NUMBER_OF_FORMATIONS; ++type)
	{
		const formation_type_data *entry = get_formation_type(type);
		EXPECT_STREQ(entry->shape, shapes[type]) << type;
		ASSERT_NE(entry->build, nullptr);
	}
	// Each call aborts in a child process, so the test itself carries on. Both ends of the range
	// trip the same assertion.
	EXPECT_DEATH(get_formation_type(MAXIMUM_NUMBER_OF_FORMATIONS), "formation_index>=0");
	EXPECT_DEATH(get_formation_type(-1), "formation_index>=0");
}

TEST_F(FormationTags, TheMapsRecordIsSentAsAFormationDataCommand)
{
	initialize_formations_for_new_game();
	clear_error(); // this store has no 'infn' list
	// Without a 'form' tag the built-in record goes out.
	EXPECT_TRUE(load_formation_definition(subgroup_tag_from_name("absent")));
	// A missing tag is a normal case: the load succeeds and leaves no error pending.
	EXPECT_EQ(get_pending_error(), _error_none);
	ASSERT_TRUE(issue_map_formation_data());
	command_buffer sent;
	ASSERT_TRUE(dequeue_outgoing_command(&sent));
	EXPECT_EQ(sent.header()->verb, _formation_data_command);
	ASSERT_EQ(sent.header()->size, 8 + SIZEOF_STRUCT_FORMATION_DEFINITION);
	// Fields travel big-endian: units per row of formation 0 is 4.
	EXPECT_EQ(sent.bytes[8], 0);
	EXPECT_EQ(sent.bytes[9], 4);

	// The map's own record, stored big-endian: spacing of formation 0 = 0x0321.
	uint8_t stored[SIZEOF_STRUCT_FORMATION_DEFINITION] = {};
	// Only the low bytes are set, giving the values 1, 2, 3 and so on: all usable, and different
	// from each other, so a field out of place would show. The second value is then replaced by
	// 0x0321, whose two differing bytes would reveal a wrong byte order.
	for (int i = 0; i < NUMBER_OF_FORMATION_DEFINITION_VALUES; ++i) stored[2 * i + 1] = uint8_t(i + 1);
	stored[2] = 0x03;
	stored[3] = 0x21;
	write_tag(FORMATION_DEFINITION_GROUP_TAG, "wide", stored, sizeof(stored), FORMATION_DEFINITION_VERSION);
	EXPECT_TRUE(load_formation_definition(subgroup_tag_from_name("wide")));
	ASSERT_TRUE(issue_map_formation_data());
	ASSERT_TRUE(dequeue_outgoing_command(&sent));
	// The tag and the command are both big-endian, so the record must come out byte for byte as it
	// was stored.
	EXPECT_EQ(std::vector<uint8_t>(sent.bytes + 8, sent.bytes + 8 + sizeof(stored)),
		std::vector<uint8_t>(stored, stored + sizeof(stored)));
	// Each issue call queued exactly one command, and both have been taken out.
	EXPECT_FALSE(dequeue_outgoing_command(&sent));
}
} // namespace
