// The game's own window: the 640 x 416 world surface shown as an image (with
// the colour ramps of a running fade), its keys and mouse fed to the platform
// state the input task polls, its activation handed to the engine, and the
// program around it: the engine's start-up and dispose as the game runs them
// and the host loop that calls the front end's idle procedure until the front
// end quits.
#pragma once

#include <cstdint>

#include <QImage>
#include <QWidget>

inline constexpr char GAME_WINDOW_TITLE[] = "Vorn II";
inline constexpr char GAME_PROGRAM_NAME[] = "vorn2";
// Said when the front end's own dialogs or pictures are missing or damaged.
#define FRONT_END_RESOURCES_MISSING_MESSAGE \
	"The game's front-end data (%s) is missing or damaged. Please reinstall the game's data and try again."

class CGameWnd : public QWidget
{
  public:
	CGameWnd();
	~CGameWnd() override;
	// The image the surface is shown through (the ramps applied).
	const QImage &shown_image(void) const
	{
		return shown;
	}

  protected:
	void paintEvent(QPaintEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
	bool event(QEvent *event) override;

  private:
	QImage shown;
};

// The window procedure's part for one input event: keys and buttons into the
// platform state, the pointer in the window's coordinates. True when the
// event is swallowed (the Windows keys).
bool feed_game_window_input(QWidget *window, QEvent *event);

// Makes the window and wires the screen layer, the message pump and the
// cursor to it. Null when there is no window system.
CGameWnd *create_game_window(void);
void dispose_game_window(void);
CGameWnd *get_game_window(void);

// The whole program after the single-instance check: start-up, the host
// loop, dispose (the exit procedures are the caller's). Returns the exit code.
int run_game(int argc, char **argv);
// The engine as the game starts it under its window: the error manager, the
// renderer and the transport in the lifecycle, the engine, the dialogs and the
// game's control types, markers and map actions.
void start_game_engine(void);
// The front end's resources the game cannot show its first screens without;
// false (and the missing one named in `missing`) when one is absent or damaged.
bool check_front_end_resources(char *missing, int32_t size);
