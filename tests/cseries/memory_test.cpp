/*
 * Exercises the checked heap, whose blocks sit in a linked list between a header and a trailer,
 * and then the raw blocks and handles beside it. Tests look at the framing bytes directly, damage
 * them on purpose, and expect the process to halt with a description of the block. Such halts run
 * in a child process through EXPECT_EXIT, so the parent's heap stays intact while files written by
 * the child, such as the log, can be read afterwards. The fixture starts the error manager before
 * each test, and afterwards lifts the allocation limit and verifies the list, so a test has to
 * undo damage it does in the parent.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "platform/platform_memory.h"
#include "test_support.h"

namespace
{
// Damage ends the process with -1, which the parent sees as 255.
const auto halted_on_damage = testing::ExitedWithCode(255);

// The header ends exactly where the data begins, so stepping back by its size finds it. Nothing is
// checked here: the address must be one that a checked allocation returned.
pointer_header *header_of(void *data)
{
	return reinterpret_cast<pointer_header *>(static_cast<char *>(data) - sizeof(pointer_header));
}

// Finds the trailer through the size stored in the header, so it gives a meaningful value just
// while that field is intact. The bytes are copied because a size such as 13 leaves the trailer
// unaligned.
uint32_t trailer_of(void *data)
{
	uint32_t trailer;
	std::memcpy(&trailer, static_cast<char *>(data) + header_of(data)->size, sizeof(trailer));
	return trailer;
}

bool all_zero(const void *data, size_t size)
{
	auto *bytes = static_cast<const unsigned char *>(data);
	for (size_t i = 0; i < size; ++i)
		if (bytes[i]) return false;
	return true;
}

bool file_exists(const std::string &name)
{
	return std::filesystem::exists(name);
}

const char *const DUMP_BY_FILE_PREFIX = "heap dump by file ";

std::string dump_by_file_name(int number)
{
	return DUMP_BY_FILE_PREFIX + std::to_string(number);
}

// The running numbers of the per-module dumps in the working folder.
std::set<int> dump_by_file_numbers()
{
	std::set<int> numbers;
	const std::string prefix = DUMP_BY_FILE_PREFIX;
	for (const auto &entry : std::filesystem::directory_iterator("."))
	{
		std::string name = entry.path().filename().string();
		// The plain "heap dump" file of the listing is shorter than the prefix and is passed over.
		// A name that has the prefix must go on with a number, or std::stoi throws.
		if (name.compare(0, prefix.size(), prefix) == 0) numbers.insert(std::stoi(name.substr(prefix.size())));
	}
	return numbers;
}

// Makes a per-module dump and gives the number of the one file it wrote, or
// NONE when it wrote none. The running number belongs to the process, so it is
// found from the folder rather than foretold.
int dump_by_file_and_find_it()
{
	// The new file is the difference between the folder before and after the call. More than one
	// new file also gives NONE, and a dump that overwrote an existing file would not be noticed.
	std::set<int> before = dump_by_file_numbers();
	dump_checked_pointers_by_file();
	std::vector<int> added;
	for (int number : dump_by_file_numbers())
		if (!before.count(number)) added.push_back(number);
	return added.size() == 1 ? added[0] : NONE;
}

// Leaves a file as its trace, because a variable set in the child process would not be seen by the
// parent.
void note_exit_procedure_ran()
{
	if (FILE *stream = std::fopen("exit procedure ran", "w")) std::fclose(stream);
}

// Gives each test a running error manager with debug output on, and ends it with a check of the
// whole checked heap. That last check halts the test process itself if a block was left damaged.
class GuardedHeap : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
		set_debug_output(true);
	}
	void TearDown() override
	{
		// The limit outlasts the test that set it, so it is lifted here even when a test returned
		// early on a failed assertion.
		set_platform_allocation_limit(SIZE_MAX);
		set_debug_output(false);
		verify_checked_pointers();
	}

	// Reads the file anew on each call, so text that a child process has just written is included.
	static std::string log()
	{
		return read_whole_file(LOG_FILE_NAME);
	}
};
}

/* ---------- layout and allocation */

