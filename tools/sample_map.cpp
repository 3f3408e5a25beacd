/*
 * Builds sample maps from code: it writes the tags a map refers to, creates and opens the mesh,
 * shapes ground, water and markers from a repeatable noise function, adds map actions, then saves
 * and closes. Four builders pass through build_shaped_sample_map and differ in name and action
 * step; build_sample_hills_map has a shorter path of its own. The shaping and action steps work on
 * the one open mesh held by the engine's modules, so they belong between open_sample_map and
 * close_sample_map. Tags refer to each other by ids derived from their names, and shared helper
 * tags are written where the store lacks them.
 */
#include "sample_map.h"

#include "sample_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cseries/byte_swapping.h"
#include "engine/graphics/collection_references.h"
#include "engine/data/definitions.h"
#include "engine/map/connectors.h"
#include "engine/map/markers.h"
#include "engine/map/mesh_lighting.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/map/mesh_lod.h"
#include "engine/map/model_definitions.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "engine/graphics/shapes.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/world_effects/scenery.h"
#include "map_actions/map_actions.h"
#include "tag_files/tag_files.h"

namespace
{
// A hash of a lattice point to 0..65535, the same on every machine.
uint32_t lattice_value(int32_t x, int32_t y, uint32_t seed)
{
	// Unsigned arithmetic wraps at 32 bits by definition, which is what keeps the result equal on
	// every machine. The shifts fold high bits down so that the low 16 bits kept at the end depend
	// on the whole product.
	uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
	h ^= h >> 13;
	h *= 0x5BD1E995u;
	h ^= h >> 15;
	return h & 0xFFFF;
}

// Value noise of one octave: lattice values every `spacing` cells, blended
// with a smooth step; -32768..32767 scaled to the amplitude.
int32_t noise_octave(int32_t x, int32_t y, int32_t spacing, int32_t amplitude, uint32_t seed)
{
	// The lattice cell and the place within it, in 256ths. For x = 37 and spacing 32, lx is 1 and
	// fx is 5 * 256 / 32 = 40. Coordinates are expected to be zero or more, since C++ division
	// rounds toward zero and would give a negative remainder.
	int32_t lx = x / spacing, ly = y / spacing;
	int32_t fx = (x % spacing) * 256 / spacing, fy = (y % spacing) * 256 / spacing;
	// Smooth step on 0..256: 3t^2 - 2t^3.
	auto smooth = [](int32_t t) { return (t * t * (768 - 2 * t)) >> 16; };
	// The ends and the middle keep their place (0 gives 0, 128 gives 128) while 40 is pulled down
	// to 16, so the slope flattens at each lattice point and neighbouring cells join without a
	// crease.
	int32_t sx = smooth(fx), sy = smooth(fy);
	// Corners at lx + 1 and ly + 1 are the near corners of the next lattice cell, so both cells
	// blend toward the same values along their common edge.
	int32_t v00 = int32_t(lattice_value(lx, ly, seed)), v10 = int32_t(lattice_value(lx + 1, ly, seed));
	int32_t v01 = int32_t(lattice_value(lx, ly + 1, seed)), v11 = int32_t(lattice_value(lx + 1, ly + 1, seed));
	// Blend along x on both edges first, then along y between the two results. The products stay
	// below 65536 * 256, well inside 32 bits.
	int32_t top = v00 + (((v10 - v00) * sx) >> 8);
	int32_t bottom = v01 + (((v11 - v01) * sx) >> 8);
	int32_t value = top + (((bottom - top) * sy) >> 8); // 0..65535
	// Centres the value on zero before scaling: with amplitude 1400, a value of 0 gives -1400,
	// 32768 gives 0 and 49152 gives 700.
	return (value - 32768) * amplitude / 32768;
}

// A marker with every field cleared except those given. The z stays 0, so the caller has to look
// up the ground height, and the identifier stays 0 until assign_marker_identifiers is called on
// the stored markers. The palette index counts only entries of the marker's own type, not places
// in the whole palette.
marker_data sample_marker(int16_t type, int16_t palette_index, int32_t x, int32_t y)
{
	marker_data marker;
	std::memset(&marker, 0, sizeof(marker));
	marker.type = type;
	marker.palette_index = palette_index;
	marker.location = {x, y, 0};
	marker.object_index = marker.object_identifier = int16_t(NONE);
	return marker;
}

// A palette entry that names its definition by tag id; a null name gives NONE, as the observer
// entry needs. The definition index starts as NONE because nothing is loaded yet when the entry is
// made.
marker_palette_entry sample_palette_entry(int16_t type, const char *definition_name, int16_t team_index)
{
	marker_palette_entry entry;
	std::memset(&entry, 0, sizeof(entry));
	entry.type = type;
	entry.definition_tag = definition_name ? subgroup_tag_from_name(definition_name) : tag(NONE);
	entry.team_index = team_index;
	entry.definition_index = int16_t(NONE);
	return entry;
}

// A local tag holding the bytes; its id, or NONE.
tag write_local_tag(tag group_tag, const char *name, int16_t version, const void *data, int32_t size)
{
	tag_index index = tag_file_create(group_tag, name, version);
	// A failed create and a failed write give the same answer, so callers need only compare with
	// tag(NONE).
	if (index == NONE || !tag_file_write(&index, 0, size, data)) return tag(NONE);
	return tag_file_get_subgroup_tag(index);
}

// Upright: the geometry's z axis up.
constexpr int16_t UPRIGHT_ELEVATION = -0x4000;

// Where one hut stands, relative to the map's centre so that it follows the map's size. Offsets
// are in world units, 512 to a cell.
struct sample_model_placement
{
	int32_t dx, dy; // from the map's centre
	angle facing;
	// Kept at 16 bits because its bytes are copied as they are into the marker's user data.
	int16_t permutation;
};

// The first hut stands 2037 units, almost four cells, east of the centre and 839 units to the
// side. The added 37 and 61 are what keep the huts off the cell grid.
const sample_model_placement sample_hut_placements[] = {
	{2000 + 37, -900 + 61, 0x4000, 0}, {2600 + 37, 400 + 61, 0x0000, 1}, {3300 + 37, -200 + 61, 0xA000, 0}};

// Turns a definition into the bytes a tag stores. The swap works in place, so it is done on a copy
// and the caller's definition stays in the machine's own order.
std::vector<uint8_t> write_scenery_definition_tag_data(const scenery_definition &definition)
{
	scenery_definition stored = definition;
	byte_swap_data("sample scenery definition", &stored, sizeof(stored), 1, scenery_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

// The editor's placeholder art ('plac', one standing blob per marker kind)
// and physics ('basc'); the oak's art and the blob's colours for scenery, and
// the scenery kinds the sample map's palette names, blocking the cells they
// stand on.
bool write_sample_placeholders_and_scenery(void)
{
	// Each tag is written only when its id is not found in its group. That makes the function
	// repeatable: write_sample_map_models reaches it twice, once directly and once through
	// write_sample_projectiles.
	auto missing = [](tag group_tag, const char *name)
	{ return tag_file_find(group_tag, subgroup_tag_from_name(name)) == NONE; };
	// The sprite's collection and physics come first, because the scenery below refers to both by
	// id.
	if (!write_sample_sprite_tags()) return false;
	if (missing(COLLECTION_GROUP_TAG, "plac"))
	{
		sample_collection art = make_sample_sprite_collection();
		// Copied out before the assignment below, which replaces the very list this sequence lives
		// in.
		sample_collection_sequence still = art.sequences[0];
		art.sequences = {still, still, still, still};
		std::vector<uint8_t> data = write_collection_tag_data(art);
		// A sample_tag only points at the bytes, so the vector must stay alive until the write has
		// returned.
		const sample_tag placeholder = {COLLECTION_GROUP_TAG, "plac", data.data(), int32_t(data.size()), int16_t(NONE)};
		if (write_sample_local_tag(&placeholder) == NONE) return false;
	}
	if (missing(OBJECT_DEFINITION_GROUP_TAG, "basc"))
	{
		std::vector<uint8_t> data = write_object_definition_tag_data(make_sample_object_definition());
		const sample_tag physics = {
			OBJECT_DEFINITION_GROUP_TAG, "basc", data.data(), int32_t(data.size()), int16_t(NONE)};
		if (write_sample_local_tag(&physics) == NONE) return false;
	}
	// One name, and so one id, serves in three tag groups: the sprite's collection, the reference
	// to its colours and its physics. The group tag beside the id tells them apart.
	const tag blob = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	if (missing(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME))
	{
		// The braces clear the remaining fields, so the reference holds nothing but the
		// collection's id and a single permutation.
		collection_reference_definition colors = {};
		colors.collection_tag = blob;
		colors.permutation_count = 1;
		std::vector<uint8_t> data = write_collection_reference_tag_data(colors);
		const sample_tag reference = {COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME, data.data(),
			int32_t(data.size()), int16_t(NONE)};
		if (write_sample_local_tag(&reference) == NONE) return false;
	}
	// The oak trees' own art: a trunk and a crown, drawn in their own colours.
	const tag oak = subgroup_tag_from_name(SAMPLE_TREE_NAME);
	if (missing(COLLECTION_GROUP_TAG, SAMPLE_TREE_NAME))
	{
		std::vector<uint8_t> data = write_collection_tag_data(make_sample_tree_collection());
		const sample_tag art = {
			COLLECTION_GROUP_TAG, SAMPLE_TREE_NAME, data.data(), int32_t(data.size()), int16_t(NONE)};
		if (write_sample_local_tag(&art) == NONE) return false;
	}
	if (missing(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_TREE_NAME))
	{
		collection_reference_definition colors = {};
		colors.collection_tag = oak;
		colors.permutation_count = 1;
		std::vector<uint8_t> data = write_collection_reference_tag_data(colors);
		const sample_tag reference = {
			COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_TREE_NAME, data.data(), int32_t(data.size()), int16_t(NONE)};
		if (write_sample_local_tag(&reference) == NONE) return false;
	}
	const struct
	{
		// The name doubles as the key: the map's palette entries find the scenery through the id
		// derived from it, so a change here must be made in shape_sample_map too.
		const char *name;
		uint32_t flags;
		// The id of a collection reference. It equals the id of the collection it points at, since
		// both tags are written under one name.
		tag art;
	} kinds[] = {{"oak tree", _scenery_blocks_cells_flag, oak},
		{"boulder", _scenery_blocks_cells_flag | _scenery_random_facing_flag, blob},
		{SAMPLE_ANIMATED_SCENERY_NAME, _scenery_is_animated_flag | _scenery_blocks_cells_flag, blob}};
	for (const auto &kind : kinds)
	{
		// A kind already in the store is left as it is, even where its contents differ from this
		// table.
		if (!missing(SCENERY_DEFINITION_GROUP_TAG, kind.name)) continue;
		scenery_definition definition = {};
		definition.flags = kind.flags;
		definition.collection_reference_tag = kind.art;
		definition.object_definition_tag = blob;
		// Clearing the definition sets these tags to 0, so the ones that refer to nothing have to
		// be set to NONE by hand.
		definition.projectile_tag = tag(NONE);
		definition.projectile_group_tags[0] = definition.projectile_group_tags[1] = tag(NONE);
		definition.unused_32[0] = definition.unused_32[1] = tag(NONE);
		// The banner waves with the sprite's walking sequence.
		definition.intact_sequence = (kind.flags & _scenery_is_animated_flag) ? 1 : 0;
		// NONE because no sequence shows a destroyed state.
		definition.destroyed_sequence = int16_t(NONE);
		std::vector<uint8_t> data = write_scenery_definition_tag_data(definition);
		if (write_local_tag(SCENERY_DEFINITION_GROUP_TAG, kind.name, SCENERY_DEFINITION_VERSION, data.data(),
				int32_t(data.size())) == tag(NONE))
			return false;
	}
	return true;
}

// Does the work for the public write_projectile_definition_tag_data, which forwards here. As with
// scenery, the swap is done on a copy.
std::vector<uint8_t> write_projectile_definition_tag_data_in_namespace(const projectile_definition &definition)
{
	projectile_definition stored = definition;
	byte_swap_data("sample projectile definition", &stored, sizeof(stored), 1, projectile_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

std::vector<uint8_t> write_projectile_group_definition_tag_data_in_namespace(
	const projectile_group_definition &definition)
{
	projectile_group_definition stored = definition;
	byte_swap_data(
		"sample projectile group definition", &stored, sizeof(stored), 1, projectile_group_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

// The hut, the fence, the beacon and the light, as local tags where the
// store lacks them.
bool write_sample_map_models(void)
{
	// The three writers run from left to right and stop at the first failure. The projectiles and
	// local effects use the sprite's tags, and both of their writers ask for those tags again
	// themselves, so each can also be called alone.
	if (!write_sample_placeholders_and_scenery() || !write_sample_projectiles() || !write_sample_local_effect_tags())
		return false;
	auto missing = [](tag group_tag, const char *name)
	{ return tag_file_find(group_tag, subgroup_tag_from_name(name)) == NONE; };
	// The find is tested first, so a hut already in the store is not written again; only a failed
	// write ends the function.
	if (missing(MODEL_DEFINITION_GROUP_TAG, SAMPLE_HUT_NAME) && write_sample_hut() == tag(NONE)) return false;
	if (missing(CONNECTOR_DEFINITION_GROUP_TAG, SAMPLE_FENCE_NAME) && write_sample_fence() == tag(NONE)) return false;
	if (missing(MODEL_ANIMATION_DEFINITION_GROUP_TAG, SAMPLE_ANIMATION_NAME))
	{
		// The beacon is made from the hut's id, which is why the hut is dealt with above. The
		// shadow maps are computed from the finished animation and stored in the same tag.
		model_animation_definition beacon = make_sample_model_animation(subgroup_tag_from_name(SAMPLE_HUT_NAME), 4);
		std::vector<uint8_t> data =
			write_model_animation_tag_data(beacon, make_sample_model_animation_shadow_maps(beacon));
		if (write_local_tag(MODEL_ANIMATION_DEFINITION_GROUP_TAG, SAMPLE_ANIMATION_NAME,
				MODEL_ANIMATION_DEFINITION_VERSION, data.data(), int32_t(data.size())) == tag(NONE))
			return false;
	}
	if (missing(MESH_LIGHTING_GROUP_TAG, SAMPLE_LIGHTING_NAME))
	{
		// The default lighting is stored unchanged, so that the map's header has a lighting tag to
		// name.
		std::vector<uint8_t> data = write_mesh_lighting_tag_data(*get_default_mesh_lighting_data());
		if (write_local_tag(MESH_LIGHTING_GROUP_TAG, SAMPLE_LIGHTING_NAME, MESH_LIGHTING_VERSION, data.data(),
				int32_t(data.size())) == tag(NONE))
			return false;
	}
	return true;
}

// A few map actions: a wait watching two points by the lake, an action that
// keeps team 3 out of netgame type 2, and one that links to the wait.
bool add_sample_map_actions(void)
{
	// All three actions are made before any is filled in, so running out of actions is noticed in
	// one place.
	int16_t wait = new_map_action(int16_t(NONE));
	int16_t teams = new_map_action(int16_t(NONE));
	int16_t follow = new_map_action(int16_t(NONE));
	if (wait == NONE || teams == NONE || follow == NONE) return false;
	set_map_action_type(wait, four_cc("wait"));
	set_map_action_trigger_time(wait, 45, 15);
	get_map_action(wait)->flags = _map_action_initially_active_flag;
	get_map_action(wait)->deactivation_mode = _deactivate_on_successful_execution;
	const int32_t count = 3;
	// World points at 512 units to a cell: cell (20, 30) is (10240, 15360) and cell (24, 31) is
	// (12288, 15872).
	const world_point2d points[] = {{20 * 512, 30 * 512}, {24 * 512, 31 * 512}};
	set_map_action_type(teams, four_cc("prta"));
	get_map_action(teams)->deactivation_mode = _deactivate_never;
	const int32_t excluded[] = {2, 3};
	get_map_action(follow)->indent = 1;
	// Actions refer to each other by identifier, while the setters take the index. The two must
	// not be mixed, though both are int16_t.
	int16_t wait_identifier = get_map_action_identifier(wait);
	// The chain stops at the first parameter that cannot be set, and the false it returns keeps
	// build_shaped_sample_map from writing the map.
	return set_map_action_name(wait, "watch the lake") &&
		set_map_action_parameter(wait, four_cc("coun"), _parameter_integer, 1, &count) &&
		set_map_action_parameter(wait, four_cc("wher"), _parameter_world_point2d, 2, points) &&
		set_map_action_name(teams, "no team 3 in netgame 2") &&
		set_map_action_parameter(teams, four_cc("tea1"), _parameter_integer, 2, excluded) &&
		set_map_action_name(follow, "after the watch") &&
		set_map_action_parameter(follow, MAP_ACTION_LINK_FIELD, _parameter_action_identifier, 1, &wait_identifier);
}

// The scripted map's actions, each of a procedure the game runs (with the
// ambient kinds' actions its wildlife makes as the game begins). The game
// opens with "start", which sets things going: the warriors (team 0) are
// released one by one to a general command that has them stand their ground,
// a tutorial test watches for the overhead map, a search finds the stone by
// the lake, a geometry filter sorts the warriors over the whole map, a munger
// activates the filter's receiver, and a lock triggers its four keys every 32
// ticks. The keys are
// condition tests: the scoring rule and patch level, the clock running (a
// time limit of any length a game may have), two teams of players, and (a
// prerequisite) the warriors' release done. When
// all four hold, the lock's transition for four keys declares team 0's victory.
const sample_action scripted_actions[] = {
	{"start", four_cc("acto"), _map_action_initially_active_flag | _map_action_no_initial_delay_flag,
		_deactivate_on_successful_execution},
	{"release the warriors", four_cc("stag"), 0, _deactivate_on_successful_execution},
	{"warriors released stand", four_cc("gcmd"), 0, _deactivate_on_execution},
	{"watch for the overhead map", four_cc("tute"), 0, _deactivate_on_execution},
	{"the script's lock", four_cc("lock"), 0, _deactivate_never},
	{"scoring rule", four_cc("scte"), 0, _deactivate_never},
	{"clock", four_cc("gste"), 0, _deactivate_never},
	{"two teams", four_cc("pcte"), 0, _deactivate_never},
	{"release done", four_cc("scte"), 0, _deactivate_never},
	{"light wins", four_cc("vict"), 0, _deactivate_on_execution},
	{"stones by the lake", four_cc("fipr"), 0, _deactivate_on_execution},
	{"warriors on the map", four_cc("geof"), 0, _deactivate_on_execution},
	{"filtered", four_cc("null"), 0, _deactivate_on_trigger},
	{"wake the filtered", four_cc("mung"), 0, _deactivate_on_execution},
};
// Names for the rows of scripted_actions, in the same order. The values index both the table and
// the index and id arrays filled from it, so a new row needs its enumerator at the same place.
enum scripted_action_index
{
	_start,
	_release,
	_released,
	_tutorial,
	_lock,
	_scoring_rule_key,
	_clock_key,
	_teams_key,
	_release_done_key,
	_victory,
	_stones,
	_filter,
	_filtered,
	_munger,
	NUMBER_OF_SCRIPTED_ACTIONS
};
// This catches a missing row or enumerator, but not two that have changed places; the order has to
// be kept by hand.
static_assert(number_of_elements(scripted_actions) == NUMBER_OF_SCRIPTED_ACTIONS);

// The wildlife of the scripted map: of each ambient kind a pair, away from the
// soldiers. A unit is made for a team (the palette entry's); these are the
// dark's. Their markers make their kinds' actions.
bool add_scripted_map_wildlife(void)
{
	int32_t palette_count, marker_count;
	// The setters further down take whole lists, so the existing entries and markers are copied,
	// extended and handed back. Passing only the new ones would drop the rest.
	const marker_palette_entry *palette = get_mesh_marker_palette(&palette_count);
	const marker_data *markers = get_mesh_markers(&marker_count);
	std::vector<marker_palette_entry> entries(palette, palette + palette_count);
	std::vector<marker_data> placed(markers, markers + marker_count);
	int16_t unit_entries = 0;
	// Counts the unit entries already present, because a unit marker's palette index counts units
	// only. With the warrior and the archer there the count is 2, so the first ambient kind gets
	// index 2 and the next one 3.
	for (const marker_palette_entry &entry : entries) unit_entries += entry.type == _marker_unit;
	for (int16_t kind = 0; kind < NUMBER_OF_SAMPLE_AMBIENT_UNITS; ++kind)
	{
		entries.push_back(sample_palette_entry(_marker_unit, sample_ambient_units[kind].name, 1));
		for (int32_t pair = 0; pair < 2; ++pair)
		{
			// Each kind moves four cells along x and 100 units along y. Kind 0 stands at (49152,
			// 20480) and (49352, 22016), kind 1 starts at (51200, 20580).
			marker_data marker = sample_marker(_marker_unit, int16_t(unit_entries + kind),
				512 * (96 + 4 * kind) + 200 * pair, 512 * (40 + 3 * pair) + 100 * kind);
			world_point2d point = {marker.location.x, marker.location.y};
			// The ground must be shaped by now, since the height is read from the open mesh.
			marker.location.z = get_mesh_point_height(&point, _mesh_height_surface);
			placed.push_back(marker);
		}
	}
	if (!set_mesh_marker_palette(entries.data(), int32_t(entries.size())) ||
		!set_mesh_markers(placed.data(), int32_t(placed.size())))
		return false;
	// Has to follow set_mesh_markers: it works on the stored markers, and add_scripted_map_actions
	// reads the identifiers next.
	assign_marker_identifiers();
	return true;
}

bool add_scripted_map_actions(void)
{
	// The wildlife goes first because it replaces the marker list and has identifiers assigned;
	// the warriors' identifiers below are read from the final list.
	if (!add_scripted_map_wildlife()) return false;
	// Two handles for each action: the index to set its parameters with, the identifier for other
	// actions to refer to it.
	int16_t index[NUMBER_OF_SCRIPTED_ACTIONS], id[NUMBER_OF_SCRIPTED_ACTIONS];
	if (!add_sample_actions(scripted_actions, NUMBER_OF_SCRIPTED_ACTIONS, index, id)) return false;
	// Takes an array or a vector and derives the element count from it, so a list below can grow
	// without a count to keep in step. The element type must still fit the parameter type named
	// beside it.
	auto set = [&](int action, const char *field, int16_t type, const auto &values)
	{
		return set_map_action_parameter(
			index[action], string_to_tag(field), type, int16_t(std::size(values)), std::data(values));
	};
	// A flag carries no elements; setting the parameter at all is what turns it on.
	auto set_flag = [&](int action, const char *field)
	{ return set_map_action_parameter(index[action], string_to_tag(field), _parameter_flag, 0, nullptr); };

	// Unit palette index 0 is the warrior entry of shape_sample_map, so this gathers every warrior
	// marker, those of sample_unit_placements included.
	const std::vector<int16_t> warriors = sample_marker_identifiers(_marker_unit, 0);
	// Six actions are started directly. The other seven are reached through them: the stand order
	// by the release, the four keys and the victory by the lock, and the receiver by the filter
	// and the munger.
	const int16_t started[] = {id[_release], id[_tutorial], id[_lock], id[_stones], id[_filter], id[_munger]};
	// Fixed point with 16 bits of fraction: 4 << 16 = 262144 stands for 4.0.
	const int32_t four_seconds[] = {4 << 16};
	const int16_t receiver[] = {id[_released]};
	// A field name is passed as its four-character code, widened to 32 bits like the other integer
	// elements.
	const int32_t unit_list[] = {int32_t(four_cc("subj"))};
	const int32_t overhead_map_case[] = {50};
	const int16_t keys[] = {id[_scoring_rule_key], id[_clock_key], id[_teams_key], id[_release_done_key]};
	const int16_t all_keys_on[] = {id[_victory]};
	const int32_t scoring_rules[] = {0, 1, 2};
	const int32_t patch_level[] = {2};
	// At most this many seconds of the time limit left: the longest limit a
	// game may be given (90 minutes), so the key holds from the start of any
	// timed game and the limit the host chose does not move the end.
	const int32_t longest_time_limit[] = {90 * 60};
	const int32_t two[] = {2}, none[] = {0};
	const int16_t released[] = {id[_release]};
	const int32_t stand_ground[] = {4}; // the general command's type
	// This must match the place of the stone marker in shape_sample_map, (51812, 11564). If the
	// stone is moved more than the four-cell radius, 2048 units, the search no longer covers it.
	const world_point2d lake_shore[] = {{512 * 101 + 100, 512 * 22 + 300}}; // the sample stone
	const int32_t four_cells[] = {4 * 512};
	const int32_t stone[] = {int32_t(subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME))};
	const int16_t filtered[] = {id[_filtered]};
	// Without warriors the release and the filter would have no subject, so an empty list fails
	// the build before any parameter is set.
	return !warriors.empty() && set(_start, "acti", _parameter_action_identifier, started) &&
		set(_release, "subj", _parameter_monster_identifier, warriors) &&
		set(_release, "time", _parameter_fixed, four_seconds) && set_flag(_release, "dist") &&
		set(_release, "resu", _parameter_action_identifier, receiver) &&
		set(_release, "type", _parameter_field_name, unit_list) &&
		set(_tutorial, "case", _parameter_integer, overhead_map_case) &&
		set(_lock, "keys", _parameter_action_identifier, keys) &&
		set(_lock, "4", _parameter_action_identifier, all_keys_on) &&
		set(_scoring_rule_key, "type", _parameter_integer, scoring_rules) &&
		set(_scoring_rule_key, "patc", _parameter_integer, patch_level) && set_flag(_clock_key, "plan") &&
		set(_clock_key, "time", _parameter_integer, longest_time_limit) &&
		set(_teams_key, "tc_=", _parameter_integer, two) && set(_teams_key, "pc_>", _parameter_integer, none) &&
		set(_release_done_key, "prer", _parameter_action_identifier, released) && set_flag(_victory, "ligh") &&
		set_flag(_victory, "noce") && set(_released, "type", _parameter_integer, stand_ground) &&
		set(_stones, "cent", _parameter_world_point2d, lake_shore) &&
		set(_stones, "radi", _parameter_world_distance, four_cells) &&
		set(_stones, "type", _parameter_field_name, stone) &&
		set(_filter, "subj", _parameter_monster_identifier, warriors) && set_flag(_filter, "_map") &&
		set(_filter, "resu", _parameter_action_identifier, filtered) &&
		set(_munger, "aact", _parameter_action_identifier, filtered);
}

// The level's soldiers as the captains of a network game trade them, in every
// netgame type: the light's warriors and the dark's archers, and for each side
// two places for the other side's kind (the light's archers, the dark's
// warriors), hidden until a trade fills them. Hidden places make no unit, so
// a game without trading plays as before.
bool add_tradable_level_units(void)
{
	// One bit for each netgame type: with three types it would be (1 << 3) - 1 = 7, all three bits
	// set. The shift needs fewer than 32 types.
	constexpr uint32_t every_net_game_type = (uint32_t(1) << NUMBER_OF_NET_GAME_TYPES) - 1;
	constexpr int16_t soldier_entries = 2; // the first unit entries; the wildlife follows
	int32_t palette_count, marker_count;
	const marker_palette_entry *palette = get_mesh_marker_palette(&palette_count);
	const marker_data *markers = get_mesh_markers(&marker_count);
	std::vector<marker_palette_entry> entries(palette, palette + palette_count);
	std::vector<marker_data> placed(markers, markers + marker_count);
	int16_t unit_entries = 0;
	for (marker_palette_entry &entry : entries)
	{
		// The count goes up only for unit entries, but for all of them, also those past the first
		// two. The loop thus marks just the soldiers and still ends with the total that the new
		// entries' indices start from.
		if (entry.type != _marker_unit || unit_entries++ >= soldier_entries) continue;
		entry.flags |= _unit_palette_tradable_flag;
		set_unit_palette_entry_game_type_mask(&entry, every_net_game_type);
	}
	const struct
	{
		// Both the unit's name for the palette entry and, with the team, the whole difference
		// between the two spare entries.
		const char *kind;
		int16_t team;
		// World position of the first place; the second lies 400 units further along x.
		int32_t x, y;
	} spare_places[] = {{"archer", 0, 512 * 38, 512 * 43}, {"warrior", 1, 512 * 84, 512 * 91}};
	for (const auto &spare : spare_places)
	{
		marker_palette_entry entry = sample_palette_entry(_marker_unit, spare.kind, spare.team);
		entry.flags = _unit_palette_tradable_flag;
		set_unit_palette_entry_game_type_mask(&entry, every_net_game_type);
		entries.push_back(entry);
		for (int32_t n = 0; n < 2; ++n)
		{
			// The entry was just added at the end, so the number of unit entries before it is its
			// index. Both markers use that index, which is why the count is raised only after the
			// inner loop.
			marker_data marker = sample_marker(_marker_unit, unit_entries, spare.x + 400 * n, spare.y);
			marker.flags |= _unit_marker_hidden_flag;
			world_point2d point = {marker.location.x, marker.location.y};
			marker.location.z = get_mesh_point_height(&point, _mesh_height_surface);
			// New markers go to the end of the list, so the existing ones keep their order.
			placed.push_back(marker);
		}
		unit_entries += 1;
	}
	if (!set_mesh_marker_palette(entries.data(), int32_t(entries.size())) ||
		!set_mesh_markers(placed.data(), int32_t(placed.size())))
		return false;
	assign_marker_identifiers();
	return true;
}

// The level opens on the player's army: the light's observer marker stands
// west of the warriors, looking east at them (the way the map's own marker
// looks, so the overhead map's clicks keep their view).
bool aim_level_observer_at_the_warriors(void)
{
	// World units: the observer ends up at x = 21900 - 7000 = 14900, level with the warriors in y.
	// These constants are not derived from sample_unit_placements, so moving the army means
	// changing them here as well.
	constexpr int32_t warriors_x = 21900, warriors_y = 21500, distance = 7000;
	int32_t marker_count;
	const marker_data *markers = get_mesh_markers(&marker_count);
	std::vector<marker_data> placed(markers, markers + marker_count);
	for (marker_data &marker : placed)
	{
		// Each observer marker is moved; shape_sample_map places a single one.
		if (marker.type != _marker_observer) continue;
		marker.location.x = warriors_x - distance;
		marker.location.y = warriors_y;
		world_point2d point = {marker.location.x, marker.location.y};
		marker.location.z = get_mesh_point_height(&point, _mesh_height_surface);
		// Facing 0 looks along growing x, which here is from the observer toward the warriors.
		marker.placement[0] = 0;
	}
	// No identifiers are assigned again, because the list keeps its length and order and only
	// positions change.
	return set_mesh_markers(placed.data(), int32_t(placed.size()));
}

// The action step of the level map, run on the open mesh. The trades come after the wildlife,
// whose palette entries they have to count past, and the first failure ends the chain.
bool add_level_actions_and_trades(void)
{
	return add_scripted_map_actions() && add_tradable_level_units() && aim_level_observer_at_the_warriors();
}

// Heights, terrain, water and markers on the open new map.
bool shape_sample_map(void)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	for (int32_t y = 0; y < height; ++y)
	{
		for (int32_t x = 0; x < width; ++x)
		{
			mesh_cell *cell = get_mesh_cell(x, y);
			// Height comes first because the terrain type is derived from it.
			cell->height = sample_map_height(x, y);
			int16_t terrain = sample_map_terrain_type(cell->height);
			// The type is written into both four-bit fields of the flags, and the other flags are
			// kept. The shift binds before the bitwise or, so a type of 3 gives 0x33.
			cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | terrain << 4 | terrain);
		}
	}
	// Water over every cell whose ground dips below the water level at one
	// of its corners.
	for (int32_t y = 0; y < height; ++y)
	{
		for (int32_t x = 0; x < width; ++x)
		{
			bool wet = false;
			// Corners beyond the map's edge are skipped, so a cell in the last column or row is
			// judged by the corners that remain. The heights come from the function again and
			// equal those stored above.
			for (int32_t dy = 0; dy < 2; ++dy)
				for (int32_t dx = 0; dx < 2; ++dx)
					wet |=
						x + dx < width && y + dy < height && sample_map_height(x + dx, y + dy) < SAMPLE_MAP_WATER_LEVEL;
			mesh_cell *cell = get_mesh_cell(x, y);
			// Each cell gets the water level; the flags set below are what mark the wet ones.
			cell->media_height = SAMPLE_MAP_WATER_LEVEL;
			if (wet) cell->flags |= _mesh_cell_media_flags;
		}
	}
	// The cells were changed through raw pointers, so the whole map is passed on in one call
	// before any ground height is asked for below.
	update_mesh_cells(0, 0, width, height);

	// Markers point into this list by counting entries of their own type: among the scenery the
	// oak is 0, the boulder 1 and the banner 2; among the units the warrior is 0 and the archer 1.
	// Reordering entries of one type therefore changes what markers show, and
	// add_tradable_level_units relies on the two soldiers being the first units.
	const marker_palette_entry palette[] = {
		sample_palette_entry(_marker_observer, nullptr, 0),
		sample_palette_entry(_marker_scenery, "oak tree", int16_t(NONE)),
		sample_palette_entry(_marker_scenery, "boulder", int16_t(NONE)),
		sample_palette_entry(_marker_unit, "warrior", 0),
		sample_palette_entry(_marker_unit, "archer", 1),
		sample_palette_entry(_marker_sound_source, "lake shore", int16_t(NONE)),
		sample_palette_entry(_marker_model, SAMPLE_HUT_NAME, int16_t(NONE)),
		sample_palette_entry(_marker_model_animation, SAMPLE_ANIMATION_NAME, int16_t(NONE)),
		sample_palette_entry(_marker_projectile, SAMPLE_PROJECTILE_NAME, int16_t(NONE)),
		sample_palette_entry(_marker_local_projectile_group, SAMPLE_LOCAL_EFFECT_NAME, int16_t(NONE)),
		sample_palette_entry(_marker_scenery, SAMPLE_ANIMATED_SCENERY_NAME, int16_t(NONE)),
	};
	// The sound source must stay last until its volume has been written, since that step finds it
	// with back().
	std::vector<marker_data> markers = {
		sample_marker(_marker_observer, 0, 512 * width / 2, 512 * height / 2),
		sample_marker(_marker_scenery, 0, 512 * 20 + 256, 512 * 30 + 256),
		sample_marker(_marker_scenery, 0, 512 * 24 + 100, 512 * 33 + 400),
		sample_marker(_marker_scenery, 1, 512 * 90 + 256, 512 * 70 + 256),
		sample_marker(_marker_unit, 0, 512 * 40, 512 * 40),
		sample_marker(_marker_unit, 1, 512 * 80, 512 * 90),
		sample_marker(_marker_sound_source, 0, 512 * 64, 512 * 64),
	};
	// A stone lying on the ground, away from the observer's view.
	markers.insert(markers.end() - 1, sample_marker(_marker_projectile, 0, 512 * 101 + 100, 512 * 22 + 300));
	const int16_t sound_volume = 288; // the Sound Source's one 16-bit field
	// This relies on the stone having been inserted before the last element instead of appended.
	// An append would put the volume into the stone's data.
	std::memcpy(markers.back().user_data, &sound_volume, sizeof(sound_volume));
	// Huts ahead of the observer, upright, facing three ways, in both
	// permutations; off the cell grid, so that they leave the ground's heights
	// as generated. A beacon (a model animation) among them.
	for (const sample_model_placement &hut : sample_hut_placements)
	{
		marker_data marker = sample_marker(_marker_model, 0, 512 * width / 2 + hut.dx, 512 * height / 2 + hut.dy);
		// The first placement value is the facing and the second the elevation, here and for the
		// beacon below.
		marker.placement[0] = int16_t(hut.facing);
		marker.placement[1] = UPRIGHT_ELEVATION;
		// Copied as bytes because user_data is raw storage whose meaning depends on the marker's
		// type; for a model it begins with the permutation.
		std::memcpy(marker.user_data, &hut.permutation, sizeof(hut.permutation));
		markers.push_back(marker);
	}
	marker_data beacon = sample_marker(_marker_model_animation, 0, 512 * width / 2 + 2300, 512 * height / 2 - 700);
	beacon.placement[1] = UPRIGHT_ELEVATION;
	markers.push_back(beacon);
	// Sparks over the beacon, below the observer's opening view.
	markers.push_back(sample_marker(_marker_local_projectile_group, 0, 512 * width / 2 + 2300, 512 * height / 2 - 700));
	// A waving banner behind the observer (the scenery palette's third entry),
	// out of the opening view the frame tests count the sprites of.
	markers.push_back(sample_marker(_marker_scenery, 2, 512 * width / 2 - 1500, 512 * height / 2 + 300));
	// Extra soldiers from the shared table. Their palette indices count within the unit entries
	// above, so the table and the palette have to agree.
	for (const sample_unit_placement &unit : sample_unit_placements)
	{
		marker_data marker = sample_marker(_marker_unit, unit.palette_index, unit.x, unit.y);
		marker.placement[0] = int16_t(unit.facing);
		markers.push_back(marker);
	}
	// One pass sets every z once all positions are final. It needs the shaped cells, as the height
	// is read from the mesh.
	for (marker_data &marker : markers)
	{
		world_point2d point = {marker.location.x, marker.location.y};
		marker.location.z = get_mesh_point_height(&point, _mesh_height_surface);
	}
	if (!set_mesh_marker_palette(palette, int32_t(number_of_elements(palette))) ||
		!set_mesh_markers(markers.data(), int32_t(markers.size())))
		return false;
	// Has to come before the fence, which is tied to its posts by marker identifier.
	assign_marker_identifiers();

	// A fence between the two oak trees, drawn once scenery stands at them.
	mesh_connector fence = {};
	fence.point_count = 2;
	// Read back from the mesh because the identifiers were given to the stored markers; the local
	// vector does not have them.
	int32_t placed_count;
	const marker_data *placed = get_mesh_markers(&placed_count);
	// Takes the first two oaks in list order, matching the point count of 2 set above. Scenery
	// index 0 is the oak entry of the palette.
	for (int32_t i = 0, n = 0; i < placed_count && n < 2; ++i)
		if (placed[i].type == _marker_scenery && placed[i].palette_index == 0)
			fence.marker_identifiers[n++] = placed[i].identifier;
	if (!set_mesh_connectors(&fence, 1)) return false;
	// The header names these tags by id only. They are in the store already, since
	// build_shaped_sample_map calls write_sample_map_models before it opens the map.
	mesh_header *header = get_mesh_header();
	header->connector_definition_tag = subgroup_tag_from_name(SAMPLE_FENCE_NAME);
	header->particle_system_tag = subgroup_tag_from_name(SAMPLE_PARTICLE_SYSTEM_NAME);
	header->mesh_lighting_tag = subgroup_tag_from_name(SAMPLE_LIGHTING_NAME);
	// As the editor saves it: the editor's game has two players on two teams.
	header->team_count = 2;

	if (!allocate_mesh_lod_data()) return false;
	// This call is given the last cell, width - 1 and height - 1, where update_mesh_cells above
	// was given the sizes. It runs last so that it sees the final ground.
	update_mesh_lod_data(0, 0, width - 1, height - 1);
	return true;
}
}

// The ground height at a cell corner, a pure function of the position. The mesh, the water test
// and the landscape's painting each call it and agree without sharing data. The result lies
// between -1800 and 2597, so the cast to 16 bits loses nothing.
int16_t sample_map_height(int32_t x, int32_t y)
{
	// Broad hills every 32 cells, smaller ones every 16 and bumps every 8, with shrinking
	// amplitudes around a base of 400. The different seeds keep the octaves from repeating one
	// another's pattern.
	int32_t h = 400 + noise_octave(x, y, 32, 1400, 1) + noise_octave(x, y, 16, 600, 2) + noise_octave(x, y, 8, 200, 3);
	return int16_t(h);
}

// Picks the terrain by height band, lowest first; each test relies on the ones before it having
// failed. Above the sandy shore 599 is grass, 600 is dirt, and 1500 and up is snow.
int16_t sample_map_terrain_type(int16_t height)
{
	if (height < SAMPLE_MAP_WATER_LEVEL + 60) return _terrain_sand;
	if (height < 600) return _terrain_grass;
	if (height < 1000) return _terrain_dirt;
	if (height < 1500) return _terrain_rock;
	return _terrain_snow;
}

// Starts the engine modules a map needs, once in the life of the process. Each builder calls it,
// so that any of them can be the first; later calls return at once.
void initialize_sample_map_modules(void)
{
	static bool initialized = false;
	if (initialized) return;
	initialized = true;
	initialize_world_math();
	initialize_definition_groups();
	initialize_string_definitions();
	initialize_shapes();
	initialize_media_definitions();
	initialize_model_definitions();
	initialize_geometry_definitions();
	initialize_models();
	initialize_objects();
	initialize_scenery();
	initialize_projectiles();
	initialize_local_projectiles();
	initialize_particle_system();
	initialize_mesh();
	initialize_markers();
	initialize_connectors();
	initialize_model_animations();
	initialize_model_effects();
	initialize_map_actions();
}

// Prepares the modules for a new map, loads the mesh and places what stands on it. After true the
// caller owes a close_sample_map; after false that has already been done.
bool open_sample_map(tag mesh_tag)
{
	initialize_string_definitions_for_new_map();
	initialize_shapes_for_new_map();
	initialize_media_definitions_for_new_map();
	initialize_model_definitions_for_new_map();
	initialize_geometry_definitions_for_new_map();
	initialize_models_for_new_map();
	initialize_model_animations_for_new_map();
	initialize_model_effects_for_new_map();
	initialize_map_actions_for_new_map();
	initialize_objects_for_new_map();
	initialize_scenery_for_new_map();
	initialize_projectiles_for_new_map();
	initialize_local_projectiles_for_new_map();
	initialize_connectors_for_new_map();
	if (!initialize_mesh_for_new_map(mesh_tag))
	{
		// The modules above were already prepared for the new map, so they are released here and
		// the caller has nothing to undo.
		close_sample_map();
		return false;
	}
	initialize_markers_for_new_map();
	// Markers before connectors: a connector joins markers by identifier, so the scenery at its
	// ends has to stand first.
	place_markers();
	place_connectors();
	return true;
}

// Releases a map's state, roughly in the reverse of the opening order: connectors, placed last, go
// first, and projectiles and scenery go before the objects. The string definitions, prepared
// first, go last. Nothing is saved here, so write_mesh must be called before it.
void close_sample_map(void)
{
	dispose_connectors_for_map();
	dispose_projectiles_for_map();
	dispose_scenery_for_map();
	dispose_local_projectiles_for_map();
	dispose_particle_system_for_map();
	dispose_objects_for_map();
	dispose_models_for_map();
	dispose_model_effects_for_map();
	dispose_model_animations_for_map();
	dispose_model_definitions_for_map();
	dispose_geometry_definitions_for_map();
	dispose_mesh_for_map();
	dispose_media_definitions_for_map();
	dispose_shapes_for_map();
	dispose_string_definitions_for_map();
}

// Writes a landscape collection and returns its id, or NONE. Unlike write_sample_map_landscape it
// passes no water depth and adds no overview picture.
tag write_sample_landscape(const char *name, int16_t columns, int16_t rows)
{
	std::vector<uint8_t> landscape = write_collection_tag_data(make_sample_landscape_collection(columns, rows, 7));
	return write_local_tag(COLLECTION_GROUP_TAG, name, get_tag_group_version(COLLECTION_GROUP_TAG), landscape.data(),
		int32_t(landscape.size()));
}

// The water: a media whose textures are the landscape's colours through a
// collection reference of its own.
tag write_sample_media(tag landscape_tag)
{
	// The reference is written before the media, because the media stores its id. If that fails,
	// no media is written.
	collection_reference_definition reference;
	std::memset(&reference, 0, sizeof(reference));
	reference.collection_tag = landscape_tag;
	reference.permutation_count = 1;
	std::vector<uint8_t> stored_reference = write_collection_reference_tag_data(reference);
	tag reference_tag = write_local_tag(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_MEDIA_NAME,
		COLLECTION_REFERENCE_DEFINITION_VERSION, stored_reference.data(), int32_t(stored_reference.size()));
	if (reference_tag == tag(NONE)) return tag(NONE);

	// Starts from a copy of the default, so only the fields that differ are set here.
	media_definition media = *get_default_media_definition();
	media.collection_reference_tag = reference_tag;
	media.surface_effect_probability = 2048;
	media.reflection_tint = 12;
	// Swapped in place, since this local copy is used for nothing but the write. Fields must be
	// set before this line; afterwards they are in stored order.
	byte_swap_data("media definition", &media, sizeof(media), 1, media_definition_bs_data);
	return write_local_tag(
		MEDIA_DEFINITION_GROUP_TAG, SAMPLE_MEDIA_NAME, MEDIA_DEFINITION_VERSION, &media, sizeof(media));
}

namespace
{
// The sample map's water depth at a map pixel: the water level over the
// ground between the four corners of the pixel's cell.
int32_t sample_map_water_depth(int32_t pixel_x, int32_t pixel_y)
{
	// Heights belong to corners, and a row of cells has one corner more than it has cells, hence
	// the added 1.
	constexpr int32_t across = int32_t(SAMPLE_MAP_WIDTH) * int32_t(MESH_SIZE_UNIT) + 1,
					  down = int32_t(SAMPLE_MAP_HEIGHT) * int32_t(MESH_SIZE_UNIT) + 1;
	// Filled on the first call and kept, so the noise is computed once for each corner and not
	// again for each pixel.
	static const std::vector<int16_t> heights = []
	{
		std::vector<int16_t> grid(size_t(across) * size_t(down));
		for (int32_t y = 0; y < down; ++y)
			for (int32_t x = 0; x < across; ++x) grid[size_t(y * across + x)] = sample_map_height(x, y);
		return grid;
	}();
	// Eight pixels to a cell: pixel 21 lies in cell 2, 5 eighths of the way across.
	int32_t x = pixel_x / 8, y = pixel_y / 8, fx = pixel_x % 8, fy = pixel_y % 8;
	if (x < 0 || y < 0 || x + 1 >= across || y + 1 >= down) return 0;
	auto at = [&](int32_t i, int32_t j) { return int32_t(heights[size_t(j * across + i)]); };
	// The weights along each axis add up to 8. Corners of 80 and 160 with fx = 2 give 80 * 6 + 160
	// * 2 = 800, which is 100 times 8; blending along y brings in another 8, hence the division by
	// 64.
	int32_t top = at(x, y) * (8 - fx) + at(x + 1, y) * fx, bottom = at(x, y + 1) * (8 - fx) + at(x + 1, y + 1) * fx;
	int32_t ground = (top * (8 - fy) + bottom * fy) / 64;
	// Positive under water and negative on dry land. Pixels outside the grid were given 0 above.
	return SAMPLE_MAP_WATER_LEVEL - ground;
}

// A sample map's landscape: the lake's bed is painted in the water's blues,
// and its overview picture is the overhead map's.
tag write_sample_map_landscape(const char *name)
{
	sample_collection collection =
		make_sample_landscape_collection(SAMPLE_MAP_WIDTH, SAMPLE_MAP_HEIGHT, 7, sample_map_water_depth);
	// The overview is added before the collection is encoded, and takes the same size, seed
	// argument and depth function, so that both pictures show the same lake.
	add_sample_landscape_overview(&collection, SAMPLE_MAP_WIDTH, SAMPLE_MAP_HEIGHT, 7, sample_map_water_depth);
	std::vector<uint8_t> landscape = write_collection_tag_data(collection);
	return write_local_tag(COLLECTION_GROUP_TAG, name, get_tag_group_version(COLLECTION_GROUP_TAG), landscape.data(),
		int32_t(landscape.size()));
}

// The sample's ground, water and markers under a name of its own, with the
// actions that `add_actions` gives it.
tag build_shaped_sample_map(const char *name, bool (*add_actions)(void))
{
	// The modules must be running before tags are made and the map is opened. The steps then go
	// from the tags the map refers to, through the mesh itself, to what stands on it.
	initialize_sample_map_modules();
	// The map's landscape collection is the collection of the map's own id.
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, name, MESH_DEFINITION_VERSION);
	if (index == NONE) return tag(NONE);
	// The id comes from the name, and the landscape is written under the same name in its own
	// group. The two ids must therefore be equal, which is checked below.
	tag mesh_tag = tag_file_get_subgroup_tag(index);
	tag landscape_tag = write_sample_map_landscape(name);
	// One water serves every map made this way.
	tag media_tag = tag_file_find(MEDIA_DEFINITION_GROUP_TAG, subgroup_tag_from_name(SAMPLE_MEDIA_NAME)) != NONE
		? subgroup_tag_from_name(SAMPLE_MEDIA_NAME)
		: write_sample_media(landscape_tag);
	if (landscape_tag != mesh_tag || !write_sample_map_models()) return tag(NONE);
	if (media_tag == tag(NONE) || !create_mesh_tag(index, media_tag, SAMPLE_MAP_WIDTH, SAMPLE_MAP_HEIGHT))
		return tag(NONE);
	if (!open_sample_map(mesh_tag)) return tag(NONE);
	// The order matters: the actions refer to markers that shaping places, and write_mesh saves
	// the result of both. A failed step skips the write.
	bool built = shape_sample_map() && add_actions() && write_mesh();
	// Reached whether or not the map was built, so the open above is matched by one close.
	close_sample_map();
	return built ? mesh_tag : tag(NONE);
}
}

tag build_sample_map(void)
{
	return build_shaped_sample_map(SAMPLE_MAP_NAME, add_sample_map_actions);
}

tag build_sample_scripted_map(void)
{
	// The ambient units go first, because the wildlife's palette entries name them by id.
	if (!write_sample_ambient_units()) return tag(NONE);
	return build_shaped_sample_map(SAMPLE_SCRIPTED_MAP_NAME, add_scripted_map_actions);
}

// The identifiers of the open map's markers of one type, in list order. A palette index of NONE
// accepts every entry of that type; no match gives an empty list.
std::vector<int16_t> sample_marker_identifiers(int16_t type, int16_t palette_index)
{
	std::vector<int16_t> identifiers;
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == type && (palette_index == NONE || markers[i].palette_index == palette_index))
			identifiers.push_back(markers[i].identifier);
	return identifiers;
}

// The scripted map with tradable units and a moved observer, under the caller's name. As there,
// the ambient units must be written first.
tag build_sample_level_map(const char *name)
{
	if (!write_sample_ambient_units()) return tag(NONE);
	return build_shaped_sample_map(name, add_level_actions_and_trades);
}

// Lets a caller supply the action step. The function is called without a test for null, runs while
// the shaped map is open, and must return false to keep the map from being written.
tag build_sample_map_with_actions(const char *name, bool (*add_actions)(void))
{
	return build_shaped_sample_map(name, add_actions);
}

// Makes one action for each row and fills both arrays, which need room for count elements. On
// failure it returns at once, leaving the elements after the failing row unset.
bool add_sample_actions(const sample_action *actions, int32_t count, int16_t *indices, int16_t *identifiers)
{
	for (int32_t i = 0; i < count; ++i)
	{
		indices[i] = new_map_action(int16_t(NONE));
		if (indices[i] == NONE || !set_map_action_name(indices[i], actions[i].name)) return false;
		set_map_action_type(indices[i], actions[i].type);
		set_map_action_trigger_time(indices[i], 0, 0);
		get_map_action(indices[i])->flags = actions[i].flags;
		get_map_action(indices[i])->deactivation_mode = actions[i].deactivation_mode;
		// Read back from the new action, as the identifier is separate from the index and is what
		// other actions' parameters hold.
		identifiers[i] = get_map_action_identifier(indices[i]);
	}
	return true;
}

bool set_sample_action_parameter(int16_t index, const char *field, int16_t type, int32_t count, const void *elements)
{
	// The engine takes a 16-bit count. A larger one is refused, because a cast would change it:
	// 40000 would become -25536.
	return count <= INT16_MAX && set_map_action_parameter(index, string_to_tag(field), type, int16_t(count), elements);
}

// A square map of bare hills with the given number of mesh units on a side. It places no markers,
// models or actions.
tag build_sample_hills_map(const char *name, int16_t units)
{
	initialize_sample_map_modules();
	// The water takes its colours from a small landscape of its own, because the map's landscape
	// is not written yet.
	tag media_tag = write_sample_media(write_sample_landscape("water colours", 1, 1));
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, name, MESH_DEFINITION_VERSION);
	if (index == NONE || media_tag == tag(NONE)) return tag(NONE);
	tag map = tag_file_get_subgroup_tag(index);
	// As in build_shaped_sample_map, the landscape has to carry the mesh's id. It is written
	// before the mesh is created.
	if (write_sample_landscape(name, 1, 1) != map || !create_mesh_tag(index, media_tag, units, units)) return tag(NONE);
	if (!open_sample_map(map)) return tag(NONE);
	int32_t cells = int32_t(units) * MESH_SIZE_UNIT;
	for (int32_t y = 0; y < cells; ++y)
	{
		for (int32_t x = 0; x < cells; ++x)
		{
			mesh_cell *cell = get_mesh_cell(x, y);
			// The heights repeat every 128 cells, so cell 130 has the height of cell 2 and a map
			// of any size stays in the same range.
			cell->height = sample_map_height(x % 128, y % 128);
			// Judged by the cell's own height alone, without the neighbouring corners that
			// shape_sample_map looks at.
			if (cell->height < 0) cell->flags |= _mesh_cell_media_flags;
		}
	}
	update_mesh_cells(0, 0, cells, cells);
	bool written = write_mesh();
	close_sample_map();
	return written ? map : tag(NONE);
}

