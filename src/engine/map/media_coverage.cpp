/*
 * Keeps the loaded map's media coverage as pointers to the rows of a region, and turns regions
 * into byte-per-texel pictures and back. initialize_media_coverage checks the map's region, or
 * makes an empty one in its place, and records where each row starts; point lookups and row walks
 * then read from those starts. The state is one global struct, so dispose_media_coverage has to
 * run before the next initialize. Lookups in the loaded map and decoding share walk_changes_to, so
 * both read a row alike.
 */
#include "engine/map/media_coverage.h"

#include <algorithm>
#include <climits>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"

namespace
{
// A non-null row_addresses is what marks coverage as loaded. Only default_region is owned here;
// the caller's region is pointed into and is not freed on dispose.
struct media_coverage_globals
{
	// One per mesh texel row: its change columns, ended by `end_marker`.
	const int16_t **row_addresses;
	// The region made here for a map without one (or with a damaged one).
	int16_t *default_region;
	int32_t region_size;
	int32_t texel_width, texel_height;
	// The mesh width in texels, as far as 16 bits can hold it.
	int16_t end_marker;
};

media_coverage_globals media_coverage;

int16_t end_marker_for(int32_t width)
{
	// A map 40000 texels wide gets the marker 32767. Such a map can only have the default region,
	// because the validity check refuses widths above SHRT_MAX.
	return int16_t(std::min<int32_t>(width, SHRT_MAX));
}

// The one reading of a row: past every change at or before x, the coverage
// has flipped once per change.
bool walk_changes_to(media_coverage_walk *walk, int32_t x)
{
	// The marker is tested first, so the walk stays on it however large x is. With changes 10, 20,
	// width: x = 10 passes one change and is covered, x = 20 passes the second and is not. Passed
	// changes are not revisited, so a smaller x later would get the answer of the larger one.
	while (*walk->changes != walk->end_marker && *walk->changes <= x)
	{
		walk->covered = !walk->covered;
		++walk->changes;
	}
	return walk->covered;
}

// One row of nothing covered per texel row.
const int16_t *make_default_media_coverage_region(void)
{
	media_coverage_globals &coverage = media_coverage;
	int64_t size = int64_t(coverage.texel_height) * int64_t(sizeof(int16_t));
	// At least 2 bytes are requested, so a map without rows still gets a block and a null pointer
	// can only mean failure.
	coverage.default_region = static_cast<int16_t *>(new_checked_pointer_here(int32_t(std::max<int64_t>(size, 2))));
	if (!coverage.default_region)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for media coverage region", int32_t(size));
		return nullptr;
	}
	std::fill_n(coverage.default_region, coverage.texel_height, coverage.end_marker);
	// The unpadded size is kept, because initialize_media_coverage compares it with the words its
	// rows really use.
	coverage.region_size = int32_t(size);
	return coverage.default_region;
}
} // namespace

bool media_coverage_region_valid(const int16_t *region, int32_t size, int32_t width, int32_t height, char *reason)
{
	if (!region || size < 0 || size % int32_t(sizeof(int16_t)))
	{
		bounded_sprintf(reason, "media coverage region of #%d bytes is not a list of 16-bit columns", size);
		return false;
	}
	if (width > SHRT_MAX)
	{
		bounded_sprintf(reason, "media coverage can't name columns of a map #%d texels wide", width);
		return false;
	}
	int32_t count = size / int32_t(sizeof(int16_t)), index = 0;
	for (int32_t y = 0; y < height; ++y)
	{
		// Starting at -1 lets column 0 be a change. With width 16 the row 0, 4, 16 passes; 4, 4,
		// 16 fails at the second 4. Even an uncovered row must supply one word, its marker.
		int32_t previous = -1;
		while (previous != width)
		{
			if (index >= count)
			{
				bounded_sprintf(reason, "media region ends in row #%d of #%d", y, height);
				return false;
			}
			int32_t x = region[index];
			if (x <= previous || x > width)
			{
				bounded_sprintf(reason, "media region y==#%d @%p has x-coordinate #%d not in (#%d,#%d]", y,
					static_cast<const void *>(region + index), x, previous, width);
				return false;
			}
			previous = x;
			++index;
		}
	}
	// Together with the check for running out of words, this makes the rows use the region
	// exactly, which initialize_media_coverage asserts.
	if (index != count)
	{
		bounded_sprintf(reason, "media region holds #%d bytes after its last row", (count - index) * 2);
		return false;
	}
	return true;
}

bool decode_media_coverage_region(const uint16_t *words, int32_t word_count, int32_t width, int32_t height,
	std::vector<uint8_t> *covered, char *reason)
{
	covered->clear();
	// Signed and unsigned 16-bit words may alias: the region's columns are signed.
	const int16_t *region = reinterpret_cast<const int16_t *>(words);
	if (!media_coverage_region_valid(region, word_count * int32_t(sizeof(int16_t)), width, height, reason))
		return false;
	// A negative height passes the check when there are no words, as no row is read; without the
	// clamp it would become a huge size.
	covered->assign(size_t(width) * size_t(std::max(height, 0)), 0);
	const int16_t *row = region;
	for (int32_t y = 0; y < height; ++y)
	{
		media_coverage_walk walk = {row, int16_t(width), false};
		uint8_t *texels = covered->data() + size_t(y) * size_t(width);
		for (int32_t x = 0; x < width; ++x) texels[x] = walk_changes_to(&walk, x);
		// The region was checked: every row ends at the width.
		while (*row++ != width)
		{
		}
	}
	return true;
}