TEST_F(GuardedHeap, NewBlocksAreZeroedAlignedAndFramedByHeaderAndTrailer)
{
	static const char *const module = "layout_module.cpp";
	// Size 0 must still give a block of its own, with the trailer right at the data address; size
	// 13 puts the trailer at an odd address.
	for (int32_t size : {0, 1, 13, 4096})
	{
		void *data = new_checked_pointer(size, module, 41);
		ASSERT_NE(data, nullptr) << size;
		EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u) << size;
		EXPECT_TRUE(all_zero(data, size_t(size))) << size;

		pointer_header *header = header_of(data);
		EXPECT_EQ(header->cookie, POINTER_COOKIE);
		// Compares addresses, not text: the header holds the caller's pointer itself, so a module
		// name has to outlive its blocks.
		EXPECT_EQ(header->file, module);
		EXPECT_EQ(header->line, 41);
		EXPECT_EQ(header->size, size);
		EXPECT_EQ(header->checksum, checked_pointer_checksum(header));
		EXPECT_EQ(trailer_of(data), POINTER_TRAILER_COOKIE) << size;

		verify_checked_pointers();
		dispose_checked_pointer(data, module, 42);
	}
}

TEST_F(GuardedHeap, ChecksumFoldsTheWholeModuleAddressAndWraps)
{
	// Step by step: 0x10 + 0xFFFFFFFF wraps to 0x0F, adding 0xFFFFFFFF again gives 0x0E, and 5
	// more gives 0x13.
	pointer_header header{};
	header.file = reinterpret_cast<const char *>(uintptr_t(0xFFFFFFFF00000010ull));
	header.line = -1;
	header.size = 5;
	// 0x10 + 0xFFFFFFFF (high half) + 0xFFFFFFFF (line) + 5, modulo 2^32.
	EXPECT_EQ(checked_pointer_checksum(&header), 0x13u);

	// The low half is zero here, so a sum that left out the high half of the address would give 0
	// instead of 1.
	header.file = reinterpret_cast<const char *>(uintptr_t(0x0000000100000000ull));
	header.line = 0;
	header.size = 0;
	EXPECT_EQ(checked_pointer_checksum(&header), 1u);
}

TEST_F(GuardedHeap, NewBlocksArePushedAtTheFrontOfTheList)
{
	void *older = new_checked_pointer_here(8);
	void *newer = new_checked_pointer_here(8);
	EXPECT_EQ(header_of(newer)->next, header_of(older));
	// The older block goes first although it stands behind the newer one, so it has to be unlinked
	// from behind another block and not from the front.
	dispose_checked_pointer_here(older);
	dispose_checked_pointer_here(newer);
}

TEST_F(GuardedHeap, NegativeSizesAreRefusedLikeMissingMemory)
{
	for (int32_t size : {-1, -36, INT32_MIN}) EXPECT_EQ(new_checked_pointer_here(size), nullptr) << size;

	// The five letters and their terminator fill the block exactly. A refused reallocation must
	// leave them, and the framing around them, as they were.
	auto *data = static_cast<char *>(new_checked_pointer_here(6));
	std::memcpy(data, "abcde", 6);
	for (int32_t size : {-1, INT32_MIN})
	{
		EXPECT_EQ(reallocate_checked_pointer_here(data, size), nullptr) << size;
		EXPECT_STREQ(data, "abcde");
		verify_checked_pointers();
	}
	EXPECT_EQ(reallocate_checked_pointer_here(nullptr, -1), nullptr);
	dispose_checked_pointer_here(data);
}

TEST_F(GuardedHeap, OutOfMemoryReturnsNullWithoutReport)
{
	// The limit makes running out of memory repeatable: 2000 bytes are refused without using up
	// the machine's memory.
	set_platform_allocation_limit(1000);
	EXPECT_EQ(new_checked_pointer_here(2000), nullptr);
	EXPECT_EQ(get_pending_error(), _error_none);
}

/* ---------- reallocation */

