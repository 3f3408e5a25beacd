/*
 * Implements the View Preferences dialog, the colour button it uses twice and the picker that such
 * a button opens. The dialog is filled from the current choice, and its controls hold all edits
 * until done gets result 1, which reads them back and applies them. A button's picker changes only
 * that button's colour, so cancelling the dialog drops picked colours too. The picker works on a
 * plain colour or on a record with flags, and in both modes takes its result from the three number
 * edits.
 */
#include "WinScarwick/Dialogs/view_preferences_dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "cseries/cseries.h"
#include "platform/platform_dialog_controls.h"
#include "platform/qt/platform_qt.h"

namespace
{
enum
{
	COLOR_BUTTON_FRAME_INSET = 3,
	// The check boxes of the view, in order.
	NUMBER_OF_VIEW_CHECKS = 3
};

QColor qt_color(uint32_t color)
{
	// Red is the low byte: 0x00FF8000 gives red 0, green 128 and blue 255.
	return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// One line of a 3D frame: top and left in one colour, bottom and right in the other.
void draw_frame_line(QPainter &painter, const QRect &r, const QColor &top_left, const QColor &bottom_right)
{
	painter.setPen(top_left);
	painter.drawLine(r.topLeft(), r.topRight());
	painter.drawLine(r.topLeft(), r.bottomLeft());
	// Drawn second, so the top right and bottom left corner pixels take the bottom_right colour.
	painter.setPen(bottom_right);
	painter.drawLine(r.bottomLeft(), r.bottomRight());
	painter.drawLine(r.topRight(), r.bottomRight());
}

QPushButton *add_button(QDialog *dialog, QHBoxLayout *row, int16_t item, const char *text)
{
	QPushButton *button = new QPushButton(QString::fromLatin1(text), dialog);
	set_dialog_item_id(button, item);
	row->addWidget(button);
	return button;
}

void add_ok_cancel(QDialog *dialog, QVBoxLayout *layout)
{
	QHBoxLayout *row = new QHBoxLayout;
	row->addStretch();
	QPushButton *ok = add_button(dialog, row, 1, "OK");
	ok->setDefault(true);
	// The picker is run with exec, so its buttons are connected directly. OK must arrive through
	// accept, because that is where the typed numbers are read; calling done(1) instead would
	// close without storing them.
	QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
	QPushButton *cancel = add_button(dialog, row, 2, "Cancel");
	QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
	layout->addLayout(row);
}

QDialog *build_view_preferences_dialog(QWidget *parent)
{
	// The choice is fetched each time the dialog is built, so it opens on the current settings.
	return new CEditViewPreferencesDlg(parent, get_view_preferences_choice());
}

bool run_qt_view_preferences_dialog(void)
{
	return get_platform_dialog_control_hooks()->run_modal_dialog(VIEW_PREFERENCES_DIALOG_ID, nullptr, nullptr) == 1;
}
} // namespace

// The colour button ------------------------------------------------------------------

CColorButton::CColorButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
	QObject::connect(this, &QPushButton::clicked, this, [this] { OnClicked(); });
}

void CColorButton::SetColor(uint32_t new_color)
{
	color = new_color;
	// Only schedules a repaint; paintEvent later draws the swatch from the stored colour.
	update();
}

void CColorButton::OnClicked(void)
{
	CCustomColorPickerDlg picker(this, color);
	// A cancelled picker leaves the old colour. An accepted one changes this button alone, and the
	// preferences follow only when the dialog around it is accepted.
	if (picker.exec() == QDialog::Accepted) SetColor(picker.GetColor());
}

void CColorButton::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	const QPalette &colors = palette();
	QRect r = rect();
	// The base class paintEvent is not called, so the face, frame, focus and text all have to be
	// drawn here.
	painter.fillRect(r, colors.color(QPalette::Button));
	bool pressed = isDown();
	QRect inner = r.adjusted(1, 1, -1, -1);
	if (pressed)
	{
		// Pressed swaps the light and dark sides of both frame lines, which makes the button look
		// sunken.
		draw_frame_line(painter, r, colors.color(QPalette::Shadow), colors.color(QPalette::Light));
		draw_frame_line(painter, inner, colors.color(QPalette::Dark), colors.color(QPalette::Midlight));
	}
	else
	{
		draw_frame_line(painter, r, colors.color(QPalette::Light), colors.color(QPalette::Shadow));
		draw_frame_line(painter, inner, colors.color(QPalette::Midlight), colors.color(QPalette::Dark));
	}
	r.adjust(COLOR_BUTTON_FRAME_INSET, COLOR_BUTTON_FRAME_INSET, -COLOR_BUTTON_FRAME_INSET, -COLOR_BUTTON_FRAME_INSET);
	if (hasFocus())
	{
		QStyleOptionFocusRect focus;
		focus.initFrom(this);
		focus.rect = r;
		style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
	}
	// The text area ends up 4 pixels inside the button: 3 for the frame and 1 for the focus line.
	// A 200 by 24 button leaves 192 by 16, starting at (4, 4), or at (5, 5) while pressed.
	r.adjust(1, 1, -1, -1);
	if (pressed) r.translate(1, 1);
	painter.setPen(colors.color(QPalette::ButtonText));
	painter.setBackgroundMode(Qt::TransparentMode);
	painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
	// Painted last, so the swatch covers any text beneath it. It uses the shifted rectangle and so
	// moves with the text when pressed.
	painter.fillRect(QRect(r.left(), r.top(), COLOR_BUTTON_SWATCH_WIDTH, r.height()), qt_color(color));
}

