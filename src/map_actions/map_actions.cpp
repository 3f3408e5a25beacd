/*
 * Stores a map's actions and their parameters. Actions sit in a data array, while their parameters
 * lie in one shared buffer as back-to-back blocks, one per action, each a run of headers followed
 * by padded elements. Every change of size goes through resize_map_action_parameters, which moves
 * the block to the buffer's end and corrects the other actions' offsets, so pointers into the
 * buffer do not outlast a resize. Callers hold map_action_parameter references instead, which are
 * checked against the header at each use. Loading checks and converts a stored copy of the same
 * layout, and saving builds one. initialize_map_actions must come first, then a new-map call
 * before actions are used.
 */
#include "map_actions/map_actions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cseries/memory.h"
#include "engine/data/data.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"

namespace
{
struct map_action_globals_data
{
	bool initialized; // the parameter buffer exists (between new map and dispose)
	uint8_t *parameter_buffer;
	// Stays below PARAMETER_BUFFER_SIZE: both loading and resizing refuse to reach it.
	int32_t parameter_buffer_size; // bytes in use
};

map_action_globals_data map_action_globals = {false, nullptr, 0};

data_array map_action_array = {"map action", 0, MAXIMUM_MAP_ACTIONS_PER_MAP, SIZEOF_STRUCT_MAP_ACTION_RECORD, 0};

constexpr bs_data one_byte_bs_data[] = {_bs_array_start, 1, 1, _bs_array_end};
constexpr bs_data one_short_bs_data[] = {_bs_array_start, 1, _2byte, _bs_array_end};
constexpr bs_data one_long_bs_data[] = {_bs_array_start, 1, _4byte, _bs_array_end};
constexpr bs_data two_longs_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _bs_array_end};
constexpr bs_data three_longs_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, _bs_array_end};
constexpr bs_data four_longs_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, _bs_array_end};

// Indexed by the parameter type, so a row's place is its type number and the order must agree with
// the type constants. The size is in bytes for one element.
const map_action_parameter_definition parameter_definitions[NUMBER_OF_MAP_ACTION_PARAMETER_TYPES] = {
	{1, one_byte_bs_data}, // flag
	{1, one_byte_bs_data}, // string
	{2, one_short_bs_data}, // monster_identifier
	{2, one_short_bs_data}, // action_identifier
	{2, one_short_bs_data}, // angle
	{4, one_long_bs_data}, // integer
	{4, one_long_bs_data}, // world_distance
	{4, one_long_bs_data}, // field_name
	{4, one_long_bs_data}, // fixed
	{4, one_long_bs_data}, // projectile_group_tag
	{4, one_long_bs_data}, // string_list_tag
	{4, one_long_bs_data}, // sound_tag
	{4, one_long_bs_data}, // projectile_tag
	{8, two_longs_bs_data}, // world_point2d
	{16, four_longs_bs_data}, // world_rectangle2d
	{2, one_short_bs_data}, // object_identifier
	{2, one_short_bs_data}, // model_identifier
	{2, one_short_bs_data}, // sound_source_identifier
	{12, three_longs_bs_data}, // world_point3d
	{2, one_short_bs_data}, // local_projectile_group_identifier
	{2, one_short_bs_data}, // model_animation_identifier
	{2, one_short_bs_data}, // scenery_identifier
	{4, one_long_bs_data}, // scenery_tag
};

// Gives 0 for 0, 8 for 5 and 8 for 8. Working in 64 bits lets callers pass a count times an
// element size without overflow.
inline int64_t round_up_4(int64_t size)
{
	return (size + 3) & ~int64_t(3);
}

inline bool type_is_valid(int32_t type)
{
	return type >= 0 && type < NUMBER_OF_MAP_ACTION_PARAMETER_TYPES;
}

// The bytes one parameter occupies: its header and its padded elements.
inline int64_t parameter_span(int16_t type, int64_t count)
{
	// Three 2-byte elements take 6 bytes, so they occupy 8 after the header. The padding keeps the
	// next header on a 4-byte boundary.
	return SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER + round_up_4(int64_t(parameter_definitions[type].size) * count);
}

void check_initialized(void)
{
	vassert(map_action_globals.initialized, "map_action_globals->initialized");
}

map_action_parameter_header *header_at(int32_t offset)
{
	// Offsets are multiples of 4 from a 16-byte aligned buffer.
	return reinterpret_cast<map_action_parameter_header *>(map_action_globals.parameter_buffer + offset);
}

// The offset of parameter `parameter_index` of an action's block, walking the
// headers before it.
int32_t parameter_offset(const map_action *action, int16_t parameter_index)
{
	// Parameters have no stored positions: each is found by adding the spans before it, so an
	// offset changes whenever an earlier parameter changes size.
	int32_t offset = 0;
	for (int16_t p = 0; p < parameter_index; ++p)
	{
		const map_action_parameter_header *header = header_at(action->parameters_offset + offset);
		vassert(header->count >= 0, "header->count>=0");
		if (!type_is_valid(header->type))
		{
			char reason[TEMPORARY_TEXT_SIZE];
			vhalt(
				bounded_sprintf(reason, "type %d not in (0, %d]", header->type, NUMBER_OF_MAP_ACTION_PARAMETER_TYPES));
		}
		offset += int32_t(parameter_span(header->type, header->count));
		// An offset equal to the block's size is allowed, being the place just after the last
		// parameter; callers that want a header there check for room themselves.
		if (offset < 0 || offset > action->parameters_size)
		{
			char reason[TEMPORARY_TEXT_SIZE];
			vhalt(bounded_sprintf(reason, "offset %d not in (0, %d]", offset, action->parameters_size));
		}
	}
	return offset;
}

// A reference is a snapshot of the header plus where to find it. It holds no pointer, so it
// survives a move of the block but not a change to the header made behind its back.
void fill_reference(
	map_action_parameter *parameter, const map_action_parameter_header *header, int16_t index, int16_t parameter_index)
{
	parameter->field_name = header->field_name;
	parameter->type = header->type;
	parameter->count = header->count;
	parameter->action_index = index;
	parameter->parameter_index = parameter_index;
}

