// The net-module manager: registered modules, configurations and the
// Protocol operations that reach a module through its procedure table.
#include "uber/netmodulemanager/uber.h"

#include <cstring>

#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "uber/netmodulemanager/uber_private.h"

// Keeps a table of the known module types and a linked list of the modules in use, both in
// uber_globals. Creating a configuration binds its module and disposing of it unbinds it;
// endpoints take bindings through the same two functions, and a module's record is freed when its
// count falls to zero. An operation on a configuration checks the handle, then the slot in the
// module's procedure table, and then calls it. initialize_uber has to run before
// ProtocolCreateConfig, which accepts only registered types.
uber_globals_record uber_globals;

namespace
{
constexpr uint32_t RELEASE_TIME_LIMIT_MILLISECONDS = 10000;

void register_net_modules(void)
{
	uber_globals.modules = static_cast<protocol_info *>(new_pointer(sizeof(protocol_info)));
	// Without memory the count stays 0, so uber_initialized reports false and ProtocolCreateConfig
	// finds no type.
	if (!uber_globals.modules) return;
	uber_globals.modules[0] = {1, TCP_IP_MODULE_TYPE, "TCP/IP (Internet)"};
	uber_globals.module_count = 1;
}

// Aborts the first endpoint of the module still in _state_unknown, the state of an open endpoint,
// and tells whether there was one. It returns straight after the close because that call can free
// the endpoint and, with the last binding, the module, so neither list may be followed further.
// The result of the close is not looked at: true means an attempt was made.
bool close_one_open_endpoint(loaded_module *module)
{
	for (uber_endpoint *endpoint = module->first_loaded_endpoint; endpoint; endpoint = endpoint->next)
		if (endpoint->state == _state_unknown)
		{
			print_debug_message(
				"Trying to free endpoint at %llx (this was abortive)", (unsigned long long)(uintptr_t)endpoint);
			print_debug_message("calling ProtocolCloseEndpoint, %s:%d", SOURCE_MODULE, __LINE__);
			ProtocolCloseEndpoint(endpoint, false);
			return true;
		}
	return false;
}
}

void initialize_uber(void)
{
	// A table left from an earlier start is released first, since the next line clears the
	// pointers to it and to the module list.
	if (uber_globals.modules) release_uber();
	uber_globals = {};
	register_net_modules();
}

void dispose_uber(void)
{
	release_uber();
}

bool uber_initialized(void)
{
	return uber_globals.module_count > 0;
}

// Closes the endpoints one at a time, restarting from the head of the module list after each, then
// drops the module table. Configurations are not disposed of here, so a module that one still
// binds stays in the list.
void release_uber(void)
{
	uint32_t start = machine_tick_count();
	bool left = false;
	for (;;)
	{
		// Modules go away when their last binding ends: the list is read anew.
		bool closed_one = false;
		left = false;
		for (loaded_module *module = uber_globals.first_loaded_module; module && !closed_one; module = module->next)
		{
			closed_one = close_one_open_endpoint(module);
			// Its last endpoint closed, the module itself may be gone.
			if (closed_one) break;
			for (uber_endpoint *endpoint = module->first_loaded_endpoint; endpoint; endpoint = endpoint->next)
				if (endpoint->state == _state_unknown) left = true;
		}
		// The loop ends when a full pass finds nothing to close. The time limit covers an endpoint
		// that stays open after its close was tried, which would otherwise be picked again on
		// every pass.
		if (!closed_one || machine_tick_count() - start > RELEASE_TIME_LIMIT_MILLISECONDS) break;
	}
	// This second look counts endpoints in whatever state, so one that is still closing also
	// raises the warning.
	for (loaded_module *module = uber_globals.first_loaded_module; module; module = module->next)
		if (module->first_loaded_endpoint) left = true;
	vwarn(!left, "WARNING: release_uber was unable to close all netmodules!!");
	// The link points at the pointer that leads to the current module, so the head and later
	// records are unlinked the same way. It moves on only when a module is kept; after a removal
	// it already leads to the next one.
	loaded_module **link = &uber_globals.first_loaded_module;
	while (*link)
	{
		loaded_module *module = *link;
		if (module->connection_binded_count == 0)
		{
			*link = module->next;
			dispose_pointer(module);
		}
		else
			link = &module->next;
	}
	if (uber_globals.module_count)
	{
		// With the count at 0, uber_initialized turns false and a second release skips this block.
		uber_globals.module_count = 0;
		dispose_pointer(uber_globals.modules);
		uber_globals.modules = nullptr;
	}
}

