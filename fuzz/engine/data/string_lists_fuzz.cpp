// The string-list splitters over arbitrary tag data, under every character
// set: the first byte picks the set, the rest is the tag's data. The buffer is
// exactly the data and its terminator, so any step past the end is caught.
#include <cstring>
#include <vector>

#include "engine/data/string_definitions.h"
#include "cseries/text_characters.h"
#include "fuzz_support.h"
#include "sample_data.h"

void write_fuzz_seeds(void)
{
	const sample_tag *lists;
	int32_t count = get_sample_string_lists(&lists);
	for (int32_t n = 0; n < count; ++n)
	{
		std::vector<uint8_t> seed(1, uint8_t(n % NUMBER_OF_CHARACTER_SETS));
		const auto *data = static_cast<const uint8_t *>(lists[n].data);
		seed.insert(seed.end(), data, data + lists[n].size);
		char name[32];
		bounded_sprintf(name, "list-%d", int(n));
		add_fuzz_seed(name, seed.data(), seed.size());
	}
	// Dialog text with mark-up and two-byte characters, ending in a lead byte.
	const char dialog[] = "\x01Sure?|rReally?\r\n\r\n|Rno\x83|r\x83";
	add_fuzz_seed("dialog", dialog, sizeof(dialog) - 1);
}

static void check_split(const uint8_t *data, size_t size, bool dialog)
{
	auto splitter = dialog ? split_dialog_string_list : split_string_list;
	char *buffer = new char[size + 1];
	std::memcpy(buffer, data, size);
	buffer[size] = 0;

	int32_t count = splitter(buffer, int32_t(size), nullptr);
	char **strings = new char *[size_t(count) + 1];
	if (splitter(buffer, int32_t(size), strings) != count) __builtin_trap();
	for (int32_t n = 0; n < count; ++n)
	{
		if (strings[n] < buffer || strings[n] > buffer + size) __builtin_trap();
		if (std::strlen(strings[n]) > size_t(buffer + size - strings[n])) __builtin_trap();
	}
	delete[] strings;
	delete[] buffer;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 65536) return 0;
	set_text_character_set(int16_t(data[0] % NUMBER_OF_CHARACTER_SETS));
	check_split(data + 1, size - 1, false);
	check_split(data + 1, size - 1, true);
	return 0;
}