TEST_F(GuardedHeap, ReallocationKeepsTheAllocatorsModuleAndLineAndTheContents)
{
	static const char *const module_a = "module_a.cpp";
	static const char *const module_b = "module_b.cpp";
	auto *data = static_cast<char *>(new_checked_pointer(8, module_a, 10));
	// Eight characters fill the block and leave no terminator, so the contents are compared with
	// memcmp and not as a string.
	std::memcpy(data, "12345678", 8);

	// Growing: the old bytes survive, the rest (the old trailer's place too) is zero.
	data = static_cast<char *>(reallocate_checked_pointer(data, 4000, module_b, 20));
	ASSERT_NE(data, nullptr);
	pointer_header *header = header_of(data);
	EXPECT_EQ(header->file, module_a);
	EXPECT_EQ(header->line, 10);
	EXPECT_EQ(header->size, 4000);
	EXPECT_EQ(std::memcmp(data, "12345678", 8), 0);
	EXPECT_TRUE(all_zero(data + 8, 4000 - 8));
	EXPECT_EQ(trailer_of(data), POINTER_TRAILER_COOKIE);
	verify_checked_pointers();

	// Shrinking keeps the head of the data and moves the trailer in.
	data = static_cast<char *>(reallocate_checked_pointer(data, 3, module_b, 30));
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(header_of(data)->size, 3);
	EXPECT_EQ(std::memcmp(data, "123", 3), 0);
	EXPECT_EQ(trailer_of(data), POINTER_TRAILER_COOKIE);
	EXPECT_EQ(header_of(data)->file, module_a);
	verify_checked_pointers();
	dispose_checked_pointer(data, module_b, 40);
}

// With no old block there is no allocator to keep, so the header takes the module and line passed
// to the reallocation.
TEST_F(GuardedHeap, ReallocatingNullAllocatesUnderTheCaller)
{
	static const char *const module = "caller_module.cpp";
	void *data = reallocate_checked_pointer(nullptr, 12, module, 99);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(header_of(data)->file, module);
	EXPECT_EQ(header_of(data)->line, 99);
	EXPECT_TRUE(all_zero(data, 12));
	dispose_checked_pointer_here(data);
}

TEST_F(GuardedHeap, FailedReallocationKeepsTheOldBlockLiveAndVerified)
{
	static const char *const module = "kept_module.cpp";
	auto *data = static_cast<char *>(new_checked_pointer(16, module, 7));
	std::memcpy(data, "still here", 11);
	set_platform_allocation_limit(1000);
	// The result is not stored in data: null means the old block still belongs to the caller, and
	// overwriting the pointer would lose it.
	EXPECT_EQ(reallocate_checked_pointer_here(data, 5000), nullptr);
	set_platform_allocation_limit(SIZE_MAX);

	EXPECT_STREQ(data, "still here");
	verify_checked_pointers();
	// Still in the list: verification sees damage done to it now.
	EXPECT_EXIT(
		{
			data[16] = 'X';
			verify_checked_pointers();
		},
		halted_on_damage, "halt in memory.cpp");
	// The description reaches the log from the child, and it names the original size of 16, not
	// the 5000 that were refused.
	EXPECT_NE(log().find("Pointer allocated at kept_module.cpp, 7 has overrun the end of it's buffer. (Size: 16)"),
		std::string::npos);
	// The trailer was overwritten in the child's copy of memory. Here it is whole, so the block
	// can be disposed without a halt.
	dispose_checked_pointer_here(data);
}

/* ---------- freeing */

TEST_F(GuardedHeap, DisposeAndClearTakesTypedVariablesAndIgnoresNull)
{
	auto *numbers = static_cast<int32_t *>(new_checked_pointer_here(4 * sizeof(int32_t)));
	// The variable itself is set to null, which makes the repeated call below harmless: disposing
	// null does nothing.
	dispose_and_clear_pointer(numbers);
	EXPECT_EQ(numbers, nullptr);
	dispose_and_clear_pointer(numbers);
	EXPECT_EQ(numbers, nullptr);
	dispose_checked_pointer_here(nullptr);
}

