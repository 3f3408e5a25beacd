/*
 * Keeps the last team index it was given, starting at NONE, so an early reader finds no local
 * team.
 */
#include "engine/services/simulation_services.h"

#include "cseries/cseries.h"

namespace
{
struct simulation_services_globals
{
	int16_t local_team_index = int16_t(NONE);
};

simulation_services_globals simulation_services;
}

int16_t get_local_team_index(void)
{
	return simulation_services.local_team_index;
}

void set_local_team_index(int16_t team_index)
{
	simulation_services.local_team_index = team_index;
}
