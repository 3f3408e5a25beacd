// Every byte-swap descriptor in the program must measure exactly its record's
// size on this platform: a field added, removed or widened without its
// descriptor (or a record that grew padding) shows up here rather than as a
// halt when the first such record is read. Each module that stores or sends a
// record adds its row to the table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/model_definitions.h"
#include "engine/camera/observer_constants.h"
#include "engine/data/preload_definitions.h"
#include "engine/graphics/shape_file.h"
#include "engine/data/string_definitions.h"
#include "engine/lifecycle/recording.h"
#include "engine/lifecycle/vorn.h"
#include "tag_files/data_encoding.h"
#include "tag_files/tag_files.h"

namespace
{
// One descriptor and what it must measure. Both expected numbers come from the compiler, so they
// follow the code when a record or a list changes.
struct descriptor_row
{
	// Labels a failure and is also the name handed to the walker.
	const char *name;
	// Points at the descriptor array defined elsewhere; the row does not own it.
	const bs_data *codes;
	// Entries in the whole list, with group starts, repeat counts and group ends included.
	int32_t code_count;
	// Bytes of one record as laid out on this platform, padding included.
	int32_t record_size;
};

// Takes the descriptor array by name because its element count is lost once it has become a
// pointer. The record's type serves twice, as the label and for its size.
#define DESCRIPTOR_ROW(codes, record) \
	descriptor_row \
	{ \
#record, codes, int32_t(number_of_elements(codes)), int32_t(sizeof(record)) \
	}

// Only the descriptors listed here are measured, so a new one needs its row. Two rows are written
// out by hand because their size is not that of a whole type: the colour table's header ends where
// `colors` begins, and the marker user data has its size as a constant.
const descriptor_row descriptor_rows[] = {
	DESCRIPTOR_ROW(encoded_array_header_bs_data, encoded_array_header),
	DESCRIPTOR_ROW(text_definition_bs_data, text_definition),
	DESCRIPTOR_ROW(string_list_definition_bs_data, string_list_definition),
	DESCRIPTOR_ROW(collection_header_bs_data, collection_header),
	DESCRIPTOR_ROW(hue_change_bs_data, hue_change),
	DESCRIPTOR_ROW(bitmap_reference_bs_data, bitmap_reference),
	DESCRIPTOR_ROW(bitmap_instance_data_bs_data, bitmap_instance_data),
	DESCRIPTOR_ROW(sequence_reference_bs_data, sequence_reference),
	DESCRIPTOR_ROW(sequence_data_bs_data, sequence_data),
	DESCRIPTOR_ROW(sequence_frame_data_bs_data, sequence_frame_data),
	DESCRIPTOR_ROW(shadow_map_data_bs_data, shadow_map_data),
	DESCRIPTOR_ROW(collection_reference_definition_bs_data, collection_reference_definition),
	DESCRIPTOR_ROW(bitmap_definition_bs_data, bitmap_definition),
	DESCRIPTOR_ROW(bitmap_span_header_bs_data, bitmap_span_header),
	DESCRIPTOR_ROW(bitmap_span_bs_data, bitmap_span),
	DESCRIPTOR_ROW(color_table_bs_data, color_table),
	DESCRIPTOR_ROW(rgb_color_bs_data, rgb_color),
	// A stored colour table's header, converted apart from its colours.
	descriptor_row{"color_table header", color_table_header_bs_data,
		int32_t(number_of_elements(color_table_header_bs_data)), int32_t(offsetof(color_table, colors))},
	DESCRIPTOR_ROW(tag_header_bs_data, tag_header),
	DESCRIPTOR_ROW(geometry_definition_bs_data, geometry_definition),
	DESCRIPTOR_ROW(geometry_vertex_bs_data, geometry_vertex),
	DESCRIPTOR_ROW(geometry_surface_bs_data, geometry_surface),
	DESCRIPTOR_ROW(geometry_material_bs_data, geometry_material),
	DESCRIPTOR_ROW(model_definition_bs_data, model_definition),
	DESCRIPTOR_ROW(model_permutation_bs_data, model_permutation),
	DESCRIPTOR_ROW(model_cell_bs_data, model_cell),
	DESCRIPTOR_ROW(tag_file_header_bs_data, tag_file_header),
	DESCRIPTOR_ROW(tag_file_entry_point_bs_data, tag_file_entry_point),
	DESCRIPTOR_ROW(mesh_header_bs_data, mesh_header),
	DESCRIPTOR_ROW(mesh_cell_bs_data, mesh_cell),
	DESCRIPTOR_ROW(mesh_connector_bs_data, mesh_connector),
	DESCRIPTOR_ROW(marker_data_bs_data, marker_data),
	DESCRIPTOR_ROW(marker_palette_entry_bs_data, marker_palette_entry),
	DESCRIPTOR_ROW(media_definition_bs_data, media_definition),
	DESCRIPTOR_ROW(font_definition_bs_data, font_definition),
	DESCRIPTOR_ROW(font_character_bs_data, font_character),
	DESCRIPTOR_ROW(observer_physics_constants_bs_data, observer_physics_constants),
	descriptor_row{"marker user data", marker_short_user_data_bs_data,
		int32_t(number_of_elements(marker_short_user_data_bs_data)), SIZEOF_MARKER_USER_DATA},
	DESCRIPTOR_ROW(new_game_parameter_data_bs_data, new_game_parameter_data),
	DESCRIPTOR_ROW(recording_header_bs_data, recording_header),
	DESCRIPTOR_ROW(recording_block_header_bs_data, recording_block_header),
	DESCRIPTOR_ROW(saved_game_header_bs_data, saved_game_header),
	DESCRIPTOR_ROW(preload_header_bs_data, preload_header),
	DESCRIPTOR_ROW(preload_data_bs_data, preload_data),
};

TEST(ByteSwapDescriptors, EachMeasuresItsRecord)
{
	// The check compares totals. A list of one 16-bit value, two skipped bytes and one 32-bit
	// value measures 2 + 2 + 4 = 8 bytes and has 6 entries with its group start, repeat count and
	// end. Fields that trade places leave the total as it was, so the order of the codes has to be
	// kept in step with the record by hand.
	for (const descriptor_row &row : descriptor_rows)
	{
		// Names the record in a failure, as the loop reports every row from the same lines.
		SCOPED_TRACE(row.name);
		// Neither value can be a real result, so a walker that failed to fill them in would be
		// noticed.
		int32_t size = -1, code_count = -1;
		// With null data the walker only measures, so no record has to be built.
		byte_swap_bs_array(row.name, nullptr, row.codes, &size, &code_count);
		// EXPECT rather than ASSERT: a wrong row is reported and the remaining rows are still
		// measured.
		EXPECT_EQ(size, row.record_size);
		// The outermost group must close exactly at the end of the list.
		EXPECT_EQ(code_count, row.code_count);
	}
}
}
