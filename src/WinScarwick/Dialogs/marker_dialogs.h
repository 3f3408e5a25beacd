// The marker dialogs on Qt: Edit Marker (147), the Marker Palette (146) with
// its report list, the palette entry dialog (159), the tool preferences'
// check boxes (153) and the model permutation popup. Each control is named by
// its numeric id; what the dialogs decide is in scarwick/objects/edit_marker,
// scarwick/objects/marker_palette and scarwick/document/list_controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>
#include <QStyledItemDelegate>

#include "scarwick/objects/edit_marker.h"
#include "scarwick/objects/marker_palette.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// Installs the dialogs and the permutation popup into the editor.
void install_marker_dialogs(void);
void remove_marker_dialogs(void);

class CEditMarkerDlg : public QDialog
{
  public:
	CEditMarkerDlg(QWidget *parent, bool (*snap)(edit_marker_values *values));
	void load(const edit_marker_values &values);
	void read(edit_marker_values *values) const;

  private:
	edit_marker_values shown;
	QComboBox *difficulty;
	QLabel *tag_text;
	QLineEdit *x, *y, *z, *yaw, *pitch, *roll, *yaw_range, *pitch_range, *roll_range;
	QCheckBox *relative, *random_yaw, *random_pitch, *random_roll;
	QCheckBox *flags[NUMBER_OF_EDIT_MARKER_FLAGS];
};

// The report list with whole-row selection whose texts are shortened with
// "..." to their columns.
class CListCtrlEx : public QStyledItemDelegate
{
  public:
	using QStyledItemDelegate::QStyledItemDelegate;
	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class CMarkerPaletteDlg : public QDialog
{
  public:
	CMarkerPaletteDlg(QWidget *parent, int16_t type);
	void fill_marker_palette_list(void);
	void update_marker_palette_buttons(void);
	std::vector<marker_palette_row> selected_rows(void) const;
	QTreeWidget *list_control(void) const
	{
		return list;
	}

  private:
	int16_t type;
	std::vector<marker_palette_row> rows;
	QTreeWidget *list;
	QPushButton *add, *edit, *remove, *reduce;
};

class CMarkerPaletteEntryDlg : public QDialog
{
  public:
	CMarkerPaletteEntryDlg(QWidget *parent, const marker_palette_entry &entry, uint16_t sections, tag group_tag);
	void read(marker_palette_entry *entry) const;

  private:
	uint16_t sections;
	QComboBox *tag_list;
	QLineEdit *team;
	QCheckBox *flags[NUMBER_OF_PALETTE_ENTRY_FLAGS];
	QListWidget *netgame_types;
};

class CMultiCheckboxDlg : public QDialog
{
  public:
	CMultiCheckboxDlg(
		QWidget *parent, const char *caption, const std::vector<std::string> &labels, const std::vector<bool> &checked);
	std::vector<bool> states(void) const;

  private:
	std::vector<QCheckBox *> boxes;
};
