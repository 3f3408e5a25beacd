// The single-instance check: a second copy turned away leaves the running
// copy's log and map alone (it runs before the log is created and before the
// store is read), and a lock file that cannot be made is told apart from a
// running copy, with the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/mesh.h"
#include "platform/platform_message_box.h"
#include "render/render.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "test_support.h"

namespace
{
const char *const OUTPUT_NAME = "second copy output.txt";

struct spawned
{
	int exit_code;
	std::string output;
};

// Starts the program in the folder with the extra environment, its standard
// output and error going to a file beside the folder; waits for it.
spawned run_in_folder(const std::string &program, const std::vector<std::string> &arguments,
	const std::filesystem::path &folder, const std::vector<std::string> &settings)
{
	child_options options;
	options.settings = settings;
	options.dropped_prefix = "SCARWICK_INSTANCE_";
	options.output_file = (folder.parent_path() / OUTPUT_NAME).string();
	options.output_too = true;
	options.folder = folder.string();
	spawned result;
	result.exit_code = run_child_process(program, arguments, options);
	result.output = read_whole_file(options.output_file.c_str());
	return result;
}

// The editor, built beside the tests.
std::string editor_program(void)
{
	return program_beside_tests("scarwick");
}

// Every file under the folder: its inode, size and time of last change.
std::map<std::string, std::string> folder_state(const std::filesystem::path &folder)
{
	std::map<std::string, std::string> state;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
	{
		struct stat status;
		if (lstat(entry.path().c_str(), &status) != 0) continue;
		state[std::filesystem::relative(entry.path(), folder).string()] = std::to_string(status.st_ino) + " " +
			std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
			std::to_string(status.st_mtim.tv_nsec);
	}
	return state;
}

// Watches every folder under the folder for any use of what is in it.
class folder_watch
{
  public:
	explicit folder_watch(const std::filesystem::path &folder)
	{
		// The folders are listed before the watch begins: listing them is a use.
		std::vector<std::filesystem::path> listed = {folder};
		for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
			if (entry.is_directory()) listed.push_back(entry.path());
		descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		for (const std::filesystem::path &path : listed)
			add(path, path == folder ? "." : std::filesystem::relative(path, folder).string());
	}
	~folder_watch()
	{
		if (descriptor >= 0) close(descriptor);
	}

	bool watching(void) const
	{
		return descriptor >= 0 && !folders.empty();
	}

	// "folder/name what" for each event so far.
	std::vector<std::string> events(void)
	{
		std::vector<std::string> seen;
		alignas(inotify_event) char buffer[64 * 1024];
		for (;;)
		{
			ssize_t length = read(descriptor, buffer, sizeof(buffer));
			if (length <= 0) break;
			for (char *at = buffer; at < buffer + length;)
			{
				const auto *event = reinterpret_cast<const inotify_event *>(at);
				std::string name = event->len ? event->name : "";
				seen.push_back(folders[event->wd] + "/" + name + " " + describe(event->mask));
				at += sizeof(inotify_event) + event->len;
			}
		}
		return seen;
	}

  private:
	void add(const std::filesystem::path &path, const std::string &name)
	{
		const uint32_t mask = IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_OPEN | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
			IN_MOVED_TO | IN_CLOSE_WRITE;
		int watch = inotify_add_watch(descriptor, path.c_str(), mask);
		if (watch >= 0) folders[watch] = name;
	}

	static std::string describe(uint32_t mask)
	{
		std::string text;
		const std::pair<uint32_t, const char *> names[] = {{IN_ACCESS, "read"}, {IN_MODIFY, "written"},
			{IN_ATTRIB, "attributes"}, {IN_OPEN, "opened"}, {IN_CREATE, "created"}, {IN_DELETE, "deleted"},
			{IN_MOVED_FROM, "moved away"}, {IN_MOVED_TO, "moved in"}, {IN_CLOSE_WRITE, "closed after writing"}};
		for (const auto &[bit, name] : names)
			if (mask & bit) text += std::string(text.empty() ? "" : ",") + name;
		return text;
	}

	int descriptor = -1;
	std::map<int, std::string> folders;
};

class SingleInstance : public testing::Test
{
  protected:
	void SetUp() override
	{
		parent_folder = std::filesystem::current_path();
		std::string made = (parent_folder / "application-XXXXXX").string();
		ASSERT_TRUE(mkdtemp(made.data()));
		folder = made;
		std::filesystem::current_path(folder);
	}

	void TearDown() override
	{
		if (map_open) dispose_vorn_for_map();
		if (exclusive_mode_is_held()) exit_exclusive_mode();
		// The input task the start-up began ends as at exit: no later test
		// shares the timer with it.
		dispose_keyboard();
		tag_files_close();
		std::filesystem::current_path(parent_folder);
	}

	// The sample data and map, then the first copy started as the editor
	// starts, with the map open.
	void start_first_copy(void)
	{
		get_system_version();
		initialize_error_manager("scarwick");
		initialize_tag_files();
		ASSERT_TRUE(build_sample_application_folder());
		map = build_sample_map();
		ASSERT_NE(map, tag(NONE));
		tag_files_close();

		enter_exclusive_mode_or_halt();
		initialize_error_manager("scarwick");
		initialize_vorn();
		open_map();
	}

	void open_map(void)
	{
		new_game_data new_game = {};
		set_default_new_game_data(&new_game.parameters, _game_type_local, map);
		new_game.player_count = 1;
		map_open = true;
		ASSERT_TRUE(initialize_vorn_for_new_map(&new_game)) << read_whole_file(LOG_FILE_NAME);
	}

