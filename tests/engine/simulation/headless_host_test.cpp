// The headless host: the same map and record give the same checksums run after
// run, a stored new-game record plays as the built-in one, the checksum moves
// as the world does, and a script plays the same twice and refuses a line that
// does not parse.
#include <algorithm>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/platform_files.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/lifecycle/recording_bytes.h"
#include "engine/lifecycle/vorn.h"
#include "game_host.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "test_support.h"
#include "sample_data_folder.h"

namespace
{
class HeadlessHost : public testing::Test
{
  protected:
	void SetUp() override
	{
		folder = std::filesystem::current_path() / "host-sample";
		std::string output;
		ASSERT_TRUE(write_sample_data_folder(folder, &output)) << output;
	}

	// The host's output lines, and its exit code.
	int run(const std::vector<std::string> &arguments, std::string *output, int time_limit_seconds = 0,
		const std::vector<std::string> &in_front = {})
	{
		std::string path = (std::filesystem::current_path() / ("host-" + std::to_string(++runs) + ".txt")).string();
		child_options options;
		options.output_file = path;
		options.output_too = true;
		options.time_limit_seconds = time_limit_seconds;
		std::vector<std::string> all = in_front;
		all.push_back(folder.string());
		all.push_back(map);
		all.insert(all.end(), arguments.begin(), arguments.end());
		std::string program = program_beside_tests(host.c_str());
		if (!in_front.empty())
		{
			// The first word in front is the program that starts the host.
			program = in_front[0];
			all.insert(all.begin() + std::ptrdiff_t(in_front.size()), program_beside_tests(host.c_str()));
			all.erase(all.begin());
		}
		int code = run_child_process(program, all, options);
		*output = read_whole_file(path.c_str());
		return code;
	}

	static std::vector<std::string> checksum_lines(const std::string &output)
	{
		std::vector<std::string> lines;
		std::istringstream stream(output);
		for (std::string line; std::getline(stream, line);)
			if (line.rfind("tick ", 0) == 0) lines.push_back(line);
		return lines;
	}