// Each damage below stops the process at once with -1, names the block's
// origin where it still can, and reads nothing the system already has back
// (under AddressSanitizer such a read would end the child differently).
TEST_F(GuardedHeap, DisposingADamagedOrStrangeAddressHalts)
{
	// Static, because the lambdas must capture nothing to convert to the plain function pointers
	// of the table.
	static char not_from_the_heap[64];
	struct damage_case
	{
		const char *name;
		void (*damage_and_dispose)();
		// A regular expression for the child's error output, so literal dots and brackets are
		// escaped. The loop puts the halt's file and line in front of it.
		const char *message;
	} cases[] = {
		{"overrun by one byte",
			[]
			{
				auto *data = static_cast<char *>(new_checked_pointer(12, "overrun_module.cpp", 77));
				// With a size of 12 the data ends at index 11, so this is the first byte of the
				// trailer.
				data[12] = 1;
				dispose_checked_pointer(data, "caller.cpp", 5);
			},
			"Pointer allocated at overrun_module\\.cpp, 77 has overrun the end of it's buffer\\. \\(Size: 12\\) "
			"\\(caller\\.cpp:5\\)"},
		{"stored size changed",
			[]
			{
				void *data = new_checked_pointer_here(12);
				// With size 11 the trailer would be looked for one byte too early, yet the
				// expected report is the checksum. The header is therefore judged before its size
				// is used, and the message shows the altered size as 0xb.
				header_of(data)->size = 11;
				dispose_checked_pointer(data, "caller.cpp", 6);
			},
			"Ptr Cksm \\(0x[0-9a-f]+!=0x[0-9a-f]+\\)\\. Header: 0x[0-9a-f]+ cookie: 0x504e5452 line: [0-9]+ file: "
			"0x[0-9a-f]+ size: 0xb \\(caller\\.cpp:6\\)"},
		{"freed twice",
			[]
			{
				void *data = new_checked_pointer_here(12);
				dispose_checked_pointer_here(data);
				dispose_checked_pointer(data, "caller.cpp", 7);
			},
			"Pointer at 0x[0-9a-f]+ has already been disposed \\(doing it twice\\)\\. \\(dm 0x[0-9a-f]+ to examine "
			"strings\\) \\(caller\\.cpp:7\\)"},
		{"freed twice, long after the first free",
			[]
			{
				void *data = new_checked_pointer_here(12);
				dispose_checked_pointer_here(data);
				// After a thousand more disposals the address is no longer known as a recently
				// freed one, so the report changes from "already disposed" to "not a live block".
				// It must still halt.
				for (int i = 0; i < 1000; ++i) dispose_checked_pointer_here(new_checked_pointer_here(12));
				dispose_checked_pointer(data, "caller.cpp", 8);
			},
			"Pointer at 0x[0-9a-f]+ is bad->\\(not a live block\\) cookie doesn't match\\. .*\\(caller\\.cpp:8\\)"},
		{"cookie overwritten",
			[]
			{
				void *data = new_checked_pointer_here(12);
				// The header is still there to read, so the message can show the wrong cookie. For
				// an address that is no live block, the text says so in place of a value.
				header_of(data)->cookie = 0x12345678;
				dispose_checked_pointer(data, "caller.cpp", 9);
			},
			"Pointer at 0x[0-9a-f]+ is bad->\\(0x12345678\\) cookie doesn't match\\. \\(dm 0x[0-9a-f]+ to examine "
			"strings\\) \\(caller\\.cpp:9\\)"},
		{"never allocated", [] { dispose_checked_pointer(not_from_the_heap + 32, "caller.cpp", 10); },
			"is bad->\\(not a live block\\) cookie doesn't match\\. .*\\(caller\\.cpp:10\\)"},
		{"reallocating a freed block",
			[]
			{
				void *data = new_checked_pointer_here(12);
				dispose_checked_pointer_here(data);
				reallocate_checked_pointer(data, 20, "caller.cpp", 11);
			},
			"has already been disposed \\(doing it twice\\)\\. .*\\(caller\\.cpp:11\\)"},
		{"reallocating a block whose cookie was overwritten",
			[]
			{
				void *data = new_checked_pointer_here(12);
				// Reallocation checks the old block as disposal does. For this cookie of zero the
				// expected text has no value in brackets after "bad->".
				header_of(data)->cookie = 0;
				reallocate_checked_pointer(data, 20, "caller.cpp", 12);
			},
			"Pointer at 0x[0-9a-f]+ is bad-> cookie doesn't match\\. \\(dm 0x[0-9a-f]+ to examine strings\\)"},
		{"reallocating an overrun block",
			[]
			{
				auto *data = static_cast<char *>(new_checked_pointer(3, "overrun_module.cpp", 78));
				data[3] = 1;
				reallocate_checked_pointer(data, 20, "caller.cpp", 13);
			},
			"Pointer allocated at overrun_module\\.cpp, 78 has overrun the end of it's buffer\\. \\(Size: 3\\)"},
	};
	for (const damage_case &test_case : cases)
	{
		// Each case runs in a child of its own, so the halt of one does not keep the next from
		// running.
		EXPECT_EXIT(test_case.damage_and_dispose(), halted_on_damage,
			std::string("halt in memory\\.cpp, line #[0-9]+: .*") + test_case.message)
			<< test_case.name;
		EXPECT_NE(log().find("halt in memory.cpp"), std::string::npos) << test_case.name;
	}
}

