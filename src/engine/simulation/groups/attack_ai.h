// The attack AI: scripts ask for units to attack (around a point, within a
// radius, or anywhere), and once per map-action update the AI spreads those
// units over the spatial groups of the hostile teams, weighing the strength
// already sent against each group's own, then gives every attacker the best
// member of its group and issues the target commands.
//
// Requests and the groups' assignment entries are packed one after another in
// one fixed buffer (no allocation per run); links inside it are 32-bit buffer
// offsets, so the buffer holds as many records as the stored sizes promise on
// every platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

enum
{
	ATTACK_AI_BUFFER_SIZE = 8192,
	// A request is this header followed by its 16-bit unit indices.
	SIZEOF_ATTACK_AI_REQUEST_HEADER = 28,
	SIZEOF_ATTACK_AI_ASSIGNMENT = 8,
	MAXIMUM_ATTACK_AI_UNIT_TYPES = 32,
	// The issuer of the AI's target commands (executed at once).
	ATTACK_AI_ISSUER = -2,
	// A unit this near a group's edge (or a member) scores the most.
	ATTACK_AI_NEAR_DISTANCE = 10240,
	// The largest batch of aggressors one target command carries.
	ATTACK_AI_AGGRESSORS_PER_COMMAND = 30
};

// `attack_ai_parameters` flags.
enum : int32_t
{
	_attack_ai_no_area_limit_flag = 0x1
};

struct spatial_group;

struct attack_ai_parameters
{
	int32_t flags;
	int32_t x, y; // centre of the area
	int32_t radius; // world units
};
static_assert(sizeof(attack_ai_parameters) == 16);

// What the AI needs of modules built elsewhere: whether two teams are allied.
// Without it a team is allied only with itself.
struct attack_ai_hooks
{
	bool (*teams_are_allied)(int16_t team_a, int16_t team_b);
};
void install_attack_ai_hooks(const attack_ai_hooks *hooks);

// Lifecycle.
void initialize_attack_ai(void);
void initialize_attack_ai_for_new_map(void);
void dispose_attack_ai_for_map(void);

void reset_attack_ai_requests(void);
void add_attack_ai_request(const int16_t *units, int16_t count, const attack_ai_parameters *parameters);
// Every active unit of the team (of every team with NONE), default parameters.
void add_attack_ai_request_for_team(int16_t team_index);
void run_attack_ai(void);

// The strength the last run sent against the group and its ratio to the
// group's own (16.16); both 0 for a group that run did not see.
void get_attack_ai_group_assignment(const spatial_group *group, int32_t *assigned_strength, int32_t *ratio);
// One line per request, newest first, appended to the text within `size`
// bytes in all (a line that does not fit whole is left out).
void describe_attack_ai_requests(char *text, size_t size);

void initialize_attack_ai_parameters(attack_ai_parameters *parameters);
// The defaults, then the radius of the action's 'radi' parameter (NONE: none).
void read_attack_ai_parameters(attack_ai_parameters *parameters, int16_t action_index);

// What the tests and the benchmark read back.
int32_t get_attack_ai_buffer_used(void);
int32_t get_attack_ai_request_count(void);
int32_t get_attack_ai_matchup(int16_t attacker_type, int16_t target_type);
