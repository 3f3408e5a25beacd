// Which operating system the program runs under, read once at start-up.
#pragma once

#include <cstdint>

enum : int16_t
{
	_platform_unknown = 0,
	_platform_macos,
	_platform_windows_95,
	_platform_windows_98,
	_platform_windows_nt,
	// Added for this port: the system the program really runs under here.
	_platform_linux
};

enum
{
	SYSTEM_RELEASE_SIZE = 64
};

struct system_information
{
	int32_t initialized;
	int16_t platform;
	float version;
	// The kernel's release text on Linux ("6.1.0-18-amd64"); empty elsewhere.
	char release[SYSTEM_RELEASE_SIZE];
};

extern system_information sys_info;

void get_system_version(void);
// Fills the record from a kernel name and release (what uname reports); a null
// name means the system refused to tell. Split out so the rules can be tested.
void set_system_version_from(const char *system_name, const char *release);
const char *get_system_name(void);
