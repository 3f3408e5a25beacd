/*
 * Guards a printf-style format that arrives with data: a small parser reduces each conversion to a
 * kind letter and compares it with the caller's list, and the formatter hands the arguments to
 * vsnprintf only after that match.
 */
#include "cseries/checked_formatting.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool format_conversions_match(const char *format, const char *kinds)
{
	if (!format || !kinds) return false;
	size_t next = 0;
	for (const char *c = format; *c; ++c)
	{
		if (*c != '%') continue;
		++c;
		if (*c == '%') continue;
		while (*c && std::strchr("-+ #0", *c)) ++c;
		while (*c >= '0' && *c <= '9') ++c;
		if (*c == '.')
		{
			++c;
			while (*c >= '0' && *c <= '9') ++c;
		}
		char kind;
		if (*c && std::strchr("diuxXc", *c))
			kind = 'd';
		else if (*c && std::strchr("feEgG", *c))
			kind = 'f';
		else if (*c == 's')
			kind = 's';
		else
			return false;
		// A surplus conversion fails here too, since it meets the ending zero of `kinds`.
		if (kinds[next] != kind) return false;
		++next;
	}
	return kinds[next] == 0;
}

char *format_data_text(char *buffer, size_t buffer_size, const char *format, const char *kinds, ...)
{
	if (buffer_size == 0) return buffer;
	buffer[0] = 0;
	if (!format) return buffer;
	if (!format_conversions_match(format, kinds))
	{
		// Passing the text through %s copies its percent signs literally.
		std::snprintf(buffer, buffer_size, "%s", format);
		return buffer;
	}
	va_list arguments;
	va_start(arguments, kinds);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	std::vsnprintf(buffer, buffer_size, format, arguments);
#pragma GCC diagnostic pop
	va_end(arguments);
	return buffer;
}
