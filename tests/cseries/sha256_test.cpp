// SHA-256 against the standard's test vectors, including the padding that
// spills into a second block and input fed in uneven pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cseries/sha256.h"

namespace
{
// Writes each byte as two lowercase hex digits, so 0x0a becomes "0a" and a digest always gives a
// string of fixed length that can be compared with the published text.
std::string hex(const uint8_t digest[SHA256_DIGEST_SIZE])
{
	std::string text;
	// Two digits and the terminator that snprintf writes.
	char pair[3];
	for (int i = 0; i < SHA256_DIGEST_SIZE; ++i)
	{
		std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
		text += pair;
	}
	return text;
}

TEST(Sha256, StandardVectors)
{
	struct row
	{
		std::string message;
		const char *digest;
	};
	const row rows[] = {
		{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		// 56 bytes: the length no longer fits the first block.
		{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
			"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
		{"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
		 "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
			"cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
	};
	for (const row &r : rows)
	{
		uint8_t digest[SHA256_DIGEST_SIZE];
		sha256(r.message.data(), r.message.size(), digest);
		EXPECT_EQ(hex(digest), r.digest) << '"' << r.message << '"';
	}
}

TEST(Sha256, MillionAsInUnevenPieces)
{
	const std::string piece(997, 'a');
	sha256_state state;
	sha256_start(&state);
	size_t left = 1000000;
	// The remainder plus one keeps each size between 1 and 997, so a piece is never empty and
	// never reads past the buffer. The sizes begin 1, 21, 161, 144, which puts block boundaries at
	// shifting places inside the pieces.
	for (size_t size = 1; left > 0; size = (size * 7 + 13) % piece.size() + 1)
	{
		// Cuts the last piece so that exactly 1000000 bytes are hashed.
		size_t count = size < left ? size : left;
		sha256_add(&state, piece.data(), count);
		left -= count;
	}
	uint8_t digest[SHA256_DIGEST_SIZE];
	sha256_finish(&state, digest);
	EXPECT_EQ(hex(digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
}
