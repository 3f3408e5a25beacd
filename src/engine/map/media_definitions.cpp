/*
 * Loads media definitions through a definition group, resolves the tags they name, and runs the
 * loaded map's surface effect. The group's postprocess step turns tags into indexes through
 * loaders that other modules install, so these must be in place before a media loads, or the
 * indexes stay NONE. initialize_media_surface_effect then starts one particle group, and
 * spawn_media_surface_effects adds particles to it as view time passes. The global state ties
 * these steps together: which media has a running effect, the countdown and the installed
 * procedures.
 */
#include "engine/map/media_definitions.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/collection_references.h"
#include "engine/map/mesh.h"
#include "engine/data/world.h"

namespace
{
struct media_definitions_globals
{
	// The loaded map's media with a running surface effect, NONE when none.
	int32_t surface_effect_media_index;
	// Ticks until the next spawning pass; -1 after a map loads.
	int32_t surface_effect_countdown;
	// Each pointer may be null and is tested just before its use, so a partly filled set works as
	// far as it goes.
	media_surface_effect_procedures procedures;
};

media_definitions_globals media_globals = {NONE, -1, {nullptr, nullptr, nullptr}};

definition_group media_definition_group = {"media", MEDIA_DEFINITION_GROUP_TAG, MEDIA_DEFINITION_VERSION,
	MAXIMUM_MEDIA_DEFINITIONS, SIZEOF_STRUCT_MEDIA_DEFINITION, nullptr, postprocess_media_definition, nullptr, nullptr,
	media_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

media_definition make_default_media_definition(void)
{
	media_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	// Zero is not NONE: postprocess_media_definition would pass a zero tag here on to the
	// projectile group loader.
	for (tag &group_tag : definition.projectile_group_tags) group_tag = tag(NONE);
	definition.surface_effect_local_projectile_group = tag(NONE);
	definition.surface_effect_tries_per_cell = DEFAULT_MEDIA_SURFACE_EFFECT_TRIES;
	definition.surface_effect_period = DEFAULT_MEDIA_SURFACE_EFFECT_PERIOD;
	return definition;
}

const media_definition default_media_definition = make_default_media_definition();
}

void initialize_media_definitions(void)
{
	if (!media_definition_group.definitions) initialize_definition_group(&media_definition_group);
}

void initialize_media_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&media_definition_group);
	media_globals.surface_effect_media_index = NONE;
	// A negative countdown is already due, so the first spawning call after a load makes a pass at
	// once.
	media_globals.surface_effect_countdown = -1;
}

void dispose_media_definitions_for_map(void)
{
	// The index refers to a definition in the group disposed next, so it is dropped first and
	// spawning can't look it up any more.
	media_globals.surface_effect_media_index = NONE;
	dispose_definition_group_for_map(&media_definition_group);
}

definition_group *get_media_definition_group(void)
{
	return &media_definition_group;
}

int32_t load_media_definition(tag media_tag)
{
	return load_definition(&media_definition_group, media_tag);
}

media_definition *get_media_definition(int32_t definition_index)
{
	return static_cast<media_definition *>(get_definition(&media_definition_group, definition_index));
}

namespace
{
media_projectile_group_loader media_projectile_group_loader_procedure = nullptr;
}

void install_media_projectile_group_loader(media_projectile_group_loader loader)
{
	media_projectile_group_loader_procedure = loader;
}

