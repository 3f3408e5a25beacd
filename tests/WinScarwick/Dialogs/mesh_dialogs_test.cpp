// The Mesh menu's commands over the sample map, with their dialogs run as a
// person would: the values typed into the edits, then OK or Cancel.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "qt_test_support.h"
#include "scarwick/mesh_tools/mesh_commands.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/mesh_editor_fixture.h"
#include "platform/qt/platform_qt.h"
#include "WinScarwick/Dialogs/mesh_dialogs.h"
#include "WinScarwick/mesh_tool_popups.h"
#include "WinScarwick/scarwick_frame.h"

namespace
{
// Carries data both ways: a test sets typed and button before it runs a command, and
// type_and_press fills in shown while the dialog is open.
struct dialog_answer
{
	QString shown[2];
	// A null entry leaves that edit as the dialog filled it.
	const char *typed[2];
	int16_t button;
};

// At file scope because the dialog observer and the document procedure take no context of their
// own. Each test that opens a dialog assigns answer anew; document_changes is zeroed in SetUp.
dialog_answer answer;
int32_t document_changes = 0;

void type_and_press(QDialog *dialog)
{
	// One row for each dialog this observer meets: the shift dialog has two edits, the edge raise
	// dialog one. Which dialog is open is told by whether item 1061 exists.
	const char *items[][2] = {{"1061", "1062"}, {"1057", nullptr}};
	bool shift = dialog->findChild<QLineEdit *>("1061") != nullptr;
	for (int i = 0; i < 2; ++i)
	{
		const char *item = items[shift ? 0 : 1][i];
		if (!item) continue;
		QLineEdit *edit = dialog->findChild<QLineEdit *>(item);
		answer.shown[i] = edit->text();
		if (answer.typed[i]) edit->setText(answer.typed[i]);
	}
	// Button 1 is OK and 2 is Cancel. The click ends the modal loop, so the command under test can
	// go on.
	dialog->findChild<QPushButton *>(QString::number(answer.button))->click();
}

class MeshCommandsFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		MeshEditorFixture::SetUp();
		install_platform_qt_hooks();
		register_mesh_dialogs();
		set_qt_modal_dialog_observer(type_and_press);
		document_changes = 0;
		// Static because the installed table is reached through its address after SetUp has
		// returned.
		static const map_document_procedures document = {nullptr, [](bool) { document_changes += 1; }};
		install_map_document_procedures(&document);
	}

	void TearDown() override
	{
		// These are process-wide, so they are cleared before the fixture goes down; otherwise a
		// later test would still call into this one. The value prompt is set by single tests but
		// cleared here for all.
		install_map_document_procedures(nullptr);
		install_mesh_value_prompt(nullptr);
		set_qt_modal_dialog_observer(nullptr);
		remove_platform_qt_hooks();
		MeshEditorFixture::TearDown();
	}
};

TEST_F(MeshCommandsFixture, TheShiftDialogShowsItsPresetsAndMovesTheCellsTheOtherWayInX)
{
	// With X 1 and Y 2, the cell at (5, 7) ends up at (5 - 1, 7 + 2) = (4, 9). The old height of
	// (4, 9) is kept as well, to show that the cell really changed.
	int16_t before = get_mesh_cell(5, 7)->height;
	int16_t below = get_mesh_cell(4, 9)->height;
	answer = {{}, {"1", "2"}, 1};
	shift_mesh_and_markers_command();
	EXPECT_EQ(answer.shown[0], "16");
	EXPECT_EQ(answer.shown[1], "16");
	// X 1 moves the cells one column towards x 0; Y 2 two rows away from y 0.
	EXPECT_EQ(get_mesh_cell(4, 9)->height, before);
	EXPECT_NE(get_mesh_cell(4, 9)->height, below);
	EXPECT_GT(document_changes, 0);
}

TEST_F(MeshCommandsFixture, CancellingTheShiftChangesNothing)
{
	std::vector<int16_t> heights;
	for (int32_t x = 0; x < get_mesh_width(); ++x) heights.push_back(get_mesh_cell(x, 3)->height);
	answer = {{}, {"5", "5"}, 2};
	// The 5s are typed before Cancel is pressed, so this covers values that were entered and then
	// given up, not merely an untouched dialog.
	shift_mesh_and_markers_command();
	for (int32_t x = 0; x < get_mesh_width(); ++x) EXPECT_EQ(get_mesh_cell(x, 3)->height, heights[size_t(x)]);
	EXPECT_EQ(document_changes, 0);
}

TEST_F(MeshCommandsFixture, TheEdgeRaiseAmountIsShownAndTypedInCells)
{
	answer = {{}, {"2.5", nullptr}, 1};
	edit_mesh_edge_raise_amount_command();
	EXPECT_EQ(answer.shown[0], "3.00");
	// 2.5 cells of 512 units make 1280. The 9 typed next is cancelled and must not replace it.
	EXPECT_EQ(get_mesh_edge_raise_amount(), 1280);
	answer = {{}, {"9", nullptr}, 2};
	edit_mesh_edge_raise_amount_command();
	EXPECT_EQ(get_mesh_edge_raise_amount(), 1280);
	raise_mesh_edges_command();
	EXPECT_EQ(get_mesh_cell(0, 40)->height, 1280);
	// The amount is not tied to the map, so the default is put back; this test itself relies on it
	// when it expects 3.00 at the start.
	set_mesh_edge_raise_amount(DEFAULT_MESH_EDGE_RAISE_AMOUNT);
}