void log_map_action_debug(const char *format, int32_t a, int32_t b)
{
	char text[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(text, format, a, b);
	log_message(SOURCE_MODULE, __LINE__, "%s", text);
}

// The first matching non-empty parameter (links followed) and its element.
const uint8_t *find_element(int16_t index, tag field_name, int16_t type, int32_t element)
{
	map_action_parameter parameter;
	if (!find_map_action_parameter(&parameter, index, 0, field_name, type)) return nullptr;
	// The element is sought in the first matching parameter alone; an index past its count fails
	// even if a later parameter of the same name has more.
	if (element < 0 || element >= parameter.count) return nullptr;
	// Element 3 of a 4-byte type starts 12 bytes after the header.
	return static_cast<const uint8_t *>(get_map_action_parameter_data(&parameter)) +
		int64_t(element) * parameter_definitions[type].size;
}

// Mesh hooks -----------------------------------------------------------------------

bool load_mesh_map_actions(int32_t count, int32_t size, const void *data)
{
	// A map loaded outside the engine's new-map order still gets its actions.
	if (!map_action_globals.initialized) initialize_map_actions_for_new_map();
	// The mesh hands over data in the stored byte order, hence the true for swapping.
	return map_action_globals.initialized && load_map_actions(count, size, data, true);
}

const mesh_map_action_hooks mesh_hooks = {
	load_mesh_map_actions, dispose_map_actions_for_map, build_map_actions_for_saving};
}

// Lifecycle ------------------------------------------------------------------------

void initialize_map_actions(void)
{
	// A second call keeps the existing array and only installs the hooks again.
	if (!map_action_array.data)
	{
		allocate_data_array(&map_action_array);
		// Without the array the hooks stay uninstalled, so a mesh cannot call into a store that
		// has no memory.
		if (!map_action_array.data) return;
	}
	install_mesh_map_action_hooks(&mesh_hooks);
}

void initialize_map_actions_for_new_map(void)
{
	assertion(map_action_array.data);
	// Frees the buffer of the map before, which would otherwise be lost when the pointer is
	// overwritten.
	dispose_map_actions_for_map();
	map_action_globals.parameter_buffer = static_cast<uint8_t *>(new_checked_pointer_here(PARAMETER_BUFFER_SIZE));
	if (!map_action_globals.parameter_buffer)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for map action parameters.", PARAMETER_BUFFER_SIZE);
		// The initialized flag is still false here, so later calls stop at check_initialized
		// instead of using a NULL buffer.
		return;
	}
	map_action_globals.parameter_buffer_size = 0;
	map_action_globals.initialized = true;
	initialize_data_array(&map_action_array);
}

void dispose_map_actions_for_map(void)
{
	// Makes the call harmless when no map is open, which initialize_map_actions_for_new_map relies
	// on.
	if (!map_action_globals.initialized) return;
	dispose_and_clear_pointer(map_action_globals.parameter_buffer);
	map_action_globals.parameter_buffer_size = 0;
	map_action_globals.initialized = false;
	invalidate_data_array(&map_action_array);
}

bool map_actions_initialized(void)
{
	return map_action_globals.initialized;
}

bool map_actions_loaded(void)
{
	return map_action_array.data && map_action_array.count != NONE;
}

// Actions ----------------------------------------------------------------------------

int16_t get_map_action_count(void)
{
	check_initialized();
	// A bound for walking the slots. Free slots may lie below it after a deletion, which is why
	// the walks in these functions test each slot for use.
	return map_action_array.count;
}

map_action *get_map_action(int16_t index)
{
	return static_cast<map_action *>(get_datum(&map_action_array, index));
}

map_action *get_map_action_if_used(int16_t index)
{
	return static_cast<map_action *>(get_datum_if_used(&map_action_array, index));
}

// Makes an empty action for NONE, or a copy of the source's record and parameters under a new
// identifier. Returns NONE when the array is full or the copy's parameters do not fit.
int16_t new_map_action(int16_t source_index)
{
	check_initialized();
	int32_t index = new_datum(&map_action_array);
	if (index == NONE) return int16_t(NONE);
	// Links name actions by identifier and the map keeps them, so a new
	// action never shares one with a loaded action (whose identifiers the
	// array's counter knows nothing of), nor takes NONE, which a link
	// element holds for "no action".
	make_datum_identifier_unique(&map_action_array, index);
	map_action *action = get_map_action(int16_t(index));
	action->type = tag(NONE);
	// An empty block still needs a valid offset, and the end of the used bytes is one that no
	// other block covers.
	action->parameters_offset = map_action_globals.parameter_buffer_size;
	if (source_index == NONE) return int16_t(index);

	const map_action *source = get_map_action(source_index);
	// A copy that cannot take the source's block is no copy: the caller
	// learns it failed instead of getting an empty action.
	if (!resize_map_action_parameters(int16_t(index), source->parameters_size))
	{
		delete_map_action(int16_t(index));
		return int16_t(NONE);
	}
	// Both offsets are read after the resize, since that call is what decides where blocks lie.
	std::memcpy(map_action_globals.parameter_buffer + action->parameters_offset,
		map_action_globals.parameter_buffer + source->parameters_offset, size_t(source->parameters_size));
	// The record assignment below overwrites everything, so the copy's own identifier and block
	// offset are kept aside and put back. Without that, two actions would share an identifier and
	// a block.
	int16_t identifier = action->identifier;
	int32_t offset = action->parameters_offset;
	*action = *source;
	action->identifier = identifier;
	action->parameters_offset = offset;
	return int16_t(index);
}

void delete_map_action(int16_t index)
{
	check_initialized();
	// The block goes first, while the slot still says where it lies; its bytes would otherwise
	// stay in the buffer with no owner. Shrinking to 0 always fits, hence the assertion.
	bool resized = resize_map_action_parameters(index, 0);
	assertion(resized);
	delete_datum(&map_action_array, index);
}

int16_t find_map_action_by_identifier(int16_t identifier)
{
	// Identifier 0 marks a free slot, so it is refused before the search.
	if (!map_action_globals.initialized || identifier == 0) return int16_t(NONE);
	for (int16_t index = 0; index < map_action_array.count; ++index)
	{
		const map_action *action = get_map_action_if_used(index);
		if (action && action->identifier == identifier) return index;
	}
	return int16_t(NONE);
}

