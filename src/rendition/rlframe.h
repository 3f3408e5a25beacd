// The Rendition back end's manager of the board's asynchronous work: a ring of
// command buffers issued one after another (the drawing context is the address
// of the frame's current-buffer word), locked memory through which pixels
// reach the board by DMA ("loads"), the count of shown frames still in
// flight, and the surface cache: one buffer group of board memory in which
// textures live as cache surfaces placed one after another, the oldest pushed
// out when the placing comes round. Failures go to a replaceable framework
// error handler with the numbers 1 to 4 (the back end's handler ends the
// program); without one the operation answers none.
#pragma once

#include <cstdint>

#include "platform/platform_rendition_board.h"

struct rendition_frame;
struct cache_surface;

typedef void (*framework_error_handler)(void *data, int32_t number);
typedef void (*cache_surface_purge_procedure)(rendition_frame *frame, cache_surface *surface, void *data);

enum
{
	_framework_error_out_of_memory = 1,
	_framework_error_locked_memory = 2,
	_framework_error_verite_handler = 3,
	_framework_error_surface_cache = 4
};

enum : uint32_t
{
	_cache_surface_chroma_key_flag = 0x1,
	_cache_surface_reject_flag = 0x2,
	_cache_surface_blend_flag = 0x4
};

struct frame_configuration
{
	uint32_t command_buffer_entries;
	uint32_t command_buffer_bytes;
	uint32_t locked_bytes;
	uint32_t unused;
};

struct command_buffer_record
{
	command_buffer_record *next;
	v_cmdbuffer handle;
	int32_t frames;
	uint8_t *load_tail_addr;
};

struct cache_surface
{
	cache_surface *next;
	int32_t format;
	int32_t width, height;
	uint32_t flags;
	uint8_t *sys_addr;
	uint32_t sys_size, sys_linebytes;
	uint32_t dma_format;
	v_board_address cache_address;
	uint32_t cache_size;
	uint32_t line_bytes, stride;
	cache_surface_purge_procedure purge;
	void *purge_data;
};

struct rendition_frame
{
	frame_configuration configuration;
	v_handle board;
	v_cmdbuffer current;
	command_buffer_record *cmdbuffer_head;
	command_buffer_record *cmdbuffer_tail;
	int32_t cmdbuffer_count;
	v_buffer_group cache_buffer;
	uint32_t cache_size;
	v_board_address cache_end;
	cache_surface *surfaces;
	v_board_address cache_reset_address;
	cache_surface **cache_reset_link;
	v_board_address cache_address;
	cache_surface **cache_link;
	cache_surface *free_surfaces;
	v_memory locked_memory;
	uint8_t *load_base, *load_end;
	uint8_t *load_head;
	uint8_t *load_tail_addr;
	int32_t pending_frames;
	v_u32 empty_free_space[2];
};

void get_default_frame_configuration(frame_configuration *configuration);
// The locked bytes for a machine of that much physical memory.
uint32_t locked_bytes_for_memory(uint64_t physical_bytes);
rendition_frame *new_rendition_frame(void *window, const frame_configuration *configuration);
void dispose_rendition_frame(rendition_frame *frame);
// The drawing context of every RRedline call.
v_context rendition_frame_context(rendition_frame *frame);

void flush_rendition_frame(rendition_frame *frame);
void issue_command_buffer(rendition_frame *frame);
void retire_command_buffers(rendition_frame *frame);
command_buffer_record *new_command_buffer(rendition_frame *frame);
v_cmdbuffer command_buffer_full_callback(v_cmdbuffer full);
void add_frames_to_command_buffer(rendition_frame *frame, int32_t count);
void wait_for_frames(rendition_frame *frame, int32_t limit);

uint8_t *reserve_load_space(rendition_frame *frame, uint32_t size);
void mark_command_buffer_loads(rendition_frame *frame);

void allocate_surface_cache(rendition_frame *frame);
void dispose_surface_cache(rendition_frame *frame);
void mark_permanent_surfaces(rendition_frame *frame);
cache_surface *new_cache_surface(rendition_frame *frame, int32_t format, int32_t width, int32_t height);
cache_surface *get_surface_record(rendition_frame *frame);
void load_cache_surface(rendition_frame *frame, cache_surface *surface);

void set_framework_error_handler(framework_error_handler handler, void *data);
framework_error_handler get_framework_error_handler(void **data);
void raise_framework_error(int32_t number);
void cache_probe_error_filter(void *data, v_u32 routine, v_u32 error, v_u32 extra);
