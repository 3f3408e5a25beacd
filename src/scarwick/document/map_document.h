// The map document: the editor edits one map at a time, the 'mesh' tag as
// the engine has loaded it. Opening a map runs the engine's new-map order on
// it, closing runs the leave-map order, saving writes the mesh tag back
// through the map file writer. Around that the document keeps two flags
// (unsaved changes, changed lighting), asks before closing a changed map,
// builds and frees the editor's per-document state, and titles the windows.
//
// The per-document state and the save are written as tables of steps, read
// top to bottom like the engine's lifecycle orders.
#pragma once

#include <cstdint>
#include <string>

#include "engine/lifecycle/vorn.h"
#include "tag_files/tag_files.h"

inline constexpr tag MESH_GROUP_TAG = four_cc("mesh");
inline constexpr tag MEDIA_GROUP_TAG = four_cc("medi");

#define OPEN_MAP_PROMPT "Select a mesh:"
#define NEW_MAP_PROMPT "Name the mesh:"
#define NEW_MAP_PROPOSED_NAME "new mesh"
#define NEW_MAP_MEDIA_PROMPT "Select the media type:"
#define SAVE_BEFORE_CLOSING_QUESTION "Save '%s' before closing?"
#define SAVE_BEFORE_CLOSING_CAPTION "Warning"
#define MAP_WINDOW_TITLE_FORMAT "mesh:%s"

enum
{
	NEW_MAP_MESH_VERSION = 11,
	// The data container type list of the map action dialogs: two entries.
	DATA_CONTAINER_TYPE_ENTRY_SIZE = 68,
	DATA_CONTAINER_TYPE_ENTRY_COUNT = 2,
	DATA_CONTAINER_TYPE_LIST_SIZE = DATA_CONTAINER_TYPE_ENTRY_SIZE * DATA_CONTAINER_TYPE_ENTRY_COUNT
};

// One entry of the data container type list: a name and a type.
struct data_container_type_entry
{
	char name[64];
	int32_t type;
};
static_assert(sizeof(data_container_type_entry) == DATA_CONTAINER_TYPE_ENTRY_SIZE);

// The map action dialogs' data container type list while a map is open
// (DATA_CONTAINER_TYPE_ENTRY_COUNT entries "NONE" of type NONE); null without one.
data_container_type_entry *get_data_container_type_list(void);

// Installs the document's close and changed steps into the window shell (the
// Quit command and the tools reach them there).
void initialize_map_document(void);

// The two flags. A change of the unsaved-changes flag brings the menus up to date.
void set_document_changed(bool changed);
bool document_changed(void);
void set_lighting_changed(bool changed);
bool lighting_changed(void);

// The record the editor opens a map with: a single-player game of two
// players on the mesh of that id.
void fill_editor_new_game_data(new_game_data *new_game, tag mesh_tag);

// Open: asks for a mesh and opens it. Nothing when cancelled.
void open_map_document_command(void);
// Opens the mesh tag as the document; false (nothing open, the editor as
// it was) when the map could not be loaded.
bool open_map_document(tag_index index);
// The text of a box that says an open or save failed: the first line, then
// each message of the reason once, cut between words after
// FAILURE_BOX_REASON_LENGTH characters; with no reason, where to find it.
inline constexpr size_t FAILURE_BOX_REASON_LENGTH = 600;
std::string format_failure_box_text(const char *first_line, const char *reason);
// Counts the document open and starts the engine on the map; false, with
// the count back, when the engine could not load it.
bool begin_map_document(tag_index index);
bool start_engine_for_map(tag_index index);
// The editor's per-document state; false when it could not be built.
bool initialize_document_state(void);
// Nothing when the state was not built.
void dispose_document_state(void);
bool document_state_is_built(void);

// Close: true when closed, false when the user kept the map open (Cancel,
// or a save that failed).
bool close_map_document(void);
bool close_document_and_windows(void);
bool confirm_close_document(void);
// True when the mesh tag was written; a failure says why and leaves both
// flags set.
bool save_map_document(void);
// New: asks for the new map's media, names the new mesh (which creates its
// tag) and builds it.
void new_map_document(void);
// True once the new map's own step is there.
bool new_map_document_possible(void);
// Closes the map (with the save prompt) and opens it again.
bool reload_map_document(void);

// The name of the open map's mesh tag.
const char *get_map_document_name(void);

// The new map's own step: makes the mesh (and whatever it needs) in the
// created tag and opens it as the document (begin_map_document, then
// reload_map_document or open_map_document); false when it could not.
// New stays grayed until it is installed.
typedef bool (*new_map_builder)(tag_index mesh_index, tag media_tag);
void set_new_map_builder(new_map_builder builder);

// The orders, for tests and for whoever fills a row.
enum document_order : int16_t
{
	_document_order_initialize,
	_document_order_dispose,
	_document_order_save,
	NUMBER_OF_DOCUMENT_ORDERS
};

struct document_step_description
{
	const char *name;
	const char *module;
	bool built;
};
int32_t count_document_steps(document_order order);
document_step_description get_document_step(document_order order, int32_t index);
// A test sees each step as it is reached, and may make it fail.
typedef bool (*document_step_hook)(document_order order, const char *name, bool built);
void set_document_step_hook(document_step_hook hook);
