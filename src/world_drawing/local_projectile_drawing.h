// Drawing local projectiles: one particle of a local projectile group becomes
// what the scene renderer draws: a camera-facing sprite chosen by the viewing
// angle, or a bitmap stretched along the particle's motion; its mirrored image
// in reflective water; and its blob shadow on the ground.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct local_projectile_data;
struct local_projectile_group_data;
struct local_projectile_group_definition;
struct mesh_region;
struct view_data;

enum
{
	// Particles this far from the eye, or farther, are not drawn.
	MAXIMUM_LOCAL_PROJECTILE_DRAW_DISTANCE = 30720,
	// Nothing nearer the eye than this is drawn.
	MINIMUM_LOCAL_PROJECTILE_DEPTH = -34
};

struct local_projectile_drawing
{
	view_data *view;
	const mesh_region *region;
	bool mirrored; // the image in the water instead of the particle itself
	const local_projectile_group_data *group;
	const local_projectile_data *projectile;
	const world_point3d *center;
	const local_projectile_group_definition *definition;
	uint16_t opacity; // 0xFFFF opaque
	int16_t width_scale, height_scale; // NONE: the particle's own scale
};

// The particle's own opacity by the definition's fade mode, 0 to 65535.
uint16_t get_local_projectile_opacity(
	const local_projectile_data *projectile, const local_projectile_group_definition *definition);

// Adds the particle's surface, and for the direct image its shadow, to the view.
void draw_local_projectile(const local_projectile_drawing *drawing);

// The renderer's per-frame callback: advances every group by the view's
// elapsed ticks (0 to 6) and draws the particles in the visible region.
void draw_local_projectile_groups(view_data *view, mesh_region *region);
// The mirrors' particles (the renderer calls it only on maps that burn).
void draw_mirror_groups(view_data *view, mesh_region *region);