	std::filesystem::path folder;
	int runs = 0;
	// The program run: the headless host, or the frame host that draws.
	std::string host = "headless_host";
	// The map it plays.
	std::string map = SAMPLE_MAP_NAME;
};

TEST_F(HeadlessHost, TwoRunsGiveTheSameChecksumsEvery170Ticks)
{
	for (const char *units : {"0", "100"})
	{
		std::string first, second;
		ASSERT_EQ(run({"520", "--units", units}, &first), 0) << first;
		ASSERT_EQ(run({"520", "--units", units}, &second), 0) << second;
		std::vector<std::string> lines = checksum_lines(first);
		ASSERT_EQ(lines.size(), 3u) << first; // 170, 340, 510
		EXPECT_EQ(lines[0].rfind("tick 170 checksum ", 0), 0u) << lines[0];
		EXPECT_EQ(lines.back().rfind("tick 510 checksum ", 0), 0u) << lines.back();
		EXPECT_EQ(lines, checksum_lines(second)) << units << " units";
		// The world changes from one check to the next (the clock at least).
		for (size_t i = 1; i < lines.size(); ++i)
			EXPECT_NE(lines[i].substr(lines[i].size() - 8), lines[i - 1].substr(lines[i - 1].size() - 8));
	}
	std::string with_units, without;
	ASSERT_EQ(run({"400", "--units", "100"}, &with_units), 0);
	ASSERT_EQ(run({"400"}, &without), 0);
	EXPECT_NE(checksum_lines(with_units), checksum_lines(without));
	EXPECT_NE(with_units.find("7 units placed by the map, 100 added"), std::string::npos) << with_units;
}

TEST_F(HeadlessHost, DrawingFramesLeavesTheChecksumsAsTheyAre)
{
	// The sample map rains and throws sparks: every frame the frame host draws
	// moves them and draws from the local generator, and none of that is game
	// state, so the headless host, which draws nothing, agrees with it.
	std::string drawn, undrawn;
	host = "frame_host";
	ASSERT_EQ(run({"200", "--checksums", "64"}, &drawn), 0) << drawn;
	host = "headless_host";
	ASSERT_EQ(run({"200", "--checksums", "64"}, &undrawn), 0) << undrawn;
	std::vector<std::string> lines = checksum_lines(drawn);
	ASSERT_EQ(lines.size(), 3u) << drawn;
	EXPECT_EQ(lines, checksum_lines(undrawn));
	EXPECT_EQ(undrawn.find("drawn: "), std::string::npos) << undrawn;
	int groups = 0, projectiles = 0, particles = 0;
	size_t at = drawn.find("drawn: ");
	ASSERT_NE(at, std::string::npos) << drawn;
	ASSERT_EQ(
		std::sscanf(drawn.c_str() + at, "drawn: %d local projectile groups, %d local projectiles, %d weather particles",
			&groups, &projectiles, &particles),
		3);
	EXPECT_GE(groups, 2); // the sparks and the splashes
	EXPECT_GT(projectiles, 0);
	EXPECT_GT(particles, 0);
}

// The scripted map plays to its victory the same with the renderer (the frame
// host) as without it (the headless host), checksum for checksum at every
// pass of its script: what the game reads of the map, its water among it, is
// the map's own.
TEST_F(HeadlessHost, TheScriptedMapPlaysTheSameWithTheRendererAsWithout)
{
	map = SAMPLE_SCRIPTED_MAP_NAME;
	std::string drawn, undrawn;
	host = "frame_host";
	ASSERT_EQ(run({"3000", "--checksums", "32"}, &drawn), 0) << drawn;
	host = "headless_host";
	ASSERT_EQ(run({"3000", "--checksums", "32"}, &undrawn), 0) << undrawn;
	auto game_lines = [](const std::string &output)
	{
		std::vector<std::string> lines;
		std::istringstream stream(output);
		for (std::string line; std::getline(stream, line);)
			if (line.rfind("drawn: ", 0) != 0) lines.push_back(line);
		return lines;
	};
	const std::vector<std::string> lines = game_lines(undrawn);
	ASSERT_GT(checksum_lines(undrawn).size(), 2u) << undrawn;
	EXPECT_EQ(lines.back().rfind("victory of team 0 (light) at tick ", 0), 0u) << undrawn;
	EXPECT_EQ(game_lines(drawn), lines);
}

TEST_F(HeadlessHost, AStoredRecordPlaysAsTheBuiltInOneAndAnotherSeedDiffers)
{
	new_game_data record;
	fill_game_host_new_game_data(&record, subgroup_tag_from_name(SAMPLE_MAP_NAME));
	auto store = [&](const new_game_data &native, const char *name)
	{
		new_game_data stored = native;
		byte_swap_new_game_data(&stored);
		std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(&stored), sizeof(stored));
		return (std::filesystem::current_path() / name).string();
	};
	std::string built_in, from_file, other_seed;
	ASSERT_EQ(run({"400"}, &built_in), 0) << built_in;
	ASSERT_EQ(run({"400", "--new-game", store(record, "record")}, &from_file), 0) << from_file;
	EXPECT_EQ(checksum_lines(built_in), checksum_lines(from_file));
	record.parameters.random_seed ^= 0x1111;
	ASSERT_EQ(run({"400", "--new-game", store(record, "other")}, &other_seed), 0) << other_seed;
	EXPECT_NE(checksum_lines(built_in), checksum_lines(other_seed));

	// A record of the wrong size, or one the engine refuses, is not played.
	std::ofstream("short", std::ios::binary) << "not a record";
	std::string refused;
	EXPECT_EQ(run({"400", "--new-game", (std::filesystem::current_path() / "short").string()}, &refused), 1);
	EXPECT_NE(refused.find("is not 2556 bytes long"), std::string::npos) << refused;
	record.parameters.difficulty_level = 9;
	EXPECT_EQ(run({"400", "--new-game", store(record, "bad")}, &refused), 1);
	EXPECT_NE(refused.find("difficulty level 9"), std::string::npos) << refused;
}

