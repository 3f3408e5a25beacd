/*
 * Supplies the editor's marker dialogs, a permutation menu and the handling of the scenery
 * window's palette boxes, and plugs them in as hooks through one install and one remove function.
 * The marker, palette entry and check-box hooks build a dialog on the stack, run it modally and
 * copy the controls back to the caller only after OK. The palette dialog works differently: its
 * buttons act on the palette at once, and its list is then read again. Strings are Windows-1252 on
 * the editor's side and are converted as they enter or leave a control.
 */
#include "WinScarwick/Dialogs/marker_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/map/markers.h"
#include "platform/qt/platform_qt.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/document/list_controls.h"
#include "scarwick/objects/model_placement.h"
#include "tag_files/tag_files.h"
#include "scarwick/scarwick_shell.h"
#include "WinScarwick/screen_layer.h"

namespace
{
// Control ids, apart from the last two, which are the offsets CListCtrlEx::paint passes to
// ellipsize_text: 4 for column 0 and 12 for the others.
enum
{
	PALETTE_LIST_ITEM = 1015,
	PALETTE_ADD_ITEM = 1012,
	PALETTE_DELETE_ITEM = 1013,
	PALETTE_EDIT_ITEM = 1014,
	PALETTE_REDUCE_ITEM = 1016,
	ENTRY_TAG_ITEM = 1066,
	ENTRY_TEAM_ITEM = 1068,
	ENTRY_NETGAME_LIST_ITEM = 1107,
	FIRST_COLUMN_OFFSET = 4,
	OTHER_COLUMN_OFFSET = 12
};

// A flag box: a click checks an unchecked box and unchecks any other, so an
// indeterminate box never comes back once changed.
class flag_check_box : public QCheckBox
{
  public:
	using QCheckBox::QCheckBox;

