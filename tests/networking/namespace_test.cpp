// LAN game enumeration and ping, in network namespaces this test makes: two
// namespaces joined by a veth pair, each with addresses of its own, so a
// broadcast and an echo reach only the other namespace. Where the machine
// refuses namespaces, the tests say so and skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "expect_fatal.h"
#include "cseries/system_utilities.h"
#include "networking/ping.h"
#include "platform/platform_sockets.h"
#include "test_support.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
const char *const HOST_ADDRESS = "10.213.7.1";
const char *const JOINER_ADDRESS = "10.213.7.2";
// The same address as HOST_ADDRESS with the first octet in the highest byte: 10, 213, 7, 1 is
// 0x0A, 0xD5, 0x07, 0x01. Change the two together, since the enumeration and ping checks compare
// against this number.
constexpr uint32_t HOST_ADDRESS_VALUE = 0x0AD50701;
constexpr uint16_t GAME_PORT = 3453;
const char *const GAME_NAME = "Namespace game";

// Takes the first path that exists; an empty string means no program was found, which the
// constructor below turns into a refusal.
std::string ip_program(void)
{
	for (const char *path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
		if (std::filesystem::exists(path)) return path;
	return "";
}

// Success means exit status zero. The output is discarded, so a caller learns that a command
// failed but not why.
bool run(const std::string &command)
{
	return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Two namespaces, "host" and "joiner", joined by a veth pair; removed again
// with the test.
class test_namespaces
{
  public:
	// A setup step that fails does not fail the test: the reason goes into refusal, and the tests
	// read that and skip. The made flags record what exists, so the destructor can clean up after
	// a setup that stopped halfway.
	test_namespaces()
	{
		std::string ip = ip_program();
		if (ip.empty())
		{
			refusal = "no ip program";
			return;
		}
		// The process id keeps test programs running at the same time from using each other's
		// names. Linux allows 15 characters for an interface name; a seven-digit id gives 3 + 7 +
		// 1 = 11.
		std::string id = std::to_string(getpid());
		host = "swk" + id + "h", joiner = "swk" + id + "j";
		std::string host_link = "swv" + id + "h", joiner_link = "swv" + id + "j";
		if (!run(ip + " netns add " + host))
		{
			refusal = "the machine refuses network namespaces (ip netns add failed)";
			return;
		}
		// Set as soon as the namespace exists, so that it is removed even when a later step fails.
		made_host = true;
		made_joiner = run(ip + " netns add " + joiner);
		// The pair is made in the current namespace and each end is then moved into its own. The
		// moves come before the addresses because the commands below look for the link inside the
		// namespace, and an interface loses its addresses when it is moved.
		bool ready = made_joiner && run(ip + " link add " + host_link + " type veth peer name " + joiner_link) &&
			run(ip + " link set " + host_link + " netns " + host) &&
			run(ip + " link set " + joiner_link + " netns " + joiner);
		for (const auto &[space, link, address] :
			{std::tuple{host, host_link, HOST_ADDRESS}, std::tuple{joiner, joiner_link, JOINER_ADDRESS}})
		{
			std::string in = ip + " netns exec " + space + " " + ip;
			// A new namespace starts with its loopback down, and the ping child needs it up. The
			// default route sends destinations outside the /24 through the veth link as well.
			// After the first failure, ready stays false and the remaining commands are not run.
			ready = ready && run(in + " link set lo up") && run(in + " addr add " + address + "/24 dev " + link) &&
				run(in + " link set " + link + " up") && run(in + " route add default dev " + link);
		}
		if (!ready) refusal = "the machine refuses a veth pair between network namespaces";
	}

	// The links need no command of their own here: deleting a namespace destroys the veth end
	// inside it, and a veth end takes its peer with it.
	~test_namespaces()
	{
		std::string ip = ip_program();
		if (made_joiner) run(ip + " netns del " + joiner);
		if (made_host) run(ip + " netns del " + host);
	}

	// Starts this test program on one disabled test inside a namespace.
	pid_t start(const std::string &space, const char *test, std::vector<std::string> settings,
		const std::vector<std::string> &prefix = {})
	{
		std::vector<std::string> arguments = {"netns", "exec", space};
		arguments.insert(arguments.end(), prefix.begin(), prefix.end());
		// The link is resolved here, in the parent. Passed on as it stands, /proc/self/exe would
		// name whichever program the child was running when it looked.
		arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
		arguments.push_back(std::string("--gtest_filter=") + test);
		// The child tests carry the DISABLED_ prefix so that an ordinary run passes over them;
		// without this flag the child would run nothing and still report success.
		arguments.push_back("--gtest_also_run_disabled_tests");
		child_options options;
		options.settings = std::move(settings);
		std::string output = (std::filesystem::current_path() / (std::string(test) + ".txt")).string();
		options.output_file = output;
		options.output_too = true;
		outputs.push_back(output);
		return start_child_process(ip_program(), arguments, options);
	}

	// Empty when the namespaces are ready for use.
	std::string refusal;
	std::string host, joiner;
	std::vector<std::string> outputs;

  private:
	bool made_host = false, made_joiner = false;
};

// Streamed into the expectations on the children, so the files are read only when one of these
// fails.
std::string all_output(const test_namespaces &spaces)
{
	std::string text;
	for (const std::string &file : spaces.outputs) text += read_whole_file(file.c_str());
	return text;
}

// The fallback applies only when the variable is unset. Text that is not a number reads as 0, not
// as the fallback.
int setting(const char *name, int fallback)
{
	const char *value = std::getenv(name);
	return value ? std::atoi(value) : fallback;
}

// Child side: the enumeration events of the joiner.
struct enumeration_record
{
	std::vector<int32_t> added, deleted;
	std::vector<std::string> names;
	int clears = 0;
};
// Global because the callback gets no context. The child process runs just the one test its filter
// names, so the record starts out empty.
enumeration_record enumeration;

// The item is read for add and delete events alone; a clear event is counted without looking at
// it.
void record_enumeration(void *, int32_t event, const enumeration_item *item)
{
	if (event == kNMEnumAdd)
	{
		enumeration.added.push_back(item->id);
		enumeration.names.push_back(item->name);
	}
	if (event == kNMEnumDelete) enumeration.deleted.push_back(item->id);
	if (event == kNMEnumClear) ++enumeration.clears;
}

bool accepted_one = false, joiner_left = false;
// Serves both the listener and the connections accepted from it, since it passes itself on as the
// new endpoint's callback. joiner_left becomes true only when an endpoint dies after an accept has
// completed, and that is what lets the host's loop end early.
void accept_connections(PEndpointRef endpoint, void *, int16_t code, int16_t, void *cookie)
{
	if (code == kNMConnectionWaiting) ProtocolAcceptConnection(endpoint, cookie, accept_connections, nullptr);
	if (code == kNMAcceptComplete) accepted_one = true;
	if (code == kNMEndpointDied)
	{
		joiner_left = accepted_one;
		ProtocolCloseEndpoint(endpoint, false);
	}
}

void ignore_events(PEndpointRef endpoint, void *, int16_t code, int16_t, void *)
{
	if (code == kNMEndpointDied) ProtocolCloseEndpoint(endpoint, false);
}

// The numbers in the text repeat the arguments of the create call, with the game id written in
// decimal. The result stays null when no configuration was created, so callers assert on it. The
// address is empty for the host, which listens.
PConfigRef game_config(const char *address)
{
	char text[256];
	std::snprintf(text, sizeof(text), "type=%d\tversion=256\tgameID=%d\tgameName=%s\tmode=3\tIPaddr=%s\tIPport=%d",
		int(TCP_IP_MODULE_TYPE), int(four_cc("vorn")), GAME_NAME, address, int(GAME_PORT));
	PConfigRef configuration = nullptr;
	ProtocolCreateConfig(TCP_IP_MODULE_TYPE, four_cc("vorn"), GAME_NAME, nullptr, 0, text, &configuration);
	return configuration;
}

// The two lists run in parallel: entry i of both comes from the same reply.
struct ping_record
{
	std::vector<uint32_t> hosts;
	std::vector<uint16_t> sequences;
};
ping_record pings;

void record_ping(void *, uint32_t host, uint16_t sequence, uint32_t)
{
	pings.hosts.push_back(host);
	pings.sequences.push_back(sequence);
}
}

// Child: a host's listening endpoint answers enumeration requests, and
// accepts the joiner that chose it, until it has run its seconds.
TEST(LanEnumeration, DISABLED_HostAnswers)
{
	initialize_uber();
	PConfigRef configuration = game_config("");
	ASSERT_TRUE(configuration);
	PEndpointRef listener = nullptr;
	ASSERT_EQ(ProtocolCreateEndpoint(configuration, accept_connections, nullptr, &listener, 0), 0);
	// The listener stays open with its answering turned off, so the joiner that finds nothing is
	// facing a silent host and not an absent one.
	if (setting("SCARWICK_ANSWERING", 1) == 0) ProtocolStopAnsweringEnumeration(TCP_IP_MODULE_TYPE);
	uint32_t start = machine_tick_count();
	// Ticks are milliseconds. The unsigned difference in the loop below stays right even if the
	// tick counter wraps round between the two readings.
	uint32_t limit = uint32_t(setting("SCARWICK_HOST_SECONDS", 4)) * 1000;
	// Until the joiner that connected has left again.
	while (machine_tick_count() - start < limit && !(joiner_left && setting("SCARWICK_END_ON_ACCEPT", 1)))
		platform_dispatch_socket_events(10);
	ProtocolCloseEndpoint(listener, true);
	ProtocolDisposeConfig(configuration);
	release_uber();
}

// Child: the joiner finds the host's game by broadcast, connects to it by
// choosing it, and sees it go once the host stops answering.
TEST(LanEnumeration, DISABLED_JoinerFinds)
{
	initialize_uber();
	// Nothing in this test listens on the joiner's own loopback, so the connection further down
	// can succeed only by way of the chosen game.
	PConfigRef configuration = game_config("127.0.0.1");
	ASSERT_TRUE(configuration);
	ASSERT_EQ(ProtocolStartEnumeration(configuration, record_enumeration, nullptr, false), 0);
	// The clear has to be reported by the start itself, as nothing has been polled yet.
	EXPECT_EQ(enumeration.clears, 1);
	bool expect_found = setting("SCARWICK_EXPECT_FOUND", 1);
	uint32_t start = machine_tick_count();
	// Stops at the first game found. When none is expected it runs its full 3 s, which with the
	// parent's 0.3 s head start still falls within that host's 5 s.
	while (enumeration.added.empty() && machine_tick_count() - start < 3000)
	{
		ProtocolPollEnumeration(configuration);
		platform_dispatch_socket_events(20);
	}
	if (!expect_found)
	{
		EXPECT_TRUE(enumeration.added.empty());
		ProtocolEndEnumeration(configuration);
		ProtocolDisposeConfig(configuration);
		release_uber();
		return;
	}
	ASSERT_EQ(enumeration.added.size(), 1u);
	EXPECT_EQ(uint32_t(enumeration.added[0]), HOST_ADDRESS_VALUE);
	EXPECT_EQ(enumeration.names[0], GAME_NAME);
	// Heard again on later polls, the game is not reported again.
	for (int i = 0; i < 40; ++i)
	{
		ProtocolPollEnumeration(configuration);
		platform_dispatch_socket_events(20);
	}
	EXPECT_EQ(enumeration.added.size(), 1u);
	EXPECT_TRUE(enumeration.deleted.empty());
	// Choosing it makes the next active open connect there, whatever the address text said.
	ASSERT_EQ(ProtocolChooseEnumeratedGame(configuration, enumeration.added[0]), 0);
	PEndpointRef endpoint = nullptr;
	ASSERT_EQ(ProtocolCreateEndpoint(configuration, ignore_events, nullptr, &endpoint, kOpenActive), 0);
	// This close drives the rest of the test: the host sees its accepted endpoint die, leaves its
	// loop and stops answering, and the polling below then waits for the game to be removed.
	ProtocolCloseEndpoint(endpoint, true);
	// The host ends after the accept; more than 2 s without a reply removes its game.
	start = machine_tick_count();
	while (enumeration.deleted.empty() && machine_tick_count() - start < 8000)
	{
		ProtocolPollEnumeration(configuration);
		platform_dispatch_socket_events(20);
	}
	EXPECT_EQ(enumeration.deleted, std::vector<int32_t>{int32_t(HOST_ADDRESS_VALUE)});
	EXPECT_EQ(ProtocolEndEnumeration(configuration), 0);
	ProtocolDisposeConfig(configuration);
	release_uber();
}

TEST(LanEnumeration, AJoinerFindsAHostInAnotherNamespaceAndConnectsToIt)
{
	test_namespaces spaces;
	if (!spaces.refusal.empty()) GTEST_SKIP() << spaces.refusal;
	// The 20 s are an upper bound, since the host ends once the joiner has left. It is started
	// first and given 300 ms to open its listener.
	pid_t host = spaces.start(spaces.host, "LanEnumeration.DISABLED_HostAnswers", {"SCARWICK_HOST_SECONDS=20"});
	usleep(300000);
	pid_t joiner = spaces.start(spaces.joiner, "LanEnumeration.DISABLED_JoinerFinds", {});
	// The joiner is waited for first because its leaving is what ends the host. A failed check
	// inside a child shows up here as a nonzero exit status.
	EXPECT_EQ(wait_for_child_process(joiner, 60), 0) << all_output(spaces);
	EXPECT_EQ(wait_for_child_process(host, 30), 0) << all_output(spaces);
}

TEST(LanEnumeration, AHostThatStoppedAnsweringIsNotFound)
{
	test_namespaces spaces;
	if (!spaces.refusal.empty()) GTEST_SKIP() << spaces.refusal;
	// With SCARWICK_END_ON_ACCEPT at 0 the host stays for its whole 5 s and so outlasts the
	// joiner's search.
	pid_t host = spaces.start(spaces.host, "LanEnumeration.DISABLED_HostAnswers",
		{"SCARWICK_HOST_SECONDS=5", "SCARWICK_ANSWERING=0", "SCARWICK_END_ON_ACCEPT=0"});
	usleep(300000);
	pid_t joiner = spaces.start(spaces.joiner, "LanEnumeration.DISABLED_JoinerFinds", {"SCARWICK_EXPECT_FOUND=0"});
	EXPECT_EQ(wait_for_child_process(joiner, 60), 0) << all_output(spaces);
	EXPECT_EQ(wait_for_child_process(host, 30), 0) << all_output(spaces);
}

// Child: pings its own loopback and the other namespace's address, with the
// socket the namespace's settings allow; or finds none allowed.
TEST(Ping, DISABLED_EchoesInANamespace)
{
	// Linux keeps this setting per network namespace, so the write does not touch the machine's
	// own. It must come before start_ping, because the range decides whether a datagram ICMP
	// socket may be opened.
	const char *range = std::getenv("SCARWICK_PING_GROUP_RANGE");
	if (range)
	{
		FILE *file = std::fopen("/proc/sys/net/ipv4/ping_group_range", "w");
		ASSERT_TRUE(file);
		std::fputs(range, file);
		std::fclose(file);
	}
	bool available = setting("SCARWICK_EXPECT_PING", 1);
	ASSERT_EQ(start_ping(record_ping, nullptr), available);
	if (!available) return;
	send_ping_request(PLATFORM_LOOPBACK_ADDRESS, 7);
	// The sequence numbers 7 and 8 tell the replies apart. They may arrive in either order, so the
	// check below picks the expected host by sequence and not by position.
	send_ping_request(HOST_ADDRESS_VALUE, 8);
	uint32_t start = machine_tick_count();
	while (pings.sequences.size() < 2 && machine_tick_count() - start < 5000) platform_dispatch_socket_events(20);
	// Stopped before the assertion, which would otherwise return from the test with the ping still
	// running.
	stop_ping();
	ASSERT_EQ(pings.sequences.size(), 2u);
	for (size_t i = 0; i < 2; ++i)
		EXPECT_EQ(pings.hosts[i], pings.sequences[i] == 7 ? PLATFORM_LOOPBACK_ADDRESS : HOST_ADDRESS_VALUE);
}

TEST(Ping, EchoesComeBackOnWhicheverICMPSocketIsAllowedAndNoneMeansUnavailable)
{
	test_namespaces spaces;
	if (!spaces.refusal.empty()) GTEST_SKIP() << spaces.refusal;
	struct case_data
	{
		const char *what;
		// A range of 0 to 2147483647 covers the groups, so a datagram socket is permitted. The
		// range 1 0 is empty, which shuts that socket out and leaves the raw one.
		std::vector<std::string> settings;
		std::vector<std::string> prefix;
	} cases[] = {
		{"a datagram socket", {"SCARWICK_PING_GROUP_RANGE=0 2147483647"}, {}},
		{"a raw socket", {"SCARWICK_PING_GROUP_RANGE=1 0"}, {}},
	};
	// The children run one after another in the same namespace, and a range outlives the child
	// that wrote it. The second case therefore leaves the empty range in place, and the child
	// without privileges below depends on that, as it sets none itself.
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.what);
		pid_t child = spaces.start(spaces.joiner, "Ping.DISABLED_EchoesInANamespace", c.settings, c.prefix);
		EXPECT_EQ(wait_for_child_process(child, 30), 0) << all_output(spaces);
	}
	// Neither socket for a user outside the allowed groups and without the
	// raw-socket capability.
	std::string setpriv;
	for (const char *path : {"/usr/bin/setpriv", "/bin/setpriv"})
		if (std::filesystem::exists(path)) setpriv = path;
	if (setpriv.empty()) GTEST_SKIP() << "no setpriv program to run a child without privileges";
	// The prefix gives up the user, the groups and the capabilities once inside the namespace, so
	// the child has no right to a raw socket either.
	pid_t child = spaces.start(spaces.joiner, "Ping.DISABLED_EchoesInANamespace", {"SCARWICK_EXPECT_PING=0"},
		{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--bounding-set=-all"});
	EXPECT_EQ(wait_for_child_process(child, 30), 0) << all_output(spaces);
}

TEST(Ping, AnEchoCarriesAChecksumThatVerifies)
{
	uint8_t echo[PING_ECHO_SIZE];
	for (uint16_t sequence : {uint16_t(0), uint16_t(1), uint16_t(0xFFFF)})
	{
		build_ping_request(echo, sequence, 0x12345678u * sequence);
		// Adding up all the 16-bit words of a valid message, checksum included, and folding the
		// carries back in gives 0xFFFF: 0x1FFFE, for example, becomes 0xFFFE + 1. The words may be
		// read in host order, because swapping the bytes of every word only swaps those of the
		// sum.
		uint32_t sum = 0;
		for (int i = 0; i < PING_ECHO_SIZE; i += 2)
		{
			uint16_t word;
			std::memcpy(&word, echo + i, 2);
			sum += word;
		}
		while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
		EXPECT_EQ(sum, 0xFFFFu);
		EXPECT_EQ(echo[0], 8);
		// The identifier fits one byte and is stored low byte first, so the byte after it is zero.
		EXPECT_EQ(echo[4], PING_IDENTIFIER);
		EXPECT_EQ(echo[5], 0);
	}
}

// Replies are recognised by their type, identifier and marker; a message
// whose IP header carries options is not an echo at all.
TEST(Ping, OnlyRepliesToThisPingAreTakenAndStoppingTwiceHalts)
{
	if (!start_ping(record_ping, nullptr)) GTEST_SKIP() << "no ICMP socket is permitted here";
	pings = {};
	// Room for a 20-byte IP header and the echo, which also covers the case that places its echo 4
	// bytes in.
	uint8_t reply[20 + PING_ECHO_SIZE] = {};
	struct case_data
	{
		const char *what;
		int type;
		uint32_t marker;
		int offset;
		bool taken;
	} cases[] = {
		{"a reply", 0, PING_MARKER, 0, true},
		{"another marker", 0, 0xBEEF, 0, false},
		{"a request", 8, PING_MARKER, 0, false},
		{"a reply behind a header with options", 0, PING_MARKER, 4, false},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.what);
		uint8_t *echo = reply + c.offset;
		// The type, identifier and marker are overwritten after the checksum was computed, and the
		// first case must still be taken: the handler may not turn a reply away for its checksum.
		build_ping_request(echo, 5, machine_tick_count());
		echo[0] = uint8_t(c.type);
		// Asked for at run time because Linux replaces the identifier of echoes sent on a datagram
		// ICMP socket with one of its own.
		echo[4] = uint8_t(ping_reply_identifier()), echo[5] = uint8_t(ping_reply_identifier() >> 8);
		for (int i = 0; i < 4; ++i) echo[8 + i] = uint8_t(c.marker >> (8 * i));
		// 0x46 is IP version 4 with a header of 6 words, 24 bytes: 4 more than a header without
		// options.
		if (c.offset) reply[0] = 0x46;
		EXPECT_EQ(handle_ping_reply(reply, PING_ECHO_SIZE, 0x01020304), c.taken);
	}
	// One of the four cases may reach the callback, and pings was emptied before them.
	ASSERT_EQ(pings.hosts.size(), 1u);
	EXPECT_EQ(pings.hosts[0], 0x01020304u);
	stop_ping();
	EXPECT_FATAL(stop_ping(), "ping_globals.initialized");
}
