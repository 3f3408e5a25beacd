// The guarded heap. Every block is one system allocation: header, the caller's
// bytes, then a 4-byte trailer cookie. Live blocks sit in one list, newest
// first, so the heap can be verified and dumped, and freeing a recent block is
// cheap.
#include "cseries/memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cseries/cseries.h"
#include "platform/platform_memory.h"

// Hands out three kinds of memory from the platform allocator: checked blocks, raw blocks without
// a header, and handles. A checked block gets its header and trailer on allocation and joins the
// list in memory_globals. Disposing or resizing looks the address up in that list before reading
// its header, then tests the block for damage, while verification and the dumps walk the same
// list. Raw blocks and handles never enter the list, so each kind must go back through its own
// functions. The list and quarantine are changed without a lock, so calls must not overlap.
static_assert(offsetof(pointer_header, next) == 0);
// The offsets are pinned so that reordering or resizing a header field stops the build.
static_assert(offsetof(pointer_header, cookie) == 8);
static_assert(offsetof(pointer_header, line) == 12);
static_assert(offsetof(pointer_header, file) == 16);
static_assert(offsetof(pointer_header, size) == 24);
static_assert(offsetof(pointer_header, checksum) == 28);

enum
{
	// Recently freed headers remembered to recognise a second free without
	// touching memory the system already has back.
	POINTER_QUARANTINE_SIZE = 64
};

constexpr size_t POINTER_TRAILER_SIZE = sizeof(uint32_t);
// Added to the caller's size for every checked block; allocation and resizing must both use it, or
// the trailer would fall outside the block.
constexpr size_t POINTER_OVERHEAD = sizeof(pointer_header) + POINTER_TRAILER_SIZE;

// One module's line in the per-module dump. Counts and totals are wider than
// 16 and 32 bits so a large heap cannot wrap them.
struct pointer_file_totals
{
	// Doubles as the key of the entry: it is matched by address, not by text.
	const char *file;
	int32_t count;
	int32_t smallest;
	int32_t largest;
	int64_t total;
};

struct memory_globals_data
{
	pointer_header *first_pointer;
	// Addresses only, compared but never followed, because the memory behind them has been given
	// back.
	pointer_header *quarantine[POINTER_QUARANTINE_SIZE];
	int32_t next_quarantine_slot;
	int32_t next_dump_file_number;
};

static memory_globals_data memory_globals;

/* ---------- damage */

// Damage ends the process at once: the exit procedures could touch the heap.
[[noreturn]] static void halt_on_damaged_heap(const char *reason, int line)
{
	report_assertion_failure(reason, SOURCE_MODULE, line, true);
	std::exit(-1);
}

// The expression's own text becomes the reported reason.
#define heap_assertion(expr) ((expr) ? (void)0 : halt_on_damaged_heap(#expr, __LINE__))

/* ---------- block layout */

static char *pointer_data(pointer_header *header)
{
	return reinterpret_cast<char *>(header) + sizeof(pointer_header);
}

// Address arithmetic only: the address may not belong to the heap at all.
static pointer_header *header_from_data(const void *data)
{
	return reinterpret_cast<pointer_header *>(reinterpret_cast<uintptr_t>(data) - sizeof(pointer_header));
}

// Needs header->size set first, since that places the trailer. It is copied bytewise because an
// odd size leaves it unaligned: with size 5 the cookie fills data bytes 5 to 8.
static void write_trailer(pointer_header *header)
{
	uint32_t trailer = POINTER_TRAILER_COOKIE;
	std::memcpy(pointer_data(header) + header->size, &trailer, sizeof(trailer));
}

// Finds the trailer through header->size, so callers test the checksum first; a damaged size would
// send this read to an unrelated address.
static bool trailer_intact(const pointer_header *header)
{
	uint32_t trailer;
	std::memcpy(
		&trailer, reinterpret_cast<const char *>(header) + sizeof(pointer_header) + header->size, sizeof(trailer));
	return trailer == POINTER_TRAILER_COOKIE;
}

