/*
 * Builds three sight discs at start-up, packed at 2 bits a cell, and ORs them into the back bitmap
 * around each cell that is stamped. A swap folds that bitmap into the permanent one, hands it to
 * readers as the front bitmap and starts a new back bitmap. The discs outlive maps, while the
 * bitmaps and the sums behind the centre of sight are set up anew for each mesh. So the order is:
 * build the discs, open the bitmaps for a mesh, stamp and swap in turn, then dispose before the
 * next mesh is opened.
 */
#include "engine/simulation/units/monster_visibility.h"

#include <algorithm>
#include <cstring>

#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"

const visibility_stamp_radii visibility_stamp_sizes[NUMBER_OF_VISIBILITY_STAMPS] = {{20, 22}, {26, 28}, {10, 12}};

namespace
{
// A stamp in the buffer: its outer radius, its row count, then per row a
// 32-bit byte offset (from the buffer's start) of the row: its first column
// offset, its width, and its values packed 16 to a word from its first cell.
struct stamp_header
{
	int16_t radius;
	int16_t row_count;
};
struct stamp_row
{
	// Columns between the left side of the disc's square and the row's first cell: in the disc of
	// outer radius 12 the top row reaches 5 cells each way, so its offset is 7 and its width 11.
	int16_t offset;
	int16_t width;
};

struct visibility_module
{
	visibility_globals globals;
	// The stamps (allocated at start-up; null when that failed, and then
	// nothing is stamped).
	uint8_t *stamps;
	int32_t stamp_offsets[NUMBER_OF_VISIBILITY_STAMPS];
};
visibility_module visibility;

enum : uint32_t
{
	OPTION_RESTRICTED_VISIBILITY = 0x4
};

bool restricted_visibility(void)
{
	const game_data *game = get_game_data();
	return game && (game->option_flags & OPTION_RESTRICTED_VISIBILITY);
}

template <typename T> T *at(int32_t offset)
{
	return reinterpret_cast<T *>(visibility.stamps + offset);
}

int32_t align4(int32_t size)
{
	return (size + 3) & ~3;
}

// Appends one stamp at `*size`; false when it would pass the buffer.
bool build_stamp(int16_t inner, int16_t outer, int32_t *size)
{
	int32_t rows = 2 * outer + 1;
	int32_t header = *size;
	int32_t next = header + int32_t(sizeof(stamp_header)) + rows * int32_t(sizeof(int32_t));
	for (int32_t i = -outer; i <= outer; ++i)
	{
		// Half the row's width, from a circle of radius outer + 1 cut back to outer. For outer 12
		// the row at i = 12 gives the root of 169 - 144 = 25, so 5; the middle row gives 13, cut
		// to 12.
		int32_t w = std::min<int32_t>(integer_square_root(uint32_t((outer + 1) * (outer + 1) - i * i)), outer);
		int32_t v = 0;
		// v stays 0 on rows at or beyond the inner radius, and the loop below takes that 0 to mean
		// a row wholly at the edge of sight.
		if (std::abs(i) < inner)
			v = std::min<int32_t>(integer_square_root(uint32_t((inner + 1) * (inner + 1) - i * i)), inner);
		int32_t width = 2 * w + 1;
		int32_t row_size = int32_t(sizeof(stamp_row)) + 4 * ((width + 15) / 16);
		if (next + row_size >= MAXIMUM_VISIBILITY_BITMAP_BUFFER_SIZE) return false;
		at<int32_t>(header + int32_t(sizeof(stamp_header)))[i + outer] = next;
		*at<stamp_row>(next) = {int16_t(outer - w), int16_t(width)};
		auto *words = at<uint32_t>(next + int32_t(sizeof(stamp_row)));
		std::memset(words, 0, size_t(row_size) - sizeof(stamp_row));
		for (int32_t j = -w; j <= w; ++j)
		{
			uint32_t value = (v != 0 && std::abs(j) <= v) ? _cell_in_full_sight : _cell_at_edge_of_sight;
			int32_t cell = j + w;
			words[cell / 16] |= value << (2 * (cell % 16));
		}
		next = align4(next + row_size);
	}
	*at<stamp_header>(header) = {outer, int16_t(rows)};
	*size = next;
	return true;
}

void build_stamps(void)
{
	visibility.stamps = static_cast<uint8_t *>(new_checked_pointer_here(MAXIMUM_VISIBILITY_BITMAP_BUFFER_SIZE));
	if (!visibility.stamps)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate the visibility stamps; units will stamp no sight");
		return;
	}
	std::memset(visibility.stamps, 0, MAXIMUM_VISIBILITY_BITMAP_BUFFER_SIZE);
	int32_t size = 0;
	for (int16_t i = 0; i < NUMBER_OF_VISIBILITY_STAMPS; ++i)
	{
		visibility.stamp_offsets[i] = size;
		bool fits = build_stamp(visibility_stamp_sizes[i].inner, visibility_stamp_sizes[i].outer, &size);
		vassert(fits, "visibility_bitmap_buffer_size<MAXIMUM_VISIBILITY_BITMAP_BUFFER_SIZE");
	}
}

