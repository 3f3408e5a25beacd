// Sample data made with the engine's own writers: small tags of real groups
// written as local tags and gathered into archives by the store's archive
// writer. Used by the sample data builder and by the tests, which build their
// own small application folders the same way. Everything works in the
// application folder, which is the working folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/connectors.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/mesh_lighting.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/map/objects.h"
#include "engine/camera/observer_constants.h"
#include "engine/graphics/shape_file.h"
#include "engine/interface/interface.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/units/unit_definitions.h"
#include "tag_files/tag_files.h"

struct sample_tag
{
	tag group_tag;
	// The id is made from the name (a four-letter word gives itself).
	const char *name;
	const void *data;
	int32_t size;
	// NONE keeps the group's default.
	int16_t foundation_file_index;
};

// A plain-text sample tag ("text", "stli" and the other text groups).
sample_tag sample_text_tag(tag group_tag, const char *name, const char *text);

// The string lists the engine reads early, as they go into the small install:
// 'in#1' (the text layer's language list: character set, ellipsis, line-break
// rules, language code), 'inal' (the alliance announcements), 'ince' (console
// centre messages) and 'inrs' (the game speed titles).
int32_t get_sample_string_lists(const sample_tag **lists);

// The map-action keyword list ('stli' 'in#2': the requirement words, the
// deactivation keywords, the parameter type keywords) and a few templates
// ('temp': 'defa' for every action, and the types the sample map uses), as
// they go into the small install.
int32_t get_sample_map_action_templates(const sample_tag **tags);

// Creates the tag as a local tag and writes its data; NONE on failure. The
// store must be open.
tag_index write_sample_local_tag(const sample_tag *sample);

// Writes "<folder>\<file name>" as an archive of the given type and version
// holding the tags, by creating them as local tags, writing the archive and
// deleting the local tags again. No local tag of the same group and name may
// exist. The store must be open; it stays open without the new archive loaded.
bool write_sample_archive(const char *folder, const char *file_name, int16_t type, int16_t version,
	const sample_tag *tags, int32_t tag_count);

// The stored (big-endian) bytes of observer physics constants.
std::vector<uint8_t> write_observer_physics_constants_tag_data(const observer_physics_constants &constants);
// The observer physics every map opens with: the group's default record as
// the 'obpc' tag of that id.
sample_tag get_sample_observer_physics_constants(void);

// Names of the sample art in the large install's archive.
#define SAMPLE_LANDSCAPE_COLLECTION_NAME "sample landscape"
#define SAMPLE_SPRITE_COLLECTION_NAME "sample blob"
#define SAMPLE_TREE_NAME "sample oak"
// The hut's collection, collection reference, geometry and model share it.
#define SAMPLE_HUT_NAME "sample hut"

// Builds the sample application folder: "local", "plugins", "tags" and the
// five foundation archives with a few small tags each (the small install
// holds the string lists and the observer physics), then opens the store
// on it. The store must be initialised. True when the store then has all
// foundation files.
bool build_sample_application_folder(void);

// For programs that work on data of their own (fuzz targets, benchmarks): a
// fresh temporary folder named after `prefix`, made the working folder and
// removed at exit, with an empty tag store open in it. Aborts when it cannot.
// Once per program.
void open_tag_store_in_temporary_folder(const char *prefix);

// Collections -------------------------------------------------------------------

// A bitmap of a collection, already in its stored form (write_stored_bitmap).
struct sample_collection_bitmap
{
	std::string name;
	int16_t width;
	int16_t height;
	std::vector<uint8_t> stored;
};

struct sample_collection_sequence
{
	std::string name;
	int32_t flags; // _sequence_has_frame_data_flag is added for sequences with frames
	int32_t scale;
	int16_t number_of_views;
	int16_t frames_per_view;
	int32_t parameters[3];
	// frames_per_view × number_of_views bitmap instance indexes, frame by frame.
	std::vector<int16_t> instance_indexes;
	// How objects play it.
	int16_t ticks_per_frame = 1;
	int16_t key_frame = 0;
	int16_t loop_frame = 0;
	int16_t transfer_mode = 0;
	int16_t transfer_period = 0;
};

// A collection in memory order, as a writer builds it.
struct sample_collection
{
	int32_t user_data_flags = 0;
	color_table colors = {};
	std::vector<hue_change> hue_changes;
	std::vector<sample_collection_bitmap> bitmaps;
	std::vector<bitmap_instance_data> instances;
	std::vector<sample_collection_sequence> sequences;
	std::vector<shadow_map_data> shadow_maps;
	std::vector<uint8_t> blend_table; // empty, or 65,536 bytes
	std::vector<uint8_t> remap_table; // empty, or 256 bytes
};