// Writes the sprite's collection and physics under one name. Each is looked up in its own group,
// so a store holding only one of them gets the other, and calling this again does no harm.
bool write_sample_sprite_tags(void)
{
	std::vector<uint8_t> sprite = write_collection_tag_data(make_sample_sprite_collection());
	std::vector<uint8_t> physics = write_object_definition_tag_data(make_sample_object_definition());
	const sample_tag tags[] = {
		{COLLECTION_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME, sprite.data(), int32_t(sprite.size()), int16_t(NONE)},
		{OBJECT_DEFINITION_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME, physics.data(), int32_t(physics.size()),
			int16_t(NONE)}};
	for (const sample_tag &sample : tags)
		if (tag_file_find(sample.group_tag, subgroup_tag_from_name(sample.name)) == NONE &&
			write_sample_local_tag(&sample) == NONE)
			return false;
	return true;
}

local_physics_definition make_sample_local_physics(void)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_linear;
	// Thrown up at 6 to 8 units a tick, spread 2 units a tick each way across,
	// pulled down by a quarter unit a tick.
	physics.linear.acceleration[2] = -0x4000;
	// Base plus range, in fixed point with 16 bits of fraction: -1.0 with a range of 2.0 runs from
	// -1 to 1, so the sparks spread evenly to both sides.
	physics.linear.initial_velocity[0] = -0x10000;
	physics.linear.initial_velocity[1] = -0x10000;
	// 6.0 upward. Losing a quarter unit each tick, the slowest spark climbs for 6 / 0.25 = 24
	// ticks before it falls.
	physics.linear.initial_velocity[2] = 0x60000;
	physics.linear.initial_velocity_range[0] = 0x20000;
	physics.linear.initial_velocity_range[1] = 0x20000;
	physics.linear.initial_velocity_range[2] = 0x20000;
	return physics;
}

