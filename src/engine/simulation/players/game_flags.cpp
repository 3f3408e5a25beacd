/*
 * Keeps the flags and balls of a map: who holds each one, how it is coloured and when it scores. A
 * flag takes over a placed marker's object; if that belongs to a dormant projectile it is a ball,
 * which goes back to the projectile code when struck and returns through a hook when it comes to
 * rest. `update_flag_owners` is the main pass: for each flag it asks which teams are near, settles
 * the holder, tallies the teams and picks at most one sound. The table must be allocated, then
 * readied for the map, before flags are made.
 */
#include "engine/simulation/players/game_flags.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	CELL_SHIFT = 9,
	CELL_SIZE = 1 << CELL_SHIFT,
	// The colour index lives in the upper five bits of an object's colour byte.
	COLOR_INDEX_SHIFT = 3,
	MAXIMUM_COLOR_INDEX = 31,
	// Units of these monster classes never count at flags.
	UNCOUNTED_MONSTER_CLASS_A = 5,
	UNCOUNTED_MONSTER_CLASS_B = 6,
	// A removed flag's object fades out through this timed effect.
	FLAG_REMOVAL_EFFECT = 1,
	FLAG_REMOVAL_EFFECT_TICKS = 30,
	// The damage that carries a kick.
	KICK_DAMAGE_TYPE = 4
};

enum : uint32_t
{
	// A unit's body in these states takes no part at flags.
	_uncounted_unit_object_flags = _object_invisible_flag | _object_submerged_flag
};

struct game_flag_globals
{
	int16_t neutral_flag_count;
	int16_t flag_team_count;
	uint32_t flag_teams;
	// NONE until the first flag is made, which is what starts the colour set-up.
	int16_t neutral_color;
	int16_t team_colors[MAXIMUM_TEAMS_PER_MAP];
	flag_team_area team_areas[MAXIMUM_FLAG_TEAM_AREAS];
};

data_array flag_array = {"flag", 0, MAXIMUM_GAME_FLAGS_PER_MAP, int16_t(sizeof(game_flag_data)), 0};
game_flag_globals flag_globals;
game_flag_hooks flag_hooks;

void queue_sound(int16_t sound)
{
	if (sound != NONE && flag_hooks.queue_game_sound) flag_hooks.queue_game_sound(sound);
}

// The table can have memory and still be unusable, with a count of NONE. The functions here that
// scan or add flags ask this first; `get_game_flag` does not, and needs a valid index.
bool array_ready(void)
{
	return flag_array.data && flag_array.count != NONE;
}

void set_object_color_index(int16_t object_index, int16_t color)
{
	object_data *object = get_object_if_used(object_index);
	// NONE is negative, so an unset colour leaves the object as it is. The largest index, 31,
	// gives 31 << 3 = 248, which still fits the byte.
	if (!object || color < 0 || color > MAXIMUM_COLOR_INDEX) return;
	// The low three bits are kept: a byte of 2 with colour 5 becomes 2 | 40, or 42.
	object->permutation =
		uint8_t((object->permutation & ((1 << COLOR_INDEX_SHIFT) - 1)) | (color << COLOR_INDEX_SHIFT));
}

marker_data *flag_marker(const game_flag_data *flag)
{
	marker_data *markers = nullptr;
	int32_t count = get_markers(_marker_scenery, &markers); // every marker, whatever the type
	if (!markers || flag->marker_index < 0 || flag->marker_index >= count) return nullptr;
	return &markers[flag->marker_index];
}

int32_t marker_list_index(const marker_data *marker)
{
	marker_data *markers = nullptr;
	int32_t count = get_markers(_marker_scenery, &markers); // every marker, whatever the type
	if (!markers || marker < markers || marker >= markers + count) return NONE;
	return int32_t(marker - markers);
}

