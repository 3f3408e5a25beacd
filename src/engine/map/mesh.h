// The mesh: the loaded map's terrain. A grid of `mesh_width` x `mesh_height`
// cells of 512 world units (both multiples of 32); each cell holds the height
// of its corner vertex and is split into two triangles along a diagonal that
// alternates like a checkerboard. The module loads the 'mesh' tag at a new
// map, keeps its sections, answers every question about the ground (height,
// terrain type, normal, media) and rebuilds the per-cell data derived from
// heights and flags.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/map/markers.h"
#include "engine/map/mesh_tag.h"
#include "engine/data/world.h"

enum
{
	NUMBER_OF_PRECALCULATED_NORMALS = 256,
	NUMBER_OF_MESH_NEIGHBOURS = 9,
	// The height of a cell blocked by a placed model, in every mode.
	BLOCKED_MESH_CELL_HEIGHT = -4096,
	// Terrain types 0..3 of a triangle stand for how deep the media over it
	// is, and follow the heights.
	NUMBER_OF_MEDIA_TERRAIN_TYPES = 4,
	// A media triangle whose depth cannot be measured (last row or column).
	UNMEASURED_MEDIA_TERRAIN_TYPE = 6
};

// Modes of `get_mesh_point_height`.
enum
{
	_mesh_height_surface, // media at vertices that carry media, ground elsewhere
	_mesh_height_ground,
	_mesh_height_media
};

struct precalculated_normal
{
	int16_t i, j, k; // TRIG_MAGNITUDE is one
	angle azimuth;
	angle tilt; // from the vertical
	int16_t unused[3];
};
static_assert(sizeof(precalculated_normal) == 16);

// Visits cell (x, y) of a segment from p0 to p1; answering true stops the walk.
typedef bool (*mesh_cell_line_procedure)(
	int32_t x, int32_t y, const world_point2d *p0, const world_point2d *p1, void *data);

// Start-up, maps ------------------------------------------------------------

void initialize_mesh(void);
// Loads the map of that tag id. A damaged map is refused (error 10) and
// leaves no map loaded.
bool initialize_mesh_for_new_map(tag mesh_tag);
void dispose_mesh_for_map(void);

// The renderer's side of the loaded map: it installs these at start-up. The
// map keeps its own media coverage (engine/map/media_coverage), which the game
// reads with or without a renderer; when the map has taken its coverage (at a
// load, or a new region from the editor) the renderer takes the landscape's
// tables for its volatile maps, and drops them when the coverage goes.
struct mesh_render_hooks
{
	bool (*media_coverage_loaded)(const int16_t *region, int32_t size);
	void (*media_coverage_disposed)(void);
	void (*invalidate_volatile_color_map)(void);
	// Paints frame `frame_number` of the sequence at the texel into the tiles.
	void (*stamp_decal)(int16_t collection, int16_t sequence, int32_t frame_number, int32_t texel_x, int32_t texel_y);
};
void install_mesh_render_hooks(const mesh_render_hooks *hooks);

// The map actions keep the map's actions: they install these at start-up.
// The loader hands them the stored section (big-endian) once the rest of the
// map is checked; a section they refuse (error 10) refuses the map, so that a
// save can never drop actions it could not read. Dispose runs with the mesh's
// dispose, and the writer stores what `build_for_saving` gives (freed with
// dispose_checked_pointer). Without them the section is kept and written back
// as it was read.
struct mesh_map_action_hooks
{
	bool (*load)(int32_t count, int32_t size, const void *stored);
	void (*dispose)(void);
	uint8_t *(*build_for_saving)(int32_t *count, int32_t *size);
};
void install_mesh_map_action_hooks(const mesh_map_action_hooks *hooks);
const mesh_map_action_hooks *get_mesh_map_action_hooks(void);
// The players module tells the writer the number of teams of the game's
// set-up, which the header stores; without it, or while it answers NONE, the
// loaded count stays.
void set_mesh_team_count_procedure(int32_t (*procedure)(void));
int32_t (*get_mesh_team_count_procedure(void))(void);
// The world simulation's units keep what they know of the cells around them:
// it installs this at start-up, and whoever blocks or frees a cell (a placed
// model, a connector) tells it so that the units nearby look at the cell
// again. Without it nothing is told.
struct mesh_cell_hooks
{
	void (*cell_blocking_changed)(int32_t x, int32_t y);
};
void install_mesh_cell_hooks(const mesh_cell_hooks *hooks);
void notify_mesh_cell_blocking_changed(int32_t x, int32_t y);