local_projectile_group_definition make_sample_local_projectile_group(void)
{
	local_projectile_group_definition group = *get_default_local_projectile_group_definition();
	group.flags = _local_projectile_group_dies_below_ground_flag | _local_projectile_group_has_lifetime_flag |
		_local_projectile_group_reflected_flag;
	group.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	// The physics tag shares its name with this group; the two live in different tag groups, so
	// the same id finds each of them.
	group.physics_tag = subgroup_tag_from_name(SAMPLE_LOCAL_EFFECT_NAME);
	group.sequence = 1; // walking: eight views of two frames
	// Three to four times the sprite's size: sparks the editor's view shows
	// from the observer's distance.
	group.scale = 768;
	group.scale_range = 256;
	group.count = 24;
	group.radius = 0;
	group.radius_range = 96;
	group.lifetime = 40;
	group.lifetime_range = 20;
	group.fade_mode = _local_projectile_fade_out_over_lifetime;
	return group;
}

particle_system_definition make_sample_particle_system(void)
{
	particle_system_definition rain = *get_default_particle_system_definition();
	rain.flags = _particle_system_fades_with_distance_flag;
	rain.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	rain.near_distance = 256;
	rain.fade_start_distance = 3000;
	rain.far_distance = 6000;
	rain.sequence = 0;
	rain.number_of_particles = 200;
	rain.drawing_scale = 24;
	rain.velocity[0] = -2 * 0x10000;
	rain.velocity[1] = -1 * 0x10000;
	// 24 units downward in the same fixed point. The range of 8 cannot turn a drop upward, since
	// -24 + 8 is still -16.
	rain.velocity[2] = -24 * 0x10000;
	rain.velocity_range[0] = rain.velocity_range[1] = 4 * 0x10000;
	rain.velocity_range[2] = 8 * 0x10000;
	rain.density_x[0] = rain.density_x[1] = rain.density_y[0] = rain.density_y[1] = 256;
	rain.states[0] = {600, 200, 0x8000, 0x1000, 200, 50};
	rain.states[1] = {400, 200, 0xFFFF, 0, 200, 50};
	// Splashes reuse the sparks' projectile group, so the tag from
	// make_sample_local_projectile_group has to be in the store as well.
	rain.splash_group_tag = subgroup_tag_from_name(SAMPLE_LOCAL_EFFECT_NAME);
	rain.grid_size = 4;
	rain.start_height = 2048;
	rain.floor_height = 0;
	rain.splash_tries = 1;
	rain.splash_period = 15;
	return rain;
}