map_action *get_map_action_with_identifier(int16_t identifier)
{
	int16_t index = find_map_action_by_identifier(identifier);
	return index == NONE ? nullptr : get_map_action(index);
}

void set_map_action_type(int16_t index, tag type)
{
	get_map_action(index)->type = type;
}

tag get_map_action_type(int16_t index)
{
	return get_map_action(index)->type;
}

int16_t get_map_action_identifier(int16_t index)
{
	return get_map_action(index)->identifier;
}

bool set_map_action_name(int16_t index, const char *text)
{
	size_t length = std::strlen(text);
	// The stored count includes the closing zero. This check also keeps the length within the
	// limit before it is narrowed to 16 bits.
	if (length + 1 > MAXIMUM_MAP_ACTION_PARAMETERS_SIZE) return false;
	return set_map_action_parameter(index, MAP_ACTION_NAME_FIELD, _parameter_string, int16_t(length + 1), text);
}

// The text usually lies in the parameter buffer and holds until the next resize; an unterminated
// name is returned from a static buffer that the next such call overwrites. Copy it if it must
// last.
const char *get_map_action_name(int16_t index)
{
	map_action_parameter parameter;
	// Links are not followed, so an unnamed action does not take the name of one it links to. An
	// empty parameter is passed over, so the count is at least 1 below.
	if (find_map_action_parameter(
			&parameter, index, _map_action_iterator_no_links_flag, MAP_ACTION_NAME_FIELD, _parameter_string))
	{
		const char *text = static_cast<const char *>(get_map_action_parameter_data(&parameter));
		if (text[parameter.count - 1] == 0) return text;
		// A string without its zero (made by another tool) is read up to its end.
		static char terminated[MAXIMUM_MAP_ACTION_PARAMETERS_SIZE + 1];
		std::memcpy(terminated, text, size_t(parameter.count));
		terminated[parameter.count] = 0;
		return terminated;
	}
	return UNNAMED_MAP_ACTION_NAME;
}

void set_map_action_trigger_time(int16_t index, int32_t lower_bound, int32_t delta)
{
	map_action *action = get_map_action(index);
	action->trigger_time_lower_bound = lower_bound;
	action->trigger_time_delta = delta;
}

// Closes the gaps between used slots, so an index held from before may name another action
// afterwards. Identifiers, and therefore links, still hold.
void compact_map_actions(void)
{
	check_initialized();
	compact_data_array(&map_action_array);
}

// Parameters ----------------------------------------------------------------------------

const map_action_parameter_definition *get_parameter_definition(int16_t type)
{
	vassert(type_is_valid(type), "type>=0 && type<NUMBER_OF_MAP_ACTION_PARAMETER_TYPES");
	return &parameter_definitions[type];
}

// Counts elements only, without the header: three 2-byte elements give 6, or 8 when rounded.
int32_t get_parameter_data_size(int16_t type, int32_t count, bool round)
{
	int64_t size = int64_t(get_parameter_definition(type)->size) * count;
	return int32_t(round ? round_up_4(size) : size);
}

// The pointer leads into the shared buffer and is stale after any resize, of this action or
// another. Fetch it again instead of keeping it.
map_action_parameter_header *get_map_action_parameter_header(int16_t index, int16_t parameter_index)
{
	const map_action *action = get_map_action(index);
	vassert(parameter_index >= 0 && parameter_index < action->parameter_count,
		"parameter_index>=0 && parameter_index<action->parameter_count");
	int32_t offset = parameter_offset(action, parameter_index);
	assertion(offset + SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER <= action->parameters_size);
	return header_at(action->parameters_offset + offset);
}

uint8_t *get_map_action_parameter_buffer(int32_t offset)
{
	check_initialized();
	// The end of the used bytes is a valid argument, since an empty block may lie there.
	vassert(offset >= 0 && offset <= map_action_globals.parameter_buffer_size,
		"offset>=0 && offset<=map_action_globals->parameter_buffer_size");
	return map_action_globals.parameter_buffer + offset;
}

int32_t get_map_action_parameter_buffer_size(void)
{
	check_initialized();
	return map_action_globals.parameter_buffer_size;
}

// Halts on a reference the buffer no longer agrees with, for example one whose parameter index
// shifted when an earlier parameter was deleted. It cannot notice the shift if the new occupant
// has the same type, name and count.
void verify_map_action_parameter(const map_action_parameter *parameter)
{
	const map_action_parameter_header *header =
		get_map_action_parameter_header(parameter->action_index, parameter->parameter_index);
	vassert(header->type == parameter->type, "header->type==parameter->type");
	vassert(header->field_name == parameter->field_name, "header->field_name==parameter->field_name");
	vassert(header->count == parameter->count, "header->count==parameter->count");
}

// Lifts the action's block out, closes the gap and puts the block back last with its new size.
// With 100 bytes used and a block of 16 at 20 that grows to 24, bytes 36 to 99 move down to 20,
// the block lands at 84 and 108 bytes are used. False, with nothing changed, when the action's or
// the buffer's limit would be passed.
bool resize_map_action_parameters(int16_t index, int32_t new_size)
{
	check_initialized();
	map_action *action = get_map_action(index);
	vassert(new_size >= 0, "new_size>=0");
	int32_t old_size = action->parameters_size, old_offset = action->parameters_offset;
	int32_t used = map_action_globals.parameter_buffer_size;
	// The old block's bytes are given back before the new size is asked for,
	// so a block that shrinks always fits.
	if (new_size > MAXIMUM_MAP_ACTION_PARAMETERS_SIZE || int64_t(used) - old_size + new_size >= PARAMETER_BUFFER_SIZE)
	{
		log_map_action_debug("adjust parameters #%d==>#%d failed", old_size, new_size);
		return false;
	}

	uint8_t saved[MAXIMUM_MAP_ACTION_PARAMETERS_SIZE];
	uint8_t *buffer = map_action_globals.parameter_buffer;
	// The block must be set aside first, because closing the gap overwrites it.
	std::memcpy(saved, buffer + old_offset, size_t(old_size));
	std::memmove(buffer + old_offset, buffer + old_offset + old_size, size_t(used - old_offset - old_size));
	// A shrinking block loses its tail. The added bytes of a growing one are not cleared and hold
	// leftovers, so whoever asked for them must fill them.
	std::memcpy(buffer + used - old_size, saved, size_t(std::min(old_size, new_size)));
	// Every resize walks all actions: straight through the slots, a used one
	// being one with an identifier.
	auto *slots = static_cast<map_action *>(map_action_array.data);
	for (int16_t other = 0; other < map_action_array.count; ++other)
	{
		map_action *moved = &slots[other];
		// Only blocks that lay behind the old place moved down, each by the old size. An empty
		// block at the very same offset is rightly left where it is.
		if (moved->identifier && moved != action && moved->parameters_offset > old_offset)
			moved->parameters_offset -= old_size;
	}
	map_action_globals.parameter_buffer_size = used - old_size + new_size;
	action->parameters_size = int16_t(new_size);
	// The block is last now even if its size did not change, so any successful resize makes
	// pointers to it stale.
	action->parameters_offset = used - old_size;
	return true;
}