definition_group *get_mesh_definition_group(void);
bool mesh_is_loaded(void);
// The loaded map's header (definition 0 of the 'mesh' group).
mesh_header *get_mesh_header(void);
tag_index get_mesh_tag_index(void);
// After a save that moved the map into a local tag of its own.
void set_mesh_tag_index(tag_index index);

int32_t get_mesh_width(void);
int32_t get_mesh_height(void);
mesh_cell *get_mesh_cells(void);
const int32_t *get_mesh_neighbour_offsets(void);

// Reads the first 1024 bytes of a map's tag in native order (map lists and
// previews); false when the tag is missing, short or of an unknown version.
bool read_mesh_header(tag mesh_tag, mesh_header *header);

// The sections of the loaded map. The editor replaces the marker lists whole.
marker_data *get_mesh_markers(int32_t *count);
marker_palette_entry *get_mesh_marker_palette(int32_t *count);
bool set_mesh_markers(const marker_data *markers, int32_t count);
bool set_mesh_marker_palette(const marker_palette_entry *entries, int32_t count);
// The map actions in their stored (big-endian) form, when no map-action
// module took them.
const uint8_t *get_mesh_map_actions(int32_t *size);
uint16_t *get_mesh_media_coverage(int32_t *word_count);
// Replaces the coverage region whole and hands it to the renderer.
bool set_mesh_media_coverage(const uint16_t *words, int32_t word_count);
uint16_t *get_mesh_lod_data(int32_t *word_count);
mesh_connector *get_mesh_connectors(int32_t *count);
// The map's connector lists, replaced whole (what saving stores until the
// map's connectors are placed).
bool set_mesh_connectors(const mesh_connector *connectors, int32_t count);
// Gives the map level-of-detail data when it has none (zeroed words).
bool allocate_mesh_lod_data(void);
// Drops the map's level-of-detail data (the renderer then subdivides every
// block fully) or its media coverage (nothing lies under media by coverage).
void discard_mesh_lod_data(void);
void discard_mesh_media_coverage(void);
// The editor's shift and resize: the mesh takes `cells` (a guarded-heap block
// of width x height cells, multiples of 32) in place of its own, which it
// frees; the header's size and the neighbour offsets follow.
void replace_mesh_cells(mesh_cell *cells, int32_t width, int32_t height);

// Landscape textures ------------------------------------------------------------
//
// The landscape collection keeps the mesh's colour and shadow maps in tiles of
// 32 x 32 cells, 256 x 256 texels of 64 world units: bitmap 2n holds tile n's
// colour indexes, bitmap 2n + 1 its light levels (255 fully lit), tile n
// being column n mod (width / 32) of row n / (width / 32).

enum
{
	MESH_TILE_TEXEL_WIDTH = 256,
	MESH_CELL_TEXEL_WIDTH = 8
};

