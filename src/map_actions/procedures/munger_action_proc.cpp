/*
 * Edits other map actions from a script: it inserts, replaces, deletes or appends their
 * parameters, or activates, deactivates, deletes or completes them. The munger's own parameters
 * serve as a small program, where a list of action identifiers is named after an operation and the
 * parameters behind it are the operands. They are copied out first and walked with a shared
 * position that moves on as operands are used up. The same four parameter edits are also offered
 * to other code, which passes an operand by reference that is copied before use.
 */
#include "map_actions/procedures/munger_action_proc.h"

#include <array>
#include <cstring>

#include "cseries/formatting.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"

namespace
{
// A parameter as the munger hands it on: its elements live outside the
// parameter buffer, so that growing any block (the target's, or the munger's
// own when it munges itself) cannot move them while they are copied.
struct munger_operand
{
	tag field_name;
	int16_t type;
	int16_t count;
	// Points into a copy held by munger_parameters or copied_operand, so it is valid only while
	// that copy lives.
	const uint8_t *elements;
};

// The munger's own non-empty parameters as they stood when it started.
struct munger_parameters
{
	std::array<uint8_t, MAXIMUM_MAP_ACTION_PARAMETERS_SIZE> bytes;
	// Every stored parameter takes at least one header, so a full block cannot hold more entries
	// than this.
	std::array<munger_operand, MAXIMUM_MAP_ACTION_PARAMETERS_SIZE / SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER> list;
	int16_t count;
};

enum munger_operation_kind
{
	_munger_operand_operation,
	_munger_action_operation
};

// Only the function pointer that matches kind is set; the other is null and must not be called.
struct munger_operation
{
	tag operation_tag;
	munger_operation_kind kind;
	bool (*operand_operation)(int16_t target_index, const munger_operand &operand);
	void (*action_operation)(int16_t target_index);
};

void delete_listed_map_action(int16_t target_index)
{
	delete_map_action_from_script(target_index);
}

// Declared ahead so that the operation table can name them.
bool insert_operand(int16_t target_index, const munger_operand &operand);
bool replace_operand(int16_t target_index, const munger_operand &operand);
bool delete_operand(int16_t target_index, const munger_operand &operand);
bool append_operand(int16_t target_index, const munger_operand &operand);

const munger_operation munger_operations[] = {{four_cc("pins"), _munger_operand_operation, insert_operand, nullptr},
	{four_cc("prep"), _munger_operand_operation, replace_operand, nullptr},
	{four_cc("pdel"), _munger_operand_operation, delete_operand, nullptr},
	{four_cc("papp"), _munger_operand_operation, append_operand, nullptr},
	{four_cc("adea"), _munger_action_operation, nullptr, deactivate_map_action},
	{four_cc("aact"), _munger_action_operation, nullptr, activate_map_action},
	{four_cc("adel"), _munger_action_operation, nullptr, delete_listed_map_action},
	{four_cc("asuc"), _munger_action_operation, nullptr, map_action_succeeded}};

const munger_operation *find_munger_operation(tag field_name)
{
	for (const munger_operation &operation : munger_operations)
		if (operation.operation_tag == field_name) return &operation;
	return nullptr;
}

// Creates an empty parameter and then fills it. If there is no room for the elements, the empty
// one is removed again so that the target is left without a stray parameter.
bool insert_operand(int16_t target_index, const munger_operand &operand)
{
	map_action_parameter inserted;
	if (!new_map_action_parameter(&inserted, target_index, operand.field_name, operand.type)) return false;
	if (set_map_action_parameter_data(&inserted, operand.count, operand.elements)) return true;
	delete_map_action_parameter(&inserted);
	return false;
}

bool replace_operand(int16_t target_index, const munger_operand &operand)
{
	return set_map_action_parameter(target_index, operand.field_name, operand.type, operand.count, operand.elements);
}

// Removes every parameter whose name and type both match; the operand's elements play no part.
// Finding none still counts as success.
bool delete_operand(int16_t target_index, const munger_operand &operand)
{
	const map_action *target = get_map_action(target_index);
	// Runs from last to first, so that a deletion does not renumber the parameters still to be
	// visited.
	for (int16_t n = int16_t(target->parameter_count - 1); n >= 0; --n)
	{
		const map_action_parameter_header *header = get_map_action_parameter_header(target_index, n);
		if (header->field_name != operand.field_name || header->type != operand.type) continue;
		map_action_parameter parameter;
		get_map_action_parameter(&parameter, target_index, n);
		delete_map_action_parameter(&parameter);
	}
	return true;
}

bool append_operand(int16_t target_index, const munger_operand &operand)
{
	map_action_parameter parameter;
	// Empty parameters are included in the search, so an existing empty one is filled instead of a
	// second one being made beside it.
	bool found = find_map_action_parameter(&parameter, target_index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, operand.field_name, operand.type);
	if (!found && !new_map_action_parameter(&parameter, target_index, operand.field_name, operand.type)) return false;
	if (append_map_action_parameter_elements(&parameter, operand.count, operand.elements)) return true;
	// Only a parameter created by this call is taken back; one that was already there stays.
	if (!found) delete_map_action_parameter(&parameter);
	return false;
}

// A copy of the munger's own parameters: what it changes, itself included,
// never changes the list it is walking.
void copy_munger_parameters(int16_t action_index, munger_parameters *parameters)
{
	const map_action *action = get_map_action(action_index);
	std::memcpy(parameters->bytes.data(), get_map_action_parameter_buffer(action->parameters_offset),
		size_t(action->parameters_size));
	parameters->count = 0;
	// Follows the start of parameter n within the copy, which relies on the parameters lying one
	// after another in index order.
	int32_t offset = 0;
	for (int16_t n = 0; n < action->parameter_count; ++n)
	{
		const map_action_parameter_header *header = get_map_action_parameter_header(action_index, n);
		const uint8_t *elements = parameters->bytes.data() + offset + SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER;
		// Empty parameters are left off the list and so can never be an operand, but offset still
		// has to step over them or all later element pointers would be wrong.
		if (header->count > 0)
			parameters->list[size_t(parameters->count++)] = {header->field_name, header->type, header->count, elements};
		offset +=
			SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER + get_parameter_data_size(header->type, header->count, true);
	}
}

struct munger_walk
{
	int16_t action_index;
	const munger_parameters *parameters;
	// Moved on both by the main loop and by each operation that takes an operand.
	int16_t position; // of the parameter being visited
	bool had_error;
};

void apply_munger_operation(munger_walk *walk, const munger_operation &operation, int16_t target_index)
{
	if (operation.kind == _munger_action_operation)
	{
		operation.action_operation(target_index);
		return;
	}
	// An operation with no parameter left to take does nothing, and this is not counted as an
	// error.
	if (walk->position + 1 >= walk->parameters->count) return;
	// Each target takes an operand of its own. If a 'pins' list at position 0 names two actions,
	// the first gets parameter 1, the second gets parameter 2, and the main loop resumes at 3.
	const munger_operand &operand = walk->parameters->list[size_t(++walk->position)];
	if (operation.operand_operation(target_index, operand)) return;
	map_action_message(walk->action_index, "no room to munge '%s' into %s", tag_to_string(operand.field_name),
		get_map_action_name(target_index));
	walk->had_error = true;
}

// One action_identifier list: the operation its name gives, applied to each
// listed action in turn.
void munge_listed_actions(munger_walk *walk)
{
	// Copied by value, because the position moves away from this entry while its targets are still
	// being served.
	const munger_operand list = walk->parameters->list[size_t(walk->position)];
	for (int16_t n = 0; n < list.count; ++n)
	{
		int16_t identifier;
		// The elements are raw bytes with no promised alignment, hence a copy instead of a cast.
		std::memcpy(&identifier, list.elements + sizeof(identifier) * size_t(n), sizeof(identifier));
		// Looked up on each turn, since an earlier operation may have deleted the action. An
		// identifier that is not found takes no operand, so the next target gets it.
		int16_t target_index = find_map_action_by_identifier(identifier);
		if (target_index == NONE)
		{
			map_action_message(walk->action_index, "'%s' names action #%d, which the map does not have",
				tag_to_string(list.field_name), identifier);
			walk->had_error = true;
			continue;
		}
		const munger_operation *operation = find_munger_operation(list.field_name);
		if (!operation)
			map_action_debug_message(walk->action_index, "bad munger field name %s", tag_to_string(list.field_name));
		else
			apply_munger_operation(walk, *operation, target_index);
	}
}
}