// Encodes any flat record by its byte-swap layout. The record is passed by value, so the swap
// touches only this copy; the layout must describe exactly T.
template <typename T> std::vector<uint8_t> stored_record(T record, const bs_data *layout)
{
	byte_swap_data("sample record", &record, sizeof(record), 1, layout);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
	return std::vector<uint8_t>(bytes, bytes + sizeof(record));
}

bool write_sample_local_effect_tags(void)
{
	if (!write_sample_sprite_tags()) return false;
	lightning_definition bolt_definition = *get_default_lightning_definition();
	bolt_definition.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	// Each sequence is pointed at 0, because the default's numbers belong to another collection
	// than the sprite set above.
	for (int16_t &sequence : bolt_definition.sequences) sequence = 0;
	bolt_definition.flags = _lightning_applies_area_damage_flag | _lightning_stamps_scorch_decals_flag;
	bolt_definition.damage[0] = 3;
	mesh_effect_definition wave_definition = *get_default_mesh_effect_definition();
	wave_definition.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	wave_definition.sequence = 0;
	wave_definition.maximum_radius = 4096;
	std::vector<uint8_t> bolt = stored_record(bolt_definition, lightning_definition_bs_data);
	std::vector<uint8_t> wave = stored_record(wave_definition, mesh_effect_definition_bs_data);
	collection_reference_definition colors;
	std::memset(&colors, 0, sizeof(colors));
	colors.collection_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	colors.permutation_count = 1;
	// The same content that write_sample_placeholders_and_scenery stores under this name, so it
	// does not matter which of the two runs first.
	std::vector<uint8_t> reference = write_collection_reference_tag_data(colors);
	std::vector<uint8_t> physics = write_local_physics_tag_data(make_sample_local_physics());
	std::vector<uint8_t> group = write_local_projectile_group_tag_data(make_sample_local_projectile_group());
	std::vector<uint8_t> rain = write_particle_system_tag_data(make_sample_particle_system());
	// The table only points at the vectors above, which therefore have to live until the loop has
	// finished.
	const sample_tag tags[] = {{PARTICLE_SYSTEM_DEFINITION_GROUP_TAG, SAMPLE_PARTICLE_SYSTEM_NAME, rain.data(),
								   int32_t(rain.size()), int16_t(NONE)},
		{COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME, reference.data(), int32_t(reference.size()),
			int16_t(NONE)},
		{LOCAL_PHYSICS_DEFINITION_GROUP_TAG, SAMPLE_LOCAL_EFFECT_NAME, physics.data(), int32_t(physics.size()),
			int16_t(NONE)},
		{LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, SAMPLE_LOCAL_EFFECT_NAME, group.data(), int32_t(group.size()),
			int16_t(NONE)},
		{LIGHTNING_DEFINITION_GROUP_TAG, SAMPLE_LIGHTNING_NAME, bolt.data(), int32_t(bolt.size()), int16_t(NONE)},
		{MESH_EFFECT_DEFINITION_GROUP_TAG, SAMPLE_MESH_EFFECT_NAME, wave.data(), int32_t(wave.size()), int16_t(NONE)}};
	// Tags already in the store are kept. At a failure the loop stops, and a later call takes up
	// with those still lacking.
	for (const sample_tag &sample : tags)
		if (tag_file_find(sample.group_tag, subgroup_tag_from_name(sample.name)) == NONE &&
			write_sample_local_tag(&sample) == NONE)
			return false;
	return true;
}

