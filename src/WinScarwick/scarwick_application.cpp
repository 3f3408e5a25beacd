#include "WinScarwick/scarwick_application.h"

#include <algorithm>
#include <deque>
#include <iterator>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/core_hooks.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "engine/interface/action_queue.h"
#include "engine/lifecycle/vorn.h"
#include "platform/qt/platform_qt.h"
#include "scarwick/document/commands.h"
#include "scarwick/document/map_document.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "tag_files/tag_files.h"
#include "WinScarwick/Dialogs/editor_dialogs.h"
#include "WinScarwick/Dialogs/marker_dialogs.h"
#include "WinScarwick/scarwick_artwork.h"
#include "WinScarwick/scarwick_frame.h"
#include "WinScarwick/Dialogs/map_action_dialogs.h"
#include "WinScarwick/Dialogs/mesh_dialogs.h"
#include "WinScarwick/Dialogs/value_dialogs.h"
#include "WinScarwick/Dialogs/view_preferences_dialogs.h"
#include "WinScarwick/Dialogs/painter_dialogs.h"
#include "WinScarwick/map_actions_window.h"
#include "WinScarwick/mesh_tool_popups.h"
#include "world_drawing/world_drawing.h"
#include "WinScarwick/scarwick_input.h"
#include "WinScarwick/screen_layer.h"
#include "WinScarwick/session_end.h"
#include "WinScarwick/shadow_tool_menu.h"

namespace
{
enum
{
	SPLASH_MILLISECONDS = 750,
	// The input task's rate. With a map open the loop wakes twice a tick, so
	// a tick's entry waits at most half a tick for its frame whatever the
	// phase between the two clocks.
	INPUT_TICKS_PER_SECOND = 30,
	LOOP_WAKES_PER_INPUT_TICK = 2,
	// An origin keeps this much of its window on the screen it is moved to.
	ORIGIN_SCREEN_MARGIN_X = 64,
	ORIGIN_SCREEN_MARGIN_Y = 32,
	// Below the tool bar (at 480 less its frame's 18) and a title bar.
	PALETTE_WINDOW_DEFAULT_Y = 520
};

// The Map Actions and Terrain Types windows start below the tool bar: at
// (0, 320) the first would cover the tool bar and the bottom of the view, and
// at (640, 50) the second would cover the overhead view. They show with
// different tools (as does the scenery window), so they may share a place.
const window_position_key window_position_keys[NUMBER_OF_SHELL_WINDOWS] = {
	{"screenWindowX", "screenWindowY", 0, 0},
	{"overheadWindowX", "overheadWindowY", 640, 50},
	{"toolsWindowX", "toolsWindowY", 0, 480},
	{"mapactionsWindowX", "mapactionsWindowY", 0, PALETTE_WINDOW_DEFAULT_Y},
	{"sceneryWindowX", "sceneryWindowY", 640, 0},
	{"terrainWindowX", "terrainWindowY", 0, PALETTE_WINDOW_DEFAULT_Y},
};

class CSplashWnd : public QWidget
{
  public:
	explicit CSplashWnd(QWidget *frame)
		: QWidget(frame, Qt::SplashScreen | Qt::FramelessWindowHint), picture(draw_splash_picture())
	{
		setAttribute(Qt::WA_DeleteOnClose);
		setCursor(Qt::ArrowCursor);
		setFixedSize(picture.size());
		// Centred on the screen the frame is on.
		QScreen *screen = frame && frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
		if (screen) move(screen->geometry().center() - rect().center());
		// Timer 1: without input the splash goes by itself.
		QTimer *timer = new QTimer(this);
		timer->setObjectName("1");
		timer->setSingleShot(true);
		timer->setInterval(SPLASH_MILLISECONDS);
		QObject::connect(timer, &QTimer::timeout, this, [] { CloseSplash(); });
		timer->start();
	}

  protected:
	void paintEvent(QPaintEvent *) override
	{
		QPainter painter(this);
		painter.drawImage(0, 0, picture);
	}

