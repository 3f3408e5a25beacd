/*
 * Lets the program write ahead while the board works. Drawing code writes through the address of
 * the frame's current word, so a full buffer can be exchanged for the next without the caller's
 * context changing. A load goes through reserve_load_space, the caller's writing of the pixels,
 * and load_cache_surface, which queues the transfer and notes the load ring's tail in the buffer
 * that carries it. Load space and pending frames are given back by retire_command_buffers, which
 * walks finished buffers in order; the waits are loops around it. The frame has to exist first,
 * then the surface cache, then its surfaces.
 */
#include "rendition/rlframe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "platform/platform_system.h"

namespace
{
enum : uint32_t
{
	DEFAULT_COMMAND_BUFFER_ENTRIES = 1023,
	DEFAULT_COMMAND_BUFFER_BYTES = 8192,
	MAXIMUM_LOCKED_BYTES = 0x200000,
	// The buffer group creation that the probe expects to fail.
	PROBE_ROUTINE = 134,
	PROBE_ERROR = 561
};

// One set for the whole program, not one per frame, so frames share the error handler.
struct rlframe_globals_data
{
	framework_error_handler handler;
	void *handler_data;
	// The Verite handler put aside while the cache is sized.
	v_error_handler saved_verite_handler;
};
rlframe_globals_data rlframe_globals = {};

// Bytes per pixel of a surface format times two (4-bit formats are one half),
// and its DMA format; -1 for a format the board has not.
int32_t doubled_pixel_size(int32_t format, uint32_t *dma_format)
{
	switch (format)
	{
	case 1:
	case 2:
	case 3: *dma_format = 1; return 2;
	case 4:
	case 5:
	case 6: *dma_format = 3; return 4;
	case 8:
	case 9:
	case 10: *dma_format = 1; return 1;
	case 12: *dma_format = 0; return 8;
	case 13: *dma_format = 0; return 4;
	default: return -1;
	}
}

// Busy waiting on the board: retire, and while still not done, issue what is
// written so that the board can get on, and retire again.
template <typename Done> void wait_for_board(rendition_frame *frame, Done done)
{
	// Retiring stops short of the buffer being written, so frames or loads counted there cannot
	// complete until it is issued. Without the flush the loop below could spin for ever.
	retire_command_buffers(frame);
	if (done()) return;
	flush_rendition_frame(frame);
	while (!done()) retire_command_buffers(frame);
}

bool surface_fits(const rendition_frame *frame, uint32_t size)
{
	// The sum is made in 64 bits so that it cannot wrap round; a surface ending exactly at
	// cache_end still fits.
	return uint64_t(frame->cache_address) + size <= frame->cache_end;
}
} // namespace

uint32_t locked_bytes_for_memory(uint64_t physical_bytes)
{
	// The two slopes meet at 16 MB, where both give 512 KB. 8 MB gives 256 KB, 24 MB gives 3 MB
	// less 1.5 MB, and from 28 MB on the cap of 2 MB holds.
	uint64_t bytes = physical_bytes < 0x1000000 ? physical_bytes / 32 : physical_bytes / 8 - 0x180000;
	return uint32_t(std::min<uint64_t>(bytes, MAXIMUM_LOCKED_BYTES));
}

void get_default_frame_configuration(frame_configuration *configuration)
{
	configuration->command_buffer_entries = DEFAULT_COMMAND_BUFFER_ENTRIES;
	configuration->command_buffer_bytes = DEFAULT_COMMAND_BUFFER_BYTES;
	configuration->locked_bytes = locked_bytes_for_memory(platform_physical_memory_size());
	configuration->unused = 0;
}