int32_t munger_action_proc(int16_t index)
{
	map_action_debug_message(index, "Munging...");
	munger_parameters parameters;
	copy_munger_parameters(index, &parameters);
	munger_walk walk = {index, &parameters, 0, false};
	// A parameter used up as an operand is passed over here, even when it is itself a list of
	// action identifiers; it is then data for the target, not an operation.
	for (; walk.position < parameters.count; ++walk.position)
		if (parameters.list[size_t(walk.position)].type == _parameter_action_identifier) munge_listed_actions(&walk);
	// The munger may have deleted itself.
	if (walk.had_error && get_map_action_if_used(index)) map_action_had_error(index);
	return 0;
}

namespace
{
// An operand given by reference, with its elements copied out of the buffer.
struct copied_operand
{
	// The operand below points into this array, so the structure must be filled in place and not
	// copied afterwards.
	std::array<uint8_t, MAXIMUM_MAP_ACTION_PARAMETERS_SIZE> bytes;
	munger_operand operand;
};

void copy_operand(const map_action_parameter *parameter, copied_operand *copy)
{
	const void *elements = get_map_action_parameter_data(parameter);
	std::memcpy(
		copy->bytes.data(), elements, size_t(get_parameter_data_size(parameter->type, parameter->count, false)));
	copy->operand = {parameter->field_name, parameter->type, parameter->count, copy->bytes.data()};
}
}

// The caller's parameter may lie in the very buffer that grows here, so its elements are copied
// out before the target is changed.
bool insert_munged_parameter(int16_t target_index, const map_action_parameter *operand)
{
	copied_operand copy;
	copy_operand(operand, &copy);
	return insert_operand(target_index, copy.operand);
}

bool replace_munged_parameter(int16_t target_index, const map_action_parameter *operand)
{
	copied_operand copy;
	copy_operand(operand, &copy);
	return replace_operand(target_index, copy.operand);
}

// Only the name and type of the operand decide what goes. Taking them by value first keeps them
// usable when the operand is itself among the parameters deleted.
bool delete_munged_parameter(int16_t target_index, const map_action_parameter *operand)
{
	copied_operand copy;
	copy_operand(operand, &copy);
	return delete_operand(target_index, copy.operand);
}

// Copying first also lets a parameter be appended to itself, as the elements are read from the
// copy while the original grows.
bool append_munged_parameter(int16_t target_index, const map_action_parameter *operand)
{
	copied_operand copy;
	copy_operand(operand, &copy);
	return append_operand(target_index, copy.operand);
}
