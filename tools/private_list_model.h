// A plain model of the list engine, and a driver that runs a sequence of
// operations read from bytes against both the engine and the model,
// comparing them after every step: rows, their order, flags, tops, the
// selection and the scroll position's limits. The fuzz target feeds it
// outside bytes; the tests feed it seeded random ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/private_lists.h"

namespace private_list_model
{
// The model's own copy of a row, so that nothing the engine does to its storage can alter what is
// expected.
struct model_row
{
	std::vector<uint8_t> bytes;
	int16_t height;
	uint16_t flags;
};

// Byte order, then length: equal rows are equal bytes.
inline int32_t compare_rows(const void *a, int16_t length_a, const void *b, int16_t length_b)
{
	const size_t common = size_t(std::min(length_a, length_b));
	// An empty row may come with a null pointer, so memcmp is left out when no bytes are shared.
	// Length then decides: {1, 2} comes before {1, 2, 0}, as 2 - 3 is negative.
	const int result = common ? std::memcmp(a, b, common) : 0;
	if (result != 0) return result;
	return int32_t(length_a) - int32_t(length_b);
}

inline int32_t compare_model_rows(const model_row &a, const model_row &b)
{
	return compare_rows(a.bytes.data(), int16_t(a.bytes.size()), b.bytes.data(), int16_t(b.bytes.size()));
}

struct byte_reader
{
	const uint8_t *bytes;
	size_t size;
	size_t at = 0;
	bool more(void) const
	{
		return at < size;
	}
	uint8_t next(void)
	{
		// Past the end this gives 0, so an operation cut short by the end of the input still
		// completes: a 3 as the last byte removes row 0 of a list that has rows.
		return at < size ? bytes[at++] : 0;
	}
};

struct list_model
{
	std::vector<model_row> rows;
	int16_t maximum = PRIVATE_LIST_DEFAULT_MAXIMUM_ROWS;
	bool sorted = false;
	uint16_t flags = _list_takes_focus_flag;

	// Rows go from the front until one more fits, and only then is the place looked up, because
	// erasing shifts the indices. With five rows and a maximum lowered to 3, three rows go and the
	// new one makes three again.
	void add(const model_row &row)
	{
		while (int16_t(rows.size()) >= maximum) rows.erase(rows.begin());
		size_t index = rows.size();
		if (sorted)
			for (size_t n = 0; n < rows.size(); ++n)
				if (compare_model_rows(row, rows[n]) <= 0)
				{
					// The first row that isn't smaller marks the place, so a new row lands ahead
					// of its equals.
					index = n;
					break;
				}
		rows.insert(rows.begin() + std::ptrdiff_t(index), row);
	}

