/*
 * Fills sys_info from what the platform layer reports and turns it into a readable name. The
 * record is reset before parsing and marked initialized even when the platform call fails, which
 * leaves an unknown platform and an empty release.
 */
#include "engine/errors/system_version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_system.h"

system_information sys_info;

namespace
{
// major + minor / 100 with the minor brought below 1: 4.10 gives 4.01.
float system_version_number(long major, long minor)
{
	// Minor 15 becomes 1.5, so 5.15 gives 5.015, while 5.5 gives 5.005.
	float fraction = float(minor);
	while (fraction > 1.0f) fraction /= 10.0f;
	return float(major) + fraction / 100.0f;
}

const char *platform_name(int16_t platform)
{
	switch (platform)
	{
	case _platform_macos: return "MacOS";
	case _platform_windows_95: return "Win95";
	case _platform_windows_98: return "Win98";
	case _platform_windows_nt: return "WinNT";
	case _platform_linux: return "Linux";
	default: return "";
	}
}
}

void set_system_version_from(const char *system_name, const char *release)
{
	sys_info.platform = _platform_unknown;
	sys_info.version = 0.0f;
	sys_info.release[0] = 0;

	if (system_name && release)
	{
		if (std::strcmp(system_name, "Linux") == 0) sys_info.platform = _platform_linux;
		std::snprintf(sys_info.release, sizeof(sys_info.release), "%s", release);

		char *rest = nullptr;
		// strtol stops at the first non-digit: "6.1.0-18-amd64" gives major 6 and, past the dot,
		// minor 1. Without a dot the minor is 0.
		long major = std::strtol(release, &rest, 10);
		long minor = (rest && *rest == '.') ? std::strtol(rest + 1, nullptr, 10) : 0;
		sys_info.version = system_version_number(major, minor);
	}
	sys_info.initialized = 1;
}

void get_system_version(void)
{
	char name[SYSTEM_RELEASE_SIZE];
	char release[SYSTEM_RELEASE_SIZE];
	if (platform_get_system_release(name, sizeof(name), release, sizeof(release)))
	{
		set_system_version_from(name, release);
	}
	else
	{
		set_system_version_from(nullptr, nullptr);
	}
}

const char *get_system_name(void)
{
	// Shared by all calls, so a later call overwrites the text an earlier one returned.
	static char name[SYSTEM_RELEASE_SIZE + 16];
	const char *platform = platform_name(sys_info.platform);
	if (sys_info.platform == _platform_linux && sys_info.release[0])
	{
		std::snprintf(name, sizeof(name), "%s %s", platform, sys_info.release);
		return name;
	}
	return platform;
}