  private:
	QImage picture;
};

// Input that arrives in a pump after a command was dispatched waits for the
// next turn, so the command's effect is drawn before more input is taken.
struct deferred_input_event
{
	QPointer<QObject> receiver;
	QEvent *event;
};

bool is_user_input_event(QEvent::Type type)
{
	switch (type)
	{
	case QEvent::KeyPress:
	case QEvent::KeyRelease:
	case QEvent::MouseButtonPress:
	case QEvent::MouseButtonRelease:
	case QEvent::MouseButtonDblClick:
	case QEvent::MouseMove:
	case QEvent::Wheel:
	case QEvent::NonClientAreaMouseButtonPress:
	case QEvent::NonClientAreaMouseButtonRelease:
	case QEvent::NonClientAreaMouseButtonDblClick: return true;
	default: return false;
	}
}

class input_deferral_filter : public QObject
{
  public:
	bool eventFilter(QObject *watched, QEvent *event) override;
};

struct application_globals_data
{
	// The application whose frame a halt takes down, until the loop ended.
	CScarwickApp *running_application = nullptr;
	bool ended = false;
	input_deferral_filter *deferral_filter = nullptr;
	CScarwickFrameWnd *pumping_frame = nullptr;
	bool redelivering = false;
	std::deque<deferred_input_event> deferred_input;
	QPoint window_origins[NUMBER_OF_SHELL_WINDOWS];
	bool splash_enabled = true;
	CSplashWnd *splash = nullptr;
	input_tick_drain drain = nullptr;
	QTimer *tick_timer = nullptr;
};

application_globals_data application_globals;

bool input_deferral_filter::eventFilter(QObject *watched, QEvent *event)
{
	CScarwickFrameWnd *frame = application_globals.pumping_frame;
	if (!frame || !frame->command_pending() || application_globals.redelivering) return false;
	if (event->type() == QEvent::ShortcutOverride)
	{
		// Its key press waits; no accelerator may take it now.
		event->accept();
		return true;
	}
	if (!is_user_input_event(event->type())) return false;
	application_globals.deferred_input.push_back({QPointer<QObject>(watched), event->clone()});
	return true;
}

// Hands the waiting input on, in order, until one of it dispatches a command.
void redeliver_deferred_input(CScarwickFrameWnd *frame)
{
	while (!application_globals.deferred_input.empty() && !frame->command_pending())
	{
		deferred_input_event waiting = application_globals.deferred_input.front();
		application_globals.deferred_input.pop_front();
		if (waiting.receiver)
		{
			application_globals.redelivering = true;
			bool accelerator = waiting.event->type() == QEvent::KeyPress &&
				frame->TranslateAccelerator(static_cast<QKeyEvent *>(waiting.event));
			if (!accelerator) QCoreApplication::sendEvent(waiting.receiver, waiting.event);
			application_globals.redelivering = false;
		}
		delete waiting.event;
	}
}

void discard_deferred_input(void)
{
	for (deferred_input_event &waiting : application_globals.deferred_input) delete waiting.event;
	application_globals.deferred_input.clear();
}

// Wakes the waiting pump once per input tick while a map is open, so the loop
// sleeps between ticks instead of spinning.
void update_tick_timer(void)
{
	if (!application_globals.tick_timer)
	{
		application_globals.tick_timer = new QTimer;
		application_globals.tick_timer->setTimerType(Qt::PreciseTimer);
		application_globals.tick_timer->setInterval(1000 / (INPUT_TICKS_PER_SECOND * LOOP_WAKES_PER_INPUT_TICK));
	}
	bool wanted = open_document_count > 0;
	if (wanted != application_globals.tick_timer->isActive())
	{
		if (wanted)
			application_globals.tick_timer->start();
		else
			application_globals.tick_timer->stop();
	}
}

int16_t get_game_state(void)
{
	game_data *game = get_game_data();
	return game ? game->front_end_state : int16_t(NONE);
}

QPoint window_top_left(QWidget *widget, shell_window window)
{
	// The tool bar's frame is placed TOOL_BAR_FRAME_OFFSET above its stored
	// value, so the value kept is that much below the frame: a bar that was
	// not moved comes back exactly where it was, whatever the height of the
	// window manager's title bar (the bar's own window corner would creep
	// by the difference at every start).
	if (window == _shell_tool_bar_window) return widget->frameGeometry().topLeft() + QPoint(0, TOOL_BAR_FRAME_OFFSET);
	return widget->frameGeometry().topLeft();
}
}

const window_position_key *get_window_position_key(int16_t window)
{
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	return &window_position_keys[window];
}

QPoint *GetWindowOrigin(int16_t window)
{
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	return &application_globals.window_origins[window];
}

QPoint keep_origin_on_screens(QPoint origin, const QList<QRect> &screens, const QRect &primary)
{
	for (const QRect &screen : screens)
		if (screen.contains(origin)) return origin;
	if (primary.isEmpty()) return origin;
	int right = std::max(primary.left(), primary.right() - ORIGIN_SCREEN_MARGIN_X);
	int bottom = std::max(primary.top(), primary.bottom() - ORIGIN_SCREEN_MARGIN_Y);
	return QPoint(std::clamp(origin.x(), primary.left(), right), std::clamp(origin.y(), primary.top(), bottom));
}