// Changes one parameter's element count within its block: NONE removes the parameter with its
// header, 0 keeps the header with no elements. New elements are left unfilled. False only when a
// growing block does not fit, and then nothing has changed.
bool resize_map_action_parameter(int16_t index, int16_t parameter_index, int32_t new_count)
{
	const map_action_parameter_header *header = get_map_action_parameter_header(index, parameter_index);
	vassert(new_count == NONE || (new_count >= 0 && new_count < MAXIMUM_MAP_ACTION_PARAMETERS_SIZE),
		"new_count==NONE || (new_count>=0 && new_count<MAXIMUM_MAP_ACTION_PARAMETERS_SIZE)");
	// Type and spans are taken now, because the header pointer goes stale once the block is
	// resized.
	int16_t type = header->type;
	int32_t old_span = int32_t(parameter_span(type, header->count));
	int32_t new_span = new_count == NONE ? 0 : int32_t(parameter_span(type, new_count));
	int32_t difference = new_span - old_span;
	map_action *action = get_map_action(index);
	// Growth comes before the tail is moved, as the tail needs the room. Going from 2 to 5
	// elements of 2 bytes raises the padded size from 4 to 12, so the block gains 8.
	if (difference > 0 && !resize_map_action_parameters(index, action->parameters_size + difference)) return false;

	// The start is the same distance into the block as before, but the block itself may have
	// moved, so its address is worked out afresh.
	int32_t start = parameter_offset(action, parameter_index);
	uint8_t *block = map_action_globals.parameter_buffer + action->parameters_offset;
	int32_t old_end = start + old_span;
	// The bytes that held data before the growth. Using the new size here would read past the
	// block's real contents when the tail is moved.
	int32_t block_used = action->parameters_size - (difference > 0 ? difference : 0);
	if (new_count == NONE)
		action->parameter_count -= 1;
	else
		header_at(action->parameters_offset + start)->count = int16_t(new_count);
	// Slides the parameters behind this one to its new end. The ranges may overlap, so memmove is
	// needed.
	std::memmove(block + start + new_span, block + old_end, size_t(block_used - old_end));

	// Shrinking comes last, because the resize cuts bytes from the block's end and the tail must
	// have left them by then.
	if (difference < 0)
	{
		bool success = resize_map_action_parameters(index, action->parameters_size + difference);
		vassert(success, "success");
	}
	return true;
}

bool new_map_action_parameter(map_action_parameter *parameter, int16_t index, tag field_name, int16_t type)
{
	vassert(type_is_valid(type), "type>=0 && type<NUMBER_OF_MAP_ACTION_PARAMETER_TYPES");
	map_action *action = get_map_action(index);
	// The old size is where the new header goes: right behind the last parameter.
	int32_t end = action->parameters_size;
	if (!resize_map_action_parameters(index, end + SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER)) return false;
	map_action_parameter_header *header = header_at(action->parameters_offset + end);
	header->type = type;
	header->count = 0;
	header->field_name = field_name;
	// The count has not been raised yet, so it is the new parameter's index.
	fill_reference(parameter, header, index, action->parameter_count);
	action->parameter_count += 1;
	return true;
}

// Parameters behind the deleted one move down by one index, so references to them must be fetched
// again.
void delete_map_action_parameter(map_action_parameter *parameter)
{
	verify_map_action_parameter(parameter);
	bool deleted = resize_map_action_parameter(parameter->action_index, parameter->parameter_index, NONE);
	assertion(deleted);
}

namespace
{
// Resizes a verified parameter to `new_count` and fills elements
// [first, new_count) from `data` (zeros without it), zeroing the padding.
bool fill_parameter(map_action_parameter *parameter, int32_t new_count, int32_t first, const void *data)
{
	// Refuses an oversized count as an ordinary failure; the resize below would halt on it.
	if (new_count >= MAXIMUM_MAP_ACTION_PARAMETERS_SIZE) return false;
	if (!resize_map_action_parameter(parameter->action_index, parameter->parameter_index, new_count)) return false;
	// The reference must follow the header at once, or the verification in the next call would
	// halt.
	parameter->count = int16_t(new_count);
	auto *elements = static_cast<uint8_t *>(get_map_action_parameter_data(parameter));
	int32_t size = parameter_definitions[parameter->type].size;
	// Appending 2 elements of 2 bytes to 3 gives a first of 3 and a new count of 5: 4 bytes are
	// written at byte 6, and the 2 bytes from 10 to 12 are cleared as padding.
	int32_t filled = (new_count - first) * size;
	if (data)
		std::memcpy(elements + first * size, data, size_t(filled));
	else
		std::memset(elements + first * size, 0, size_t(filled));
	int32_t padded = get_parameter_data_size(parameter->type, new_count, true);
	// The grown space holds leftovers, and padding goes into the saved map with the rest. Clearing
	// it keeps those stray bytes out of the file.
	std::memset(elements + new_count * size, 0, size_t(padded - new_count * size));
	return true;
}
}

// Replaces the elements. The data must lie outside the parameter buffer, because the resize may
// move what it points to before it is read.
bool set_map_action_parameter_data(map_action_parameter *parameter, int16_t count, const void *data)
{
	verify_map_action_parameter(parameter);
	vassert(count >= 0, "count>=0");
	return fill_parameter(parameter, count, 0, data);
}

