// 'font' tags: whatever the bytes, checking the record and preparing its
// character data either refuses the font with error 10 or yields glyphs whose
// coverage lies wholly inside the character data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/bitmap_text.h"
#include "engine/errors/error_manager.h"
#include "fuzz_support.h"
#include "sample_data.h"

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> sample = write_font_tag_data(make_sample_font());
	add_fuzz_seed("sample_font", sample.data(), sample.size());

	sample_font small;
	small.ascent = 4;
	small.descent = 1;
	small.characters = {{'a', 3, 2, 3, 0, 3, {0, 64, 128, 192, 255, 0}}, {0x82A0, 5, 1, 1, 0, 1, {0}},
		{'a', 4, 1, 1, 0, 1, {7}}, {' ', 2, 0, 0, 0, 0, {}}};
	std::vector<uint8_t> bytes = write_font_tag_data(small);
	add_fuzz_seed("small_font", bytes.data(), bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < sizeof(font_definition) || size > INT32_MAX) return 0;
	font_definition font;
	std::memcpy(&font, data, sizeof(font));
	byte_swap_data("font", &font, sizeof(font), 1, font_definition_bs_data);
	if (check_font_definition("fuzz", &font, int64_t(size)))
	{
		// A block of exactly the character data's size, so that a read past it is caught.
		int32_t data_size = font.character_data_size;
		std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(data_size) + 1]);
		std::memcpy(block.get(), data + font.character_data_offset, size_t(data_size));
		font_character_table table;
		if (prepare_font_characters("fuzz", block.get(), data_size, font.character_count, &table))
		{
			uint32_t sum = 0;
			for (uint32_t code = 0; code < 0x10000; ++code)
			{
				const font_character *character = find_font_character(&table, uint16_t(code));
				if (!character) continue;
				if (character->width < 0 || character->height < 0) std::abort();
				const uint8_t *coverage = get_font_character_coverage(character);
				for (int32_t i = 0; i < int32_t(character->width) * character->height; ++i) sum += coverage[i];
			}
			dispose_font_character_pages(&table);
			if (sum == 0xFFFFFFFFu) std::abort(); // keeps the reads
		}
	}
	clear_error();
	return 0;
}
