// The displacement bounds, jitter amount and mesh parameters dialogs over the
// sample map, run as a person would: what they show, the values typed, then OK
// or Cancel; a refused OK keeps the dialog open until Cancel.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/platform_message_box.h"
#include "platform/qt/platform_qt.h"
#include "qt_test_support.h"
#include "scarwick/document/commands.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/pictures/shadow_map_utils.h"
#include "scarwick/document/value_dialogs.h"
#include "WinScarwick/Dialogs/value_dialogs.h"
#include "scarwick/mesh_editor_fixture.h"

namespace
{
// What the person does with the dialog that shows next.
struct dialog_session
{
	// Item numbers of the edit lines to fill in. The dialogs name their controls by the decimal
	// item number, which is how type_and_press finds them. It must run parallel to typed: entry i
	// of both describes one edit line.
	std::vector<int16_t> items;
	std::vector<const char *> typed; // null: left as shown
	// Also an item number: 1 is OK and 2 is Cancel.
	int16_t button = 1;
	// Read back.
	std::vector<std::string> shown;
	// True when the dialog was still visible after the button was clicked, which for OK means the
	// values were refused.
	bool stayed_open = false;
	std::string title;
};

// Shared between a test and the dialog it runs: run fills it, type_and_press reads it and writes
// the results back while the dialog is modal, and the test checks it afterwards.
dialog_session session;
std::vector<std::string> refusals;
int document_changes = 0;

// Called by the modal dialog observer once a dialog shows. A failed assertion here returns from
// this function only, so no button is pressed.
void type_and_press(QDialog *dialog)
{
	session.title = dialog->windowTitle().toStdString();
	for (size_t i = 0; i < session.items.size(); ++i)
	{
		QLineEdit *edit = dialog->findChild<QLineEdit *>(QString::number(session.items[i]));
		ASSERT_TRUE(edit) << session.items[i];
		// Read before the new text goes in, so shown holds what the dialog opened with.
		session.shown.push_back(edit->text().toStdString());
		if (session.typed[i]) edit->setText(session.typed[i]);
	}
	// click runs the button's handlers before it returns, so a refusal is already recorded and the
	// visibility on the next line is final.
	dialog->findChild<QPushButton *>(QString::number(session.button))->click();
	session.stayed_open = dialog->isVisible();
	// Without this Cancel a refused dialog would stay modal and the call under test would not
	// return.
	if (session.stayed_open) dialog->findChild<QPushButton *>("2")->click();
}

// Takes the place of the message box: it keeps the text as "caption: text" and answers OK at once,
// so nothing waits for a person.
int record_refusal(void *, const char *text, const char *caption, int)
{
	refusals.push_back(std::string(caption) + ": " + text);
	return _message_box_ok;
}
} // namespace

class ValueDialogsFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		MeshEditorFixture::SetUp();
		ASSERT_TRUE(load_scarwick_preferences());
		install_platform_qt_hooks();
		set_platform_message_box_hook(record_refusal);
		register_value_dialogs();
		set_qt_modal_dialog_observer(type_and_press);
		// Static, so the table is still there after SetUp returns. Its callback only counts, and
		// ignores the flag it is given.
		static const map_document_procedures document = {nullptr, [](bool) { document_changes += 1; }};
		install_map_document_procedures(&document);
		document_changes = 0;
		refusals.clear();
	}

	// Preferences, bounds and jitter amount are shared by the whole process. The first row of each
	// table expects the default values to be shown, so they have to be put back here.
	void TearDown() override
	{
		install_map_document_procedures(nullptr);
		set_qt_modal_dialog_observer(nullptr);
		remove_platform_qt_hooks();
		set_jitter_amount(INITIAL_JITTER_AMOUNT);
		save_scarwick_preferences();
		set_displacement_bounds(DEFAULT_LOWER_DISPLACEMENT_BOUND, DEFAULT_UPPER_DISPLACEMENT_BOUND);
		MeshEditorFixture::TearDown();
	}

	// Prepares the session but opens no dialog; the caller does that next. A fresh session matters
	// because type_and_press appends to shown, and texts left from the previous row would break
	// the size checks. typed needs one entry for each item.
	static void run(std::vector<int16_t> items, std::vector<const char *> typed, int16_t button)
	{
		session = dialog_session{};
		session.items = std::move(items);
		session.typed = std::move(typed);
		session.button = button;
		refusals.clear();
	}
};

