// The net-module manager: the one door through which the network layers
// reach a transport. A transport module is a table of numbered procedures;
// the Protocol operations here create configurations (a transport's settings,
// also as text) and endpoints (one connection or one listening point, with
// an event callback), move stream and datagram data, answer connection
// requests and enumerate games on the local network.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

typedef int32_t OSErr;
typedef uint32_t NMType;

inline constexpr uint32_t PENDPOINT_COOKIE = four_cc("UBER");
inline constexpr uint32_t BAD_RECORD_COOKIE = four_cc("bad ");
inline constexpr NMType TCP_IP_MODULE_TYPE = four_cc("Inet");
inline constexpr NMType APPLETALK_MODULE_TYPE = four_cc("Atlk");

enum : OSErr
{
	kNMNoError = 0,
	kNMUnknownPacketFieldErr = -1000,
	kNMMisalignedShortErr = -1001,
	kNMMisalignedLongErr = -1002,
	kNMPacketSizeErr = -1003,
	kNMBadVersionErr = -1004,
	kNMParameterErr = -1005,
	kNMProtocolIndexErr = -1006,
	kNMModuleNotFoundErr = -1007,
	kNMNoConfigErr = -1008,
	kNMFunctionNotProvidedErr = -1009,
	kNMOutOfMemoryErr = -1010,
	kNMMemoryErr = 8
};

// Events delivered to an endpoint's callback.
enum : int16_t
{
	kNMConnectionWaiting = 1,
	kNMDatagramArrived = 2,
	kNMStreamDataArrived = 3,
	kNMReadyToSend = 4,
	kNMAcceptComplete = 5,
	kNMConnectionPassedOn = 6,
	kNMEndpointDied = 7,
	kNMCloseComplete = 8
};

// Flags of the send operations.
enum : uint32_t
{
	kNMBlocking = 0x1,
	kNMStreamFlag = 0x2
};

// Flags of ProtocolCreateEndpoint.
enum : uint32_t
{
	kOpenActive = 0x1
};

// Selectors of the pass-through procedure.
enum : int32_t
{
	kSetLookupMethodSelector = 1,
	kGetZoneListSelector = 3,
	kDisposeZoneListSelector = 4
};

struct uber_endpoint;
typedef uber_endpoint *PEndpointRef;
struct protocol_config;
typedef protocol_config *PConfigRef;

typedef void (*NMEndpointCallback)(PEndpointRef endpoint, void *context, int16_t code, int16_t error, void *cookie);

// Enumeration callback events.
enum : int32_t
{
	kNMEnumAdd = 1,
	kNMEnumDelete = 2,
	kNMEnumClear = 3
};
struct enumeration_item
{
	int32_t id; // the host's IPv4 address, host order
	const char *name;
};
typedef void (*NMEnumerationCallback)(void *user_data, int32_t event, const enumeration_item *item);

enum
{
	PROTOCOL_NAME_SIZE = 32
};

struct protocol_info
{
	int32_t version;
	uint32_t type;
	char name[PROTOCOL_NAME_SIZE];
};
static_assert(sizeof(protocol_info) == 40);

struct module_info
{
	int32_t size;
	uint32_t type;
	char name[32];
	char description[32];
	int32_t maximum_packet_size;
	int32_t maximum_endpoints;
	int32_t flags;
};
static_assert(sizeof(module_info) == 84);

void initialize_uber(void);
void dispose_uber(void);
void release_uber(void);
bool uber_initialized(void);

OSErr ProtocolGetProtocolInfo(int16_t index, protocol_info *info);
OSErr ProtocolStartupModule(NMType type);
OSErr ProtocolShutdownModule(NMType type);
void ProtocolStartAnsweringEnumeration(NMType type);
void ProtocolStopAnsweringEnumeration(NMType type);

OSErr ProtocolCreateConfig(NMType type, uint32_t game_id, const char *game_name, const void *argument4,
	int32_t argument5, const char *configuration_text, PConfigRef *configuration);
OSErr ProtocolDisposeConfig(PConfigRef configuration);
OSErr ProtocolGetConfigString(PConfigRef configuration, char *buffer, int16_t *length);
OSErr ProtocolGetConfigStringLength(PConfigRef configuration, int16_t *length);
OSErr ProtocolConfigPassThrough(PConfigRef configuration, int32_t selector, intptr_t value);

OSErr ProtocolStartEnumeration(PConfigRef configuration, NMEnumerationCallback callback, void *user_data, bool flag);
OSErr ProtocolPollEnumeration(PConfigRef configuration);
OSErr ProtocolEndEnumeration(PConfigRef configuration);
OSErr ProtocolChooseEnumeratedGame(PConfigRef configuration, int32_t item_id);

OSErr ProtocolCreateEndpoint(
	PConfigRef configuration, NMEndpointCallback callback, void *context, PEndpointRef *endpoint, uint32_t flags);
OSErr ProtocolCloseEndpoint(PEndpointRef endpoint, bool orderly);
OSErr ProtocolAcceptConnection(PEndpointRef endpoint, void *cookie, NMEndpointCallback callback, void *context);
OSErr ProtocolRejectConnection(PEndpointRef endpoint, void *cookie);
int32_t ProtocolSend(PEndpointRef endpoint, const void *data, int32_t length, uint32_t flags);
int32_t ProtocolSendDatagram(PEndpointRef endpoint, const void *data, int32_t length, uint32_t flags);
OSErr ProtocolReadStreamData(PEndpointRef endpoint, void *buffer, int32_t *size, uint32_t *flags);
OSErr ProtocolReadDatagram(PEndpointRef endpoint, void *buffer, int32_t *size, uint32_t *flags);
OSErr ProtocolSetEndpointValue(PEndpointRef endpoint, int32_t value);
bool ProtocolEndpointIsOpen(PEndpointRef endpoint);
OSErr ProtocolIdleEndpoint(PEndpointRef endpoint);
OSErr ProtocolEndpointPassThrough(PEndpointRef endpoint, int32_t selector, intptr_t value);
OSErr ProtocolGetEndpointModuleInfo(PEndpointRef endpoint, module_info *info);

// A cross-platform packet definition: -1 a 2-byte field, -2 a 4-byte field,
// a positive n n raw bytes.
OSErr ValidateCrossPlatformPacket(
	const int16_t *packet_definition, int16_t packet_definition_length, int32_t packet_length);
void swap_cross_platform_packet(
	void *packet, const int16_t *packet_definition, int16_t packet_definition_length, int32_t packet_length);

// How many endpoints of all modules are open (for checks that nothing is left).
int32_t count_uber_endpoints(void);