// The colour picker ------------------------------------------------------------------

CCustomColorPickerDlg::CCustomColorPickerDlg(QWidget *parent, uint32_t initial)
	: QDialog(parent), color(initial), record(nullptr)
{
	build(initial);
}

CCustomColorPickerDlg::CCustomColorPickerDlg(QWidget *parent, rgb_color *color_record)
	: QDialog(parent), color(0), record(color_record)
{
	assertion(record);
	color = plain_color_from_record(record);
	// The record must already be set, as build asks record_mode() whether to show the flags. The
	// check boxes exist only after build, so they are ticked below.
	build(color);
	flag_checks[0]->setChecked(record->flags & _color_is_reversed_flag);
	flag_checks[1]->setChecked(record->flags & _color_uses_global_tint_flag);
	flag_checks[2]->setChecked(record->flags & _color_is_unused_flag);
}

void CCustomColorPickerDlg::build(uint32_t initial)
{
	set_dialog_item_id(this, COLOR_PICKER_DIALOG_ID);
	setWindowTitle("Color");
	QHBoxLayout *columns = new QHBoxLayout(this);
	QVBoxLayout *picking = new QVBoxLayout;
	colors = new QColorDialog(qt_color(initial), this);
	colors->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
	// QColorDialog is normally a window of its own. The Qt::Widget flag embeds it in this layout,
	// and the options above drop its own buttons and the native dialog, which could not be
	// embedded.
	colors->setWindowFlags(Qt::Widget);
	picking->addWidget(colors);
	QHBoxLayout *numbers = new QHBoxLayout;
	const char *labels[3] = {"&Red:", "&Green:", "Bl&ue:"};
	const int16_t items[3] = {COLOR_RED_ITEM, COLOR_GREEN_ITEM, COLOR_BLUE_ITEM};
	for (int i = 0; i < 3; ++i)
	{
		QLabel *label = new QLabel(QString::fromLatin1(labels[i]), this);
		edits[i] = new QLineEdit(this);
		set_dialog_item_id(edits[i], items[i]);
		// The buddy makes the letter after & in the label, such as Alt+R for red, move the focus
		// to this edit.
		label->setBuddy(edits[i]);
		numbers->addWidget(label);
		numbers->addWidget(edits[i]);
	}
	picking->addLayout(numbers);
	add_ok_cancel(this, picking);
	columns->addLayout(picking);

	flags_group = new QGroupBox("Color Flags", this);
	set_dialog_item_id(flags_group, COLOR_FLAGS_GROUP_ITEM);
	QVBoxLayout *flags = new QVBoxLayout(flags_group);
	const char *flag_texts[3] = {"Is Reversed", "Uses Global Tint", "Is Unused"};
	const int16_t flag_items[3] = {COLOR_IS_REVERSED_ITEM, COLOR_USES_GLOBAL_TINT_ITEM, COLOR_IS_UNUSED_ITEM};
	for (int i = 0; i < 3; ++i)
	{
		flag_checks[i] = new QCheckBox(QString::fromLatin1(flag_texts[i]), flags_group);
		set_dialog_item_id(flag_checks[i], flag_items[i]);
		flags->addWidget(flag_checks[i]);
	}
	columns->addWidget(flags_group, 0, Qt::AlignTop);
	// A plain colour has no flags: the group goes and the dialog narrows.
	flags_group->setVisible(record_mode());
	// Fills the edits once by hand, since the signal connected next reports only later changes.
	// Updates run one way, from the picker to the edits: typing does not move the picker, and
	// picking another colour overwrites what was typed.
	show_color_numbers(qt_color(initial));
	QObject::connect(
		colors, &QColorDialog::currentColorChanged, this, [this](const QColor &shown) { show_color_numbers(shown); });
	adjustSize();
}

void CCustomColorPickerDlg::show_color_numbers(const QColor &shown)
{
	edits[0]->setText(QString::number(shown.red()));
	edits[1]->setText(QString::number(shown.green()));
	edits[2]->setText(QString::number(shown.blue()));
}

