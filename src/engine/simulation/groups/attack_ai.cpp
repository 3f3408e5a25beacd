/*
 * Turns stored attack requests into target commands in two choices: first a hostile spatial group
 * for each unit, then a member of that group for each attacker. Requests gather in the byte buffer
 * through add_attack_ai_request; run_attack_ai lists the groups, appends assignment entries behind
 * the requests and issues the commands group by group. A run leaves the requests in place, so
 * reset_attack_ai_requests is what empties the buffer for the next round. initialize_attack_ai has
 * to come first, because globals() asserts that the block exists.
 */
#include "engine/simulation/groups/attack_ai.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/simulation/simulation_interface.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "map_actions/map_actions.h"
#include "platform/hook_tables.h"

namespace
{
constexpr tag RADIUS_FIELD = four_cc("radi");
// Offset 0 is a real record, the first one in the buffer, so the end of a chain needs a value that
// is no offset.
constexpr int32_t NO_LINK = NONE;
// Stands in for the ratio when the group's strength is 0, and caps it otherwise.
constexpr int32_t FULL_RATIO = 0x7FFFFFFF;
// 1.5 in 16.16: the share of a group's own strength at which its need for more attackers reaches
// zero in the score.
constexpr int32_t SERVED_RATIO = 0x18000;
// Worth as much as eight rank steps.
constexpr int32_t MATCHUP_FLAG_BONUS = 1024;
constexpr int32_t MATCHUP_RANK_STEP = 128;
// Definition flags: an attacker of the first kind is worth more against a
// target of the second.
constexpr uint32_t _matchup_attacker_flag = 0x40;
constexpr uint32_t _matchup_target_flag = 0x80;

// The stored layout of a request's header inside the buffer.
constexpr int32_t REQUEST_COUNT_OFFSET = 0;
constexpr int32_t REQUEST_PARAMETERS_OFFSET = 8;
// The 16 parameter bytes end at 24, and this 4-byte link ends the header at 28, where the unit
// indices begin.
constexpr int32_t REQUEST_NEXT_OFFSET = 24;
// And of an assignment entry.
constexpr int32_t ASSIGNMENT_UNIT_OFFSET = 0;
constexpr int32_t ASSIGNMENT_NEXT_OFFSET = 4;

// What the AI keeps per spatial group of one run, by the group's place in the
// list (the groups are the spatial module's records).
struct group_assignment
{
	int32_t assigned_strength;
	int32_t ratio; // assigned / group strength, 16.16
	int32_t first_assignment; // buffer offset, NO_LINK for none
	int32_t reserved;
};

struct attack_ai_globals_data
{
	int32_t first_request; // buffer offset of the newest request, NO_LINK for none
	// Counts requests and assignment entries together, and is the offset at which the next record
	// goes.
	int32_t buffer_used;
	uint8_t buffer[ATTACK_AI_BUFFER_SIZE];
	// Set at start-up and for each new map; the table is rebuilt on its next use by a run or by
	// get_attack_ai_matchup.
	int32_t matchups_dirty;
	// Attacker type first, target type second.
	int32_t matchups[MAXIMUM_ATTACK_AI_UNIT_TYPES][MAXIMUM_ATTACK_AI_UNIT_TYPES];
	std::array<group_assignment, MAXIMUM_MONSTERS_PER_MAP> groups;
	// Runs parallel to `groups`: the same index names a group here and its assignment there.
	std::array<const spatial_group *, MAXIMUM_MONSTERS_PER_MAP> group_list;
	int32_t group_count;
};

struct attack_ai_module_data
{
	attack_ai_globals_data *globals = nullptr;
	attack_ai_hooks hooks = {};
};
attack_ai_module_data attack_ai_module;

attack_ai_globals_data *globals(void)
{
	vassert(attack_ai_module.globals, "attack_ai_globals");
	return attack_ai_module.globals;
}

// Copies bytes because offsets need not be aligned. A request of one unit takes 30 bytes, so the
// next one starts at 30 and its 32-bit link lies at 54.
template <typename T> T read_at(const attack_ai_globals_data *g, int32_t offset)
{
	T value;
	std::memcpy(&value, g->buffer + offset, sizeof(T));
	return value;
}

template <typename T> void write_at(attack_ai_globals_data *g, int32_t offset, T value)
{
	std::memcpy(g->buffer + offset, &value, sizeof(T));
}

bool teams_are_allied(int16_t a, int16_t b)
{
	if (a == b) return true;
	return attack_ai_module.hooks.teams_are_allied && attack_ai_module.hooks.teams_are_allied(a, b);
}

const monster_definition *type_of(const monster_data *monster)
{
	return get_monster_definition(monster->monster_definition_index);
}

// Fills the table from flags and rank difference. Rank 5 against rank 3 gives 2 * 128 = 256, or
// 1280 with the flag bonus; the reverse pairing without the bonus gives -256. A pair with an
// unloaded type gets 0.
void rebuild_matchups(attack_ai_globals_data *g)
{
	definition_group *group = get_monster_definition_group();
	// Types past the group's count are not loaded.
	auto loaded = [group](int16_t index) -> const monster_definition *
	{
		if (group->count == NONE || index >= group->count) return nullptr;
		return static_cast<const monster_definition *>(get_definition_if_loaded(group, index));
	};
	for (int16_t i = 0; i < MAXIMUM_ATTACK_AI_UNIT_TYPES; ++i)
	{
		const monster_definition *attacker = loaded(i);
		for (int16_t j = 0; j < MAXIMUM_ATTACK_AI_UNIT_TYPES; ++j)
		{
			const monster_definition *target = loaded(j);
			if (!attacker || !target)
			{
				g->matchups[i][j] = 0;
				continue;
			}
			int32_t value = (attacker->flags & _matchup_attacker_flag) && (target->flags & _matchup_target_flag)
				? MATCHUP_FLAG_BONUS
				: 0;
			g->matchups[i][j] = value + (int32_t(attacker->rank) - target->rank) * MATCHUP_RANK_STEP;
		}
	}
	g->matchups_dirty = false;
}

// Reads the table as it stands, so run_attack_ai refreshes it before any attacker is matched.
// Types outside the table count as neutral.
int32_t matchup(const attack_ai_globals_data *g, const monster_data *attacker, const monster_data *target)
{
	int16_t i = attacker->monster_definition_index, j = target->monster_definition_index;
	if (i < 0 || i >= MAXIMUM_ATTACK_AI_UNIT_TYPES || j < 0 || j >= MAXIMUM_ATTACK_AI_UNIT_TYPES) return 0;
	return g->matchups[i][j];
}

// Falls from 10240 to 0 with distance. Callers that subtract a group's radius can pass a negative
// distance, which scores higher still: -500 gives 10740.
int32_t nearness(int32_t distance)
{
	return std::max(0, ATTACK_AI_NEAR_DISTANCE - distance);
}

// Gives the unit the best-scoring hostile group and books its strength there at once, so the units
// placed after it see that group as better served and spread out.
void assign_attack_ai_unit(attack_ai_globals_data *g, int16_t unit, const attack_ai_parameters *parameters)
{
	// A request holds bare indices, so a unit may have gone since it was added.
	const monster_data *monster = get_monster_data_if_used(unit);
	if (!monster) return;
	const monster_definition *definition = type_of(monster);
	// A class 0 unit with both target flags set is left out and keeps what it is doing.
	if (definition->monster_class == 0 && (monster->flags & _monster_has_target_flag) &&
		(monster->flags & _monster_target_is_near_flag))
		return;

	world_point2d position = get_monster_position(monster);
	world_point2d centre = {parameters->x, parameters->y};
	int32_t best = NONE;
	int64_t best_score = -1;
	for (int32_t i = 0; i < g->group_count; ++i)
	{
		const spatial_group *group = g->group_list[size_t(i)];
		if (group->team == monster->team_index || teams_are_allied(group->team, monster->team_index)) continue;
		world_point2d group_centre = {group->x, group->y};
		if (!(parameters->flags & _attack_ai_no_area_limit_flag))
		{
			// Measured to the group's edge, so a group that only reaches into the area still
			// counts. A centre 3000 away with group radius 600 gives 2400, which passes a request
			// radius of 2500.
			int32_t request_distance = distance2d(&centre, &group_centre) - group->radius;
			if (request_distance > parameters->radius) continue;
		}
		int32_t unit_distance = distance2d(&position, &group_centre) - group->radius;
		// A group already fully served scores low, one of strength 0 lowest.
		int64_t score = nearness(unit_distance) + ((int64_t(SERVED_RATIO) - g->groups[size_t(i)].ratio) >> 4);
		// The first eligible group is taken even at a negative score, so a unit finds a group
		// whenever one is eligible.
		if (best_score == -1 || best_score < score)
		{
			best = i;
			best_score = score;
		}
	}
	if (best == NONE) return;

	group_assignment *assignment = &g->groups[size_t(best)];
	const spatial_group *group = g->group_list[size_t(best)];
	assignment->assigned_strength += definition->strength;
	// Strength 30 sent against 40 gives 49152, or 0.75, which lowers the service part of the score
	// from 6144 to 3072 for the next unit. The product is 64-bit because an assigned strength of
	// 32768 would already overflow 32 bits.
	assignment->ratio = group->strength == 0
		? FULL_RATIO
		: int32_t(std::min<int64_t>(FULL_RATIO, int64_t(assignment->assigned_strength) * 0x10000 / group->strength));
	if (g->buffer_used + SIZEOF_ATTACK_AI_ASSIGNMENT > ATTACK_AI_BUFFER_SIZE)
	{
		print_simulation_console_line(false, "### overwrote attack ai buffer");
		return;
	}
	int32_t entry = g->buffer_used;
	std::memset(g->buffer + entry, 0, SIZEOF_ATTACK_AI_ASSIGNMENT);
	write_at<int16_t>(g, entry + ASSIGNMENT_UNIT_OFFSET, unit);
	// Link to the old head before the head is replaced; the chain therefore runs from the newest
	// entry to the oldest.
	write_at<int32_t>(g, entry + ASSIGNMENT_NEXT_OFFSET, assignment->first_assignment);
	assignment->first_assignment = entry;
	g->buffer_used += SIZEOF_ATTACK_AI_ASSIGNMENT;
}

// Chooses a member for each attacker first and issues commands afterwards, so attackers that share
// a target can share a command.
void order_attack_ai_attackers(
	const attack_ai_globals_data *g, const spatial_group *group, const int16_t *attackers, int16_t attacker_count)
{
	// The group was built at the last rebuild: drop members gone since.
	std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> members;
	int16_t member_count = 0;
	for (int16_t i = 0; i < group->member_count; ++i)
		if (get_monster_data_if_used(group->members[i])) members[size_t(member_count++)] = group->members[i];
	if (member_count == 0) return;

	std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> choices;
	for (int16_t a = 0; a < attacker_count; ++a)
	{
		// assign_attack_ai_unit checked these units in this same run, so they are fetched without
		// a test.
		const monster_data *attacker = get_monster_data(attackers[a]);
		world_point2d position = get_monster_position(attacker);
		int16_t choice = NONE;
		int64_t best = -1;
		for (int16_t m = 0; m < member_count; ++m)
		{
			const monster_data *member = get_monster_data(members[size_t(m)]);
			world_point2d at = get_monster_position(member);
			// One rank step weighs as much as 128 world units of distance. Beyond 10240 units
			// nearness is 0 and the matchup alone decides.
			int64_t value = int64_t(matchup(g, attacker, member)) + nearness(distance2d(&position, &at));
			if (best == -1 || value > best)
			{
				best = value;
				// An index into `members`, not a monster index; the loop below compares it with
				// `m`.
				choice = m;
			}
		}
		choices[size_t(a)] = choice;
	}

	const target_command_data data = {_target_spares_retaliating_flag};
	for (int16_t m = 0; m < member_count; ++m)
	{
		int16_t batch[ATTACK_AI_AGGRESSORS_PER_COMMAND];
		int16_t batch_count = 0;
		for (int16_t a = 0; a < attacker_count; ++a)
		{
			if (choices[size_t(a)] != m) continue;
			batch[batch_count++] = attackers[a];
			// Send a full batch before it can outgrow the array: 65 attackers on one member go out
			// as 30, 30 and 5.
			if (batch_count == ATTACK_AI_AGGRESSORS_PER_COMMAND)
			{
				issue_target_command(ATTACK_AI_ISSUER, &data, batch_count, batch, 1, &members[size_t(m)]);
				batch_count = 0;
			}
		}
		if (batch_count > 0) issue_target_command(ATTACK_AI_ISSUER, &data, batch_count, batch, 1, &members[size_t(m)]);
	}
}

void describe_attack_ai_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "attack_ai_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, attack_ai_module.hooks, teams_are_allied);
}

