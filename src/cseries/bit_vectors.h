// Bit vectors: compact sets of flags indexed from 0, stored as 32-bit words
// with bit 0 the most significant bit of word 0 (bit i is word i/32, mask
// 0x80000000 >> i%32). A vector does not know its length; callers pass
// positions and bounds. Ranges are inclusive at both ends; a range whose last
// bit comes before its first is empty.
#pragma once

#include <cstdint>

// One word of a bit vector; a vector is an array of them, reached through a
// pointer to its first word.
typedef uint32_t bit_vector;

enum
{
	BITS_PER_BIT_VECTOR_WORD = 32
};

// The number of words that hold `bit_count` bits.
constexpr uint32_t bit_vector_word_count(uint32_t bit_count)
{
	return uint32_t((uint64_t(bit_count) + BITS_PER_BIT_VECTOR_WORD - 1) / BITS_PER_BIT_VECTOR_WORD);
}

// A vector of `bit_count` clear bits from the guarded heap; when that fails the
// error manager ends the process (out of memory).
bit_vector *new_bit_vector(uint32_t bit_count);
void dispose_bit_vector(bit_vector *vector);

// Nonzero (the masked word) when bit i is set.
uint32_t test_bit(const bit_vector *vector, uint32_t i);
void set_bit(bit_vector *vector, uint32_t i);
void clear_bit(bit_vector *vector, uint32_t i);
void toggle_bit(bit_vector *vector, uint32_t i);

bool test_bit_range(const bit_vector *vector, uint32_t first, uint32_t last);
void set_bit_range(bit_vector *vector, uint32_t first, uint32_t last);
void clear_bit_range(bit_vector *vector, uint32_t first, uint32_t last);
void toggle_bit_range(bit_vector *vector, uint32_t first, uint32_t last);

// The lowest set bit in first..last, or NONE.
int32_t find_first_set_bit(const bit_vector *vector, uint32_t first, uint32_t last);
// The position of the word's most significant set bit counted from the top
// (0 for 0x80000000), 32 for 0.
int32_t first_set_bit_in_word(uint32_t word);

// vector2 = vector2 op vector1 over bits 0..last; bits after `last` in its
// final word are left as they were.
void xor_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
void or_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
void and_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
// vector2 = NOT (vector2 OR vector1) / NOT (vector2 AND vector1).
void nor_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
void nand_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
// vector2 = vector1 AND NOT vector2.
void and_not_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
// vector2 = vector2 XOR NOT vector1.
void xnor_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
// vector2 = vector1.
void copy_bit_vector(const bit_vector *vector1, bit_vector *vector2, uint32_t last);
