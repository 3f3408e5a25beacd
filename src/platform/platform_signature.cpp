/*
 * Signs files and checks their signatures with libsodium's multi-part signing calls, and turns
 * public keys into hexadecimal text and back. Signing and verifying run the same hash over label
 * and file and differ only in the final call, so changing what is hashed invalidates signatures
 * made before the change. The key and signature operations start the library first and fail when
 * it cannot start; the text conversions do not need it.
 */
#include "platform/platform_signature.h"

#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
// The header gives the sizes as plain numbers; if libsodium's differed, it could write past the
// callers' arrays.
static_assert(PLATFORM_SIGNING_PUBLIC_KEY_SIZE == crypto_sign_PUBLICKEYBYTES);
static_assert(PLATFORM_SIGNING_SECRET_KEY_SIZE == crypto_sign_SECRETKEYBYTES);
static_assert(PLATFORM_SIGNATURE_SIZE == crypto_sign_BYTES);

constexpr size_t READ_SIZE = 65536;

bool library_ready(void)
{
	return sodium_init() >= 0;
}

// Feeds the label (with its terminator) and the file's first `length` bytes;
// false when the file is shorter or cannot be read.
bool hash_label_and_file(crypto_sign_state *state, const char *label, const char *path, uint64_t length)
{
	crypto_sign_init(state);
	// The terminator marks where the label ends: without it, label "ab" with file "c" would hash
	// like label "a" with file "bc".
	crypto_sign_update(state, reinterpret_cast<const unsigned char *>(label), std::strlen(label) + 1);
	FILE *file = std::fopen(path, "rb");
	if (!file) return false;
	static unsigned char buffer[READ_SIZE];
	uint64_t left = length;
	bool read_all = true;
	while (left > 0)
	{
		// A length of 70000 is read as 65536 and then 4464 bytes; a short read at any step fails
		// the whole hash.
		size_t want = left < READ_SIZE ? size_t(left) : READ_SIZE;
		size_t got = std::fread(buffer, 1, want, file);
		if (got != want)
		{
			read_all = false;
			break;
		}
		crypto_sign_update(state, buffer, got);
		left -= got;
	}
	std::fclose(file);
	return read_all;
}

int hex_digit(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}
}

bool platform_make_signing_key_pair(
	uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE], uint8_t secret_key[PLATFORM_SIGNING_SECRET_KEY_SIZE])
{
	return library_ready() && crypto_sign_keypair(public_key, secret_key) == 0;
}

bool platform_sign_file(const uint8_t secret_key[PLATFORM_SIGNING_SECRET_KEY_SIZE], const char *label, const char *path,
	uint64_t length, uint8_t signature[PLATFORM_SIGNATURE_SIZE])
{
	if (!library_ready()) return false;
	crypto_sign_state state;
	if (!hash_label_and_file(&state, label, path, length)) return false;
	return crypto_sign_final_create(&state, signature, nullptr, secret_key) == 0;
}

bool platform_verify_file_signature(const uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE], const char *label,
	const char *path, uint64_t length, const uint8_t signature[PLATFORM_SIGNATURE_SIZE])
{
	if (!library_ready()) return false;
	crypto_sign_state state;
	if (!hash_label_and_file(&state, label, path, length)) return false;
	unsigned char copy[PLATFORM_SIGNATURE_SIZE];
	std::memcpy(copy, signature, sizeof(copy));
	return crypto_sign_final_verify(&state, copy, public_key) == 0;
}

bool platform_parse_public_key(const char *text, uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE])
{
	while (std::isspace(static_cast<unsigned char>(*text))) ++text;
	uint8_t key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE];
	for (int i = 0; i < PLATFORM_SIGNING_PUBLIC_KEY_SIZE; ++i)
	{
		int high = hex_digit(text[2 * i]);
		// Text that ends early stops here: the terminator is no digit, so the character after it
		// is not read.
		int low = high < 0 ? -1 : hex_digit(text[2 * i + 1]);
		if (low < 0) return false;
		key[i] = uint8_t(high * 16 + low);
	}
	text += 2 * PLATFORM_SIGNING_PUBLIC_KEY_SIZE;
	while (std::isspace(static_cast<unsigned char>(*text))) ++text;
	if (*text) return false;
	// Copied only once the whole text has passed, so a failed parse leaves the caller's key as it
	// was.
	std::memcpy(public_key, key, sizeof(key));
	return true;
}

void platform_format_public_key(const uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE], char text[65])
{
	// Each step writes two digits and a terminator that the next step overwrites; the last
	// terminator lands in text[64].
	for (int i = 0; i < PLATFORM_SIGNING_PUBLIC_KEY_SIZE; ++i)
		std::snprintf(text + 2 * i, 3, "%02x", unsigned(public_key[i]));
}
