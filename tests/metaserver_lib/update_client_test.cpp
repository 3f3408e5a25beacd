// The update client against our test update server on loopback: the server
// signs what it sends with a key pair of its own and the client is given its
// public key. Good updates place every file; tampered, foreign-signed, cut,
// wrong-sized, flooding, stalled and vanishing transfers and a damaged
// control stream leave the installed program and patches as they were, with
// nothing half-written behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bitmap_dialogs/button_control.h"
#include "child_process.h"
#include "engine/shell/front_end_fixture.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/client/common/update_client.h"
#include "piped_program.h"
#include "platform/platform_time.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
namespace fs = std::filesystem;

constexpr int32_t LOOPBACK = 0x7F000001;

uint16_t free_loopback_port(void)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t size = sizeof(address);
	bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
	getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
	close(fd);
	return ntohs(address.sin_port);
}

std::string read_file(const fs::path &path)
{
	std::ifstream stream(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}

std::string random_file_bytes(size_t count, unsigned seed)
{
	std::mt19937 generator(seed);
	std::string bytes(count, '\0');
	for (char &c : bytes) c = char(generator());
	return bytes;
}

struct update_server_process
{
	piped_program program;
	uint16_t control_port = 0;
	uint8_t key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE] = {};

	bool start(const std::vector<std::string> &arguments)
	{
		if (!program.start(program_beside_tests("update_server"), arguments)) return false;
		for (;;)
		{
			std::string line = program.next_line();
			if (line.empty()) return false;
			char text[80];
			unsigned port;
			if (std::sscanf(line.c_str(), "key %79s", text) == 1 && !platform_parse_public_key(text, key)) return false;
			if (std::sscanf(line.c_str(), "control %u", &port) == 1) control_port = uint16_t(port);
			if (line == "ready") return control_port != 0;
		}
	}

	// Every line the server printed until now.
	std::vector<std::string> lines(void)
	{
		std::vector<std::string> all;
		for (std::string line; !(line = program.next_line(nullptr, 200)).empty();) all.push_back(line);
		return all;
	}

	std::vector<std::string> requests(void)
	{
		std::vector<std::string> found;
		for (const std::string &line : lines())
			if (line.rfind("request ", 0) == 0 || line.rfind("patch ", 0) == 0) found.push_back(line);
		return found;
	}
};

// The game's front end on the sample data (its progress dialog shows the
// update), with the network started.
class UpdateClient : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		// The lobby's texts are there once the front end shows its menu.
		set_next_state(_main_menu_state);
		for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
		ASSERT_EQ(get_front_end_state(), _main_menu_state);
		for (const auto &entry : fs::recursive_directory_iterator(fs::current_path()))
			sample_files.insert(entry.path().string());
		initialize_uber();
		ASSERT_EQ(ProtocolStartupModule(TCP_IP_MODULE_TYPE), 0);
		data_port = free_loopback_port();
		set_update_data_port(data_port);
		sources = fs::current_path() / "served";
		fs::create_directory(sources);
	}

	void TearDown() override
	{
		EXPECT_EQ(count_uber_endpoints(), 0);
		release_uber();
		set_update_timeout(0);
		set_update_data_port(0);
		clear_update_publisher_key();
		set_update_consent_procedure(nullptr);
		FrontEndTest::TearDown();
	}

	// A file the server offers.
	std::string serve(const std::string &name, const std::string &bytes)
	{
		fs::path path = sources / name;
		write_file(path, bytes);
		return path.string();
	}

	bool start_server(const std::vector<std::string> &options)
	{
		std::vector<std::string> arguments = {"--data-port", std::to_string(data_port)};
		arguments.insert(arguments.end(), options.begin(), options.end());
		server = std::make_unique<update_server_process>();
		if (!server->start(arguments)) return false;
		set_update_publisher_key(server->key);
		return true;
	}

	int16_t fetch(void)
	{
		return fetch_update(1000, LOOPBACK, int16_t(server->control_port));
	}

	// The files of the application folder that the sample data did not put
	// there (outside the served files and the log): names, with their bytes.
	std::map<std::string, std::string> folder_contents(void) const
	{
		std::map<std::string, std::string> contents;
		for (const auto &entry : fs::recursive_directory_iterator(fs::current_path()))
		{
			std::string name = fs::relative(entry.path(), fs::current_path()).string();
			if (!entry.is_regular_file() || sample_files.count(entry.path().string()) || name.rfind("served", 0) == 0 ||
				name == "vorn_log.txt")
				continue;
			contents[name] = read_file(entry.path());
		}
		return contents;
	}

	std::set<std::string> sample_files;
	uint16_t data_port = 0;
	fs::path sources;
	std::unique_ptr<update_server_process> server;
};
}