// The stored form of a bitmap.
sample_collection_bitmap make_sample_collection_bitmap(const char *name, const bitmap_definition *bitmap);

// The tag data of a '.256' collection: the big-endian header, then its data
// block (the colour table, the tables, the sequences, the bitmaps, the blend
// and remap tables, each 4-byte aligned).
std::vector<uint8_t> write_collection_tag_data(const sample_collection &collection);
// The tag data of a 'core' collection reference (the run-time fields zero).
std::vector<uint8_t> write_collection_reference_tag_data(const collection_reference_definition &reference);

// Generated art. A landscape colour map for a mesh of `columns` × `rows`
// submeshes: per submesh a 256 × 256 texture (bitmap 2n) and shadow tile
// (bitmap 2n + 1) from seeded noise, an earth-and-grass colour table with
// water blues at its end, the blend table and a remap table that darkens
// (scorching). With `water_depth`, the texels under water take the blues,
// deeper water darker: it answers the depth in world units at a map pixel
// (64 world units a side), 0 or less where the ground is dry.
enum
{
	// Colours 1 ... 207 are the earth, 208 ... 255 the water, shallow to deep.
	FIRST_SAMPLE_WATER_COLOR = 208,
	NUMBER_OF_SAMPLE_WATER_COLORS = 48
};
typedef int32_t (*sample_water_depth_procedure)(int32_t pixel_x, int32_t pixel_y);
sample_collection make_sample_landscape_collection(
	int16_t columns, int16_t rows, uint32_t seed, sample_water_depth_procedure water_depth = nullptr);
// The map's overview picture (what the game's overhead map shows) added to a
// landscape made as above: one pixel for every 8 × 8 texels, mirrored left to
// right as the overhead map shows the world, as sequence 0.
void add_sample_landscape_overview(sample_collection *collection, int16_t columns, int16_t rows, uint32_t seed,
	sample_water_depth_procedure water_depth = nullptr);
// A small sprite: span-encoded frames of a shaded blob, a one-view sequence
// "standing" and a mirrored eight-view sequence "walking" (five stored
// views, two frames), a shadow bitmap with its shadow map, and a hue change
// for team colours over the red hues.
sample_collection make_sample_sprite_collection(void);
// The sample map's oak trees: a tall trunk under a leafy crown, sequences as
// the sprite's ("standing" first).
sample_collection make_sample_tree_collection(void);

// The stored (big-endian) bytes of an object definition.
std::vector<uint8_t> write_object_definition_tag_data(const object_definition &definition);
// The sample sprite's physics: the group's default, a little bouncier, solid
// enough to take damage.
object_definition make_sample_object_definition(void);

// Local effect tags, big-endian: a 'phys' (its parameter block swapped by its
// model's layout) and an 'lpgr'.
std::vector<uint8_t> write_local_physics_tag_data(const local_physics_definition &definition);
std::vector<uint8_t> write_local_projectile_group_tag_data(const local_projectile_group_definition &definition);
std::vector<uint8_t> write_particle_system_tag_data(const particle_system_definition &definition);

// Fonts ------------------------------------------------------------------------

struct sample_font_character
{
	uint16_t code; // one byte, or first byte × 256 + second byte
	int16_t advance;
	int16_t width;
	int16_t height;
	int16_t origin_x;
	int16_t origin_y;
	std::vector<uint8_t> coverage; // width × height, 0 ink .. 255 empty
};

struct sample_font
{
	int16_t ascent = 0;
	int16_t descent = 0;
	int16_t leading = 0;
	tag style_font_tags[NUMBER_OF_FONT_STYLES] = {tag(NONE), tag(NONE), tag(NONE), tag(NONE)};
	std::vector<sample_font_character> characters;
};

// The tag data of a 'font': the big-endian header, then the characters back
// to back (each header big-endian, its coverage padded to an even size).
std::vector<uint8_t> write_font_tag_data(const sample_font &font);

#define SAMPLE_FONT_NAME "sample 5x7"
// A 5 × 7 pixel font drawn in code: digits, capitals (lower case shares their
// shapes) and some punctuation, with a soft grey edge right of each stroke.
// No space: the engine gives every font one.
sample_font make_sample_font(void);

// The interface ------------------------------------------------------------------

