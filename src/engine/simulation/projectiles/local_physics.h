// Local physics models: how the particles of a local projectile group move.
// Five models (linear, cylindrical, spherical spring, point attractor,
// converging), each a creator that fills a new particle's start offset, facing
// and 32-byte state, and an update that advances one particle by t ticks.
// Integer fixed point with the sine tables (magnitude 0x4000); every random
// number comes from the local generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/world.h"

struct linear_physics_state
{
	int32_t velocity[3]; // 16.16 per tick
	uint8_t unused_12[20];
};

struct cylindrical_physics_state
{
	angle theta; // around the centre
	int16_t angular_velocity;
	int32_t radius;
	int32_t amplitude;
	int32_t period; // ticks
	int32_t phase;
	int32_t vertical_velocity; // 16.16
	uint8_t unused_24[8];
};

struct spherical_spring_physics_state
{
	angle azimuth;
	int16_t azimuth_velocity;
	angle elevation;
	int16_t elevation_velocity;
	int32_t distance;
	int32_t period;
	int32_t phase;
	uint8_t unused_20[12];
};

struct point_attractor_physics_state
{
	int32_t velocity[3]; // 16.16 per tick
	uint8_t unused_12[20];
};

struct converging_physics_state
{
	angle azimuth;
	int16_t azimuth_velocity;
	angle elevation;
	int16_t elevation_velocity;
	int32_t radius;
	int32_t time_to_converge;
	int32_t elapsed;
	uint8_t unused_20[12];
};

union local_physics_state
{
	linear_physics_state linear;
	cylindrical_physics_state cylindrical;
	spherical_spring_physics_state spherical_spring;
	point_attractor_physics_state point_attractor;
	converging_physics_state converging;
	uint8_t bytes[32];
};
static_assert(sizeof(local_physics_state) == 32);

struct local_projectile_data;
struct local_projectile_group_data;
struct new_local_projectile_data;

// random(n): n × local_random() / 65536 for n ≥ 1, else 0 without a draw.
int32_t local_physics_random(int32_t range);
// The integer square root of x² + y², or 0x7FFF when either lies beyond ±0x7FFF.
int32_t horizontal_offset_length(int32_t x, int32_t y);

// Creators take the zeroed record and the group; the cylindrical one an
// evenly spaced start angle, or NONE for a random one.
void new_linear_local_projectile(new_local_projectile_data *data, int16_t group_index);
void new_cylindrical_local_projectile(new_local_projectile_data *data, int16_t group_index, int32_t start_angle);
void new_spherical_spring_local_projectile(new_local_projectile_data *data, int16_t group_index);
void new_point_attractor_local_projectile(new_local_projectile_data *data, int16_t group_index);
void new_converging_local_projectile(new_local_projectile_data *data, int16_t group_index);

void update_linear_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *group, int16_t physics_index, int32_t ticks);
void update_cylindrical_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *group, int16_t physics_index, int32_t ticks);
void update_spherical_spring_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *group, int16_t physics_index, int32_t ticks);
void update_point_attractor_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *group, int16_t physics_index, int32_t ticks);
void update_converging_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *group, int16_t physics_index, int32_t ticks);

// The model's creator or update chosen by its number (nothing for another).
void new_local_projectile_physics(new_local_projectile_data *data, int16_t group_index, int32_t start_angle);
void update_local_projectile_physics(
	local_projectile_data *projectile, local_projectile_group_data *group, int32_t ticks);