// The initializer exists for its side effect, registering the table during static initialization.
[[maybe_unused]] const bool attack_ai_hooks_described = register_hook_table(describe_attack_ai_hooks);
} // namespace

// The table is copied, so the caller's struct need not outlive the call. Null removes the hooks.
void install_attack_ai_hooks(const attack_ai_hooks *hooks)
{
	attack_ai_module.hooks = hooks ? *hooks : attack_ai_hooks{};
}

void initialize_attack_ai(void)
{
	// A repeated call keeps the existing block and its requests.
	if (attack_ai_module.globals) return;
	void *block = new_checked_pointer_here(int32_t(sizeof(attack_ai_globals_data)));
	if (!block)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for attack ai globals",
			int(sizeof(attack_ai_globals_data)));
		return;
	}
	// The empty parentheses zero the whole block, so group_count is 0 before the first run. The
	// two fields below need other starting values.
	attack_ai_module.globals = new (block) attack_ai_globals_data();
	attack_ai_module.globals->first_request = NO_LINK;
	attack_ai_module.globals->matchups_dirty = true;
}

void initialize_attack_ai_for_new_map(void)
{
	attack_ai_globals_data *g = globals();
	reset_attack_ai_requests();
	g->matchups_dirty = true;
}

// Nothing is released per map: the globals block stays, and initialize_attack_ai_for_new_map
// resets the requests.
void dispose_attack_ai_for_map(void)
{
}