// A failed reference doesn't stop the work: the remaining ones are still resolved, and the result
// is false at the end if any failed.
bool postprocess_media_definition(definition_group *, int32_t, tag_index, void *definition)
{
	auto *media = static_cast<media_definition *>(definition);

	// The media's textures: its collection reference, whose loading builds
	// the shading tables of its collection. While the engine's lifecycle does
	// not ready the collection references for a map, it stays unloaded.
	// Waiting for a rule: the shading table permutation of the shape
	// collections is set from (3, 1, value at 88, value at 90), but the
	// collections take a tint colour where the media gives a second value.
	bool good = true;
	media->collection_reference_index = int16_t(NONE);
	const definition_group *references = get_collection_reference_definition_group();
	if (references->definitions && references->count != NONE)
	{
		media->collection_reference_index = load_collection_reference(media->collection_reference_tag);
		good = media->collection_reference_index != NONE;
	}

	// The projectile groups come from the world simulation's loader; a tag
	// that names one which cannot be loaded fails the media.
	for (int16_t i = 0; i < NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUP_TAGS; ++i)
	{
		int16_t &index = media->projectile_group_definition_indexes[i];
		index = int16_t(NONE);
		// Skipping leaves NONE without failing the media. So a named tag with no loader installed
		// is accepted, while one the loader answers with NONE is not. All the tags are resolved,
		// though get_media_projectile_group serves only the first seven.
		if (media->projectile_group_tags[i] == tag(NONE) || !media_projectile_group_loader_procedure) continue;
		index = media_projectile_group_loader_procedure(media->projectile_group_tags[i]);
		if (index == NONE) good = false;
	}
	// The surface effect's local projectile group, through the procedures the
	// groups installed; a tag that does not load fails the media.
	media->surface_effect_definition_index = int16_t(NONE);
	// A group runs for one map only, so whatever the stored definition holds here is replaced
	// until initialize_media_surface_effect starts one.
	media->surface_effect_group_index = int16_t(NONE);
	tag surface_tag = media->surface_effect_local_projectile_group;
	// Here both 0 and NONE mean no effect, unlike the projectile group tags above, where only NONE
	// does.
	if (surface_tag != 0 && surface_tag != tag(NONE) && media_globals.procedures.load_group_definition)
	{
		int32_t surface_index = media_globals.procedures.load_group_definition(surface_tag);
		media->surface_effect_definition_index = int16_t(surface_index);
		// The trailing test keeps an earlier failure from being overwritten by a success here.
		good = surface_index != NONE && good;
	}
	return good;
}

int16_t get_media_projectile_group(int16_t projectile_group_index)
{
	vassert(projectile_group_index >= 0 && projectile_group_index < NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUPS,
		"projectile_group_index>=0 && projectile_group_index<NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUPS");
	int16_t media_index = get_mesh_header()->media_definition_index;
	// NONE can mean that the map has no media, or that the media's tag was empty or not resolved;
	// callers can't tell which.
	if (media_index == NONE) return int16_t(NONE);
	return get_media_definition(media_index)->projectile_group_definition_indexes[projectile_group_index];
}

void initialize_media_surface_effect(int32_t media_definition_index)
{
	// The state is reset before any early return, so a map without a usable effect doesn't carry
	// on with the previous one.
	media_globals.surface_effect_media_index = NONE;
	media_globals.surface_effect_countdown = -1;
	if (media_definition_index == NONE) return;
	media_definition *media = get_media_definition(media_definition_index);
	media->surface_effect_group_index = int16_t(NONE);
	if (media->surface_effect_definition_index == NONE || !media_globals.procedures.new_group) return;
	// A cell is 512 world units, so 256 per cell gives the middle: 64 cells span 32768 units and
	// the centre is at 16384. The mesh size must already be that of the new map.
	world_point3d centre = {256 * get_mesh_width(), 256 * get_mesh_height(), 0};
	media->surface_effect_group_index =
		media_globals.procedures.new_group(media->surface_effect_definition_index, &centre);
	// The media is recorded only once its group exists; spawn_media_surface_effects takes this
	// index as the sign of a running effect.
	if (media->surface_effect_group_index != NONE) media_globals.surface_effect_media_index = media_definition_index;
}

