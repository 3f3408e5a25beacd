// Baking the map's light into its shadow maps: basic lighting from the angle
// of the ground to the light, mesh shading with the shadows the terrain
// casts, model shading with the shadows placed models cast; then a gaussian
// blur that runs across submesh borders. The map's light is its 'meli' tag;
// without a usable one the lighting commands are disabled.
//
// Changed shadow maps stay in memory and are marked for the landscape store
// (shadow_map_utils.h), which the save runs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/map/mesh_lighting.h"

enum
{
	_lighting_basic = 1,
	_lighting_mesh_shading,
	_lighting_model_shading
};

// Loads the lighting tag (the mesh header names it) and makes the blur
// factors. A missing or refused tag is reported ("mesh lighting missing.",
// error 11) and leaves the lighting commands disabled.
void initialize_shadow_editor_for_document(tag lighting_tag);
void dispose_shadow_editor_for_document(void);
// The loaded light, or NULL.
const mesh_lighting_data *get_mesh_lighting(void);
bool lighting_commands_enabled(void);

// The blur factors: (2r + 1) x (2r + 1) fixed-point weights, row by row.
const std::vector<int32_t> &get_shadow_blur_factors(void);
std::vector<int32_t> calculate_shadow_gaussian_factors(int32_t radius, float sigma);

// Relights one submesh's shadow map (no blur); false when it is protected.
bool calculate_submesh_shadow_map(int32_t column, int32_t row, int16_t mode);

// The commands: the whole map (column and row -1) or one submesh, lit in the
// mode and blurred. False when nothing changed (disabled, or all protected).
bool run_lighting_command(int16_t mode, int32_t column, int32_t row);
// Every unprotected shadow pixel of the map or the submesh := 255.
bool clear_shadow_maps(int32_t column, int32_t row);
// The Submesh tool's "Protected" item, and the Shadow Map menu's "Unprotect
// All Submeshes".
bool submesh_shadow_map_is_protected(int32_t column, int32_t row);
void toggle_submesh_shadow_map_protection(int32_t column, int32_t row);
void unprotect_all_submeshes(void);

// A map-sized copy of every shadow map (rows of submeshes across x 256).
std::vector<uint8_t> copy_shadow_maps_to_buffer(void);
void blur_all_shadow_maps(const std::vector<uint8_t> &buffer);
void blur_submesh_shadow_map(const std::vector<uint8_t> &buffer, int32_t column, int32_t row);
// One image on its own, every sample clamped into it.
void blur_bitmap(const uint8_t *source, uint8_t *destination, int32_t width, int32_t height, int32_t row_step);