TEST_F(ValueDialogsFixture, TheThreeCommandsAreBuilt)
{
	for (uint16_t command : {32795, 32809, 32814}) EXPECT_TRUE(menu_command_is_enabled(command)) << command;
}

TEST_F(ValueDialogsFixture, DisplacementBoundsAreShownAndTypedInCells)
{
	struct bounds_case
	{
		const char *name;
		const char *lower, *upper;
		int16_t button;
		bool answer, refused;
		int32_t stored_lower, stored_upper;
	};
	// The rows run in order, each starting from the pair the one before left. A cell is 512 units,
	// so -2 and 4.5 are stored as -1024 and 2304. Text that is no number counts as 0, and 1.001
	// cells is 512.5, stored as 512. 64 cells would be 32768, one more than a signed 16-bit value
	// holds, so it is refused.
	const bounds_case cases[] = {
		{"a wider pair", "-2", "4.5", 1, true, false, -1024, 2304},
		{"text that is no number", "abc", "1.001", 1, true, false, 0, 512},
		{"an equal pair", "2", "2", 1, false, true, 0, 512},
		{"lower above upper", "3", "-1", 1, false, true, 0, 512},
		{"beyond 16 bits", "-1", "64", 1, false, true, 0, 512},
		{"cancelled", "-5", "5", 2, false, false, 0, 512},
		{"back to the defaults", "-3", "3", 1, true, false, -1536, 1536},
	};
	std::string shown_lower = "-3.00", shown_upper = "3.00";
	for (const bounds_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		run({DISPLACEMENT_LOWER_BOUND_ITEM, DISPLACEMENT_UPPER_BOUND_ITEM}, {c.lower, c.upper}, c.button);
		EXPECT_EQ(run_displacement_bounds_dialog(), c.answer);
		EXPECT_EQ(session.title, "Edit Displacement Bounds");
		ASSERT_EQ(session.shown.size(), 2u);
		EXPECT_EQ(session.shown[0], shown_lower);
		EXPECT_EQ(session.shown[1], shown_upper);
		EXPECT_EQ(session.stayed_open, c.refused);
		EXPECT_EQ(refusals.size(), c.refused ? 1u : 0u);
		int32_t lower, upper;
		get_displacement_bounds(&lower, &upper);
		EXPECT_EQ(lower, c.stored_lower);
		EXPECT_EQ(upper, c.stored_upper);
		// Saved with the editor's preferences.
		EXPECT_EQ(get_scarwick_preferences()->displacement_lower_bound, c.stored_lower);
		EXPECT_EQ(get_scarwick_preferences()->displacement_upper_bound, c.stored_upper);
		char text[16];
		// What this row stored is what the next row's dialog must show: 2304 / 512.0 gives "4.50".
		std::snprintf(text, sizeof(text), "%3.2f", c.stored_lower / 512.0);
		shown_lower = text;
		std::snprintf(text, sizeof(text), "%3.2f", c.stored_upper / 512.0);
		shown_upper = text;
	}
}

TEST_F(ValueDialogsFixture, AStoredPairThatCannotBeUsedIsNotUsed)
{
	// Written straight into the preferences, past the dialog's own check, as a stored file could
	// hold it. The test asks only for a lower bound below the upper, not for particular values.
	get_scarwick_preferences()->displacement_lower_bound = 700;
	get_scarwick_preferences()->displacement_upper_bound = 700;
	int32_t lower, upper;
	get_displacement_bounds(&lower, &upper);
	EXPECT_LT(lower, upper);
}

