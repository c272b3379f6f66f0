// TRouteForm: the page behind the "Ping/Route" tab, which pings a host,
// traces the route to it and looks names and addresses up.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_ROUTE_ROUTE_FORM_H_
#define QUORVEL_APP_ROUTE_ROUTE_FORM_H_

#include <QWidget>

class TRouteForm : public QWidget {
  Q_OBJECT

 public:
  explicit TRouteForm(QWidget* parent = nullptr);
};

#endif  // QUORVEL_APP_ROUTE_ROUTE_FORM_H_
