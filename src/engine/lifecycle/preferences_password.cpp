/*
 * Stores the preferences' lock password as a salted digest and compares a typed password with it.
 * Storing builds a whole record in memory and copies it over the field; matching digests the typed
 * text with the stored salt and compares the results. The signature at the start tells a digest
 * from other content.
 */
#include "engine/lifecycle/preferences_password.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "cseries/sha256.h"

namespace
{
enum
{
	PASSWORD_SALT_SIZE = 16
};

// The field's layout: a mark saying which digest it holds, the record's own
// random salt and SHA-256(salt, text).
struct preferences_password_record
{
	char signature[4];
	uint8_t salt[PASSWORD_SALT_SIZE];
	uint8_t digest[SHA256_DIGEST_SIZE];
	uint8_t unused[12];
};
static_assert(sizeof(preferences_password_record) == PREFERENCES_PASSWORD_FIELD_SIZE);

const char PASSWORD_SIGNATURE[4] = {'s', 'h', 'a', '2'};

void digest_password(const uint8_t salt[PASSWORD_SALT_SIZE], const char *password, uint8_t digest[SHA256_DIGEST_SIZE])
{
	sha256_state state;
	sha256_start(&state);
	sha256_add(&state, salt, PASSWORD_SALT_SIZE);
	sha256_add(&state, password, std::strlen(password));
	sha256_finish(&state, digest);
}
}

void store_preferences_password(uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password)
{
	// Starts zeroed, so with no password the field is written as all zeros, which is the unset
	// form.
	preferences_password_record record = {};
	if (password && *password)
	{
		std::memcpy(record.signature, PASSWORD_SIGNATURE, sizeof(record.signature));
		std::random_device source;
		// Four 32-bit random words fill the 16 bytes of salt, so storing the same password twice
		// gives different digests.
		for (size_t i = 0; i < PASSWORD_SALT_SIZE; i += 4)
		{
			uint32_t word = uint32_t(source());
			std::memcpy(record.salt + i, &word, 4);
		}
		digest_password(record.salt, password, record.digest);
	}
	std::memcpy(field, &record, sizeof(record));
}

bool preferences_password_is_set(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE])
{
	return std::any_of(field, field + PREFERENCES_PASSWORD_FIELD_SIZE, [](uint8_t byte) { return byte != 0; });
}

bool preferences_password_matches(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password)
{
	if (!password) password = "";
	// An unset field has no salt or digest to compare, so only a password without characters
	// matches it.
	if (!preferences_password_is_set(field)) return *password == 0;

	preferences_password_record record;
	std::memcpy(&record, field, sizeof(record));
	// A field of another form is never matched.
	if (std::memcmp(record.signature, PASSWORD_SIGNATURE, sizeof(record.signature)) != 0) return false;
	uint8_t digest[SHA256_DIGEST_SIZE];
	digest_password(record.salt, password, digest);
	// Differences are gathered over the whole digest, so the loop runs its full length wherever
	// the first differing byte lies.
	uint8_t difference = 0;
	for (size_t i = 0; i < SHA256_DIGEST_SIZE; ++i) difference |= uint8_t(digest[i] ^ record.digest[i]);
	return difference == 0;
}

bool preferences_password_field_is_valid(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE])
{
	return !preferences_password_is_set(field) ||
		std::memcmp(field, PASSWORD_SIGNATURE, sizeof(PASSWORD_SIGNATURE)) == 0;
}
