// The manager's own records: loaded modules, configurations and endpoints.
#pragma once

#include "uber/netmodulemanager/uber_module_definitions.h"

// Ties each module type to its open endpoints. The globals head a linked list of loaded modules,
// and each of those heads a list of its own endpoints. An endpoint keeps both the module's handle
// and the module's procedure table, so a call on it goes through the table with that handle.
struct loaded_module
{
	NMType type;
	int32_t connection_binded_count; // configurations and endpoints bound to it
	int32_t endpoints_instantiated;
	uber_endpoint *first_loaded_endpoint;
	loaded_module *next;
};

struct protocol_config
{
	NMType type;
	module_config configuration;
	const net_module_procedures *procedures;
};

enum : int16_t
{
	_state_unknown = 0,
	_state_closing = 1,
	_state_freed = 2
};

struct uber_endpoint_callback
{
	NMEndpointCallback user_callback;
	void *user_context;
};

struct uber_endpoint
{
	uint32_t cookie;
	NMType type;
	int16_t state;
	uber_endpoint *parent;
	uber_endpoint_callback callback;
	module_endpoint module;
	const net_module_procedures *procedures;
	uber_endpoint *next;
};

struct uber_globals_record
{
	int16_t module_count;
	protocol_info *modules;
	loaded_module *first_loaded_module;
};
extern uber_globals_record uber_globals;

loaded_module *find_loaded_module(NMType type);
OSErr bind_loaded_module(NMType type);
void unbind_loaded_module(NMType type);
bool valid_endpoint(const uber_endpoint *endpoint);
OSErr new_uber_endpoint(const protocol_config *configuration, uber_endpoint **endpoint);
void dispose_uber_endpoint(uber_endpoint *endpoint);
// The parameters follow the order in which a module reports an event: its own handle, the cookie
// given at open, then code, error and second endpoint.
void relay_endpoint_event(module_endpoint module, void *cookie, int16_t code, int16_t error, void *second);