// Tile n's 256 rows of 256 texels, one after the other; NULL when there is no
// such tile in the map or its bitmap is not a plain 8-bit 256 x 256 tile.
// A caller that writes to the tile says so (`changing`), so that a cached
// tile keeps its changes.
uint8_t *get_mesh_texture_tile(int32_t tile_index, bool changing = false);
uint8_t *get_mesh_shadow_tile(int32_t tile_index, bool changing = false);
// Pixels of 64 world units: tile (x >> 8, y >> 8), pixel (x & 255, y & 255).
// 0 for a pixel off the map or in a tile the landscape lacks.
uint8_t get_mesh_texture_pixel(int32_t x, int32_t y);
uint8_t get_mesh_shadow_pixel(int32_t x, int32_t y);
// The shadow pixel's address, or NULL as above.
uint8_t *get_mesh_shadow_pixel_address(int32_t x, int32_t y);
// Scorches the ground at a world point: its colour pixel through the
// landscape's remap table and, where that changed it, its shadow darkened.
// Under media only the renderer's colour copy is refreshed.
void scorch_mesh_point(const world_point2d *point);
// Hands a decal of a sequence to the renderer's landscape stamper, its frame
// chosen by the synchronised (or the local) random numbers.
void stamp_mesh_decal(int16_t collection, int16_t sequence, const world_point2d *point);
void stamp_local_mesh_decal(int16_t collection, int16_t sequence, const world_point2d *point);
// The landscape's 64 shades of 256 16-bit colours and its 256 x 256 colour
// blend table (a + 256 x b); NULL while the map has no landscape collection
// (shape collections not readied for the map).
const uint16_t *get_mesh_shading_table(void);
const uint8_t *get_mesh_blend_table(void);
// After the editor changed the landscape's colour table in memory: its shading
// table is built again and the renderer's colour copy refreshed.
void refresh_mesh_landscape_colors(void);
// The renderer's copy of the landscape tiles is drawn again from them.
void invalidate_mesh_landscape_copy(void);
// After the editor wrote the landscape collection's tag again (a resize): the
// map loads the tag's collection anew, with its shading table, and lets go of
// the one it held; false (reported) when the new one cannot be used, and the
// map keeps the collection and tables it had.
bool reload_mesh_landscape_collection(void);

// Queries ----------------------------------------------------------------------

// The grid of the map being played (cells null while none is loaded), as the
// inline cell reads see it; the mesh module sets it as a map is loaded,
// resized or left.
struct mesh_cell_grid
{
	mesh_cell *cells;
	int32_t width, height;
};
extern mesh_cell_grid mesh_grid;

// The cell reads of every tick are inline; no map loaded or a cell outside
// the grid takes the checked path, which halts.
mesh_cell *get_mesh_cell_checked(int32_t x, int32_t y);
inline mesh_cell *get_mesh_cell(int32_t x, int32_t y)
{
	if (mesh_grid.cells && uint32_t(x) < uint32_t(mesh_grid.width) && uint32_t(y) < uint32_t(mesh_grid.height))
		return &mesh_grid.cells[int64_t(y) * mesh_grid.width + x];
	return get_mesh_cell_checked(x, y);
}
int16_t get_mesh_point_height(const world_point2d *point, int16_t mode);
int16_t get_mesh_point_triangle(int32_t x, int32_t y);
// The cell offset of vertex n (r, s, p) of a triangle (0..3) from its cell.
void get_mesh_triangle_vertex_offset(int16_t triangle, int16_t n, int32_t *dx, int32_t *dy);
int16_t get_mesh_point_terrain_type(const world_point2d *point);
bool mesh_point_is_under_media(const world_point2d *point);
const precalculated_normal *get_mesh_point_normal(const world_point2d *point);
const precalculated_normal *get_mesh_cell_triangle_normal(const mesh_cell *cell, bool first_triangle);
const precalculated_normal *get_precalculated_normal(int32_t index);
// Nearest by squared distance; the lower index on a tie.
int32_t find_precalculated_normal_index(const world_vector3d *vector);

// Visits the cells a segment crosses, in order; cells outside the grid are
// skipped. True when a visit stopped the walk.
bool for_each_mesh_cell_on_line(
	const world_point2d *p0, const world_point2d *p1, mesh_cell_line_procedure procedure, void *data);

// Rebuilding derived data (rectangles are half open) -----------------------------

void calculate_mesh_cell_normals(int32_t x, int32_t y);
void update_mesh_cells(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void update_mesh_cell_normals(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void update_mesh_cell_flags(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Triangle types 0..3 of the cell are measured again from the media depth
// along its diagonal; other types are kept.
void update_cell_media_terrain_types(int32_t x, int32_t y);
int16_t media_terrain_type_for_depth(int32_t depth);
void clear_mesh_object_lists(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void reset_mesh_cell_flags(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Definition callbacks -------------------------------------------------------------

void mesh_definition_references(void *, void *, void *definition, definition_reference_visitor visitor);
bool postprocess_mesh_definition(definition_group *group, int32_t definition_index, tag_index index, void *definition);
bool update_mesh_definition(
	definition_group *group, tag_index index, int16_t stored_version, const void *original, void *definition);
