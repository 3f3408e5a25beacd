// What every fuzz target shares. A target defines `write_fuzz_seeds` (which
// writes its seed inputs with the engine's own writers through `add_fuzz_seed`)
// and `LLVMFuzzerTestOneInput`. Run with SCARWICK_WRITE_SEEDS=<folder>, the
// target writes its seeds into that folder and exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"

void write_fuzz_seeds(void);

namespace fuzz_support
{
inline std::filesystem::path seed_folder;
}

inline void add_fuzz_seed(const char *name, const void *bytes, size_t size)
{
	std::filesystem::path path = fuzz_support::seed_folder / name;
	if (FILE *file = std::fopen(path.c_str(), "wb"))
	{
		std::fwrite(bytes, 1, size, file);
		std::fclose(file);
	}
}

// The engine state every parser needs: the error manager and its log.
inline void initialize_fuzz_engine(void)
{
	get_system_version();
	initialize_error_manager("fuzz");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	initialize_fuzz_engine();
	if (const char *folder = std::getenv("SCARWICK_WRITE_SEEDS"))
	{
		fuzz_support::seed_folder = folder;
		std::filesystem::create_directories(fuzz_support::seed_folder);
		write_fuzz_seeds();
		std::exit(0);
	}
	return 0;
}