// The collection reference a flag of this marker is drawn with, or NONE.
int16_t flag_collection_reference(const marker_data *marker)
{
	const marker_palette_entry *entry = get_marker_palette_entry(marker->type, marker->palette_index);
	if (!entry || entry->definition_index == NONE) return int16_t(NONE);
	if (marker->type == _marker_scenery)
		return get_scenery_definition(entry->definition_index)->collection_reference_index;
	return int16_t(NONE);
}

// The first flag of a map sets the neutral colour and one colour per team,
// in the team captain's colours.
void set_up_flag_colors(const marker_data *marker)
{
	int16_t reference_index = flag_collection_reference(marker);
	// Set before the early return below, so a first marker without a collection reference does not
	// leave NONE behind and later flags do not repeat the set-up.
	flag_globals.neutral_color = 0;
	std::fill(std::begin(flag_globals.team_colors), std::end(flag_globals.team_colors), int16_t(0));
	if (reference_index == NONE) return;
	const collection_reference_definition *reference = get_collection_reference_definition(reference_index);
	flag_globals.neutral_color = reference->shading_table_indexes[0];
	for (int16_t t = 0; t < get_team_count() && t < MAXIMUM_TEAMS_PER_MAP; ++t)
	{
		const team_data *team = get_team_data(t);
		if (team->captain == NONE) continue;
		const player_appearance_data &appearance = get_player_data(team->captain)->appearance;
		int16_t block =
			add_collection_shading_tables_for_colors(reference->collection_index, reference->permutations[0],
				&appearance.primary_color, &appearance.secondary_color, _shading_tables_permutations, true);
		flag_globals.team_colors[t] = block == NONE ? flag_globals.neutral_color : block;
	}
}

bool unit_counts_at_flags(const monster_data *unit, const object_data *body)
{
	if (body->flags & _uncounted_unit_object_flags) return false;
	int16_t monster_class = get_monster_definition(unit->monster_definition_index)->monster_class;
	return monster_class != UNCOUNTED_MONSTER_CLASS_A && monster_class != UNCOUNTED_MONSTER_CLASS_B;
}

team_data *team_if_valid(int16_t team_index)
{
	if (team_index < 0 || team_index >= get_team_count()) return nullptr;
	return get_team_data(team_index);
}

void stamp_capture_time(int16_t team_index)
{
	if (team_data *team = team_if_valid(team_index)) team->time_of_last_capture = get_game_data()->game_time;
}

// A ball over the goal line of a team other than its controller scores.
bool ball_crossed_goal_line(const game_flag_data *flag)
{
	const object_data *object = get_object_if_used(flag->object_index);
	if (!object) return false;
	const world_point3d &p = object->location.location;
	for (int16_t f = 0; f < MAXIMUM_FLAG_TEAM_AREAS; ++f)
	{
		const flag_team_area &area = flag_globals.team_areas[f];
		// A ball cannot score at its controller's own goal, and a team whose area was not set (bit
		// 0x1 clear) has no line to cross.
		if (f == flag->controlling_team || !(area.flags & 0x1)) continue;
		const world_point2d &a = area.line[0], &b = area.line[1];
		// The sign of the cross product tells the side of the line, which counts as endless in
		// both directions. Differences are cut to 512-unit cells first. For a line from (0, 0) to
		// (5120, 0) and a ball at (2560, -1024) the result is 10 * -2 - 0 * 5 = -20, so the ball
		// is over; at y 1024 it is 20 and the ball is not.
		int64_t side = int64_t((int64_t(b.x) - a.x) >> CELL_SHIFT) * ((int64_t(p.y) - a.y) >> CELL_SHIFT) -
			int64_t((int64_t(b.y) - a.y) >> CELL_SHIFT) * ((int64_t(p.x) - a.x) >> CELL_SHIFT);
		if (side < 0) return true;
	}
	return false;
}

void describe_game_flag_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "game_flag_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, flag_hooks, queue_game_sound);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, flag_hooks, deactivate_monster_marker);
}

[[maybe_unused]] const bool game_flag_hooks_described = register_hook_table(describe_game_flag_hooks);
} // namespace

