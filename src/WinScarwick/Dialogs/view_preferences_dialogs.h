// The View Preferences dialog (149, CEditViewPreferencesDlg), the colour
// button that shows and picks a colour (CColorButton) and the colour picker
// (176, CCustomColorPickerDlg), which edits a window-system colour or, with
// its "Color Flags", an `rgb_color` record.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QPushButton>

#include "engine/graphics/bitmaps.h"
#include "scarwick/document/view_preferences_dialog.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QGroupBox;
class QLineEdit;

// A push button that paints itself: the face, a two-line 3D frame, the
// focus, its text and a 30-pixel swatch of its colour at the left. A click
// picks a new colour.
class CColorButton : public QPushButton
{
  public:
	CColorButton(const QString &text, QWidget *parent);
	// Window-system colours: 0x00BBGGRR.
	uint32_t GetColor(void) const
	{
		return color;
	}
	void SetColor(uint32_t new_color);

  protected:
	void paintEvent(QPaintEvent *event) override;

  private:
	void OnClicked(void);
	uint32_t color = 0;
};

class CCustomColorPickerDlg : public QDialog
{
  public:
	// Plain mode, on a window-system colour.
	CCustomColorPickerDlg(QWidget *parent, uint32_t color);
	// Record mode, on a record (which OK rewrites).
	CCustomColorPickerDlg(QWidget *parent, rgb_color *record);
	uint32_t GetColor(void) const
	{
		return color;
	}
	bool record_mode(void) const
	{
		return record != nullptr;
	}
	void accept() override;

  private:
	void build(uint32_t initial);
	void show_color_numbers(const QColor &shown);
	uint32_t color;
	rgb_color *record;
	QColorDialog *colors;
	QLineEdit *edits[3];
	QGroupBox *flags_group;
	QCheckBox *flag_checks[3];
};

class CEditViewPreferencesDlg : public QDialog
{
  public:
	CEditViewPreferencesDlg(QWidget *parent, const view_preferences_choice &choice);
	// What the controls show now.
	view_preferences_choice choice(void) const;
	// OK stores the choice; Cancel leaves everything, the colours too.
	void done(int result) override;
	void accept() override
	{
		done(1);
	}

  private:
	QComboBox *wireframe;
	QCheckBox *checks[3];
	CColorButton *observer_button;
	CColorButton *point_button;
};

// Registers dialog 149 and installs it as the editor's View Preferences.
void register_view_preferences_dialogs(void);
void remove_view_preferences_dialogs(void);