namespace
{
const char WINDOW_FRAME_PLACEMENT_NAME[] = "window frame placement";

// Watches a placed window until its window manager has framed it, then puts
// the frame where it was wanted when the frame landed elsewhere.
class window_frame_placement : public QObject
{
  public:
	window_frame_placement(QWidget *window, QPoint frame_origin) : QObject(window), wanted(frame_origin)
	{
		setObjectName(WINDOW_FRAME_PLACEMENT_NAME);
		window->installEventFilter(this);
	}

	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (event->type() != QEvent::Move && event->type() != QEvent::Show) return false;
		QWidget *window = static_cast<QWidget *>(watched);
		if (window->frameGeometry() == window->geometry()) return false;
		QPoint misplacement = window_frame_misplacement(wanted, window->frameGeometry(), window->geometry());
		// Once framed, the window is the designer's to move: this is done.
		window->removeEventFilter(this);
		deleteLater();
		if (!misplacement.isNull()) window->move(wanted);
		return false;
	}

  private:
	QPoint wanted;
};
}

QPoint window_frame_misplacement(QPoint wanted, const QRect &frame, const QRect &client)
{
	if (frame == client) return QPoint();
	return wanted - frame.topLeft();
}

void place_window_frame_at(QWidget *window, QPoint frame_origin)
{
	// A placement still waiting for its frame gives way to the new one.
	for (QObject *earlier : window->findChildren<QObject *>(WINDOW_FRAME_PLACEMENT_NAME, Qt::FindDirectChildrenOnly))
	{
		window->removeEventFilter(earlier);
		delete earlier;
	}
	window->move(frame_origin);
	if (window->frameGeometry() == window->geometry() || window->frameGeometry().topLeft() != frame_origin)
		new window_frame_placement(window, frame_origin);
}

void LoadWindowPositions(QSettings *settings)
{
	QList<QRect> screens;
	for (QScreen *screen : QGuiApplication::screens()) screens << screen->geometry();
	QScreen *primary = QGuiApplication::primaryScreen();
	QRect primary_area = primary ? primary->availableGeometry() : QRect();

	settings->beginGroup(SCARWICK_WINDOW_POSITIONS_SECTION);
	for (int16_t window = 0; window < NUMBER_OF_SHELL_WINDOWS; ++window)
	{
		const window_position_key &key = window_position_keys[window];
		QPoint origin(
			settings->value(key.x_key, key.default_x).toInt(), settings->value(key.y_key, key.default_y).toInt());
		application_globals.window_origins[window] = keep_origin_on_screens(origin, screens, primary_area);
	}
	settings->endGroup();
}

void SaveWindowPositions(QSettings *settings)
{
	settings->beginGroup(SCARWICK_WINDOW_POSITIONS_SECTION);
	for (int16_t window = 0; window < NUMBER_OF_SHELL_WINDOWS; ++window)
	{
		// A window not built yet keeps the origin it was given.
		QWidget *widget = get_shell_window(shell_window(window));
		QPoint origin =
			widget ? window_top_left(widget, shell_window(window)) : application_globals.window_origins[window];
		settings->setValue(window_position_keys[window].x_key, origin.x());
		settings->setValue(window_position_keys[window].y_key, origin.y());
	}
	settings->endGroup();
	settings->sync();
}

// The splash --------------------------------------------------------------------

void SetSplashEnabled(bool enabled)
{
	application_globals.splash_enabled = enabled;
}

void ShowSplash(QWidget *frame)
{
	if (!application_globals.splash_enabled || application_globals.splash) return;
	CSplashWnd *splash = new CSplashWnd(frame);
	application_globals.splash = splash;
	splash->show();
	splash->repaint();
}

bool FilterSplashInput(QEvent *event)
{
	if (!application_globals.splash) return false;
	switch (event->type())
	{
	case QEvent::ShortcutOverride:
		// The key press that follows closes the splash; no accelerator may
		// take it first.
		event->accept();
		return true;
	case QEvent::KeyPress:
	case QEvent::MouseButtonPress:
	case QEvent::MouseButtonDblClick:
	case QEvent::NonClientAreaMouseButtonPress:
	case QEvent::NonClientAreaMouseButtonDblClick: CloseSplash(); return true;
	default: return false;
	}
}

