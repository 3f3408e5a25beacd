/*
 * Reports success on each execution, reading no parameters and keeping no state.
 */
#include "map_actions/procedures/succeed_action_proc.h"

#include "map_actions/engine/map_action_engine.h"

int32_t succeed_action_proc(int16_t)
{
	return _map_action_execution_succeeded_flag;
}