bool load_sample_sprite(int16_t *collection, int16_t *definition)
{
	// One id loads both, as write_sample_sprite_tags stores them under one name. Both outputs are
	// set even on failure, so either may be NONE then.
	tag sprite_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	*collection = load_collection(sprite_tag);
	*definition = int16_t(load_object_definition(sprite_tag));
	return *collection != NONE && *definition != NONE;
}

// Fills the view from the origin with up to count sprites, in rows of 40 that widen with distance.
// Returns the number placed, which is 0 when the sprite cannot be loaded.
int32_t place_sample_objects(const world_point3d *origin, angle facing, int32_t count)
{
	enum
	{
		COLUMNS = 40,
		FIRST_DISTANCE = 4096,
		ROW_SPACING = 200,
		WALKING_SEQUENCE = 1
	};
	int16_t collection, definition;
	if (!load_sample_sprite(&collection, &definition)) return 0;

	int32_t forward_x = cosine(facing), forward_y = sine(facing);
	int32_t width = get_mesh_width() * 512, height = get_mesh_height() * 512;
	int32_t placed = 0;
	for (int32_t i = 0; i < count; ++i)
	{
		// Object 85 falls in row 2, column 5: its distance is 4096 + 2 * 200 = 4496 and its
		// lateral offset (10 - 39) * 4496 / 100 = -1303. The 64-bit type leaves room for the
		// products with the sine and cosine below.
		int64_t distance = FIRST_DISTANCE + int64_t(i / COLUMNS) * ROW_SPACING;
		// Columns spread over about 0.8 of the distance: the view's width there.
		int64_t lateral = (2 * int64_t(i % COLUMNS) - (COLUMNS - 1)) * distance / 100;
		// Turns the forward and sideways distances into map axes. The sine and cosine carry 14
		// bits of fraction, which the shift removes.
		int64_t x = origin->x + ((distance * forward_x - lateral * forward_y) >> 14);
		int64_t y = origin->y + ((distance * forward_y + lateral * forward_x) >> 14);
		new_object_data request;
		std::memset(&request, 0, sizeof(request));
		request.flags = _new_object_on_ground_flag;
		request.definition = definition;
		request.owner = _object_is_scenery;
		request.owner_index = int16_t(NONE);
		request.scale = OBJECT_FACTOR_ONE;
		// Places beyond the map are pulled to its edge, so they pile up there and still count. The
		// upper limit is one unit less than the size, to stay inside the last cell.
		request.location.location = {
			int32_t(std::clamp<int64_t>(x, 0, width - 1)), int32_t(std::clamp<int64_t>(y, 0, height - 1)), 0};
		world_point2d point = {request.location.location.x, request.location.location.y};
		// Looked up after the clamp, so the point is on the map.
		request.location.location.z = get_mesh_point_height(&point, _mesh_height_surface);
		request.location.facing = angle(i * 2731);
		request.collection = collection;
		int16_t object_index = new_object(&request);
		// No room for another object ends the loop, and the caller sees it as a result smaller
		// than count.
		if (object_index == NONE) break;
		// The random start frame keeps the crowd from walking in step.
		set_object_shape(object_index, WALKING_SEQUENCE, SHAPE_RATE_ONE, 0, 0, _shape_random_start_frame_flag);
		++placed;
	}
	return placed;
}

