// Stand-in so the core library links until the guarded heap lands: the branch
// that adds cseries/memory.cpp deletes this file.
#include "cseries/memory.h"
#include <cstdlib>
void *new_checked_pointer(int32_t size, const char *, int) { return calloc(1, size_t(size) + 1); }
void dispose_checked_pointer(void *data, const char *, int) { free(data); }
