// Configuration strings from outside: typed reads of any text stay within
// the caller's buffers, and a TCP/IP configuration is made from the text or
// refused, never half made.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodules/config_strings.h"

void write_fuzz_seeds(void)
{
	// The second text is awkward on purpose: an empty name, a port inside the address, a negative
	// port, an odd number of data digits and no closing tab.
	const char *seeds[] = {
		"type=1231971700\tversion=256\tgameID=1987015278\tgameName=Field\tmode=2\tIPaddr=10.0.0.1\tIPport=3453\t",
		"type=1231971700\tversion=256\tgameID=1\tgameName=\tmode=3\tIPaddr=host:4000\tIPport=-5\tdata=00FF1",
	};
	int n = 0;
	for (const char *seed : seeds)
	{
		char name[16];
		bounded_sprintf(name, "config%d", n++);
		add_fuzz_seed(name, seed, std::strlen(seed));
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	text = text.c_str(); // a string ends at its first zero
	const char *keys[] = {"type", "gameName", "IPaddr", "data", "mode"};
	// Each key is read as each type, so values are also converted to types they were not written
	// for.
	for (const char *key : keys)
		for (int16_t type = 0; type <= 4; ++type)
		{
			uint8_t buffer[40];
			std::memset(buffer, 0xEE, sizeof(buffer));
			// The reader is told of 32 bytes, while the last 8 of the 40 are a guard filled with
			// 0xEE. The guard is checked even when the read is refused; the returned size only
			// when it succeeds.
			int32_t capacity = 32, size_out = capacity;
			if (get_config_string_value(text.c_str(), key, type, buffer, &size_out) &&
				(size_out < 0 || size_out > capacity))
				std::abort();
			for (int i = capacity; i < 40; ++i)
				if (buffer[i] != 0xEE) std::abort();
		}
	char copy[128] = "a=1";
	// Up to 200 characters go towards a 128-byte buffer, so long values must be refused or kept
	// within it.
	std::string value = text.substr(0, 200);
	if (set_config_string_value(copy, sizeof(copy), "k", _config_string_type, value.c_str(), 0) &&
		std::strlen(copy) >= sizeof(copy))
		std::abort();
	if (!uber_initialized()) initialize_uber();
	PConfigRef configuration = nullptr;
	OSErr error = ProtocolCreateConfig(TCP_IP_MODULE_TYPE, 1, "", nullptr, 0, text.c_str(), &configuration);
	// Success must come with a configuration and failure must leave the pointer null.
	if ((error == kNMNoError) != (configuration != nullptr)) std::abort();
	if (configuration)
	{
		char out[1100];
		// Goes in as the room in out and comes back as the length, hence the check after the call.
		int16_t length = sizeof(out);
		if (ProtocolGetConfigString(configuration, out, &length) == kNMNoError && length > int16_t(sizeof(out)))
			std::abort();
		ProtocolDisposeConfig(configuration);
	}
	return 0;
}