void install_game_flag_hooks(const game_flag_hooks *hooks)
{
	flag_hooks = hooks ? *hooks : game_flag_hooks{};
}

const game_flag_hooks *get_game_flag_hooks(void)
{
	return &flag_hooks;
}

// Lifecycle -------------------------------------------------------------------------

// A ball's object that comes to rest is handed back through this.
static void return_object_to_game_flag(int16_t object_index)
{
	restore_flag_object(object_index);
}

void initialize_game_flags(void)
{
	if (!flag_array.data) allocate_data_array(&flag_array);
	// Only one entry is to change here. The current table is copied, altered and installed whole;
	// starting from an empty one would drop the hooks that others have put in.
	projectile_hooks hooks = *get_projectile_hooks();
	hooks.return_game_flag_object = return_object_to_game_flag;
	install_projectile_hooks(&hooks);
}

void initialize_game_flags_for_new_map(void)
{
	if (flag_array.data) initialize_data_array(&flag_array);
	flag_globals = game_flag_globals{};
	// Must follow the reset above, which leaves 0 here, a value that would pass for colours
	// already set up.
	flag_globals.neutral_color = int16_t(NONE);
}

void dispose_game_flags_for_map(void)
{
	if (flag_array.data) invalidate_data_array(&flag_array);
}

data_array *get_game_flag_data_array(void)
{
	return &flag_array;
}

game_flag_data *get_game_flag(int16_t flag_index)
{
	return static_cast<game_flag_data *>(get_datum(&flag_array, flag_index));
}

game_flag_data *get_game_flag_if_used(int16_t flag_index)
{
	if (!array_ready() || flag_index < 0 || flag_index >= flag_array.count) return nullptr;
	return static_cast<game_flag_data *>(get_datum_if_used(&flag_array, flag_index));
}

// Flags --------------------------------------------------------------------------------

bool new_game_flag(marker_data *marker, int16_t owner_team)
{
	if (!array_ready() || !marker) return false;
	const marker_palette_entry *entry = get_marker_palette_entry(marker->type, marker->palette_index);
	int16_t marker_team = entry ? entry->team_index : int16_t(NONE);
	if (marker_team != NONE)
	{
		const team_data *team = team_if_valid(marker_team);
		if (team && team->member_count == 0) return false;
		// A palette naming no team of this game leaves the flag uncontrolled.
		if (!team) marker_team = int16_t(NONE);
	}
	// These tests stand before `new_datum`, so a refusal does not leave a half-made slot behind.
	object_data *object = marker->object_index == NONE ? nullptr : get_object_if_used(marker->object_index);
	if (!object) return false;
	int32_t marker_index = marker_list_index(marker);
	if (marker_index == NONE) return false;
	if (owner_team != NONE && (owner_team < 0 || owner_team >= MAXIMUM_TEAMS_PER_MAP)) return false;
	int32_t slot = new_datum(&flag_array);
	if (slot == NONE) return false;
	auto flag_index = int16_t(slot);

	if (flag_globals.neutral_color == NONE) set_up_flag_colors(marker);

	game_flag_data *flag = get_game_flag(flag_index);
	// The identifier belongs to the slot, not to the flag's own data, and has to outlive the
	// clear.
	int16_t identifier = flag->identifier;
	std::memset(flag, 0, sizeof(*flag));
	flag->identifier = identifier;
	// The object's owner tells the kind, and for a ball `owner_index` is the projectile to
	// remember. Both have to be read here, because `set_object_owner` at the end makes the flag
	// the owner.
	if (object->owner == _object_is_dormant_projectile)
	{
		flag->kind = _game_flag_ball;
		flag->projectile_index = object->owner_index;
		// Solid from the start, as it is each time it comes to rest: units
		// that walk into it kick it.
		object->flags |= uint32_t(_game_flag_ball_object_flags) | uint32_t(_object_solid_flag);
	}
	else
	{
		flag->kind = _game_flag_fixed;
		flag->projectile_index = int16_t(NONE);
	}
	flag->owner_team = owner_team;
	if (owner_team == NONE)
	{
		flag_globals.neutral_flag_count += 1;
	}
	else
	{
		// Flags made for owner teams 2, 5 and 2 leave the mask at 0x24 and the team count at 2.
		uint32_t bit = uint32_t(1) << owner_team;
		if (!(flag_globals.flag_teams & bit)) flag_globals.flag_team_count += 1;
		flag_globals.flag_teams |= bit;
	}
	flag->marker_index = marker_index;
	flag->object_index = marker->object_index;
	flag->marker_team = marker_team;
	flag->controlling_team = flag->last_controlling_team = int16_t(NONE);
	if (marker->flags & _flag_marker_removed_when_taken_flag) flag->flags |= _game_flag_removed_when_taken_flag;
	if (marker->flags & _flag_marker_flag_0x1) flag->flags |= _game_flag_marker_flag_0x1;

	set_flag_controlling_team(flag_index, marker_team);
	set_object_owner(flag->object_index, _object_is_game_flag, flag_index);
	return true;
}

