// Keys pressed in the editor's window reach the mesh editor as Windows
// virtual keys with the modifiers held.
#include <QApplication>
#include <QKeyEvent>

#include "engine/map/markers.h"
#include "shell_fixture.h"
#include "engine/graphics/editor_services.h"
#include "engine/lifecycle/vorn.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
struct key_translation_case
{
	int key;
	bool keypad;
	uint8_t virtual_key;
};

class MeshEditorKeys : public ShellFixture
{
  protected:
	void SetUp() override
	{
		ShellFixture::SetUp();
		// The editor's marker rows sit over the markers' own table, which the
		// engine's start makes; this fixture starts no engine, so the test
		// must not depend on an earlier one having started it.
		initialize_markers();
		initialize_mesh_editor();
	}

	void TearDown() override
	{
		dispose_mesh_editor();
		ShellFixture::TearDown();
		set_current_mesh_tool(_mesh_tool_preview);
	}

	void press(int key, Qt::KeyboardModifiers modifiers)
	{
		QKeyEvent event(QEvent::KeyPress, key, modifiers);
		QApplication::sendEvent(frame.get(), &event);
	}
};

TEST(MeshEditorKeyTranslation, EveryKeyTheMeshEditorReadsHasItsVirtualKey)
{
	const key_translation_case cases[] = {{Qt::Key_Space, false, _editor_key_space},
		{Qt::Key_Left, false, _editor_key_left}, {Qt::Key_Right, false, _editor_key_right},
		{Qt::Key_Up, false, _editor_key_up}, {Qt::Key_Down, false, _editor_key_down},
		{Qt::Key_Delete, false, _editor_key_delete}, {Qt::Key_H, false, _editor_key_h},
		{Qt::Key_L, false, _editor_key_l}, {Qt::Key_QuoteLeft, false, _editor_key_grave},
		{Qt::Key_0, true, _editor_key_numeric_pad_0}, {Qt::Key_1, false, '1'}, {Qt::Key_6, false, '6'},
		{Qt::Key_8, true, 0x68}};
	for (const key_translation_case &c : cases)
		EXPECT_EQ(windows_virtual_key_from_qt_key(c.key, c.keypad), c.virtual_key) << c.key;
}

TEST_F(MeshEditorKeys, SpaceInTheWindowSwitchesTheTool)
{
	set_current_mesh_tool(_mesh_tool_preview);
	press(Qt::Key_Space, Qt::NoModifier);
	EXPECT_EQ(get_current_mesh_tool(), _mesh_tool_select_vertex);
	press(Qt::Key_Space, Qt::NoModifier);
	EXPECT_EQ(get_current_mesh_tool(), _mesh_tool_preview);
	// The tool bar's route reaches the same tool.
	EXPECT_EQ(get_current_mesh_tool_or_none(), _mesh_tool_preview);
}
}
