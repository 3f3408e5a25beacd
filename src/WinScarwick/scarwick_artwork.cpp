/*
 * Draws the editor's pictures in code, so no image files are loaded here. The splash is built back
 * to front on one painter: sky gradient, terrain mesh, lettering, border, then a reduction to 8
 * bits. A tool button is a single glyph, chosen by tool number, on a transparent ground. The
 * helpers paint with whatever painter they are given and leave their last pen and brush set on it,
 * so the order of drawing matters.
 */
#include "WinScarwick/scarwick_artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

#include "cseries/cseries.h"

#define SCARWICK_SPLASH_TITLE "Scarwick"

namespace
{
// A terrain mesh seen from above and behind: rows of cells receding to a
// horizon, heights from a few smooth waves.
void draw_splash_mesh(QPainter *painter)
{
	// These count cells, so corners run one further, 0 to 24 and 0 to 14.
	const int columns = 24, rows = 14;
	// The near edge lies at y 357, below the 317-pixel picture. Waves lift it by at most 18, to
	// 339, so it never shows.
	const double horizon = 150.0, bottom = double(SPLASH_HEIGHT) + 40.0, width = double(SPLASH_WIDTH);
	// The result depends on the indices alone, so neighbouring cells get identical shared corners
	// and the mesh has no gaps.
	auto project = [&](int column, int row)
	{
		double depth = double(row) / rows; // 0 near, 1 far
		// Rows crowd together towards the horizon: row 0 lands at y 357, row 7 at 201.75 and row
		// 14 at 150.
		double y = bottom - (bottom - horizon) * (1.0 - (1.0 - depth) * (1.0 - depth));
		// Columns narrow and waves flatten with distance: the mesh spans x -268 to 788 in front,
		// but only about 102 to 418 at the back.
		double spread = 1.0 - 0.7 * depth;
		double x = width / 2.0 + (column - columns / 2.0) * 44.0 * spread;
		double height = 18.0 * std::sin(column * 0.55 + row * 0.3) * std::cos(row * 0.45) * spread;
		return QPointF(x, y - height);
	};
	// Far rows go first, so that nearer hills cover what lies behind them.
	for (int row = rows - 1; row >= 0; --row)
	{
		for (int column = 0; column < columns; ++column)
		{
			QPolygonF cell;
			cell << project(column, row) << project(column + 1, row) << project(column + 1, row + 1)
				 << project(column, row + 1);
			// The last term makes a checkerboard and the middle one varies the rows. Row 11 with
			// an even column gives 60 + 37 + 12 = 109, the brightest, so the green stays far below
			// 255.
			int shade = 60 + (row * 7) % 40 + ((column + row) % 2) * 12;
			painter->setBrush(QColor(shade / 2, shade, shade / 3));
			painter->setPen(QPen(QColor(140, 200, 120), 1));
			painter->drawPolygon(cell);
		}
	}
}

// Expects a fresh painter: shapes drawn before a case sets its brush, such as the eye's outline or
// the four squares, rely on the default of no fill.
void draw_tool_glyph(QPainter *painter, int16_t tool)
{
	const QColor ink(0, 0, 0), blue(0, 0, 128), red(128, 0, 0), green(0, 128, 0), yellow(255, 255, 0);
	painter->setPen(QPen(ink, 1));
	switch (tool)
	{
	case 0: // preview: an eye
		painter->drawEllipse(QRectF(3, 5, 16, 9));
		painter->setBrush(blue);
		painter->drawEllipse(QRectF(8.5, 7, 5, 5));
		break;
	case 1: // select vertex: a dot on a grid corner
		painter->drawLine(4, 4, 18, 4);
		painter->drawLine(4, 4, 4, 15);
		painter->setBrush(red);
		painter->drawEllipse(QRectF(1.5, 1.5, 5, 5));
		break;
	case 2: // height painter: a hill
		painter->setBrush(green);
		painter->drawPolygon(QPolygonF() << QPointF(2, 16) << QPointF(11, 3) << QPointF(20, 16));
		break;
	case 3: // select cell: a square
		painter->setBrush(QColor(192, 192, 192));
		painter->drawRect(5, 4, 12, 11);
		break;
	case 4: // submesh: four squares
		painter->drawRect(3, 2, 7, 7);
		painter->drawRect(12, 2, 7, 7);
		painter->drawRect(3, 10, 7, 7);
		painter->drawRect(12, 10, 7, 7);
		break;
	case 5: // scenery: a tree
		painter->setBrush(green);
		painter->drawEllipse(QRectF(5, 1, 12, 11));
		painter->setBrush(red);
		painter->drawRect(10, 12, 2, 5);
		break;
	case 6: // model: a house
		painter->setBrush(QColor(128, 128, 0));
		painter->drawRect(5, 9, 12, 8);
		painter->drawPolygon(QPolygonF() << QPointF(3, 9) << QPointF(11, 2) << QPointF(19, 9));
		break;
	case 7: // unit: a figure
		painter->setBrush(blue);
		painter->drawEllipse(QRectF(8.5, 1.5, 5, 5));
		painter->drawLine(11, 7, 11, 13);
		painter->drawLine(6, 9, 16, 9);
		painter->drawLine(11, 13, 7, 17);
		painter->drawLine(11, 13, 15, 17);
		break;
	case 8: // observer: a camera
		painter->setBrush(QColor(64, 64, 64));
		painter->drawRect(3, 6, 12, 8);
		painter->drawPolygon(QPolygonF() << QPointF(15, 10) << QPointF(20, 6) << QPointF(20, 14));
		break;
	case 9: // terrain painting: a brush stroke
		painter->setBrush(QColor(128, 64, 0));
		painter->drawRect(2, 12, 18, 4);
		painter->setBrush(yellow);
		painter->drawRect(12, 3, 4, 9);
		break;
	case 10: // projectile: an arrow
		painter->drawLine(3, 15, 18, 4);
		painter->drawLine(18, 4, 13, 5);
		painter->drawLine(18, 4, 17, 9);
		break;
	case 11: // sound source: a speaker
		painter->setBrush(ink);
		painter->drawPolygon(QPolygonF() << QPointF(3, 7) << QPointF(7, 7) << QPointF(12, 3) << QPointF(12, 16)
										 << QPointF(7, 12) << QPointF(3, 12));
		// Arc angles are in sixteenths of a degree: this runs from -60 to +60 degrees, bulging to
		// the right.
		painter->drawArc(QRectF(12, 5, 6, 9), -60 * 16, 120 * 16);
		break;
	case 12: // map actions: a script page
		painter->setBrush(QColor(255, 255, 255));
		painter->drawRect(5, 2, 12, 15);
		for (int y = 5; y < 16; y += 3) painter->drawLine(7, y, 15, y);
		break;
	case 13: // local projectile group: sparks
		painter->setBrush(yellow);
		for (QPointF centre : {QPointF(6, 6), QPointF(15, 5), QPointF(10, 12), QPointF(17, 14), QPointF(4, 15)})
			painter->drawEllipse(centre, 2, 2);
		break;
	case 14: // model animation: a house with motion lines
		painter->setBrush(QColor(128, 128, 0));
		painter->drawRect(9, 8, 10, 8);
		painter->drawLine(2, 9, 7, 9);
		painter->drawLine(2, 12, 7, 12);
		painter->drawLine(2, 15, 7, 15);
		break;
	// Takes tool 15 and also any number without a case of its own, so no button stays blank.
	default: // reflection painting: a mirror with a wave
		painter->setBrush(QColor(0, 128, 128));
		painter->drawRect(3, 3, 16, 13);
		painter->setPen(QPen(QColor(255, 255, 255), 1));
		painter->drawLine(5, 12, 10, 7);
		painter->drawLine(10, 13, 16, 7);
		break;
	}
}
}