bool set_team_flag_area(int16_t team_index, int16_t point_count, const world_point2d *points)
{
	if (team_index < 0 || team_index >= MAXIMUM_FLAG_TEAM_AREAS || point_count < 2 || !points) return false;
	flag_team_area &area = flag_globals.team_areas[team_index];
	area.flags |= 0x1;
	// Only the first two points are used. Their order matters: swapping them turns the sign in
	// `ball_crossed_goal_line`, and with it the side that scores.
	area.line[0] = points[0];
	area.line[1] = points[1];
	return true;
}

const flag_team_area *get_team_flag_area(int16_t team_index)
{
	if (team_index < 0 || team_index >= MAXIMUM_FLAG_TEAM_AREAS) return nullptr;
	return &flag_globals.team_areas[team_index];
}

int32_t get_game_flag_capture_radius(void)
{
	const game_data *game = get_game_data();
	return game && game->net_game_type == GAME_FLAG_STAMPEDE_NET_GAME_TYPE ? GAME_FLAG_STAMPEDE_CAPTURE_RADIUS
																		   : GAME_FLAG_CAPTURE_RADIUS;
}

void set_flag_controlling_team(int16_t flag_index, int16_t team_index)
{
	game_flag_data *flag = get_game_flag(flag_index);
	flag->controlling_team = team_index;
	// Holding time starts again on each call, even for the same team, so `update_flag_owners`
	// calls this only when the holder changes.
	flag->ticks_controlled = 0;
	if (team_index != NONE && team_index >= 0 && team_index < MAXIMUM_TEAMS_PER_MAP)
	{
		flag->last_controlling_team = team_index;
		set_object_color_index(flag->object_index, flag_globals.team_colors[team_index]);
	}
	else
	{
		// `last_controlling_team` is left alone here, so a contested or lost flag still knows who
		// had it.
		set_object_color_index(flag->object_index, flag_globals.neutral_color);
	}
}