bool append_map_action_parameter_elements(map_action_parameter *parameter, int16_t count, const void *data)
{
	verify_map_action_parameter(parameter);
	vassert(count >= 0, "count>=0");
	// The sum is made in 32 bits, so two large 16-bit counts reach the size check instead of
	// wrapping to a negative number.
	return fill_parameter(parameter, int32_t(parameter->count) + count, parameter->count, data);
}

bool copy_map_action_parameter_data(const map_action_parameter *source, map_action_parameter *destination)
{
	verify_map_action_parameter(source);
	verify_map_action_parameter(destination);
	vassert(source->type == destination->type, "source->type==destination->type");
	// The source's block may move while the destination grows.
	uint8_t copy[MAXIMUM_MAP_ACTION_PARAMETERS_SIZE];
	int32_t size = get_parameter_data_size(source->type, source->count, false);
	std::memcpy(copy, get_map_action_parameter_data(source), size_t(size));
	return fill_parameter(destination, source->count, 0, copy);
}

// Replaces every parameter of this name and type with a single new one at the end of the block, so
// other parameters' indices may change. Without data the new one is empty, whatever the count. The
// data must not point into the parameter buffer, as the deletions move bytes before it is read.
bool set_map_action_parameter(int16_t index, tag field_name, int16_t type, int16_t count, const void *data)
{
	vassert(type_is_valid(type), "type>=0 && type<NUMBER_OF_MAP_ACTION_PARAMETER_TYPES");
	if (count < 0) count = 0;
	map_action *action = get_map_action(index);

	// What the replaced parameters give back, so that nothing is deleted
	// unless the new one fits.
	int64_t freed = 0;
	for (int16_t p = 0; p < action->parameter_count; ++p)
	{
		const map_action_parameter_header *header = get_map_action_parameter_header(index, p);
		if (header->field_name == field_name && header->type == type) freed += parameter_span(type, header->count);
	}
	int64_t needed = parameter_span(type, data ? count : 0);
	// A block of 40 bytes whose replaced parameters free 24 and whose new one needs 16 ends at 32.
	// Comparing this final size lets a replacement succeed even when the block has no room for old
	// and new together.
	int64_t new_size = int64_t(action->parameters_size) - freed + needed;
	if (new_size > MAXIMUM_MAP_ACTION_PARAMETERS_SIZE ||
		int64_t(map_action_globals.parameter_buffer_size) - action->parameters_size + new_size >= PARAMETER_BUFFER_SIZE)
	{
		log_map_action_debug("adjust parameters #%d==>#%d failed", action->parameters_size, int32_t(new_size));
		return false;
	}

	// The index stays put after a deletion, since the next parameter has slid into that place;
	// advancing would skip it.
	for (int16_t p = 0; p < action->parameter_count;)
	{
		const map_action_parameter_header *header = get_map_action_parameter_header(index, p);
		if (header->field_name == field_name && header->type == type)
			resize_map_action_parameter(index, p, NONE);
		else
			++p;
	}
	map_action_parameter parameter;
	if (!new_map_action_parameter(&parameter, index, field_name, type)) return false;
	if (data && count > 0) return set_map_action_parameter_data(&parameter, count, data);
	return true;
}

void get_map_action_parameter(map_action_parameter *parameter, int16_t index, int16_t parameter_index)
{
	fill_reference(parameter, get_map_action_parameter_header(index, parameter_index), index, parameter_index);
}

void set_map_action_parameter_type(map_action_parameter *parameter, int16_t type)
{
	vassert(type_is_valid(type), "type>=0 && type<NUMBER_OF_MAP_ACTION_PARAMETER_TYPES");
	verify_map_action_parameter(parameter);
	if (type == parameter->type) return;
	// Elements of one type mean nothing in another and may differ in size, so a change of type
	// drops them. Setting the same type returned above and keeps them.
	bool emptied = resize_map_action_parameter(parameter->action_index, parameter->parameter_index, 0);
	assertion(emptied);
	parameter->count = 0;
	// The header is fetched after the resize, which may have moved the block.
	get_map_action_parameter_header(parameter->action_index, parameter->parameter_index)->type = type;
	parameter->type = type;
}

void set_map_action_parameter_field_name(map_action_parameter *parameter, tag field_name)
{
	verify_map_action_parameter(parameter);
	get_map_action_parameter_header(parameter->action_index, parameter->parameter_index)->field_name = field_name;
	parameter->field_name = field_name;
}

// The elements start right behind the header. The pointer lasts until the next resize, and for an
// empty parameter there is nothing to read at it.
void *get_map_action_parameter_data(const map_action_parameter *parameter)
{
	verify_map_action_parameter(parameter);
	return get_map_action_parameter_header(parameter->action_index, parameter->parameter_index) + 1;
}

// Prepares a search of one action and, through its links, of others. NONE as type or field name
// matches any. The iterator keeps indices, not pointers, but deleting parameters or compacting
// actions during a search would shift what they name.
void new_map_action_parameter_iterator(
	map_action_parameter_iterator *iterator, int16_t index, int32_t flags, tag field_name, int16_t type)
{
	vassert(type == NONE || type_is_valid(type),
		"type_filter==NONE || (type_filter>=0 && type_filter<NUMBER_OF_MAP_ACTION_PARAMETER_TYPES)");
	// Called for its check of the index only; the result is not needed.
	get_map_action(index);
	iterator->flags = flags;
	iterator->field_name = field_name;
	iterator->type = type;
	iterator->position = 0;
	iterator->entry_count = 1;
	iterator->entries[0] = {index, 0};
}