TEST_F(GuardedHeap, ReallocationThatMovesTheBlockQuarantinesTheOldAddress)
{
	void *data = new_checked_pointer_here(8);
	// Growing from 8 bytes to 1048576 makes a move likely but not certain, and the old address is
	// dead just when the block has moved.
	void *moved = reallocate_checked_pointer_here(data, 1 << 20);
	ASSERT_NE(moved, nullptr);
	if (moved == data) GTEST_SKIP() << "the allocator grew the block in place";
	// The caller never freed this address itself. The reallocation did so by moving the block, and
	// a stale pointer is reported like a double free.
	EXPECT_EXIT(dispose_checked_pointer_here(data), halted_on_damage, "has already been disposed \\(doing it twice\\)");
	dispose_checked_pointer_here(moved);
}

TEST_F(GuardedHeap, DamageSkipsTheExitProcedures)
{
	EXPECT_EXIT(
		{
			register_exit_procedure_here(note_exit_procedure_ran);
			auto *data = static_cast<char *>(new_checked_pointer_here(4));
			data[4] = 0;
			dispose_checked_pointer_here(data);
		},
		halted_on_damage, "overrun the end");
	EXPECT_FALSE(file_exists("exit procedure ran"));
	// The control: an ordinary halt does run them.
	EXPECT_EXIT(
		{
			register_exit_procedure_here(note_exit_procedure_ran);
			halt(-1);
		},
		halted_on_damage, "");
	// Both halts end with 255, so the exit code cannot tell them apart; the file is what shows
	// that the exit procedures ran in the second case.
	EXPECT_TRUE(file_exists("exit procedure ran"));
	// Left in place, the file would make the check for its absence fail in a later run from the
	// same folder.
	std::filesystem::remove("exit procedure ran");
}

/* ---------- verification */

TEST_F(GuardedHeap, VerificationHaltsOnTheFirstDamagedBlockWithItsDescription)
{
	struct damage_case
	{
		const char *name;
		void (*damage)(char *data);
		// Looked for in the log as plain text, not as a regular expression, so its dots are not
		// escaped.
		const char *debug_line;
	} cases[] = {
		{"overrun", [](char *data) { data[20] = 'x'; },
			"Pointer allocated at verified_module.cpp, 55 has overrun the end of it's buffer. (Size: 20) (Start: 0x"},
		{"stored size changed", [](char *data) { header_of(data)->size = 21; },
			"checksum doesn't match.  It's been damaged."},
		{"cookie overwritten", [](char *data) { header_of(data)->cookie = DISPOSED_POINTER_COOKIE; },
			"is bad-> cookie doesn't match."},
	};
	for (const damage_case &test_case : cases)
	{
		// The sound block allocated after the damaged one goes to the front of the list, so
		// verification has to get past it. The error output carries no reason; the description of
		// the block goes to the log.
		EXPECT_EXIT(
			{
				auto *data = static_cast<char *>(new_checked_pointer(20, "verified_module.cpp", 55));
				new_checked_pointer_here(4);
				test_case.damage(data);
				verify_checked_pointers();
			},
			halted_on_damage, "halt in memory\\.cpp, line #[0-9]+: <no reason given>")
			<< test_case.name;
		std::string written = log();
		EXPECT_NE(written.find(test_case.debug_line), std::string::npos) << test_case.name << "\n" << written;
		EXPECT_NE(written.find("Heap corrupt, memory check terminated (and halting).\n"), std::string::npos)
			<< test_case.name;
	}
}

TEST_F(GuardedHeap, VerificationOfASoundHeapWritesNothing)
{
	std::vector<void *> blocks;
	// Sizes 0 to 199 place the trailer at every possible alignment.
	for (int32_t size = 0; size < 200; ++size) blocks.push_back(new_checked_pointer_here(size));
	// The log may already hold lines from the setup, so the test compares it before and after and
	// does not expect it to be empty.
	std::string before = log();
	verify_checked_pointers();
	EXPECT_EQ(log(), before);
	for (void *data : blocks) dispose_checked_pointer_here(data);
}

