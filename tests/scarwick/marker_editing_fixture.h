// The sample map open in the editor as the mesh editor fixture opens it, with
// the editor's connector copy taken from the map, and helpers to save the map,
// open it again and read what was saved.
#pragma once

#include <vector>

#include "engine/map/markers.h"
#include "engine/map/mesh_file.h"
#include "engine/map/objects.h"
#include "scarwick/mesh_editor_fixture.h"
#include "scarwick/objects/connecting.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/objects/model_placement.h"
#include "scarwick/objects/object_selection.h"

// How often the editor marked the map changed.
inline int32_t document_changes = 0;

class MarkerEditingFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		document_changes = 0;
		static const map_document_procedures counting = {nullptr, [](bool changed) { document_changes += changed; }};
		install_map_document_procedures(&counting);
		MeshEditorFixture::SetUp();
		if (HasFatalFailure()) return;
		ASSERT_TRUE(initialize_connecting_for_new_map());
		for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
			if (get_mesh_tool_palette_number(tool) != NONE) set_mesh_tool_palette_selection(tool, 1);
	}

	void TearDown() override
	{
		install_map_document_procedures(nullptr);
		MeshEditorFixture::TearDown();
	}

	// Saves the map as the document does (connectors, then the map file) and
	// opens it again through the engine's new-map road.
	bool save_and_reopen(void)
	{
		if (!save_connectors() || !write_mesh()) return false;
		dispose_mesh_editor_for_map();
		dispose_vorn_for_map();
		new_game_data new_game = {};
		set_default_new_game_data(&new_game.parameters, _game_type_local, map);
		new_game.player_count = 1;
		new_game.local_player_index = 0;
		if (!initialize_vorn_for_new_map(&new_game)) return false;
		get_game_data()->front_end_state = _editor_game_state_editing;
		initialize_mesh_editor_for_new_map();
		initialize_connecting_for_new_map();
		return true;
	}

	static std::vector<marker_data> markers_of_type(int16_t type)
	{
		std::vector<marker_data> found;
		marker_data *markers;
		int32_t count = get_markers(type, &markers);
		for (int32_t i = 0; i < count; ++i)
			if (markers[i].type == type) found.push_back(markers[i]);
		return found;
	}

	// The object made from the first marker of the type.
	static int16_t first_object_of_type(int16_t type)
	{
		std::vector<marker_data> markers = markers_of_type(type);
		return markers.empty() ? int16_t(NONE) : markers.front().object_index;
	}

	// Open ground away from the sample map's things, cell (x, y)'s centre.
	static world_point3d ground_at(int32_t x, int32_t y)
	{
		world_point2d point = {x * 512 + 256, y * 512 + 256};
		return {point.x, point.y, get_mesh_point_height(&point, _mesh_height_ground)};
	}
};
