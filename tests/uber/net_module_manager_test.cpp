// The net-module manager over the TCP/IP module: registered modules,
// packet definitions, address texts, and endpoints on loopback (opening,
// the order of accept events, refusals, closing once).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cseries/system_utilities.h"
#include "engine/lifecycle/lifecycle_network_hooks.h"
#include "networking/network.h"
#include "networking/network_startup.h"
#include "platform/platform_sockets.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodulemanager/uber_private.h"
#include "uber/netmodules/tcp_ip/module.h"

namespace
{
// Keeps one callback delivery so that a test can check order and arguments afterwards. The two
// callbacks below append to the shared list while the manager runs or while
// platform_dispatch_socket_events is pumped, and the tests then read it.
struct event_record
{
	PEndpointRef endpoint;
	int16_t code;
	// What this points to depends on the code: with kNMConnectionWaiting it is what
	// ProtocolAcceptConnection needs, with kNMConnectionPassedOn the new endpoint, and with
	// kNMAcceptComplete the listener.
	void *second;
};
std::vector<event_record> events;
OSErr close_again_result = 0;
bool close_inside_close = false;
PEndpointRef accepted = nullptr;

// The event is stored before the nested close is tried, so a second close-complete caused by that
// close would show up as an extra entry in the list.
void record_event(PEndpointRef endpoint, void *, int16_t code, int16_t, void *second)
{
	events.push_back({endpoint, code, second});
	if (code == kNMCloseComplete && close_inside_close) close_again_result = ProtocolCloseEndpoint(endpoint, false);
}

// Callback for listeners. It accepts from inside the waiting event and gives the new endpoint
// record_event as its own callback, so the later events of both endpoints land in the same list.
void accept_on_wait(PEndpointRef endpoint, void *, int16_t code, int16_t, void *second)
{
	events.push_back({endpoint, code, second});
	if (code == kNMConnectionWaiting) ProtocolAcceptConnection(endpoint, second, record_event, nullptr);
	if (code == kNMConnectionPassedOn) accepted = static_cast<PEndpointRef>(second);
}

// Joins the fields with tabs, the game ID written as a decimal integer. The caller owns the result
// and must dispose of it. Failures use EXPECT because gtest's ASSERT macros only work in functions
// that return void; a failed call is reported and the test goes on.
PConfigRef make_config(int mode, const char *address, uint16_t port)
{
	char text[256];
	std::snprintf(text, sizeof(text), "type=%d\tversion=256\tgameID=%d\tgameName=Test\tmode=%d\tIPaddr=%s\tIPport=%d",
		int(TCP_IP_MODULE_TYPE), int(four_cc("vorn")), mode, address, int(port));
	PConfigRef configuration = nullptr;
	EXPECT_EQ(ProtocolCreateConfig(TCP_IP_MODULE_TYPE, four_cc("vorn"), "", nullptr, 0, text, &configuration), 0);
	return configuration;
}

// Listeners are opened on port 0, which lets the system choose, so the real port has to be read
// from the module's own endpoint record. The cast holds only for endpoints of the TCP/IP module.
uint16_t local_port(PEndpointRef endpoint)
{
	return static_cast<tcp_ip_endpoint *>(endpoint->module)->local_port;
}

class NetModuleManager : public testing::Test
{
  protected:
	// The list and the flags are globals and would otherwise carry over from the test before. The
	// manager is initialized before the module is started in it.
	void SetUp() override
	{
		events.clear();
		accepted = nullptr;
		close_inside_close = false;
		initialize_uber();
		ProtocolStartupModule(TCP_IP_MODULE_TYPE);
	}
	// Releasing also closes endpoints that a test left open, so the two counts check the release
	// itself and not only the test's own tidying.
	void TearDown() override
	{
		release_uber();
		EXPECT_EQ(count_uber_endpoints(), 0);
		EXPECT_EQ(platform_selected_socket_count(), 0);
	}
};
}

TEST_F(NetModuleManager, PacketDefinitionsAreCheckedForAlignmentAndSize)
{
	// In a definition -1 is a two-byte field, -2 a four-byte field, and a positive number that
	// many plain bytes. In the first row the short ends at offset 2, where a long may not start;
	// in the third the short would start at offset 1. The second adds up to 4 + 2 + 2 = 8 as
	// given, while the last makes 8 and not 9.
	struct case_data
	{
		std::vector<int16_t> definition;
		int32_t length;
		OSErr result;
	} cases[] = {
		{{-1, -2}, 6, kNMMisalignedLongErr},
		{{-2, -1, 2}, 8, kNMNoError},
		{{1, -1}, 3, kNMMisalignedShortErr},
		{{-3}, 4, kNMUnknownPacketFieldErr},
		{{-2, -2}, 9, kNMPacketSizeErr},
	};
	for (const case_data &c : cases)
		EXPECT_EQ(ValidateCrossPlatformPacket(c.definition.data(), int16_t(c.definition.size()), c.length), c.result);
	uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	const int16_t definition[] = {-2, -1, 2};
	// The long 1 2 3 4 becomes 4 3 2 1 and the short 5 6 becomes 6 5; the two plain bytes stay as
	// they are.
	swap_cross_platform_packet(packet, definition, 3, 8);
	EXPECT_EQ(std::vector<uint8_t>(packet, packet + 8), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5, 7, 8}));
}

