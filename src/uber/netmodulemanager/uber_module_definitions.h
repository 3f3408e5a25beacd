// The procedure table of a net module: what the manager calls, by the
// procedure ids that are the interface between them.
#pragma once

#include "uber/netmodulemanager/uber.h"

enum
{
	NUMBER_OF_MODULE_FUNCTIONS = 30
};

// Module endpoints and configurations are the module's own records.
typedef void *module_endpoint;
typedef void *module_config;
// The module reports events to the manager with the manager's endpoint as cookie.
typedef void (*module_event_callback)(
	module_endpoint endpoint, void *cookie, int16_t code, int16_t error, void *second);

struct net_module_procedures
{
	OSErr (*get_module_info)(module_info *info); // 0
	OSErr (*open_endpoint)(module_config configuration, module_event_callback callback, void *cookie,
		module_endpoint *endpoint, bool active); // 1
	OSErr (*close_endpoint)(module_endpoint endpoint, bool orderly); // 2
	OSErr (*accept_connection)(
		module_endpoint listener, void *request_cookie, module_event_callback callback, void *cookie); // 3
	OSErr (*reject_connection)(module_endpoint listener, void *request_cookie); // 4
	bool (*endpoint_is_open)(module_endpoint endpoint); // 5
	OSErr (*set_endpoint_value)(module_endpoint endpoint, int32_t value); // 6
	OSErr (*create_config)(const char *text, uint32_t game_id, const char *game_name, const void *argument4,
		int32_t argument5, module_config *configuration); // 7
	int16_t (*config_text_length)(module_config configuration); // 8
	OSErr (*get_config_text)(module_config configuration, char *buffer, int16_t *length); // 9
	OSErr (*dispose_config)(module_config configuration); // 10
	OSErr (*idle_endpoint)(module_endpoint endpoint); // 11
	OSErr (*pass_through)(module_endpoint endpoint, int32_t selector, intptr_t value); // 12
	OSErr (*module_startup)(void); // 13
	OSErr (*module_shutdown)(void); // 14
	int32_t (*send_datagram)(module_endpoint endpoint, const void *data, int32_t length, uint32_t flags); // 15
	OSErr (*receive_datagram)(module_endpoint endpoint, void *buffer, int32_t *size, uint32_t *flags); // 16
	int32_t (*send_stream)(module_endpoint endpoint, const void *data, int32_t length, uint32_t flags); // 17
	OSErr (*receive_stream)(module_endpoint endpoint, void *buffer, int32_t *size, uint32_t *flags); // 18
	// 19-23: the configuration dialog's hooks; nothing calls them.
	module_config (*setup_dialog)(module_config configuration); // 19
	OSErr (*dialog_item_hit)(module_config configuration); // 20
	bool (*dialog_teardown)(module_config configuration); // 21
	OSErr (*dialog_get_info)(module_config configuration); // 22
	bool (*dialog_finished)(module_config configuration); // 23
	OSErr (*choose_enumerated_game)(module_config configuration, int32_t item_id); // 24
	OSErr (*start_enumeration)(
		module_config configuration, NMEnumerationCallback callback, void *user_data, bool flag); // 25
	OSErr (*poll_enumeration)(module_config configuration); // 26
	OSErr (*end_enumeration)(module_config configuration); // 27
	void (*stop_answering_enumeration)(void); // 28
	void (*start_answering_enumeration)(void); // 29
};

// The table of a module type, or none for a type without a module.
const net_module_procedures *get_module_functions(NMType type);
