/*
 * Journals the byte changes that marks make to landscape tiles and undoes them on request. A
 * caller gets a tile's journal from begin_landscape_marks and reports each changed texel to
 * note_landscape_mark; restore_landscape_marks later writes the old values into the mesh's tiles.
 * The journals live in one global list until forget_landscape_marks empties it, and pointers to
 * them die with it.
 */
#include "engine/map/landscape_marks.h"

#include <memory>
#include <vector>

#include "cseries/cseries.h"
#include "engine/map/mesh.h"

struct landscape_marks_tile
{
	int32_t tile_index, which;
	std::vector<uint8_t> original, left;
	std::vector<bool> marked;
};

namespace
{
enum
{
	TEXELS_PER_TILE = MESH_TILE_TEXEL_WIDTH * MESH_TILE_TEXEL_WIDTH
};

struct landscape_marks_globals_data
{
	// A map's marks touch a few tiles at most, each once: found by a scan.
	// Each tile keeps its place, so a caller may hold two at once.
	std::vector<std::unique_ptr<landscape_marks_tile>> tiles;
};
landscape_marks_globals_data landscape_marks_globals;
}

landscape_marks_tile *begin_landscape_marks(int32_t tile_index, int32_t which)
{
	std::vector<std::unique_ptr<landscape_marks_tile>> &tiles = landscape_marks_globals.tiles;
	for (const std::unique_ptr<landscape_marks_tile> &tile : tiles)
		if (tile->tile_index == tile_index && tile->which == which) return tile.get();
	tiles.push_back(std::make_unique<landscape_marks_tile>(
		landscape_marks_tile{tile_index, which, std::vector<uint8_t>(TEXELS_PER_TILE),
			std::vector<uint8_t>(TEXELS_PER_TILE), std::vector<bool>(TEXELS_PER_TILE, false)}));
	return tiles.back().get();
}

void note_landscape_mark(landscape_marks_tile *tile, int32_t texel, uint8_t before, uint8_t after)
{
	if (!tile || texel < 0 || texel >= TEXELS_PER_TILE) return;
	// Only the first change sets the original: 10 to 20, then 20 to 35, leaves original 10 and
	// left 35.
	if (!tile->marked[size_t(texel)])
	{
		tile->marked[size_t(texel)] = true;
		tile->original[size_t(texel)] = before;
	}
	tile->left[size_t(texel)] = after;
}

bool restore_landscape_marks(void)
{
	bool restored = false;
	if (mesh_is_loaded())
		for (const std::unique_ptr<landscape_marks_tile> &entry : landscape_marks_globals.tiles)
		{
			const landscape_marks_tile &tile = *entry;
			uint8_t *texels = tile.which == 0 ? get_mesh_texture_tile(tile.tile_index, true)
											  : get_mesh_shadow_tile(tile.tile_index, true);
			if (!texels) continue;
			// A texel whose marks ended on its first value needs no write and doesn't count as
			// restored.
			for (size_t t = 0; t < TEXELS_PER_TILE; ++t)
				if (tile.marked[t] && texels[t] == tile.left[t] && texels[t] != tile.original[t])
				{
					texels[t] = tile.original[t];
					restored = true;
				}
		}
	// Runs even with no mesh loaded: journals know tiles by index alone and must not be applied to
	// another map.
	forget_landscape_marks();
	if (restored) invalidate_mesh_landscape_copy();
	return restored;
}

void forget_landscape_marks(void)
{
	std::vector<std::unique_ptr<landscape_marks_tile>>().swap(landscape_marks_globals.tiles);
}