TEST_F(HeadlessHost, AReplayWhoseSeedsWereChangedEndsOutOfSyncWithExitCode3)
{
	std::string recorded, replayed, changed;
	ASSERT_EQ(run({"600", "--record", "kept"}, &recorded), 0) << recorded;
	ASSERT_EQ(run({"600", "--replay", "kept"}, &replayed), 0) << replayed;
	ASSERT_EQ(checksum_lines(recorded).size(), 3u) << recorded;
	EXPECT_EQ(checksum_lines(replayed), checksum_lines(recorded));

	// The kept recording's synchronisation seeds changed in the folder's own
	// tag store, as a damaged copy would have them.
	const std::filesystem::path here = std::filesystem::current_path();
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	tag_index kept = find_recording_tag(RECORDING_TAG_GROUP, "kept");
	ASSERT_NE(kept, NONE);
	std::vector<uint8_t> bytes(size_t(tag_file_get_size(kept)));
	ASSERT_TRUE(tag_file_read(kept, 0, int32_t(bytes.size()), bytes.data()));
	ASSERT_GT(change_recorded_sync_seeds(bytes), 0);
	ASSERT_TRUE(tag_file_replace_data(&kept, RECORDING_VERSION, int32_t(bytes.size()), bytes.data()));
	tag_files_close();
	std::filesystem::current_path(here);

	EXPECT_EQ(run({"600", "--replay", "kept"}, &changed), 3) << changed;
	EXPECT_NE(changed.find("out of sync at tick "), std::string::npos) << changed;
	EXPECT_NE(changed.find("random seeds"), std::string::npos) << changed;
	EXPECT_LT(checksum_lines(changed).size(), checksum_lines(recorded).size()) << changed;
}

TEST_F(HeadlessHost, AScriptPlaysItsCommandsAndALineThatDoesNotParseIsRefused)
{
	std::ofstream("empty.txt") << "# no commands\n\n   \n";
	std::ofstream("commands.txt") << "# a comment\n10 0 chat text=hello there\n12 0 move units=1 waypoints=100\n";
	std::ofstream("orders.txt") << "5 0 general type=stop units=1,2,3\n3 1 chat flags=1 text=hi\n";
	std::string output, again;
	EXPECT_EQ(run({"170", "--script", (std::filesystem::current_path() / "empty.txt").string()}, &output), 0);
	EXPECT_EQ(checksum_lines(output).size(), 1u) << output;
	EXPECT_EQ(run({"170", "--script", (std::filesystem::current_path() / "commands.txt").string()}, &output), 1);
	EXPECT_NE(output.find("commands.txt:3: waypoints must be x:y points joined by ','"), std::string::npos) << output;
	EXPECT_EQ(run({"340", "--script", (std::filesystem::current_path() / "orders.txt").string()}, &output), 0)
		<< output;
	EXPECT_EQ(run({"340", "--script", (std::filesystem::current_path() / "orders.txt").string()}, &again), 0);
	EXPECT_EQ(checksum_lines(output).size(), 2u) << output;
	EXPECT_EQ(checksum_lines(output), checksum_lines(again));
}

// The host plays the map's script: with its lines shown, the sample's
// initially active 'wait' action, whose procedure no table holds, triggers
// at the second update and executes as a failure.
TEST_F(HeadlessHost, TheMapsScriptRunsAndItsLinesAreShownOnRequest)
{
	std::string shown, quiet;
	EXPECT_EQ(run({"100", "--actions", "1"}, &shown), 0) << shown;
	EXPECT_NE(shown.find("action: ### map action \u2018watch the lake\u2019 couldn't locate action tag 'wait'."),
		std::string::npos)
		<< shown;
	EXPECT_EQ(run({"100"}, &quiet), 0) << quiet;
	EXPECT_EQ(quiet.find("action: "), std::string::npos) << quiet;
}

// A second copy is turned away before it opens the log: the running copy's
// log stays as it was.
TEST_F(HeadlessHost, ACopyTurnedAwayLeavesTheRunningCopysLogAlone)
{
	const std::string log = (folder / "vorn_log.txt").string();
	std::ofstream(log) << "the running copy's log\n";
	platform_file *held = nullptr;
	ASSERT_EQ(platform_hold_lock_file((folder / "local" / "vorn2").string().c_str(), &held), _platform_error_none);
	std::string output;
	EXPECT_NE(run({"170"}, &output), 0) << output;
	platform_release_lock_file(held, (folder / "local" / "vorn2").string().c_str());
	EXPECT_NE(output.find("is already running"), std::string::npos) << output;
	EXPECT_EQ(read_whole_file(log.c_str()), "the running copy's log\n");
	EXPECT_TRUE(checksum_lines(output).empty()) << output;
}

// Without a log the run could tell nothing of what it met: the host says so
// and stops. (A folder in the log's place fails even for the superuser.)
TEST_F(HeadlessHost, AFolderWhereTheLogCannotBeWrittenStopsTheHost)
{
	std::filesystem::remove(folder / "vorn_log.txt");
	std::filesystem::create_directory(folder / "vorn_log.txt");
	std::string output;
	EXPECT_EQ(run({"170"}, &output), 1) << output;
	EXPECT_NE(
		output.find("headless_host: can't write the log vorn_log.txt in '" + folder.string() + "': Is a directory"),
		std::string::npos)
		<< output;
	EXPECT_TRUE(checksum_lines(output).empty()) << output;
}

