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

inline constexpr uint32_t POINTER_COOKIE = 0x504E5452; // 'PNTR'
inline constexpr uint32_t DISPOSED_POINTER_COOKIE = 0x42616420; // 'Bad '
inline constexpr uint32_t POINTER_TRAILER_COOKIE = 0x504E5445; // 'PNTE'

// Sits in front of every guarded block's data; the 4-byte trailer cookie follows
// the data's last byte without alignment.
struct pointer_header
{
	pointer_header *next;
	uint32_t cookie;
	int32_t line;
	const char *file; // a static text: its address, not the text, is checksummed and grouped by
	int32_t size;
	uint32_t checksum;
};
static_assert(sizeof(pointer_header) == 32, "the data behind the header stays 16-byte aligned");

void *new_checked_pointer(int32_t size, const char *module, int line);
// A null address is ignored; anything that is not a live block halts.
void dispose_checked_pointer(void *data, const char *module, int line);
// On failure returns null and the old block stays live and verified.
void *reallocate_checked_pointer(void *data, int32_t new_size, const char *module, int line);
// Halts on the first damaged block; allocates nothing and writes nothing otherwise.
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

// Frees the variable's block, when it has one, and clears the variable.
template <typename T> inline void dispose_and_clear_pointer_from(T *&pointer, const char *module, int line)
{
	if (!pointer) return;
	dispose_checked_pointer(const_cast<void *>(static_cast<const void *>(pointer)), module, line);
	pointer = nullptr;
}

// Allocation under the caller's module and line.
#define new_checked_pointer_here(size) new_checked_pointer((size), __FILE_NAME__, __LINE__)
#define dispose_checked_pointer_here(data) dispose_checked_pointer((data), __FILE_NAME__, __LINE__)
#define reallocate_checked_pointer_here(data, size) reallocate_checked_pointer((data), (size), __FILE_NAME__, __LINE__)
#define dispose_and_clear_pointer(pointer) dispose_and_clear_pointer_from((pointer), __FILE_NAME__, __LINE__)
