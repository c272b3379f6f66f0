/*
 * Centres a window on its screen's free area, falling back to the primary screen, or leaves it
 * where it is when neither exists.
 */
#include "common/screen_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) window->move(screen->availableGeometry().center() - window->rect().center());
}
