// Where the program's windows open.
#ifndef QUORVEL_APP_COMMON_SCREEN_PLACE_H_
#define QUORVEL_APP_COMMON_SCREEN_PLACE_H_

class QWidget;

// Moves the top-level `window` so that it stands in the middle of its
// screen's available area (the primary screen before it has one).
void CentreOnScreen(QWidget* window);

#endif  // QUORVEL_APP_COMMON_SCREEN_PLACE_H_
