#include "bitmap_dialogs/dialog_resources.h"

#include <cstring>

#include "cseries/assertions.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "tag_files/tag_files.h"

namespace
{
bool rectangle_is_ordered(const rectangle2d &rectangle)
{
	return rectangle.top <= rectangle.bottom && rectangle.left <= rectangle.right;
}

bool refuse_resource(const char *name, const char *reason)
{
	report_error_here(_error_data_corrupted, "dialog resource '%s' is damaged: %s.", name, reason);
	return false;
}

bool read_header(const char *name, const uint8_t *data, int32_t size, dialog_header *header)
{
	if (size < SIZEOF_DIALOG_HEADER) return refuse_resource(name, "it is shorter than its header");
	std::memcpy(header, data, sizeof(*header));
	byte_swap_data("dialog header", header, sizeof(*header), 1, dialog_header_bs_data);
	if (header->version != CURRENT_DIALOG_VERSION) return refuse_resource(name, "its version is not 1");
	if (header->control_count < 0) return refuse_resource(name, "its control count is negative");
	const int64_t definitions_end =
		int64_t(SIZEOF_DIALOG_HEADER) + int64_t(header->control_count) * SIZEOF_CONTROL_DEFINITION;
	if (definitions_end > size) return refuse_resource(name, "its controls run past its end");
	if (!rectangle_is_ordered(header->bounds)) return refuse_resource(name, "its bounds are inverted");
	return true;
}

bool read_definitions(const char *name, const uint8_t *data, dialog_resource *resource)
{
	resource->definitions.resize(size_t(resource->header.control_count));
	for (int32_t n = 0; n < resource->header.control_count; ++n)
	{
		control_definition &definition = resource->definitions[size_t(n)];
		std::memcpy(&definition, data + SIZEOF_DIALOG_HEADER + n * SIZEOF_CONTROL_DEFINITION, sizeof(definition));
		byte_swap_data("control definition", &definition, sizeof(definition), 1, control_definition_bs_data);
		if (!rectangle_is_ordered(definition.bounds)) return refuse_resource(name, "a control's bounds are inverted");
		// Controls are found by their item number: each needs one of its own.
		if (definition.item < 1) return refuse_resource(name, "a control's item number is below 1");
		for (int32_t earlier = 0; earlier < n; ++earlier)
			if (resource->definitions[size_t(earlier)].item == definition.item)
				return refuse_resource(name, "two controls share an item number");
	}
	return true;
}

// One NUL-terminated text per definition must follow the definitions.
bool read_texts(const char *name, const uint8_t *data, int32_t size, dialog_resource *resource)
{
	int32_t position = SIZEOF_DIALOG_HEADER + resource->header.control_count * SIZEOF_CONTROL_DEFINITION;
	resource->texts.clear();
	for (int32_t n = 0; n < resource->header.control_count; ++n)
	{
		const void *end = std::memchr(data + position, 0, size_t(size - position));
		if (!end) return refuse_resource(name, "its texts end early");
		const int32_t length = int32_t(static_cast<const uint8_t *>(end) - (data + position));
		resource->texts.emplace_back(reinterpret_cast<const char *>(data + position), size_t(length));
		position += length + 1;
	}
	return true;
}
} // namespace

bool parse_dialog_resource(const char *name, const uint8_t *data, int32_t size, dialog_resource *resource)
{
	*resource = dialog_resource{};
	if (!data || size < 0) size = 0;
	bool good = read_header(name, data, size, &resource->header) && read_definitions(name, data, resource) &&
		read_texts(name, data, size, resource);
	if (!good)
	{
		resource->definitions.clear();
		resource->texts.clear();
	}
	return good;
}

void apply_dialog_string_list(dialog_resource *resource, int32_t string_list_index, int16_t base)
{
	if (string_list_index == NONE) return;
	for (size_t n = 0; n < resource->definitions.size(); ++n)
	{
		const int32_t number = int32_t(resource->definitions[n].item) + base - 1;
		const bool listed = number >= 0 && number < get_string_list_count(string_list_index);
		const char *text = listed ? get_string_from_list(string_list_index, number) : MISSING_STRING;
		resource->texts[n] = text ? text : MISSING_STRING;
	}
}

bool read_dialog_resource(tag resource_id, dialog_resource *resource)
{
	*resource = dialog_resource{};
	const tag_index index = tag_file_find(DIALOG_RESOURCE_GROUP_TAG, resource_id);
	if (index == NONE)
	{
		print_debug_message("Didn't get header...");
		return false;
	}
	const int32_t size = tag_file_get_size(index);
	const char *name = tag_file_get_name(index);
	if (size < SIZEOF_DIALOG_HEADER)
	{
		print_debug_message("Didn't read the version");
		return refuse_resource(name, "it is shorter than its header");
	}
	std::vector<uint8_t> bytes(static_cast<size_t>(size));
	if (!tag_file_read(index, 0, size, bytes.data()))
	{
		print_debug_message("Didn't read the version");
		return false;
	}
	return parse_dialog_resource(name, bytes.data(), size, resource);
}
