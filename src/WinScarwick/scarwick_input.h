// The shell's feed of the platform's key and mouse state, which the engine's
// input task polls 30 times a second: every key and button event of the
// editor's windows, in the engine's own key codes, and the pointer in the
// view's coordinates. Also the editor's say over each drained input entry.
#pragma once

#include <cstdint>

#include <QObject>

struct action_queue_entry;
class QWidget;

// The engine key codes of the toolkit's keys live with the platform's Qt part.
#include "platform/qt/platform_qt.h"

// An application-wide filter that feeds the platform state; the pointer is
// given in `view`'s coordinates. Losing the focus to another application
// releases everything (the releases would never be heard).
class scarwick_input_feed : public QObject
{
  public:
	explicit scarwick_input_feed(QWidget *view);
	~scarwick_input_feed() override;
	bool eventFilter(QObject *watched, QEvent *event) override;

  private:
	QWidget *view;
};

// While another application is in front every entry is taken (so nothing
// moves); while the editor is active, entries whose typed key code is 5.
bool editor_handles_input_action(const action_queue_entry *entry);