namespace
{
// Appends the actions a 'link' parameter names to the search list.
void expand_link(map_action_parameter_iterator *iterator, const map_action_parameter_header *header)
{
	const auto *identifiers = reinterpret_cast<const int16_t *>(header + 1);
	for (int16_t n = 0; n < header->count; ++n)
	{
		int16_t linked = find_map_action_by_identifier(identifiers[n]);
		// A link to an action that no longer exists is passed over, so deleting an action needs no
		// cleaning of the links to it.
		if (linked == NONE) continue;
		bool searched_before = false;
		for (int16_t e = 0; e < iterator->position; ++e)
			if (iterator->entries[e].action_index == linked) searched_before = true;
		if (searched_before) continue;
		// The fixed list bounds the search however the links run. An action that finds no room is
		// reported and left out, and the search goes on.
		if (iterator->entry_count >= MAXIMUM_MAP_ACTION_ITERATOR_ENTRIES)
		{
			print_debug_message("### couldn't search into %s", get_map_action_name(linked));
			continue;
		}
		iterator->entries[iterator->entry_count++] = {linked, 0};
	}
}
}

// Goes through an action's own parameters before those of the actions it links to, because linked
// actions join the end of the list. A caller's own value therefore wins over a linked one when
// only the first match is taken.
bool map_action_parameter_iterator_next(map_action_parameter_iterator *iterator, map_action_parameter *parameter)
{
	while (iterator->position < iterator->entry_count)
	{
		map_action_parameter_iterator_entry *entry = &iterator->entries[iterator->position];
		const map_action *action = get_map_action(entry->action_index);
		if (entry->next_parameter_index >= action->parameter_count)
		{
			iterator->position += 1;
			continue;
		}
		// The index moves on before the filters, so both a rejected parameter and a returned one
		// are behind us at the next step.
		int16_t parameter_index = entry->next_parameter_index++;
		const map_action_parameter_header *header =
			get_map_action_parameter_header(entry->action_index, parameter_index);
		// A link parameter is followed instead of returned, even if it would match the filters.
		// With the no-links flag it is treated like any other.
		if (header->type == _parameter_action_identifier && header->field_name == MAP_ACTION_LINK_FIELD &&
			!(iterator->flags & _map_action_iterator_no_links_flag))
		{
			expand_link(iterator, header);
			continue;
		}
		if (iterator->type != NONE && header->type != iterator->type) continue;
		if (iterator->field_name != tag(NONE) && header->field_name != iterator->field_name) continue;
		// Empty parameters are skipped by default, so callers may read the first element without
		// checking the count.
		if (header->count <= 0 && !(iterator->flags & _map_action_iterator_include_empty_flag)) continue;
		if (header->count == 1 && (iterator->flags & _map_action_iterator_skip_single_flag)) continue;
		// The caller may pass NULL to learn only whether there is a match.
		if (parameter) fill_reference(parameter, header, entry->action_index, parameter_index);
		return true;
	}
	return false;
}

bool find_map_action_parameter(
	map_action_parameter *parameter, int16_t index, int32_t flags, tag field_name, int16_t type)
{
	map_action_parameter_iterator iterator;
	new_map_action_parameter_iterator(&iterator, index, flags, field_name, type);
	return map_action_parameter_iterator_next(&iterator, parameter);
}

// Joins the elements of all matching parameters, linked actions included, into one array.
// Parameters of 3 and 4 elements with a maximum of 5 give 3 from the first and 2 from the second.
// The count copied is returned, and the rest is dropped without notice.
int32_t get_map_action_parameter_array(int16_t index, tag field_name, int16_t type, void *buffer, int32_t maximum_count)
{
	// Without a type there is no single element size to copy by.
	if (type == NONE) return 0;
	map_action_parameter_iterator iterator;
	new_map_action_parameter_iterator(&iterator, index, 0, field_name, type);
	map_action_parameter parameter;
	int32_t copied = 0, size = get_parameter_definition(type)->size;
	auto *destination = static_cast<uint8_t *>(buffer);
	while (copied < maximum_count && map_action_parameter_iterator_next(&iterator, &parameter))
	{
		int32_t count = std::min<int32_t>(parameter.count, maximum_count - copied);
		std::memcpy(destination + int64_t(copied) * size, get_map_action_parameter_data(&parameter),
			size_t(count) * size_t(size));
		copied += count;
	}
	return copied;
}

namespace
{
// Copies one element of the first matching non-empty parameter into `result`.
template <typename T> bool read_element(int16_t index, tag field_name, int16_t type, T *result, int32_t element)
{
	const uint8_t *value = find_element(index, field_name, type, element);
	// On failure the result is left untouched, so a caller can put its default there beforehand.
	// The copy takes the size of the result's type, which must equal the element size.
	if (value) std::memcpy(result, value, sizeof(*result));
	return value != nullptr;
}
}

bool get_map_action_byte_parameter(int16_t index, tag field_name, int16_t type, uint8_t *result, int32_t element)
{
	// The reader copies by the C type, so a parameter type of another size would be read across
	// its elements.
	vassert(get_parameter_definition(type)->size == 1, "get_parameter_definition(type)->size==1");
	vassert(result, "result");
	return read_element(index, field_name, type, result, element);
}

bool get_map_action_short_parameter(
	int16_t index, tag field_name, int16_t type, int16_t *short_integer, int32_t element)
{
	vassert(get_parameter_definition(type)->size == 2, "get_parameter_definition(type)->size==2");
	vassert(short_integer, "short_integer");
	return read_element(index, field_name, type, short_integer, element);
}

bool get_map_action_long_parameter(int16_t index, tag field_name, int16_t type, int32_t *long_integer, int32_t element)
{
	vassert(get_parameter_definition(type)->size == 4, "get_parameter_definition(type)->size==4");
	vassert(long_integer, "long_integer");
	return read_element(index, field_name, type, long_integer, element);
}

bool get_map_action_point2d_parameter(int16_t index, tag field_name, world_point2d *point, int32_t element)
{
	vassert(point, "point");
	return read_element(index, field_name, _parameter_world_point2d, point, element);
}

bool get_map_action_rectangle2d_parameter(int16_t index, tag field_name, world_rectangle2d *rectangle, int32_t element)
{
	vassert(rectangle, "rectangle");
	return read_element(index, field_name, _parameter_world_rectangle2d, rectangle, element);
}

bool get_map_action_point3d_parameter(int16_t index, tag field_name, world_point3d *point, int32_t element)
{
	vassert(point, "point");
	return read_element(index, field_name, _parameter_world_point3d, point, element);
}

