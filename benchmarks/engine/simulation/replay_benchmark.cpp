// Replaying: the scripted battle recorded once to its end (its records are
// the clock's synchronisation and the script's work is redone on playback),
// then played back from its recording again and again, each time from the
// map's start, until 100,000 ticks have been replayed. A replay runs the
// whole game tick, with every block of the recording read and checked on
// its way into the incoming queue; "times_real_time" compares it with the
// game's 30 ticks a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/data/game_data.h"
#include "engine/lifecycle/recording.h"
#include "game_host.h"
#include "sample_game_folder.h"

namespace
{
constexpr const char *REPLAY_BENCHMARK_RECORDING = "benchmark battle";
// Past the battle's end: the recording holds the whole battle.
constexpr int32_t REPLAY_BENCHMARK_RECORDED_TICKS = 12000;
constexpr int64_t REPLAY_BENCHMARK_TICKS = 100000;
constexpr double TICKS_PER_SECOND = 30.0;

int32_t record_scripted_battle(void)
{
	static int32_t length = 0;
	if (length > 0) return length;
	tag battle_map;
	benchmark_sample_map(&battle_map);
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, battle_map);
	std::string reason;
	if (!start_game_host(&new_game) || !start_game_host_recording(&reason)) std::abort();
	run_game_host_ticks(REPLAY_BENCHMARK_RECORDED_TICKS, nullptr);
	length = get_game_data()->game_time;
	if (!keep_game_host_recording(REPLAY_BENCHMARK_RECORDING, &reason)) std::abort();
	stop_game_host();
	return length;
}

void BM_ReplayScriptedBattle(benchmark::State &state)
{
	const int32_t length = record_scripted_battle();
	int64_t replayed = 0, replays = 0;
	for (auto _ : state)
	{
		while (replayed < REPLAY_BENCHMARK_TICKS)
		{
			new_game_data new_game;
			std::string reason;
			if (!open_game_host_playback(REPLAY_BENCHMARK_RECORDING, false, &new_game, &reason) ||
				!start_game_host(&new_game))
				std::abort();
			begin_game_host_playback();
			const int32_t wanted = int32_t(std::min<int64_t>(length, REPLAY_BENCHMARK_TICKS - replayed));
			run_game_host_ticks(wanted, nullptr);
			// A replay that stopped early measures nothing.
			if (recording_playback_failed() || get_game_data()->game_time < wanted) std::abort();
			replayed += get_game_data()->game_time;
			replays += 1;
			stop_recording();
			stop_game_host();
		}
	}
	state.counters["ticks"] = double(replayed);
	state.counters["replays"] = double(replays);
	state.counters["ticks_per_second"] = benchmark::Counter(double(replayed), benchmark::Counter::kIsRate);
	state.counters["times_real_time"] =
		benchmark::Counter(double(replayed) / TICKS_PER_SECOND, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayScriptedBattle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
