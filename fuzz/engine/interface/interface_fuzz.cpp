// The interface tag 'stin' and the console's centre messages 'ince': whatever
// the bytes, a map either refuses the interface ("interface appearance
// missing.") or loads one whose fonts and colours every caller can ask for;
// and the console draws any centre message of any list without reading
// outside it. Each input is a two-byte big-endian length, that many bytes of
// 'stin' data, then the 'ince' list's text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/console.h"
#include "engine/interface/interface.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
// Replaces the tag, at its group's version.
void write_fuzz_tag(tag group_tag, const char *name, const void *data, int32_t size)
{
	tag_index old = tag_file_find(group_tag, subgroup_tag_from_name(name));
	if (old != NONE) tag_file_delete(old);
	sample_tag sample = {group_tag, name, data, size, int16_t(NONE)};
	if (write_sample_local_tag(&sample) == NONE) std::abort();
}

bitmap_definition *start_engine(void)
{
	static bitmap_definition *screen = nullptr;
	if (screen) return screen;
	open_tag_store_in_temporary_folder("interface-fuzz");
	initialize_definition_groups();
	initialize_shapes();
	initialize_string_definitions();
	initialize_fonts();
	initialize_game_data();
	initialize_interface();
	initialize_console();
	std::vector<uint8_t> art = write_collection_tag_data(make_sample_interface_collection());
	write_fuzz_tag(COLLECTION_GROUP_TAG, SAMPLE_INTERFACE_COLLECTION_NAME, art.data(), int32_t(art.size()));
	std::vector<uint8_t> font = write_font_tag_data(make_sample_font());
	write_fuzz_tag(FONT_DEFINITION_GROUP_TAG, SAMPLE_FONT_NAME, font.data(), int32_t(font.size()));
	screen = new_bitmap(640, 416, 1280, _bitmap_encoding_555, 0);
	return screen;
}

std::vector<uint8_t> seed(const std::vector<uint8_t> &interface, const char *messages)
{
	std::vector<uint8_t> bytes = {uint8_t(interface.size() >> 8), uint8_t(interface.size())};
	bytes.insert(bytes.end(), interface.begin(), interface.end());
	for (const char *c = messages; *c; ++c) bytes.push_back(uint8_t(*c));
	return bytes;
}
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> sample = write_interface_tag_data(make_sample_interface_definition());
	std::vector<uint8_t> seeds[] = {seed(sample, "OUT OF SYNC\nSECOND\n"), seed({1, 2, 3}, "%s%n\n")};
	const char *names[] = {"sample", "short"};
	for (size_t i = 0; i < 2; ++i) add_fuzz_seed(names[i], seeds[i].data(), seeds[i].size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2) return 0;
	bitmap_definition *screen = start_engine();
	size_t interface_size = (size_t(data[0]) << 8) | data[1];
	if (interface_size > size - 2) interface_size = size - 2;
	write_fuzz_tag(INTERFACE_DEFINITION_GROUP_TAG, "stin", data + 2, int32_t(interface_size));
	write_fuzz_tag(four_cc("stli"), "ince", data + 2 + interface_size, int32_t(size - 2 - interface_size));

	initialize_string_definitions_for_new_map();
	initialize_shapes_for_new_map();
	initialize_fonts_for_new_map();
	if (initialize_interface_for_new_map(INTERFACE_DEFINITION_TAG))
	{
		for (int16_t slot = 0; slot < NUMBER_OF_INTERFACE_FONTS; ++slot) get_interface_font(slot);
		rgb_color color;
		for (int16_t index = 0; index < NUMBER_OF_INTERFACE_COLORS; ++index) get_interface_color(index, &color);
		if (screen)
		{
			initialize_console_for_new_map();
			for (int16_t message = -1; message < 4; ++message)
			{
				dispose_console_for_map();
				initialize_console_for_new_map();
				if (message >= 0) show_console_center_message(message);
				console_printf(false, "%s", "line");
				draw_console(screen);
			}
			dispose_console_for_map();
		}
	}
	dispose_interface_for_map();
	dispose_fonts_for_map();
	dispose_shapes_for_map();
	dispose_string_definitions_for_map();
	clear_error();
	return 0;
}
