/*
 * Draws all terrain rows into a bitmap at construction, then paints by copying it and laying an
 * inverted copy of the current row on top. The current type is kept outside the window and asked
 * for at each paint, so a new selection needs a repaint but no new bitmap.
 */
#include "WinScarwick/terrain_types_window.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "engine/graphics/editor_services.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/mesh_tools/terrain_window.h"

CTerrainWnd::CTerrainWnd(QWidget *owner)
	: QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
	setWindowTitle(TERRAIN_WINDOW_TITLE);
	// Must come before the size is fixed, which is taken from the finished bitmap.
	BuildSwatches();
	// The client area is exactly the bitmap.
	setFixedSize(bitmap.size());
	setAttribute(Qt::WA_ShowWithoutActivating);
}

void CTerrainWnd::BuildSwatches(void)
{
	QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
	QFontMetrics metrics(font);
	// The widest name sets the width, measured with the same two leading spaces it is drawn with.
	int text_width = 0;
	for (int16_t type = 0; type < NUMBER_OF_TERRAIN_TYPES; ++type)
		text_width = std::max(text_width, metrics.horizontalAdvance(QString("  ") + get_terrain_type_name(type)));
	int width = text_width + TERRAIN_WINDOW_TEXT_LEFT;
	bitmap = QPixmap(width, int(TERRAIN_WINDOW_ROW_HEIGHT) * int(NUMBER_OF_TERRAIN_TYPES));
	// A new pixmap's contents are undefined until it is filled.
	bitmap.fill(Qt::white);
	QPainter painter(&bitmap);
	painter.setFont(font);
	painter.setPen(Qt::black);
	for (int16_t type = 0; type < NUMBER_OF_TERRAIN_TYPES; ++type)
	{
		int top = TERRAIN_WINDOW_ROW_HEIGHT * type;
		QRect text(TERRAIN_WINDOW_TEXT_LEFT, top, width - TERRAIN_WINDOW_TEXT_LEFT, TERRAIN_WINDOW_ROW_HEIGHT);
		painter.drawText(
			text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, QString("  ") + get_terrain_type_name(type));
		terrain_swatch_color swatch = get_terrain_type_swatch_color(type);
		painter.fillRect(QRect(0, top, TERRAIN_WINDOW_SWATCH_WIDTH, TERRAIN_WINDOW_ROW_HEIGHT),
			QColor(swatch.red, swatch.green, swatch.blue));
	}
}

void CTerrainWnd::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.drawPixmap(0, 0, bitmap);
	int32_t type = get_current_terrain_type();
	// With a current type outside the table no row is inverted.
	if (type < 0 || type >= NUMBER_OF_TERRAIN_TYPES) return;
	QRect row(TERRAIN_WINDOW_TEXT_LEFT, TERRAIN_WINDOW_ROW_HEIGHT * type, bitmap.width() - TERRAIN_WINDOW_TEXT_LEFT,
		TERRAIN_WINDOW_ROW_HEIGHT);
	// The copy keeps the stored bitmap unchanged, so the row looks normal again once another type
	// is current.
	QImage inverted = bitmap.copy(row).toImage();
	inverted.invertPixels();
	painter.drawImage(row.topLeft(), inverted);
}

void CTerrainWnd::mousePressEvent(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton) return;
	// The bitmap is painted at 0, 0, so the window's y is also the y within the rows.
	if (select_terrain_type_row(int32_t(event->position().y()))) update();
}