rendition_frame *new_rendition_frame(void *window, const frame_configuration *configuration)
{
	// Zeroed memory lets dispose_rendition_frame take a half-made frame, since it skips the parts
	// that are still null.
	rendition_frame *frame = static_cast<rendition_frame *>(std::calloc(1, sizeof(rendition_frame)));
	if (!frame)
	{
		raise_framework_error(_framework_error_out_of_memory);
		return nullptr;
	}
	if (configuration)
		frame->configuration = *configuration;
	else
		get_default_frame_configuration(&frame->configuration);
	VL_OpenVerite(window, &frame->board);
	if (!frame->board)
	{
		dispose_rendition_frame(frame);
		return nullptr;
	}
	// The full-buffer callback gets back to the frame through this pointer, so it is set before
	// the first buffer exists.
	V_SetUserPrivate(frame->board, frame);
	command_buffer_record *record = new_command_buffer(frame);
	if (!record)
	{
		dispose_rendition_frame(frame);
		return nullptr;
	}
	// A ring of one record points at itself. The tail's next being the head is what
	// issue_command_buffer reads as a full ring.
	record->next = record;
	frame->cmdbuffer_head = frame->cmdbuffer_tail = record;
	frame->cmdbuffer_count = 1;
	frame->current = record->handle;
	// The free space of an untouched buffer, kept so that flush_rendition_frame can tell whether
	// anything was written.
	V_GetCmdBufferFreeSpace(frame->current, frame->empty_free_space);
	// With no locked bytes load_base stays null, and reserve_load_space then refuses every
	// request.
	if (frame->configuration.locked_bytes)
	{
		frame->locked_memory = V_AllocLockedMem(frame->board, frame->configuration.locked_bytes);
		frame->load_base = V_GetMemoryObjectAddress(frame->locked_memory);
		frame->load_end = frame->load_base ? frame->load_base + frame->configuration.locked_bytes : nullptr;
		frame->load_head = nullptr;
		frame->load_tail_addr = frame->load_base;
	}
	return frame;
}

// Answers the address of the word, not the handle in it, so a context held by a caller follows
// each change of buffer.
v_context rendition_frame_context(rendition_frame *frame)
{
	return &frame->current;
}

command_buffer_record *new_command_buffer(rendition_frame *frame)
{
	command_buffer_record *record = static_cast<command_buffer_record *>(std::calloc(1, sizeof(command_buffer_record)));
	if (!record)
	{
		raise_framework_error(_framework_error_out_of_memory);
		return nullptr;
	}
	record->handle = V_CreateCmdBuffer(
		frame->board, frame->configuration.command_buffer_entries, frame->configuration.command_buffer_bytes);
	if (!record->handle)
	{
		std::free(record);
		return nullptr;
	}
	V_SetCmdBufferCallBack(record->handle, command_buffer_full_callback);
	return record;
}

// Runs in the middle of a write that found no room, and answers the buffer in which the writing
// goes on.
v_cmdbuffer command_buffer_full_callback(v_cmdbuffer full)
{
	rendition_frame *frame = static_cast<rendition_frame *>(V_GetUserPrivate(full));
	issue_command_buffer(frame);
	return frame->current;
}

// Sends the tail buffer off and moves on to the next in the ring, which grows only when retiring
// frees no record. The first issue always makes a second buffer: with one record head and tail are
// the same, and retiring does not touch the tail.
void issue_command_buffer(rendition_frame *frame)
{
	V_IssueCmdBufferAsync(frame->board, frame->current);
	if (frame->cmdbuffer_tail->next == frame->cmdbuffer_head)
	{
		// The next buffer may still be the board's: a new one goes in between.
		retire_command_buffers(frame);
		if (frame->cmdbuffer_tail->next == frame->cmdbuffer_head)
		{
			command_buffer_record *record = new_command_buffer(frame);
			if (!record) return;
			record->next = frame->cmdbuffer_tail->next;
			frame->cmdbuffer_tail->next = record;
			++frame->cmdbuffer_count;
		}
	}
	frame->cmdbuffer_tail = frame->cmdbuffer_tail->next;
	frame->current = frame->cmdbuffer_tail->handle;
}

void flush_rendition_frame(rendition_frame *frame)
{
	v_u32 free_space[2];
	V_GetCmdBufferFreeSpace(frame->current, free_space);
	// Both counts have to match for the buffer to be empty; issuing an empty one would use up a
	// place in the ring for nothing.
	if (free_space[0] == frame->empty_free_space[0] && free_space[1] == frame->empty_free_space[1])
	{
		// Nothing written: nothing can have been counted in it either.
		assertion(!frame->cmdbuffer_tail->frames);
		assertion(!frame->cmdbuffer_tail->load_tail_addr);
		return;
	}
	issue_command_buffer(frame);
}

