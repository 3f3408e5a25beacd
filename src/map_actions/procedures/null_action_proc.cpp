/*
 * Returns no result flags, so running it reports neither success nor finish.
 */
#include "map_actions/procedures/null_action_proc.h"

int32_t null_action_proc(int16_t)
{
	return 0;
}