void spawn_media_surface_effects(int32_t elapsed_ticks, const media_cell_span *spans, int32_t span_count)
{
	if (media_globals.surface_effect_media_index == NONE) return;
	const media_definition *media = get_media_definition(media_globals.surface_effect_media_index);
	if (media->surface_effect_group_index == NONE || !media_globals.procedures.add_particle) return;

	// One pass per period of view time: the countdown is due when it reaches 0.
	media_globals.surface_effect_countdown -= elapsed_ticks;
	// With a period of 30 and 12 ticks a call, the countdown goes 18, 6, -6 and the third call
	// spawns. It then restarts at 30: the overshoot is dropped, and a long gap still gives a
	// single pass.
	if (media_globals.surface_effect_countdown > 0) return;

	int32_t width = get_mesh_width(), height = get_mesh_height();
	for (int32_t s = 0; s < span_count; ++s)
	{
		const media_cell_span &span = spans[s];
		if (span.y < 0 || span.y >= height) continue;
		// The span is clipped to the grid, as its x1 is exclusive: cells [-3, 5) become 0 to 4,
		// and a span wholly outside gives none.
		for (int32_t x = std::max(span.x0, 0); x < std::min(span.x1, width); ++x)
		{
			const mesh_cell *cell = get_mesh_cell(x, span.y);
			// All the media bits must be set. A cell with only one triangle covered is passed
			// over, since particles land anywhere in the cell and could fall on dry ground.
			if ((cell->flags & _mesh_cell_media_flags) != _mesh_cell_media_flags) continue;
			for (int16_t attempt = 0; attempt < media->surface_effect_tries_per_cell; ++attempt)
			{
				// Each try rolls on its own, so one cell may give several particles in a pass. A
				// probability of 16384 lets through about one try in four.
				if (int32_t(local_random()) >= media->surface_effect_probability) continue;
				world_point3d location;
				// Shifting by 7 and masking leaves 0 to 511, an offset within one cell: for x = 3
				// the result lies in 1536 to 2047.
				location.x = WORLD_UNITS_PER_MESH_CELL * x + int32_t((local_random() >> 7) & 511);
				location.y = WORLD_UNITS_PER_MESH_CELL * span.y + int32_t((local_random() >> 7) & 511);
				location.z = cell->media_height;
				media_globals.procedures.add_particle(media->surface_effect_group_index, &location);
			}
		}
	}
	// Restarts whether or not a particle was added. A period of 0 makes every call a pass.
	media_globals.surface_effect_countdown = media->surface_effect_period;
}

void set_media_surface_effect_procedures(const media_surface_effect_procedures *procedures)
{
	// The set is copied, so the caller's struct need not outlive the call. Null removes the
	// procedures, and a running effect then spawns nothing more. Installing them doesn't resolve
	// the tags of media already loaded.
	media_globals.procedures = procedures ? *procedures : media_surface_effect_procedures{nullptr, nullptr, nullptr};
}

int32_t get_media_surface_effect_countdown(void)
{
	return media_globals.surface_effect_countdown;
}

const media_definition *get_default_media_definition(void)
{
	return &default_media_definition;
}

int16_t get_media_definition_default_index(int32_t)
{
	return int16_t(NONE);
}

namespace
{
void describe_media_hooks(hook_entry_visitor visitor, void *context)
{
	// The loader is a lone pointer and not a member of a hook struct, so its entry is written out,
	// with its installed state read at the time of the visit.
	visitor("media_projectile_group_loader", "load_projectile_group",
		media_projectile_group_loader_procedure != nullptr, context);
	DESCRIBE_HOOK_ENTRY(visitor, context, "media_surface_effect_procedures", media_globals.procedures, new_group);
	DESCRIBE_HOOK_ENTRY(visitor, context, "media_surface_effect_procedures", media_globals.procedures, add_particle);
	DESCRIBE_HOOK_ENTRY(
		visitor, context, "media_surface_effect_procedures", media_globals.procedures, load_group_definition);
}

// The constant exists only so that its initializer registers the table during static
// initialization; nothing reads it.
[[maybe_unused]] const bool media_hooks_described = register_hook_table(describe_media_hooks);
}
