#include "engine/simulation/world_model_hooks.h"

#include <cstdint>

#include "engine/map/mesh.h"
#include "engine/map/model_effects.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/routes/monster_terrain.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/map_actions.h"

namespace
{
// A unit that carries an artifact takes damage through the artifact's
// modifiers instead of its own.
const int16_t *carried_artifact_damage_modifiers(int16_t unit_index)
{
	const monster_data *monster = get_monster_data_if_used(unit_index);
	if (!monster || monster->artifact_index == NONE) return nullptr;
	return get_artifact_definition(monster->artifact_index)->damage_modifiers;
}

bool projectile_survives_damage(int16_t projectile_index)
{
	const projectile_data *projectile = get_projectile_if_used(projectile_index);
	if (!projectile || projectile->definition_index == NONE) return false;
	return (get_projectile_definition(projectile->definition_index)->flags & _projectile_survives_detonation_flag) != 0;
}

// Identifiers of map actions are 16-bit; a wider one names none.
bool map_action_exists(int32_t identifier)
{
	if (identifier < INT16_MIN || identifier > INT16_MAX) return false;
	return find_map_action_by_identifier(int16_t(identifier)) != NONE;
}

// The projectile a model effect asks for starts at the effect's point with
// everything else as the projectiles give it by default.
bool launch_model_effect_projectile(tag projectile_tag, const world_point3d *location)
{
	int16_t definition_index = load_projectile_definition(projectile_tag);
	if (definition_index == NONE) return false;
	new_projectile_data request;
	initialize_new_projectile_data(&request, definition_index);
	request.location.location = *location;
	return new_projectile(&request) != NONE;
}
} // namespace

void install_world_model_hooks(void)
{
	const object_owner_hooks owners = {carried_artifact_damage_modifiers, projectile_survives_damage};
	install_object_owner_hooks(&owners);

	// Success and failure go to the map action: the map-action engine puts
	// itself in this table at its start-up.
	model_effect_procedures effects = *get_model_effect_procedures();
	effects.find_map_action = map_action_exists;
	effects.launch_projectile = launch_model_effect_projectile;
	set_model_effect_procedures(&effects);

	const mesh_cell_hooks cells = {refresh_monsters_around_mesh_cell};
	install_mesh_cell_hooks(&cells);
}
