// Alerts: the template's placement on a 640 x 480 screen, the "^0".."^3"
// substitution, and a whole alert run through real widgets.
#include <array>
#include <cstring>
#include <string>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cseries/alerts.h"
#include "cseries/dialog_controls.h"
#include "expect_fatal.h"
#include "platform/qt/platform_qt.h"
#include "qt_test_support.h"

namespace
{
// Seven 16-bit fields become 14 bytes, the high byte of each first, so field i lies at bytes 2i
// and 2i + 1. The sixth field is left zero. Dialog 950 is 0x03B6, so bytes 8 and 9 hold 03 and B6.
std::array<uint8_t, 14> big_endian_template(
	int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t dialog, int16_t position)
{
	std::array<uint8_t, 14> bytes = {};
	const int16_t fields[] = {top, left, bottom, right, dialog, 0, position};
	for (int i = 0; i < 7; ++i)
	{
		// The shift works on the field's plain bit pattern, so a negative coordinate is stored in
		// two's complement: -2 gives FF FE.
		bytes[2 * i] = uint8_t(uint16_t(fields[i]) >> 8);
		bytes[2 * i + 1] = uint8_t(fields[i]);
	}
	return bytes;
}
}

TEST(AlertPlacement, CentresOrPutsTheAlertAThirdDown)
{
	const platform_control_rectangle screen = {0, 0, 640, 480};
	const platform_control_rectangle bounds = {0, 0, 200, 100};
	const struct
	{
		// Both modes centre horizontally, (640 - 200) / 2 = 220. They differ in the free height of
		// 380: a third of it, cut to 126, or half of it, 190.
		int16_t mode;
		int32_t left, top;
	} cases[] = {{_position_alert, 220, 126}, {_position_centered, 220, 190}};
	for (const auto &one : cases)
	{
		platform_control_rectangle placed;
		position_rectangle(&screen, &bounds, &placed, one.mode);
		EXPECT_EQ(placed.left, one.left);
		EXPECT_EQ(placed.top, one.top);
		EXPECT_EQ(placed.right - placed.left, 200);
		EXPECT_EQ(placed.bottom - placed.top, 100);
	}
	// Mode 2 is neither of the two above. It halts instead of leaving `placed` unset.
	platform_control_rectangle placed;
	EXPECT_FATAL(position_rectangle(&screen, &bounds, &placed, 2), "<no reason given>");
}

TEST(AlertText, MarkersZeroToThreeTakeTheParameters)
{
	const char *const parameters[NUMBER_OF_ALERT_PARAMETERS] = {"map1", "two", nullptr, "four"};
	// A marker is a caret and a digit from 0 to 3; other carets are copied as they are. In "^^0"
	// the first caret stands alone and the second starts the marker. A null parameter gives no
	// characters.
	const struct
	{
		const char *text;
		const char *result;
	} cases[] = {
		{"File ^0 not found (^4)", "File map1 not found (^4)"},
		{"^1^0^3", "twomap1four"},
		{"empty ^2 parameter", "empty  parameter"},
		{"caret at the end ^", "caret at the end ^"},
		{"^^0", "^map1"},
	};
	for (const auto &one : cases)
	{
		char result[DIALOG_ITEM_TEXT_SIZE];
		substitute_alert_text(one.text, parameters, result);
		EXPECT_STREQ(result, one.result) << one.text;
	}
	// The result is cut at 255 characters.
	std::string long_parameter(300, 'p');
	// 300 characters into one marker overrun the limit by the parameter alone, so the cut must
	// also apply inside a parameter and still leave room for the terminator.
	const char *const long_parameters[NUMBER_OF_ALERT_PARAMETERS] = {long_parameter.c_str(), nullptr, nullptr, nullptr};
	char result[DIALOG_ITEM_TEXT_SIZE];
	substitute_alert_text("^0", long_parameters, result);
	EXPECT_EQ(std::strlen(result), 255u);
}