loaded_module *find_loaded_module(NMType type)
{
	for (loaded_module *module = uber_globals.first_loaded_module; module; module = module->next)
		if (module->type == type) return module;
	return nullptr;
}

// Takes one binding on the module of this type, creating its record on first use. Configurations
// and endpoints each hold one: a configuration makes the count 1, an endpoint opened from it 2,
// closing that endpoint 1 again, and disposing of the configuration 0, which frees the record.
OSErr bind_loaded_module(NMType type)
{
	if (loaded_module *module = find_loaded_module(type))
	{
		++module->connection_binded_count;
		return kNMNoError;
	}
	loaded_module *module = static_cast<loaded_module *>(new_pointer(sizeof(loaded_module)));
	if (!module) return kNMMemoryErr;
	*module = {type, 1, 0, nullptr, uber_globals.first_loaded_module};
	// New modules go to the head of the list, and only after the lookup above failed, so a type
	// has at most one record.
	uber_globals.first_loaded_module = module;
	return kNMNoError;
}

// Gives back one binding. Each call must match an earlier bind_loaded_module; after the last one,
// pointers to the module's record are no longer valid.
void unbind_loaded_module(NMType type)
{
	loaded_module *module = find_loaded_module(type);
	assertion(module);
	assertion(module->connection_binded_count >= 1);
	if (--module->connection_binded_count > 0) return;
	// Endpoints hold bindings of their own, so none may be listed at zero. This is why
	// dispose_uber_endpoint unlinks its record before it unbinds.
	assertion(module->first_loaded_endpoint == nullptr);
	loaded_module **link = &uber_globals.first_loaded_module;
	while (*link != module) link = &(*link)->next;
	*link = module->next;
	dispose_pointer(module);
}

OSErr ProtocolGetProtocolInfo(int16_t index, protocol_info *info)
{
	if (!info || index < 0) return kNMParameterErr;
	// The version is input as well as output: the caller sets it to 1 before the call, and the
	// copy below then overwrites the whole record.
	if (info->version != 1) return kNMBadVersionErr;
	// Callers can count up from 0 until this error: with one registered module, index 0 succeeds
	// and index 1 gives -1006.
	if (index >= uber_globals.module_count) return kNMProtocolIndexErr;
	*info = uber_globals.modules[index];
	return kNMNoError;
}

// A module without a startup procedure, or a type without a table, counts as started.
OSErr ProtocolStartupModule(NMType type)
{
	const net_module_procedures *procedures = get_module_functions(type);
	if (procedures && procedures->module_startup) return procedures->module_startup();
	return kNMNoError;
}

OSErr ProtocolShutdownModule(NMType type)
{
	const net_module_procedures *procedures = get_module_functions(type);
	if (procedures && procedures->module_shutdown) procedures->module_shutdown();
	// The module's own shutdown result is dropped, so callers always get kNMNoError.
	return kNMNoError;
}

void ProtocolStartAnsweringEnumeration(NMType type)
{
	const net_module_procedures *procedures = get_module_functions(type);
	if (procedures && procedures->start_answering_enumeration) procedures->start_answering_enumeration();
}

void ProtocolStopAnsweringEnumeration(NMType type)
{
	const net_module_procedures *procedures = get_module_functions(type);
	if (procedures && procedures->stop_answering_enumeration) procedures->stop_answering_enumeration();
}

// Builds the manager's record around the module's own configuration. The caller's pointer is set
// to null first and filled only on full success, so after an error there is nothing to dispose of.
OSErr ProtocolCreateConfig(NMType type, uint32_t game_id, const char *game_name, const void *argument4,
	int32_t argument5, const char *configuration_text, PConfigRef *configuration)
{
	assertion(configuration);
	*configuration = nullptr;
	protocol_config *record = static_cast<protocol_config *>(new_pointer(sizeof(protocol_config)));
	if (!record) return kNMMemoryErr;
	// The zeroed fields let ProtocolDisposeConfig work on a half-built record: a null module
	// configuration makes it skip the module's dispose procedure.
	std::memset(record, 0, sizeof(*record));
	record->type = type;
	bool found = false;
	// The type is looked up before binding, so up to here a failure only has to free the record.
	for (int16_t i = 0; i < uber_globals.module_count && !found; ++i) found = uber_globals.modules[i].type == type;
	if (!found)
	{
		print_debug_message("Didn't find module type: 0x%x Count: %d", unsigned(type), int(uber_globals.module_count));
		dispose_pointer(record);
		return kNMModuleNotFoundErr;
	}
	OSErr error = bind_loaded_module(type);
	if (error != kNMNoError)
	{
		dispose_pointer(record);
		return error;
	}
	// A missing table or create procedure ends in -1009. A configuration handed to a caller
	// therefore has a table, and the operations below test only the slot they need.
	record->procedures = get_module_functions(type);
	error = record->procedures && record->procedures->create_config
		? record->procedures->create_config(
			  configuration_text, game_id, game_name, argument4, argument5, &record->configuration)
		: kNMFunctionNotProvidedErr;
	if (error != kNMNoError)
	{
		// From here the binding has to be undone too, which the full dispose does along with
		// freeing the record.
		ProtocolDisposeConfig(record);
		return error;
	}
	*configuration = record;
	return kNMNoError;
}