// Gives back what finished buffers held, from the oldest on, and stops at the first unfinished
// one, so load space comes free in the order it was reserved. The tail is left out because it is
// still being written.
void retire_command_buffers(rendition_frame *frame)
{
	while (frame->cmdbuffer_head != frame->cmdbuffer_tail &&
		V_QueryCmdBuffer(frame->board, frame->cmdbuffer_head->handle) == V_CMDBUFFER_FINISHED)
	{
		command_buffer_record *head = frame->cmdbuffer_head;
		frame->pending_frames -= head->frames;
		head->frames = 0;
		if (head->load_tail_addr)
		{
			// Say load A takes bytes 0 to 100 in one buffer and B takes 100 to 300 in the next.
			// Retiring the first moves load_head to 100; the second's mark, 300, equals the tail,
			// so the ring is empty and starts again at its base.
			if (head->load_tail_addr == frame->load_tail_addr)
			{
				// Every load has been read by the board.
				frame->load_head = nullptr;
				frame->load_tail_addr = frame->load_base;
			}
			else
				frame->load_head = head->load_tail_addr;
			head->load_tail_addr = nullptr;
		}
		frame->cmdbuffer_head = head->next;
	}
}

void add_frames_to_command_buffer(rendition_frame *frame, int32_t count)
{
	// Counted in the buffer as well as in the total, so that retiring this buffer takes off
	// exactly the frames it carried.
	frame->cmdbuffer_tail->frames += count;
	frame->pending_frames += count;
}

void wait_for_frames(rendition_frame *frame, int32_t limit)
{
	if (frame->pending_frames <= limit) return;
	wait_for_board(frame, [&] { return frame->pending_frames <= limit; });
}

// Hands out the next stretch of the locked ring, waiting for the board where pending loads are in
// the way. A null load_head means that nothing is pending; otherwise the pending bytes run from
// load_head to load_tail_addr, perhaps round the end. In a ring of 1000 bytes with head 400 and
// tail 900, a request for 200 does not fit in the last 100, so it goes to the base, clear of the
// head, and the tail becomes 200.
uint8_t *reserve_load_space(rendition_frame *frame, uint32_t size)
{
	uint8_t *start = frame->load_tail_addr;
	if (!start || size > uint64_t(frame->load_end - start))
	{
		start = frame->load_base;
		if (!start || size > uint64_t(frame->load_end - frame->load_base))
		{
			raise_framework_error(_framework_error_locked_memory);
			return nullptr;
		}
		// The loads between the tail and the end go before the ring wraps.
		wait_for_board(frame, [&] { return !frame->load_head || frame->load_tail_addr > frame->load_head; });
	}
	// Pending loads in the way are waited for.
	wait_for_board(frame,
		[&] { return !frame->load_head || start > frame->load_head || size <= uint64_t(frame->load_head - start); });
	// The waits may have emptied the ring and put its tail back to the base, which leaves the
	// local start out of date.
	if (!frame->load_head)
	{
		start = frame->load_base;
		frame->load_head = frame->load_base;
	}
	frame->load_tail_addr = start + size;
	return start;
}

// Retiring the current buffer will free the ring up to this point. A later load in the same buffer
// overwrites the mark, which then covers the earlier ones too.
void mark_command_buffer_loads(rendition_frame *frame)
{
	frame->cmdbuffer_tail->load_tail_addr = frame->load_tail_addr;
}

// Swallows the one failure that the size probe runs into on purpose and passes other errors to the
// handler that was there before.
void cache_probe_error_filter(void *data, v_u32 routine, v_u32 error, v_u32 extra)
{
	if (routine == PROBE_ROUTINE && error == PROBE_ERROR) return;
	if (rlframe_globals.saved_verite_handler) rlframe_globals.saved_verite_handler(data, routine, error, extra);
}

