// Endpoints of the net-module manager: their records, the event relay
// between a module and the endpoint's user, and the endpoint operations.
#include <cstring>

#include "cseries/memory.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodulemanager/uber_private.h"

namespace
{
// Creates, tracks and closes endpoints, and passes each operation to the module through the
// procedure table taken over from the configuration. A new record binds its module, joins that
// module's list and goes to the module as the cookie for its events; relay_endpoint_event turns
// the cookie back into the endpoint and calls the user's callback. An endpoint is open in
// _state_unknown and moves to _state_closing in ProtocolCloseEndpoint, which disposes of the
// record if it is still listed when the module's close procedure returns.
void assert_cookie(const uber_endpoint *endpoint)
{
	if (endpoint->cookie == PENDPOINT_COOKIE) return;
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "Endpoint cookie not right: ep: 0x%llx cookie: 0x%x",
		(unsigned long long)(uintptr_t)endpoint, unsigned(endpoint->cookie));
	vhalt(reason);
}

// Halts unless the endpoint is in a module's list. The format must hold exactly one conversion,
// for the address as an unsigned long long.
void assert_valid(const uber_endpoint *endpoint, const char *format)
{
	if (valid_endpoint(endpoint)) return;
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf_within(reason, sizeof(reason), format, (unsigned long long)(uintptr_t)endpoint);
	vhalt(reason);
}

// Checks of an operation on an endpoint: none gives -1005, a wrong cookie
// halts, a missing procedure gives -1009.
template <typename procedure>
OSErr check_endpoint(const uber_endpoint *endpoint, procedure net_module_procedures::*which)
{
	if (!endpoint) return kNMParameterErr;
	assert_cookie(endpoint);
	if (!(endpoint->procedures->*which)) return kNMFunctionNotProvidedErr;
	return kNMNoError;
}
}

// Compares addresses only and never reads through the argument, so it can be asked about a record
// that may already be freed. Callers that are unsure ask this before they look at the cookie or
// state.
bool valid_endpoint(const uber_endpoint *endpoint)
{
	if (!endpoint) return false;
	for (loaded_module *module = uber_globals.first_loaded_module; module; module = module->next)
		for (uber_endpoint *each = module->first_loaded_endpoint; each; each = each->next)
			if (each == endpoint) return true;
	return false;
}

// Makes a listed, open record without a callback or module endpoint; the caller has to fill in the
// callback before the module can report events. Only the type and the procedures are read from the
// configuration, which is why ProtocolAcceptConnection can pass a temporary one.
OSErr new_uber_endpoint(const protocol_config *configuration, uber_endpoint **result)
{
	*result = nullptr;
	uber_endpoint *endpoint = static_cast<uber_endpoint *>(new_pointer(sizeof(uber_endpoint)));
	if (!endpoint) return kNMOutOfMemoryErr;
	// Zeroing leaves the parent null, which remains so for endpoints that did not come from an
	// accepted connection.
	std::memset(endpoint, 0, sizeof(*endpoint));
	// The endpoint's own binding keeps the module's record alive even if the configuration is
	// disposed of first.
	OSErr error = bind_loaded_module(configuration->type);
	if (error != kNMNoError)
	{
		dispose_pointer(endpoint);
		return error;
	}
	loaded_module *module = find_loaded_module(configuration->type);
	vassert(module, "found");
	endpoint->cookie = PENDPOINT_COOKIE;
	endpoint->type = configuration->type;
	endpoint->state = _state_unknown;
	endpoint->procedures = configuration->procedures;
	endpoint->next = module->first_loaded_endpoint;
	module->first_loaded_endpoint = endpoint;
	++module->endpoints_instantiated;
	*result = endpoint;
	return kNMNoError;
}

// Undoes new_uber_endpoint. It does not tell the module or the user, so on the normal path the
// module's close procedure has run before.
void dispose_uber_endpoint(uber_endpoint *endpoint)
{
	assert_valid(endpoint, "clean up: ep 0x%llx is not valid");
	loaded_module *module = find_loaded_module(endpoint->type);
	assertion(module);
	uber_endpoint **link = &module->first_loaded_endpoint;
	while (*link && *link != endpoint) link = &(*link)->next;
	vassert(*link, "previous_endpoint");
	*link = endpoint->next;
	assertion(module->endpoints_instantiated >= 1);
	--module->endpoints_instantiated;
	// The marks are set before the memory is given back, so a late look at the cookie while the
	// bytes are untouched does not match PENDPOINT_COOKIE.
	endpoint->cookie = BAD_RECORD_COOKIE;
	endpoint->state = _state_freed;
	// This may free the module's record, so the list and the endpoint count had to be settled
	// above.
	unbind_loaded_module(endpoint->type);
	dispose_pointer(endpoint);
}

