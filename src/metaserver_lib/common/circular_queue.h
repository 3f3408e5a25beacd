// A ring of bytes with a validity cookie, in one allocation with its record:
// the update client holds downloaded bytes in it between the socket and the
// file. It keeps at most size - 1 bytes (equal indices mean empty), and every
// write and read is all or nothing.
#pragma once

#include <cstdint>

struct circular_queue
{
	const char *name; // the caller's, not copied
	uint32_t cookie; // 'circ' while valid
	int32_t read_index;
	int32_t write_index;
	int32_t size;
	uint8_t *buffer; // directly behind the record
};

circular_queue *new_circular_queue(const char *name, int32_t size);
void dispose_circular_queue(circular_queue *queue);
int32_t bytes_in_circular_queue(const circular_queue *queue);
void reset_circular_queue(circular_queue *queue);
// False, with the queue unchanged, when the bytes do not all fit.
bool write_circular_queue(circular_queue *queue, const void *data, int32_t count);
// False, with the queue unchanged, when fewer bytes are queued; without
// `consume` the bytes are copied and stay queued.
bool read_circular_queue(circular_queue *queue, void *data, int32_t count, bool consume);
