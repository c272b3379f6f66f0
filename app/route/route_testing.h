// What the route page's tests share: the program's main window built the way
// main.cpp builds it (a recording presenter installed first, the settings file
// in a temporary folder, the dialogs beside it), and readers of the grid.
#ifndef QUORVEL_APP_ROUTE_ROUTE_TESTING_H_
#define QUORVEL_APP_ROUTE_ROUTE_TESTING_H_

#include <QGuiApplication>
#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "binding/engine_binding.h"
#include "common/presenter_testing.h"
#include "route/route_form.h"
#include "shell/main_form.h"
#include "shell/program.h"

namespace route_testing {

// The whole program window, shown, with the engine started. Destroyed the
// way main.cpp ends: engine finalized first, then the windows.
class ProgramWindow {
 public:
  ProgramWindow() : program_(std::make_unique<Program>(SettingsFile(folder_.filePath(QStringLiteral("quorvel.ini"))))) {
    program_->MainWindow()->show();
    window_exposed_ = QTest::qWaitForWindowExposed(program_->MainWindow());
  }

  bool exposed() const { return window_exposed_; }
  TRouteForm* page() const { return program_->MainWindow()->RoutePage(); }
  RecordingPresenter& presenter() { return presenter_; }

  template <typename T>
  T* control(const char* name) const {
    return page()->findChild<T*>(QLatin1String(name));
  }
  QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }
  QTableWidget* grid() const { return control<QTableWidget>("RouteGrid"); }

 private:
  RecordingPresenter presenter_;
  QTemporaryDir folder_;
  std::unique_ptr<Program> program_;
  bool window_exposed_ = false;
};

// The four texts of grid row `row`; row 0 is the header row.
inline QStringList GridRow(const QTableWidget* grid, int row) {
  QStringList cells;
  for (int column = 0; column < 4; ++column) {
    const QTableWidgetItem* item = row == 0 ? grid->horizontalHeaderItem(column) : grid->item(row - 1, column);
    cells << (item != nullptr ? item->text() : QString());
  }
  return cells;
}

// The data rows from row 1 down to the last one holding any text.
inline QList<QStringList> FilledRows(const QTableWidget* grid) {
  QList<QStringList> rows;
  int last = 0;
  for (int row = 1; row <= grid->rowCount(); ++row) {
    rows << GridRow(grid, row);
    if (!rows.last().join(QString()).isEmpty()) last = row;
  }
  return rows.mid(0, last);
}

// Whether the hourglass (or any other pointer of the program's) is still set.
inline bool PointerOverridden() { return QGuiApplication::overrideCursor() != nullptr; }

}  // namespace route_testing

#endif  // QUORVEL_APP_ROUTE_ROUTE_TESTING_H_
