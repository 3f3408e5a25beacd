// Bit vectors: the most-significant-first layout, ranges, searching, and the
// two-vector operations, checked against a plain std::vector<bool>.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <random>
#include <vector>

#include "cseries/bit_vectors.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "expect_fatal.h"
#include "test_support.h"

namespace
{
// A vector from the guarded heap, disposed at the end of the test.
struct bit_vector_holder
{
	// The count is in bits. The destructor also disposes the vector when a failed ASSERT leaves
	// the test early.
	explicit bit_vector_holder(uint32_t bit_count) : vector(new_bit_vector(bit_count))
	{
	}
	~bit_vector_holder()
	{
		dispose_bit_vector(vector);
	}
	// A copy would dispose the same vector twice.
	bit_vector_holder(const bit_vector_holder &) = delete;
	bit_vector_holder &operator=(const bit_vector_holder &) = delete;

	bit_vector *vector;
};

TEST(BitVectors, LayoutIsMostSignificantBitFirst)
{
	// Counts round up to whole 32-bit words: 33 bits need two, and no bits need none.
	EXPECT_EQ(bit_vector_word_count(33), 2u);
	EXPECT_EQ(bit_vector_word_count(32), 1u);
	EXPECT_EQ(bit_vector_word_count(0), 0u);

	bit_vector_holder bits(33);
	ASSERT_NE(bits.vector, nullptr);
	// A new vector starts with all its bits clear.
	EXPECT_EQ(bits.vector[0], 0u);
	EXPECT_EQ(bits.vector[1], 0u);

	// Bit n lies in word n / 32, counted down from the top: bit 0 is 0x80000000, and bit 33 is
	// word 1, second from the top, 0x40000000.
	set_bit(bits.vector, 0);
	set_bit(bits.vector, 33);
	EXPECT_EQ(bits.vector[0], 0x80000000u);
	EXPECT_EQ(bits.vector[1], 0x40000000u);
	// test_bit gives the masked word, not 1.
	EXPECT_EQ(test_bit(bits.vector, 33), 0x40000000u);
	EXPECT_EQ(test_bit(bits.vector, 32), 0u);

	toggle_bit(bits.vector, 31);
	clear_bit(bits.vector, 0);
	EXPECT_EQ(bits.vector[0], 0x00000001u);
}

TEST(BitVectors, RangesTouchExactlyTheirBits)
{
	struct range_case
	{
		uint32_t first, last;
		uint32_t words[3];
	};
	// Both ends belong to the range. For 30..33 the last two bits of word 0 give 3 and the first
	// two of word 1 give 0xC0000000. The case 31..64 takes one bit, a whole word and one bit.
	const range_case cases[] = {
		{3, 3, {0x10000000, 0, 0}}, {0, 63, {0xFFFFFFFF, 0xFFFFFFFF, 0}}, {30, 33, {0x00000003, 0xC0000000, 0}},
		{31, 64, {0x00000001, 0xFFFFFFFF, 0x80000000}}, {5, 2, {0, 0, 0}}, // last before first: empty
	};
	for (const range_case &test : cases)
	{
		SCOPED_TRACE(testing::Message() << test.first << ".." << test.last);
		uint32_t words[3] = {};
		set_bit_range(words, test.first, test.last);
		EXPECT_EQ(words[0], test.words[0]);
		EXPECT_EQ(words[1], test.words[1]);
		EXPECT_EQ(words[2], test.words[2]);

		// Toggling the range just set must bring back zero, so both calls have to touch the same
		// bits.
		toggle_bit_range(words, test.first, test.last);
		EXPECT_EQ(words[0] | words[1] | words[2], 0u);

		// Clearing starts from all ones, so a bit cleared outside the range shows as a missing
		// one.
		words[0] = words[1] = words[2] = 0xFFFFFFFF;
		clear_bit_range(words, test.first, test.last);
		EXPECT_EQ(words[0], ~test.words[0]);
		EXPECT_EQ(words[1], ~test.words[1]);
		EXPECT_EQ(words[2], ~test.words[2]);
	}
}

TEST(BitVectors, SearchingRanges)
{
	uint32_t words[4] = {};
	EXPECT_EQ(find_first_set_bit(words, 0, 100), NONE);

	// Bits 40 and 70 lie in different words. The searches start and stop on them or just beside
	// them, to show that both ends are included and that nothing past the end is reported.
	set_bit(words, 40);
	set_bit(words, 70);
	EXPECT_EQ(find_first_set_bit(words, 0, 100), 40);
	EXPECT_EQ(find_first_set_bit(words, 40, 40), 40);
	EXPECT_EQ(find_first_set_bit(words, 41, 100), 70);
	EXPECT_EQ(find_first_set_bit(words, 41, 69), NONE);
	EXPECT_EQ(find_first_set_bit(words, 71, 127), NONE);

	// Clear bits between set neighbours.
	EXPECT_FALSE(test_bit_range(words, 41, 69));
	EXPECT_TRUE(test_bit_range(words, 41, 70));
	EXPECT_TRUE(test_bit_range(words, 40, 40));
	// A reversed range simply holds no set bit here, while find_first_set_bit halts on one.
	EXPECT_FALSE(test_bit_range(words, 70, 40));
}

TEST(BitVectors, FirstSetBitInWordCountsFromTheTop)
{
	// Position 0 is the top bit: 0x00010000 is bit 16 from the bottom, so 31 - 16 = 15. A zero
	// word gives 32, one past the last position.
	const std::pair<uint32_t, int32_t> cases[] = {
		{0x80000000, 0}, {0x40000000, 1}, {0x00010000, 15}, {0x00000001, 31}, {0xFFFFFFFF, 0}, {0, 32}};
	for (const auto &[word, position] : cases) EXPECT_EQ(first_set_bit_in_word(word), position) << std::hex << word;
}

// Random comparison against a reference.
const uint32_t RANDOM_BITS = 200;
// 200 bits round up to 7 words. The random tests use all 224 bits of them, not only the first 200.
const uint32_t RANDOM_WORDS = bit_vector_word_count(RANDOM_BITS);

typedef std::vector<bool> reference_bits;

// Unpacks the words into one flag per bit. The comparison with zero is needed because test_bit
// returns the masked word.
reference_bits bits_of(const uint32_t *words)
{
	reference_bits result(RANDOM_WORDS * 32);
	for (uint32_t i = 0; i < result.size(); ++i) result[i] = test_bit(words, i) != 0;
	return result;
}

// Half the fills are dense. In the others a bit survives only if it is set in four random words,
// about one in sixteen.
void fill_randomly(uint32_t *words, std::mt19937 &generator)
{
	for (uint32_t index = 0; index < RANDOM_WORDS; ++index) words[index] = generator();
	// Sparse vectors too, so searches fail as well as succeed.
	if (generator() % 2)
		for (uint32_t index = 0; index < RANDOM_WORDS; ++index) words[index] &= generator() & generator() & generator();
}

TEST(BitVectors, RangesAndSearchesMatchAReference)
{
	// A fixed seed, so a failing round comes back on every run.
	std::mt19937 generator(1107);
	uint32_t words[RANDOM_WORDS];
	fill_randomly(words, generator);
	reference_bits reference = bits_of(words);

	for (int round = 0; round < 3000; ++round)
	{
		uint32_t first = generator() % (RANDOM_WORDS * 32);
		// `first` is at most 223, so the divisor is at least 1 and `last` stays between `first`
		// and 223.
		uint32_t last = first + generator() % (RANDOM_WORDS * 32 - first);
		SCOPED_TRACE(testing::Message() << "round " << round << ": " << first << ".." << last);

		// A plain walk over the reference that stops at the first set bit. One search thus checks
		// both functions: any bit set means the position is not NONE.
		int32_t expected_first = NONE;
		for (uint32_t i = first; i <= last && expected_first == NONE; ++i)
			if (reference[i]) expected_first = int32_t(i);
		ASSERT_EQ(find_first_set_bit(words, first, last), expected_first);
		ASSERT_EQ(test_bit_range(words, first, last), expected_first != NONE);

		// Each round changes the vector and the reference alike, and the next round searches the
		// result.
		switch (generator() % 5)
		{
		case 0:
			set_bit_range(words, first, last);
			for (uint32_t i = first; i <= last; ++i) reference[i] = true;
			break;
		case 1:
			clear_bit_range(words, first, last);
			for (uint32_t i = first; i <= last; ++i) reference[i] = false;
			break;
		case 2:
			toggle_bit_range(words, first, last);
			for (uint32_t i = first; i <= last; ++i) reference[i] = !reference[i];
			break;
		case 3:
			toggle_bit(words, first);
			reference[first] = !reference[first];
			break;
		default:
			// New contents need a new reference, taken from the words themselves.
			fill_randomly(words, generator);
			reference = bits_of(words);
			break;
		}
		// The whole vector is compared, so a change outside the range is caught. ASSERT stops at
		// once, since later rounds build on this state.
		ASSERT_EQ(bits_of(words), reference);
	}
}

TEST(BitVectors, TwoVectorOperationsMatchAReference)
{
	// The first vector is only read, the second is changed in place, and the number is the last
	// bit included, not a count.
	typedef void (*operation)(const bit_vector *, bit_vector *, uint32_t);
	struct operation_case
	{
		const char *name;
		operation apply;
		std::function<bool(bool, bool)> expected; // (bit of vector1, bit of vector2) -> new bit of vector2
	};
	// The order of the vectors matters for "and_not": it keeps vector1's bits where the old
	// vector2 was clear. "xnor" sets a bit where both are equal.
	const operation_case cases[] = {
		{"xor", xor_bit_vectors, [](bool a, bool b) { return b != a; }},
		{"or", or_bit_vectors, [](bool a, bool b) { return b || a; }},
		{"and", and_bit_vectors, [](bool a, bool b) { return b && a; }},
		{"nor", nor_bit_vectors, [](bool a, bool b) { return !(b || a); }},
		{"nand", nand_bit_vectors, [](bool a, bool b) { return !(b && a); }},
		{"and_not", and_not_bit_vectors, [](bool a, bool b) { return a && !b; }},
		{"xnor", xnor_bit_vectors, [](bool a, bool b) { return b != !a; }},
		{"copy", copy_bit_vector, [](bool a, bool) { return a; }},
	};

	std::mt19937 generator(2105);
	for (const operation_case &test : cases)
	{
		for (int round = 0; round < 200; ++round)
		{
			uint32_t vector1[RANDOM_WORDS], vector2[RANDOM_WORDS];
			fill_randomly(vector1, generator);
			fill_randomly(vector2, generator);
			// With `last` 35 the operation covers all of word 0 and the top four bits of word 1,
			// so most rounds end inside a word.
			uint32_t last = generator() % (RANDOM_WORDS * 32);
			SCOPED_TRACE(testing::Message() << test.name << " through bit " << last);

			// The expected result is worked out before the call, which overwrites vector2.
			reference_bits bits1 = bits_of(vector1), expected = bits_of(vector2);
			for (uint32_t i = 0; i <= last; ++i) expected[i] = test.expected(bits1[i], expected[i]);

			test.apply(vector1, vector2, last);
			// Bits after `last`, in its word and beyond, keep their values.
			ASSERT_EQ(bits_of(vector2), expected);
			ASSERT_EQ(bits_of(vector1), bits1);
		}
	}
}

TEST(BitVectorsDeathTest, SearchRangeMustNotBeReversed)
{
	// Each call breaks one precondition, and the message names the offending range or argument.
	uint32_t words[2] = {};
	EXPECT_FATAL(find_first_set_bit(words, 5, 3), "start #5 is greater than end #3");
	EXPECT_FATAL(set_bit(nullptr, 1), "vector");
	EXPECT_FATAL(or_bit_vectors(words, nullptr, 1), "vector2");
}

// g++ says so with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_BUILD_HAS_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TEST_BUILD_HAS_ADDRESS_SANITIZER)
// A constant, not a macro, so both branches below are compiled in every build.
const bool ADDRESS_SANITIZER = true;
#else
const bool ADDRESS_SANITIZER = false;
#endif

// Makes a 512 MB allocation fail in a death-test child. The address sanitizer
// reserves far more address space than that, so under it the child is started
// with a small allocation limit (and null results instead of a sanitizer
// report); otherwise the child limits its own address space.
void forbid_large_allocations_in_children(void)
{
	// Called in the parent before the child is started, because the sanitizer reads its options
	// when a process begins.
	if (!ADDRESS_SANITIZER) return;
	const char *options = std::getenv("ASAN_OPTIONS");
	// The existing options are kept and these two added after them, as a later setting overrides
	// an earlier one.
	std::string combined = options ? std::string(options) + ":" : std::string();
	combined += "allocator_may_return_null=1:max_allocation_size_mb=64";
	setenv("ASAN_OPTIONS", combined.c_str(), 1);
}

void forbid_large_allocations_here(void)
{
	if (ADDRESS_SANITIZER) return;
	// 256 MB, half of what the test asks for. The hard limit is lowered as well, so this belongs
	// in the child and not in the test process.
	rlimit limit = {256u << 20, 256u << 20};
	setrlimit(RLIMIT_AS, &limit);
}

TEST(BitVectorsDeathTest, FailedAllocationEndsTheProgramAsOutOfMemory)
{
	// Only one of the two limits acts in a given build: this one with the sanitizer, the one
	// inside the child without it.
	forbid_large_allocations_in_children();
	// The log is opened before the limit is set. UINT32_MAX bits round up to 134217728 words, or
	// 536870912 bytes; adding 31 in 32 bits would wrap to 30 and ask for no words at all.
	EXPECT_EXIT(
		{
			get_system_version();
			initialize_error_manager("scarwick");
			forbid_large_allocations_here();
			new_bit_vector(UINT32_MAX);
		},
		testing::ExitedWithCode(_error_out_of_memory), "");
	// The log left by the child must give both the kind of error and the exact byte count.
	EXPECT_NE(
		read_whole_file(LOG_FILE_NAME).find("Error: Out of Memory in bit_vectors.cpp, line #"), std::string::npos);
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find(": couldn't allocate #536870912 bytes for bit vector.\n"),
		std::string::npos)
		<< read_whole_file(LOG_FILE_NAME);
}
}