// Drops requests and assignment entries together by rewinding the buffer; the bytes stay until new
// records overwrite them.
void reset_attack_ai_requests(void)
{
	attack_ai_globals_data *g = globals();
	g->first_request = NO_LINK;
	g->buffer_used = 0;
}

// Stores a copy of the units and parameters as one record. Ten units take 28 + 20 = 48 bytes. A
// request that does not fit is dropped whole, with a console line.
void add_attack_ai_request(const int16_t *units, int16_t count, const attack_ai_parameters *parameters)
{
	if (count < 1) return;
	attack_ai_globals_data *g = globals();
	int32_t size = SIZEOF_ATTACK_AI_REQUEST_HEADER + 2 * int32_t(count);
	if (g->buffer_used + size > ATTACK_AI_BUFFER_SIZE)
	{
		print_simulation_console_line(false, "### overwrote attack ai buffer");
		return;
	}
	int32_t request = g->buffer_used;
	std::memset(g->buffer + request, 0, size_t(size));
	write_at<int16_t>(g, request + REQUEST_COUNT_OFFSET, count);
	std::memcpy(g->buffer + request + REQUEST_PARAMETERS_OFFSET, parameters, sizeof(*parameters));
	// Requests chain newest first, so the latest one is served first in a run.
	write_at<int32_t>(g, request + REQUEST_NEXT_OFFSET, g->first_request);
	std::memcpy(g->buffer + request + SIZEOF_ATTACK_AI_REQUEST_HEADER, units, 2 * size_t(count));
	g->first_request = request;
	g->buffer_used += size;
}

