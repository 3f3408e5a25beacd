// SHA-256 (FIPS 180-4): the one-way digest the engine keeps instead of a
// secret's text. Incremental, so a salt and a text can be digested together
// without copying them into one buffer.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
	SHA256_DIGEST_SIZE = 32,
	SHA256_BLOCK_SIZE = 64
};

struct sha256_state
{
	uint32_t hash[8];
	uint64_t length; // bytes digested so far
	uint8_t block[SHA256_BLOCK_SIZE];
	int32_t block_used;
};

void sha256_start(sha256_state *state);
void sha256_add(sha256_state *state, const void *data, size_t size);
void sha256_finish(sha256_state *state, uint8_t digest[SHA256_DIGEST_SIZE]);
// The digest of one buffer.
void sha256(const void *data, size_t size, uint8_t digest[SHA256_DIGEST_SIZE]);