void CCustomColorPickerDlg::accept()
{
	// Signed numbers; text that is no number reads as 0.
	int32_t typed[3];
	// Numbers are passed on without a range check here, so 300 stays 300 and -5 stays -5. An empty
	// edit, "1.5" or a number too large for an int gives 0.
	for (int i = 0; i < 3; ++i) typed[i] = edits[i]->text().trimmed().toInt();
	// The record is written only here, so Cancel leaves it untouched. In plain mode the hidden
	// flag boxes are not read.
	if (record)
		record_color_from_typed(typed[0], typed[1], typed[2], flag_checks[0]->isChecked(), flag_checks[1]->isChecked(),
			flag_checks[2]->isChecked(), record);
	// Set in both modes, so GetColor matches the accepted numbers even when a record was edited.
	color = plain_color_from_typed(typed[0], typed[1], typed[2]);
	QDialog::accept();
}

// View Preferences ---------------------------------------------------------------------

CEditViewPreferencesDlg::CEditViewPreferencesDlg(QWidget *parent, const view_preferences_choice &choice)
	: QDialog(parent)
{
	set_dialog_item_id(this, VIEW_PREFERENCES_DIALOG_ID);
	setWindowTitle("View Preferences");
	QVBoxLayout *layout = new QVBoxLayout(this);
	QFormLayout *form = new QFormLayout;
	wireframe = new QComboBox(this);
	set_dialog_item_id(wireframe, WIREFRAME_MODE_ITEM);
	// Items are added in numeric order so that the list index is the wireframe item number, which
	// the selection below and choice() both rely on. The list must be filled before an index can
	// be selected.
	for (int16_t item = 0; item < NUMBER_OF_WIREFRAME_MODE_ITEMS; ++item)
		wireframe->addItem(QString::fromLatin1(get_wireframe_mode_item_text(item)));
	wireframe->setCurrentIndex(choice.wireframe_item);
	form->addRow("Wireframe:", wireframe);
	layout->addLayout(form);
	const char *texts[NUMBER_OF_VIEW_CHECKS] = {"Show M&edia", "Show &Objects", "Show &Models"};
	const int16_t items[NUMBER_OF_VIEW_CHECKS] = {SHOW_MEDIA_ITEM, SHOW_OBJECTS_ITEM, SHOW_MODELS_ITEM};
	// The three arrays run in parallel, and choice() reads the boxes back by the same positions: 0
	// media, 1 objects, 2 models. A reordering has to change all four places.
	const bool checked[NUMBER_OF_VIEW_CHECKS] = {choice.show_media, choice.show_objects, choice.show_models};
	for (int i = 0; i < NUMBER_OF_VIEW_CHECKS; ++i)
	{
		checks[i] = new QCheckBox(QString::fromLatin1(texts[i]), this);
		set_dialog_item_id(checks[i], items[i]);
		checks[i]->setChecked(checked[i]);
		layout->addWidget(checks[i]);
	}
	// The leading spaces keep the centred text clear of the swatch.
	observer_button = new CColorButton("          Edit Overhead Observer Color...", this);
	set_dialog_item_id(observer_button, OVERHEAD_OBSERVER_COLOR_ITEM);
	observer_button->SetColor(choice.observer_color);
	layout->addWidget(observer_button);
	point_button = new CColorButton("   Edit Overhead Point Color...", this);
	set_dialog_item_id(point_button, OVERHEAD_POINT_COLOR_ITEM);
	point_button->SetColor(choice.point_color);
	layout->addWidget(point_button);
	QHBoxLayout *row = new QHBoxLayout;
	row->addStretch();
	// Unlike the picker's buttons, these are not connected here; the dialog layer acts on their
	// ids and ends the dialog through done.
	QPushButton *ok = add_button(this, row, 1, "OK");
	ok->setDefault(true);
	add_button(this, row, 2, "Cancel");
	layout->addLayout(row);
}

view_preferences_choice CEditViewPreferencesDlg::choice(void) const
{
	view_preferences_choice choice;
	int index = wireframe->currentIndex();
	// Qt reports -1 when nothing is selected, which is stored as NONE.
	choice.wireframe_item = index >= 0 ? int16_t(index) : int16_t(NONE);
	choice.show_media = checks[0]->isChecked();
	choice.show_objects = checks[1]->isChecked();
	choice.show_models = checks[2]->isChecked();
	choice.observer_color = observer_button->GetColor();
	choice.point_color = point_button->GetColor();
	return choice;
}

void CEditViewPreferencesDlg::done(int result)
{
	if (result == 1)
	{
		// Read and applied before the base class closes the dialog. Both accept and the dialog
		// layer's OK come through here, so the choice is stored on either route.
		view_preferences_choice chosen = choice();
		apply_view_preferences_choice(&chosen);
	}
	QDialog::done(result);
}

void register_view_preferences_dialogs(void)
{
	// The template goes in first, because the installed function opens the dialog by this id.
	register_qt_dialog_template(VIEW_PREFERENCES_DIALOG_ID, build_view_preferences_dialog);
	install_view_preferences_dialog(run_qt_view_preferences_dialog);
}

void remove_view_preferences_dialogs(void)
{
	// Clears only the installed function; the template registration is not undone here.
	install_view_preferences_dialog(nullptr);
}
