/*
 * Shows the overhead picture in a window and passes left-button drags to the overhead view. Pixels
 * travel in stages: each map tile is built in tile_buffer, scaled into landscape, copied to
 * surface, overlaid there and then shown. ZoomChanged makes the two pictures and fits the window
 * to them, so until it has run the window paints black. The view reaches the window through a
 * table of procedures that act on the one held in overhead_window_globals, which
 * create_overhead_window sets before installing the table.
 */
#include "WinScarwick/overhead_window.h"

#include <algorithm>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "cseries/cseries.h"
#include "engine/map/mesh.h"
#include "scarwick/pictures/overhead_view.h"
#include "WinScarwick/scarwick_application.h"
#include "scarwick/scarwick_shell.h"
#include "WinScarwick/screen_layer.h"

namespace
{
enum
{
	CREATED_CLIENT_SIZE = 100
};

struct overhead_window_globals_data
{
	COverheadFrameWnd *window;
	void (*desktop_size)(int32_t *width, int32_t *height);
};

// Static storage starts both members at null: no window yet, and the desktop size taken from the
// primary screen.
overhead_window_globals_data overhead_window_globals;

// Window-system colours are 0x00BBGGRR.
QColor qt_color(uint32_t color)
{
	// Red is in the low byte: 0x000080FF becomes red 255, green 128, blue 0.
	return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// The context is the composer that paintEvent hands to draw_overhead_overlays, so the paint
// functions draw on surface, not directly on the window.
QPainter *painter_of(void *context)
{
	return static_cast<QPainter *>(context);
}

void paint_circle(void *context, int32_t x, int32_t y, int32_t r, uint32_t color, bool filled)
{
	QPainter *painter = painter_of(context);
	painter->setPen(QPen(qt_color(color), 1));
	painter->setBrush(filled ? QBrush(qt_color(color)) : Qt::NoBrush);
	// The one-pixel outline adds a pixel to the rectangle's size, which centres the circle: x 50
	// and r 5 give a rectangle from 45 that is 10 wide, and an outline from 45 to 55.
	painter->drawEllipse(QRect(x - r, y - r, 2 * r, 2 * r));
}

void paint_line(void *context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
{
	QPainter *painter = painter_of(context);
	painter->setPen(QPen(qt_color(color), 1));
	painter->drawLine(x0, y0, x1, y1);
}

void paint_square(void *context, int32_t x, int32_t y, uint32_t color)
{
	// The point is the upper left pixel of the 2 x 2 block, not its centre.
	painter_of(context)->fillRect(x, y, 2, 2, qt_color(color));
}

void paint_frame(void *context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
{
	QPainter *painter = painter_of(context);
	painter->setPen(QPen(qt_color(color), 1));
	painter->setBrush(Qt::NoBrush);
	// The two corners may come in either order; normalized() turns a rectangle of negative size
	// the right way round.
	painter->drawRect(QRect(QPoint(x0, y0), QPoint(x1, y1)).normalized());
}

const overhead_painter qt_overhead_painter = {paint_circle, paint_line, paint_square, paint_frame};

// An installed procedure takes precedence. With no screen at all the size is 0 x 0.
void desktop_size(int32_t *width, int32_t *height)
{
	if (overhead_window_globals.desktop_size)
	{
		overhead_window_globals.desktop_size(width, height);
		return;
	}
	QScreen *screen = QGuiApplication::primaryScreen();
	QRect geometry = screen ? screen->geometry() : QRect();
	*width = geometry.width();
	*height = geometry.height();
}

void prepare_window_for_map(void)
{
	// The view's set-up needs its window.
	assertion(overhead_window_globals.window);
	overhead_window_globals.window->PrepareForMap();
}

void window_zoom_changed(void)
{
	if (COverheadFrameWnd *window = overhead_window_globals.window) window->ZoomChanged();
}

void redraw_window(void)
{
	if (COverheadFrameWnd *window = overhead_window_globals.window) window->Redraw();
}

uint32_t modifiers_of(const QMouseEvent *event)
{
	Qt::KeyboardModifiers keys = event->modifiers();
	// buttons() tells what is held down, while button() names only the one that caused the event
	// and is empty for moves. The right button thus counts as a modifier during a left drag.
	return make_modifier_bits(keys & Qt::AltModifier, keys & Qt::ShiftModifier, event->buttons() & Qt::RightButton,
		keys & Qt::ControlModifier);
}
} // namespace

// CustomizeWindowHint drops the default title bar controls, leaving a title and a minimize button
// but no close button.
COverheadFrameWnd::COverheadFrameWnd(QWidget *owner)
	: QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
{
	setWindowTitle("Overhead View");
	// Qt then does not erase the background, so paintEvent has to cover the whole window. It does,
	// because surface has the window's size and the case without one fills with black.
	setAttribute(Qt::WA_OpaquePaintEvent);
	setFixedSize(CREATED_CLIENT_SIZE, CREATED_CLIENT_SIZE);
}

COverheadFrameWnd::~COverheadFrameWnd()
{
	// A window that a later one has replaced must not take down the newer one's links, hence the
	// comparison here and again for the shell's registration.
	if (overhead_window_globals.window == this)
	{
		install_overhead_window_procedures(nullptr);
		overhead_window_globals.window = nullptr;
		if (get_shell_window(_shell_overhead_window) == this) register_shell_window(_shell_overhead_window, nullptr);
	}
}

void COverheadFrameWnd::PrepareForMap(void)
{
	// A row is 256 pixels of 2 bytes, 512 in all. QImage aligns rows to 4 bytes, so none is padded
	// and the tile can be written as one unbroken array.
	tile_buffer = QImage(OVERHEAD_TILE_TEXELS, OVERHEAD_TILE_TEXELS, QImage::Format_RGB555);
	tile_buffer.fill(Qt::black);
}

void COverheadFrameWnd::ZoomChanged(void)
{
	int32_t width, height;
	get_overhead_picture_size(&width, &height);
	// A QImage with a zero side is null and couldn't be painted on, so each side is at least 1.
	width = std::max(width, int32_t(1)), height = std::max(height, int32_t(1));
	// Resized where it stands.
	setFixedSize(width, height);
	landscape = QImage(width, height, QImage::Format_RGB32);
	surface = QImage(width, height, QImage::Format_RGB32);
	// A new QImage holds undefined pixels. Black covers parts that no tile reaches, while surface
	// needs no fill because paintEvent copies the landscape over it first.
	landscape.fill(Qt::black);
	RenderLandscape();
}

void COverheadFrameWnd::RenderLandscape(void)
{
	if (!DrawLandscapeTiles()) return;
	Redraw();
}

bool COverheadFrameWnd::DrawLandscapeTiles(void)
{
	if (!mesh_is_loaded() || landscape.isNull()) return false;
	if (tile_buffer.isNull()) PrepareForMap();
	int32_t size = get_overhead_tile_size();
	// Whole tiles only: cells left over at the right or lower edge are not drawn and stay black.
	int32_t across = get_mesh_width() / OVERHEAD_TILE_CELLS, down = get_mesh_height() / OVERHEAD_TILE_CELLS;
	QPainter painter(&landscape);
	painter.setRenderHint(QPainter::SmoothPixmapTransform);
	painter.setBrushOrigin(0, 0);
	for (int32_t i = 0; i < down; ++i)
		for (int32_t j = 0; j < across; ++j)
		{
			// The buffer's rows lie one after the other: 256 pixels of two bytes.
			build_overhead_tile(get_overhead_tile_index(i, j), reinterpret_cast<uint16_t *>(tile_buffer.bits()));
			// The one buffer serves all tiles, so each must be drawn before the next is built.
			// With size 32, row 1 and column 2 land at (64, 32).
			painter.drawImage(QRect(j * size, i * size, size, size), tile_buffer);
		}
	painter.end();
	note_overhead_landscape_drawn();
	return true;
}

void COverheadFrameWnd::Redraw(void)
{
	// Only asks for a paint; the overlays are drawn later in paintEvent, and several requests
	// before then merge into one.
	update();
}

// Overlays go on surface so that landscape stays free of them and old ones vanish with the next
// copy. A stale landscape is redrawn through DrawLandscapeTiles, not RenderLandscape, whose Redraw
// would ask for another paint from within this one.
void COverheadFrameWnd::paintEvent(QPaintEvent *)
{
	// The overlays are drawn afresh over the landscape whenever the window
	// is painted, so every repaint shows the world as it is now.
	if (!surface.isNull())
	{
		// An import, a lighting or a painter changed the map's pictures
		// since they were drawn here.
		if (overhead_landscape_is_stale()) DrawLandscapeTiles();
		// The block's end finishes this painter before surface is read for the window.
		QPainter composer(&surface);
		composer.drawImage(0, 0, landscape);
		draw_overhead_overlays(&qt_overhead_painter, &composer);
	}
	QPainter painter(this);
	if (surface.isNull())
		painter.fillRect(rect(), Qt::black);
	else
		painter.drawImage(0, 0, surface);
}

void COverheadFrameWnd::mousePressEvent(QMouseEvent *event)
{
	// The left button moves the observer and selects.
	if (event->button() == Qt::LeftButton)
	{
		// Window and picture share their size and origin, so the position is already in picture
		// pixels.
		QPoint point = event->position().toPoint();
		overhead_mouse_down(point.x(), point.y(), modifiers_of(event));
	}
	QWidget::mousePressEvent(event);
}

void COverheadFrameWnd::mouseMoveEvent(QMouseEvent *event)
{
	// Without mouse tracking, moves arrive only while a button is held; this test also drops those
	// that belong to no overhead drag.
	if (overhead_drag_is_active())
	{
		QPoint point = event->position().toPoint();
		overhead_mouse_move(point.x(), point.y(), modifiers_of(event));
	}
	QWidget::mouseMoveEvent(event);
}

void COverheadFrameWnd::mouseReleaseEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton) overhead_mouse_up();
	QWidget::mouseReleaseEvent(event);
}

COverheadFrameWnd *create_overhead_window(QWidget *owner)
{
	COverheadFrameWnd *window = new COverheadFrameWnd(owner);
	place_window_frame_at(window, *GetWindowOrigin(_shell_overhead_window));
	overhead_window_globals.window = window;
	// Static, so the installed address stays valid after the function returns. The entries follow
	// the member order of overhead_window_procedures.
	static const overhead_window_procedures procedures = {
		desktop_size, prepare_window_for_map, window_zoom_changed, redraw_window};
	install_overhead_window_procedures(&procedures);
	register_shell_window(_shell_overhead_window, window);
	return window;
}

COverheadFrameWnd *get_overhead_window(void)
{
	return overhead_window_globals.window;
}

// The choice outlives the window: the destructor leaves it in place.
void set_overhead_desktop_size_procedure(void (*procedure)(int32_t *width, int32_t *height))
{
	overhead_window_globals.desktop_size = procedure;
}
