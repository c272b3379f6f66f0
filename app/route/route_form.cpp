#include "route_form.h"

TRouteForm::TRouteForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RouteForm"));
  setWindowTitle(QStringLiteral("Trace Route"));
  resize(781, 413);
}
