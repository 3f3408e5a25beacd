// Random sequences of adds, removals, selections, sorts, row limits and
// clicks run against the list engine and a plain model of it; any
// difference between the two aborts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "private_list_model.h"

void write_fuzz_seeds(void)
{
	// Adds and removals; a sorted list with clicks; a small row limit.
	const uint8_t adds[] = {0x00, 0x10, 3, 1, 2, 3, 0x01, 2, 1, 1, 0x13, 0, 0x14, 1, 0x02, 1, 3};
	const uint8_t sorted[] = {0x08, 0x05, 0x10, 2, 3, 1, 0x00, 1, 0, 0x11, 4, 2, 2, 2, 2, 0x17, 20, 10, 0x37, 20, 10};
	const uint8_t limited[] = {0x10, 0x06, 2, 0x00, 1, 1, 0x00, 1, 2, 0x00, 1, 3, 0x04, 0, 0x03, 0};
	add_fuzz_seed("adds", adds, sizeof(adds));
	add_fuzz_seed("sorted", sorted, sizeof(sorted));
	add_fuzz_seed("limited", limited, sizeof(limited));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 4096) return 0;
	const std::string failure = private_list_model::run_private_list_model(data, size);
	if (!failure.empty())
	{
		std::fprintf(stderr, "the list engine and its model differ: %s\n", failure.c_str());
		std::abort();
	}
	return 0;
}
