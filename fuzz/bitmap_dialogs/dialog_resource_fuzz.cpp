// A dialog resource and its dialog string list from outside: the first two
// bytes give the size of the 'bina' part, the rest is the 'ditl' text. Both
// are written as tags, the dialog is opened from them with every built-in
// control type, drawn into a small screen and closed again.
#include <cstring>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/graphics/shapes.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "sample_dialog_data.h"
#include "sample_list_dialog_data.h"

namespace
{
const tag FUZZ_DIALOG = four_cc("fuzz");

std::vector<uint8_t> make_seed(const std::vector<uint8_t> &resource, const char *list)
{
	std::vector<uint8_t> seed = {uint8_t(resource.size() >> 8), uint8_t(resource.size())};
	seed.insert(seed.end(), resource.begin(), resource.end());
	seed.insert(seed.end(), list, list + std::strlen(list));
	return seed;
}

void start_once(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("dialog_resource_fuzz");
	initialize_definition_groups();
	// As the program's start: the colour picker's wheel measures angles.
	build_trig_tables();
	initialize_shapes();
	initialize_string_definitions();
	initialize_bitmap_dialogs();
	register_sample_list_control_types();
}
} // namespace

void write_fuzz_seeds(void)
{
	int n = 0;
	for (const sample_dialog_resource &resource : make_sample_dialog_resources())
	{
		char name[32];
		bounded_sprintf(name, "sample-%d", n++);
		std::vector<uint8_t> seed = make_seed(
			write_dialog_resource_tag_data(resource.bounds, resource.controls), get_sample_dialog_string_list());
		add_fuzz_seed(name, seed.data(), seed.size());
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 || size > 65536) return 0;
	start_once();
	const size_t resource_size = std::min<size_t>(size - 2, size_t(data[0]) << 8 | data[1]);
	replace_fuzz_tag(DIALOG_RESOURCE_GROUP_TAG, "fuzz", 1, data + 2, int32_t(resource_size));
	replace_fuzz_tag(
		DIALOG_STRING_LIST_GROUP_TAG, "fuzz", 1, data + 2 + resource_size, int32_t(size - 2 - resource_size));
	initialize_string_definitions_for_new_map();
	static bitmap_definition *screen = new_bitmap(160, 120, 320, _bitmap_encoding_555, 0);
	if (dialog_data *dialog = new_dialog(FUZZ_DIALOG, nullptr, nullptr, int16_t(NONE), 0))
	{
		draw_dialogs(screen);
		dispose_dialog(dialog);
	}
	dispose_string_definitions_for_map();
	clear_error();
	return 0;
}