#define SAMPLE_INTERFACE_COLLECTION_NAME "sample interface"
// The interface collection: bitmap 0 is the strip of the 57 interface colours
// (colour n is palette index n + 8), colour 56 is white, colour 1 yellow.
sample_collection make_sample_interface_collection(void);
// The stored (big-endian) bytes of an interface definition.
std::vector<uint8_t> write_interface_tag_data(const interface_definition &definition);
// The definition every map opens with ('stin'): the sample interface
// collection, the sample font in slots 0..2 and 5, slots 3 and 4 empty.
interface_definition make_sample_interface_definition(void);

// Geometries and models ----------------------------------------------------------

// A geometry in memory order, as a writer builds it. The writer computes the
// bounds from the vertices.
struct sample_geometry
{
	tag collection_reference_tag = tag(NONE);
	geometry_vertex origin = {0, 0, 0};
	std::vector<geometry_vertex> vertices;
	std::vector<geometry_surface> surfaces;
	std::vector<geometry_material> materials;
	std::vector<int16_t> dependencies;
};

// A triangle of the geometry's vertices a, b, c, given clockwise as seen from
// its front: its unit normal (rounded to TRIG_MAGNITUDE) and plane offset
// through a, texture coordinates from the vertices (16 texture units, of the
// 65,536 across a texture, per world unit; vertices stay within 2,047 of the
// origin), no dependencies.
geometry_surface make_sample_geometry_surface(
	const sample_geometry &geometry, int16_t a, int16_t b, int16_t c, int16_t material_index, uint16_t flags);
// The tag data of a 'geom': the big-endian header, then its data block
// (materials, surfaces, vertices, dependency list), run-time fields zero.
std::vector<uint8_t> write_geometry_tag_data(const sample_geometry &geometry);

struct sample_model
{
	tag geometry_tag = tag(NONE);
	std::vector<uint32_t> vertex_flags;
	std::vector<model_permutation> permutations;
	std::vector<model_cell> cells;
};

// The tag data of a 'mode': the big-endian header, then its data block (vertex
// flags, permutations, cells), run-time fields zero.
std::vector<uint8_t> write_model_tag_data(const sample_model &model);

// Plank and thatch textures, one single-view sequence each.
sample_collection make_sample_hut_collection(void);
// A 512 x 512 hut of walls 256 high (material 0, eight one-sided triangles)
// under a pyramid roof rising to 448 (material 1, four two-sided triangles);
// surface 8 (the front roof face) is painted after surfaces 0 and 1.
sample_geometry make_sample_hut_geometry(tag collection_reference_tag);
// The hut's model: its ground corners set the landscape height, two
// permutations (both materials showing view 0) and one solid cell.
sample_model make_sample_hut_model(tag geometry_tag, const sample_geometry &geometry);

// The hut as the large install carries it: its art, the colours it is drawn
// in (two permutations), its geometry and its model, all named SAMPLE_HUT_NAME.
struct sample_hut_tags
{
	std::vector<uint8_t> art, colors, geometry, model;
	// The four tags over the bytes above (which must outlive them).
	std::array<sample_tag, 4> tags(void) const;
};
sample_hut_tags make_sample_hut_tags(void);
// Writes the hut's four tags as local tags; the model's id, or NONE. The store
// must be open.
tag write_sample_hut(void);

// Model animations ------------------------------------------------------------------

#define SAMPLE_ANIMATION_NAME "sample beacon"

// An animation of `frame_count` frames of the model, its permutations
// alternating 0, 1, 0, ..., running and looping, one frame every three ticks,
// with a 16 x 16 pixel shadow map per frame.
model_animation_definition make_sample_model_animation(tag model_tag, int16_t frame_count);
// Shadow maps for it: frame n darkens a square that grows with n.
std::vector<uint8_t> make_sample_model_animation_shadow_maps(const model_animation_definition &animation);
// The stored (big-endian) bytes of an 'anim': the record, then the shadow
// maps (their offset and size set to follow the record).
std::vector<uint8_t> write_model_animation_tag_data(
	const model_animation_definition &animation, const std::vector<uint8_t> &shadow_maps);

// Mesh lighting -------------------------------------------------------------------

// The stored (big-endian) bytes of a 'meli' record.
std::vector<uint8_t> write_mesh_lighting_tag_data(const mesh_lighting_data &lighting);

// Connectors ---------------------------------------------------------------------

// The fence's collection, collection reference and connector definition share it.
#define SAMPLE_FENCE_NAME "sample fence"