// `count` cells (at most 16) of a stamp row from its cell `first`, packed from bit 0.
uint32_t gather_cells(const uint32_t *words, int32_t first, int32_t count)
{
	// A piece may straddle two source words: from cell 5, 16 cells start at bit 10 and end past
	// bit 32, so the low 10 bits of the next word fill the top. The test also keeps the read
	// inside the row when one word is enough.
	int32_t word = first / 16, shift = 2 * (first % 16);
	uint64_t bits = words[word] >> shift;
	if (shift != 0 && shift + 2 * count > 32) bits |= uint64_t(words[word + 1]) << (32 - shift);
	uint64_t mask = count >= 16 ? 0xFFFFFFFFull : (1ull << (2 * count)) - 1;
	return uint32_t(bits & mask);
}

// A row wholly inside the mesh: its words shifted into place whole. The
// row's words hold nothing past its width, so only its own cells are set,
// and every word written lies between its first and its last cell's.
void stamp_inner_row(const uint32_t *cells, int32_t width, uint32_t *line, int32_t first_column)
{
	const int32_t shift = 2 * (first_column % 16), first_word = first_column / 16;
	const int32_t source_words = (width + 15) / 16, last_word = (first_column + width - 1) / 16;
	uint32_t carry = 0;
	for (int32_t k = 0; k < source_words; ++k)
	{
		uint64_t bits = uint64_t(cells[k]) << shift;
		line[first_word + k] |= uint32_t(bits) | carry;
		carry = uint32_t(bits >> 32);
	}
	// Bits carried out of the last source word are written only if the row reaches that far. From
	// column 10 a row of 25 cells ends in word 2 and the carry goes there; from column 4 a row of
	// 11 ends in word 0, and word 1 may lie past the bitmap.
	if (first_word + source_words <= last_word) line[first_word + source_words] |= carry;
}

void stamp_row_into_back(const stamp_row *row, int32_t first_column, int32_t mesh_row)
{
	visibility_globals &g = visibility.globals;
	const auto *cells = reinterpret_cast<const uint32_t *>(row + 1);
	uint32_t *line = g.back + int64_t(mesh_row) * g.words_per_row;
	if (first_column >= 0 && first_column + row->width <= g.width)
	{
		stamp_inner_row(cells, row->width, line, first_column);
		return;
	}
	int32_t column = first_column, end = first_column + row->width;
	// Pieces end at the bitmap's word boundaries; as 0 is one, every piece
	// that starts left of the mesh lies wholly outside it. The last piece of
	// a row also ends at the mesh's edge, which need not be a word boundary.
	if (column < 0) column = std::min(end, 0);
	end = std::min(end, g.width);
	while (column < end)
	{
		int32_t piece_end = std::min(end, (column / 16 + 1) * 16);
		uint32_t bits = gather_cells(cells, column - first_column, piece_end - column);
		line[column / 16] |= bits << (2 * (column % 16));
		column = piece_end;
	}
}

void reset_sums(void)
{
	visibility_globals &g = visibility.globals;
	g.sum_x = g.sum_y = 0;
	g.stamp_count = 0;
	g.previous_sum_x = g.previous_sum_y = 0;
	g.previous_count = 0;
}

void free_bitmaps(void)
{
	visibility_globals &g = visibility.globals;
	for (uint32_t **bitmap : {&g.back, &g.front, &g.permanent})
		if (*bitmap)
		{
			dispose_checked_pointer_here(*bitmap);
			*bitmap = nullptr;
		}
}

void check_initialized(void)
{
	vassert(visibility.globals.initialized, "visibility_globals && visibility_globals->initialized");
}
}

// A repeat call with the stamps in place returns before the globals are reset, so an open map
// keeps its bitmaps.
void initialize_monster_visibility(void)
{
	if (visibility.stamps) return;
	visibility.globals = {};
	build_stamps();
}

bool initialize_monster_visibility_for_new_map(void)
{
	return initialize_monster_visibility_for_mesh(get_mesh_width(), get_mesh_height());
}