// A copy that may not create the single-instance file in "local" says that
// it may not, not that the file is missing.
TEST_F(HeadlessHost, ALockFileTheUserMayNotCreateIsRefusedWithThatReason)
{
	const char *const setpriv = "/usr/bin/setpriv";
	if (geteuid() != 0 || access(setpriv, X_OK) != 0) GTEST_SKIP() << "needs the superuser and setpriv";
	// Anyone may reach and read the folder; only its owner may write "local".
	for (std::filesystem::path up = folder; up != up.parent_path() && up != std::filesystem::temp_directory_path();
		 up = up.parent_path())
		std::filesystem::permissions(up, std::filesystem::perms(0755));
	std::filesystem::permissions(folder / "local", std::filesystem::perms(0755));
	std::string output;
	EXPECT_NE(run({"170"}, &output, 60, {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"}), 0) << output;
	EXPECT_NE(output.find("could not create or lock the file 'local\\vorn2'"), std::string::npos) << output;
	EXPECT_NE(output.find("(access denied)"), std::string::npos) << output;
	EXPECT_EQ(output.find("does not exist"), std::string::npos) << output;
}

// A map holds at most 400 units: a larger count is refused at once, and the
// largest is filled up to what fits.
TEST_F(HeadlessHost, UnitCountsAreBoundedByWhatAMapHolds)
{
	const struct
	{
		const char *units;
		int code;
		const char *said;
	} cases[] = {
		{"2147483647", 2, "--units takes a number of 0..400 (a map holds at most 400 units), not '2147483647'"},
		{"401", 2, "--units takes a number of 0..400"},
		{"12x", 2, "--units takes a number of 0..400"},
		{"400", 0, "7 units placed by the map, 393 added"},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.units);
		std::string output;
		EXPECT_EQ(run({"10", "--units", c.units}, &output, 120), c.code) << output;
		EXPECT_NE(output.find(c.said), std::string::npos) << output;
	}
}
}

namespace
{
// The symbol names a program holds in its symbol table.
// The program's bytes, read in one piece: the sanitized programs are large, and
// a byte at a time through a stream iterator takes many seconds.
std::string program_bytes(const std::string &program)
{
	std::ifstream file(program, std::ios::binary | std::ios::ate);
	std::string bytes(size_t(std::max<std::streamoff>(file.tellg(), 0)), '\0');
	file.seekg(0);
	file.read(bytes.data(), std::streamsize(bytes.size()));
	if (!file) bytes.clear();
	return bytes;
}

bool program_holds_symbol(const std::string &bytes, const std::string &symbol)
{
	// A name in the string table ends with its terminating zero.
	return bytes.find(symbol + '\0') != std::string::npos;
}
} // namespace

// The headless host is what a server or a replay checker runs: it links
// neither the renderer nor the world drawing (the build refuses them), while
// the frame host, which draws, holds both. The frame host is the check that
// the names are looked for where they would be.
TEST(HeadlessHostProgram, LinksNeitherTheRendererNorTheWorldDrawing)
{
	const struct
	{
		const char *symbol;
		const char *part;
	} drawing_symbols[] = {
		{"_Z11render_viewP9view_data", "the scene renderer"},
		{"_Z18rasterize_surfacesP9view_dataP12surface_list", "the software rasterizer"},
		{"_Z27install_world_drawing_hooksv", "the world drawing"},
		{"_Z22install_engine_drawingv", "the drawing side's wiring"},
	};
	const std::string headless = program_beside_tests("headless_host");
	const std::string frame = program_beside_tests("frame_host");
	ASSERT_TRUE(std::filesystem::exists(headless));
	ASSERT_TRUE(std::filesystem::exists(frame));
	const std::string frame_bytes = program_bytes(frame);
	const std::string headless_bytes = program_bytes(headless);
	ASSERT_FALSE(frame_bytes.empty());
	ASSERT_FALSE(headless_bytes.empty());
	for (const auto &one : drawing_symbols)
	{
		SCOPED_TRACE(one.part);
		EXPECT_TRUE(program_holds_symbol(frame_bytes, one.symbol)) << one.symbol;
		EXPECT_FALSE(program_holds_symbol(headless_bytes, one.symbol)) << one.symbol;
	}
	// The game itself is in both.
	EXPECT_TRUE(program_holds_symbol(headless_bytes, "_Z15initialize_vornv"));
}