void CloseSplash(void)
{
	CSplashWnd *splash = application_globals.splash;
	if (!splash) return;
	application_globals.splash = nullptr;
	QWidget *frame = splash->parentWidget();
	splash->close();
	if (frame) frame->repaint();
}

QWidget *get_splash_window(void)
{
	return application_globals.splash;
}

// The main loop ---------------------------------------------------------------

void set_editor_input_drain(input_tick_drain drain)
{
	application_globals.drain = drain;
}

editor_loop_turn run_editor_loop_turn(CScarwickFrameWnd *frame, editor_loop_state *state, bool wait)
{
	editor_loop_turn turn = {};
	update_tick_timer();

	// 1. Pump: input that came after a command in the last pump goes first;
	// once a command is dispatched, further input waits for the next turn.
	if (!application_globals.deferral_filter)
	{
		application_globals.deferral_filter = new input_deferral_filter;
		qApp->installEventFilter(application_globals.deferral_filter);
	}
	application_globals.pumping_frame = frame;
	redeliver_deferred_input(frame);
	if (!frame->command_pending())
	{
		bool may_wait = wait && application_globals.deferred_input.empty();
		QCoreApplication::processEvents(may_wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
	}
	application_globals.pumping_frame = nullptr;
	turn.command_dispatched = frame->take_command_dispatched();

	// 2. Idle.
	for (int32_t count = 0; frame->OnIdle(count); ++count)
	{
	}

	// 3. The drag: the pointer and modifiers go to the active tool.
	if (frame->drag_flag())
	{
		const mesh_editor_input_procedures *mesh_editor = get_mesh_editor_input_procedures();
		view_point point;
		get_cursor_window_point(&point);
		if (mesh_editor->mouse_drag) mesh_editor->mouse_drag(get_current_modifier_bits(), point.x, point.y);
	}

	// 4. The view: advance the clock by the elapsed input ticks and draw once.
	if (open_document_count > 0)
	{
		state->map_shown = true;
		turn.input_ticks = application_globals.drain ? application_globals.drain() : 0;
		if (turn.input_ticks > 0)
		{
			int16_t ticks = int16_t(std::min<int32_t>(turn.input_ticks, INT16_MAX));
			update_game_time(ticks);
			render_game_frame(ticks);
			turn.rendered = true;
			const mesh_editor_input_procedures *mesh_editor = get_mesh_editor_input_procedures();
			if (mesh_editor->idle) mesh_editor->idle();
		}
	}
	else if (state->map_shown)
	{
		set_map_window_titles(SCARWICK_TITLE);
		frame->view()->update();
		state->map_shown = false;
		turn.titles_reset = true;
	}

	// 5. Every guarded heap block, every turn.
	verify_checked_pointers();
	return turn;
}

bool editor_loop_continues(void)
{
	if (quit_requested) return false;
	if (open_document_count > 0 && get_game_state() != _editor_game_state_editing)
	{
		// The engine ended the game under an open map: close it through
		// Quit, so its unsaved edits are offered for saving; when the user
		// keeps it, editing goes on.
		if (!quit_editor())
		{
			if (game_data *game = get_game_data()) game->front_end_state = _editor_game_state_editing;
			return true;
		}
		return false;
	}
	return true;
}

void RunEditorLoop(CScarwickFrameWnd *frame, QSettings *settings)
{
	editor_loop_state state = {false};
	while (editor_loop_continues()) run_editor_loop_turn(frame, &state, true);

	delete application_globals.tick_timer;
	application_globals.tick_timer = nullptr;
	discard_deferred_input();
	SaveWindowPositions(settings);
	frame->hide();
}

// The application --------------------------------------------------------------

namespace
{
// A halt ends the process from wherever it is: the toolkit goes first, so it
// frees what it holds (its font caches among them) while everything is
// still alive. After the loop has ended the program closes down normally.
void dispose_window_system_at_halt(void)
{
	if (application_globals.ended || !qApp) return;
	if (CScarwickApp *application = application_globals.running_application)
	{
		application_globals.running_application = nullptr;
		CloseSplash();
		application->dispose_frame();
	}
	remove_platform_qt_hooks();
	delete qApp;
}
}

void register_window_system_halt_procedure(void)
{
	register_exit_procedure_here(dispose_window_system_at_halt);
}

void CScarwickApp::dispose_frame(void)
{
	dispose_editor_screen_layer();
	delete main_frame;
	main_frame = nullptr;
}

CScarwickApp::CScarwickApp() : main_frame(nullptr)
{
	qApp->installEventFilter(this);
}

CScarwickApp::~CScarwickApp()
{
	if (application_globals.running_application == this) application_globals.running_application = nullptr;
	qApp->removeEventFilter(this);
	delete main_frame;
}

bool CScarwickApp::eventFilter(QObject *watched, QEvent *event)
{
	if (FilterSplashInput(event)) return true;
	if (event->type() == QEvent::Quit && watched == qApp) quit_requested = true;
	return QObject::eventFilter(watched, event);
}

void initialize_editor_modules(void)
{
	// The editor draws its views: the renderer and the world drawing go into
	// the lifecycle before the engine starts.
	install_engine_drawing();
	initialize_vorn();
	// The engine's own dialogs: their control types and the lifecycle's hooks.
	initialize_bitmap_dialogs();
	initialize_mesh_editor();
	create_mesh_tool_popups(get_shell_window(_shell_scenery_window));
	register_mesh_dialogs();
	register_map_action_dialogs();
	register_value_dialogs();
	register_view_preferences_dialogs();
	register_painter_dialogs();
}

void install_editor_input_and_dialogs(void)
{
	set_input_action_hook(editor_handles_input_action);
	initialize_map_document();
	install_editor_dialogs();
	install_marker_dialogs();
}

void remove_editor_input_and_dialogs(void)
{
	set_input_action_hook(nullptr);
	remove_editor_dialogs();
}

int CScarwickApp::InitInstance(int argc, char **argv)
{
	// 1. Only the splash switch of the command line is used.
	bool show_splash = true;
	for (int i = 1; i < argc; ++i)
		if (std::strcmp(argv[i], "--no-splash") == 0) show_splash = false;
	SetSplashEnabled(show_splash);

	// 3, 4. The settings and the window positions.
	QSettings settings(SCARWICK_SETTINGS_COMPANY, SCARWICK_SETTINGS_APPLICATION);
	LoadWindowPositions(&settings);

	// 5, 6, 7. The frame with its menu and accelerators, its client area the
	// screen's size, at its stored origin.
	install_platform_qt_hooks();
	main_frame = new CScarwickFrameWnd;
	application_globals.running_application = this;
	main_frame->LoadMenuAndAccelerators();
	initialize_editor_screen_layer(main_frame->view());
	main_frame->adjustSize();
	place_window_frame_at(main_frame, *GetWindowOrigin(_shell_main_window));

	// 8. The program's instance: the application object.
	module_instance_handle = qApp;

	// 9 to 12. The engine: debug output on, the check that this machine has
	// what the editor draws and times with (it ends the program with its
	// message otherwise), the editor's own set-up, every engine module.
	set_debug_output(true);
	get_system_version();
	initialize_error_manager("scarwick");
	check_display_installation();
	initialize_editor_modules();

	// 13. Every foundation archive must be there.
	if (!tag_files_have_all_foundation_files())
	{
		// Said in the log too, for whoever reads it after the box is gone.
		log_message(nullptr, -1, "%s", FOUNDATION_TAGS_MISSING_MESSAGE);
		show_warning_message("%s", FOUNDATION_TAGS_MISSING_MESSAGE);
		halt(-1);
	}

	// The input task reads the key and mouse state the windows feed; the
	// loop drains what it queued, and the editor has its say over each entry.
	scarwick_input_feed input_feed(main_frame->view());
	set_editor_input_drain(process_queued_actions);
	install_editor_input_and_dialogs();
	// A log-out, a shutdown or a kill asks as Quit does.
	install_session_end_handling();
	install_shadow_tool_menu_window();

	// 14 to 19.
	update_menus();
	create_map_actions_window(main_frame);
	main_frame->show();
	main_frame->CreateToolBar();
	// The splash stays in front of the windows shown after it.
	if (QWidget *splash = get_splash_window()) splash->raise();
	main_frame->activateWindow();
	RunEditorLoop(main_frame, &settings);
	remove_session_end_handling();
	set_editor_input_drain(nullptr);
	remove_shadow_tool_menu_window();
	remove_editor_input_and_dialogs();
	dispose_mesh_editor();
	return ExitInstance();
}

int CScarwickApp::ExitInstance(void)
{
	// The program closes down in order from here; a halt has nothing to take down.
	application_globals.ended = true;
	application_globals.running_application = nullptr;
	module_instance_handle = nullptr;
	CloseSplash();
	dispose_frame();
	remove_platform_qt_hooks();
	// Leaves the way a halt does: the tag store closes and the lock that
	// keeps a second copy out is released.
	run_exit_procedures();
	return 0;
}