TEST_F(UpdateClient, FetchesTheProgramTheUpdateFileAndTheMissingPatchesInOrderAndStartsTheProgram)
{
	// The new program is a script: started with its path alone, it leaves a
	// mark beside it.
	std::string program = "#!/bin/sh\necho started > \"$0.ran\"\n";
	std::string update_file = random_file_bytes(70000, 1);
	std::string patch2 = random_file_bytes(200000, 2);
	std::string patch3 = random_file_bytes(10, 3);
	ASSERT_TRUE(start_server({"--program-version", "12", "--program", serve("program", program), "--update-level", "3",
		"--update-file", serve("update.bin", update_file), "--latest-patch", "3", "--patch",
		"2:" + serve("p2.vtp", patch2), "--patch", "3:" + serve("p3.vtp", patch3)}));

	ASSERT_EQ(fetch(), _update_program_ready) << get_update_failure_text();
	EXPECT_EQ(server->requests(),
		(std::vector<std::string>{"request 200", "request 206", "request 203", "request 201", "request 205", "patch 2",
			"request 205", "patch 3"}));
	std::map<std::string, std::string> placed = folder_contents();
	EXPECT_EQ(placed["vorn2.12"], program);
	EXPECT_EQ(placed["update.dat"], update_file);
	EXPECT_EQ(placed["plugins/patch2.vtp"], patch2);
	EXPECT_EQ(placed["plugins/patch3.vtp"], patch3);
	// The log names the files as the server named them.
	EXPECT_EQ(placed["update_log.txt"], "update.bin\np2.vtp\np3.vtp\n");
	EXPECT_EQ(placed.size(), 5u) << "nothing else, no temporary file, is left";
	EXPECT_EQ(get_installed_program_version(), 12);

	ASSERT_TRUE(start_updated_program());
	uint32_t start = platform_tick_count();
	// The shell makes the file before it writes the line: wait for the line.
	while (read_file("vorn2.12.ran") != "started\n" && platform_tick_count() - start < 5000)
		platform_sleep_milliseconds(10);
	EXPECT_EQ(read_file("vorn2.12.ran"), "started\n");
}

// The done packet and the data travel on two connections with no order
// between them: a done packet read before its data connection is offered
// still waits for the data, file after file.
TEST_F(UpdateClient, ADonePacketAheadOfItsDataStillWaitsForTheData)
{
	std::string program = random_file_bytes(3000, 6), patch2 = random_file_bytes(10, 7);
	write_file("vorn2.3", "the installed program");
	ASSERT_TRUE(start_server({"--program-version", "4", "--program", serve("program", program), "--update-level", "2",
		"--latest-patch", "2", "--patch", "2:" + serve("p2.vtp", patch2), "--done-first", "1"}));
	ASSERT_EQ(fetch(), _update_program_ready) << get_update_failure_text();
	std::map<std::string, std::string> placed = folder_contents();
	EXPECT_EQ(placed["vorn2.4"], program);
	EXPECT_EQ(placed["plugins/patch2.vtp"], patch2);
	EXPECT_EQ(get_installed_program_version(), 4);
}

