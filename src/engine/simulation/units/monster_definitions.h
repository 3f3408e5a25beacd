// Monster definitions: the 'mons' tag of a unit type. Its collection and
// sequences, its body's object definition, up to four attacks, the string
// lists of its names and the tuning values the unit simulation reads. Loading
// one resolves the tags it names into definition indices (its postprocess).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

enum
{
	MAXIMUM_MONSTER_DEFINITIONS = 32,
	MONSTER_DEFINITION_VERSION = 1,
	SIZEOF_STRUCT_MONSTER_DEFINITION = 1024,
	SIZEOF_STRUCT_MONSTER_ATTACK_DEFINITION = 64,
	MAXIMUM_ATTACKS_PER_MONSTER = 4,
	NUMBER_OF_MONSTER_SEQUENCES = 32,
	// The sequences every unit type must have in its collection.
	NUMBER_OF_REQUIRED_MONSTER_SEQUENCES = 18,
	NUMBER_OF_MARKED_MONSTER_SEQUENCES = 16,
	NUMBER_OF_MONSTER_ATTACK_SEQUENCES = 4,
	NUMBER_OF_MONSTER_FURTHER_TAGS = 10,
	NUMBER_OF_MONSTER_PROJECTILE_GROUPS = 7
};

inline constexpr tag MONSTER_DEFINITION_GROUP_TAG = four_cc("mons");

// Sequence slots the engine names.
enum
{
	_monster_sequence_stand = 0,
	_monster_sequence_editor = 2
};

// Where the projectile group tags' indices go, in run-time order.
enum
{
	_monster_group_404,
	_monster_group_416,
	_monster_group_420,
	_monster_group_484,
	_monster_group_488,
	_monster_group_516,
	_monster_group_528
};

// The three string lists at 424, 428 and 432.
enum
{
	_monster_personal_name_list,
	_monster_type_name_list,
	_monster_third_string_list,
	NUMBER_OF_MONSTER_STRING_LISTS
};

struct monster_attack_sequence
{
	int16_t value_0;
	int16_t sequence; // must be valid in the collection
	int16_t value_4;
	uint8_t raw_6[2];
};
static_assert(sizeof(monster_attack_sequence) == 8);

struct monster_attack_definition
{
	int16_t flags;
	int16_t value_2;
	tag projectile_tag; // 'proj', NONE for none
	int16_t values_8[2];
	monster_attack_sequence sequences[NUMBER_OF_MONSTER_ATTACK_SEQUENCES];
	int16_t values_44[9];
	// Run time: not converted.
	int16_t projectile_index;
};
static_assert(sizeof(monster_attack_definition) == SIZEOF_STRUCT_MONSTER_ATTACK_DEFINITION);
static_assert(offsetof(monster_attack_definition, sequences) == 12);
static_assert(offsetof(monster_attack_definition, values_44) == 44);
static_assert(offsetof(monster_attack_definition, projectile_index) == 62);

// Attack flags.
enum : uint16_t
{
	_monster_attack_is_special_ability_flag = 0x80
};

inline constexpr bs_data monster_attack_definition_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _2byte,
	_2byte, _bs_array_start, NUMBER_OF_MONSTER_ATTACK_SEQUENCES, _2byte, _2byte, _2byte, 2, _bs_array_end,
	_bs_array_start, 9, _2byte, _bs_array_end, 2, _bs_array_end};

// The stored record is big-endian; the fields not named here belong to the
// parts of the unit simulation that read them. The values this module and the
// units read are named by their use (see docs/simulation/units.md for the offsets
// chosen for the values the stored layout leaves unnamed).
struct monster_definition
{
	uint32_t flags;
	tag collection_tag; // '.256', required
	int16_t sequences[NUMBER_OF_MONSTER_SEQUENCES];
	uint8_t sequence_marks[NUMBER_OF_MARKED_MONSTER_SEQUENCES]; // raw
	int16_t sequence_mask; // computed at load from the marks' top bits
	int16_t value_90;
	uint8_t raw_92[16];
	int16_t values_108[7];
	uint8_t raw_122[2];
	int16_t speed; // walking speed; a step is speed × (terrain factor + 1) / 256 per tick
	int16_t rank; // the type's rank
	int16_t point_cost; // negative counts as 0
	int16_t sight; // the sight stamp 0..2, NONE for none
	tag object_definition_tag; // 'obje', required
	int16_t attack_count; // 0..4
	int16_t item_kind;
	monster_attack_definition attacks[MAXIMUM_ATTACKS_PER_MONSTER]; // converted by the postprocess
	tag ambient_life_kind; // NONE for none
	int16_t values_400[2];
	tag projectile_group_404;
	uint8_t raw_408[2];
	int16_t value_410;
	int16_t value_412;
	int16_t object_chance; // 16-bit chance of a mirrored body
	tag projectile_group_416;
	tag projectile_group_420;
	tag string_list_tags[NUMBER_OF_MONSTER_STRING_LISTS]; // 'stli', NONE for none
	uint8_t raw_436[2];
	int16_t monster_class;
	int16_t values_440[2];
	tag further_tags[NUMBER_OF_MONSTER_FURTHER_TAGS];
	tag projectile_group_484;
	tag projectile_group_488;
	tag projectile_tag; // 'proj' of the ammunition, NONE for none
	int16_t value_496;
	int16_t strength;
	int16_t values_500[2];
	uint8_t raw_504[10];
	uint8_t raw_514[2];
	tag projectile_group_516; // 0 or NONE for none
	tag local_projectile_group_tag; // 'lpgr', 0 or NONE for none
	tag string_list_524; // 0 or NONE for none
	tag projectile_group_528; // 0 or NONE for none
	int16_t ammunition_base;
	int16_t ammunition_range;
	int16_t maximum_mana;
	uint16_t impassable_terrain_mask; // bit t: terrain type t may not be entered
	uint8_t raw_540[432];