// Receives the module's events, with the manager's endpoint as cookie. The user sees that endpoint
// and the context given at creation, not the module's own handle.
void relay_endpoint_event(module_endpoint module, void *cookie, int16_t code, int16_t error, void *second)
{
	uber_endpoint *endpoint = static_cast<uber_endpoint *>(cookie);
	assertion(endpoint && endpoint->callback.user_callback);
	if (endpoint->cookie != PENDPOINT_COOKIE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "inCookie wasn't our PEndpointRef? 0x%llx Cookie: 0x%x",
			(unsigned long long)(uintptr_t)endpoint, unsigned(endpoint->cookie));
		vhalt(reason);
	}
	assert_valid(endpoint, "relay: ep 0x%llx is not valid");
	// Stored before any callback runs, so the user can already send or read from inside it. For an
	// accepted endpoint this is the only place the handle is set, as accept_connection has no
	// output for it.
	endpoint->module = module;
	if (code == kNMAcceptComplete)
	{
		uber_endpoint *parent = endpoint->parent;
		assertion(parent);
		// One accept gives two calls. The listener first hears kNMConnectionPassedOn with the new
		// endpoint as the last argument; then the new endpoint's own callback gets
		// kNMAcceptComplete with the listener in that place.
		parent->callback.user_callback(parent, parent->callback.user_context, kNMConnectionPassedOn, error, endpoint);
		second = parent;
	}
	// The listener's notice is made above, so this code coming from a module itself is not passed
	// on.
	if (code == kNMConnectionPassedOn) return;
	endpoint->callback.user_callback(endpoint, endpoint->callback.user_context, code, error, second);
	// The record is still readable here because ProtocolCloseEndpoint disposes of it only after
	// the module's close procedure has returned.
	if (code == kNMCloseComplete && endpoint->state != _state_closing)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(text, "endpoint state was %d should have been _state_closing (%d) for kNMCloseComplete",
			int(endpoint->state), int(_state_closing));
		report_assertion_failure(text, SOURCE_MODULE, __LINE__, false);
	}
}

// Opens an endpoint with the module's configuration; kOpenActive in the flags becomes the module's
// active argument. The result stays null on every error, and the record made meanwhile is disposed
// of.
OSErr ProtocolCreateEndpoint(
	PConfigRef configuration, NMEndpointCallback callback, void *context, PEndpointRef *result, uint32_t flags)
{
	assertion(result);
	*result = nullptr;
	if (!configuration) return kNMNoConfigErr;
	uber_endpoint *endpoint;
	OSErr error = new_uber_endpoint(configuration, &endpoint);
	if (error != kNMNoError) return error;
	if (!endpoint->procedures->open_endpoint)
	{
		dispose_uber_endpoint(endpoint);
		return kNMFunctionNotProvidedErr;
	}
	// Set before the open, since the module may report events during it and the relay asserts that
	// a callback exists.
	endpoint->callback = {callback, context};
	error = endpoint->procedures->open_endpoint(
		configuration->configuration, relay_endpoint_event, endpoint, &endpoint->module, (flags & kOpenActive) != 0);
	if (error != kNMNoError)
	{
		dispose_uber_endpoint(endpoint);
		return error;
	}
	assertion(endpoint->module);
	*result = endpoint;
	return kNMNoError;
}

// Closes an open endpoint and ends its record. A second call, for example from the user's callback
// during the close, finds _state_closing and gets -1005.
OSErr ProtocolCloseEndpoint(PEndpointRef endpoint, bool orderly)
{
	// Membership is tested first; the state and cookie are read only once the record is known to
	// exist.
	if (!valid_endpoint(endpoint) || endpoint->state == _state_closing) return kNMParameterErr;
	assert_cookie(endpoint);
	if (!endpoint->procedures->close_endpoint) return kNMFunctionNotProvidedErr;
	if (endpoint->state != _state_unknown)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(text,
			"endpoint state was %d should have been _state_unknown (%d) or _state_closing (%d) in ProtocolCloseEndpoint",
			int(endpoint->state), int(_state_unknown), int(_state_closing));
		report_assertion_failure(text, SOURCE_MODULE, __LINE__, false);
		return kNMNoError;
	}
	// Must come before the module's close: the relay expects this state when kNMCloseComplete
	// arrives, and it turns away nested closes.
	endpoint->state = _state_closing;
	// The module reports the close complete to the user, then the record goes.
	OSErr error = endpoint->procedures->close_endpoint(endpoint->module, orderly);
	// Asked again because the module's procedure and the callbacks ran in between. The record goes
	// even when the module returned an error.
	if (valid_endpoint(endpoint)) dispose_uber_endpoint(endpoint);
	return error;
}

