// The Height Painter Preferences dialog run as a person would: what it shows,
// switching the tool and the filter, typed values (bad ones held), OK and
// Cancel, reaching the editor preferences and the painter.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>
#include <functional>

#include "qt_test_support.h"
#include "scarwick/mesh_editor_fixture.h"
#include "platform/qt/platform_qt.h"
#include "scarwick/mesh_tools/height_painter.h"
#include "scarwick/document/scarwick_preferences.h"
#include "WinScarwick/Dialogs/painter_dialogs.h"

namespace
{
// The steps a test wants carried out while the dialog is open. They are set before the dialog is
// run, since running it blocks until a step presses a closing button.
std::function<void(QDialog *)> dialog_steps;

template <typename control> control *item(QDialog *dialog, int16_t id)
{
	// Item numbers double as object names; a missing control is reported with its number.
	control *found = dialog->findChild<control *>(QString::number(id));
	EXPECT_NE(found, nullptr) << id;
	return found;
}

QString text_of(QDialog *dialog, int16_t id)
{
	return item<QLineEdit>(dialog, id)->text();
}

QString label_of(QDialog *dialog, int16_t id)
{
	return item<QLabel>(dialog, id)->text();
}

// True when none of the four is hidden; a single hidden one makes it false.
bool filter_controls_shown(QDialog *dialog)
{
	return !item<QComboBox>(dialog, HEIGHT_PAINTER_FILTER_ITEM)->isHidden() &&
		!item<QLabel>(dialog, HEIGHT_PAINTER_FILTER_LABEL_ITEM)->isHidden() &&
		!item<QLineEdit>(dialog, HEIGHT_PAINTER_FILTER_VALUE_ITEM)->isHidden() &&
		!item<QLabel>(dialog, HEIGHT_PAINTER_FILTER_VALUE_LABEL_ITEM)->isHidden();
}

void press(QDialog *dialog, int16_t button)
{
	item<QPushButton>(dialog, button)->click();
}

class PainterDialogFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		MeshEditorFixture::SetUp();
		install_platform_qt_hooks();
		register_painter_dialogs();
		// Looks up dialog_steps when a dialog opens and not now, so each test can assign its steps
		// after SetUp.
		set_qt_modal_dialog_observer([](QDialog *dialog) { dialog_steps(dialog); });
		ASSERT_TRUE(load_scarwick_preferences());
		// The command that opens the preferences takes no argument and goes by the current tool,
		// so the height painter has to be chosen first.
		set_current_mesh_tool(_mesh_tool_height_painter);
	}

	void TearDown() override
	{
		// The preferences are disposed of before the hooks and the map fixture are taken down, the
		// reverse of the order they came up in.
		dispose_preferences(get_scarwick_preferences_definition());
		set_qt_modal_dialog_observer(nullptr);
		remove_platform_qt_hooks();
		dialog_steps = nullptr;
		MeshEditorFixture::TearDown();
	}
};
}

TEST_F(PainterDialogFixture, TheDialogShowsTheToolValuesAndHidesTheFilterWithoutTheFilterTool)
{
	dialog_steps = [](QDialog *dialog)
	{
		EXPECT_EQ(dialog->windowTitle(), "Height Painter Preferences");
		EXPECT_EQ(item<QComboBox>(dialog, HEIGHT_PAINTER_TOOL_ITEM)->currentText(), "Raise");
		EXPECT_EQ(item<QComboBox>(dialog, HEIGHT_PAINTER_BRUSH_TYPE_ITEM)->currentText(), "Circle");
		EXPECT_EQ(text_of(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM), "0.08");
		EXPECT_EQ(label_of(dialog, HEIGHT_PAINTER_TOOL_VALUE_LABEL_ITEM), "Raise Rate:");
		// One edit and one label serve all the tools; switching the tool changes both the caption
		// and the value shown.
		EXPECT_EQ(text_of(dialog, HEIGHT_PAINTER_RADIUS_ITEM), "2.50");
		EXPECT_EQ(text_of(dialog, HEIGHT_PAINTER_FEATHER_ITEM), "2.50");
		EXPECT_FALSE(filter_controls_shown(dialog));
		// Flatten shows the target elevation.
		item<QComboBox>(dialog, HEIGHT_PAINTER_TOOL_ITEM)->setCurrentIndex(1);
		EXPECT_EQ(label_of(dialog, HEIGHT_PAINTER_TOOL_VALUE_LABEL_ITEM), "Elevation:");
		EXPECT_EQ(text_of(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM), "0.00");
		EXPECT_FALSE(filter_controls_shown(dialog));
		press(dialog, 2);
	};
	// A copy and not a reference, since comparing the live preferences with themselves would prove
	// nothing. The test switches to Flatten before pressing Cancel, so a switch that leaked
	// through would show in the bytes.
	height_painter_preferences before = get_scarwick_preferences()->height_painter;
	EXPECT_FALSE(run_tool_preferences_dialog());
	EXPECT_EQ(std::memcmp(&get_scarwick_preferences()->height_painter, &before, sizeof(before)), 0);
}