struct prompt_case
{
	const char *name;
	void (*command)(void);
	// What the prompt returns: false stands for Cancel.
	bool answers;
	double typed;
	int16_t height, media_height; // of the selected vertex afterwards; NONE: as before
};

// The prompt lambda captures nothing, so the test passes its reply in through the first two and
// reads the offered starting value from the third.
double prompt_typed = 0;
bool prompt_answers = false;
double prompt_initial = 0;

TEST_F(MeshCommandsFixture, TheHeightCommandsChangeTheSelectionAndAlwaysMarkTheMapChanged)
{
	// Typed values are in cells: 1.5 * 512 = 768 and -2 * 512 = -1024. The zero command is run
	// with a prompt that would cancel, so its 0 cannot depend on an answer. The cancelled row
	// still expects the map to be marked changed.
	const prompt_case cases[] = {
		{"set height", set_height_command, true, 1.5, 768, int16_t(NONE)},
		{"set height cancelled", set_height_command, false, 0, int16_t(NONE), int16_t(NONE)},
		{"set height to zero", set_height_to_zero_command, false, 0, 0, int16_t(NONE)},
		{"set media height", set_media_height_command, true, -2, int16_t(NONE), -1024},
	};
	install_mesh_value_prompt(
		[](const char *, double initial, double minimum, double maximum, double *value)
		{
			EXPECT_EQ(minimum, -10);
			EXPECT_EQ(maximum, 10);
			prompt_initial = initial;
			*value = prompt_typed;
			// The value is written even on a cancel, so a command has to go by this result: in the
			// cancelled case the height must stay 333 and not become 0.
			return prompt_answers;
		});
	for (const prompt_case &c : cases)
	{
		// Both heights are reset on each pass, as the previous case may have changed them; 333 and
		// 111 match none of the expected results.
		get_mesh_cell(12, 13)->height = 333;
		get_mesh_cell(12, 13)->media_height = 111;
		select_mesh_vertex({12, 13}, 0);
		set_current_mesh_vertex({12, 13});
		prompt_answers = c.answers, prompt_typed = c.typed;
		document_changes = 0;
		c.command();
		EXPECT_EQ(get_mesh_cell(12, 13)->height, c.height == NONE ? 333 : c.height) << c.name;
		EXPECT_EQ(get_mesh_cell(12, 13)->media_height, c.media_height == NONE ? 111 : c.media_height) << c.name;
		EXPECT_GT(document_changes, 0) << c.name;
	}
	set_current_mesh_vertex({12, 13});
	set_height_command();
	EXPECT_EQ(prompt_initial, 333 / 512.0) << "the prompt starts at the current vertex's height";
}

TEST_F(MeshCommandsFixture, AllMediaHeightsAreSetFromCells)
{
	install_mesh_value_prompt(
		[](const char *, double, double, double, double *value)
		{
			*value = 0.5;
			return true;
		});
	set_all_media_heights_command();
	// 0.5 cells is 256 units. Every ninth cell in both directions is checked, which samples the
	// whole map cheaply.
	for (int32_t y = 0; y < get_mesh_height(); y += 9)
		for (int32_t x = 0; x < get_mesh_width(); x += 9) ASSERT_EQ(get_mesh_cell(x, y)->media_height, 256);
}

TEST(MeshToolPopups, EachPaletteToolGetsABoxThatChoosesItsEntry)
{
	ensure_qt_application();
	CSceneryWnd scenery(nullptr);
	create_mesh_tool_popups(&scenery);
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
	{
		void *popup = get_mesh_tool_popup(tool);
		// A tool has a box exactly when it has a palette number; the others give null.
		EXPECT_EQ(popup != nullptr, get_mesh_tool_palette_number(tool) != NONE) << tool;
		if (popup)
		{
			EXPECT_EQ(find_mesh_tool_by_popup(popup), tool);
		}
	}
	QComboBox *units = static_cast<QComboBox *>(get_mesh_tool_popup(_mesh_tool_place_unit));
	int16_t before = get_mesh_tool_palette_selection(_mesh_tool_place_unit);
	units->addItem("first");
	units->addItem("second");
	// Qt sends activated for a choice made by the user but not for setCurrentIndex, so this must
	// leave the tool's selection alone. The signal is emitted by hand further down.
	units->setCurrentIndex(1);
	EXPECT_EQ(get_mesh_tool_palette_selection(_mesh_tool_place_unit), before) << "only the user's choice counts";
	emit units->activated(1);
	// Selections count from 1 where box rows count from 0: row 1 gives selection 2, and setting
	// selection 1 moves the box to row 0.
	EXPECT_EQ(get_mesh_tool_palette_selection(_mesh_tool_place_unit), 2);
	set_mesh_tool_palette_selection(_mesh_tool_place_unit, 1);
	EXPECT_EQ(units->currentIndex(), 0);
	EXPECT_EQ(get_mesh_tool_palette_selection(_mesh_tool_place_unit), 1);
	// Tools without a box also hold null, so a null search must not match the first of them.
	EXPECT_EQ(find_mesh_tool_by_popup(nullptr), NONE);
}

TEST(MeshToolPopups, TheBoxesLeaveTheTableWithTheirWindow)
{
	ensure_qt_application();
	{
		CSceneryWnd scenery(nullptr);
		create_mesh_tool_popups(&scenery);
		ASSERT_NE(get_mesh_tool_popup(_mesh_tool_place_scenery), nullptr);
	}
	// The window and its boxes are destroyed at the end of the block above; an entry that stayed
	// would point at a deleted box.
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool) EXPECT_EQ(get_mesh_tool_popup(tool), nullptr) << tool;
}
}
