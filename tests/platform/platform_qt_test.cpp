// The window system's part of the platform layer: text in Windows-1252 at
// the toolkit's boundary, the message box and the file dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "platform/platform_input.h"
#include "platform/platform_message_box.h"
#include "platform/qt/platform_qt.h"
#include "qt_test_support.h"

// Each case is converted to the toolkit's text and back. The samples include codes from 0x80 to
// 0x9F, where Windows-1252 differs from Latin-1, such as 0x80 for the euro sign.
TEST(Windows1252, ConvertsBothWaysAtTheToolkitBoundary)
{
	const struct
	{
		const char *bytes;
		const char16_t *text;
	} cases[] = {{"plain", u"plain"}, {"\x80 5", u"\u20AC 5"}, {"caf\xE9", u"caf\u00E9"},
		{"\x93quoted\x94", u"\u201Cquoted\u201D"}, {"\x99", u"\u2122"}};
	for (const auto &one : cases)
	{
		QString text = QString::fromUtf16(one.text);
		EXPECT_EQ(qt_string_from_windows_1252(one.bytes), text) << one.bytes;
		char back[64];
		// The returned length leaves out the terminator, so it equals strlen of the original
		// bytes.
		EXPECT_EQ(windows_1252_from_qt_string(text, back, sizeof(back)), std::strlen(one.bytes));
		EXPECT_STREQ(back, one.bytes);
	}
	// Codes the set leaves unused read as "?", and so do characters it lacks.
	EXPECT_EQ(qt_string_from_windows_1252("\x81"), "?");
	char back[8];
	windows_1252_from_qt_string(QString::fromUtf16(u"\u4E2D"), back, sizeof(back));
	EXPECT_STREQ(back, "?");
	// The text is cut to the buffer, terminator included.
	char small[4];
	EXPECT_EQ(windows_1252_from_qt_string("abcdef", small, sizeof(small)), 3u);
	EXPECT_STREQ(small, "abc");
}

namespace
{
// Copies of what the box showed, taken while it is open so that they can be checked after the
// modal call has returned.
struct seen_box
{
	QString title;
	QString text;
	QMessageBox::Icon icon;
};
}

TEST(QtMessageBox, ShowsTheTextWithItsCaptionAndIcon)
{
	ensure_qt_application();
	install_platform_qt_hooks();
	seen_box seen = {};
	// The call below blocks until the box closes, so the inspection is queued first and runs
	// inside the box's own event loop.
	QTimer::singleShot(0,
		[&]
		{
			QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
			ASSERT_NE(box, nullptr);
			seen = {box->windowTitle(), box->text(), box->icon()};
			// Accepting the box ends its modal loop; without this the test would wait forever.
			box->accept();
		});
	EXPECT_EQ(
		show_platform_message_box(nullptr, "Could not find \x93tags\x94.", "Warning", _message_box_icon_exclamation),
		_message_box_ok);
	EXPECT_EQ(seen.title, "Warning");
	EXPECT_EQ(seen.text, QString::fromUtf16(u"Could not find \u201Ctags\u201D."));
	EXPECT_EQ(seen.icon, QMessageBox::Warning);
	remove_platform_qt_hooks();
}

TEST(QtFileDialog, AnswersTheChosenFileAsASpokenPathAndCancelAsFalse)
{
	ensure_qt_application();
	install_platform_qt_hooks();
	// The request asks for an existing file, so one is made first. The temporary stream closes at
	// the end of this statement.
	std::ofstream("Map Layer.BMP") << "x";
	char path[PLATFORM_PATH_SIZE] = "";
	platform_file_dialog_request request = {};
	request.kind = _platform_file_dialog_open;
	request.title = "Import Bitmap";
	// Descriptions and patterns alternate, each ended by a zero, and an empty string ends the
	// list.
	request.filter = "Bitmap Files\0*.BMP\0\0";
	request.must_exist = true;

	QString title, filter;
	QTimer::singleShot(0,
		[&]
		{
			QFileDialog *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
			ASSERT_NE(dialog, nullptr);
			title = dialog->windowTitle();
			filter = dialog->nameFilters().join(";;");
			dialog->selectFile(QDir::current().absoluteFilePath("Map Layer.BMP"));
			// The accept slot is protected in QFileDialog, so it is invoked by name.
			QMetaObject::invokeMethod(dialog, "accept");
		});
	ASSERT_TRUE(show_platform_file_dialog(&request, path, sizeof(path)));
	EXPECT_EQ(title, "Import Bitmap");
	// Patterns on this system are case-sensitive: both cases are offered.
	EXPECT_EQ(filter, "Bitmap Files (*.BMP *.bmp)");
	std::string chosen = path;
	// The answer uses backslashes even on this system; only its tail is compared because the
	// folder depends on where the test runs.
	EXPECT_EQ(chosen.substr(chosen.size() - std::strlen("\\Map Layer.BMP")), "\\Map Layer.BMP");
	std::string real;
	// The backslash path must lead back to a real file, with 0 for success.
	EXPECT_EQ(platform_resolve_path(path, &real), 0);

	// Closing the dialog without a choice counts as cancelling.
	QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
	EXPECT_FALSE(show_platform_file_dialog(&request, path, sizeof(path)));
	remove_platform_qt_hooks();
}

