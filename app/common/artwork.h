// The program's pictures, drawn in code: the bulb of the status line, the
// product picture of the about box and the program icon.
#ifndef QUORVEL_APP_COMMON_ARTWORK_H_
#define QUORVEL_APP_COMMON_ARTWORK_H_

#include <QIcon>
#include <QPixmap>

// An empty picture `size` pixels square with a transparent ground, at the
// screens' highest pixel ratio, so that what is painted on it in pixels of
// size 1 stays sharp when the desktop is scaled.
QPixmap PictureCanvas(int size);
// A lit bulb, 16 x 16 with a transparent ground.
QPixmap BulbPicture();
// The product picture, `size` pixels square: a globe with a probe's echo.
QPixmap ProductPicture(int size);
// The program icon at the usual sizes.
QIcon ProgramIcon();

#endif  // QUORVEL_APP_COMMON_ARTWORK_H_
