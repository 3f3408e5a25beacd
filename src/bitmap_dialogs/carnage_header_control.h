// The carnage header ('ched'): the strip above the graph or table of a
// post-game statistics dialog, naming the graph the carnage graph draws or
// showing the column titles of the carnage statistics list below it.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag CARNAGE_HEADER_CONTROL_TYPE = four_cc("ched");
inline constexpr tag CARNAGE_GRAPH_TITLES_STRING_LIST = four_cc("ingn");

enum
{
	CARNAGE_HEADER_BACKGROUND_TRANSPARENCY = 0x2AAA
};

// Memory only.
struct carnage_header_data
{
	int16_t type; // a graph type with the graph flag, else a statistics type
	int16_t unused;
	int32_t graph;
};
static_assert(sizeof(carnage_header_data) == 8);

intptr_t carnage_header_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// Stored as given; an unknown type halts when the header is next drawn.
void set_carnage_header_type(dialog_data *dialog, int16_t item, int16_t type, bool graph);
void get_carnage_header_type(const dialog_data *dialog, int16_t item, int16_t *type, bool *graph);