TEST(AlertTemplates, MustExistAndBeFourteenBytes)
{
	// Two bytes short of a template. Registering it succeeds, and the size is only checked when
	// the alert is shown. Static storage keeps the bytes valid however long the registration
	// refers to them.
	static const uint8_t short_template[12] = {};
	register_alert_template(901, short_template, sizeof(short_template));
	EXPECT_FATAL(show_alert(901, nullptr, nullptr, nullptr, nullptr),
		"\\(DWORD\\) sizeof\\(struct alert_template\\)==SizeofResource\\(NULL, resource_data\\)");
	// Number 902 is not registered here, so the lookup itself halts.
	EXPECT_FATAL(show_alert(902, nullptr, nullptr, nullptr, nullptr), "success");
}

namespace
{
// The dialog number must be the same in the Qt registration and in the stored template, which is
// how the alert finds its builder. The text's item number stays clear of the buttons' 1 and 2.
enum : int16_t
{
	TEST_ALERT_DIALOG = 950,
	TEST_ALERT_TEXT = 3
};

// The dialog owns its label and buttons, so deleting it frees them. Item numbers are what the
// alert code and the observer below find the widgets by.
QDialog *build_test_alert(QWidget *parent)
{
	QDialog *dialog = new QDialog(parent);
	QVBoxLayout *layout = new QVBoxLayout(dialog);
	QLabel *text = new QLabel("Could not open ^0 (^1).", dialog);
	set_dialog_item_id(text, TEST_ALERT_TEXT);
	layout->addWidget(text);
	QPushButton *ok = new QPushButton("OK", dialog);
	set_dialog_item_id(ok, 1);
	layout->addWidget(ok);
	QPushButton *cancel = new QPushButton("Cancel", dialog);
	set_dialog_item_id(cancel, 2);
	layout->addWidget(cancel);
	return dialog;
}

// Copies taken while the dialog is open, because the widgets need not outlive show_alert.
struct seen_alert
{
	QString text;
	QRect geometry;
};
seen_alert seen;

// Runs while the modal dialog is up. Everything is read before the click, which ends the dialog.
// Position comes from the outer frame but size from the inside, so a window frame's thickness does
// not disturb the expected size.
void read_and_press_cancel(QDialog *dialog)
{
	seen.text = dialog->findChild<QLabel *>("3")->text();
	seen.geometry = QRect(dialog->frameGeometry().topLeft(), dialog->geometry().size());
	dialog->findChild<QPushButton *>("2")->click();
}
}

TEST(AlertDialogs, ShowTheSubstitutedTextWhereTheTemplatePlacesThem)
{
	// Widgets can only be built once the application object exists.
	ensure_qt_application();
	install_platform_qt_hooks();
	register_qt_dialog_template(TEST_ALERT_DIALOG, build_test_alert);
	set_qt_modal_dialog_observer(read_and_press_cancel);
	static const std::array<uint8_t, 14> stored = big_endian_template(0, 0, 120, 300, TEST_ALERT_DIALOG, 0x300A);
	register_alert_template(900, stored.data(), stored.size());

	// The result is the item number of the button the observer pressed.
	EXPECT_EQ(show_alert(900, "sample map", "missing", nullptr, nullptr), 2);
	EXPECT_EQ(seen.text, "Could not open sample map (missing).");
	// The template's bounds are the dialog's size; its frame's corner is placed.
	EXPECT_EQ(seen.geometry.size(), QSize(300, 120));
	// On the 640 x 480 screen: (640 - 300) / 2 = 170 across and (480 - 120) / 3 = 120 down.
	EXPECT_EQ(seen.geometry.topLeft(), QPoint(170, 120));

	// Observer and hooks outlast a test, and the next one needs them gone.
	set_qt_modal_dialog_observer(nullptr);
	remove_platform_qt_hooks();
}

TEST(AlertDialogs, CannotRunWithoutAWindowSystem)
{
	// A template of the right size, so the call gets past the halts for missing and short
	// templates and NONE comes from the lack of hooks.
	static const std::array<uint8_t, 14> stored = big_endian_template(0, 0, 100, 200, TEST_ALERT_DIALOG, 0x280A);
	register_alert_template(903, stored.data(), stored.size());
	EXPECT_EQ(show_alert(903, nullptr, nullptr, nullptr, nullptr), NONE);
}
