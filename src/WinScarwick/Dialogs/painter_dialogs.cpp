/*
 * Lays out the brush settings as a grid and wires them to the height painter code, which receives
 * the dialog as an untyped pointer. The row helpers put a label in column 0 and its control in
 * column 1, tagged with an item id. A new tool, a new filter and a click on OK are each forwarded
 * to a handler; the builder itself keeps no values.
 */
#include "WinScarwick/Dialogs/painter_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "WinScarwick/Dialogs/value_dialogs.h"
#include "platform/qt/platform_qt.h"
#include "scarwick/mesh_tools/height_painter.h"

namespace
{
QLabel *add_label(QDialog *dialog, QGridLayout *grid, int row, const char *text, int16_t item)
{
	QLabel *label = new QLabel(text, dialog);
	// Item 0 marks a fixed caption that gets no id. The captions of the tool value, the filter and
	// the filter value do get one, so code outside the builder can address them.
	if (item) set_dialog_item_id(label, item);
	grid->addWidget(label, row, 0);
	return label;
}

QComboBox *add_combo_box(
	QDialog *dialog, QGridLayout *grid, int row, const char *label, int16_t label_item, int16_t item)
{
	add_label(dialog, grid, row, label, label_item);
	QComboBox *combo_box = new QComboBox(dialog);
	set_dialog_item_id(combo_box, item);
	grid->addWidget(combo_box, row, 1);
	return combo_box;
}

void add_edit(QDialog *dialog, QGridLayout *grid, int row, const char *label, int16_t label_item, int16_t item)
{
	add_label(dialog, grid, row, label, label_item);
	QLineEdit *edit = new QLineEdit(dialog);
	set_dialog_item_id(edit, item);
	grid->addWidget(edit, row, 1);
}
}

QDialog *CEditHeightPainterPrefsDlg(QWidget *parent)
{
	QDialog *dialog = new QDialog(parent);
	dialog->setWindowTitle("Height Painter Preferences");
	QVBoxLayout *layout = new QVBoxLayout(dialog);
	QGridLayout *grid = new QGridLayout;
	layout->addLayout(grid);
	QComboBox *tool = add_combo_box(dialog, grid, 0, "Tool:", 0, HEIGHT_PAINTER_TOOL_ITEM);
	add_combo_box(dialog, grid, 1, "Brush Type:", 0, HEIGHT_PAINTER_BRUSH_TYPE_ITEM);
	add_edit(dialog, grid, 2, "Raise Rate:", HEIGHT_PAINTER_TOOL_VALUE_LABEL_ITEM, HEIGHT_PAINTER_TOOL_VALUE_ITEM);
	QComboBox *filter =
		add_combo_box(dialog, grid, 3, "Filter:", HEIGHT_PAINTER_FILTER_LABEL_ITEM, HEIGHT_PAINTER_FILTER_ITEM);
	add_edit(dialog, grid, 4, "Elevation Adjustment:", HEIGHT_PAINTER_FILTER_VALUE_LABEL_ITEM,
		HEIGHT_PAINTER_FILTER_VALUE_ITEM);
	add_edit(dialog, grid, 5, "Radius:", 0, HEIGHT_PAINTER_RADIUS_ITEM);
	add_edit(dialog, grid, 6, "Feather:", 0, HEIGHT_PAINTER_FEATHER_ITEM);
	// The selection changes store the value shown for the old selection.
	QObject::connect(
		tool, &QComboBox::currentIndexChanged, dialog, [dialog](int) { height_painter_dialog_tool_changed(dialog); });
	// Both boxes are still empty when they are connected, so the handlers also run when the first
	// item added moves the index from -1 to 0.
	QObject::connect(filter, &QComboBox::currentIndexChanged, dialog,
		[dialog](int) { height_painter_dialog_filter_changed(dialog); });

	// This is a plain QDialog, so nothing the OK handler finds can keep it open, unlike a dialog
	// from new_value_dialog.
	QPushButton *ok = add_ok_cancel_buttons(dialog, layout);
	// OK reads the dialog before the dialog layer ends it.
	QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { height_painter_dialog_ok(dialog); });
	return dialog;
}

void register_painter_dialogs(void)
{
	register_qt_dialog_template(HEIGHT_PAINTER_PREFERENCES_DIALOG_ID, CEditHeightPainterPrefsDlg);
}