/* ---------- dumps */

TEST_F(GuardedHeap, ListingAppendsEveryLiveBlockAndTheirTotal)
{
	void *first = new_checked_pointer(7, "listing_module.cpp", 5);
	void *second = new_checked_pointer(1234, "listing_module.cpp", 6);
	dump_checked_pointers();
	dump_checked_pointers();

	std::string listing = read_whole_file("heap dump");
	const std::string heading = "                     file    line       size\n\n";
	EXPECT_EQ(listing.find(heading), 0u);
	// The search starts behind the first heading, so it succeeds just when the second dump was
	// added to the file and did not replace it.
	EXPECT_NE(listing.find(heading, heading.size()), std::string::npos) << "a second dump appends";
	EXPECT_NE(listing.find("       listing_module.cpp       5          7 bytes\n"), std::string::npos) << listing;
	EXPECT_NE(listing.find("       listing_module.cpp       6       1234 bytes\n"), std::string::npos) << listing;

	// The total is the sum of the listed sizes.
	std::string first_listing = listing.substr(0, listing.find(heading, heading.size()));
	// Block lines pad the size; the total line does not.
	std::regex block_line("  +(-?[0-9]+) bytes\n");
	// Other live blocks would be listed too, so the total is compared with the sum of the printed
	// lines and not with 7 + 1234 = 1241.
	long long sum = 0;
	for (std::sregex_iterator match(first_listing.begin(), first_listing.end(), block_line), end; match != end; ++match)
		sum += std::stoll((*match)[1]);
	EXPECT_NE(first_listing.find("Total Allocated: " + std::to_string(sum) + " bytes\n"), std::string::npos)
		<< first_listing;

	dispose_checked_pointer_here(first);
	dispose_checked_pointer_here(second);
}

TEST_F(GuardedHeap, DumpsReportDamageAndGoOn)
{
	auto *data = static_cast<char *>(new_checked_pointer(9, "damaged_module.cpp", 3));
	// Kept so that the trailer can be repaired at the end: with the damage still there, disposal
	// and the fixture's last verification would both halt.
	char trailer_byte = data[9];
	data[9] = 'x';
	dump_checked_pointers();
	// The per-module dump gives up on a damaged heap before it leaves a file, and unlike
	// verification both dumps return to the caller.
	EXPECT_EQ(dump_by_file_and_find_it(), NONE);

	// This dump's part: from the last heading on.
	std::string listing = read_whole_file("heap dump");
	// The file gathers the dumps of earlier calls, whose totals would upset the check below, so
	// everything before the last heading is dropped.
	listing = listing.substr(listing.rfind("file    line       size\n\n"));
	EXPECT_NE(listing.find("Pointer allocated at damaged_module.cpp, 3 has overrun the end of it's buffer. (Size: 9)\n"
						   "Heap corrupted.  Terminated memory check\n"),
		std::string::npos)
		<< listing;
	EXPECT_EQ(listing.find("Total Allocated"), std::string::npos);
	EXPECT_NE(log().find("Heap corrupted.  Terminated memory check"), std::string::npos);

	data[9] = trailer_byte;
	dispose_checked_pointer_here(data);
}

