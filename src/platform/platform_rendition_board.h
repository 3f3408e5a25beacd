// A board of ours in place of the Rendition board and its two libraries: the
// board interface (V_ calls: boards, board memory, locked memory, command
// buffers with their DMA lists, display modes, buffer groups) and the drawing
// library (VL_ calls: surfaces, the drawing context's state, textures, display
// swaps). Board memory is a byte array; the command buffers the program fills
// are run by an interpreter that draws through the graphics device, whose
// frame is the display's back buffer (a swap copies it to the front buffer
// and into the window's surface, so the back buffer keeps what was drawn).
//
// Results: a V_ call answers V_SUCCESS, a VL_ call VL_SUCCESS; a failure calls
// the error handler registered for its library with the routine and error
// numbers below (their names and texts come from V_GetFunctionName and
// V_GetErrorText) and answers the error number.
//
// The drawing context is the address of the word that holds the current
// command buffer: when a buffer is full, the board calls the buffer's
// full-buffer callback, which issues it and answers the next one, and goes on
// writing there. Main thread only.
#pragma once

#include <cstdint>

typedef uint32_t v_u32;
typedef struct rendition_board *v_handle;
typedef struct rendition_command_buffer *v_cmdbuffer;
typedef struct rendition_memory_object *v_memory;
typedef struct rendition_buffer_group *v_buffer_group;
typedef struct rendition_surface_record *vl_surface;
// The address of the word holding the current command buffer.
typedef v_cmdbuffer *v_context;
// A place in board memory.
typedef v_u32 v_board_address;

typedef v_cmdbuffer (*v_cmdbuffer_callback)(v_cmdbuffer full);
typedef void (*v_error_handler)(void *data, v_u32 routine, v_u32 error, v_u32 extra);

struct rendition_surface_record
{
	v_buffer_group buffer_group;
	int32_t format, width, height;
};

struct v_board_info
{
	char name[64];
	v_u32 memory_bytes;
};

enum : v_u32
{
	V_SUCCESS = 500,
	V_CMDBUFFER_BUSY = 503,
	V_CMDBUFFER_FINISHED = 504,
	VL_SUCCESS = 600
};

// Error numbers.
enum : v_u32
{
	_v_error_no_board = 560,
	_v_error_out_of_board_memory = 561,
	_v_error_bad_argument = 562,
	_v_error_command_buffer_overflow = 563,
	_v_error_command_buffer_busy = 564,
	_v_error_address_outside_board = 565,
	_v_error_unknown_command = 566,
	_v_error_display_mode = 567,
	_v_error_unknown_number = 568
};

// Routine numbers of the calls that can fail.
enum : v_u32
{
	_v_routine_enum_boards = 102,
	_v_routine_alloc_locked_mem = 115,
	_v_routine_create_cmd_buffer = 119,
	_v_routine_issue_cmd_buffer = 121,
	_v_routine_add_to_cmd_list = 130,
	_v_routine_add_to_dma_list = 132,
	_v_routine_create_buffer_group = 134,
	_v_routine_lock_buffer = 142,
	_v_routine_set_display_mode = 135,
	_v_routine_run_cmd_buffer = 150,
	_vl_routine_open_verite = 200,
	_vl_routine_create_surface = 210,
	_vl_routine_set_current_texture = 286
};

// Command words of the board.
enum : v_u32
{
	_v_command_rectangle = 0x10017,
	_v_command_line = 0x10010,
	_v_command_flat_polygon = 0x1001B,
	_v_command_affine_polygon = 0x2001B,
	_v_command_perspective_polygon = 0x3001B,
	_v_command_dma_linear = 9,
	_v_command_dma_rows = 10,
	// The drawing library's own words: a context register and its value, the
	// texture, a rectangle written from locked memory, the display swap.
	_vl_command_register = 0x40000,
	_vl_command_texture = 0x40100,
	_vl_command_memory_write = 0x40200,
	_vl_command_swap = 0x40300
};

// The context registers the VL_Set calls write.
enum : v_u32
{
	_vl_register_source_format,
	_vl_register_source_function,
	_vl_register_source_filter,
	_vl_register_chroma_key,
	_vl_register_blend_enable,
	_vl_register_transparent_reject,
	_vl_register_foreground_color,
	_vl_register_blend_source_function,
	_vl_register_blend_destination_function,
	_vl_register_chroma_mask,
	_vl_register_chroma_color,
	_vl_register_alpha_threshold,
	_vl_register_s_offset,
	_vl_register_t_offset,
	_vl_register_u_clamp,
	_vl_register_v_clamp,
	_vl_register_destination,
	NUMBER_OF_VL_REGISTERS
};

// Texture formats: 3 8-bit alpha, 4 565, 5 4444, 6 555 (the display of a 555 screen).
enum : int32_t
{
	_vl_format_alpha_8 = 3,
	_vl_format_565 = 4,
	_vl_format_4444 = 5,
	_vl_format_555 = 6
};

// The libraries, opened by name ("verite" and "redline"); false when the
// board layer cannot start on this machine (no graphics device).
bool open_rendition_library(const char *name);
bool close_rendition_library(const char *name);
// The reason the last open failed.
const char *get_rendition_library_error(void);