// Takes the largest buffer group the board will grant, found by trial: the size doubles until
// creation fails, then the gap is halved. If 10000 were the limit, 8192 succeeds, 16384 fails, and
// the halving ends with lo at 10000 and hi at 10001. A second call does nothing while the cache
// exists.
void allocate_surface_cache(rendition_frame *frame)
{
	rlframe_globals_data &g = rlframe_globals;
	if (frame->cache_buffer) return;
	g.saved_verite_handler = V_GetErrorHandler();
	if (V_RegisterErrorHandler(cache_probe_error_filter) != V_SUCCESS)
	{
		raise_framework_error(_framework_error_verite_handler);
		return;
	}
	v_buffer_group group = nullptr;
	v_u32 size = 0;
	v_u32 lo = 1, hi = 8192;
	while (V_CreateBufferGroup(frame->board, &group, &size, 0, 1, 4, 256, hi) == V_SUCCESS)
	{
		V_DestroyBufferGroup(frame->board, group);
		lo = hi;
		hi *= 2;
	}
	// hi has failed by now, and lo has succeeded unless it is still the untried 1.
	while (hi - lo > 1)
	{
		const v_u32 middle = (lo + hi) / 2;
		if (V_CreateBufferGroup(frame->board, &group, &size, 0, 1, 4, 256, middle) == V_SUCCESS)
		{
			V_DestroyBufferGroup(frame->board, group);
			lo = middle;
		}
		else
			hi = middle;
	}
	if (V_RegisterErrorHandler(g.saved_verite_handler) != V_SUCCESS)
	{
		raise_framework_error(_framework_error_verite_handler);
		return;
	}
	// The former handler is back in place, so a failure here is reported and not swallowed.
	if (V_CreateBufferGroup(frame->board, &frame->cache_buffer, &frame->cache_size, 0, 1, 4, 256, lo) != V_SUCCESS)
	{
		frame->cache_buffer = nullptr;
		return;
	}
	frame->cache_reset_address = frame->cache_address = V_GetBufferAddress(frame->cache_buffer, 0);
	frame->cache_end = frame->cache_address + frame->cache_size;
	frame->surfaces = nullptr;
	// cache_link is the address of the link into which the next surface will be stored, so an
	// empty list needs no special case.
	frame->cache_reset_link = frame->cache_link = &frame->surfaces;
	frame->free_surfaces = nullptr;
}

// Placing comes round to this point and no further back, so surfaces made before the call are not
// pushed out by later ones.
void mark_permanent_surfaces(rendition_frame *frame)
{
	frame->cache_reset_address = frame->cache_address;
	frame->cache_reset_link = frame->cache_link;
}

// A reused record still holds its old contents; new_cache_surface clears it.
cache_surface *get_surface_record(rendition_frame *frame)
{
	cache_surface *record = frame->free_surfaces;
	if (record)
	{
		frame->free_surfaces = record->next;
		return record;
	}
	record = static_cast<cache_surface *>(std::calloc(1, sizeof(cache_surface)));
	if (!record) raise_framework_error(_framework_error_out_of_memory);
	return record;
}

cache_surface *new_cache_surface(rendition_frame *frame, int32_t format, int32_t width, int32_t height)
{
	assertion(width != 0 && height != 0);
	assertion(frame->cache_buffer);
	cache_surface *surface = get_surface_record(frame);
	if (!surface) return nullptr;
	*surface = {};
	uint32_t dma_format = 0;
	const int32_t pixel_size = doubled_pixel_size(format, &dma_format);
	assertion(pixel_size != -1);
	surface->format = format;
	surface->width = width;
	surface->height = height;
	surface->dma_format = dma_format;
	// Half bytes round up, then rows round up to whole 32-bit words: 5 pixels of a 4-bit format
	// take 3 bytes and become 4, and 3 pixels of a 16-bit format take 6 and become 8.
	surface->sys_linebytes = ((uint32_t(width) * uint32_t(pixel_size) + 1) / 2 + 3) & ~3u;
	surface->sys_size = surface->sys_linebytes * uint32_t(height);
	surface->stride = V_Stride(frame->board, surface->sys_linebytes);
	surface->line_bytes = V_Linebytes(frame->board, surface->stride);
	surface->cache_size = surface->line_bytes * uint32_t(height);

	if (!surface_fits(frame, surface->cache_size))
	{
		// No room before the end: placing comes round to just after the permanent surfaces and is
		// tried once more.
		frame->cache_address = frame->cache_reset_address;
		frame->cache_link = frame->cache_reset_link;
		if (!surface_fits(frame, surface->cache_size))
		{
			surface->next = frame->free_surfaces;
			frame->free_surfaces = surface;
			raise_framework_error(_framework_error_surface_cache);
			return nullptr;
		}
	}
	// The surfaces in the way go, oldest placement first.
	cache_surface *after = *frame->cache_link;
	// Placing 0x300 bytes at 0x1000 pushes out surfaces that start at 0x1000 and 0x1200 but keeps
	// one at 0x1300. The subtraction is unsigned, so the second test has to rule out lower
	// addresses.
	while (after && after->cache_address - frame->cache_address < surface->cache_size &&
		after->cache_address >= frame->cache_address)
	{
		cache_surface *next = after->next;
		// The owner is told while the record is still whole; after this it may be handed out again
		// for another surface.
		if (after->purge) after->purge(frame, after, after->purge_data);
		after->next = frame->free_surfaces;
		frame->free_surfaces = after;
		after = next;
	}
	surface->cache_address = frame->cache_address;
	frame->cache_address += surface->cache_size;
	surface->next = after;
	*frame->cache_link = surface;
	frame->cache_link = &surface->next;
	return surface;
}

