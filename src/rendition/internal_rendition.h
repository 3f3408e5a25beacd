// The Rendition back end's two libraries, bound and unbound by name, and the
// error handling of the whole back end: the handlers registered with each
// library and with the frame module, which dispose the back end and make the
// fatal report (a report made while one is being handled is the recursive
// one, and disposes nothing).
#pragma once

#include <cstdint>

bool bind_verite_library(void);
bool bind_redline_library(void);
bool unbind_verite_library(void);
bool unbind_redline_library(void);
bool verite_library_bound(void);
bool redline_library_bound(void);
// Both libraries bound and a board found (the device scan's question).
bool probe_rendition_hardware(void);

void verite_error_handler(void *data, uint32_t routine, uint32_t error, uint32_t extra);
void rredline_error_handler(void *data, uint32_t routine, uint32_t error, uint32_t extra);
void rredline_framework_error_handler(void *data, int32_t number);
const char *framework_error_text(int32_t number);