// The player's path: the lobby says at log-in that a newer game is out; the
// player agrees, the new patch is fetched and the tag store, reopened, loads
// it.
TEST_F(UpdateClient, ALogInThatFindsANewerGameFetchesItsPatchAndReopensTheTagStore)
{
	ASSERT_TRUE(tag_files_is_open());
	ASSERT_EQ(get_latest_patch_version(), 1);
	// A patch of ours carrying one new tag, kept with the server's files.
	sample_tag note = {four_cc("text"), "update note", "n", 1, 0};
	tag_index written = write_sample_local_tag(&note);
	ASSERT_NE(written, NONE);
	ASSERT_TRUE(build_plugin_file(
		"new patch", "example.org/patch", true, 2,
		[](const tag_header *header, void *) { return std::string(header->name) == "update note"; }, nullptr));
	ASSERT_TRUE(tag_file_delete(written));
	fs::rename("plugins/new patch", sources / "p2.vtp");
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	ASSERT_EQ(get_latest_patch_version(), 1);

	write_file("vorn2.7", "installed");
	ASSERT_TRUE(start_server({"--program-version", "7", "--update-level", "1", "--latest-patch", "2", "--patch",
		"2:" + (sources / "p2.vtp").string()}));
	piped_program lobby;
	ASSERT_TRUE(lobby.start(program_beside_tests("lobby_server"),
		{"--account", "Ardent:wolfsbane", "--update", std::to_string(server->control_port) + ":5000"}));
	unsigned login_port = 0;
	for (std::string line; login_port == 0 && !(line = lobby.next_line()).empty();)
		std::sscanf(line.c_str(), "login %u", &login_port);
	ASSERT_NE(login_port, 0u);
	save_metaserver_state(0, ("127.0.0.1:" + std::to_string(login_port)).c_str(), nullptr, NONE);
	static int asked = 0;
	asked = 0;
	set_update_consent_procedure([] { return ++asked > 0; });

	player_appearance_data appearance = {};
	std::snprintf(appearance.name, sizeof(appearance.name), "Ardent");
	EXPECT_EQ(log_in_to_metaserver(&appearance, "Ardent", "wolfsbane"), _metaserver_log_in_failed);
	EXPECT_EQ(asked, 1);
	EXPECT_EQ(get_metaserver_state(), _metaserver_uninitialized);
	EXPECT_EQ(server->requests(), (std::vector<std::string>{"request 200", "request 206", "request 205", "patch 2"}))
		<< get_update_failure_text();
	EXPECT_EQ(read_file("plugins/patch2.vtp"), read_file(sources / "p2.vtp"));
	EXPECT_EQ(get_latest_patch_version(), 2);
	EXPECT_EQ(read_file("vorn2.7"), "installed");
}

TEST_F(UpdateClient, FetchesOnlyWhatIsNewer)
{
	write_file("vorn2.12", "installed");
	ASSERT_TRUE(start_server({"--program-version", "12", "--program", serve("program", "new"), "--update-level", "2",
		"--latest-patch", "1"}));
	ASSERT_EQ(fetch(), _update_patches_ready) << get_update_failure_text();
	EXPECT_EQ(server->requests(), (std::vector<std::string>{"request 200", "request 206"}));
	EXPECT_EQ(
		folder_contents(), (std::map<std::string, std::string>{{"vorn2.12", "installed"}, {"update_log.txt", ""}}));
	EXPECT_FALSE(start_updated_program());
}

TEST_F(UpdateClient, AFaultyTransferLeavesTheInstalledGameAsItWas)
{
	struct case_data
	{
		const char *fault;
		const char *told; // part of what the player is told
	} cases[] = {
		{"tampered", "did not verify"},
		{"foreign-key", "did not verify"},
		{"cut", "wrong size"},
		{"wrong-size", "wrong size"},
		{"flood", "more than it announced"},
		{"vanish", "closed the connection"},
		{"garbage", "damaged control packet"},
		{"stall", "User Cancelled or Operation Timed Out"},
	};
	for (const case_data &test : cases)
	{
		SCOPED_TRACE(test.fault);
		fs::remove_all("plugins");
		write_file("vorn2.3", "the installed program");
		set_update_timeout(1500);
		// The fault hits the second file, so the first has already arrived
		// (and verified) when the update fails.
		ASSERT_TRUE(start_server({"--program-version", "4", "--program", serve("program", random_file_bytes(5000, 4)),
			"--update-level", "2", "--latest-patch", "2", "--patch", "2:" + serve("p2", random_file_bytes(90000, 5)),
			"--fault", test.fault, "--fault-at", "1"}));
		std::map<std::string, std::string> before = folder_contents();

		EXPECT_EQ(fetch(), _update_failed);
		EXPECT_NE(std::string(get_update_failure_text()).find(test.told), std::string::npos)
			<< get_update_failure_text();
		std::map<std::string, std::string> after = folder_contents();
		before.erase("update_log.txt");
		after.erase("update_log.txt");
		EXPECT_EQ(after, before);
		EXPECT_EQ(get_installed_program_version(), 3);
		EXPECT_FALSE(start_updated_program());
		EXPECT_EQ(count_uber_endpoints(), 0);
	}
}