TEST_F(GuardedHeap, PerModuleDumpTotalsEachModuleLargestFirst)
{
	static const char *const small_module = "small_module.cpp";
	static const char *const large_module = "large_module.cpp";
	// Blocks are grouped by module whatever their lines: 4 + 8 + 12 = 24 bytes in 3 blocks average
	// 8, and 100 + 30 = 130 in 2 average 65.
	std::vector<void *> blocks = {new_checked_pointer(4, small_module, 1), new_checked_pointer(8, small_module, 2),
		new_checked_pointer(12, small_module, 3), new_checked_pointer(100, large_module, 4),
		new_checked_pointer(30, large_module, 5)};

	int number = dump_by_file_and_find_it();
	ASSERT_NE(number, NONE);
	std::string dump = read_whole_file(dump_by_file_name(number).c_str());

	size_t small_line = dump.find(
		"File:                 small_module.cpp       24 bytes in   3 pointers. (Min:        4 Max:       12 Avg: 8.000)\n");
	size_t large_line = dump.find(
		"File:                 large_module.cpp      130 bytes in   2 pointers. (Min:       30 Max:      100 Avg: 65.000)\n");
	ASSERT_NE(small_line, std::string::npos) << dump;
	ASSERT_NE(large_line, std::string::npos) << dump;
	// The smaller offset comes earlier in the file, so the module with 130 bytes is listed before
	// the one with 24.
	EXPECT_LT(large_line, small_line);

	// Every entry's total, in order, never grows; the grand total adds them up.
	std::regex entry_line("File: +[^ ]+ +([0-9]+) bytes in +([0-9]+) pointers");
	// Starting from the largest value lets the first entry pass. The sums are taken from the
	// printed entries because modules outside this test may own blocks as well.
	long long previous = LLONG_MAX, bytes = 0, pointers = 0;
	for (std::sregex_iterator match(dump.begin(), dump.end(), entry_line), end; match != end; ++match)
	{
		long long total = std::stoll((*match)[1]);
		EXPECT_LE(total, previous);
		previous = total;
		bytes += total;
		pointers += std::stoll((*match)[2]);
	}
	char total_line[100];
	std::snprintf(total_line, sizeof(total_line), "\nTotal: %8lld bytes in %lld pointers\n", bytes, pointers);
	EXPECT_NE(dump.find(total_line), std::string::npos) << dump;

	// Each call takes the next number.
	EXPECT_EQ(dump_by_file_and_find_it(), number + 1);

	for (void *data : blocks) dispose_checked_pointer_here(data);
}

TEST_F(GuardedHeap, PerModuleDumpHaltsWhenModulesOverflowItsTable)
{
	// Each row is a separate address that serves as a module name, and the array is static because
	// the headers keep pointing into it.
	static char module_names[MAXIMUM_FILES_WITH_POINTERS][16];
	// The assertion wants index + 1 to stay below the maximum, so exactly
	// MAXIMUM_FILES_WITH_POINTERS different modules are already too many. The blocks are made in
	// the child and need no disposal here.
	EXPECT_EXIT(
		{
			for (int i = 0; i < MAXIMUM_FILES_WITH_POINTERS; ++i)
			{
				std::snprintf(module_names[i], sizeof(module_names[i]), "module_%d.cpp", i);
				new_checked_pointer(1, module_names[i], i);
			}
			dump_checked_pointers_by_file();
		},
		halted_on_damage, "index\\+1<MAXIMUM_FILES_WITH_POINTERS");
}

/* ---------- raw blocks */

TEST_F(GuardedHeap, RawBlocksAreZeroedAndKnowTheirSize)
{
	auto *block = static_cast<char *>(new_pointer(100));
	ASSERT_NE(block, nullptr);
	EXPECT_TRUE(all_zero(block, 100));
	EXPECT_EQ(get_pointer_size(block), 100u);
	// Filling the block with a nonzero byte makes the old contents distinct from the zeroed bytes
	// that growing must add.
	std::memset(block, 'a', 100);

	block = static_cast<char *>(set_pointer_size(block, 300));
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(get_pointer_size(block), 300u);
	// Index 99 is the last byte of the old block; indexes 100 to 299 are new.
	EXPECT_EQ(block[99], 'a');
	EXPECT_TRUE(all_zero(block + 100, 200));
	dispose_pointer(block);
}

TEST_F(GuardedHeap, ReallocatingRawBlocks)
{
	void *block = reallocate_pointer(nullptr, 16);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(get_pointer_size(block), 16u);
	// Asking for the size the block already has must give back the same address.
	EXPECT_EQ(reallocate_pointer(block, 16), block);

	block = reallocate_pointer(block, 64);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(get_pointer_size(block), 64u);

	// A size of 0 ends the block's life and returns null, so null is no failure here and the old
	// address must not be used again.
	EXPECT_EQ(reallocate_pointer(block, 0), nullptr);
	EXPECT_EQ(reallocate_pointer(nullptr, 0), nullptr);
}

