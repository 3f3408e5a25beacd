// The sample map, made with the engine's own writers: a new map from
// `create_mesh_tag`, shaped with generated hills and valleys, painted with
// several terrain types, a lake of water media and a few markers of different
// types and palette entries (huts placed as models, an animated beacon, a
// fence between two trees), its light, then saved with the map writer. Tests rebuild it
// to check the map model against the heights it was made from.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/particle_systems.h"

inline constexpr char SAMPLE_MAP_NAME[] = "sample map";
inline constexpr char SAMPLE_MEDIA_NAME[] = "sample water";
// The map's light ('meli').
inline constexpr char SAMPLE_LIGHTING_NAME[] = "sample light";

enum
{
	// In units of 32 cells: a map of 128 x 128 cells.
	SAMPLE_MAP_WIDTH = 4,
	SAMPLE_MAP_HEIGHT = 4,
	// Ground below this lies under water; the water's surface is here.
	SAMPLE_MAP_WATER_LEVEL = 0
};

// The generated ground height of cell (x, y): a few octaves of value noise.
int16_t sample_map_height(int32_t x, int32_t y);
// The terrain type (0..15) of ground at that height: sand on the shores and
// under the water, then grass, dirt, rock and snow going up.
enum
{
	_terrain_sand = 1,
	_terrain_dirt = 2,
	_terrain_rock = 4,
	_terrain_grass = 6,
	_terrain_snow = 8
};
int16_t sample_map_terrain_type(int16_t height);

// Starts the engine modules a map needs (world math, definition groups,
// string lists, shape collections, media, models and geometries, placed
// models, scenery, projectiles, mesh, markers); later calls do
// nothing.
void initialize_sample_map_modules(void);
// Opens a map as a new map does (groups readied, the mesh loaded, markers
// placed) and closes it again.
bool open_sample_map(tag mesh_tag);
void close_sample_map(void);

// A landscape collection of columns x rows tiles of 32 x 32 cells, as a local
// '.256' tag of that name; its id, or NONE.
tag write_sample_landscape(const char *name, int16_t columns, int16_t rows);
// The sample water for a landscape: a media and its collection reference, as
// local tags named SAMPLE_MEDIA_NAME; the media's id, or NONE.
tag write_sample_media(tag landscape_tag);

// Projectiles ------------------------------------------------------------------------

struct projectile_definition;
struct projectile_group_definition;

// A thrown stone that lands and lies still ('proj'), the burst of three
// stones it is thrown in ('prgr'), and a banner that waves (an animated
// 'scen'), all drawn with the sample sprite.
inline constexpr char SAMPLE_PROJECTILE_NAME[] = "sample stone";
inline constexpr char SAMPLE_PROJECTILE_GROUP_NAME[] = "sample stones";
// The warrior's blow: a projectile that acts where it is made.
inline constexpr char SAMPLE_BLOW_NAME[] = "sample blow";
inline constexpr char SAMPLE_ANIMATED_SCENERY_NAME[] = "sample banner";

// The stored (big-endian) bytes of a record, its run-time words as given.
std::vector<uint8_t> write_projectile_definition_tag_data(const projectile_definition &definition);
std::vector<uint8_t> write_projectile_group_definition_tag_data(const projectile_group_definition &definition);
// The stone, its burst and the banner as local tags where the store lacks
// them (the sample sprite's tags too); false on failure.
bool write_sample_projectiles(void);