// Accepts a waiting connection on a listener; the cookie identifies the request to the module. The
// new endpoint is not returned but reaches the user through the callbacks when the module reports
// kNMAcceptComplete.
OSErr ProtocolAcceptConnection(PEndpointRef endpoint, void *cookie, NMEndpointCallback callback, void *context)
{
	if (!endpoint) return kNMParameterErr;
	assert_valid(endpoint, "ProtocolAcceptConnection: ep 0x%llx is not valid");
	assert_cookie(endpoint);
	if (!endpoint->procedures->accept_connection) return kNMFunctionNotProvidedErr;
	protocol_config configuration = {endpoint->type, nullptr, endpoint->procedures};
	uber_endpoint *accepted;
	OSErr error = new_uber_endpoint(&configuration, &accepted);
	if (error != kNMNoError) return error;
	// The relay needs the parent and the callback as soon as the module reports, possibly within
	// the call below.
	accepted->parent = endpoint;
	accepted->callback = {callback, context};
	error = endpoint->procedures->accept_connection(endpoint->module, cookie, relay_endpoint_event, accepted);
	if (error != kNMNoError)
	{
		loaded_module *module = find_loaded_module(endpoint->type);
		print_debug_message("Open failed creating the %d endpoint of type 0x%x for accept Error: %d",
			module ? int(module->endpoints_instantiated) : 0, unsigned(endpoint->type), int(error));
		// A callback during the accept may already have closed the new endpoint, so it is disposed
		// of only if still listed.
		if (valid_endpoint(accepted)) dispose_uber_endpoint(accepted);
	}
	return error;
}

OSErr ProtocolRejectConnection(PEndpointRef endpoint, void *cookie)
{
	if (!endpoint) return kNMParameterErr;
	assert_valid(endpoint, "ProtocolRejectConnection: ep 0x%llx is not valid");
	if (!endpoint->procedures->reject_connection) return kNMFunctionNotProvidedErr;
	return endpoint->procedures->reject_connection(endpoint->module, cookie);
}

// The return value carries either a manager error, such as -1005 for no endpoint, or the module's
// own result unchanged. The cookie is read straight from the record, so the endpoint must not have
// been closed before.
int32_t ProtocolSend(PEndpointRef endpoint, const void *data, int32_t length, uint32_t flags)
{
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::send_stream)) return error;
	return endpoint->procedures->send_stream(endpoint->module, data, length, flags);
}

int32_t ProtocolSendDatagram(PEndpointRef endpoint, const void *data, int32_t length, uint32_t flags)
{
	// Null is let through here so that check_endpoint can answer it with -1005, while a pointer in
	// no list halts.
	if (endpoint) assert_valid(endpoint, "ProtocolSendDatagram: ep 0x%llx is not valid");
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::send_datagram)) return error;
	return endpoint->procedures->send_datagram(endpoint->module, data, length, flags);
}

OSErr ProtocolReadStreamData(PEndpointRef endpoint, void *buffer, int32_t *size, uint32_t *flags)
{
	if (endpoint) assert_valid(endpoint, "ProtocolReadStreamData: ep 0x%llx is not valid");
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::receive_stream)) return error;
	return endpoint->procedures->receive_stream(endpoint->module, buffer, size, flags);
}

OSErr ProtocolReadDatagram(PEndpointRef endpoint, void *buffer, int32_t *size, uint32_t *flags)
{
	if (endpoint) assert_valid(endpoint, "ProtocolReadDatagram: ep 0x%llx is not valid");
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::receive_datagram)) return error;
	return endpoint->procedures->receive_datagram(endpoint->module, buffer, size, flags);
}

OSErr ProtocolSetEndpointValue(PEndpointRef endpoint, int32_t value)
{
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::set_endpoint_value)) return error;
	return endpoint->procedures->set_endpoint_value(endpoint->module, value);
}

bool ProtocolEndpointIsOpen(PEndpointRef endpoint)
{
	// No endpoint and a module without this procedure both read as not open; a wrong cookie still
	// halts.
	if (check_endpoint(endpoint, &net_module_procedures::endpoint_is_open) != kNMNoError) return false;
	return endpoint->procedures->endpoint_is_open(endpoint->module);
}

OSErr ProtocolIdleEndpoint(PEndpointRef endpoint)
{
	// A closing endpoint is refused with -1005, so the module is not given idle time for it.
	if (!valid_endpoint(endpoint) || endpoint->state != _state_unknown) return kNMParameterErr;
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::idle_endpoint)) return error;
	return endpoint->procedures->idle_endpoint(endpoint->module);
}

OSErr ProtocolEndpointPassThrough(PEndpointRef endpoint, int32_t selector, intptr_t value)
{
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::pass_through)) return error;
	return endpoint->procedures->pass_through(endpoint->module, selector, value);
}

OSErr ProtocolGetEndpointModuleInfo(PEndpointRef endpoint, module_info *info)
{
	if (OSErr error = check_endpoint(endpoint, &net_module_procedures::get_module_info)) return error;
	// The module's procedure takes no endpoint: the one passed in only selects the table, and the
	// answer concerns the module as a whole.
	return endpoint->procedures->get_module_info(info);
}