TEST(QtCursor, HidingBlanksItUntilItIsShownAsOften)
{
	ensure_qt_application();
	install_platform_qt_hooks();
	EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
	// The count starts at 0 and the cursor is visible only when it is back there: two hides reach
	// -2, and the first show, at -1, still leaves it blank.
	EXPECT_EQ(platform_change_cursor_display_count(false), -1);
	ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
	EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
	EXPECT_EQ(platform_change_cursor_display_count(false), -2);
	EXPECT_EQ(platform_change_cursor_display_count(true), -1);
	EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
	EXPECT_EQ(platform_change_cursor_display_count(true), 0);
	EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
	EXPECT_TRUE(platform_set_arrow_cursor());
	// Hidden when the hooks go: the cursor comes back with them.
	platform_change_cursor_display_count(false);
	// The count is still -1 here, so removing the hooks must itself lift the override cursor.
	remove_platform_qt_hooks();
	EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QtInputTaking, AWaitTakesPressesByKindAndTheyReachNoWindow)
{
	ensure_qt_application();
	install_platform_qt_hooks();
	QWidget window;
	// The window must be shown before windowHandle gives a native window to post to.
	window.show();
	QWindow *handle = window.windowHandle();
	ASSERT_NE(handle, nullptr);
	int key_presses_seen = 0;
	// Counts the key presses that reach the window. It returns false so that the events carry on
	// as usual.
	struct counting_filter : QObject
	{
		int *seen;
		explicit counting_filter(int *count) : seen(count)
		{
		}
		bool eventFilter(QObject *, QEvent *event) override
		{
			if (event->type() == QEvent::KeyPress) *seen += 1;
			return false;
		}
	} counter(&key_presses_seen);
	window.installEventFilter(&counter);

	// Posted events stay in Qt's queue until something processes them, so all three are waiting
	// when the hook is first asked. The queue takes ownership of them.
	QCoreApplication::postEvent(handle, new QKeyEvent(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier));
	QCoreApplication::postEvent(handle, new QKeyEvent(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier));
	QPointF point(5, 5);
	QCoreApplication::postEvent(handle,
		new QMouseEvent(QEvent::MouseButtonPress, point, handle->mapToGlobal(point), Qt::RightButton, Qt::RightButton,
			Qt::NoModifier));
	int32_t key_code = 0;
	// A left button was never pressed; the other presses wait for their kind.
	EXPECT_FALSE(get_platform_input_hook()(_input_event_left_button_down, &key_code));
	// The right button was posted last but is taken first: a wait picks by kind and leaves the
	// others for later.
	EXPECT_TRUE(get_platform_input_hook()(_input_event_right_button_down, &key_code));
	EXPECT_TRUE(get_platform_input_hook()(_input_event_key_down, &key_code));
	// The key code is the Windows virtual key, 0x48 for H. F4 with Alt held arrives as a system
	// key, 0x73.
	EXPECT_EQ(key_code, 0x48);
	EXPECT_TRUE(get_platform_input_hook()(_input_event_system_key_down, &key_code));
	EXPECT_EQ(key_code, 0x73);
	// The H press was used up by the earlier wait and is not reported twice.
	EXPECT_FALSE(get_platform_input_hook()(_input_event_key_down, &key_code));
	EXPECT_EQ(key_presses_seen, 0);

	// Outside a wait presses go to the windows as ever.
	QKeyEvent later(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier);
	// sendEvent delivers at once and does not take ownership, so the event can live on the stack.
	QApplication::sendEvent(&window, &later);
	EXPECT_EQ(key_presses_seen, 1);
	remove_platform_qt_hooks();
}