  protected:
	// Qt calls this on a click in place of its own three-state cycle. A partially checked box goes
	// to unchecked, then checked, then unchecked again; the partial state can still be set from
	// code, as load does.
	void nextCheckState() override
	{
		setCheckState(checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
	}
};

// Indexed by flag bit. The last id breaks the run, so the ids cannot be computed from the first
// one.
const int16_t entry_flag_items[NUMBER_OF_PALETTE_ENTRY_FLAGS] = {1070, 1071, 1072, 1073, 1074, 1104};

QString text_of(const std::string &text)
{
	return qt_string_from_windows_1252(text.c_str());
}

// The 256-byte buffer, terminator included, bounds the text that can come back from a control.
std::string string_of(const QString &text)
{
	char buffer[256];
	windows_1252_from_qt_string(text, buffer, sizeof(buffer));
	return buffer;
}

// Returns the widget with its own type, so a control can be created, given its id and stored in
// one expression.
template <typename control> control *named(control *widget, int16_t item)
{
	set_dialog_item_id(widget, item);
	return widget;
}

// Takes two grid cells, the label at `column` and the edit at `column + 1`. A call with column 5
// thus fills columns 5 and 6.
QLineEdit *add_edit(QWidget *parent, QGridLayout *grid, const char *label, int16_t item, int row, int column)
{
	grid->addWidget(new QLabel(label, parent), row, column);
	QLineEdit *edit = named(new QLineEdit(parent), item);
	grid->addWidget(edit, row, column + 1);
	return edit;
}

// OK and Cancel get ids 1 and 2 and end the dialog through accept and reject. `extra`, if given,
// goes before the stretch and so stands at the left, apart from the other two.
void add_ok_cancel(QDialog *dialog, QVBoxLayout *layout, QPushButton *extra = nullptr)
{
	QHBoxLayout *buttons = new QHBoxLayout;
	if (extra) buttons->addWidget(extra);
	buttons->addStretch();
	QPushButton *ok = named(new QPushButton("OK", dialog), 1);
	ok->setDefault(true);
	QPushButton *cancel = named(new QPushButton("Cancel", dialog), 2);
	QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
	QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
	buttons->addWidget(ok);
	buttons->addWidget(cancel);
	layout->addLayout(buttons);
}

// Whatever is neither checked nor unchecked shows as partially checked. marker_check is the
// inverse, so a flag that is not touched comes back as it went in.
Qt::CheckState qt_check(edit_marker_check check)
{
	return check == _check_checked ? Qt::Checked : check == _check_unchecked ? Qt::Unchecked : Qt::PartiallyChecked;
}

edit_marker_check marker_check(Qt::CheckState state)
{
	return state == Qt::Checked ? _check_checked : state == Qt::Unchecked ? _check_unchecked : _check_indeterminate;
}

QWidget *main_window(void)
{
	return get_shell_window(_shell_main_window);
}

// The editor's hooks ------------------------------------------------------------

bool run_edit_marker_dialog(edit_marker_values *values, bool (*snap)(edit_marker_values *values))
{
	// The dialog works on its own copy, so Cancel leaves `*values` as it was, even after a snap
	// inside the dialog.
	CEditMarkerDlg dialog(main_window(), snap);
	dialog.load(*values);
	if (dialog.exec() != QDialog::Accepted) return false;
	dialog.read(values);
	return true;
}

bool run_marker_palette_dialog(int16_t type)
{
	// The result of exec is ignored because the dialog's buttons have already made their changes;
	// there is nothing left to accept or discard.
	CMarkerPaletteDlg dialog(main_window(), type);
	dialog.exec();
	return true;
}

bool run_marker_palette_entry_dialog(marker_palette_entry *entry, uint16_t sections, tag group_tag)
{
	CMarkerPaletteEntryDlg dialog(main_window(), *entry, sections, group_tag);
	if (dialog.exec() != QDialog::Accepted) return false;
	// `read` writes just the fields of the sections on offer, so the rest of the entry survives.
	dialog.read(entry);
	return true;
}

bool run_multi_checkbox(const char *caption, const std::vector<std::string> &labels, std::vector<bool> *checked)
{
	// `*checked` is both the starting state and the result. After OK it holds one value per label,
	// whatever its size was before.
	CMultiCheckboxDlg dialog(main_window(), caption, labels, *checked);
	if (dialog.exec() != QDialog::Accepted) return false;
	*checked = dialog.states();
	return true;
}

int32_t run_permutation_menu(int16_t x, int16_t y, int16_t count, int16_t checked)
{
	QMenu menu(main_window());
	for (int16_t n = 0; n < count; ++n)
	{
		QAction *action = menu.addAction(QString::number(n));
		// The data is the permutation plus one, which keeps 0 free to mean that the menu was
		// dismissed: choosing the item labelled 2 returns 3.
		action->setData(n + 1);
		action->setCheckable(true);
		action->setChecked(n == checked);
	}
	QWidget *window = main_window();
	// x and y are relative to the main window and QMenu wants screen coordinates. With no main
	// window there is nothing to map from, so the menu opens at the cursor.
	QPoint at = window ? window->mapToGlobal(QPoint(x, y)) : QCursor::pos();
	QAction *chosen = menu.exec(at);
	return chosen ? chosen->data().toInt() : 0;
}

// The scenery window's palette boxes.
void fill_palette_box(void *popup, const std::vector<std::string> &lines, bool enabled)
{
	QComboBox *box = static_cast<QComboBox *>(popup);
	// Clearing and refilling change the current index, and adding the first line selects it.
	// Blocking the signals keeps these changes from looking like a choice; the block ends with the
	// function.
	QSignalBlocker quiet(box);
	box->clear();
	for (const std::string &line : lines) box->addItem(text_of(line));
	box->setEnabled(enabled);
}

void show_palette_box(void *popup, const char *label)
{
	QWidget *window = get_shell_window(_shell_scenery_window);
	if (!window) return;
	// An empty object name marks the boxes that share this place; combo boxes with a name are left
	// alone. Of the unnamed ones just `popup` stays visible, so a null `popup` hides them all.
	for (QComboBox *box : window->findChildren<QComboBox *>())
		if (box->objectName().isEmpty()) box->setVisible(box == popup);
	if (QLabel *text = window->findChild<QLabel *>("1001")) text->setText(label);
}

void repaint_scenery_window(void)
{
	// `update` queues a repaint rather than painting now, so several calls in a row can be merged
	// into one.
	if (QWidget *window = get_shell_window(_shell_scenery_window)) window->update();
}

// install_marker_dialogs passes on the address of this table, so it needs static storage rather
// than a place on the stack.
const tool_palette_list_procedures palette_boxes = {fill_palette_box, show_palette_box, repaint_scenery_window};
} // namespace

// Sets the same six hooks that remove_marker_dialogs clears to null; a hook added to one must be
// added to the other.
void install_marker_dialogs(void)
{
	install_edit_marker_dialog(run_edit_marker_dialog);
	install_marker_palette_dialog(run_marker_palette_dialog);
	install_marker_palette_entry_editor(run_marker_palette_entry_dialog);
	install_multi_checkbox_dialog(run_multi_checkbox);
	install_model_permutation_menu(run_permutation_menu);
	install_tool_palette_list_procedures(&palette_boxes);
}

void remove_marker_dialogs(void)
{
	install_edit_marker_dialog(nullptr);
	install_marker_palette_dialog(nullptr);
	install_marker_palette_entry_editor(nullptr);
	install_multi_checkbox_dialog(nullptr);
	install_model_permutation_menu(nullptr);
	install_tool_palette_list_procedures(nullptr);
}

// Edit Marker ----------------------------------------------------------------------

CEditMarkerDlg::CEditMarkerDlg(QWidget *parent, bool (*snap)(edit_marker_values *values)) : QDialog(parent)
{
	// The constructor lays out and connects the controls but leaves the values empty; `load` has
	// to run before the dialog is shown.
	setWindowTitle("Edit Marker");
	QVBoxLayout *layout = new QVBoxLayout(this);
	QGridLayout *grid = new QGridLayout;
	layout->addLayout(grid);
	grid->addWidget(new QLabel("Minimum:", this), 0, 0);
	difficulty = named(new QComboBox(this), EDIT_MARKER_DIFFICULTY_ITEM);
	grid->addWidget(difficulty, 0, 1);
	grid->addWidget(new QLabel("Tag:", this), 0, 2);
	tag_text = named(new QLabel(this), EDIT_MARKER_TAG_ITEM);
	grid->addWidget(tag_text, 0, 3);
	x = add_edit(this, grid, "X:", EDIT_MARKER_X_ITEM, 1, 0);
	y = add_edit(this, grid, "Y:", EDIT_MARKER_Y_ITEM, 2, 0);
	z = add_edit(this, grid, "Z:", EDIT_MARKER_Z_ITEM, 3, 0);
	relative = named(new QCheckBox("Relative", this), EDIT_MARKER_RELATIVE_ITEM);
	grid->addWidget(relative, 4, 1);
	yaw = add_edit(this, grid, "Yaw:", EDIT_MARKER_YAW_ITEM, 1, 2);
	pitch = add_edit(this, grid, "Pitch:", EDIT_MARKER_PITCH_ITEM, 2, 2);
	roll = add_edit(this, grid, "Roll:", EDIT_MARKER_ROLL_ITEM, 3, 2);
	random_yaw = named(new QCheckBox("Random", this), EDIT_MARKER_RANDOM_YAW_ITEM);
	random_pitch = named(new QCheckBox("Random", this), EDIT_MARKER_RANDOM_PITCH_ITEM);
	random_roll = named(new QCheckBox("Random", this), EDIT_MARKER_RANDOM_ROLL_ITEM);
	grid->addWidget(random_yaw, 1, 4);
	grid->addWidget(random_pitch, 2, 4);
	grid->addWidget(random_roll, 3, 4);
	yaw_range = add_edit(this, grid, "Range (+/-):", EDIT_MARKER_YAW_RANGE_ITEM, 1, 5);
	pitch_range = add_edit(this, grid, "Range (+/-):", EDIT_MARKER_PITCH_RANGE_ITEM, 2, 5);
	roll_range = add_edit(this, grid, "Range (+/-):", EDIT_MARKER_ROLL_RANGE_ITEM, 3, 5);
	// Roll is shown but has no use.
	roll->setEnabled(false), random_roll->setEnabled(false), roll_range->setEnabled(false);
	// Flags without a name get a box too, blank and disabled. They still go through `load` and
	// `read`, so their values are kept, and `flags[i]` is valid for the whole range.
	for (int32_t i = 0; i < NUMBER_OF_EDIT_MARKER_FLAGS; ++i)
	{
		const char *name = i < NUMBER_OF_EDIT_MARKER_NAMED_FLAGS ? edit_marker_flag_names[i] : "";
		flags[i] = named(new flag_check_box(name, this), int16_t(EDIT_MARKER_FIRST_FLAG_ITEM + i));
		// Lets `load` show the indeterminate state.
		flags[i]->setTristate(true);
		flags[i]->setEnabled(i < NUMBER_OF_EDIT_MARKER_NAMED_FLAGS);
		// Four boxes to a row from grid row 5 on: flag 6 lands in row 5 + 6 / 4 = 6, column 6 % 4
		// = 2.
		grid->addWidget(flags[i], 5 + i / 4, i % 4);
	}
	// Turning Relative on sets the coordinates to zero, so they start as no offset; turning it off
	// leaves the text alone. `load` blocks this signal while it sets the box.
	QObject::connect(relative, &QCheckBox::toggled, this,
		[this](bool on)
		{
			if (!on) return;
			x->setText("0"), y->setText("0"), z->setText("0");
		});
	QPushButton *snap_button = named(new QPushButton("Snap To Grid", this), EDIT_MARKER_SNAP_TO_GRID_ITEM);
	QObject::connect(snap_button, &QPushButton::clicked, this,
		[this, snap]
		{
			// The callback changes a copy, which is loaded only when it returns true, so a refused
			// snap leaves the fields as they are.
			edit_marker_values values = shown;
			if (snap(&values)) load(values);
		});
	add_ok_cancel(this, layout, snap_button);
}

// Also runs again after a snap, so it has to replace the earlier contents, not add to them.
// Keeping the whole structure in `shown` gives `read` and the snap button their starting point.
void CEditMarkerDlg::load(const edit_marker_values &values)
{
	shown = values;
	// Without the block, setChecked below could emit `toggled`, and its handler would overwrite
	// the X, Y and Z just loaded with zeros.
	QSignalBlocker quiet(relative);
	difficulty->clear();
	// The fourth choice is offered only when `multiple` is set; the first three keep their indexes
	// either way, so `difficulty` can be used directly as the index.
	for (int32_t i = 0; i < (values.multiple ? 4 : 3); ++i) difficulty->addItem(edit_marker_difficulty_names[i]);
	difficulty->setCurrentIndex(values.difficulty);
	tag_text->setText(text_of(values.tag_text));
	x->setText(text_of(values.x)), y->setText(text_of(values.y)), z->setText(text_of(values.z));
	relative->setChecked(values.relative);
	relative->setEnabled(values.relative_enabled);
	yaw->setText(text_of(values.yaw)), pitch->setText(text_of(values.pitch)), roll->setText(text_of(values.roll));
	random_yaw->setChecked(values.random_yaw), random_pitch->setChecked(values.random_pitch);
	random_roll->setChecked(values.random_roll);
	yaw_range->setText(text_of(values.yaw_range)), pitch_range->setText(text_of(values.pitch_range));
	roll_range->setText(text_of(values.roll_range));
	for (int32_t i = 0; i < NUMBER_OF_EDIT_MARKER_FLAGS; ++i) flags[i]->setCheckState(qt_check(values.flags[i]));
}

// Starts from the last loaded values, so members that have no editable control, such as the tag
// text, come back unchanged. Numbers stay text here; nothing is parsed or checked.
void CEditMarkerDlg::read(edit_marker_values *values) const
{
	*values = shown;
	values->difficulty = int16_t(difficulty->currentIndex());
	values->x = string_of(x->text()), values->y = string_of(y->text()), values->z = string_of(z->text());
	values->relative = relative->isChecked();
	values->yaw = string_of(yaw->text()), values->pitch = string_of(pitch->text());
	values->roll = string_of(roll->text());
	values->random_yaw = random_yaw->isChecked(), values->random_pitch = random_pitch->isChecked();
	values->random_roll = random_roll->isChecked();
	values->yaw_range = string_of(yaw_range->text()), values->pitch_range = string_of(pitch_range->text());
	values->roll_range = string_of(roll_range->text());
	for (int32_t i = 0; i < NUMBER_OF_EDIT_MARKER_FLAGS; ++i) values->flags[i] = marker_check(flags[i]->checkState());
}

// The report list ------------------------------------------------------------------------

namespace
{
// The measuring callback for ellipsize_text, giving a width in pixels. The untyped pointer must be
// the QFontMetrics that `paint` passes along.
int32_t measure_with(const std::string &text, void *metrics)
{
	return static_cast<const QFontMetrics *>(metrics)->horizontalAdvance(text_of(text));
}
} // namespace

void CListCtrlEx::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
	// A copy, since the option passed in is const. initStyleOption fills in the cell's text and
	// font, so it must come before the metrics are made from that font.
	QStyleOptionViewItem shortened = option;
	initStyleOption(&shortened, index);
	QFontMetrics metrics(shortened.font);
	int32_t offset = index.column() == 0 ? FIRST_COLUMN_OFFSET : OTHER_COLUMN_OFFSET;
	shortened.text =
		text_of(ellipsize_text(string_of(shortened.text), shortened.rect.width(), offset, measure_with, &metrics));
	// The row's own "..." is the list's, not the style's.
	shortened.textElideMode = Qt::ElideNone;
	// The style comes from the widget being painted; without a widget nothing is drawn.
	const QWidget *widget = option.widget;
	QStyle *style = widget ? widget->style() : nullptr;
	if (style) style->drawControl(QStyle::CE_ItemViewItem, &shortened, painter, widget);
}

