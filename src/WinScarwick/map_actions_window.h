// CMapActionsWnd, the modeless "Map Actions" window: the actions of the open
// map with their nesting, the selected action's parameters, the selected
// parameter's elements, and the buttons that edit them. Every click goes to
// the window's logic (scarwick/map_action_editing/map_actions_window), which draws back through
// the view this window installs.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

class CMapActionsWnd : public QDialog
{
  public:
	explicit CMapActionsWnd(QWidget *parent);
	~CMapActionsWnd() override;

	QListWidget *list(int16_t item) const;
	QPushButton *button(int16_t item) const;

  protected:
	// Enter and Escape do not close the window.
	void keyPressEvent(QKeyEvent *event) override;

  private:
	void add_list_signals(QListWidget *list, int16_t item, void (*changed)(void));
};

// Creates the window once, hidden, owned by the main frame and at its stored
// origin, and hands it to the window's logic.
CMapActionsWnd *create_map_actions_window(QWidget *frame);
// The window made by create_map_actions_window, or null.
CMapActionsWnd *get_map_actions_window(void);