void load_cache_surface(rendition_frame *frame, cache_surface *surface)
{
	// The surface must be the latest reservation, because the mark made below is the ring's tail
	// and would otherwise cover loads not yet queued.
	assertion(frame->load_tail_addr == surface->sys_addr + surface->sys_size);
	v_context context = rendition_frame_context(frame);
	const v_u32 words = surface->sys_size / 4;
	const v_u32 entries = V_GetDMAEntries(frame->locked_memory, surface->sys_addr, words);
	// Rows of equal pitch go over as one block; otherwise the board needs both pitches to step
	// from row to row.
	if (surface->sys_linebytes == surface->line_bytes)
	{
		v_u32 *command = V_AddToCmdAndDMAList(context, 3, entries);
		command[0] = _v_command_dma_linear;
		command[1] = surface->cache_address;
		command[2] = surface->sys_size;
	}
	else
	{
		v_u32 *command = V_AddToCmdAndDMAList(context, 5, entries);
		command[0] = _v_command_dma_rows;
		command[1] = surface->cache_address;
		command[2] = surface->line_bytes;
		command[3] = surface->sys_linebytes;
		command[4] = uint32_t(surface->height);
	}
	V_AddToDMAList(context, surface->dma_format, frame->locked_memory, surface->sys_addr, words);
	// Done after the commands are written, since writing them can fill the buffer and move the
	// tail on; the mark belongs with the transfer.
	mark_command_buffer_loads(frame);
	// The stretch now belongs to the ring, so another load of this surface has to reserve space
	// again.
	surface->sys_addr = nullptr;
}

// Live surfaces get their purge call so that owners drop their pointers; records on the free list
// have had theirs already.
void dispose_surface_cache(rendition_frame *frame)
{
	if (!frame->cache_buffer) return;
	for (cache_surface *surface = frame->surfaces; surface;)
	{
		cache_surface *next = surface->next;
		if (surface->purge) surface->purge(frame, surface, surface->purge_data);
		std::free(surface);
		surface = next;
	}
	for (cache_surface *surface = frame->free_surfaces; surface;)
	{
		cache_surface *next = surface->next;
		std::free(surface);
		surface = next;
	}
	V_DestroyBufferGroup(frame->board, frame->cache_buffer);
	frame->cache_buffer = nullptr;
	frame->surfaces = frame->free_surfaces = nullptr;
	frame->cache_size = 0;
	frame->cache_end = frame->cache_address = frame->cache_reset_address = 0;
	frame->cache_link = frame->cache_reset_link = nullptr;
}

void dispose_rendition_frame(rendition_frame *frame)
{
	if (!frame) return;
	dispose_surface_cache(frame);
	if (frame->cmdbuffer_tail)
	{
		// The board may still be reading the buffers and the locked memory, so what is written is
		// issued and waited for before either is freed.
		flush_rendition_frame(frame);
		while (frame->cmdbuffer_head != frame->cmdbuffer_tail) retire_command_buffers(frame);
		command_buffer_record *record = frame->cmdbuffer_head;
		// The ring has no null end, so the walk goes by the count.
		for (int32_t i = 0; i < frame->cmdbuffer_count; ++i)
		{
			command_buffer_record *next = record->next;
			V_DestroyCmdBuffer(frame->board, record->handle);
			std::free(record);
			record = next;
		}
		frame->cmdbuffer_head = frame->cmdbuffer_tail = nullptr;
	}
	if (frame->locked_memory)
	{
		V_FreeLockedMem(frame->board, frame->locked_memory);
		frame->locked_memory = nullptr;
		frame->load_base = frame->load_end = frame->load_head = frame->load_tail_addr = nullptr;
	}
	if (frame->board) VL_CloseVerite(frame->board);
	std::free(frame);
}

void set_framework_error_handler(framework_error_handler handler, void *data)
{
	rlframe_globals.handler = handler;
	rlframe_globals.handler_data = data;
}

framework_error_handler get_framework_error_handler(void **data)
{
	if (data) *data = rlframe_globals.handler_data;
	return rlframe_globals.handler;
}

// A handler may return, which is why callers go on to clean up and answer null after raising.
void raise_framework_error(int32_t number)
{
	if (rlframe_globals.handler) rlframe_globals.handler(rlframe_globals.handler_data, number);
}