void add_attack_ai_request_for_team(int16_t team_index)
{
	std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> units;
	int16_t count = 0;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		if (!monster || (monster->flags & _monster_is_inactive_flag)) continue;
		if (team_index != NONE && monster->team_index != team_index) continue;
		units[size_t(count++)] = i;
	}
	attack_ai_parameters parameters;
	initialize_attack_ai_parameters(&parameters);
	// A team without active units gives a count of 0, which the call ignores.
	add_attack_ai_request(units.data(), count, &parameters);
}

void run_attack_ai(void)
{
	attack_ai_globals_data *g = globals();
	if (g->matchups_dirty) rebuild_matchups(g);

	// The group list is made afresh in each run, with empty chains, so entries from an earlier run
	// are no longer reached.
	g->group_count = 0;
	for (const spatial_group *group = get_first_spatial_group();
		 group && g->group_count < int32_t(MAXIMUM_MONSTERS_PER_MAP); group = group->next)
	{
		g->group_list[size_t(g->group_count)] = group;
		g->groups[size_t(g->group_count)] = {0, 0, NO_LINK, 0};
		g->group_count += 1;
	}

	for (int32_t request = g->first_request; request != NO_LINK;
		 request = read_at<int32_t>(g, request + REQUEST_NEXT_OFFSET))
	{
		int16_t count = read_at<int16_t>(g, request + REQUEST_COUNT_OFFSET);
		attack_ai_parameters parameters;
		std::memcpy(&parameters, g->buffer + request + REQUEST_PARAMETERS_OFFSET, sizeof(parameters));
		// Assignment entries are appended while the requests are walked. The buffer never moves
		// and links are offsets, so the walk is not disturbed.
		for (int16_t i = 0; i < count; ++i)
			assign_attack_ai_unit(
				g, read_at<int16_t>(g, request + SIZEOF_ATTACK_AI_REQUEST_HEADER + 2 * i), &parameters);
	}

	// Orders wait until every request is assigned, so each group is handled once with its
	// attackers gathered from all requests.
	for (int32_t i = 0; i < g->group_count; ++i)
	{
		std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> attackers;
		int16_t count = 0;
		for (int32_t entry = g->groups[size_t(i)].first_assignment;
			 entry != NO_LINK && count < int16_t(MAXIMUM_MONSTERS_PER_MAP);
			 entry = read_at<int32_t>(g, entry + ASSIGNMENT_NEXT_OFFSET))
		{
			int16_t unit = read_at<int16_t>(g, entry + ASSIGNMENT_UNIT_OFFSET);
			// One unit named by two requests is sent once.
			if (std::find(attackers.begin(), attackers.begin() + count, unit) == attackers.begin() + count)
				attackers[size_t(count++)] = unit;
		}
		if (count > 0) order_attack_ai_attackers(g, g->group_list[size_t(i)], attackers.data(), count);
	}
}