// Board interface.
v_u32 V_EnumVeriteBoards(void *window, v_u32 count, v_board_info *boards);
v_u32 V_SetUserPrivate(v_handle board, void *data);
void *V_GetUserPrivate(v_cmdbuffer buffer);
v_u32 V_Stride(v_handle board, v_u32 line_bytes);
v_u32 V_Linebytes(v_handle board, v_u32 stride);
v_memory V_AllocLockedMem(v_handle board, v_u32 bytes);
uint8_t *V_GetMemoryObjectAddress(v_memory memory);
v_u32 V_FreeLockedMem(v_handle board, v_memory memory);
v_cmdbuffer V_CreateCmdBuffer(v_handle board, v_u32 dma_entries, v_u32 command_bytes);
v_u32 V_DestroyCmdBuffer(v_handle board, v_cmdbuffer buffer);
v_u32 V_SetCmdBufferCallBack(v_cmdbuffer buffer, v_cmdbuffer_callback callback);
v_u32 V_IssueCmdBufferAsync(v_handle board, v_cmdbuffer buffer);
v_u32 V_QueryCmdBuffer(v_handle board, v_cmdbuffer buffer);
// Free command words and free DMA entries.
v_u32 V_GetCmdBufferFreeSpace(v_cmdbuffer buffer, v_u32 free_space[2]);
v_u32 *V_AddToCmdList(v_context context, v_u32 words);
v_u32 V_GetDMAEntries(v_memory memory, const uint8_t *address, v_u32 words);
v_u32 *V_AddToCmdAndDMAList(v_context context, v_u32 words, v_u32 dma_entries);
v_u32 V_AddToDMAList(v_context context, v_u32 dma_format, v_memory memory, const uint8_t *address, v_u32 words);
v_u32 V_SetDisplayType(v_handle board, v_u32 type);
v_u32 V_SetDisplayMode(v_handle board, v_u32 width, v_u32 height, v_u32 depth, v_u32 refresh);
// A group of `buffers` buffers of width × height pixels of `bytes_per_pixel`.
v_u32 V_CreateBufferGroup(v_handle board, v_buffer_group *group, v_u32 *size, v_u32 flags, v_u32 buffers,
	v_u32 bytes_per_pixel, v_u32 width, v_u32 height);
v_u32 V_DestroyBufferGroup(v_handle board, v_buffer_group group);
v_board_address V_GetBufferAddress(v_buffer_group group, v_u32 buffer);
v_u32 V_GetBufferLinebytes(v_buffer_group group, v_u32 buffer);
uint8_t *V_LockBuffer(v_handle board, v_buffer_group group, v_u32 buffer);
v_u32 V_UnlockBuffer(v_handle board, v_buffer_group group, v_u32 buffer);
v_u32 V_RegisterErrorHandler(v_error_handler handler);
v_error_handler V_GetErrorHandler(void);
v_u32 V_GetFunctionName(v_u32 routine, char *name, v_u32 size);
v_u32 V_GetErrorText(v_u32 error, char *text, v_u32 size);
v_u32 V_GetLastError(void);

// Drawing library.
v_u32 VL_OpenVerite(void *window, v_handle *board);
v_u32 VL_CloseVerite(v_handle board);
v_u32 VL_CreateSurface(
	v_handle board, vl_surface *surface, v_u32 type, v_u32 buffers, v_u32 format, v_u32 width, v_u32 height);
v_u32 VL_DestroySurface(v_handle board, vl_surface surface);
v_u32 VL_SwapDisplaySurface(v_context context, vl_surface surface);
v_u32 VL_WaitForDisplaySwitch(v_context context);
v_u32 VL_MemWriteRect(v_context context, v_board_address destination, v_u32 destination_line_bytes, v_memory memory,
	const uint8_t *source, v_u32 bytes_per_pixel, v_u32 source_line_bytes, v_u32 width, v_u32 height);
v_u32 VL_ContextInit(v_context context);
v_u32 VL_InstallDstBuffer(v_context context, vl_surface surface);
v_u32 VL_SetBlendSrcFunc(v_context context, v_u32 function);
v_u32 VL_SetBlendDstFunc(v_context context, v_u32 function);
v_u32 VL_SetChromaMask(v_context context, v_u32 mask, v_u32 bytes);
v_u32 VL_SetChromaColor(v_context context, v_u32 color, v_u32 bytes);
v_u32 VL_SetAlphaThreshold(v_context context, v_u32 threshold);
v_u32 VL_SetSOffset(v_context context, int32_t offset);
v_u32 VL_SetTOffset(v_context context, int32_t offset);
v_u32 VL_SetUClamp(v_context context, v_u32 clamp);
v_u32 VL_SetVClamp(v_context context, v_u32 clamp);
v_u32 VL_SetSrcFmt(v_context context, v_u32 format);
v_u32 VL_SetSrcFunc(v_context context, v_u32 function);
v_u32 VL_SetSrcFilter(v_context context, v_u32 filter);
v_u32 VL_SetChromaKey(v_context context, v_u32 on);
v_u32 VL_SetBlendEnable(v_context context, v_u32 on);
v_u32 VL_SetTranspReject(v_context context, v_u32 on);
v_u32 VL_SetFGColorARGB(v_context context, v_u32 color);
v_u32 VL_SetCurrentTexture(v_context context, v_board_address address, v_u32 stride, v_u32 last_row, v_u32 last_column,
	v_u32 u_scale, v_u32 v_scale);
v_u32 VL_RegisterErrorHandler(v_error_handler handler);
v_u32 VL_GetFunctionName(v_u32 routine, char *name, v_u32 size);
v_u32 VL_GetErrorText(v_u32 error, char *text, v_u32 size);

// What tests ask of the board: whether issued buffers run at once (0, the
// default) or wait, the board running its oldest waiting one once every
// `queries_per_buffer` queries of an unfinished buffer; how many wait; the
// board memory the next board opened has; and the words of a command buffer
// not yet issued.
void set_rendition_board_speed(int32_t queries_per_buffer);
int32_t get_rendition_board_waiting_buffers(v_handle board);
void set_rendition_board_memory_size(v_u32 bytes);
v_u32 get_rendition_command_words(v_cmdbuffer buffer, const v_u32 **words);
