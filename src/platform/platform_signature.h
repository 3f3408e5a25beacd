// Ed25519 signatures over files: what lets the program trust a file that came
// over the network. A signature covers a label (what the file is meant to be,
// so a signed file of one kind or version cannot stand in for another) and
// then the file's bytes; files are read in pieces, never whole.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
	PLATFORM_SIGNING_PUBLIC_KEY_SIZE = 32,
	PLATFORM_SIGNING_SECRET_KEY_SIZE = 64,
	PLATFORM_SIGNATURE_SIZE = 64
};

// A fresh key pair (the tests' servers sign with one); false when the
// library could not start.
bool platform_make_signing_key_pair(
	uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE], uint8_t secret_key[PLATFORM_SIGNING_SECRET_KEY_SIZE]);
// Signs the label and the first `length` bytes of the file at the (real) path.
bool platform_sign_file(const uint8_t secret_key[PLATFORM_SIGNING_SECRET_KEY_SIZE], const char *label, const char *path,
	uint64_t length, uint8_t signature[PLATFORM_SIGNATURE_SIZE]);
// True only when the signature over the label and the first `length` bytes
// of the file verifies against the public key, and the file holds them.
bool platform_verify_file_signature(const uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE], const char *label,
	const char *path, uint64_t length, const uint8_t signature[PLATFORM_SIGNATURE_SIZE]);

// A public key written as 64 hexadecimal digits (surrounding blanks allowed);
// false for anything else.
bool platform_parse_public_key(const char *text, uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE]);
// The key as 64 lower-case digits and a terminator.
void platform_format_public_key(const uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE], char text[65]);
