#include "engine/data/game_data.h"

#include <new>

#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"

namespace
{
struct game_data_globals_data
{
	game_data *game = nullptr;
};

game_data_globals_data game_data_globals;
}

void initialize_game_data(void)
{
	if (!game_data_globals.game)
	{
		void *memory = new_checked_pointer_here(int32_t(sizeof(game_data)));
		if (!memory)
			report_error_here(
				_error_out_of_memory, "couldn't allocate #%d bytes for game_data.", int(sizeof(game_data)));
		game_data_globals.game = new (memory) game_data{};
	}
	else
	{
		game_data_globals.game->~game_data();
		new (game_data_globals.game) game_data{};
	}
	game_data_globals.game->front_end_state = -1;
}

game_data *get_game_data(void)
{
	return game_data_globals.game;
}

void increment_local_time(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	if (data->flags.load(std::memory_order_relaxed) & _game_local_time_frozen_flag) return;
	// One read-modify-write, so that a reset by the main thread is never undone
	// by a stale store from this thread; the add wraps like the 32-bit counter.
	data->local_time.fetch_add(1, std::memory_order_relaxed);
}
