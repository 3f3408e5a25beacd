/*
 * Turns a formation number, a centre and a facing into slot positions and facings, using spacings
 * from a record kept for each player. build_formation picks the player's record, fills in the
 * common facing, and hands a request to the builder found in a table indexed by formation number;
 * that builder calls a geometry routine that writes into the caller's arrays. The shared state is
 * one globals block, whose player records are reset at the start of a game and replaced through
 * set_player_formation_data. A game must be disposed before the next one is initialized. The
 * geometry routines rely on the checks in formation_definition_is_valid and on a count of at least
 * 2, and do not test for either themselves.
 */
#include "engine/simulation/groups/formations.h"

#include <algorithm>
#include <cstring>

#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/simulation/units/monster_commands.h"
#include "tag_files/tag_files.h"

namespace
{
// 2π as an exact enough fraction for radii: 2π × 10^15.
constexpr int64_t TWO_PI_NUMERATOR = 6283185307179586LL;
// Must stay the power of ten that TWO_PI_NUMERATOR was multiplied by; divide_by_two_pi uses the
// two as one fraction.
constexpr int64_t TWO_PI_SCALE = 1000000000000000LL;
constexpr int32_t SCATTER_ATTEMPTS = 12;

// Values stand in formation_value order, so inserting a slot in the enum shifts their meaning. The
// two hexadecimal entries are the arc angles, a quarter and a third of the 0x10000 full turn.
constexpr formation_definition default_formation_definition = {
	{4, 640, 8, 640, 4, 1024, 4, 1024, 640, 768, 384, 1536, 768, 0x4000, 0x5555, 256, 512, 512, 768}, {0, 0}};

struct formation_globals_data
{
	bool initialized;
	formation_definition player_definitions[MAXIMUM_FORMATION_PLAYERS];
	int16_t serial;
	int32_t names; // the 'infn' string list
	int32_t map_definition_index; // the map's 'form' record, NONE for none
};
formation_globals_data formation_globals = {false, {}, -1, NONE, NONE};

definition_group formation_definition_group = {"formations", FORMATION_DEFINITION_GROUP_TAG,
	FORMATION_DEFINITION_VERSION, MAXIMUM_FORMATION_DEFINITIONS, SIZEOF_STRUCT_FORMATION_DEFINITION, nullptr, nullptr,
	nullptr, nullptr, formation_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// 64 bits are too few: two arc units 768 apart give a numerator of 768 * 65536, about 5 * 10^7,
// which becomes 5 * 10^22 once scaled by 10^15.
__extension__ typedef __int128 wide_integer;

// a / (b × 2π), truncated (a, b > 0).
int64_t divide_by_two_pi(int64_t numerator, int64_t denominator)
{
	wide_integer top = wide_integer(numerator) * TWO_PI_SCALE;
	wide_integer bottom = wide_integer(denominator) * TWO_PI_NUMERATOR;
	return int64_t(top / bottom);
}

// The point at `forward` along the facing and `lateral` across it.
world_point2d offset_point(const world_point2d &centre, int64_t forward, int64_t lateral, angle facing)
{
	// Sine and cosine are scaled by 0x4000, which the shift by 14 removes. With facing 0, forward
	// runs along +x and lateral along +y.
	int64_t c = cosine(facing), s = sine(facing);
	return {int32_t(centre.x + ((forward * c - lateral * s) >> 14)),
		int32_t(centre.y + ((forward * s + lateral * c) >> 14))};
}

int32_t value(const formation_definition *definition, formation_value slot)
{
	return definition->values[slot];
}

// Row 0 passes through the centre and later rows fall behind it, each centred on its own unit
// count. Six units, 4 per row, 640 apart: the front row stands at -960, -320, 320 and 960, the
// second at -320 and 320, 640 back. per_row must be at least 1, or slot never advances and the
// loop does not end.
void build_rows(
	const world_point2d &centre, angle facing, int16_t count, int32_t per_row, int32_t spacing, world_point2d *points)
{
	for (int32_t slot = 0, row = 0; slot < count; ++row)
	{
		int32_t in_row = std::min<int32_t>(per_row, count - slot);
		int64_t lateral = -(int64_t(spacing) * (in_row - 1)) / 2;
		for (int32_t i = 0; i < in_row; ++i, ++slot, lateral += spacing)
			points[slot] = offset_point(centre, -int64_t(row) * spacing, lateral, facing);
	}
}

void build_staggered_rows(
	const world_point2d &centre, angle facing, int16_t count, int32_t per_row, int32_t spacing, world_point2d *points)
{
	int64_t half = spacing / 2;
	for (int32_t slot = 0, row = 0; slot < count; ++row)
	{
		bool odd = (row & 1) != 0;
		int32_t in_row = std::min<int32_t>(per_row + (odd ? 1 : 0), count - slot);
		// An even number of units in an odd row is shifted half a spacing sideways to stay on that
		// row's columns. With 4 per row and spacing 1024 the front row stands at -1536, -512, 512
		// and 1536; two units left for the second row go to -1024 and 0, between the front
		// columns, where plain centring would put them at -512 and 512, right behind others.
		int64_t lateral = (odd && in_row % 2 == 0) ? -half * in_row : -half * (in_row - 1);
		for (int32_t i = 0; i < in_row; ++i, ++slot, lateral += spacing)
			points[slot] = offset_point(centre, -int64_t(row) * spacing, lateral, facing);
	}
}

void build_scatter(const world_point2d &centre, int16_t count, int32_t least_distance, world_point2d *points)
{
	// The side of the square that candidates are drawn from grows with the root of the count: 9
	// units at least 768 apart get 768 * (3 + 2) = 3840, so offsets run from -1920 to 1919. A
	// least distance of 0 would make the modulus below zero.
	uint32_t window = uint32_t(least_distance) * uint32_t(integer_square_root(uint32_t(count)) + 2);
	// The sequence is seeded from the centre alone, so the same centre, count and distance give
	// the same layout on each machine. Drawing x before y is part of that result.
	uint32_t state = uint32_t(centre.x) ^ uint32_t(centre.y);
	auto next = [&state]()
	{
		state = state * 1664525u + 1013904223u;
		return state;
	};
	int64_t least_squared = int64_t(least_distance) * least_distance;
	points[0] = centre;
	for (int32_t slot = 1; slot < count; ++slot)
	{
		// Declared outside the attempt loop so that the last try survives it. When all
		// SCATTER_ATTEMPTS tries are too close, that one is used anyway: the least distance is a
		// preference, and the loop always ends.
		world_point2d candidate = centre;
		for (int32_t attempt = 0; attempt < SCATTER_ATTEMPTS; ++attempt)
		{
			candidate.x = int32_t(int64_t(next() % window) + centre.x - window / 2);
			candidate.y = int32_t(int64_t(next() % window) + centre.y - window / 2);
			bool too_close = false;
			for (int32_t other = 0; other < slot && !too_close; ++other)
			{
				int64_t dx = int64_t(candidate.x) - points[other].x, dy = int64_t(candidate.y) - points[other].y;
				too_close = dx * dx + dy * dy < least_squared;
			}
			if (!too_close) break;
		}
		points[slot] = candidate;
	}
}

// Places the units along a circle whose centre lies one radius ahead, so the middle of the arc
// falls on `centre`, the ends bend forward, and each unit faces the circle's centre.
void build_arc(const world_point2d &centre, angle facing, int16_t count, int32_t least_radius, int32_t spacing,
	uint16_t arc_angle, world_point2d *points, angle *facings)
{
	int64_t length = int64_t(count - 1) * spacing * 65536;
	// The radius at which the units, `spacing` apart along the curve, fill arc_angle. Five units
	// 768 apart over 0x4000 give 4 * 768 * 4 / 2π = 1955.
	int64_t radius = std::max<int64_t>(divide_by_two_pi(length, arc_angle), least_radius);
	radius = std::min<int64_t>(radius, MAXIMUM_FORMATION_RADIUS);
	// The angle is worked out again from the final radius, so a clamped radius changes the span
	// and not the spacing. Two units 768 apart over 0x4000 would need radius 488; raised to 1536,
	// they span only 5215 of 65536.
	int64_t spanned = divide_by_two_pi(length, radius);
	int64_t front_x = (radius * cosine(facing)) >> 14, front_y = (radius * sine(facing)) >> 14;
	for (int32_t i = 0; i < count; ++i)
	{
		// Dividing by count - 1 puts the first and last units on the ends of the arc; it needs a
		// count of at least 2, which build_formation ensures.
		angle t = angle(uint32_t(spanned * i / (count - 1) + facing - spanned / 2));
		points[i] = {int32_t(centre.x + front_x - ((radius * cosine(t)) >> 14)),
			int32_t(centre.y + front_y - ((radius * sine(t)) >> 14))};
		facings[i] = t;
	}
}

// An odd count has one unit at the tip, an even count a pair half_gap to each side, and the later
// pairs of an even wedge are widened by the same half_gap. With the built-in record, 4 units stand
// at ±256, 512 ahead of the centre, and at ±768 level with it.
void build_wedge(const world_point2d &centre, angle facing, int16_t count, int32_t half_gap, int32_t lateral,
	int32_t depth, world_point2d *points)
{
	bool odd = (count & 1) != 0;
	int32_t ranks = count / 2 + (odd ? 1 : 0);
	// The tip is moved forward by half the ranks so that the wedge lies around the centre instead
	// of trailing behind it.
	world_point2d apex = offset_point(centre, int64_t(ranks / 2) * depth, 0, facing);
	int32_t slot = 0;
	if (odd)
		points[slot++] = apex;
	else
	{
		points[slot++] = offset_point(apex, 0, half_gap, facing);
		points[slot++] = offset_point(apex, 0, -int64_t(half_gap), facing);
	}
	int64_t extra = odd ? 0 : half_gap;
	for (int32_t rank = 1; slot < count; ++rank)
	{
		int64_t across = int64_t(lateral) * rank + extra;
		points[slot++] = offset_point(apex, -int64_t(rank) * depth, across, facing);
		if (slot < count) points[slot++] = offset_point(apex, -int64_t(rank) * depth, -across, facing);
	}
}

void build_circle(
	const world_point2d &centre, angle facing, int16_t count, int32_t spacing, world_point2d *points, angle *facings)
{
	// The circumference is count * spacing: 8 units 768 apart give 6144 / 2π = 977.
	int64_t radius = divide_by_two_pi(int64_t(count) * spacing, 1);
	for (int32_t i = 0; i < count; ++i)
	{
		// Divides by count, not count - 1 as the arc does, because on a closed circle the last
		// unit would otherwise land on the first. Each unit faces outward.
		angle e = angle(uint32_t(facing + int64_t(i) * 0x10000 / count));
		points[i] = {int32_t(centre.x + ((radius * cosine(e)) >> 14)), int32_t(centre.y + ((radius * sine(e)) >> 14))};
		facings[i] = e;
	}
}
}

void initialize_formations(void)
{
	formation_globals.initialized = false;
	formation_globals.serial = -1;
	initialize_formation_definitions();
}

void initialize_formations_for_new_game(void)
{
	// A second game cannot start until dispose_formations_for_game has cleared the flag.
	vassert(!formation_globals.initialized, "formation_globals && !formation_globals->initialized");
	for (formation_definition &definition : formation_globals.player_definitions)
		definition = default_formation_definition;
	// Units carry the serial, so every machine and every replay starts the
	// game's count at the same value, whatever games ran before.
	formation_globals.serial = -1;
	// The names are only shown: a program without string lists has none.
	formation_globals.names = string_lists_are_ready() ? load_string_list(FORMATION_NAMES_TAG) : NONE;
	formation_globals.initialized = true;
}

// Leaving a map that never started (start-up leaves "any map") is harmless.
void dispose_formations_for_game(void)
{
	// The records stay in memory, but with the flag clear get_player_formation_definition answers
	// with the built-in one.
	formation_globals.initialized = false;
}

const char *get_formation_name(int16_t formation_index)
{
	vassert(formation_globals.initialized, "formation_globals && formation_globals->initialized");
	return get_string_from_list(formation_globals.names, formation_index);
}

void initialize_formation_definitions(void)
{
	// The definitions pointer marks a group that is already set up, so a repeated call only
	// forgets the map's record.
	if (!formation_definition_group.definitions) initialize_definition_group(&formation_definition_group);
	formation_globals.map_definition_index = NONE;
}

// A map without a 'form' tag, or with one that does not load (its error stays
// pending), keeps the built-in record: the answer is always success.
bool load_formation_definition(tag formation_tag)
{
	initialize_definition_group_for_new_map(&formation_definition_group);
	// Cleared before the lookup, so a map without a record does not keep the index of the previous
	// map's.
	formation_globals.map_definition_index = NONE;
	if (formation_tag != tag(NONE) && formation_tag != 0 &&
		tag_file_find(FORMATION_DEFINITION_GROUP_TAG, formation_tag) != NONE)
		formation_globals.map_definition_index = load_definition(&formation_definition_group, formation_tag);
	return true;
}

// Sends the built-in record when the map has none, so a command is issued either way. No player
// record is written here; set_player_formation_data does that.
bool issue_map_formation_data(void)
{
	const formation_definition *definition = &default_formation_definition;
	if (formation_globals.map_definition_index != NONE)
		definition = static_cast<const formation_definition *>(
			get_definition(&formation_definition_group, formation_globals.map_definition_index));
	return issue_formation_data_command(PLAYER_COMMAND_ISSUER, definition);
}

const formation_definition *get_default_formation_definition(void)
{
	return &default_formation_definition;
}

// Never returns null. For a valid player during a game the pointer leads into the globals, so its
// contents change when that player's record is replaced.
const formation_definition *get_player_formation_definition(int16_t player_index)
{
	if (player_index < 0 || player_index >= MAXIMUM_FORMATION_PLAYERS || !formation_globals.initialized)
		return &default_formation_definition;
	return &formation_globals.player_definitions[player_index];
}

bool formation_definition_is_valid(const formation_definition *definition)
{
	for (int16_t slot = 0; slot < NUMBER_OF_FORMATION_DEFINITION_VALUES; ++slot)
	{
		switch (slot)
		{
		case _formation5_unused_value: break;
		case _formation6_arc_angle:
		case _formation7_arc_angle:
			// Only 0 is refused, since it would be a divisor in build_arc. Negative values are
			// angles of 0x8000 and above held in a signed slot.
			if (definition->values[slot] == 0) return false;
			break;
		case _wedge_half_gap:
			// A half gap may be 0, unlike the spacings: it is only added to offsets, never divided
			// by or used as a step.
			if (definition->values[slot] < 0) return false;
			break;
		default:
			if (definition->values[slot] < 1) return false;
		}
	}
	return true;
}

// The record is checked whole before the copy, so a refused one leaves the player's old values
// untouched. A record stored before initialize_formations_for_new_game is overwritten by the reset
// there.
bool set_player_formation_data(int16_t player_index, const formation_definition *definition)
{
	if (player_index < 0 || player_index >= MAXIMUM_FORMATION_PLAYERS || !formation_definition_is_valid(definition))
	{
		report_error_here(
			_error_data_corrupted, "formation data for player #%d refused: a value is out of range", int(player_index));
		return false;
	}
	formation_globals.player_definitions[player_index] = *definition;
	return true;
}

bool formation_is_available(int16_t formation_index)
{
	return formation_index >= 0 && formation_index < MAXIMUM_NUMBER_OF_FORMATIONS;
}

int16_t get_default_formation_index(void)
{
	return 0;
}

int16_t next_formation_serial(void)
{
	// Tested before adding, so the count never goes negative: -1 is followed by 0, and 0x7FFF by
	// 0.
	formation_globals.serial = int16_t(formation_globals.serial >= 0x7FFF ? 0 : formation_globals.serial + 1);
	return formation_globals.serial;
}

// Rows form a single line while the units fit in the first: with 4 per row, 4 units do and 5 do
// not. The arcs always do; the other shapes answer false even for one unit. An unknown index is
// also false here, although build_formation lays it out as formation 0.
bool formation_is_single_line(int16_t player_index, int16_t formation_index, int16_t unit_count)
{
	const formation_definition *definition = get_player_formation_definition(player_index);
	switch (formation_index)
	{
	case 0: return value(definition, _formation0_units_per_row) >= unit_count;
	case 1: return value(definition, _formation1_units_per_row) >= unit_count;
	case 2: return value(definition, _formation2_units_per_row) >= unit_count;
	case 3: return value(definition, _formation3_units_per_row) >= unit_count;
	case 6:
	case 7: return true;
	default: return false;
	}
}

namespace
{
void build_row_formation(const formation_build_request &request)
{
	// Relies on the enum alternating units per row and spacing for formations 0 to 2: type 2 reads
	// slots 4 and 5.
	formation_value per_row = formation_value(_formation0_units_per_row + 2 * request.type);
	formation_value spacing = formation_value(_formation0_spacing + 2 * request.type);
	build_rows(request.centre, request.facing, request.count, value(request.definition, per_row),
		value(request.definition, spacing), request.points);
}

void build_staggered_formation(const formation_build_request &request)
{
	build_staggered_rows(request.centre, request.facing, request.count,
		value(request.definition, _formation3_units_per_row), value(request.definition, _formation3_spacing),
		request.points);
}

void build_box_formation(const formation_build_request &request)
{
	int32_t per_row = integer_square_root(uint32_t(request.count));
	// Rounds the root up so that the rows never outnumber the columns: 10 units give 4 per row, in
	// rows of 4, 4 and 2.
	if (per_row * per_row < request.count) per_row += 1;
	build_rows(request.centre, request.facing, request.count, per_row, value(request.definition, _formation4_spacing),
		request.points);
}

void build_scatter_formation(const formation_build_request &request)
{
	// The facing is not passed on: turning the group does not move its scattered slots.
	build_scatter(request.centre, request.count, value(request.definition, _formation5_least_distance), request.points);
}

void build_arc_formation(const formation_build_request &request)
{
	formation_value arc_angle = request.type == 6 ? _formation6_arc_angle : _formation7_arc_angle;
	// The cast to unsigned turns a negative stored value back into an angle above half a turn.
	build_arc(request.centre, request.facing, request.count, value(request.definition, _arc_least_radius),
		value(request.definition, _arc_spacing), uint16_t(request.definition->values[arc_angle]), request.points,
		request.facings);
}

void build_wedge_formation(const formation_build_request &request)
{
	build_wedge(request.centre, request.facing, request.count, value(request.definition, _wedge_half_gap),
		value(request.definition, _wedge_lateral_spacing), value(request.definition, _wedge_depth_spacing),
		request.points);
}

void build_circle_formation(const formation_build_request &request)
{
	build_circle(request.centre, request.facing, request.count, value(request.definition, _circle_spacing),
		request.points, request.facings);
}

// Indexed by formation number. The row and arc builders also choose their record slots by that
// number, and formation_is_single_line switches on it, so entries cannot be reordered here alone.
const formation_type_data formation_types[MAXIMUM_NUMBER_OF_FORMATIONS] = {
	{"rows", build_row_formation},
	{"rows", build_row_formation},
	{"rows", build_row_formation},
	{"staggered rows", build_staggered_formation},
	{"box", build_box_formation},
	{"scatter", build_scatter_formation},
	{"arc", build_arc_formation},
	{"arc", build_arc_formation},
	{"wedge", build_wedge_formation},
	{"circle", build_circle_formation},
};
} // namespace

const formation_type_data *get_formation_type(int16_t formation_index)
{
	vassert(formation_index >= 0 && formation_index < MAXIMUM_NUMBER_OF_FORMATIONS,
		"formation_index>=0 && formation_index<MAXIMUM_NUMBER_OF_FORMATIONS");
	return &formation_types[formation_index];
}

void build_formation(int16_t player_index, int16_t formation_index, const world_point2d *centre, world_point2d *points,
	angle *facings, angle facing, int16_t count)
{
	if (count <= 0) return;
	const formation_definition *definition = get_player_formation_definition(player_index);
	// Filled in first because only the arc and circle builders write facings; the other shapes
	// keep this common one.
	for (int16_t i = 0; i < count; ++i) facings[i] = facing;
	// A single unit stands on the centre in any formation, and the arc's division by count - 1 is
	// never reached with zero.
	if (count == 1)
	{
		points[0] = *centre;
		return;
	}
	// Replaced before the lookup, since get_formation_type asserts on an index out of range. The
	// request carries the corrected type, which the builders use to pick slots.
	int16_t type = formation_is_available(formation_index) ? formation_index : int16_t(0);
	const formation_type_data *entry = get_formation_type(type);
	vassert(entry->build, "type->build");
	entry->build({definition, type, *centre, facing, count, points, facings});
}
