// The editor's application: start-up in its fixed order, the window positions
// kept in the per-user settings ("Corvel" / "WinScarwick", section "Window
// Positions"), the splash, and the editor's own main loop, which pumps the
// window system's events, advances the engine's clock by the input ticks that
// elapsed, renders the view and checks the heap on every turn.
#pragma once

// FOUNDATION_TAGS_MISSING_MESSAGE, shared with the game.
#include "tag_files/tag_files.h"

#include <cstdint>

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSettings>

#include "scarwick/scarwick_shell.h"

class QWidget;

class CScarwickFrameWnd;
class QWidget;

#define SCARWICK_SETTINGS_COMPANY "Corvel"
#define SCARWICK_SETTINGS_APPLICATION "WinScarwick"
#define SCARWICK_WINDOW_POSITIONS_SECTION "Window Positions"

// One window's two values and their defaults.
struct window_position_key
{
	const char *x_key;
	const char *y_key;
	int32_t default_x;
	int32_t default_y;
};
const window_position_key *get_window_position_key(int16_t window);

// Origin n (0 screen, 1 overhead, 2 tools, 3 map actions, 4 scenery, 5 terrain).
QPoint *GetWindowOrigin(int16_t window);
void LoadWindowPositions(QSettings *settings);
void SaveWindowPositions(QSettings *settings);
// An origin that lies on no screen moves onto the primary screen, inside
// its usable area.
QPoint keep_origin_on_screens(QPoint origin, const QList<QRect> &screens, const QRect &primary);

// Window origins are the top-left corners of the windows' outer frames (the
// title bar included), saved and restored alike. A window manager that frames
// a window only once it is shown may still put the client area at the origin
// instead; the window is then moved once, by how far its frame missed.
void place_window_frame_at(QWidget *window, QPoint frame_origin);
// How far a frame at `frame` must move to reach `wanted`; zero while the
// window has no frame yet (`client` equal to `frame`).
QPoint window_frame_misplacement(QPoint wanted, const QRect &frame, const QRect &client);

// The splash: shown from the frame's create step unless disabled; closes
// after 750 ms or at the first key or button press, which it swallows.
void SetSplashEnabled(bool enabled);
void ShowSplash(QWidget *frame);
// True when the event closed the splash and is to be swallowed.
bool FilterSplashInput(QEvent *event);
void CloseSplash(void);
QWidget *get_splash_window(void);

// What one turn of the main loop did.
struct editor_loop_turn
{
	bool command_dispatched;
	int32_t input_ticks;
	bool rendered;
	bool titles_reset;
};

// The main loop's state between turns.
struct editor_loop_state
{
	bool map_shown;
};

// How many input ticks' actions the loop took from the input queue this turn.
typedef int32_t (*input_tick_drain)(void);
void set_editor_input_drain(input_tick_drain drain);

// One turn; `wait` lets the pump sleep until an event (or the next tick while
// a map is open) instead of spinning.
editor_loop_turn run_editor_loop_turn(CScarwickFrameWnd *frame, editor_loop_state *state, bool wait);
// True while the loop goes on: no quit asked and, with a map open, the game
// still being edited. When the engine ended the game with a map open, the
// document is closed through Quit first (its prompt may keep it open).
bool editor_loop_continues(void);
// The main loop; returns after saving the window positions and closing the frame.
void RunEditorLoop(CScarwickFrameWnd *frame, QSettings *settings);

// Once the toolkit's application exists: a halt (which ends the process from
// wherever it is) takes the window system down first, so the toolkit frees
// what it holds while everything is still alive.
void register_window_system_halt_procedure(void);

// The editor's modules on the engine, as the program starts them once its
// frame and screen layer exist: every engine module (initialize_vorn), the
// mesh editor, the tool pop-ups and the dialogs. After it every hook table the
// editor fills is installed.
void initialize_editor_modules(void);
// The input hook, the map document and the dialogs its commands ask with.
void install_editor_input_and_dialogs(void);
void remove_editor_input_and_dialogs(void);

class CScarwickApp : public QObject
{
  public:
	CScarwickApp();
	~CScarwickApp() override;
	// Start-up, the main loop and the end; returns the exit code.
	int InitInstance(int argc, char **argv);
	int ExitInstance(void);
	// Application-wide filter: the splash takes its input first.
	bool eventFilter(QObject *watched, QEvent *event) override;
	CScarwickFrameWnd *frame(void) const
	{
		return main_frame;
	}
	// Takes the frame and the screen layer down.
	void dispose_frame(void);

  private:
	CScarwickFrameWnd *main_frame;
};
