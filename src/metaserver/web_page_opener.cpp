/*
 * Checks web addresses and hands the acceptable ones to the platform, either at once or when the
 * program exits. Both ways apply the same test of length, characters, scheme and host. For the
 * exit, one address is kept in a global, which the exit procedure reads and passes through the
 * immediate path, so it is tested again there.
 */
#include "metaserver/web_page_opener.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "platform/platform_process.h"

namespace
{
struct web_page_opener_globals_data
{
	// Empty means nothing to open at exit.
	char address[MAXIMUM_WEB_PAGE_ADDRESS_LENGTH + 1];
	bool registered;
};

web_page_opener_globals_data web_page_opener_globals;

// The scheme, compared ignoring case; the rest of the address after "//".
const char *after_web_scheme(const char *address)
{
	for (const char *scheme : {"http://", "https://"})
	{
		size_t length = std::strlen(scheme);
		if (strncasecmp(address, scheme, length) == 0) return address + length;
	}
	return nullptr;
}

void open_kept_web_page(void)
{
	const char *address = web_page_opener_globals.address;
	if (!address[0]) return;
	if (uint16_t error = open_web_page(address)) print_debug_message("Err: %d on launch of %s!", int(error), address);
}
}

bool web_page_address_acceptable(const char *address)
{
	if (!address) return false;
	// Looking one character past the limit tells an overlong address from one that just fits,
	// without reading further.
	size_t length = strnlen(address, MAXIMUM_WEB_PAGE_ADDRESS_LENGTH + 1);
	if (length == 0 || length > MAXIMUM_WEB_PAGE_ADDRESS_LENGTH) return false;
	// Printable and without blanks: nothing a handler could read as a second
	// argument or an option.
	for (size_t i = 0; i < length; ++i)
	{
		unsigned char c = static_cast<unsigned char>(address[i]);
		if (c <= 0x20 || c >= 0x7F) return false;
	}
	const char *host = after_web_scheme(address);
	// A host must follow the scheme.
	return host && *host && *host != '/' && *host != '?' && *host != '#';
}

uint16_t open_web_page(const char *address)
{
	if (!web_page_address_acceptable(address))
	{
		// Shown cut and with anything unprintable masked: the log is read too.
		char shown[48] = "";
		// Stops at 47 characters, leaving room for the terminating zero; a null address logs as
		// empty text.
		for (size_t i = 0; address && address[i] && i + 1 < sizeof(shown); ++i)
		{
			unsigned char c = static_cast<unsigned char>(address[i]);
			shown[i] = c < 0x20 || c >= 0x7F ? '?' : char(c);
			shown[i + 1] = 0;
		}
		log_message(SOURCE_MODULE, __LINE__, "refused to open '%s' as a web page", shown);
		return WEB_PAGE_ADDRESS_REFUSED;
	}
	int error = platform_open_web_page(address);
	return uint16_t(error & 0xFFFF);
}

void open_web_page_at_exit(const char *address)
{
	if (!web_page_address_acceptable(address))
	{
		log_message(SOURCE_MODULE, __LINE__, "a web page address from the lobby was refused");
		return;
	}
	// A later accepted address replaces the one kept before, so at most one page opens at exit.
	bounded_sprintf(web_page_opener_globals.address, "%s", address);
	// Registered once only, since a second registration could open the page twice.
	if (!web_page_opener_globals.registered)
	{
		register_exit_procedure_here(open_kept_web_page);
		web_page_opener_globals.registered = true;
	}
}