bool initialize_monster_visibility_for_mesh(int32_t width, int32_t height)
{
	vassert(!visibility.globals.initialized, "!visibility_globals->initialized");
	vassert(width > 0 && height > 0, "width>0 && height>0");
	visibility_globals &g = visibility.globals;
	g = {};
	g.width = width;
	g.height = height;
	// Rounded up so that each row starts on a fresh word: 100 cells take 7 words, whose last 12
	// cells lie off the mesh.
	g.words_per_row = (width + VISIBILITY_CELLS_PER_WORD - 1) / VISIBILITY_CELLS_PER_WORD;
	int64_t size = int64_t(g.words_per_row) * height * int64_t(sizeof(uint32_t));
	assertion(size <= INT32_MAX);
	g.bitmap_size = int32_t(size);
	const char *names[3] = {"back", "front", "permanent"};
	uint32_t **bitmaps[3] = {&g.back, &g.front, &g.permanent};
	for (int32_t i = 0; i < 3; ++i)
	{
		*bitmaps[i] = static_cast<uint32_t *>(new_checked_pointer_here(int32_t(size)));
		if (!*bitmaps[i])
		{
			report_error_here(_error_out_of_memory, "couldn't allocate %d bytes for %s visibility buffer",
				int(g.bitmap_size), names[i]);
			free_bitmaps();
			return false;
		}
		std::memset(*bitmaps[i], 0, size_t(size));
	}
	g.initialized = true;
	return true;
}

void dispose_monster_visibility_for_map(void)
{
	if (!visibility.globals.initialized) return;
	free_bitmaps();
	visibility.globals.initialized = false;
}

// The discs are ORed in, so overlapping ones keep the stronger value: edge (1) with full sight (3)
// gives 3. The cell also joins the sums from which the next swap takes the centre.
void stamp_visibility(int16_t stamp_index, int32_t cell_x, int32_t cell_y, bool)
{
	check_initialized();
	vassert(stamp_index >= 0 && stamp_index < NUMBER_OF_VISIBILITY_STAMPS,
		"stamp_index>=0 && stamp_index<NUMBER_OF_VISIBILITY_STAMPS");
	if (!visibility.stamps) return;
	visibility_globals &g = visibility.globals;
	g.sum_x += cell_x;
	g.sum_y += cell_y;
	g.stamp_count = int16_t(g.stamp_count + 1);

	int32_t base = visibility.stamp_offsets[stamp_index];
	const stamp_header *header = at<stamp_header>(base);
	const auto *rows = at<int32_t>(base + int32_t(sizeof(stamp_header)));
	for (int32_t i = 0; i < header->row_count; ++i)
	{
		int32_t mesh_row = cell_y + i - header->radius;
		if (mesh_row < 0 || mesh_row >= g.height) continue;
		const stamp_row *row = at<stamp_row>(rows[i]);
		stamp_row_into_back(row, cell_x + row->offset - header->radius, mesh_row);
	}
}

void swap_visibility_buffers(void)
{
	check_initialized();
	visibility_globals &g = visibility.globals;
	bool restricted = restricted_visibility();
	// With nothing stamped in a restricted cycle the front bitmap is left in place, so readers go
	// on seeing the last sight there was.
	if (g.stamp_count == 0 && restricted)
	{
		reset_sums();
		return;
	}
	if (g.stamp_count != 0)
	{
		g.centre_x = int16_t(g.sum_x / g.stamp_count);
		g.centre_y = int16_t(g.sum_y / g.stamp_count);
	}
	int32_t words = g.bitmap_size / int32_t(sizeof(uint32_t));
	// Must come before the swap, while back still holds the finished cycle.
	for (int32_t i = 0; i < words; ++i) g.permanent[i] |= g.back[i];
	std::swap(g.back, g.front);
	// 0xFF sets each cell to 3, full sight. Readers meet that fill after the next swap, when this
	// bitmap becomes the front one.
	std::memset(g.back, restricted ? 0 : 0xFF, size_t(g.bitmap_size));
	reset_sums();
}

// Cell 35 of a row is in word 2 at bit 6, as 35 = 2 * 16 + 3. The bitmap passed in must have the
// open mesh's size.
int16_t get_visibility_cell_value(const uint32_t *bitmap, int32_t x, int32_t y)
{
	check_initialized();
	const visibility_globals &g = visibility.globals;
	vassert(x >= 0 && x < g.width && y >= 0 && y < g.height, "x>=0 && x<mesh_width && y>=0 && y<mesh_height");
	return int16_t((bitmap[int64_t(y) * g.words_per_row + x / 16] >> (2 * (x % 16))) & 3);
}

visibility_globals *get_monster_visibility_buffers(int16_t *centre_x, int16_t *centre_y)
{
	if (centre_x) *centre_x = visibility.globals.centre_x;
	if (centre_y) *centre_y = visibility.globals.centre_y;
	return &visibility.globals;
}

// A centre of (0, 0) stands for none, as the globals start zeroed.
bool visibility_has_centre(void)
{
	return visibility.globals.centre_x != 0 || visibility.globals.centre_y != 0;
}

// The pointer is good for one cycle: after a swap the same memory is the back bitmap, so readers
// must ask again.
const uint32_t *get_front_visibility_bitmap(void)
{
	return visibility.globals.initialized ? visibility.globals.front : nullptr;
}

const uint32_t *get_permanent_visibility_bitmap(void)
{
	return visibility.globals.initialized ? visibility.globals.permanent : nullptr;
}
