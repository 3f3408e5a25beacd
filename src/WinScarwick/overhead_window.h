// The "Overhead View" window: the overhead view's picture (the landscape's
// tiles, stretched to the zoom) with the markers, units, observer and rubber
// band drawn over it. One window for the editor's whole run, created hidden
// at start-up, sized and rendered anew for each map and redrawn after every
// frame of the 3D view. Its pointer input goes to scarwick/pictures/overhead_view.
#pragma once

#include <cstdint>

#include <QImage>
#include <QWidget>

class COverheadFrameWnd : public QWidget
{
  public:
	explicit COverheadFrameWnd(QWidget *owner);
	~COverheadFrameWnd() override;

	// A new 256 x 256 tile buffer.
	void PrepareForMap(void);
	// Resizes the window to the picture and renders the landscape again.
	void ZoomChanged(void);
	void RenderLandscape(void);
	// Draws every landscape tile into the landscape picture; false without
	// a map or a picture.
	bool DrawLandscapeTiles(void);
	// Draws the overlays over the landscape and shows them.
	void Redraw(void);

	const QImage &landscape_picture(void) const
	{
		return landscape;
	}

  protected:
	void paintEvent(QPaintEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;

  private:
	QImage tile_buffer;
	QImage landscape;
	QImage surface;
};

// Creates the window, hidden, at its stored origin, and installs it as the
// overhead view's window and the shell's overhead window.
COverheadFrameWnd *create_overhead_window(QWidget *owner);
// The window, or null before it is created.
COverheadFrameWnd *get_overhead_window(void);
// Where the window reads the desktop's size (tests give a fixed one); null
// takes the primary screen's.
void set_overhead_desktop_size_procedure(void (*procedure)(int32_t *width, int32_t *height));
