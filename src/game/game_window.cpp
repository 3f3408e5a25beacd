#include "game/game_window.h"

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/game_graphic_control.h"
#include "cseries/assertions.h"
#include "cseries/core_hooks.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "engine/simulation/units/monsters.h"
#include "engine/shell/front_end.h"
#include "engine/shell/game_controls.h"
#include "engine/shell/main_menu.h"
#include "hardware/back_ends/direct3d_rasterizer.h"
#include "hardware/back_ends/render_3dfx.h"
#include "rendition/hardware_rendition.h"
#include "map_actions/procedures/game_action_procedures.h"
#include "metaserver/metaserver_lobby.h"
#include "networking/network_startup.h"
#include "engine/shell/keyboard_preferences_dialog.h"
#include "platform/platform_arena.h"
#include "platform/platform_keyboard.h"
#include "platform/platform_screen.h"
#include "platform/qt/platform_qt.h"
#include "tag_files/tag_files.h"
#include "vorn_networking/configure_game_dialog.h"
#include "vorn_networking/vorn_networking.h"
#include "world_drawing/world_drawing.h"

namespace
{
enum
{
	// The host loop wakes at least this often while it waits for events, so
	// the input task's entries are drained within a tick.
	HOST_LOOP_WAKE_MILLISECONDS = 33,
	LEFT_WINDOWS_KEY_CODE = 69
};

struct game_window_globals_data
{
	CGameWnd *window = nullptr;
	QTimer *wake_timer = nullptr;
};

game_window_globals_data game_window_globals;

int16_t mouse_button_index(Qt::MouseButton button)
{
	switch (button)
	{
	case Qt::LeftButton: return _platform_left_mouse_button;
	case Qt::RightButton: return _platform_right_mouse_button;
	case Qt::MiddleButton: return _platform_middle_mouse_button;
	default: return NONE;
	}
}

// The surface as the window shows it: a fade's ramps map every channel level.
void build_shown_image(QImage *shown)
{
	const uint8_t *pixels = get_platform_screen_pixels();
	QImage surface(
		pixels, PLATFORM_SCREEN_WIDTH, PLATFORM_SCREEN_HEIGHT, PLATFORM_SCREEN_BYTES_PER_ROW, QImage::Format_RGB555);
	platform_screen_color_ramps ramps;
	if (!get_platform_screen_color_ramps(&ramps))
	{
		*shown = surface.copy();
		return;
	}
	*shown = QImage(PLATFORM_SCREEN_WIDTH, PLATFORM_SCREEN_HEIGHT, QImage::Format_RGB555);
	for (int y = 0; y < PLATFORM_SCREEN_HEIGHT; ++y)
	{
		const uint16_t *in = reinterpret_cast<const uint16_t *>(pixels + y * PLATFORM_SCREEN_BYTES_PER_ROW);
		uint16_t *out = reinterpret_cast<uint16_t *>(shown->scanLine(y));
		for (int x = 0; x < PLATFORM_SCREEN_WIDTH; ++x)
		{
			uint16_t v = in[x];
			out[x] = uint16_t(ramps.levels[0][(v >> 10) & 0x1F] << 10 | ramps.levels[1][(v >> 5) & 0x1F] << 5 |
				ramps.levels[2][v & 0x1F]);
		}
	}
}

void present_game_surface(const uint8_t *)
{
	if (CGameWnd *window = game_window_globals.window) window->repaint();
}

void redraw_nothing(void)
{
}

void set_game_windows_visible(bool visible)
{
	if (CGameWnd *window = game_window_globals.window) window->setVisible(visible);
}

// The front end's pump: hands every pending event on. Where the action queue
// is empty it first waits for an event (or the wake timer), so an idle menu
// sleeps instead of spinning.
void pump_game_events(void)
{
	bool nothing_queued = action_queue_exists() && get_queued_action_count() == 0;
	QCoreApplication::processEvents(nothing_queued ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
	if (nothing_queued) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
}

// The window -----------------------------------------------------------------------------

CGameWnd::CGameWnd()
{
	setWindowTitle(QString::fromLatin1(GAME_WINDOW_TITLE));
	setFixedSize(PLATFORM_SCREEN_WIDTH, PLATFORM_SCREEN_HEIGHT);
	setAttribute(Qt::WA_OpaquePaintEvent);
	setAttribute(Qt::WA_NoSystemBackground);
	setFocusPolicy(Qt::StrongFocus);
	setMouseTracking(true);
}

CGameWnd::~CGameWnd() = default;

void CGameWnd::paintEvent(QPaintEvent *)
{
	build_shown_image(&shown);
	QPainter painter(this);
	painter.drawImage(0, 0, shown);
}

void CGameWnd::closeEvent(QCloseEvent *event)
{
	// Closing the window quits the game: the front end ends its loops and
	// enters its quit states.
	request_front_end_quit();
	event->ignore();
}

bool CGameWnd::event(QEvent *event)
{
	if (feed_game_window_input(this, event)) return true;
	return QWidget::event(event);
}

bool feed_game_window_input(QWidget *window, QEvent *event)
{
	switch (event->type())
	{
	case QEvent::KeyPress:
	case QEvent::KeyRelease:
	{
		QKeyEvent *key = static_cast<QKeyEvent *>(event);
		if (key->isAutoRepeat()) return true;
		int16_t code = engine_key_code_from_qt_key(key->key(), key->modifiers() & Qt::KeypadModifier);
		// The Windows keys never reach the game.
		if (code == LEFT_WINDOWS_KEY_CODE || code == _platform_right_windows_key) return true;
		if (code != NONE) platform_set_key_down(code, event->type() == QEvent::KeyPress);
		return true;
	}
	case QEvent::MouseButtonPress:
	case QEvent::MouseButtonDblClick:
	case QEvent::MouseButtonRelease:
	{
		QMouseEvent *mouse = static_cast<QMouseEvent *>(event);
		int16_t button = mouse_button_index(mouse->button());
		if (button != NONE) platform_set_mouse_button_down(button, event->type() != QEvent::MouseButtonRelease);
		QPoint point = mouse->position().toPoint();
		platform_set_mouse_position(int16_t(point.x()), int16_t(point.y()));
		return true;
	}
	case QEvent::MouseMove:
	{
		QPoint point = static_cast<QMouseEvent *>(event)->position().toPoint();
		platform_set_mouse_position(int16_t(point.x()), int16_t(point.y()));
		return true;
	}
	case QEvent::FocusOut: platform_release_all_input(); return false;
	default: (void)window; return false;
	}
}

CGameWnd *create_game_window(void)
{
	if (!qApp) return nullptr;
	if (game_window_globals.window) return game_window_globals.window;
	CGameWnd *window = new CGameWnd;
	game_window_globals.window = window;
	static const platform_screen_hooks hooks = {present_game_surface, redraw_nothing, set_game_windows_visible};
	set_platform_screen_hooks(&hooks);
	set_platform_message_pump(pump_game_events);
	set_qt_cursor_window(window);
	module_instance_handle = qApp;
	QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window,
		[](Qt::ApplicationState state)
		{
			bool active = state == Qt::ApplicationActive;
			if (!active) platform_release_all_input();
			if (get_game_data()) handle_game_window_activation(active);
		});
	game_window_globals.wake_timer = new QTimer(window);
	game_window_globals.wake_timer->setTimerType(Qt::PreciseTimer);
	game_window_globals.wake_timer->setInterval(HOST_LOOP_WAKE_MILLISECONDS);
	game_window_globals.wake_timer->start();
	return window;
}

void dispose_game_window(void)
{
	set_platform_message_pump(nullptr);
	set_platform_screen_hooks(nullptr);
	set_qt_cursor_window(nullptr);
	delete game_window_globals.window;
	game_window_globals = {};
	module_instance_handle = nullptr;
}

CGameWnd *get_game_window(void)
{
	return game_window_globals.window;
}

// The program ----------------------------------------------------------------------------

bool check_front_end_resources(char *missing, int32_t size)
{
	// The menu's dialog and its pictures: without them there is no screen to
	// show and nothing to quit from.
	const tag menu = get_main_menu_dialog_id(active_screen.resolution_code);
	struct needed
	{
		tag group;
		tag id;
		const char *what;
	};
	const needed resources[] = {
		{DIALOG_RESOURCE_GROUP_TAG, menu, "the main menu's dialog"},
		{four_cc(".256"), menu, "the main menu's pictures"},
	};
	const char id[5] = {char(menu >> 24), char(menu >> 16), char(menu >> 8), char(menu), 0};
	for (const needed &resource : resources)
	{
		if (tag_file_find(resource.group, resource.id) == NONE)
		{
			std::snprintf(missing, size_t(size), "%s '%s'", resource.what, id);
			return false;
		}
	}
	// Present is not enough: the dialog must read whole, with its buttons, and
	// its pictures must load, as the menu will open them.
	bool whole = false, pictures = false;
	if (enter_front_end_map(nullptr))
	{
		pictures = load_collection(menu) != NONE;
		if (dialog_data *dialog = new_dialog(menu, nullptr, nullptr, int16_t(NONE), _dialog_starts_hidden_flag))
		{
			whole = get_dialog_control(dialog, MAIN_MENU_QUIT_ITEM) != nullptr;
			dispose_dialog(dialog);
		}
	}
	leave_front_end_map();
	clear_error();
	if (!whole || !pictures)
	{
		std::snprintf(missing, size_t(size), "%s '%s'", whole ? resources[1].what : resources[0].what, id);
		return false;
	}
	return true;
}

namespace
{
// A copy the arena started plays the arena's game, then ends.
int16_t run_network_setup_from_menu(new_game_data *new_game)
{
	return vorn_network_game_setup(
		arena_game_was_launched() ? _network_setup_for_ten : _network_setup_with_dialogs, new_game);
}

// The front end reaches network play, which sits above it, through these.
void install_network_setup(void)
{
	static const network_setup_hooks hooks = {run_network_setup_from_menu, check_vorn_networking_available,
		vorn_netsync, idle_vorn_networking, vorn_network_game_decided, end_network_game};
	install_network_setup_hooks(&hooks);
	static const game_graphic_hooks graphic_hooks = {net_game_has_enough_players};
	install_game_graphic_hooks(&graphic_hooks);
}
} // namespace

void start_game_engine(void)
{
	get_system_version();
	initialize_error_manager(GAME_PROGRAM_NAME);
	check_display_installation();
	// The game draws its world: the renderer joins the lifecycle first.
	install_engine_drawing();
	// The game speaks to other players: its start-up readies the transport.
	install_network_play();
	// The player lists ask the lobby for buddies and orders.
	install_online_lobby();
	// The main menu's Network Game: the transport dialog and what follows.
	install_network_setup();
	// The game can draw through the Direct3D back end: its device is listed
	// when the graphics device opens on this machine.
	install_direct3d_back_end();
	// And through the 3dfx back end, whose boards are listed after it.
	install_3dfx_back_end();
	// And through the Rendition back end, over our board layer on the same
	// graphics device.
	install_rendition_back_end();
	initialize_vorn();
	// The screen settings choose the device (the editor always draws in
	// software, so only the game applies them).
	apply_screen_preferences();
	change_screen_mode(int16_t(NONE), int16_t(NONE));
	if (active_screen.rasterizer_code != _rasterizer_software && active_screen.device)
		log_message(nullptr, -1, "The screen draws through %s.", active_screen.device->name);
	else
		log_message(nullptr, -1, "The screen draws in software.");
	initialize_bitmap_dialogs();
	register_game_control_types();
	// A game plays its maps: markers make units and every action runs.
	install_unit_marker_procedures();
	register_game_map_action_procedures();
	// F8 held shows the keys of the input set over the view.
	install_key_list_overlay();
}

namespace
{
void stop_game(const char *format, const char *argument)
{
	char message[512];
	std::snprintf(message, sizeof(message), format, argument);
	log_message(nullptr, -1, "%s", message);
	show_warning_message("%s", message);
}
}

int run_game(int, char **)
{
	CGameWnd *window = create_game_window();
	if (!window) return 1;
	start_game_engine();
	if (!tag_files_have_all_foundation_files())
	{
		stop_game("%s", FOUNDATION_TAGS_MISSING_MESSAGE);
		halt(-1);
	}
	char missing[128];
	if (!check_front_end_resources(missing, sizeof(missing)))
	{
		stop_game(FRONT_END_RESOURCES_MISSING_MESSAGE, missing);
		return 1;
	}

	window->show();
	window->activateWindow();
	window->setFocus();
	handle_game_window_activation(true);
	initialize_front_end();
	if (arena_game_was_launched()) set_shell_flags(get_shell_flags() | _shell_network_at_startup_flag);
	set_keyboard_queue_enabled(true);
	// The host loop: the front end's heartbeat until it has quit.
	while (get_front_end_state() != _quitting_state)
	{
		if (front_end_quit_requested() && get_next_state() == NONE && get_front_end_state() != _quit_requested_state)
			set_next_state(_quit_requested_state);
		main_idle_procedure();
	}
	set_keyboard_queue_enabled(false);
	dispose_front_end();
	dispose_game_window();
	log_message(nullptr, -1, "The game has ended.");
	return 0;
}
