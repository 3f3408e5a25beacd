/*
 * Digests a byte stream of any length into 32 bytes while holding at most one 64-byte block of it.
 * The caller starts a state, adds bytes in as many pieces as it likes and finishes once; where the
 * pieces are cut does not change the digest. Adding fills the state's block and mixes each full
 * one into the eight hash words, and finishing pads what is left. Finishing also zeroes the state,
 * so it must be started again before reuse.
 */
#include "cseries/sha256.h"

#include <bit>
#include <cstring>

namespace
{
const uint32_t round_constants[64] = {0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
	0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7,
	0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
	0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
	0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
	0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c,
	0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
	0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t initial_hash[8] = {
	0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

uint32_t read_big_endian_32(const uint8_t *bytes)
{
	// Each byte is widened first: a plain uint8_t would promote to int, and 0x80 shifted by 24
	// would reach the sign bit.
	return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

void write_big_endian_32(uint8_t *bytes, uint32_t value)
{
	bytes[0] = uint8_t(value >> 24);
	bytes[1] = uint8_t(value >> 16);
	bytes[2] = uint8_t(value >> 8);
	bytes[3] = uint8_t(value);
}

void digest_block(uint32_t hash[8], const uint8_t block[SHA256_BLOCK_SIZE])
{
	uint32_t schedule[64];
	for (int i = 0; i < 16; ++i) schedule[i] = read_big_endian_32(block + 4 * i);
	// Each further word draws on those 2, 7, 15 and 16 places back, so 16 is the first index that
	// can be derived.
	for (int i = 16; i < 64; ++i)
	{
		uint32_t s0 = std::rotr(schedule[i - 15], 7) ^ std::rotr(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
		uint32_t s1 = std::rotr(schedule[i - 2], 17) ^ std::rotr(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
		schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
	}

	uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4], f = hash[5], g = hash[6], h = hash[7];
	for (int i = 0; i < 64; ++i)
	{
		uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
		// Each set bit of e picks the bit of f, each clear one the bit of g.
		uint32_t choice = (e & f) ^ (~e & g);
		uint32_t temporary1 = h + sum1 + choice + round_constants[i] + schedule[i];
		uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
		uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
		uint32_t temporary2 = sum0 + majority;
		// The shift runs from h down so that each value is copied before it is overwritten; e
		// needs the old d, so it is set before d.
		h = g;
		g = f;
		f = e;
		e = d + temporary1;
		d = c;
		c = b;
		b = a;
		a = temporary1 + temporary2;
	}
	hash[0] += a;
	hash[1] += b;
	hash[2] += c;
	hash[3] += d;
	hash[4] += e;
	hash[5] += f;
	hash[6] += g;
	hash[7] += h;
}
}

void sha256_start(sha256_state *state)
{
	std::memcpy(state->hash, initial_hash, sizeof(initial_hash));
	state->length = 0;
	state->block_used = 0;
}

void sha256_add(sha256_state *state, const void *data, size_t size)
{
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	state->length += size;
	while (size > 0)
	{
		// Room is at least 1, because a full block is digested and emptied at once. With 60 bytes
		// held, adding 10 copies 4, digests, then keeps 6.
		size_t room = size_t(SHA256_BLOCK_SIZE - state->block_used);
		size_t count = size < room ? size : room;
		std::memcpy(state->block + state->block_used, bytes, count);
		state->block_used += int32_t(count);
		bytes += count;
		size -= count;
		if (state->block_used == SHA256_BLOCK_SIZE)
		{
			digest_block(state->hash, state->block);
			state->block_used = 0;
		}
	}
}

void sha256_finish(sha256_state *state, uint8_t digest[SHA256_DIGEST_SIZE])
{
	// Padding is written straight into the block, so it never counts towards this length.
	uint64_t bit_length = state->length * 8;
	// A one bit, zeros up to 8 bytes short of a block end, then the length.
	state->block[state->block_used++] = 0x80;
	// After 55 bytes the marker makes 56 and the length still fits; after 56 it makes 57, so a
	// second block is needed.
	if (state->block_used > SHA256_BLOCK_SIZE - 8)
	{
		std::memset(state->block + state->block_used, 0, size_t(SHA256_BLOCK_SIZE - state->block_used));
		digest_block(state->hash, state->block);
		state->block_used = 0;
	}
	std::memset(state->block + state->block_used, 0, size_t(SHA256_BLOCK_SIZE - 8 - state->block_used));
	write_big_endian_32(state->block + 56, uint32_t(bit_length >> 32));
	write_big_endian_32(state->block + 60, uint32_t(bit_length));
	digest_block(state->hash, state->block);

	for (int i = 0; i < 8; ++i) write_big_endian_32(digest + 4 * i, state->hash[i]);
	std::memset(state, 0, sizeof(*state));
}

void sha256(const void *data, size_t size, uint8_t digest[SHA256_DIGEST_SIZE])
{
	sha256_state state;
	sha256_start(&state);
	sha256_add(&state, data, size);
	sha256_finish(&state, digest);
}