// Works out who holds a flag now but does not store it; the caller does that. It is more than a
// query: with the unit-scoring option, an objective unit found here is passed to the deactivation
// hook and adds to its team's score, so an extra call can change the game.
int16_t get_flag_controlling_team(int16_t flag_index, uint32_t options, uint32_t *team_bits)
{
	game_flag_data *flag = get_game_flag(flag_index);
	uint32_t bits = 0;
	int16_t counted = 0, last_counted = int16_t(NONE);
	const object_data *flag_object = get_object_if_used(flag->object_index);
	if (flag_object && mesh_is_loaded())
	{
		const int32_t radius = get_game_flag_capture_radius();
		const world_point2d center = {flag_object->location.location.x, flag_object->location.location.y};
		const int32_t last_column = get_mesh_width() - 1, last_row = get_mesh_height() - 1;
		// The cells touched by the square around the flag, cut to the mesh. With a centre at x
		// 5000 and a radius of 1000, columns 7 (4000 >> 9) to 12 (6511 >> 9) are scanned.
		const int32_t x0 = std::clamp<int32_t>((center.x - radius) >> CELL_SHIFT, 0, last_column);
		const int32_t x1 = std::clamp<int32_t>((center.x + radius + CELL_SIZE - 1) >> CELL_SHIFT, 0, last_column);
		const int32_t y0 = std::clamp<int32_t>((center.y - radius) >> CELL_SHIFT, 0, last_row);
		const int32_t y1 = std::clamp<int32_t>((center.y + radius + CELL_SIZE - 1) >> CELL_SHIFT, 0, last_row);
		const int16_t team_count = get_team_count();
		for (int32_t y = y0; y <= y1; ++y)
			for (int32_t x = x0; x <= x1; ++x)
			{
				int16_t next = int16_t(NONE);
				for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = next)
				{
					const object_data *object = get_object(i);
					// Read before anything can skip or deactivate the unit: each `continue` below
					// relies on it, and the hook may take the object out of this list.
					next = object->next_object;
					if (object->owner != _object_is_unit) continue;
					int16_t unit_index = object->owner_index;
					const monster_data *unit = get_monster_data_if_used(unit_index);
					if (!unit || !unit_counts_at_flags(unit, object)) continue;
					// Units of no team (ambient life) never hold flags.
					int16_t team = unit->team_index;
					if (team == NONE) continue;
					vassert(team >= 0 && team < team_count, "team_index>=0 && team_index<get_number_of_teams()");
					const uint32_t bit = uint32_t(1) << team;
					const world_point2d at = {object->location.location.x, object->location.location.y};
					// A team is counted once however many units it has here; the bit test also
					// saves the distance call for the rest of them.
					if (!(bits & bit) && distance2d(&at, &center) <= radius)
					{
						bits |= bit;
						counted += 1;
						last_counted = team;
					}
					if ((options & _flag_units_score_option) && (unit->extra_flags & _monster_is_objective_flag) &&
						!(unit->flags & _monster_is_inactive_flag) &&
						(team == flag->controlling_team || flag->controlling_team == NONE))
					{
						// The type is copied before the hook runs, in case the hook changes the
						// unit's record.
						const int16_t unit_type = unit->unit_definition_index;
						if (flag_hooks.deactivate_monster_marker) flag_hooks.deactivate_monster_marker(unit_index, 1);
						record_unit_type_statistics(unit_type, int16_t(NONE), 0);
						add_team_score(team, 1);
					}
				}
			}
	}
	if (team_bits) *team_bits = bits;
	// With nobody near, the holder keeps the flag. A single team takes it; two or more contest it,
	// and then nobody holds it.
	if (counted == 0) return flag->controlling_team;
	return counted == 1 ? last_counted : int16_t(NONE);
}