uint32_t checked_pointer_checksum(const pointer_header *header)
{
	// The module text's 64-bit address folds into 32 bits; all sums wrap.
	uint64_t address = reinterpret_cast<uintptr_t>(header->file);
	return uint32_t(address) + uint32_t(address >> 32) + uint32_t(header->line) + uint32_t(header->size);
}

/* ---------- quarantine of freed headers */

static void quarantine_pointer(pointer_header *header)
{
	memory_globals.quarantine[memory_globals.next_quarantine_slot] = header;
	// The slots form a ring: after slot 63 comes slot 0, so the 65th freed header replaces the
	// oldest one.
	memory_globals.next_quarantine_slot = (memory_globals.next_quarantine_slot + 1) % POINTER_QUARANTINE_SIZE;
}

// A freed address handed out again is live, not "already disposed".
static void release_from_quarantine(const pointer_header *header)
{
	for (pointer_header *&entry : memory_globals.quarantine)
		if (entry == header) entry = nullptr;
}

static bool pointer_in_quarantine(const pointer_header *header)
{
	for (const pointer_header *entry : memory_globals.quarantine)
		if (entry == header) return true;
	return false;
}

/* ---------- the block list */

// The link that points at `header`, or null; compares addresses only, so a
// stranger's address is never read.
static pointer_header **find_live_pointer(const pointer_header *header)
{
	// Returning the link rather than the block lets the caller remove the first block and a later
	// one with the same assignment. The search is linear, starting from the newest block.
	for (pointer_header **link = &memory_globals.first_pointer; *link; link = &(*link)->next)
		if (*link == header) return link;
	return nullptr;
}

// The cookie must already be set. The block goes to the front, whatever its earlier place in the
// list.
void link_checked_pointer(pointer_header *header)
{
	heap_assertion(header->cookie==POINTER_COOKIE);
	header->next = memory_globals.first_pointer;
	memory_globals.first_pointer = header;
}

// Reads the cookie before searching, so the header must be readable memory. A header that is not
// in the list is only logged, and the list stays as it was.
void unlink_checked_pointer(pointer_header *header)
{
	heap_assertion(header->cookie==POINTER_COOKIE);
	pointer_header **link = find_live_pointer(header);
	if (!link)
	{
		print_debug_message("Memory is corrupted: Didn't find mem block %p in list at %p", static_cast<void *>(header),
			static_cast<void *>(memory_globals.first_pointer));
		return;
	}
	*link = header->next;
	header->next = nullptr;
}

/* ---------- allocating and freeing */

void *new_checked_pointer(int32_t size, const char *module, int line)
{
	// Refused before the conversion to size_t, where a negative size would become an enormous one.
	// Size 0 is allowed and yields a real address with no usable bytes.
	if (size < 0) return nullptr;
	auto *header = static_cast<pointer_header *>(platform_allocate(POINTER_OVERHEAD + size_t(size)));
	if (!header) return nullptr;

	release_from_quarantine(header);
	header->cookie = POINTER_COOKIE;
	header->line = line;
	// Only the pointer is stored, so the module text must outlive the block: dumps and damage
	// messages print it later.
	header->file = module;
	header->size = size;
	// The order counts from here: the trailer needs the size, linking asserts the cookie, and the
	// checksum needs file, line and size in place.
	write_trailer(header);
	link_checked_pointer(header);
	header->checksum = checked_pointer_checksum(header);
	return pointer_data(header);
}

// Halts for an address that is not a live block, without reading it.
[[noreturn]] static void halt_on_stranger(const void *data, const char *module, int line)
{
	char message[TEMPORARY_TEXT_SIZE];
	const pointer_header *header = header_from_data(data);
	// The quarantine only chooses the wording; both cases halt. A block freed more than 64 frees
	// ago gets the second message.
	if (pointer_in_quarantine(header))
		bounded_sprintf(message,
			"Pointer at %p has already been disposed (doing it twice). (dm %p to examine strings) (%s:%d)", data,
			static_cast<const void *>(header), module, line);
	else
		bounded_sprintf(message,
			"Pointer at %p is bad->(not a live block) cookie doesn't match. (dm %p to examine strings) (%s:%d)", data,
			static_cast<const void *>(header), module, line);
	halt_on_damaged_heap(message, __LINE__);
}

