/*
 * Reads and writes single bits of an entry's two flag words; both functions check the number first
 * because it picks the word: flag 37 is bit 5 of word 1.
 */
#include "engine/services/action_flags.h"

#include "cseries/assertions.h"

namespace
{
void check_action_flag(int16_t flag)
{
	vassert(flag >= 0 && flag < NUMBER_OF_ACTION_FLAGS, "flag>=0 && flag<NUMBER_OF_ACTION_FLAGS");
}
}

bool test_action_flag(const action_queue_entry *entry, int16_t flag)
{
	check_action_flag(flag);
	return (entry->action_flags[flag / 32] >> (flag % 32)) & 1u;
}

void set_action_flag(action_queue_entry *entry, int16_t flag, bool set)
{
	check_action_flag(flag);
	uint32_t bit = 1u << (flag % 32);
	if (set)
		entry->action_flags[flag / 32] |= bit;
	else
		entry->action_flags[flag / 32] &= ~bit;
}
