/*
 * Loads a settings block from its stored tag or from defaults, keeps it in the owner's definition
 * and writes it back on request. A missing or rejected record leads to defaults, so loading
 * returns null only when memory runs out. The loaded block is in memory order except during a
 * save, which swaps it in place and back. A definition must be disposed before it is loaded again.
 */
#include "engine/data/preferences.h"

#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "tag_files/tag_files.h"

static constexpr tag PREFERENCES_GROUP_TAG = four_cc("pref");

static tag_index find_tag_named(const char *name)
{
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	copy_tag_name(filter.name, name);
	filter.group_tag = PREFERENCES_GROUP_TAG;
	tag_index index;
	return tag_file_search(&filter, &index, 1) == 1 ? index : NONE;
}

// The stored block: by name, as it is saved; else by the id its name gives.
static tag_index find_preferences_tag(const preferences_definition *preferences)
{
	tag_index index = find_tag_named(preferences->name);
	if (index == NONE) index = tag_file_find(PREFERENCES_GROUP_TAG, string_to_tag(preferences->name));
	return index;
}

// The stored block in memory order. A stored record that is there but not
// taken says why in the log: the user's settings went back to the defaults.
static bool read_stored_block(const preferences_definition *preferences, void *block)
{
	if (!tag_files_is_open()) return false;
	tag_index index = find_preferences_tag(preferences);
	if (index == NONE) return false;
	char reason[TEMPORARY_TEXT_SIZE] = "";
	int16_t version = tag_file_get_version(index);
	int32_t size = tag_file_get_size(index);
	// Version and size are compared before the read, since the block holds exactly
	// preferences->size bytes. The first test that fails supplies the reason.
	if (version != preferences->version)
		bounded_sprintf(reason, "it is of version #%d, not #%d", int(version), int(preferences->version));
	else if (size != preferences->size)
		bounded_sprintf(reason, "it is #%d bytes long, not #%d", int(size), int(preferences->size));
	else if (!tag_file_read(index, 0, preferences->size, block))
		bounded_sprintf(reason, "it couldn't be read");
	else
	{
		// Swapping comes first because the validate procedure works on values in memory order.
		byte_swap_data(preferences->name, block, preferences->size, 1, preferences->byte_swap_definition);
		if (!preferences->validate || preferences->validate(block)) return true;
		bounded_sprintf(reason, "its values are not valid");
	}
	log_message(
		nullptr, -1, "the stored %s preferences are not used (%s); the defaults are", preferences->name, reason);
	return false;
}

void *load_preferences(preferences_definition *preferences)
{
	assertion(preferences);
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "%s preferences missing valid version code", preferences->name);
	// version_code follows the fields the owner fills in, so an initializer that stops short
	// leaves it zero and fails here.
	vassert(preferences->version_code == PREFERENCES_VERSION_CODE, reason);
	bounded_sprintf(reason, "%s preferences have no byte swapping data, genius.", preferences->name);
	vassert(preferences->byte_swap_definition, reason);
	bounded_sprintf(reason, "%s preferences are already loaded.", preferences->name);
	// A second load would overwrite the only pointer to the first block.
	vassert(!preferences->loaded_data, reason);

	void *block = new_checked_pointer_here(preferences->size);
	if (!block)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for %s preferences", preferences->size,
			preferences->name);
		return nullptr;
	}
	if (!read_stored_block(preferences, block))
	{
		// A rejected record may already have filled the block. Clearing it means the defaults
		// procedure starts from zeros, and without one the settings are all zero.
		std::memset(block, 0, size_t(preferences->size));
		if (preferences->defaults) preferences->defaults(block);
	}
	preferences->loaded_data = block;
	return block;
}

void save_preferences(preferences_definition *preferences)
{
	assertion(preferences);
	// Nothing is loaded, so there is nothing to save and no error is reported.
	if (!preferences->loaded_data) return;
	if (!tag_files_is_open())
	{
		report_error_here(_error_file_system_write, "couldn't write %s preferences", preferences->name);
		return;
	}

	// The stored record is replaced whole in one step: a failed save keeps
	// the settings stored before, and what is reported is what happened.
	tag_index index = find_tag_named(preferences->name);
	// Only the name is searched here. A record that loading found by its id is therefore not
	// replaced; a new one is created under the name, which later loads find first.
	if (index == NONE) index = tag_file_create(PREFERENCES_GROUP_TAG, preferences->name, preferences->version);
	bool saved = false;
	if (index != NONE)
	{
		byte_swap_data(
			preferences->name, preferences->loaded_data, preferences->size, 1, preferences->byte_swap_definition);
		saved = tag_file_replace_data(&index, preferences->version, preferences->size, preferences->loaded_data);
		// Swapping back happens whether or not the write succeeded, because the owner goes on
		// using this same block.
		byte_swap_data(
			preferences->name, preferences->loaded_data, preferences->size, 1, preferences->byte_swap_definition);
	}
	if (!saved) report_error_here(_error_file_system_write, "couldn't write %s preferences", preferences->name);
}

void dispose_preferences(preferences_definition *preferences)
{
	assertion(preferences);
	// Changes not yet saved are lost. The cleared pointer lets the definition be loaded again.
	dispose_and_clear_pointer(preferences->loaded_data);
}
