// Object motion, collision and damage: one tick of ballistic motion for an
// object in the air (gravity, bouncing off the ground, the ceiling, the map's
// edge, placed models and other objects, media, coming to rest), damage
// against an object's vitality through its definition's modifiers, and the
// nearest solid object along a ray.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

enum
{
	// Objects are kept this far inside the map's edge.
	OBJECT_EDGE_MARGIN = 992,
	// A definition that follows the ground moves at most this much a tick.
	OBJECT_GROUND_FOLLOWING_SPEED = 32,
	// A landing slower than this (the sum of the components) comes to rest.
	OBJECT_REST_SPEED = 5,
	// Steep surfaces give back more speed, up to this fraction of 256.
	STEEP_SURFACE_ELASTICITY = 192,
	STEEP_SURFACE_NORMAL_Z = 0x800,
	OBJECT_PUSH_OUT_MARGIN = 32,
	RAY_REACH = 1024,
	RAY_MARGIN = 170
};

// Events of update_airborne_object; the object hit is in bits 16-31.
enum : uint32_t
{
	_motion_hit_ground_event = 0x1,
	_motion_hit_ceiling_event = 0x2,
	_motion_hit_object_event = 0x4,
	_motion_touched_second_object_event = 0x8,
	_motion_bounced_off_edge_event = 0x20,
	_motion_no_bounce_event = 0x40,
	_motion_changed_cell_event = 0x80,
	_motion_entered_media_event = 0x100,
	_motion_left_media_event = 0x200,
	MOTION_OBJECT_INDEX_SHIFT = 16
};

// Damage flags read here.
enum : uint16_t
{
	_damage_uses_second_modifier_flag = 0x8,
	_damage_reports_fifth_modifier_flag = 0x10,
	_damage_reported_back_flag = 0x20,
	_damage_is_permanent_flag = 0x80,
	_damage_reports_eighth_modifier_flag = 0x8000
};

// Report flags of apply_object_damage.
enum : uint32_t
{
	_damage_report_fifth_modifier = 0x1,
	_damage_report_ignored = 0x2,
	_damage_report_eighth_modifier = 0x4,
	_damage_report_reported_back = 0x8,
	_damage_report_converted = 0x10
};

// The leading fields of the world simulation's damage description, the only
// ones objects read.
struct damage_definition
{
	int16_t type;
	uint16_t flags;
};

uint32_t update_airborne_object(int16_t object_index);
bool apply_object_damage(int16_t object_index, const damage_definition *damage, int32_t amount, uint16_t chance,
	uint32_t *report_flags, int32_t *damage_dealt);
int16_t find_object_along_ray(
	int16_t ignored_object_index, const world_point3d *start, angle facing, int16_t elevation, int32_t extra_radius);

// The modifier (0..15) a damage type uses; NONE when the damage becomes 0.
int16_t get_damage_type_modifier(int16_t damage_type, uint16_t damage_flags);