// The length must match the stored count exactly, with no cutting or filling up, and no closing
// zero is added. Links are not followed, so the bytes are the action's own.
bool get_map_action_string_parameter(int16_t index, tag field_name, int32_t length, char *buffer)
{
	map_action_parameter parameter;
	if (!find_map_action_parameter(
			&parameter, index, _map_action_iterator_no_links_flag, field_name, _parameter_string) ||
		parameter.count != length)
		return false;
	std::memcpy(buffer, get_map_action_parameter_data(&parameter), size_t(length));
	return true;
}

// Map data ---------------------------------------------------------------------------------

namespace
{
// Always answers false, so that a check can report and fail in one return statement.
bool refuse_map_actions(const char *format, int64_t a, int64_t b)
{
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, format, static_cast<long long>(a), static_cast<long long>(b));
	report_error_here(_error_data_corrupted, "the map actions are damaged: %s.", reason);
	return false;
}

// Walks a parameter run header by header, converting each header (before it
// is read when `to_native`, after it when not) and its elements. False when a
// header is out of range or a parameter crosses the end of the run.
bool walk_parameter_run(uint8_t *run, int32_t size, bool swap, bool to_native)
{
	// Kept in 64 bits, so adding a span from a damaged header cannot wrap past the checks. Each
	// span includes a header, so the walk always moves on.
	int64_t offset = 0;
	while (offset < size)
	{
		if (size - offset < SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER)
			return refuse_map_actions("a parameter header at #%lld crosses the end of the run (#%lld)", offset, size);
		map_action_parameter_header header;
		std::memcpy(&header, run + offset, sizeof(header));
		if (swap && to_native)
			byte_swap_data(
				"map action parameter header", &header, sizeof(header), 1, map_action_parameter_header_bs_data);
		if (!type_is_valid(header.type))
			return refuse_map_actions("parameter type %lld at #%lld is unknown", header.type, offset);
		if (header.count < 0)
			return refuse_map_actions("a parameter at #%lld counts %lld elements", offset, header.count);
		int64_t span = parameter_span(header.type, header.count);
		if (offset + span > size)
			return refuse_map_actions("a parameter at #%lld crosses the end of the run (#%lld)", offset, size);
		if (swap)
		{
			// The header in hand is in native order both ways, which is what gives the size and
			// count for converting the elements. Only its stored copy is swapped back when saving.
			const map_action_parameter_definition *definition = &parameter_definitions[header.type];
			if (header.count)
				byte_swap_data("map action parameter data", run + offset + sizeof(header), definition->size,
					header.count, definition->element_bs_data);
			map_action_parameter_header stored = header;
			if (!to_native)
				byte_swap_data(
					"map action parameter header", &stored, sizeof(stored), 1, map_action_parameter_header_bs_data);
			std::memcpy(run + offset, &stored, sizeof(stored));
		}
		offset += span;
	}
	return true;
}

// Checks a stored record's block against the run (native order): inside the
// run, on a 4-byte boundary, its parameters walking exactly to its size.
bool check_stored_block(const map_action *action, const uint8_t *run, int32_t run_size)
{
	// Widened so that offset plus size cannot overflow on damaged values before they are compared
	// with the run.
	int64_t offset = action->parameters_offset, size = action->parameters_size;
	if (action->parameter_count < 0 || size < 0 || size > MAXIMUM_MAP_ACTION_PARAMETERS_SIZE || offset < 0 ||
		offset % 4 || offset + size > run_size)
		return refuse_map_actions("a block [#%lld,+#%lld) is not in the run", offset, size);
	int64_t walked = 0;
	for (int16_t p = 0; p < action->parameter_count; ++p)
	{
		if (walked + SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER > size)
			return refuse_map_actions("parameter %lld leaves its block of #%lld bytes", p, size);
		map_action_parameter_header header;
		std::memcpy(&header, run + offset + walked, sizeof(header));
		if (!type_is_valid(header.type) || header.count < 0)
			return refuse_map_actions("parameter %lld has type %lld", p, header.type);
		walked += parameter_span(header.type, header.count);
	}
	// The walk must end exactly at the block's size. New parameters are written at that size but
	// found by walking the headers, so spare bytes in between would hide them.
	if (walked != size) return refuse_map_actions("the parameters take #%lld bytes of a block of #%lld", walked, size);
	return true;
}

// Links name actions by identifier, so every stored action keeps its own:
// one without an identifier would read as a free slot, and two that share
// one would leave a link naming either.
bool check_stored_identifiers(const std::vector<map_action> &records)
{
	// One mark for each 16-bit value. The index is cast to unsigned below, so an identifier of -1
	// uses place 65535.
	std::vector<bool> held(1 << 16, false);
	for (size_t n = 0; n < records.size(); ++n)
	{
		int16_t identifier = records[n].identifier;
		if (!identifier) return refuse_map_actions("action #%lld has no identifier (#%lld)", int64_t(n), identifier);
		if (held[uint16_t(identifier)])
			return refuse_map_actions("action #%lld repeats identifier #%lld", int64_t(n), identifier);
		held[uint16_t(identifier)] = true;
	}
	return true;
}

// The blocks must fill the run back to back: two that overlap would be torn
// apart by the first resize, and bytes between them would move with their
// neighbours and leave the run unwalkable.
bool check_blocks_fill_run(std::vector<map_action> &records, int32_t run_size)
{
	std::vector<const map_action *> order;
	for (const map_action &record : records) order.push_back(&record);
	// Pointers are sorted, not the records, because the records' order gives the actions their
	// indices.
	std::sort(order.begin(), order.end(),
		[](const map_action *a, const map_action *b) { return a->parameters_offset < b->parameters_offset; });
	int64_t end = 0;
	for (const map_action *record : order)
	{
		// An empty block covers no bytes, so its offset need not fit the sequence.
		if (record->parameters_size == 0) continue;
		if (record->parameters_offset != end)
			return refuse_map_actions(
				"the block at #%lld does not follow the one ending at #%lld", record->parameters_offset, end);
		end = int64_t(record->parameters_offset) + record->parameters_size;
	}
	// Blocks of 24 at 0 and 36 at 24 end at 60, which must be the whole run; anything left over
	// would belong to no action.
	if (end != run_size) return refuse_map_actions("the blocks end at #%lld in a run of #%lld bytes", end, run_size);
	return true;
}
}