QImage draw_splash_picture(void)
{
	// Painted in 32 bits because QPainter cannot draw on an indexed image.
	QImage picture(SPLASH_WIDTH, SPLASH_HEIGHT, QImage::Format_RGB32);
	QPainter painter(&picture);
	painter.setRenderHint(QPainter::Antialiasing);
	QLinearGradient sky(0, 0, 0, SPLASH_HEIGHT);
	sky.setColorAt(0.0, QColor(20, 24, 60));
	sky.setColorAt(0.5, QColor(90, 60, 110));
	sky.setColorAt(1.0, QColor(30, 40, 30));
	painter.fillRect(picture.rect(), sky);
	draw_splash_mesh(&painter);

	QFont title("Sans Serif", 44, QFont::Bold);
	painter.setFont(title);
	// The half-transparent shadow goes down first, 3 pixels right and below, and the title then
	// covers most of it.
	painter.setPen(QColor(0, 0, 0, 160));
	painter.drawText(QRect(3, 33, SPLASH_WIDTH, 80), Qt::AlignHCenter | Qt::AlignTop, SCARWICK_SPLASH_TITLE);
	painter.setPen(QColor(250, 230, 160));
	painter.drawText(QRect(0, 30, SPLASH_WIDTH, 80), Qt::AlignHCenter | Qt::AlignTop, SCARWICK_SPLASH_TITLE);
	painter.setFont(QFont("Sans Serif", 13));
	painter.setPen(QColor(230, 230, 240));
	painter.drawText(QRect(0, 100, SPLASH_WIDTH, 30), Qt::AlignHCenter | Qt::AlignTop, "map editor");
	painter.setPen(QPen(QColor(250, 230, 160), 2));
	// The mesh left its last cell's brush set; without this the border rectangle would fill the
	// whole picture.
	painter.setBrush(Qt::NoBrush);
	// The inset keeps the 2-pixel pen inside the picture: it covers x 0 to 2 on the left and 517
	// to 519 on the right.
	painter.drawRect(picture.rect().adjusted(1, 1, -2, -2));
	painter.end();
	// An 8-bit picture, as the splash has always been.
	return picture.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
}

QImage draw_tool_button_picture(int16_t tool)
{
	QImage picture(TOOL_BUTTON_WIDTH, TOOL_BUTTON_HEIGHT, QImage::Format_ARGB32);
	// A new QImage holds uninitialised pixels, so it must be cleared before the glyph is drawn.
	picture.fill(Qt::transparent);
	QPainter painter(&picture);
	draw_tool_glyph(&painter, tool);
	// Ends painting while the picture is still in place, before it is handed to the caller.
	painter.end();
	return picture;
}