// Writes the sample map, its landscape collection and its media as local
// tags; the store must be open.
// The map's tag id, or NONE on failure.
tag build_sample_map(void);
// The same ground and markers with a script that plays to a victory of team 0
// within a few hundred ticks, through an action of every procedure the game
// runs (see add_scripted_map_actions); its landscape as a local tag of its
// own. Its id, or NONE.
inline constexpr char SAMPLE_SCRIPTED_MAP_NAME[] = "scripted map";
tag build_sample_scripted_map(void);
// The single-player level's map: the scripted map with its soldiers tradable
// in network games and places for a trade to fill (hidden until one does);
// its id, or NONE.
tag build_sample_level_map(const char *name);
// The sample's ground and markers under that name, with the actions the
// procedure adds; its id, or NONE.
tag build_sample_map_with_actions(const char *name, bool (*add_actions)(void));
// The identifiers of the open map's markers of a type (of one palette entry,
// or of any when NONE), in marker order: what a sample script names.
std::vector<int16_t> sample_marker_identifiers(int16_t type, int16_t palette_index);
// One action of a sample script, triggered at once when active.
struct sample_action
{
	const char *name;
	tag type;
	uint32_t flags;
	int16_t deactivation_mode;
};
// Adds the actions to the open map in order, each index and identifier
// written; false when one could not be made.
bool add_sample_actions(const sample_action *actions, int32_t count, int16_t *indices, int16_t *identifiers);
// Sets the action's own parameter of that name to the elements; false when
// they do not fit.
bool set_sample_action_parameter(int16_t index, const char *field, int16_t type, int32_t count, const void *elements);
template <typename T> bool set_sample_action_elements(int16_t index, const char *field, int16_t type, const T &values)
{
	return set_sample_action_parameter(index, field, type, int32_t(std::size(values)), std::data(values));
}
// The same ground with a script that starts the world's effects when its
// action "start the world effects" is activated (tools/sample_effects_map.cpp).
inline constexpr char SAMPLE_EFFECTS_MAP_NAME[] = "scripted effects";
inline constexpr char SAMPLE_EFFECTS_START_ACTION_NAME[] = "start the world effects";
tag build_sample_effects_map(void);
// A map whose script runs the unit procedures of pursuit, suicide, surround,
// enemy proximity, tests, unit changes, random movement and a teleport gate,
// to team 0's victory within a few hundred ticks (tools/sample_pursuits_map).
// The tutorial the main menu's Tutorial starts (the map id the front end
// names): two lessons, the overhead map and a move order, then the tutorial is
// won (tools/sample_tutorial_map.cpp).
inline constexpr char SAMPLE_TUTORIAL_MAP_NAME[] = "vt00";
tag build_sample_tutorial_map(void);
inline constexpr char SAMPLE_PURSUITS_MAP_NAME[] = "scripted pursuits";
tag build_sample_pursuits_map(void);
// The pursuits map's script with the hunting and escorting procedures beside
// it (a lone hunter, a skirmisher, an attack, a rout, a follower, a wanderer
// and a leader), to team 0's victory within a few hundred ticks
// (tools/sample_hunters_map).
inline constexpr char SAMPLE_HUNTERS_MAP_NAME[] = "scripted hunters";
tag build_sample_hunters_map(void);
// A map whose two scripted armies (platoons with their squads, a melee group
// and a legion) meet and fight until the archers are gone, for team 0's
// victory (tools/sample_battle_map), with the battle's unit types.
inline constexpr char SAMPLE_BATTLE_MAP_NAME[] = "scripted battle";
tag build_sample_battle_map(void);
// A map of units x units (32 cells each) of the sample's hills repeated,
// with some water, a one-tile landscape of its own id and the sample water,
// as local tags; the store must be open. Its id, or NONE.
tag build_sample_hills_map(const char *name, int16_t units);

// Unit markers -------------------------------------------------------------------

// Beside the warrior (palette 0, team 0) at cell (40, 40) and the archer
// (palette 1, team 1) at cell (80, 90), these unit markers, facing their way.
struct sample_unit_placement
{
	int16_t palette_index;
	int32_t x, y; // world units
	angle facing;
};
inline constexpr sample_unit_placement sample_unit_placements[] = {
	{0, 512 * 42 + 128, 512 * 40 + 300, 0x1000},
	{0, 512 * 44 + 256, 512 * 41 + 100, 0x2000},
	{0, 512 * 41 + 400, 512 * 44 + 64, 0xC000},
	{1, 512 * 82 + 100, 512 * 88 + 256, 0x8000},
	{1, 512 * 78 + 300, 512 * 92 + 420, 0x6000},
};

// Sample objects ------------------------------------------------------------------

// The sample sprite's collection and its object physics as local tags named
// SAMPLE_SPRITE_COLLECTION_NAME, for stores built without the sample
// archives; false on failure.
bool write_sample_sprite_tags(void);
// Local effects over the sample sprite, as local tags: the sprite's tags, a
// collection reference of it, and the local projectile group "sample sparks"
// ('lpgr', sparks thrown up that fall back and fade, by the linear 'phys' of
// the same name). False on failure.
#define SAMPLE_LOCAL_EFFECT_NAME "sample sparks"
// The sample map's weather: "sample rain" ('part'), drops of the sample
// sprite that splash as sample sparks where they land on water.
#define SAMPLE_PARTICLE_SYSTEM_NAME "sample rain"
// World effects of the sample sprite no map uses on its own (the headless
// host starts them): "sample bolt" ('ligh', striking with damage and scorch
// decals) and "sample wave" ('meef', a shock wave of radius 4,096).
#define SAMPLE_LIGHTNING_NAME "sample bolt"
#define SAMPLE_MESH_EFFECT_NAME "sample wave"
bool write_sample_local_effect_tags(void);
particle_system_definition make_sample_particle_system(void);
local_physics_definition make_sample_local_physics(void);
local_projectile_group_definition make_sample_local_projectile_group(void);

// Loads the sample sprite's collection and object definition into the open
// map; false when either can't be loaded.
bool load_sample_sprite(int16_t *collection, int16_t *definition);
// Loads the sample sprite into the open map and places `count` walking
// objects of it standing on the ground in a widening fan ahead of `origin`
// (rows of 40 from 4,096 units out, 200 apart), where the observer's view
// from there, facing that way and looking down as it starts, sees them. The number placed.
int32_t place_sample_objects(const world_point3d *origin, angle facing, int32_t count);