void get_attack_ai_group_assignment(const spatial_group *group, int32_t *assigned_strength, int32_t *ratio)
{
	*assigned_strength = *ratio = 0;
	// Reads the pointer directly instead of through globals(), so a call before initialization
	// yields zeros rather than an assertion.
	const attack_ai_globals_data *g = attack_ai_module.globals;
	if (!g) return;
	for (int32_t i = 0; i < g->group_count; ++i)
		if (g->group_list[size_t(i)] == group)
		{
			*assigned_strength = g->groups[size_t(i)].assigned_strength;
			*ratio = g->groups[size_t(i)].ratio;
			return;
		}
}

void describe_attack_ai_requests(char *text, size_t size)
{
	if (!text || size == 0) return;
	const attack_ai_globals_data *g = globals();
	size_t length = strnlen(text, size);
	// No NUL within `size` means there is no end to append at, so the text is left as it is.
	if (length == size) return;
	for (int32_t request = g->first_request; request != NO_LINK;
		 request = read_at<int32_t>(g, request + REQUEST_NEXT_OFFSET))
	{
		attack_ai_parameters parameters;
		std::memcpy(&parameters, g->buffer + request + REQUEST_PARAMETERS_OFFSET, sizeof(parameters));
		char line[128];
		// Positions and the radius are divided by 512 for display: a radius of 768 prints as 1.50.
		int written = std::snprintf(line, sizeof(line), "#%d units @(%3.2f,%3.2f) r==%3.2f\r",
			int(read_at<int16_t>(g, request + REQUEST_COUNT_OFFSET)), double(parameters.x) / 512,
			double(parameters.y) / 512, double(parameters.radius) / 512);
		// The extra byte is the NUL. The first line that does not fit ends the listing, and the
		// text stays terminated after the last whole line.
		if (written < 0 || length + size_t(written) + 1 > size) return;
		std::memcpy(text + length, line, size_t(written) + 1);
		length += size_t(written);
	}
}

// With the area limit off, the zero centre and radius are not consulted.
void initialize_attack_ai_parameters(attack_ai_parameters *parameters)
{
	*parameters = {};
	parameters->flags = _attack_ai_no_area_limit_flag;
}

void read_attack_ai_parameters(attack_ai_parameters *parameters, int16_t action_index)
{
	initialize_attack_ai_parameters(parameters);
	if (action_index == NONE || !get_map_action_if_used(action_index)) return;
	int32_t radius = 0;
	if (get_map_action_long_parameter(action_index, RADIUS_FIELD, _parameter_world_distance, &radius, 0))
	{
		parameters->radius = radius;
		// A radius alone turns the area limit on. The centre stays at 0, 0 here, as only the
		// radius is read from the action.
		parameters->flags &= ~_attack_ai_no_area_limit_flag;
	}
}

// After a run this includes the assignment entries as well as the requests.
int32_t get_attack_ai_buffer_used(void)
{
	return globals()->buffer_used;
}

int32_t get_attack_ai_request_count(void)
{
	const attack_ai_globals_data *g = globals();
	int32_t count = 0;
	for (int32_t request = g->first_request; request != NO_LINK;
		 request = read_at<int32_t>(g, request + REQUEST_NEXT_OFFSET))
		count += 1;
	return count;
}

// Rebuilds a stale table first, so the answer does not depend on a run having taken place.
int32_t get_attack_ai_matchup(int16_t attacker_type, int16_t target_type)
{
	attack_ai_globals_data *g = globals();
	if (g->matchups_dirty) rebuild_matchups(g);
	if (attacker_type < 0 || attacker_type >= MAXIMUM_ATTACK_AI_UNIT_TYPES || target_type < 0 ||
		target_type >= MAXIMUM_ATTACK_AI_UNIT_TYPES)
		return 0;
	return g->matchups[attacker_type][target_type];
}
