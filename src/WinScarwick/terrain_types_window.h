// The "Terrain Types" window (CTerrainWnd): the sixteen terrain types, each a
// row of 12 pixels with its swatch and name, the current type's row shown
// inverted; a click on a selectable type's row makes it current. The rows
// are drawn once into a bitmap the window's client area has exactly the size
// of. The window lives from start-up to exit and is shown while the Terrain
// Painting tool is current.
#pragma once

#include <QPixmap>
#include <QWidget>

class CTerrainWnd : public QWidget
{
  public:
	explicit CTerrainWnd(QWidget *owner);
	const QPixmap &swatches(void) const
	{
		return bitmap;
	}

  protected:
	void paintEvent(QPaintEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;

  private:
	void BuildSwatches(void);
	QPixmap bitmap;
};
