// A dialog of real widgets on the offscreen platform, its controls named by
// their ids, driven through the dialog-control layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "qt_test_support.h"
#include "cseries/dialog_controls.h"
#include "platform/qt/platform_qt.h"

// The table tests reach combo boxes 1002 and 1003 as offsets 2 and 3 from a base of 1000, and the
// radio ids must run without a gap because loops step from the first to the last.
enum : int16_t
{
	_test_push_button = 1000,
	_test_check_box = 1001,
	_test_combo_box = 1002,
	_test_owner_drawn_combo_box = 1003,
	_test_edit = 1004,
	_test_static = 1005,
	_test_slider = 1006,
	_test_first_radio = 1010,
	_test_last_radio = 1013
};

class DialogControlFixture : public testing::Test
{
  protected:
	void SetUp() override
	{
		// Qt needs its application object before the first widget is constructed.
		ensure_qt_application();
		install_platform_qt_hooks();
		dialog = std::make_unique<QDialog>();
		QVBoxLayout *layout = new QVBoxLayout(dialog.get());
		add(layout, new QPushButton("Push"), _test_push_button);
		add(layout, new QCheckBox("Check"), _test_check_box);
		add(layout, new QComboBox, _test_combo_box);
		QComboBox *owner_drawn = new QComboBox;
		set_combo_box_owner_drawn(owner_drawn, true);
		add(layout, owner_drawn, _test_owner_drawn_combo_box);
		add(layout, new QLineEdit, _test_edit);
		add(layout, new QLabel("label"), _test_static);
		add(layout, new QSlider, _test_slider);
		for (int16_t item = _test_first_radio; item <= _test_last_radio; ++item)
			add(layout, new QRadioButton("Radio"), item);
	}

	void TearDown() override
	{
		// The dialog goes first and takes its child widgets with it while the hooks are still
		// installed.
		dialog.reset();
		remove_platform_qt_hooks();
	}

	void add(QVBoxLayout *layout, QWidget *control, int16_t item)
	{
		set_dialog_item_id(control, item);
		// Adding to the layout makes the dialog the control's parent, so the dialog deletes it and
		// findChild can reach it.
		layout->addWidget(control);
	}

	template <typename control_type> control_type *item(int16_t id)
	{
		// Gives null unless a child has both this id as its object name and the asked type.
		return dialog->findChild<control_type *>(QString::number(id));
	}

	dialog_handle handle(void)
	{
		return dialog.get();
	}

	std::unique_ptr<QDialog> dialog;
};