OSErr ProtocolDisposeConfig(PConfigRef configuration)
{
	if (!configuration) return kNMNoError;
	OSErr error = kNMNoError;
	if (configuration->configuration && configuration->procedures && configuration->procedures->dispose_config)
		error = configuration->procedures->dispose_config(configuration->configuration);
	// The binding and the record go even when the module reports an error, so the handle must not
	// be used again whatever is returned.
	unbind_loaded_module(configuration->type);
	dispose_pointer(configuration);
	return error;
}

OSErr ProtocolGetConfigString(PConfigRef configuration, char *buffer, int16_t *length)
{
	if (!configuration) return kNMNoConfigErr;
	if (!configuration->procedures->get_config_text) return kNMFunctionNotProvidedErr;
	return configuration->procedures->get_config_text(configuration->configuration, buffer, length);
}

OSErr ProtocolGetConfigStringLength(PConfigRef configuration, int16_t *length)
{
	if (!configuration) return kNMNoConfigErr;
	if (!configuration->procedures->config_text_length) return kNMFunctionNotProvidedErr;
	*length = configuration->procedures->config_text_length(configuration->configuration);
	return kNMNoError;
}

OSErr ProtocolConfigPassThrough(PConfigRef configuration, int32_t selector, intptr_t value)
{
	if (!configuration) return kNMParameterErr;
	if (!configuration->procedures->pass_through) return kNMFunctionNotProvidedErr;
	// Null goes in the endpoint's place, because this call has only a configuration;
	// ProtocolEndpointPassThrough uses the same procedure with a real endpoint.
	return configuration->procedures->pass_through(nullptr, selector, value);
}

// The enumeration operations hide the module's own result, as the callers
// expect: they learn of games through the callback.
OSErr ProtocolStartEnumeration(PConfigRef configuration, NMEnumerationCallback callback, void *user_data, bool flag)
{
	if (!configuration) return kNMParameterErr;
	if (!configuration->procedures->start_enumeration) return kNMFunctionNotProvidedErr;
	configuration->procedures->start_enumeration(configuration->configuration, callback, user_data, flag);
	return kNMNoError;
}

OSErr ProtocolPollEnumeration(PConfigRef configuration)
{
	if (!configuration) return kNMParameterErr;
	if (!configuration->procedures->poll_enumeration) return kNMFunctionNotProvidedErr;
	configuration->procedures->poll_enumeration(configuration->configuration);
	return kNMNoError;
}

OSErr ProtocolEndEnumeration(PConfigRef configuration)
{
	if (!configuration) return kNMParameterErr;
	if (!configuration->procedures->end_enumeration) return kNMFunctionNotProvidedErr;
	configuration->procedures->end_enumeration(configuration->configuration);
	return kNMNoError;
}

OSErr ProtocolChooseEnumeratedGame(PConfigRef configuration, int32_t item_id)
{
	if (!configuration) return kNMParameterErr;
	if (!configuration->procedures->choose_enumerated_game) return kNMFunctionNotProvidedErr;
	configuration->procedures->choose_enumerated_game(configuration->configuration, item_id);
	return kNMNoError;
}

// Walks the lists themselves, so endpoints that are closing but not yet disposed of count as well.
int32_t count_uber_endpoints(void)
{
	int32_t count = 0;
	for (loaded_module *module = uber_globals.first_loaded_module; module; module = module->next)
		for (uber_endpoint *endpoint = module->first_loaded_endpoint; endpoint; endpoint = endpoint->next) ++count;
	return count;
}
