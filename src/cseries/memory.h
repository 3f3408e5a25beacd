// The guarded heap: every block carries its allocating module and line, header
// and trailer cookies and a header checksum, and all live blocks sit in one list
// so the whole heap can be verified and dumped. Also raw blocks and movable
// handles over the system allocator.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
	MAXIMUM_FILES_WITH_POINTERS = 300
};

inline constexpr uint32_t POINTER_COOKIE = 0x504E5452;          // 'PNTR'
inline constexpr uint32_t DISPOSED_POINTER_COOKIE = 0x42616420; // 'Bad '
inline constexpr uint32_t POINTER_TRAILER_COOKIE = 0x504E5445;  // 'PNTE'

struct pointer_header
{
	pointer_header *next;
	uint32_t cookie;
	int32_t line;
	const char *file;
	int32_t size;
	uint32_t checksum;
};

void *new_checked_pointer(int32_t size, const char *module, int line);
void dispose_checked_pointer(void *data, const char *module, int line);
void *reallocate_checked_pointer(void *data, int32_t new_size, const char *module, int line);
void dispose_and_clear_pointer_from(void **pointer, const char *module, int line);
void verify_checked_pointers(void);
void dump_checked_pointers(void);
void dump_checked_pointers_by_file(void);

void link_checked_pointer(pointer_header *header);
void unlink_checked_pointer(pointer_header *header);
uint32_t checked_pointer_checksum(const pointer_header *header);

// Raw blocks and movable handles.
typedef struct handle_record *handle;

void *new_pointer(size_t size);
void dispose_pointer(void *block);
size_t get_pointer_size(void *block);
void *set_pointer_size(void *block, size_t new_size);
void *reallocate_pointer(void *block, size_t new_size);
handle new_handle(size_t size);
void dispose_handle(handle block);
void *lock_handle(handle block);
int unlock_handle(handle block);
handle set_handle_size(handle block, size_t new_size);
size_t get_handle_size(handle block);

// Allocation under the caller's module and line.
#define new_checked_pointer_here(size) new_checked_pointer((size), __FILE_NAME__, __LINE__)
#define dispose_checked_pointer_here(data) dispose_checked_pointer((data), __FILE_NAME__, __LINE__)
#define reallocate_checked_pointer_here(data, size) reallocate_checked_pointer((data), (size), __FILE_NAME__, __LINE__)
#define dispose_and_clear_pointer(pointer) \
	dispose_and_clear_pointer_from(reinterpret_cast<void **>(&(pointer)), __FILE_NAME__, __LINE__)
