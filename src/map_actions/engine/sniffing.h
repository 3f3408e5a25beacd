// The command sniffer: lets a map action (a tutorial lesson) wait for the
// local player to do one thing, press a group of controls or give one kind of
// unit command. While a sniff is armed every input snapshot and every
// outgoing local command is looked at: the expected one tells the action it
// succeeded, any other is swallowed (the snapshot blanked, the command
// dropped), and at most once per reminder delay the action's error lists run
// to remind the player. One sniff is armed at a time.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct action_queue_entry;
struct command_header;

// `sniff_definition` and `sniffing_globals` flags.
enum : int32_t
{
	_sniff_clears_after_match_flag = 0x1,
	_sniff_reminds_after_match_flag = 0x2,
	_sniff_matched_flag = 0x4, // run time: the action has been told
	_sniff_reminders_on_flag = 0x8 // run time
};

enum : int16_t
{
	_sniff_disarmed = 0,
	_sniff_overhead_map_query = 1,
	FIRST_INPUT_SNIFF_TYPE = 50,
	LAST_INPUT_SNIFF_TYPE = 55,
	FIRST_COMMAND_SNIFF_TYPE = 100,
	LAST_COMMAND_SNIFF_TYPE = 162,
	// The overhead map control.
	OVERHEAD_MAP_ACTION_FLAG = 30
};

struct sniff_definition
{
	int32_t flags;
	int16_t action_identifier;
	int16_t type;
	int32_t first_reminder_delay;
	int32_t reminder_delay;
	int32_t reminder_delay_delta;
};
static_assert(sizeof(sniff_definition) == 20);

void initialize_sniffing(void);
void dispose_sniffing(void);
// Disarms (each new map starts without a sniff).
void stop_sniff(void);
// Type 1 answers whether the overhead map is open and changes nothing; any
// other type replaces the armed sniff (type 0 disarms) and answers 0.
int32_t start_sniff(const sniff_definition *definition);
int16_t get_sniff_type(void);
// Each input snapshot, before the overhead map and the interface see it; a
// swallowed one is blanked.
void sniff_player_input(action_queue_entry *entry);
// Each outgoing local command before it is queued: false drops it. The
// caller's record is never changed.
bool sniff_command(const command_header *command);

// Whether the overhead map is open, asked of the game's interface; without
// it the map is taken as closed.
typedef bool (*sniffing_overhead_map_query)(void);
void install_sniffing_overhead_map_query(sniffing_overhead_map_query query);
