// Bit vectors, most significant bit first.
#include "cseries/bit_vectors.h"

#include <bit>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "cseries/core_hooks.h"

static constexpr uint32_t word_index(uint32_t i)
{
	return i / BITS_PER_BIT_VECTOR_WORD;
}

static constexpr uint32_t bit_mask(uint32_t i)
{
	// Counts down from the top bit: i = 35 leaves 3, giving 0x10000000 in word 1.
	return 0x80000000u >> (i % BITS_PER_BIT_VECTOR_WORD);
}

// Bits from position i to the end of its word.
static constexpr uint32_t mask_from(uint32_t i)
{
	return 0xFFFFFFFFu >> (i % BITS_PER_BIT_VECTOR_WORD);
}

// Bits from the start of the word through position i.
static constexpr uint32_t mask_through(uint32_t i)
{
	// The shift stays within 0..31, so it never reaches the undefined width of 32. For i = 35 it
	// is 28, giving 0xF0000000.
	return 0xFFFFFFFFu << (BITS_PER_BIT_VECTOR_WORD - 1 - i % BITS_PER_BIT_VECTOR_WORD);
}

bit_vector *new_bit_vector(uint32_t bit_count)
{
	// At most 2^27 words, so the byte count fits 32 bits.
	int32_t size = int32_t(bit_vector_word_count(bit_count) * sizeof(bit_vector));
	bit_vector *vector = static_cast<bit_vector *>(new_checked_pointer_here(size));
	if (!vector)
	{
		report_core_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for bit vector.", size);
		return nullptr;
	}
	// The clear starting state comes from this step; zero bits make a size of 0, with nothing to
	// clear.
	if (size) memset(vector, 0, size_t(size));
	return vector;
}

void dispose_bit_vector(bit_vector *vector)
{
	assertion(vector);
	dispose_checked_pointer_here(vector);
}

// Returns the masked word rather than 1, so compare it with 0: a set bit 0 gives 0x80000000, which
// would be lost in a narrower integer type.
uint32_t test_bit(const bit_vector *vector, uint32_t i)
{
	assertion(vector);
	return vector[word_index(i)] & bit_mask(i);
}

void set_bit(bit_vector *vector, uint32_t i)
{
	assertion(vector);
	vector[word_index(i)] |= bit_mask(i);
}

void clear_bit(bit_vector *vector, uint32_t i)
{
	assertion(vector);
	vector[word_index(i)] &= ~bit_mask(i);
}

void toggle_bit(bit_vector *vector, uint32_t i)
{
	assertion(vector);
	vector[word_index(i)] ^= bit_mask(i);
}

// Applies `change(word, mask)` to every word that first..last touches, with the
// mask of the range's bits in that word.
template <typename change_procedure>
static void change_bit_range(bit_vector *vector, uint32_t first, uint32_t last, change_procedure change)
{
	// Keeps an empty range away from the masks: 40..3 would otherwise change word 1 from bit 8 on
	// and word 0 through bit 3.
	if (last < first) return;

	uint32_t first_word = word_index(first);
	uint32_t last_word = word_index(last);
	if (first_word == last_word)
	{
		// Both ends share a word, so the masks are intersected into one change; two separate
		// changes would reach bits outside the range. For 4..7 this is 0x0FFFFFFF & 0xFF000000 =
		// 0x0F000000.
		change(vector[first_word], mask_from(first) & mask_through(last));
		return;
	}
	// For 30..65 the masks are 0x00000003 in word 0, all ones in word 1 and 0xC0000000 in word 2.
	change(vector[first_word], mask_from(first));
	for (uint32_t index = first_word + 1; index < last_word; ++index) change(vector[index], 0xFFFFFFFFu);
	change(vector[last_word], mask_through(last));
}

// Finds the lowest set bit in first..last (last >= first): the masked first
// word, the whole words between, then the masked last word.
static bool find_set_bit_in_range(const bit_vector *vector, uint32_t first, uint32_t last, uint32_t *found)
{
	uint32_t first_word = word_index(first);
	uint32_t last_word = word_index(last);
	for (uint32_t index = first_word; index <= last_word; ++index)
	{
		uint32_t mask = 0xFFFFFFFFu;
		if (index == first_word) mask &= mask_from(first);
		if (index == last_word) mask &= mask_through(last);
		uint32_t word = vector[index] & mask;
		// Words are visited upward and bit 0 is the top bit, so the first nonzero word holds the
		// lowest position: 0x10000000 in word 1 gives 32 + 3 = 35.
		if (word)
		{
			*found = index * BITS_PER_BIT_VECTOR_WORD + uint32_t(first_set_bit_in_word(word));
			return true;
		}
	}
	return false;
}