// A rail texture (a 32 x 32 texture instance, sequence 0) and a post (sequence 1).
sample_collection make_sample_fence_collection(void);
// The stored (big-endian) bytes of a connector definition.
std::vector<uint8_t> write_connector_definition_tag_data(const connector_definition &definition);
// Rails at half the posts' height, in pieces of 256 world units.
connector_definition make_sample_connector_definition(tag collection_reference_tag);
struct sample_fence_tags
{
	std::vector<uint8_t> art, colors, definition;
	std::array<sample_tag, 3> tags(void) const;
};
sample_fence_tags make_sample_fence_tags(void);
// Writes the fence's three tags as local tags; the connector definition's id,
// or NONE. The store must be open.
tag write_sample_fence(void);

// Units --------------------------------------------------------------------------

// The two sample unit types' collection, body physics and names.
#define SAMPLE_SOLDIER_NAME "sample soldier"
#define SAMPLE_WARRIOR_NAME "warrior"
#define SAMPLE_ARCHER_NAME "archer"
// The warrior's personal names: five, in this order.
inline constexpr const char *SAMPLE_WARRIOR_PERSONAL_NAMES[] = {"Aldric", "Bram", "Cedric", "Dunstan", "Edric"};

// A soldier (a helmeted head, a tunic in the team's colour, a spear, legs
// that stride when walking) with the sequences every unit type needs:
// "standing" in slots 0, 1 and 3..17, "walking" in slot 2 (the editor's).
sample_collection make_sample_soldier_collection(void);
// The stored (big-endian) bytes of a monster definition, its attacks included.
std::vector<uint8_t> write_monster_definition_tag_data(const monster_definition &definition);
// The stored (big-endian) bytes of a unit definition.
std::vector<uint8_t> write_unit_definition_tag_data(const unit_definition &definition);
// A unit type of the soldier collection: the group's defaults, the 18
// sequences, the soldier's physics, and the given string lists of personal
// and type names (NONE for none).
monster_definition make_sample_monster_definition(tag personal_names, tag type_names, int16_t sight);
// The sample units' one attack (a blow for the warrior, a stone for the
// archer) and the ranges they look for targets and call friends in.
void add_sample_attack(monster_definition *definition, bool melee);
// How fast the sample soldiers walk on each of the sample map's terrains.
void set_sample_soldier_terrain_factors(monster_definition *definition);

// The warrior and the archer: the soldier's art and physics, per type its
// colours ('core'), its 'mons' and 'unit' and its two string lists (the
// personal names and the singular and plural type names).
struct sample_unit_tags
{
	std::vector<uint8_t> art, physics;
	std::vector<uint8_t> colors[2], monsters[2], units[2];
	std::array<sample_tag, 12> tags(void) const;
};
sample_unit_tags make_sample_unit_tags(void);
// Writes the unit tags as local tags; false on failure. The store must be open.
bool write_sample_units(void);

// Units whose behaviour is a map action of their kind, made for them as they
// come from their markers: a chicken, a deer, a peasant and a soaring bird,
// each the soldier's art without an attack.
enum
{
	NUMBER_OF_SAMPLE_AMBIENT_UNITS = 4
};
struct sample_ambient_unit
{
	const char *name; // of its 'core', 'mons' and 'unit'
	tag kind;
};
extern const sample_ambient_unit sample_ambient_units[NUMBER_OF_SAMPLE_AMBIENT_UNITS];
// Writes their tags as local tags where the store lacks them; false on
// failure. The store must be open.
bool write_sample_ambient_units(void);

// The soldiers of the scripted battle: the warrior's and the archer's art and
// attacks with a strength and a reach, which the scripted armies weigh.
#define SAMPLE_BATTLE_WARRIOR_NAME "battle warrior"
#define SAMPLE_BATTLE_ARCHER_NAME "battle archer"
enum
{
	SAMPLE_BATTLE_WARRIOR_STRENGTH = 10,
	SAMPLE_BATTLE_ARCHER_STRENGTH = 6,
	SAMPLE_BATTLE_WARRIOR_REACH = 1024,
	SAMPLE_BATTLE_ARCHER_REACH = 4000
};
// What a warrior and an archer are worth: the carnage report counts damage
// and losses in points, and unit trading weighs kinds by them.
enum
{
	SAMPLE_WARRIOR_POINT_COST = 10,
	SAMPLE_ARCHER_POINT_COST = 12
};
// Writes their tags as local tags where the store lacks them; false on
// failure. The store must be open.
bool write_sample_battle_units(void);