bool update_flag_owners(int16_t *counts, uint32_t options, int32_t elapsed_ticks)
{
	std::fill(counts, counts + MAXIMUM_TEAMS_PER_MAP, int16_t(0));
	// Stays true until some flag fails a condition, so a map without flags gives true.
	bool result = true;
	if (!array_ready()) return result;
	const int16_t local_team = get_local_team_index();
	for (int16_t flag_index = 0; flag_index < flag_array.count; ++flag_index)
	{
		game_flag_data *flag = get_game_flag_if_used(flag_index);
		if (!flag) continue;
		int16_t sound = int16_t(NONE);
		const bool ball = flag->kind == _game_flag_ball;
		uint32_t present = 0;
		int16_t answer = get_flag_controlling_team(flag_index, options, &present);
		// Added before the holder is settled, so a flag that changes hands in this pass starts
		// from 0 and not from `elapsed_ticks`.
		flag->ticks_controlled += elapsed_ticks;
		bool removed = false;

		if (flag->owner_team == NONE)
		{
			// A flag contested by teams 3 and 4 is held by nobody; once both have left, this gives
			// it back to its last holder instead of leaving it neutral.
			if ((options & _flag_abandoned_flag_stays_option) && answer == NONE && !present)
				answer = flag->last_controlling_team;
			if (answer == NONE && ((options & _flag_every_flag_must_be_held_option) || present)) result = false;
			if ((options & _flag_counts_for_every_team_present_option) && present)
			{
				for (int16_t t = 0; t < MAXIMUM_TEAMS_PER_MAP; ++t)
					if (present & (uint32_t(1) << t)) counts[t] += 1;
				if (answer == NONE) result = false;
			}
			else if (answer >= 0 && answer < MAXIMUM_TEAMS_PER_MAP)
			{
				counts[answer] += 1;
			}
			if (answer != flag->controlling_team)
			{
				if (!(flag->flags & _game_flag_removed_when_taken_flag))
				{
					// The sound is picked before `set_flag_controlling_team` overwrites the last
					// holder. A flag that returns to its last holder after a contest makes no
					// sound.
					if (answer == NONE)
						sound = ball ? _sound_ball_lost : _sound_flag_lost;
					else if (answer != flag->last_controlling_team)
						sound = flag->last_controlling_team != NONE && flag->last_controlling_team == local_team
							? (ball ? _sound_ball_taken_from_us : _sound_flag_taken_from_us)
							: (ball ? _sound_ball_captured : _sound_flag_captured);
				}
				if (ball && (flag->flags & _game_flag_removed_when_taken_flag) && answer != NONE)
				{
					// The flag's record is gone after this call, so `removed` keeps the rest of
					// the pass from using it.
					remove_game_flag(flag_index);
					removed = true;
				}
				else
				{
					set_flag_controlling_team(flag_index, answer);
					if (answer != NONE) stamp_capture_time(answer);
				}
			}
			// A change above has just set the ticks to 0, so a new holder has the full holding
			// time to serve.
			if (!removed && (options & _flag_must_be_held_option) && flag->ticks_controlled < GAME_FLAG_HOLD_TICKS)
				result = false;
		}
		else
		{
			const uint32_t owner_bit = uint32_t(1) << flag->owner_team;
			// A flag with an owner team counts once for each team that reaches it alone. Owner
			// team 3 gives bit 0x8; once a team has that bit, neither its count nor the sound
			// comes again.
			if (std::popcount(present) == 1)
			{
				team_data *team = team_if_valid(answer);
				if (team && !(team->numbered_flags_touched & owner_bit))
				{
					team->numbered_flags_touched |= owner_bit;
					team->numbered_flag_count += 1;
					sound = ball ? _sound_ball_captured : _sound_flag_captured;
				}
				else
				{
					answer = int16_t(NONE);
				}
			}
			if (answer != flag->controlling_team)
			{
				set_flag_controlling_team(flag_index, answer);
				if (answer != NONE) stamp_capture_time(answer);
			}
			for (int16_t t = 0; t < MAXIMUM_TEAMS_PER_MAP; ++t)
			{
				// A team standing here whose bit is still clear, as when two teams arrive
				// together, makes the result false.
				if (!(present & (uint32_t(1) << t))) continue;
				const team_data *team = team_if_valid(t);
				if (!team || !(team->numbered_flags_touched & owner_bit)) result = false;
			}
		}

		if (!removed && ball && flag->controlling_team != NONE && (options & _flag_units_score_option) &&
			ball_crossed_goal_line(flag))
		{
			// Copied because `remove_game_flag` deletes the record it comes from.
			const int16_t scorer = flag->controlling_team;
			add_team_score(scorer, 1);
			stamp_capture_time(scorer);
			remove_game_flag(flag_index);
			sound = scorer == local_team ? _sound_we_scored_a_goal : _sound_they_scored_a_goal;
		}
		queue_sound(sound);
	}
	return result;
}