TEST_F(GuardedHeap, RawSizesThatCannotBeAllocatedFailQuietly)
{
	EXPECT_EQ(new_pointer(SIZE_MAX), nullptr);
	void *block = new_pointer(8);
	// Null here means failure, and the caller keeps the old block, which still has to be disposed.
	EXPECT_EQ(set_pointer_size(block, SIZE_MAX), nullptr);
	EXPECT_EQ(get_pointer_size(block), 8u) << "the block stays as it was";
	dispose_pointer(block);

	std::string written = log();
	EXPECT_EQ(written.find("new_pointer()"), std::string::npos) << "not enough memory is no news";
	// Growing reports the failure that new_pointer keeps to itself. Windows uses 8 for not enough
	// memory and 6, expected below, for an invalid handle.
	EXPECT_NE(written.find("set_pointer_size() made GetLastError() return 8\n"), std::string::npos) << written;

	dispose_pointer(nullptr);
	EXPECT_NE(log().find("dispose_pointer() made GetLastError() return 6\n"), std::string::npos);
}

TEST_F(GuardedHeap, RawBlockAssertions)
{
	EXPECT_EXIT(get_pointer_size(nullptr), testing::ExitedWithCode(255), "halt in memory\\.cpp, line #[0-9]+: pointer");
	// Unlike reallocate_pointer, set_pointer_size does not take 0 as a request to free the block;
	// it halts.
	EXPECT_EXIT(set_pointer_size(new_pointer(4), 0), testing::ExitedWithCode(255), "line #[0-9]+: size > 0");
}

/* ---------- handles */

TEST_F(GuardedHeap, HandlesCountLocksAndKeepTheirContentsAcrossResizing)
{
	handle block = new_handle(10);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(get_handle_size(block), 10u);

	auto *data = static_cast<char *>(lock_handle(block));
	ASSERT_NE(data, nullptr);
	EXPECT_TRUE(all_zero(data, 10));
	// A second lock returns the same address and raises the count to 2, which is why the first
	// unlock below returns 1 and the second 0.
	EXPECT_EQ(lock_handle(block), data);
	std::memcpy(data, "movable", 8);
	EXPECT_EQ(unlock_handle(block), 1);
	EXPECT_EQ(unlock_handle(block), 0);

	// Resized while unlocked, so the contents may move. The handle stays the same, but the old
	// data pointer is stale until the block is locked again.
	EXPECT_EQ(set_handle_size(block, 100000), block);
	EXPECT_EQ(get_handle_size(block), 100000u);
	data = static_cast<char *>(lock_handle(block));
	EXPECT_STREQ(data, "movable");
	// The first 10 bytes belong to the old block; all those added by the resize must be zero.
	EXPECT_TRUE(all_zero(data + 10, 100000 - 10));
	EXPECT_EQ(unlock_handle(block), 0);
	dispose_handle(block);
}

TEST_F(GuardedHeap, HandleFailures)
{
	set_platform_allocation_limit(1000);
	EXPECT_EQ(new_handle(2000), nullptr);
	handle block = new_handle(10);
	// A failed resize returns null but leaves the handle valid at its old size, so it is still
	// used below and disposed at the end.
	EXPECT_EQ(set_handle_size(block, 2000), nullptr);
	EXPECT_EQ(get_handle_size(block), 10u);
	EXPECT_EQ(lock_handle(nullptr), nullptr);
	std::string written = log();
	EXPECT_NE(written.find("new_handle() made GetLastError() return 8\n"), std::string::npos) << written;
	EXPECT_NE(written.find("set_handle_size() made GetLastError() return 8\n"), std::string::npos) << written;
	EXPECT_NE(written.find("lock_handle() made GetLastError() return 6\n"), std::string::npos) << written;

	// The block was never locked. Windows reports this as 158, not locked, and unlock_handle halts
	// on it, whereas locking a null handle above is logged and returns null.
	EXPECT_EXIT(unlock_handle(block), testing::ExitedWithCode(255), "line #[0-9]+: Error unlocking handle: 158");
	EXPECT_EXIT(dispose_handle(nullptr), testing::ExitedWithCode(255), "line #[0-9]+: actual_handle==NULL");
	EXPECT_EXIT(set_handle_size(block, 0), testing::ExitedWithCode(255), "line #[0-9]+: size > 0");
	EXPECT_EXIT(get_handle_size(nullptr), testing::ExitedWithCode(255), "line #[0-9]+: handle");
	dispose_handle(block);
}