	std::filesystem::path parent_folder;
	std::filesystem::path folder;
	tag map = tag(NONE);
	bool map_open = false;
};

TEST_F(SingleInstance, ASecondCopyOfTheEditorLeavesTheRunningCopysLogAndMapAlone)
{
	start_first_copy();
	const std::string log = read_whole_file(LOG_FILE_NAME);
	const auto state = folder_state(folder);
	folder_watch watch(folder);
	ASSERT_TRUE(watch.watching()) << std::strerror(errno);

	spawned second = run_in_folder(editor_program(), {}, folder, {});
	EXPECT_EQ(second.exit_code, 255) << second.output;
	EXPECT_NE(second.output.find("[Error] Vorn II, Qualmer, or Scarwick is already running. Please exit the other "
								 "application and try again.\n"),
		std::string::npos)
		<< second.output;

	// It opened the lock file and nothing else: not the log, not one file of
	// the store.
	std::vector<std::string> events = watch.events();
	std::vector<std::string> others;
	for (const std::string &event : events)
		if (!event.starts_with("local/vorn2 ")) others.push_back(event);
	std::string listed;
	for (const std::string &event : others) listed += event + "\n";
	EXPECT_TRUE(others.empty()) << listed;
	EXPECT_FALSE(events.empty()) << "the lock file was tried";
	EXPECT_EQ(folder_state(folder), state);
	EXPECT_TRUE(read_whole_file(LOG_FILE_NAME) == log);

	// The first copy's map is still open and draws, and opens again.
	render_game_frame(1);
	EXPECT_EQ(get_mesh_width(), SAMPLE_MAP_WIDTH * 32);
	EXPECT_FALSE(dispose_vorn_for_map());
	map_open = false;
	open_map();
	EXPECT_EQ(get_pending_error(), _error_none);
}

// A copy started as the editor starts: this test binary started again on a
// disabled test, which may first use up its open files.
const char *const CHILD_MODE_VARIABLE = "SCARWICK_INSTANCE_MODE";
const char *const CHILD_FOLDER_VARIABLE = "SCARWICK_INSTANCE_FOLDER";

// Set while the copy has used up its open files.
bool file_limit_lowered = false;
rlimit saved_file_limit;

int print_message_box(void *, const char *text, const char *caption, int)
{
	std::fprintf(stderr, "[%s] %s\n", caption, text);
	// The sanitizers need files of their own while the process ends.
	if (file_limit_lowered) setrlimit(RLIMIT_NOFILE, &saved_file_limit);
	return _message_box_ok;
}

TEST(SingleInstanceChild, DISABLED_StartsAsTheEditorDoes)
{
	// The test program starts in a folder of its own; the copy runs in the one it is given.
	const char *folder = std::getenv(CHILD_FOLDER_VARIABLE);
	ASSERT_TRUE(folder);
	std::filesystem::current_path(folder);
	set_platform_message_box_hook(print_message_box);
	const char *mode = std::getenv(CHILD_MODE_VARIABLE);
	if (mode && std::strcmp(mode, "no files left") == 0)
	{
		// Every descriptor from the lowest free one on is beyond the limit.
		int lowest = dup(0);
		close(lowest);
		ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_file_limit), 0);
		rlimit limit = {rlim_t(lowest), saved_file_limit.rlim_max};
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
		file_limit_lowered = true;
	}
	enter_exclusive_mode_or_halt();
	get_system_version();
	initialize_error_manager("second copy");
}

spawned run_child(const std::filesystem::path &folder, const char *mode)
{
	std::vector<std::string> settings = {
		std::string(CHILD_MODE_VARIABLE) + "=" + mode, std::string(CHILD_FOLDER_VARIABLE) + "=" + folder.string()};
	return run_in_folder("/proc/self/exe",
		{"--gtest_filter=SingleInstanceChild.DISABLED_StartsAsTheEditorDoes", "--gtest_also_run_disabled_tests"},
		folder, settings);
}

TEST_F(SingleInstance, ALockFileThatCannotBeMadeIsToldApartFromARunningCopy)
{
	struct row
	{
		const char *what;
		const char *mode;
		bool local_is_a_file;
		bool held_here;
		const char *message; // empty: the copy starts
	};
	const row rows[] = {
		{"another copy holds it", "", false, true,
			"[Error] Vorn II, Qualmer, or Scarwick is already running. Please exit the other application and try "
			"again.\n"},
		{"\"local\" is a file", "", true, false,
			"[Error] Vorn II, Qualmer, or Scarwick could not create or lock the file 'local\\vorn2' that keeps a "
			"second copy from running (a folder on its path is missing or not a folder). Please check that folder "
			"and try again.\n"},
		{"no files can be opened", "no files left", false, false,
			"could not create or lock the file 'local\\vorn2' that keeps a second copy from running (too many open "
			"files)"},
		{"free", "", false, false, ""},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		std::filesystem::path place = folder / r.what;
		std::filesystem::create_directories(place);
		if (r.local_is_a_file) std::ofstream(place / "local") << "not a folder";
		if (r.held_here)
		{
			std::filesystem::current_path(place);
			ASSERT_TRUE(enter_exclusive_mode());
			std::filesystem::current_path(folder);
		}

		spawned copy = run_child(place, r.mode);
		if (*r.message)
		{
			EXPECT_EQ(copy.exit_code, 255) << copy.output;
			EXPECT_NE(copy.output.find(r.message), std::string::npos) << copy.output;
			// Nothing was written: no log.
			EXPECT_FALSE(std::filesystem::exists(place / LOG_FILE_NAME));
		}
		else
		{
			EXPECT_EQ(copy.exit_code, 0) << copy.output;
			EXPECT_TRUE(std::filesystem::exists(place / LOG_FILE_NAME));
		}
		if (r.held_here)
		{
			std::filesystem::current_path(place);
			exit_exclusive_mode();
			std::filesystem::current_path(folder);
		}
	}
}
}