bool test_bit_range(const bit_vector *vector, uint32_t first, uint32_t last)
{
	assertion(vector);
	uint32_t found;
	// The order check comes first because the search expects last >= first; an empty range thus
	// gives false.
	return last >= first && find_set_bit_in_range(vector, first, last, &found);
}

void set_bit_range(bit_vector *vector, uint32_t first, uint32_t last)
{
	assertion(vector);
	change_bit_range(vector, first, last, [](uint32_t &word, uint32_t mask) { word |= mask; });
}

void clear_bit_range(bit_vector *vector, uint32_t first, uint32_t last)
{
	assertion(vector);
	change_bit_range(vector, first, last, [](uint32_t &word, uint32_t mask) { word &= ~mask; });
}

void toggle_bit_range(bit_vector *vector, uint32_t first, uint32_t last)
{
	assertion(vector);
	change_bit_range(vector, first, last, [](uint32_t &word, uint32_t mask) { word ^= mask; });
}

int32_t find_first_set_bit(const bit_vector *vector, uint32_t first, uint32_t last)
{
	assertion(vector);
	// Unlike in the other range functions, an empty range is fatal here. The message is formatted
	// only when the check fails.
	vassert(last >= first,
		bounded_sprintf(temporary_text, "start #%d is greater than end #%d", int32_t(first), int32_t(last)));

	uint32_t found;
	return find_set_bit_in_range(vector, first, last, &found) ? int32_t(found) : NONE;
}

int32_t first_set_bit_in_word(uint32_t word)
{
	// countl_zero is defined for 0 too, where it gives the full width of 32.
	return std::countl_zero(word);
}

// vector2 = combine(vector2, vector1) for the words holding bits 0..last; in
// the final word only the bits up to `last` change.
template <typename combine_procedure>
static void combine_bit_vectors(
	const bit_vector *vector1, bit_vector *vector2, uint32_t last, combine_procedure combine)
{
	// `last` is a position, not a count, so at least bit 0 is combined; pass n - 1 for n bits.
	uint32_t last_word = word_index(last);
	for (uint32_t index = 0; index < last_word; ++index) vector2[index] = combine(vector2[index], vector1[index]);

	uint32_t mask = mask_through(last);
	uint32_t combined = combine(vector2[last_word], vector1[last_word]);
	// Keeps the tail of the final word: with last = 35 the mask is 0xF0000000 and the low 28 bits
	// come from the old vector2. Without this, nor and nand could turn clear bits there into set
	// ones.
	vector2[last_word] = (vector2[last_word] & ~mask) | (combined & mask);
}

void xor_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	combine_bit_vectors(vector1, vector2, last, [](uint32_t word2, uint32_t word1) { return word2 ^ word1; });
}

void or_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	combine_bit_vectors(vector1, vector2, last, [](uint32_t word2, uint32_t word1) { return word2 | word1; });
}

void and_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	combine_bit_vectors(vector1, vector2, last, [](uint32_t word2, uint32_t word1) { return word2 & word1; });
}

void nor_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	combine_bit_vectors(vector1, vector2, last, [](uint32_t word2, uint32_t word1) { return ~(word2 | word1); });
}

void nand_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	combine_bit_vectors(vector1, vector2, last, [](uint32_t word2, uint32_t word1) { return ~(word2 & word1); });
}

void and_not_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	// Not symmetric: the operand being overwritten is the inverted one. With vector1 bits 1100 and
	// vector2 bits 1010 the result is 0100.
	combine_bit_vectors(vector1, vector2, last, [](uint32_t word2, uint32_t word1) { return word1 & ~word2; });
}

void xnor_bit_vectors(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	// Equal to ~(word2 ^ word1): a bit ends up set where the two vectors agree.
	combine_bit_vectors(vector1, vector2, last, [](uint32_t word2, uint32_t word1) { return word2 ^ ~word1; });
}

void copy_bit_vector(const bit_vector *vector1, bit_vector *vector2, uint32_t last)
{
	assertion(vector1);
	assertion(vector2);
	// The old word is ignored here, yet the shared masking still preserves vector2's bits after
	// `last`.
	combine_bit_vectors(vector1, vector2, last, [](uint32_t, uint32_t word1) { return word1; });
}