// Marker Palette ---------------------------------------------------------------------------

CMarkerPaletteDlg::CMarkerPaletteDlg(QWidget *parent, int16_t marker_type) : QDialog(parent), type(marker_type)
{
	char caption[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(caption, "Marker Palette for type: %s", get_marker_type_name(type));
	setWindowTitle(caption);
	QVBoxLayout *layout = new QVBoxLayout(this);
	list = named(new QTreeWidget(this), PALETTE_LIST_ITEM);
	// The tree is used as a flat table, so the space for expand arrows is dropped.
	list->setRootIsDecorated(false);
	list->setSelectionBehavior(QAbstractItemView::SelectRows);
	// Several rows can be selected for Delete, while Edit and Reduce act on exactly one.
	list->setSelectionMode(QAbstractItemView::ExtendedSelection);
	// setItemDelegate does not take ownership, so the list is made the delegate's parent and frees
	// it.
	list->setItemDelegate(new CListCtrlEx(list));
	layout->addWidget(list);
	QHBoxLayout *buttons = new QHBoxLayout;
	add = named(new QPushButton("Add...", this), PALETTE_ADD_ITEM);
	edit = named(new QPushButton("Edit", this), PALETTE_EDIT_ITEM);
	remove = named(new QPushButton("Delete", this), PALETTE_DELETE_ITEM);
	reduce = named(new QPushButton("Reduce", this), PALETTE_REDUCE_ITEM);
	QPushButton *close = named(new QPushButton("Close", this), 1);
	close->setDefault(true);
	for (QPushButton *button : {add, edit, remove, reduce, close}) buttons->addWidget(button);
	layout->addLayout(buttons);
	uint16_t sections;
	tag group;
	// Only the returned flag matters here; the sections and the group are fetched because the call
	// asks for them. A type without an editor gets neither the Edit button nor the double click.
	bool has_editor = get_marker_palette_entry_sections(type, &sections, &group);
	edit->setVisible(has_editor);

	QObject::connect(close, &QPushButton::clicked, this, &QDialog::accept);
	QObject::connect(add, &QPushButton::clicked, this,
		[this]
		{
			// The list is read again only if an entry was really added.
			if (add_marker_palette_entry_of_type(type)) fill_marker_palette_list();
		});
	auto edit_selected = [this]
	{
		std::vector<marker_palette_row> chosen = selected_rows();
		// The count is checked here too, because a double click also runs this lambda and does not
		// depend on the Edit button being enabled.
		if (chosen.size() == 1 && edit_marker_palette_entries(chosen[0])) fill_marker_palette_list();
	};
	QObject::connect(edit, &QPushButton::clicked, this, edit_selected);
	if (has_editor) QObject::connect(list, &QTreeWidget::itemDoubleClicked, this, edit_selected);
	QObject::connect(remove, &QPushButton::clicked, this,
		[this]
		{
			// selected_rows returns copies, so the rows handed over do not depend on the list that
			// is rebuilt next.
			delete_marker_palette_entries(selected_rows());
			fill_marker_palette_list();
		});
	QObject::connect(reduce, &QPushButton::clicked, this,
		[this]
		{
			std::vector<marker_palette_row> chosen = selected_rows();
			if (chosen.size() != 1) return;
			reduce_marker_palette_entry(chosen[0]);
			fill_marker_palette_list();
		});
	QObject::connect(list, &QTreeWidget::itemSelectionChanged, this, &CMarkerPaletteDlg::update_marker_palette_buttons);
	fill_marker_palette_list();
}

// Rebuilds items and `rows` together from the palette. Item i has to stand for `rows[i]`, since
// selected_rows maps by position alone; sorting the tree or adding items elsewhere would break
// that link.
void CMarkerPaletteDlg::fill_marker_palette_list(void)
{
	// Holds back painting until the rows and widths are complete.
	list->setUpdatesEnabled(false);
	list->clear();
	rows = get_marker_palette_rows(type);
	std::vector<std::string> titles = get_marker_palette_column_titles(type);
	QStringList headers;
	for (const std::string &title : titles) headers << text_of(title);
	list->setHeaderLabels(headers);
	QFontMetrics metrics(list->font());
	std::vector<int> widths;
	// Each column starts at its title's width plus four spaces, and longer cells widen it. A
	// padded title of 60 pixels over cells of 45 and 82 gives 82.
	for (const std::string &title : titles) widths.push_back(metrics.horizontalAdvance(text_of(title + "    ")));
	for (const marker_palette_row &row : rows)
	{
		std::vector<std::string> texts = get_marker_palette_row_texts(row);
		QStringList cells;
		for (size_t c = 0; c < texts.size(); ++c)
		{
			cells << text_of(texts[c]);
			// A row may have more texts than there are titles; the extra ones have no width to
			// adjust.
			if (c < widths.size()) widths[c] = std::max(widths[c], metrics.horizontalAdvance(text_of(texts[c])));
		}
		list->addTopLevelItem(new QTreeWidgetItem(cells));
	}
	for (size_t c = 0; c < widths.size(); ++c) list->setColumnWidth(int(c), widths[c]);
	list->setUpdatesEnabled(true);
	// Clearing the list dropped the old selection, so the buttons must be matched to the new
	// state.
	update_marker_palette_buttons();
}

// Gives the rows in list order, whatever order they were clicked in; an empty selection gives an
// empty vector.
std::vector<marker_palette_row> CMarkerPaletteDlg::selected_rows(void) const
{
	std::vector<marker_palette_row> chosen;
	for (int i = 0; i < list->topLevelItemCount(); ++i)
		if (list->topLevelItem(i)->isSelected() && size_t(i) < rows.size()) chosen.push_back(rows[size_t(i)]);
	return chosen;
}

// Delete needs at least one selected row. Edit and Reduce depend on get_single_selected_item,
// which is compared with NONE.
void CMarkerPaletteDlg::update_marker_palette_buttons(void)
{
	std::vector<int32_t> selected;
	for (int i = 0; i < list->topLevelItemCount(); ++i)
		if (list->topLevelItem(i)->isSelected()) selected.push_back(i);
	remove->setEnabled(!selected.empty());
	edit->setEnabled(get_single_selected_item(selected) != NONE);
	reduce->setEnabled(get_single_selected_item(selected) != NONE);
}

// The palette entry ----------------------------------------------------------------------------

CMarkerPaletteEntryDlg::CMarkerPaletteEntryDlg(
	QWidget *parent, const marker_palette_entry &entry, uint16_t entry_sections, tag group_tag)
	: QDialog(parent), sections(entry_sections)
{
	// All four sections are built whatever `sections` says, so their control pointers are valid;
	// the unwanted ones are hidden at the end.
	setWindowTitle("Select a marker palette entry");
	QVBoxLayout *layout = new QVBoxLayout(this);
	// Absent sections are left out, and the dialog is only as tall as the rest.
	QGroupBox *tag_section = new QGroupBox(this);
	QHBoxLayout *tag_row = new QHBoxLayout(tag_section);
	tag_row->addWidget(named(new QLabel("Tag:", tag_section), 1067));
	tag_list = named(new QComboBox(tag_section), ENTRY_TAG_ITEM);
	tag_row->addWidget(tag_list);
	// Each item carries its tag as qint64 data, which findData and `read` use in place of the
	// text. This first item carries NONE and is the fallback.
	tag_list->addItem("No Tag", QVariant(qint64(NONE)));
	if (sections & _palette_section_tag)
	{
		int32_t count = tag_file_count_group(group_tag);
		for (int32_t n = 0; n < count; ++n)
		{
			tag_index index = tag_file_get_nth_in_group(group_tag, n);
			if (index == NONE) continue;
			// The item shows the tag's name but stores its subgroup tag, because that is what the
			// entry's definition_tag is matched against.
			tag_list->addItem(qt_string_from_windows_1252(tag_file_get_name(index)),
				QVariant(qint64(tag_file_get_subgroup_tag(index))));
		}
		int found = tag_list->findData(QVariant(qint64(entry.definition_tag)));
		// findData gives -1 when the entry's tag is not in the list, and "No Tag" at index 0 is
		// then selected.
		tag_list->setCurrentIndex(found < 0 ? 0 : found);
	}
	QGroupBox *team_section = new QGroupBox(this);
	QHBoxLayout *team_row = new QHBoxLayout(team_section);
	team_row->addWidget(named(new QLabel("Team:", team_section), 1069));
	team = named(new QLineEdit(QString::number(entry.team_index), team_section), ENTRY_TEAM_ITEM);
	team_row->addWidget(team);
	QGroupBox *flag_section = new QGroupBox(this);
	QVBoxLayout *flag_column = new QVBoxLayout(flag_section);
	for (int32_t i = 0; i < NUMBER_OF_PALETTE_ENTRY_FLAGS; ++i)
	{
		flags[i] = named(new QCheckBox(palette_entry_flag_names[i], flag_section), entry_flag_items[i]);
		// Box i stands for bit i of the flags: a value of 5 checks boxes 0 and 2.
		flags[i]->setChecked(entry.flags & (1 << i));
		flag_column->addWidget(flags[i]);
	}
	QGroupBox *netgame_section = new QGroupBox(this);
	QVBoxLayout *netgame_column = new QVBoxLayout(netgame_section);
	netgame_column->addWidget(named(new QLabel("Appears in Netgame Type:", netgame_section), 1105));
	netgame_types = named(new QListWidget(netgame_section), ENTRY_NETGAME_LIST_ITEM);
	for (int32_t n = 0; n < NUMBER_OF_NETGAME_TYPES; ++n)
	{
		QListWidgetItem *item = new QListWidgetItem(netgame_type_names[n], netgame_types);
		item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
		// Bit n of this field stands for row n of the list; `read` packs the rows back in the same
		// order.
		item->setCheckState((entry.unused_12 >> n) & 1 ? Qt::Checked : Qt::Unchecked);
	}
	netgame_column->addWidget(netgame_types);
	const std::pair<QGroupBox *, uint16_t> all[] = {{tag_section, _palette_section_tag},
		{team_section, _palette_section_team}, {flag_section, _palette_section_flags},
		{netgame_section, _palette_section_netgame_types}};
	for (auto [section, bit] : all)
	{
		// A layout gives hidden widgets no room, so adjustSize below fits the dialog to the
		// sections that remain.
		section->setVisible(sections & bit);
		layout->addWidget(section);
	}
	add_ok_cancel(this, layout);
	adjustSize();
}

// Fields whose section is absent are not written, so the caller's values stay and the hidden
// controls have no effect.
void CMarkerPaletteEntryDlg::read(marker_palette_entry *entry) const
{
	if (sections & _palette_section_tag) entry->definition_tag = tag(tag_list->currentData().toLongLong());
	// Text that is not a whole number makes toInt return 0, so the team becomes 0.
	if (sections & _palette_section_team) entry->team_index = int16_t(team->text().toInt());
	if (sections & _palette_section_flags)
	{
		// The boxes only add bits, so the old value has to be cleared first or an unchecked box
		// would have no effect. With boxes 1 and 3 checked the result is 2 | 8 = 10.
		entry->flags = 0;
		for (int32_t i = 0; i < NUMBER_OF_PALETTE_ENTRY_FLAGS; ++i)
			if (flags[i]->isChecked()) entry->flags = int16_t(entry->flags | (1 << i));
	}
	if (sections & _palette_section_netgame_types)
	{
		// Cleared for the same reason, then rebuilt from the checked rows.
		entry->unused_12 = 0;
		for (int32_t n = 0; n < NUMBER_OF_NETGAME_TYPES; ++n)
			if (netgame_types->item(n)->checkState() == Qt::Checked) entry->unused_12 |= int32_t(1) << n;
	}
}

// The check-box dialog ---------------------------------------------------------------------------

CMultiCheckboxDlg::CMultiCheckboxDlg(
	QWidget *parent, const char *caption, const std::vector<std::string> &labels, const std::vector<bool> &checked)
	: QDialog(parent)
{
	setWindowTitle(caption);
	QVBoxLayout *layout = new QVBoxLayout(this);
	for (size_t i = 0; i < labels.size(); ++i)
	{
		QCheckBox *box = named(new QCheckBox(text_of(labels[i]), this), int16_t(FIRST_MULTI_CHECKBOX_ITEM + i));
		// `checked` may be shorter than `labels`; boxes beyond its end start unchecked.
		box->setChecked(i < checked.size() && checked[i]);
		layout->addWidget(box);
		// Kept in label order, so `states` can answer by position.
		boxes.push_back(box);
	}
	add_ok_cancel(this, layout);
}

// Gives one value per label, in the order of the labels passed to the constructor.
std::vector<bool> CMultiCheckboxDlg::states(void) const
{
	std::vector<bool> result;
	for (QCheckBox *box : boxes) result.push_back(box->isChecked());
	return result;
}