TEST_F(UpdateClient, WithoutAPublisherKeyNothingIsFetched)
{
	ASSERT_TRUE(start_server({"--program-version", "4", "--program", serve("program", "new")}));
	clear_update_publisher_key();
	EXPECT_EQ(fetch(), _update_failed);
	EXPECT_NE(std::string(get_update_failure_text()).find("no publisher key"), std::string::npos);
	EXPECT_TRUE(server->requests().empty());
	EXPECT_TRUE(folder_contents().empty());
}

TEST_F(UpdateClient, TheInstalledProgramVersionIsTheNewestNumberedProgramFile)
{
	struct case_data
	{
		std::vector<const char *> files;
		int32_t version;
	} cases[] = {
		{{}, 0},
		{{"vorn2.12"}, 12},
		{{"vorn2.7.exe"}, 7},
		{{"vorn2.3", "vorn2.11", "vorn2.9"}, 11},
		{{"vorn2", "vorn2.", "vorn2.x1", "vorn2.1x", "other.5", "vorn25.8"}, 0},
	};
	for (const case_data &test : cases)
	{
		fs::path folder = fs::current_path();
		fs::create_directory("versions");
		fs::current_path("versions");
		for (const char *name : test.files) write_file(name, "x");
		EXPECT_EQ(get_installed_program_version(), test.version) << (test.files.empty() ? "" : test.files[0]);
		fs::current_path(folder);
		fs::remove_all("versions");
	}
}

TEST(UpdateSettings, TheSettingsFileGivesTheKeyAndTheDataPort)
{
	uint8_t key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE];
	uint8_t secret[PLATFORM_SIGNING_SECRET_KEY_SIZE];
	ASSERT_TRUE(platform_make_signing_key_pair(key, secret));
	char text[65];
	platform_format_public_key(key, text);
	fs::path path = fs::temp_directory_path() / ("update_settings_" + std::to_string(getpid()));
	struct case_data
	{
		std::string contents;
		bool key_set;
	} cases[] = {
		{std::string("publisher_key ") + text + "\ndata_port 7490\n", true},
		{std::string("publisher_key ") + std::string(text).substr(0, 63) + "\n", false},
		{std::string("publisher_key ") + text + "0\n", false},
		{"data_port 7490\n", false},
	};
	for (const case_data &test : cases)
	{
		clear_update_publisher_key();
		write_file(path, test.contents);
		load_update_settings(path.c_str());
		EXPECT_EQ(update_publisher_key_set(), test.key_set) << test.contents;
	}
	fs::remove(path);
	clear_update_publisher_key();
	set_update_data_port(0);
}

namespace
{
int16_t consent_answer = NONE;
std::string consent_button;

// A player who answers the first dialog that asks with the item.
void answering_idle(void)
{
	dialog_data *dialog = get_modal_dialog();
	if (dialog && dialog->flash_item == NONE && consent_answer != NONE)
	{
		char text[MAXIMUM_BUTTON_LABEL_LENGTH + 1] = "";
		get_button_text(dialog, 1, text);
		consent_button = text;
		EXPECT_TRUE(click_dialog_item(dialog, nullptr, consent_answer));
		consent_answer = NONE;
		return;
	}
	action_queue_entry poll = {};
	poll.character = poll.key_code = int16_t(NONE);
	queue_action(&poll);
	main_idle_procedure();
}
}

TEST_F(UpdateClient, TheLobbyAsksThePlayerBeforeUpdating)
{
	set_dialog_main_idle_procedure(answering_idle);
	for (int16_t item : {1, 2})
	{
		SCOPED_TRACE(item);
		consent_answer = item;
		consent_button.clear();
		EXPECT_EQ(ask_lobby_update_consent(), item == 1);
		EXPECT_EQ(consent_button, "Update");
	}
	set_dialog_main_idle_procedure(main_idle_procedure);
}