	// Run time: stored raw and filled at load.
	int16_t name_counter; // NONE until the first unit takes a name
	int16_t projectile_index;
	int16_t further_tag_marks[NUMBER_OF_MONSTER_FURTHER_TAGS];
	int16_t string_list_indices[NUMBER_OF_MONSTER_STRING_LISTS];
	int16_t string_list_524_index;
	int16_t projectile_group_indices[NUMBER_OF_MONSTER_PROJECTILE_GROUPS];
	int16_t local_projectile_group_index;
	int16_t collection_index;
	int16_t object_definition_index;
};
static_assert(sizeof(monster_definition) == SIZEOF_STRUCT_MONSTER_DEFINITION);
static_assert(offsetof(monster_definition, sequences) == 8 && offsetof(monster_definition, sequence_mask) == 88);
static_assert(offsetof(monster_definition, speed) == 124 && offsetof(monster_definition, rank) == 126);
static_assert(offsetof(monster_definition, sight) == 130 && offsetof(monster_definition, object_definition_tag) == 132);
static_assert(offsetof(monster_definition, attack_count) == 136 && offsetof(monster_definition, attacks) == 140);
static_assert(offsetof(monster_definition, ambient_life_kind) == 396);
static_assert(offsetof(monster_definition, projectile_group_404) == 404);
static_assert(offsetof(monster_definition, object_chance) == 414);
static_assert(offsetof(monster_definition, string_list_tags) == 424);
static_assert(offsetof(monster_definition, monster_class) == 438);
static_assert(offsetof(monster_definition, further_tags) == 444);
static_assert(offsetof(monster_definition, projectile_tag) == 492 && offsetof(monster_definition, strength) == 498);
static_assert(offsetof(monster_definition, projectile_group_516) == 516);
static_assert(offsetof(monster_definition, ammunition_base) == 532);
static_assert(offsetof(monster_definition, impassable_terrain_mask) == 538);
static_assert(offsetof(monster_definition, name_counter) == 972);
static_assert(offsetof(monster_definition, further_tag_marks) == 976);
static_assert(offsetof(monster_definition, string_list_indices) == 996);
static_assert(offsetof(monster_definition, projectile_group_indices) == 1004);
static_assert(offsetof(monster_definition, local_projectile_group_index) == 1018);
static_assert(offsetof(monster_definition, collection_index) == 1020);
static_assert(offsetof(monster_definition, object_definition_index) == 1022);

// The attacks (140..395) and the run-time words (972..1023) are skipped: the
// postprocess converts the attacks, and the run-time words are filled at load.
inline constexpr bs_data monster_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _bs_array_start,
	NUMBER_OF_MONSTER_SEQUENCES, _2byte, _bs_array_end, 16, _2byte, _2byte, 16, _bs_array_start, 7, _2byte,
	_bs_array_end, 2, _bs_array_start, 4, _2byte, _bs_array_end, _4byte, _2byte, _2byte,
	MAXIMUM_ATTACKS_PER_MONSTER *SIZEOF_STRUCT_MONSTER_ATTACK_DEFINITION, _4byte, _2byte, _2byte, _4byte, 2, _2byte,
	_2byte, _2byte, _4byte, _4byte, _4byte, _4byte, _4byte, 2, _2byte, _2byte, _2byte, _bs_array_start,
	NUMBER_OF_MONSTER_FURTHER_TAGS, _4byte, _bs_array_end, _4byte, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte, 10,
	2, _4byte, _4byte, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte, 432, 52, _bs_array_end};

// Lifecycle (run by the units module).
void initialize_monster_definitions(void);
void initialize_monster_definitions_for_new_map(void);
void dispose_monster_definitions_for_map(void);
definition_group *get_monster_definition_group(void);

int32_t load_monster_definition(tag subgroup_tag);
// The unit types' group. The accessor below reads it in place: units ask
// for their type many times a tick; an index not loaded halts.
extern definition_group monster_definitions;
inline monster_definition *get_monster_definition(int32_t definition_index)
{
	return static_cast<monster_definition *>(get_definition(&monster_definitions, definition_index));
}

void monster_definition_references(void *group, void *index, void *definition, definition_reference_visitor visitor);
bool postprocess_monster_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
const monster_definition *get_default_monster_definition(void);
const monster_attack_definition *get_default_monster_attack(void);
int16_t get_default_monster_definition_query(int16_t);
// The type's point cost (trading, statistics); a negative cost counts as 0.
int32_t get_monster_definition_cost(int16_t monster_definition_index);