std::vector<uint16_t> encode_media_coverage_region(const uint8_t *covered, int32_t width, int32_t height)
{
	assertion(width >= 0 && width <= SHRT_MAX);
	std::vector<uint16_t> region;
	for (int32_t y = 0; y < height; ++y)
	{
		const uint8_t *row = covered + int64_t(y) * width;
		bool inside = false;
		// A column is written wherever a texel differs from the one before it: bytes 0 1 1 0 0 1
		// give 1, 3, 5 and then the width, 6. Coverage reaching the right edge needs no closing
		// change.
		for (int32_t x = 0; x < width; ++x)
			if ((row[x] != 0) != inside)
			{
				region.push_back(uint16_t(x));
				inside = !inside;
			}
		region.push_back(uint16_t(width));
	}
	return region;
}

bool initialize_media_coverage(const int16_t *region, int32_t size)
{
	media_coverage_globals &coverage = media_coverage;
	vassert(!coverage.row_addresses, "!media_coverage_row_addresses");
	// The sizes and the marker come first, because both the check and the default region depend on
	// them.
	coverage.texel_width = get_mesh_width() * MEDIA_COVERAGE_TEXELS_PER_CELL;
	coverage.texel_height = get_mesh_height() * MEDIA_COVERAGE_TEXELS_PER_CELL;
	coverage.end_marker = end_marker_for(coverage.texel_width);

	// Stays false after a damaged region even though the default one is then loaded, so a false
	// result alone doesn't mean that lookups are unavailable; media_coverage_loaded tells the
	// cases apart.
	bool good = true;
	if (size != 0)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		good = media_coverage_region_valid(region, size, coverage.texel_width, coverage.texel_height, reason);
		if (!good) report_error_here(_error_data_corrupted, "%s; the map has no media coverage.", reason);
	}
	if (size == 0 || !good)
	{
		region = make_default_media_coverage_region();
		if (!region) return false;
	}
	else
	{
		coverage.region_size = size;
	}

	int64_t address_size = int64_t(coverage.texel_height) * int64_t(sizeof(const int16_t *));
	coverage.row_addresses =
		static_cast<const int16_t **>(new_checked_pointer_here(int32_t(std::max<int64_t>(address_size, 8))));
	if (!coverage.row_addresses)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for media coverage row addresses",
			int32_t(address_size));
		return false;
	}
	// The region was checked: every row ends at the marker.
	const int16_t *next = region;
	for (int32_t y = 0; y < coverage.texel_height; ++y)
	{
		// Only the start is stored: a row's own marker ends it, and the next row begins right
		// after.
		coverage.row_addresses[y] = next;
		while (*next++ != coverage.end_marker)
		{
		}
	}
	assertion((next - region) * int32_t(sizeof(int16_t)) == coverage.region_size);
	return good;
}

void dispose_media_coverage(void)
{
	media_coverage_globals &coverage = media_coverage;
	if (coverage.row_addresses) dispose_checked_pointer_here(coverage.row_addresses);
	if (coverage.default_region) dispose_checked_pointer_here(coverage.default_region);
	// Clearing everything lets initialize_media_coverage pass its assertion for the next map.
	coverage = media_coverage_globals{};
}

bool point_in_media_coverage(int32_t x, int32_t y)
{
	const media_coverage_globals &coverage = media_coverage;
	vassert(coverage.row_addresses, "media_coverage_row_addresses");
	if (x < 0 || x >= coverage.texel_width || y < 0 || y >= coverage.texel_height)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			reason, "mesh texture pixel (#%d,#%d) not in (#%d,#%d)", x, y, coverage.texel_width, coverage.texel_height);
		vhalt(reason);
	}
	// Each call walks from the start of the row, so a caller reading many texels of one row does
	// better with a single walk.
	media_coverage_walk walk;
	begin_media_coverage_walk(&walk, y);
	return walk_media_coverage_to(&walk, x);
}

bool media_coverage_loaded(void)
{
	// Also true for a map with the default region: it says that lookups work, not that any texel
	// is covered.
	return media_coverage.row_addresses != nullptr;
}

int32_t get_media_coverage_texel_width(void)
{
	return media_coverage.texel_width;
}

int32_t get_media_coverage_texel_height(void)
{
	return media_coverage.texel_height;
}

void begin_media_coverage_walk(media_coverage_walk *walk, int32_t texel_y)
{
	vassert(media_coverage.row_addresses, "media_coverage_row_addresses");
	vassert(
		texel_y >= 0 && texel_y < media_coverage.texel_height, "texel_y >= 0 && texel_y < media_coverage.texel_height");
	*walk = {media_coverage.row_addresses[texel_y], media_coverage.end_marker, false};
}

bool walk_media_coverage_to(media_coverage_walk *walk, int32_t x)
{
	return walk_changes_to(walk, x);
}