TEST_F(NetModuleManager, OneModuleIsRegisteredAndOtherTypesAreNotFound)
{
	protocol_info info = {};
	// The caller states the version of the structure before the call: 1 is accepted, and 2 is
	// refused below even though index 0 exists.
	info.version = 1;
	ASSERT_EQ(ProtocolGetProtocolInfo(0, &info), 0);
	EXPECT_EQ(info.type, TCP_IP_MODULE_TYPE);
	EXPECT_STREQ(info.name, "TCP/IP (Internet)");
	EXPECT_EQ(ProtocolGetProtocolInfo(1, &info), kNMProtocolIndexErr);
	EXPECT_EQ(ProtocolGetProtocolInfo(-1, &info), kNMParameterErr);
	info.version = 2;
	EXPECT_EQ(ProtocolGetProtocolInfo(0, &info), kNMBadVersionErr);
	PConfigRef configuration = nullptr;
	EXPECT_EQ(
		ProtocolCreateConfig(APPLETALK_MODULE_TYPE, 1, "", nullptr, 0, nullptr, &configuration), kNMModuleNotFoundErr);
	EXPECT_EQ(ProtocolConfigPassThrough(nullptr, kGetZoneListSelector, 0), kNMParameterErr);
}

TEST_F(NetModuleManager, AddressTextsResolveWithTheirPorts)
{
	struct case_data
	{
		const char *text;
		bool resolved;
		uint32_t address;
		uint16_t port;
	} cases[] = {
		{"10.1", true, 0x0A010000, 3453},
		{"10.1.2.3.4", false, 0, 0},
		{"1.2.3.4", true, 0x01020304, 3453},
		{"localhost:4000", true, 0x7F000001, 4000},
		{"1.2.3.4:77", true, 0x01020304, 77},
		{"1.2.x.4", false, 0, 0},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.text);
		uint32_t address = 0;
		uint16_t port = 0;
		ASSERT_EQ(resolve_address_text(c.text, 3453, &address, &port), c.resolved);
		if (!c.resolved) continue;
		EXPECT_EQ(address, c.address);
		EXPECT_EQ(port, c.port);
	}
}

TEST_F(NetModuleManager, ConnectingToAClosedPortFailsAsSoonAsItIsRefused)
{
	// A port that was just free: bound, read back, closed.
	int error;
	platform_socket probe = platform_socket_create(_platform_stream_socket, &error);
	platform_socket_bind(probe, PLATFORM_LOOPBACK_ADDRESS, 0);
	uint16_t port = 0;
	platform_socket_local_name(probe, nullptr, &port);
	platform_socket_close(probe);
	PConfigRef configuration = make_config(2, "127.0.0.1", port);
	PEndpointRef endpoint = nullptr;
	// The time is measured to show that the refusal itself ends the open, rather than a long wait
	// running out.
	uint32_t start = machine_tick_count();
	EXPECT_EQ(
		ProtocolCreateEndpoint(configuration, record_event, nullptr, &endpoint, kOpenActive), kNMConnectFailedErr);
	EXPECT_LT(machine_tick_count() - start, 5000u);
	EXPECT_EQ(endpoint, nullptr);
	EXPECT_TRUE(events.empty()); // a failed open delivers no close
	ProtocolDisposeConfig(configuration);
}