void remove_game_flag(int16_t flag_index)
{
	game_flag_data *flag = get_game_flag(flag_index);
	const int16_t object_index = flag->object_index;
	// Looked up now, since the flag's record is deleted before the marker is needed again.
	marker_data *marker = flag_marker(flag);
	if (object_data *object = get_object_if_used(object_index))
	{
		// A ball that is a projectile at this moment has a record there too; left behind, that
		// record would name an object about to go.
		if (object->owner == _object_is_projectile)
		{
			data_array *projectiles = get_projectile_data_array();
			if (get_datum_if_used(projectiles, object->owner_index)) delete_datum(projectiles, object->owner_index);
		}
		// The object fades out; without a free slot for that it goes at once.
		if (new_object_effect_projectile(FLAG_REMOVAL_EFFECT, object_index, FLAG_REMOVAL_EFFECT_TICKS, 0) == NONE)
			delete_object(object_index);
	}
	delete_datum(&flag_array, flag_index);
	// The flag had taken over its marker's object, so a scenery marker gets a new one in its
	// place.
	if (marker && marker->type == _marker_scenery) new_scenery_from_marker(marker);
}

int16_t find_game_flag_by_object(int16_t object_index)
{
	if (!array_ready()) return int16_t(NONE);
	for (int16_t i = 0; i < flag_array.count; ++i)
	{
		const game_flag_data *flag = get_game_flag_if_used(i);
		if (flag && flag->object_index == object_index) return i;
	}
	return int16_t(NONE);
}

void damage_flag_object(const projectile_damage_definition *, const object_damage_record *record, int16_t flag_index)
{
	game_flag_data *flag = get_game_flag_if_used(flag_index);
	if (!flag || flag->kind != _game_flag_ball || !record) return;
	object_data *object = get_object_if_used(flag->object_index);
	if (!object) return;
	// The projectile noted when the flag was made becomes the owner again before the push;
	// `restore_flag_object` undoes this when the ball comes to rest.
	set_object_owner(flag->object_index, _object_is_dormant_projectile, flag->projectile_index);
	accelerate_projectile(record, flag->object_index);
}

void restore_flag_object(int16_t object_index)
{
	// The hook passes objects on by index alone, so one that belongs to no flag is ignored here.
	int16_t flag_index = find_game_flag_by_object(object_index);
	if (flag_index == NONE) return;
	object_data *object = get_object_if_used(object_index);
	if (!object) return;
	set_object_owner(object_index, _object_is_game_flag, flag_index);
	object->flags |= _object_solid_flag;
}

bool kick_flag_object(int16_t monster_index, int16_t object_index, int16_t strength)
{
	int16_t flag_index = find_game_flag_by_object(object_index);
	if (flag_index == NONE || get_game_flag(flag_index)->kind != _game_flag_ball) return false;
	const monster_data *unit = get_monster_data_if_used(monster_index);
	const object_data *body = unit ? get_object_if_used(unit->object_index) : nullptr;
	// Static, so the pointer to it in the damage record stays valid after this function returns.
	static const projectile_damage_definition kick = {KICK_DAMAGE_TYPE, 0, 0, 0, 0, 0, 0, 0};
	object_damage_record record = {};
	record.damage = &kick;
	record.amount = strength;
	// The push comes from the kicker's position; without a usable unit the ball's own position is
	// taken.
	record.location = body ? body->location.location : get_object(object_index)->location.location;
	record.aggressor_type = int16_t(NONE);
	record.group_index = int16_t(NONE);
	damage_flag_object(&kick, &record, flag_index);
	return true;
}

int16_t get_number_of_flag_teams(void)
{
	return flag_globals.flag_team_count;
}

int16_t get_number_of_neutral_flags(void)
{
	return flag_globals.neutral_flag_count;
}

// Counts the flags in the table now, unlike the two totals above, which do not drop when a flag is
// removed.
int16_t get_number_of_game_flags(void)
{
	if (!array_ready()) return 0;
	int16_t count = 0;
	for (int16_t i = 0; i < flag_array.count; ++i)
		if (get_game_flag_if_used(i)) count += 1;
	return count;
}
