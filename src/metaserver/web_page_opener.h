// Opens a web page the lobby named, with the desktop's handler of web
// addresses. Only an absolute http or https address of printable characters
// and bounded length goes there; anything else (a file, a program, another
// scheme, text with blanks or control characters) is refused and logged.
#pragma once

#include <cstdint>

enum
{
	MAXIMUM_WEB_PAGE_ADDRESS_LENGTH = 255,
	// What a refused address gives (the system's "invalid argument").
	WEB_PAGE_ADDRESS_REFUSED = 22
};

bool web_page_address_acceptable(const char *address);
// 0 when the handler took the address, else the error number's low 16 bits.
uint16_t open_web_page(const char *address);

// Keeps the address to open when the program ends (the first one registers
// the exit procedure); a refused address is not kept.
void open_web_page_at_exit(const char *address);