TEST_F(NetModuleManager, AcceptingDeliversPassedOnBeforeAcceptCompleteAndClosesOnce)
{
	for (int mode : {2, 3})
	{
		SCOPED_TRACE(mode);
		events.clear();
		accepted = nullptr;
		PConfigRef listen_config = make_config(mode, "", 0);
		PEndpointRef listener = nullptr;
		ASSERT_EQ(ProtocolCreateEndpoint(listen_config, accept_on_wait, nullptr, &listener, 0), 0);
		// The client's text needs the port the system gave the listener, so the listener has to be
		// open first.
		PConfigRef connect_config = make_config(mode, "127.0.0.1", local_port(listener));
		PEndpointRef client = nullptr;
		ASSERT_EQ(ProtocolCreateEndpoint(connect_config, record_event, nullptr, &client, kOpenActive), 0);
		// Waiting means pumping: the loop dispatches socket events until accept_on_wait sets the
		// accepted endpoint, and gives up after 5000 ticks so that a lost connection cannot hang
		// the test.
		uint32_t start = machine_tick_count();
		while (!accepted && machine_tick_count() - start < 5000) platform_dispatch_socket_events(5);
		ASSERT_TRUE(accepted);
		// 1 on the listener, then 6 on the listener, then 5 on the new endpoint
		// whose second argument is the listener.
		ASSERT_GE(events.size(), 3u);
		// If no accept-complete has arrived by now both indices cannot satisfy the comparison
		// below, since an unset index stays 0.
		size_t passed = 0, complete = 0;
		for (size_t i = 0; i < events.size(); ++i)
		{
			if (events[i].code == kNMConnectionPassedOn) passed = i;
			if (events[i].code == kNMAcceptComplete) complete = i;
		}
		EXPECT_LT(passed, complete);
		EXPECT_EQ(events[complete].endpoint, accepted);
		EXPECT_EQ(events[complete].second, listener);
		// Stream data both ways, after the datagram port exchange in mode 3.
		const char hello[] = "hello";
		EXPECT_EQ(ProtocolSend(client, hello, 5, kNMBlocking), 5);
		char buffer[16] = {};
		int32_t size = 0;
		start = machine_tick_count();
		while (size == 0 && machine_tick_count() - start < 5000)
		{
			platform_dispatch_socket_events(5);
			// The size goes in as the buffer's capacity and comes out as the number of bytes read.
			// A failed read sets it back to 0, which keeps the loop going.
			size = sizeof(buffer);
			uint32_t flags;
			if (ProtocolReadStreamData(accepted, buffer, &size, &flags) != 0) size = 0;
		}
		EXPECT_EQ(std::string(buffer, size_t(size)), "hello");
		// Closing from inside the close-complete callback is refused.
		events.clear();
		close_inside_close = true;
		// The close-complete event arrives during this call. record_event then tries to close the
		// same endpoint and gets kNMParameterErr, while the outer close still succeeds.
		EXPECT_EQ(ProtocolCloseEndpoint(client, true), 0);
		EXPECT_EQ(close_again_result, kNMParameterErr);
		close_inside_close = false;
		ASSERT_EQ(events.size(), 1u);
		EXPECT_EQ(events[0].code, kNMCloseComplete);
		EXPECT_EQ(ProtocolCloseEndpoint(client, true), kNMParameterErr); // freed: unknown now
		// The peer's end reaches the accepted endpoint as a died event.
		start = machine_tick_count();
		// Matching on the endpoint keeps events of the listener from counting as the accepted
		// endpoint's end.
		bool died = false;
		while (!died && machine_tick_count() - start < 5000)
		{
			platform_dispatch_socket_events(5);
			for (const event_record &e : events) died = died || (e.endpoint == accepted && e.code == kNMEndpointDied);
		}
		EXPECT_TRUE(died);
		// A died event does not free the endpoint: its owner still has to close it, and that close
		// succeeds.
		EXPECT_EQ(ProtocolCloseEndpoint(accepted, false), 0);
		EXPECT_EQ(ProtocolCloseEndpoint(listener, true), 0);
		ProtocolDisposeConfig(listen_config);
		ProtocolDisposeConfig(connect_config);
	}
}

// The engine's start-up row starts the transports once network play is
// installed, and does nothing without it.
TEST(NetworkStartup, TheStartUpRowStartsTheTransportsOnlyWhereNetworkPlayIsInstalled)
{
	// This test does without the fixture because the row under test must do the initializing
	// itself, so it begins from a released manager.
	release_uber();
	install_lifecycle_network_hooks(nullptr);
	initialize_network_when_linked();
	int16_t code;
	EXPECT_FALSE(networking_available(&code));
	install_network_play();
	initialize_network_when_linked();
	EXPECT_TRUE(networking_available(&code));
	EXPECT_EQ(code, 0);
	// The hooks are global, so they are taken out again for the tests that follow.
	install_lifecycle_network_hooks(nullptr);
	release_uber();
}

// Releasing the manager closes what its users left open; the module goes with
// its last endpoint, and nothing of it is read after that.
TEST_F(NetModuleManager, ReleaseClosesEndpointsLeftOpen)
{
	// With one endpoint the first closed is also the last, which takes the module with it; with
	// three the release has to get through several before that happens.
	for (int count : {1, 3})
	{
		SCOPED_TRACE(count);
		for (int i = 0; i < count; ++i)
		{
			PConfigRef configuration = make_config(2, "127.0.0.1", 0);
			PEndpointRef listener = nullptr;
			ASSERT_EQ(ProtocolCreateEndpoint(configuration, record_event, nullptr, &listener, 0), 0);
			// The configuration can go as soon as the endpoint is open; the listener stays counted
			// without it.
			ProtocolDisposeConfig(configuration);
		}
		ASSERT_EQ(count_uber_endpoints(), count);
		release_uber();
		EXPECT_EQ(count_uber_endpoints(), 0);
		EXPECT_EQ(platform_selected_socket_count(), 0);
		// Starts the manager again so that the next pass has one to open endpoints in.
		initialize_uber();
		ProtocolStartupModule(TCP_IP_MODULE_TYPE);
	}
}