TEST_F(PainterDialogFixture, SwitchingKeepsWhatWasTypedAndOkHoldsBadValues)
{
	dialog_steps = [](QDialog *dialog)
	{
		// Typed for Raise and then left by switching tools; it has to be kept for Raise and must
		// not carry over to the filter's rate, which shows its own 1.00.
		item<QLineEdit>(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM)->setText("0.5");
		item<QComboBox>(dialog, HEIGHT_PAINTER_TOOL_ITEM)->setCurrentIndex(_height_painter_filter_tool);
		EXPECT_TRUE(filter_controls_shown(dialog));
		EXPECT_EQ(label_of(dialog, HEIGHT_PAINTER_TOOL_VALUE_LABEL_ITEM), "Filter Effect Rate:");
		EXPECT_EQ(text_of(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM), "1.00");
		EXPECT_EQ(label_of(dialog, HEIGHT_PAINTER_FILTER_VALUE_LABEL_ITEM), "Elevation Adjustment:");
		// Belongs to the elevation filter. Changing to the smoothing filter swaps the same edit
		// over to the radius, and -0.75 must still be stored at the end.
		item<QLineEdit>(dialog, HEIGHT_PAINTER_FILTER_VALUE_ITEM)->setText("-0.75");
		item<QComboBox>(dialog, HEIGHT_PAINTER_FILTER_ITEM)->setCurrentIndex(_filter_smooth);
		EXPECT_EQ(label_of(dialog, HEIGHT_PAINTER_FILTER_VALUE_LABEL_ITEM), "Smoothing Radius:");
		EXPECT_EQ(text_of(dialog, HEIGHT_PAINTER_FILTER_VALUE_ITEM), "3.00");
		// Back to raise: what was typed for it is shown again.
		item<QComboBox>(dialog, HEIGHT_PAINTER_TOOL_ITEM)->setCurrentIndex(_height_painter_raise_tool);
		EXPECT_EQ(text_of(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM), "0.50");
		item<QComboBox>(dialog, HEIGHT_PAINTER_TOOL_ITEM)->setCurrentIndex(_height_painter_filter_tool);
		// Three bad entries for OK to deal with: a smoothing radius below its minimum, a brush
		// radius far above its maximum and a feather that is no number.
		item<QLineEdit>(dialog, HEIGHT_PAINTER_FILTER_VALUE_ITEM)->setText("0.2");
		item<QLineEdit>(dialog, HEIGHT_PAINTER_RADIUS_ITEM)->setText("1e30");
		item<QLineEdit>(dialog, HEIGHT_PAINTER_FEATHER_ITEM)->setText("abc");
		item<QComboBox>(dialog, HEIGHT_PAINTER_BRUSH_TYPE_ITEM)->setCurrentIndex(_brush_square);
		press(dialog, 1);
	};
	EXPECT_TRUE(run_tool_preferences_dialog());
	const height_painter_preferences &stored = get_scarwick_preferences()->height_painter;
	EXPECT_EQ(stored.tool, _height_painter_filter_tool);
	EXPECT_EQ(stored.filter, _filter_smooth);
	EXPECT_EQ(stored.brush_type, _brush_square);
	EXPECT_EQ(stored.raise_rate, 0.5f);
	EXPECT_EQ(stored.elevation_adjustment, -0.75f);
	// The value too small is raised to the minimum, the one too large is lowered to the maximum,
	// and the text "abc" is stored as 0. OK still closes the dialog with success.
	EXPECT_EQ(stored.smoothing_radius, float(MINIMUM_SMOOTHING_RADIUS));
	EXPECT_EQ(stored.radius, float(MAXIMUM_PAINTER_BRUSH_EXTENT));
	EXPECT_EQ(stored.feather, 0.0f);
	height_painter_preferences painter;
	get_height_painter_preferences(&painter);
	// OK must update the painter's own settings as well as the stored ones, so the two are
	// compared byte for byte.
	EXPECT_EQ(std::memcmp(&painter, &stored, sizeof(painter)), 0);
	// The painter paints with what was accepted.
	height_painter_stroke(false, 64, 64, 100);
	height_painter_end_stroke();
}