	// The index must name an existing row. Choosing a row that can't be selected clears the
	// selection, unless the flags keep it on a miss.
	void select(int16_t index)
	{
		const bool selectable =
			(flags & _list_disabled_rows_selectable_flag) || (rows[size_t(index)].flags & _list_row_enabled_flag);
		if (!selectable && (flags & _list_miss_keeps_selection_flag)) return;
		for (model_row &row : rows) row.flags &= uint16_t(~_list_row_selected_flag);
		if (selectable) rows[size_t(index)].flags |= _list_row_selected_flag;
	}
};

// Empty when the engine and the model agree after every step.
inline std::string compare_with_model(const private_list_data *list, const list_model &model)
{
	if (list->actual_row_count != int16_t(model.rows.size()))
		return "count " + std::to_string(list->actual_row_count) + " != " + std::to_string(model.rows.size());
	int32_t top = 0;
	int selected = 0;
	for (size_t n = 0; n < model.rows.size(); ++n)
	{
		const list_row_data &row = list->rows[n];
		const model_row &expected = model.rows[n];
		const std::string where = "row " + std::to_string(n) + ": ";
		if (row.length != int16_t(expected.bytes.size()) ||
			(!expected.bytes.empty() && std::memcmp(row.data, expected.bytes.data(), expected.bytes.size()) != 0))
			return where + "bytes";
		if (row.flags != expected.flags) return where + "flags";
		if (row.height != expected.height) return where + "height";
		// A row's top is the sum of the heights before it: heights 10, 0 and 12 give tops 0, 10
		// and 10.
		if (row.top != top) return where + "top";
		top += row.height;
		selected += (row.flags & _list_row_selected_flag) ? 1 : 0;
	}
	if (selected > 1) return "more than one row selected";
	if (list->allocated_row_count <= list->actual_row_count) return "no free slot";
	const int32_t visible = get_private_list_visible_height(list);
	const int32_t position = get_private_list_scroll_position(list);
	// Only rows taller together than the view leave a range to check: at 200 against 120 the
	// position must lie in 0 to 80.
	if (top > visible && (position < 0 || position > top - visible)) return "scroll position out of range";
	if (((list->flags & _list_scroll_bar_live_flag) != 0) != (top > visible) && !model.rows.empty())
		return "scroll bar state";
	return "";
}

// Reads operations from the bytes until they run out; empty when the engine
// matched the model throughout, else what differed first.
inline std::string run_private_list_model(const uint8_t *bytes, size_t size)
{
	byte_reader input = {bytes, size};
	const rectangle2d bounds = {0, 0, 120, 160};
	private_list_data *list = new_private_list(&bounds, input.next() & 0xFF);
	if (!list) return "";
	list_model model;
	// Read back from the list instead of the input byte, so the model follows the flags the engine
	// really holds.
	model.flags = list->flags;
	std::string failure;
	while (failure.empty() && input.more())
	{
		const uint8_t operation = input.next();
		const int16_t count = list->actual_row_count;
		// The low three bits choose the operation, which leaves 0x10 and 0x20 free as options:
		// 0x14 selects a row, 0x04 deselects one. Three of the eight values add a row and one
		// removes it.
		switch (operation % 8)
		{
		case 0:
		case 1:
		case 2:
		{
			model_row row;
			row.bytes.resize(input.next() % 6);
			// At most five bytes, each 0 to 3, make equal rows and rows that begin alike frequent.
			for (uint8_t &byte : row.bytes) byte = input.next() % 4;
			row.height = (list->flags & _list_rows_keep_heights_flag) ? int16_t(input.next() % 40)
																	  : get_private_list_row_height(list);
			const bool enabled = operation & 0x10;
			row.flags = enabled ? _list_row_enabled_flag : 0;
			const int16_t index =
				add_private_list_row(row.bytes.data(), int16_t(row.bytes.size()), list, row.height, enabled);
			if (index < 0) return "add failed";
			model.add(row);
			break;
		}
		case 3:
			// An empty list has no row to pick, and the modulo below would divide by zero.
			if (count == 0) break;
			{
				const int16_t index = int16_t(input.next() % count);
				remove_private_list_row(index, list);
				model.rows.erase(model.rows.begin() + index);
			}
			break;
		case 4:
			if (count == 0) break;
			{
				const int16_t index = int16_t(input.next() % count);
				const bool select = operation & 0x10;
				select_private_list_row(select, index, list);
				if (select)
					model.select(index);
				else
					model.rows[size_t(index)].flags &= uint16_t(~_list_row_selected_flag);
			}
			break;
		case 5:
			model.sorted = !model.sorted;
			set_private_list_sort_proc(list, model.sorted ? compare_rows : nullptr);
			if (model.sorted)
			{
				sort_private_list(list);
				// The heap sort is not stable: equal rows may swap with their flags.
				for (int16_t n = 1; n < list->actual_row_count; ++n)
					if (compare_rows(list->rows[n - 1].data, list->rows[n - 1].length, list->rows[n].data,
							list->rows[n].length) > 0)
						return "not sorted";
				std::vector<model_row> before = model.rows;
				model.rows.clear();
				// The model takes over the engine's order, since it can't predict how ties fall;
				// the checks around this show that the order is valid and the rows are the same.
				for (int16_t n = 0; n < list->actual_row_count; ++n)
				{
					const list_row_data &row = list->rows[n];
					const uint8_t *data = static_cast<const uint8_t *>(row.data);
					model.rows.push_back({std::vector<uint8_t>(data, data + row.length), row.height, row.flags});
				}
				auto order = [](const model_row &a, const model_row &b)
				{
					const int32_t result = compare_model_rows(a, b);
					// Flags break ties, so both copies settle into the same sequence however the
					// engine placed equal rows.
					return result != 0 ? result < 0 : a.flags < b.flags;
				};
				std::vector<model_row> after = model.rows;
				std::sort(before.begin(), before.end(), order);
				std::sort(after.begin(), after.end(), order);
				for (size_t n = 0; n < before.size(); ++n)
					if (compare_model_rows(before[n], after[n]) != 0 || before[n].flags != after[n].flags)
						return "sort lost a row";
			}
			break;
		case 6:
		{
			// From 1 to 40, so there is room for at least one row. Lowering it removes nothing
			// here: surplus rows stay until the next add.
			const int16_t maximum = int16_t(1 + input.next() % 40);
			set_private_list_maximum_rows(list, maximum);
			model.maximum = maximum;
			break;
		}
		case 7:
		{
			const point2d point = {int16_t(input.next() % 170), int16_t(input.next() % 130)};
			if (operation & 0x10) clear_private_list_tracking(list);
			// Clicks change only the selection and the scroll position: take the
			// selection back from the engine and check the rest.
			private_list_click(list, &point, 0, operation & 0x20);
			// With the flags copied, this step's flag comparison can't fail, but the limit of one
			// selected row still applies.
			for (int16_t n = 0; n < list->actual_row_count; ++n) model.rows[size_t(n)].flags = list->rows[n].flags;
			break;
		}
		}
		if (failure.empty()) failure = compare_with_model(list, model);
	}
	dispose_private_list(list);
	return failure;
}
} // namespace private_list_model
