// The prologue's page times come from a collection's sequence name: whatever
// its 32 bytes, at most 19 times come back, each after the one before, and
// the page due at any time is one of them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/shell/epilogue.h"
#include "fuzz_support.h"

void write_fuzz_seeds(void)
{
	for (const char *name : {"4,4", "5,12,20", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "-3,x", "86400,86400"})
		add_fuzz_seed(name, name, std::strlen(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A sequence name: 32 bytes, not always terminated within them.
	char name[33] = {};
	std::memcpy(name, data, size < 32 ? size : 32);
	int32_t times[MAXIMUM_PROLOGUE_PAGES];
	int16_t count = parse_prologue_page_times(name, times);
	if (count < 0 || count > MAXIMUM_PROLOGUE_PAGES) std::abort();
	for (int16_t i = 1; i < count; ++i)
		if (times[i] < times[i - 1]) std::abort();
	for (int32_t elapsed : {0, 1000, 60000, 1 << 30})
	{
		int16_t page = get_prologue_page_due(times, count, elapsed);
		if (count == 0 ? page != NONE : (page < 0 || page >= count)) std::abort();
	}
	return 0;
}
