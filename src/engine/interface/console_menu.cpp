#include "engine/interface/console_menu.h"

#include "cseries/assertions.h"
#include "engine/services/simulation_services.h"

namespace
{
struct menu_globals_data
{
	bool allocated = false;
	int32_t initialized = 0;
	int16_t kind = _console_menu_none;
};

menu_globals_data menu_globals;

void check_menu(void)
{
	vassert(menu_globals.allocated && menu_globals.initialized, "menu_globals && menu_globals->initialized");
}
}

void initialize_console_menu(void)
{
	menu_globals.allocated = true;
	menu_globals.initialized = 0;
}

void initialize_console_menu_for_new_map(void)
{
	vassert(menu_globals.allocated && !menu_globals.initialized, "menu_globals && !menu_globals->initialized");
	menu_globals.initialized = 1;
	menu_globals.kind = _console_menu_none;
}

void dispose_console_menu_for_map(void)
{
	menu_globals.initialized = 0;
}

void set_console_menu(int16_t kind)
{
	check_menu();
	assertion(kind >= _console_menu_none && kind <= _console_menu_teams);
	menu_globals.kind = kind;
}

int16_t get_console_menu(void)
{
	check_menu();
	return menu_globals.kind;
}

void draw_console_menu(bitmap_definition *)
{
	if (!menu_globals.initialized || menu_globals.kind == _console_menu_none) return;
	// The rows list the players of the local team or the other teams; the
	// players and teams are not kept yet, so there are no rows to draw.
	if (get_local_team_index() == NONE) return;
}
