// The editor's main window: a frame whose 640 x 416 view shows the rendered
// world, with menu 129 and accelerator table 130, the floating tool bar of
// sixteen tool buttons and the scenery window. It routes every menu and
// accelerator command to the command dispatcher, tool buttons to the tool
// selection, and pointer and key input over the view to the mesh editor.
#pragma once

#include <cstdint>
#include <map>

#include <QDialog>
#include <QMainWindow>
#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

enum
{
	TOOL_BAR_CONTROL_ID = 666,
	SCENERY_WINDOW_DIALOG_ID = 138,
	SCENERY_LABEL_ITEM = 1001,
	SCENERY_PLACEHOLDER_ITEM = 10000,
	// The floating tool bar's frame sits this far above the bar's stored top.
	TOOL_BAR_FRAME_OFFSET = 18
};

// The grey of the view while no map is open.
inline constexpr int NO_MAP_GREY = 128;

// Modifier bits as the keyboard and mouse are now.
uint32_t get_current_modifier_bits(void);

class CScarwickFrameWnd;

// The client area: paints the world surface, grey without a map.
class CScarwickView : public QWidget
{
  public:
	explicit CScarwickView(CScarwickFrameWnd *frame);

  protected:
	void paintEvent(QPaintEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
	CScarwickFrameWnd *frame;
};

// The floating tool bar: a tool window of sixteen checkable buttons.
class CScarwickToolBar : public QWidget
{
  public:
	explicit CScarwickToolBar(CScarwickFrameWnd *frame);
	QToolButton *button(int16_t tool) const;
	// Enabled while a map is open; the active tool's button is checked.
	void update_buttons(bool map_open, int16_t active_tool);

  private:
	QToolButton *buttons[16];
};

// Dialog 138: the palette of the active placement tool.
class CSceneryWnd : public QDialog
{
  public:
	explicit CSceneryWnd(QWidget *owner);
};

class CScarwickFrameWnd : public QMainWindow
{
  public:
	CScarwickFrameWnd();
	~CScarwickFrameWnd() override;

	// The create step: splash, scenery window, main window handle.
	void OnCreate(void);
	// Builds menu 129 and accelerator table 130 from the command tables.
	void LoadMenuAndAccelerators(void);
	// After a menu closed: the keyboard goes back from the menu bar to the
	// frame unless another menu opened.
	void ReturnKeyboardFromMenuBar(void);
	// Creates the floating tool bar (once) and places it at the stored origin.
	void CreateToolBar(void);
	// The framework's idle step: brings the tool buttons up to date; true
	// while more idle work is wanted.
	bool OnIdle(int32_t count);

	// Menu commands first go to the dispatcher; tool buttons come here.
	void OnCommand(uint16_t command);
	void OnToolCommand(int16_t tool);

	void OnButtonDown(Qt::MouseButton button, QPoint point);
	void OnButtonUp(Qt::MouseButton button);
	void OnDoubleClick(Qt::MouseButton button, QPoint point);

	bool drag_flag(void) const
	{
		return dragging;
	}
	// True once since the last call when a command was dispatched.
	bool take_command_dispatched(void);
	bool command_pending(void) const
	{
		return command_dispatched;
	}
	// Runs the command whose accelerator the key press is; false when none.
	bool TranslateAccelerator(const QKeyEvent *event);

	CScarwickView *view(void) const
	{
		return view_widget;
	}
	CScarwickToolBar *tool_bar(void) const
	{
		return tool_bar_window;
	}
	CSceneryWnd *scenery_window(void) const
	{
		return scenery;
	}
	QAction *command_action(uint16_t command) const;
	QMenu *popup_menu(int16_t popup) const;

  protected:
	void keyPressEvent(QKeyEvent *event) override;
	void closeEvent(QCloseEvent *event) override;

  private:
	CScarwickView *view_widget;
	CScarwickToolBar *tool_bar_window;
	CSceneryWnd *scenery;
	std::map<uint16_t, QAction *> actions;
	QMenu *popups[7];
	bool dragging;
	bool command_dispatched;
	uint32_t last_tool_click_time;
	bool tool_clicked_before;
	// The window that took the pointer at the last press.
	QWidget *capture_window;
};