TEST_F(ValueDialogsFixture, TheJitterAmountIsTypedInCellsAndUsedByTheJitterCommand)
{
	struct jitter_case
	{
		const char *typed;
		int16_t button;
		bool answer;
		int16_t amount;
		const char *shown;
	};
	// Each shown text comes from the amount the previous row left, the first from the initial
	// amount. Nothing is refused here: 100 cells would be 51200, so it is held at 32767, which
	// then shows as "64.00" because 32767 / 512 is 63.998. The last row must leave 512, which the
	// jitter loop below relies on.
	const jitter_case cases[] = {
		{"0.5", 1, true, 256, "0.02"},
		{"9", 2, false, 256, "0.50"},
		{"abc", 1, true, 0, "0.50"},
		{"100", 1, true, INT16_MAX, "0.00"},
		{"-0.25", 1, true, -128, "64.00"},
		{"1", 1, true, 512, "-0.25"},
	};
	for (const jitter_case &c : cases)
	{
		SCOPED_TRACE(c.typed);
		run({JITTER_AMOUNT_ITEM}, {c.typed}, c.button);
		EXPECT_EQ(run_jitter_amount_dialog(), c.answer);
		EXPECT_EQ(session.title, "Enter the jitter amount:");
		ASSERT_EQ(session.shown.size(), 1u);
		EXPECT_EQ(session.shown[0], c.shown);
		EXPECT_EQ(get_jitter_amount(), c.amount);
	}
	// The jitter moves a selected vertex by at most the amount (512 now).
	set_current_mesh_tool(_mesh_tool_select_vertex);
	int32_t moved = 0;
	for (int32_t x = 10; x < 60; ++x)
	{
		clear_mesh_selection();
		// Vertices are numbered row by row, so this is column x of row 20.
		select_mesh_vertex_index(uint32_t(x + 20 * get_mesh_width()));
		int16_t before = get_mesh_cell(x, 20)->height;
		EXPECT_TRUE(handle_menu_command(32810));
		int32_t change = get_mesh_cell(x, 20)->height - before;
		EXPECT_LE(std::abs(change), 512);
		moved = std::max(moved, std::abs(change));
	}
	// One vertex may move very little, so only the largest of the fifty changes has to show that
	// the command did anything.
	EXPECT_GT(moved, 10);
}

TEST_F(ValueDialogsFixture, MeshParametersEditTheObserverBoundsAndRefuseMarginsThatLeaveNoMap)
{
	mesh_header *header = get_mesh_header();
	// Copied, because the dialog edits the header in place and the first row needs the values from
	// before.
	const int16_t original[4] = {
		header->observer_bounds[0], header->observer_bounds[1], header->observer_bounds[2], header->observer_bounds[3]};
	struct bounds_case
	{
		const char *name;
		const char *left, *top, *right, *bottom;
		int16_t button;
		bool refused;
		bool changed;
		int16_t stored[4]; // top, left, bottom, right
	};
	// The edit lines go left, top, right, bottom but the header keeps top, left, bottom, right, so
	// 1, 2, 3, 4 is stored as {2, 1, 4, 3}. Opposite margins must add up to less than 128: 64 + 64
	// is refused, while 63 + 64 = 127 still leaves one column. Refused and cancelled rows keep the
	// earlier margins.
	const bounds_case cases[] = {
		{"plain margins", "1", "2", "3", "4", 1, false, true, {2, 1, 4, 3}},
		{"cancelled", "9", "9", "9", "9", 2, false, false, {2, 1, 4, 3}},
		{"a negative margin", "-1", "0", "0", "0", 1, true, false, {2, 1, 4, 3}},
		{"left and right meet", "64", "0", "64", "0", 1, true, false, {2, 1, 4, 3}},
		{"top and bottom cross", "0", "100", "0", "40", 1, true, false, {2, 1, 4, 3}},
		{"the widest that leaves a cell", "63", "0", "64", "127", 1, false, true, {0, 63, 127, 64}},
		{"text that is no number", "x", "0", "0", "0", 1, false, true, {0, 0, 0, 0}},
	};
	std::vector<std::string> shown = {std::to_string(original[1]), std::to_string(original[0]),
		std::to_string(original[3]), std::to_string(original[2])};
	for (const bounds_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		run({OBSERVER_BOUNDS_LEFT_ITEM, OBSERVER_BOUNDS_TOP_ITEM, OBSERVER_BOUNDS_RIGHT_ITEM,
				OBSERVER_BOUNDS_BOTTOM_ITEM},
			{c.left, c.top, c.right, c.bottom}, c.button);
		document_changes = 0;
		set_mesh_parameters_command();
		EXPECT_EQ(session.title, "Mesh Parameters");
		EXPECT_EQ(session.shown, shown);
		EXPECT_EQ(session.stayed_open, c.refused);
		EXPECT_EQ(refusals.size(), c.refused ? 1u : 0u);
		// Tests whether a change was reported at all, not how many times.
		EXPECT_EQ(document_changes > 0, c.changed);
		for (int i = 0; i < 4; ++i) EXPECT_EQ(header->observer_bounds[i], c.stored[i]) << i;
		shown = {std::to_string(c.stored[1]), std::to_string(c.stored[0]), std::to_string(c.stored[3]),
			std::to_string(c.stored[2])};
	}
}