// Halts unless a live block's header and trailer are intact.
static void check_pointer(pointer_header *header, const void *data, const char *module, int line)
{
	char message[TEMPORARY_TEXT_SIZE];
	uint32_t checksum = checked_pointer_checksum(header);
	// The checksum comes first because the later cases rely on the size and file it covers. Here
	// the file is printed as an address, since following a damaged pointer could crash the report.
	if (checksum != header->checksum)
		bounded_sprintf(message, "Ptr Cksm (0x%x!=0x%x). Header: %p cookie: 0x%x line: %d file: %p size: 0x%x (%s:%d)",
			checksum, header->checksum, static_cast<void *>(header), header->cookie, header->line,
			static_cast<const void *>(header->file), uint32_t(header->size), module, line);
	else if (header->cookie == DISPOSED_POINTER_COOKIE)
		bounded_sprintf(message,
			"Pointer at %p has already been disposed (doing it twice). (dm %p to examine strings) (%s:%d)", data,
			static_cast<void *>(header), module, line);
	else if (header->cookie == POINTER_COOKIE)
	{
		// The only way out of this function; every other path leaves a message and halts.
		if (trailer_intact(header)) return;
		bounded_sprintf(message, "Pointer allocated at %s, %d has overrun the end of it's buffer. (Size: %d) (%s:%d)",
			header->file, header->line, header->size, module, line);
	}
	else
		bounded_sprintf(message,
			"Pointer at %p is bad->(0x%x) cookie doesn't match. (dm %p to examine strings) (%s:%d)", data,
			header->cookie, static_cast<void *>(header), module, line);
	halt_on_damaged_heap(message, __LINE__);
}

// Null is ignored. Any other address must be found in the list before its header is read, so a
// stranger or a second free halts without touching that memory.
void dispose_checked_pointer(void *data, const char *module, int line)
{
	if (!data) return;
	pointer_header *header = header_from_data(data);
	pointer_header **link = find_live_pointer(header);
	if (!link) halt_on_stranger(data, module, line);
	check_pointer(header, data, module, line);

	*link = header->next;
	// Marked before the memory goes back, because the header may not be written once it is freed.
	header->cookie = DISPOSED_POINTER_COOKIE;
	header->checksum = checked_pointer_checksum(header);
	platform_free(header);
	quarantine_pointer(header);
}