std::vector<uint8_t> write_projectile_definition_tag_data(const projectile_definition &definition)
{
	return write_projectile_definition_tag_data_in_namespace(definition);
}

std::vector<uint8_t> write_projectile_group_definition_tag_data(const projectile_group_definition &definition)
{
	return write_projectile_group_definition_tag_data_in_namespace(definition);
}

bool write_sample_projectiles(void)
{
	// Brings in the sprite's collection and physics that both projectiles below refer to by id.
	if (!write_sample_placeholders_and_scenery()) return false;
	const tag blob = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	if (tag_file_find(PROJECTILE_DEFINITION_GROUP_TAG, subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME)) == NONE)
	{
		// Begins as a copy of the default, so fields not named here keep the default's values.
		projectile_definition stone = *get_default_projectile_definition();
		stone.flags = _projectile_becomes_dormant_at_rest_flag;
		stone.collection_tag = blob;
		stone.flight_sequence = 0;
		stone.object_definition_tag = blob;
		// With both chances at 0 the stone does not go off on touching something or entering
		// water; together with the flag above it can come to rest and lie there.
		stone.contact_detonation_chance = 0;
		stone.media_detonation_chance = 0;
		stone.lifetime_base = 600;
		std::vector<uint8_t> data = write_projectile_definition_tag_data(stone);
		if (write_local_tag(PROJECTILE_DEFINITION_GROUP_TAG, SAMPLE_PROJECTILE_NAME, PROJECTILE_DEFINITION_VERSION,
				data.data(), int32_t(data.size())) == tag(NONE))
			return false;
	}
	if (tag_file_find(PROJECTILE_DEFINITION_GROUP_TAG, subgroup_tag_from_name(SAMPLE_BLOW_NAME)) == NONE)
	{
		projectile_definition blow = *get_default_projectile_definition();
		// The blow goes off as it is created, so its flight settings hardly matter; what counts is
		// the damage below, a base of 40 with a range of 20.
		blow.flags = _projectile_detonates_when_created_flag;
		blow.collection_tag = blob;
		blow.flight_sequence = 0;
		blow.object_definition_tag = blob;
		blow.lifetime_base = 1;
		blow.damage.type = 0;
		blow.damage.damage_base = 40;
		blow.damage.damage_range = 20;
		std::vector<uint8_t> data = write_projectile_definition_tag_data(blow);
		if (write_local_tag(PROJECTILE_DEFINITION_GROUP_TAG, SAMPLE_BLOW_NAME, PROJECTILE_DEFINITION_VERSION,
				data.data(), int32_t(data.size())) == tag(NONE))
			return false;
	}
	if (tag_file_find(PROJECTILE_GROUP_DEFINITION_GROUP_TAG, subgroup_tag_from_name(SAMPLE_PROJECTILE_GROUP_NAME)) ==
		NONE)
	{
		projectile_group_definition stones = *get_default_projectile_group_definition();
		// Only parts[0] is filled in, so the count must stay 1. It names the stone by id and asks
		// for three of them.
		stones.number_of_parts = 1;
		stones.parts[0].projectile_tag = subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME);
		stones.parts[0].count_base = 3;
		std::vector<uint8_t> data = write_projectile_group_definition_tag_data(stones);
		if (write_local_tag(PROJECTILE_GROUP_DEFINITION_GROUP_TAG, SAMPLE_PROJECTILE_GROUP_NAME,
				PROJECTILE_GROUP_DEFINITION_VERSION, data.data(), int32_t(data.size())) == tag(NONE))
			return false;
	}
	return true;
}