// Expects the action records first and the parameter run directly behind them. Any refusal leaves
// the map with no actions at all, since the old ones are dropped before the checks and new ones
// are added only after all have passed.
bool load_map_actions(int32_t count, int32_t total_size, const void *data, bool byte_swap)
{
	check_initialized();
	// Whatever the map held before is gone.
	reset_data_array(&map_action_array);
	map_action_globals.parameter_buffer_size = 0;

	if (count < 0 || count > MAXIMUM_MAP_ACTIONS_PER_MAP || total_size < 0)
		return refuse_map_actions("#%lld actions in #%lld bytes", count, total_size);
	// The product is made in 64 bits and compared with the total first, so the run's size below
	// cannot be negative.
	int64_t records_size = int64_t(count) * SIZEOF_STRUCT_MAP_ACTION_RECORD;
	if (records_size > total_size)
		return refuse_map_actions("#%lld actions need more than #%lld bytes", count, total_size);
	int64_t run_size = total_size - records_size;
	// The limit itself is refused too, matching the rule that the bytes in use stay below the
	// buffer's size.
	if (run_size >= PARAMETER_BUFFER_SIZE)
		return refuse_map_actions(
			"a parameter run of #%lld bytes (#%lld at most)", run_size, PARAMETER_BUFFER_SIZE - 1);
	// A map without actions may pass NULL data, so this return comes before the assertion.
	if (!count && !run_size) return true;
	assertion(data);

	const auto *bytes = static_cast<const uint8_t *>(data);
	std::vector<map_action> records(static_cast<size_t>(count));
	if (count) std::memcpy(records.data(), bytes, size_t(records_size));
	if (byte_swap && count)
		byte_swap_data("map action", records.data(), SIZEOF_STRUCT_MAP_ACTION_RECORD, count, map_action_bs_data);

	// The run is converted in the parameter buffer, which is taken only once
	// everything in it has been checked.
	uint8_t *run = map_action_globals.parameter_buffer;
	std::memcpy(run, bytes + records_size, size_t(run_size));
	// The walk must come before the block checks: it turns the run into native order, which they
	// read. The identifiers are checked first, as they need only the records.
	bool good = check_stored_identifiers(records) && walk_parameter_run(run, int32_t(run_size), byte_swap, true);
	for (size_t n = 0; good && n < records.size(); ++n) good = check_stored_block(&records[n], run, int32_t(run_size));
	good = good && check_blocks_fill_run(records, int32_t(run_size));
	// The buffer may hold converted bytes here, but its size in use is still 0, so nothing refers
	// to them.
	if (!good) return false;

	append_datums(&map_action_array, records.data(), count);
	map_action_globals.parameter_buffer_size = int32_t(run_size);
	return true;
}

// Returns a new block that the caller must free, or NULL, with count and size unset, when there is
// no memory. The layout is the one load_map_actions reads with swapping on. The live actions keep
// their values but may change index through the compaction.
uint8_t *build_map_actions_for_saving(int32_t *count, int32_t *size)
{
	check_initialized();
	// Afterwards slots 0 to count-1 are all in use, so the loop below needs no test for free ones.
	compact_map_actions();
	int32_t used = map_action_array.count;
	int32_t run_size = map_action_globals.parameter_buffer_size;
	int32_t total = used * SIZEOF_STRUCT_MAP_ACTION_RECORD + run_size;
	// Asking for at least 1 byte lets a map without actions get a real block, so NULL means
	// failure alone.
	auto *block = static_cast<uint8_t *>(new_checked_pointer_here(std::max(total, 1)));
	if (!block) return nullptr;

	auto *records = reinterpret_cast<map_action *>(block);
	for (int16_t index = 0; index < used; ++index)
	{
		map_action record = *get_map_action(index);
		// What only a running game sets is not stored, so saving twice writes
		// the same bytes.
		record.flags &= ~MAP_ACTION_RUN_TIME_FLAGS;
		record.next_trigger_time = 0;
		std::memcpy(&records[index], &record, sizeof(record));
	}
	if (used) byte_swap_data("map action", records, SIZEOF_STRUCT_MAP_ACTION_RECORD, used, map_action_bs_data);
	uint8_t *run = block + int64_t(used) * SIZEOF_STRUCT_MAP_ACTION_RECORD;
	// The run is converted in the copy, so the live buffer stays in native order and the game can
	// go on after saving.
	std::memcpy(run, map_action_globals.parameter_buffer, size_t(run_size));
	bool walked = walk_parameter_run(run, run_size, true, false);
	assertion(walked);
	*count = used;
	*size = total;
	return block;
}

// Shifts the points by the given distance and holds them within the mesh. It walks the whole
// buffer as one run of headers without looking at the actions, which works because the blocks lie
// back to back with no gaps.
void offset_map_action_points(int32_t dx, int32_t dy)
{
	check_initialized();
	int64_t x_limit = int64_t(get_mesh_width()) * WORLD_UNITS_PER_MESH_CELL - 513;
	int64_t y_limit = int64_t(get_mesh_height()) * WORLD_UNITS_PER_MESH_CELL - 513;
	int32_t offset = 0;
	while (offset < map_action_globals.parameter_buffer_size)
	{
		map_action_parameter_header *header = header_at(offset);
		vassert(header->count >= 0, "header->count>=0");
		if (header->type == _parameter_world_point2d)
		{
			auto *points = reinterpret_cast<world_point2d *>(header + 1);
			for (int16_t n = 0; n < header->count; ++n)
			{
				// The sum is 64-bit, so a large shift stops at the edge instead of wrapping. The
				// inner max keeps the upper limit from falling below 0 on a very small mesh, as
				// clamp needs its limits in order.
				points[n].x = int32_t(std::clamp<int64_t>(int64_t(points[n].x) + dx, 0, std::max<int64_t>(x_limit, 0)));
				points[n].y = int32_t(std::clamp<int64_t>(int64_t(points[n].y) + dy, 0, std::max<int64_t>(y_limit, 0)));
			}
		}
		// The step must include the padding, or the next header would be read from the wrong
		// place.
		offset += int32_t(parameter_span(header->type, header->count));
	}
}