// Null data makes this a plain allocation. A negative size returns null and leaves the block
// linked and unchanged, but only after the block has passed its checks.
void *reallocate_checked_pointer(void *data, int32_t new_size, const char *module, int line)
{
	if (!data) return new_checked_pointer(new_size, module, line);

	pointer_header *header = header_from_data(data);
	pointer_header **link = find_live_pointer(header);
	if (!link) halt_on_stranger(data, module, line);
	if (header->cookie != POINTER_COOKIE)
	{
		char message[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(message, "Pointer at %p is bad-> cookie doesn't match. (dm %p to examine strings)", data,
			static_cast<void *>(header));
		halt_on_damaged_heap(message, __LINE__);
	}
	// Resizing would rewrite the trailer and checksum and hide the damage.
	check_pointer(header, data, module, line);
	if (new_size < 0) return nullptr;

	// The block may move, so it leaves the list while it is resized.
	*link = header->next;
	// Read before the resize, when the header is still at this address. It marks where the old
	// trailer began: growing from 10 to 12 bytes clears two bytes there, growing from 10 to 100
	// clears all four.
	int32_t old_size = header->size;
	auto *resized = static_cast<pointer_header *>(platform_resize(header, POINTER_OVERHEAD + size_t(new_size)));
	if (!resized)
	{
		// A failed resize puts the block back in the list under its old address, now at the front,
		// so the caller still owns it.
		link_checked_pointer(header);
		return nullptr;
	}
	if (resized != header)
	{
		// After a move the old address counts as freed, so disposing a stale pointer is reported
		// as a double free. The new address may itself have been freed earlier and must leave the
		// quarantine.
		release_from_quarantine(resized);
		quarantine_pointer(header);
	}
	// The old trailer's bytes are now data; growth beyond them is already zero.
	if (new_size > old_size)
		std::memset(
			pointer_data(resized) + old_size, 0, std::min<size_t>(POINTER_TRAILER_SIZE, size_t(new_size - old_size)));

	// The module and line stay the allocator's.
	resized->cookie = POINTER_COOKIE;
	// Must precede the trailer and the checksum, which both depend on the new size.
	resized->size = new_size;
	write_trailer(resized);
	link_checked_pointer(resized);
	resized->checksum = checked_pointer_checksum(resized);
	return pointer_data(resized);
}

/* ---------- verification */

[[noreturn, gnu::cold]] static void halt_on_damaged_pointer(const pointer_header *header)
{
	bool header_damaged = false;
	if (header->checksum != checked_pointer_checksum(header))
	{
		print_debug_message(
			"Pointer at %p checksum doesn't match.  It's been damaged.", static_cast<const void *>(header));
		header_damaged = true;
	}
	if (header->cookie != POINTER_COOKIE)
	{
		print_debug_message("Pointer at %p is bad-> cookie doesn't match.", static_cast<const void *>(header));
		header_damaged = true;
	}
	// The caller already found the block unsound, so an intact header leaves the trailer as the
	// cause. Only then are file and size fit to print.
	if (!header_damaged)
		print_debug_message("Pointer allocated at %s, %d has overrun the end of it's buffer. (Size: %d) (Start: %p)",
			header->file, header->line, header->size,
			static_cast<const void *>(reinterpret_cast<const char *>(header) + sizeof(pointer_header)));
	print_debug_message("Heap corrupt, memory check terminated (and halting).");
	halt_on_damaged_heap(nullptr, __LINE__);
}

static bool pointer_sound(const pointer_header *header)
{
	// The order matters: the trailer is looked for only once the checksum has vouched for the
	// size.
	return header->checksum == checked_pointer_checksum(header) && header->cookie == POINTER_COOKIE &&
		trailer_intact(header);
}

// Stops the process at the first damaged block, going from newest to oldest; returns only if every
// block passes.
void verify_checked_pointers(void)
{
	for (const pointer_header *header = memory_globals.first_pointer; header; header = header->next)
		if (!pointer_sound(header)) halt_on_damaged_pointer(header);
}

/* ---------- dumps */

// Writes a damage text as a debug line, and into the dump when there is one.
static void note_heap_damage(FILE *stream, const char *text)
{
	// Passed through "%s" so that a percent sign in the text is not taken as a format.
	print_debug_message("%s", text);
	if (stream) std::fprintf(stream, "%s\n", text);
}

// The dumps' checks: like verification, but they report and never halt.
static bool pointer_sound_for_dump(const pointer_header *header, FILE *stream)
{
	char text[TEMPORARY_TEXT_SIZE];
	bool sound = true;
	if (header->checksum != checked_pointer_checksum(header))
	{
		note_heap_damage(
			stream, bounded_sprintf(text, "Pointer's header is corrupt. %p", static_cast<const void *>(header)));
		sound = false;
	}
	if (header->cookie != POINTER_COOKIE)
	{
		note_heap_damage(stream,
			bounded_sprintf(text, "Pointer at %p is bad-> cookie doesn't match.", static_cast<const void *>(header)));
		sound = false;
	}
	// Skipped for a damaged header, whose size and file could not be used.
	if (sound && !trailer_intact(header))
	{
		note_heap_damage(stream,
			bounded_sprintf(text, "Pointer allocated at %s, %d has overrun the end of it's buffer. (Size: %d)",
				header->file, header->line, header->size));
		sound = false;
	}
	return sound;
}

void dump_checked_pointers(void)
{
	// Opened for appending, so earlier dumps stay in the file.
	FILE *stream = std::fopen("heap dump", "a");
	if (!stream) return;

	std::fprintf(stream, "%25s  %6s %10s\n\n", "file", "line", "size");
	int64_t total = 0;
	bool sound = true;
	for (const pointer_header *header = memory_globals.first_pointer; header && sound; header = header->next)
	{
		sound = pointer_sound_for_dump(header, stream);
		if (!sound) break;
		std::fprintf(stream, "%25s  % 6d % 10d bytes\n", header->file, header->line, header->size);
		total += header->size;
	}
	if (sound)
		std::fprintf(stream, "Total Allocated: %lld bytes\n", static_cast<long long>(total));
	else
		note_heap_damage(stream, "Heap corrupted.  Terminated memory check");
	std::fclose(stream);
}

static int compare_pointer_file_totals(const void *a, const void *b)
{
	int64_t total_a = static_cast<const pointer_file_totals *>(a)->total;
	int64_t total_b = static_cast<const pointer_file_totals *>(b)->total;
	// Sorts the largest total first. Totals of 100 for a and 300 for b give 1 - 0 = 1, placing a
	// after b; subtracting them could overflow an int.
	return (total_b > total_a) - (total_b < total_a);
}

static void add_to_file_totals(pointer_file_totals *totals, int32_t *file_count, const pointer_header *header)
{
	for (int32_t index = 0; index < *file_count; ++index)
	{
		pointer_file_totals *entry = &totals[index];
		// Compares addresses, so equal names stored at two addresses get separate entries.
		if (entry->file != header->file) continue;
		entry->count += 1;
		entry->total += header->size;
		entry->smallest = std::min(entry->smallest, header->size);
		entry->largest = std::max(entry->largest, header->size);
		return;
	}
	int32_t index = *file_count;
	// The array holds one entry less than the maximum, so index + 1 below the maximum keeps index
	// within it.
	heap_assertion(index+1<MAXIMUM_FILES_WITH_POINTERS);
	totals[index] = {header->file, 1, header->size, header->size, header->size};
	*file_count = index + 1;
}

void dump_checked_pointers_by_file(void)
{
	pointer_file_totals totals[MAXIMUM_FILES_WITH_POINTERS - 1];
	int32_t file_count = 0;
	int32_t pointer_count = 0;
	int64_t byte_total = 0;
	for (const pointer_header *header = memory_globals.first_pointer; header; header = header->next)
	{
		// No stream is passed because the file is opened only after the whole list has passed; a
		// damaged heap therefore leaves only debug lines.
		if (!pointer_sound_for_dump(header, nullptr))
		{
			print_debug_message("Heap corrupted.  Terminated memory check");
			return;
		}
		pointer_count += 1;
		byte_total += header->size;
		add_to_file_totals(totals, &file_count, header);
	}

	char file_name[TEMPORARY_TEXT_SIZE];
	// The number advances even if the open fails. It starts at 0 in each process, so a later run
	// overwrites files of the same number.
	bounded_sprintf(file_name, "heap dump by file %d", memory_globals.next_dump_file_number++);
	FILE *stream = std::fopen(file_name, "w");
	if (!stream) return;

	heap_sort(totals, unsigned(file_count), sizeof(totals[0]), compare_pointer_file_totals);
	for (int32_t index = 0; index < file_count; ++index)
	{
		const pointer_file_totals *entry = &totals[index];
		std::fprintf(stream, "File: %32s %8lld bytes in %3d pointers. (Min: %8d Max: %8d Avg: %5.3f)\n", entry->file,
			static_cast<long long>(entry->total), entry->count, entry->smallest, entry->largest,
			double(entry->total) / double(entry->count));
	}
	std::fprintf(stream, "\nTotal: %8lld bytes in %d pointers\n", static_cast<long long>(byte_total), pointer_count);
	std::fclose(stream);
}

/* ---------- raw blocks */

void *new_pointer(size_t size)
{
	void *block = platform_allocate(size);
	if (!block)
	{
		// Running out of memory is left to the caller to notice from the null result; only other
		// errors are logged.
		int error = platform_memory_last_error();
		if (error != _platform_memory_not_enough_memory)
			print_debug_message("new_pointer() made GetLastError() return %d", error);
	}
	return block;
}

void dispose_pointer(void *block)
{
	// A failed free is logged and execution goes on, unlike with checked blocks, where a bad
	// address halts.
	if (!platform_free(block))
		print_debug_message("dispose_pointer() made GetLastError() return %d", platform_memory_last_error());
}

size_t get_pointer_size(void *block)
{
	vassert(block, "pointer");
	size_t size = platform_block_size(block);
	if (size == 0)
		print_debug_message("get_pointer_size() made GetLastError() return %d", platform_memory_last_error());
	return size;
}

void *set_pointer_size(void *block, size_t new_size)
{
	vassert(new_size > 0, "size > 0");
	// The block may move, so the caller must continue with the returned address.
	void *resized = platform_resize(block, new_size);
	if (!resized) print_debug_message("set_pointer_size() made GetLastError() return %d", platform_memory_last_error());
	return resized;
}

void *reallocate_pointer(void *block, size_t new_size)
{
	// Size 0 frees the block and returns null, so null does not always mean failure here.
	if (new_size == 0)
	{
		if (block) dispose_pointer(block);
		return nullptr;
	}
	if (!block) return new_pointer(new_size);
	// Null has to be handled before this line, as get_pointer_size asserts a block.
	if (new_size == get_pointer_size(block)) return block;
	return set_pointer_size(block, new_size);
}

/* ---------- movable handles */

// A handle stays put while the bytes it owns may move on a resize.
struct handle_record
{
	void *data;
	// The size last asked for, kept here so that get_handle_size needs no call to the platform.
	size_t size;
	int32_t lock_count;
};

handle new_handle(size_t size)
{
	auto *record = static_cast<handle_record *>(platform_allocate(sizeof(handle_record)));
	// A failed record skips the second allocation, so one test of data covers both failures.
	void *data = record ? platform_allocate(size) : nullptr;
	if (!data)
	{
		// Fetched before the record is freed, since that call could replace the last error.
		int error = platform_memory_last_error();
		if (record) platform_free(record);
		print_debug_message("new_handle() made GetLastError() return %d", error);
		return nullptr;
	}
	record->data = data;
	record->size = size;
	record->lock_count = 0;
	return record;
}

void dispose_handle(handle block)
{
	// The data goes first, because its address is stored in the record. A null handle or either
	// free failing leads to the halt below.
	bool freed = block && platform_free(block->data) && platform_free(block);
	if (!freed)
	{
		int error = block ? platform_memory_last_error() : int(_platform_memory_invalid_block);
		print_debug_message("dispose_handle() made GetLastError() return %d", error);
		vhalt("actual_handle==NULL");
	}
}

void *lock_handle(handle block)
{
	if (!block)
	{
		print_debug_message("lock_handle() made GetLastError() return %d", int(_platform_memory_invalid_block));
		return nullptr;
	}
	// Locks are counted, so each call needs its own unlock_handle.
	block->lock_count += 1;
	return block->data;
}

int unlock_handle(handle block)
{
	// Null is tested before lock_count is read. Both a null handle and one unlock too many end in
	// the halt.
	int error = !block           ? int(_platform_memory_invalid_block)
		: block->lock_count == 0 ? int(_platform_memory_not_locked)
								 : int(_platform_memory_no_error);
	if (error != _platform_memory_no_error)
	{
		char message[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(message, "Error unlocking handle: %d", error));
	}
	block->lock_count -= 1;
	// The locks still held: after two locks, the first unlock returns 1 and the second 0.
	return block->lock_count;
}

// The handle itself keeps its address, but its bytes may move, so an address from an earlier
// lock_handle must be fetched again afterwards.
handle set_handle_size(handle block, size_t new_size)
{
	vassert(new_size > 0, "size > 0");
	void *data = block ? platform_resize(block->data, new_size) : nullptr;
	if (!data)
	{
		int error = block ? platform_memory_last_error() : int(_platform_memory_invalid_block);
		print_debug_message("set_handle_size() made GetLastError() return %d", error);
		return nullptr;
	}
	// Written only on success, so a failed resize leaves the record as it was.
	block->data = data;
	block->size = new_size;
	return block;
}

size_t get_handle_size(handle block)
{
	vassert(block, "handle");
	// A size of 0 is logged but still returned, with the no-error code because no platform call
	// failed.
	if (block->size == 0)
		print_debug_message("get_handle_size() made GetLastError() return %d", int(_platform_memory_no_error));
	return block->size;
}
