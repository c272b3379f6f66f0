// quorvel_screenshots: the screenshots of the program's two pages that the
// AppStream metainfo lists, taken from the program's own main window as a
// user sees it on an X display (scripts/screenshots runs it under Xvfb).
//
//   quorvel_screenshots OUT_DIR DATA_FILE HOST
//
// The window is made as the program makes it, its settings file naming
// DATA_FILE, which the Monitor page opens as at a user's next start. The
// Ping/Route page traces the route to HOST; the Monitor page charts the ping
// times of DATA_FILE's first site. Writes OUT_DIR/ping-route.png and
// OUT_DIR/monitor.png; exits 1 with a message when a step fails.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>

#include "common/artwork.h"
#include "monitor/monitoring_form.h"
#include "route/route_form.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/settings_file.h"

namespace {

int Fail(const QString &message) {
  std::fprintf(stderr, "quorvel_screenshots: %s\n", qPrintable(message));
  return 1;
}

template <typename T>
T *Control(const QWidget *window, const char *name) {
  return window->findChild<T *>(QLatin1String(name));
}

// The window as the X server shows it, once everything pending is painted.
bool Shoot(QWidget *window, const QString &path) {
  QTest::qWait(300);
  return window->screen()->grabWindow(window->winId()).save(path, "PNG");
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() != 4) return Fail(QStringLiteral("usage: quorvel_screenshots OUT_DIR DATA_FILE HOST"));
  const QString out = arguments[1];
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
  QApplication::setWindowIcon(ProgramIcon());

  QTemporaryDir folder;
  const SettingsFile settings(folder.filePath(QStringLiteral("quorvel.ini")));
  QString error;
  if (!settings.Write(QStringLiteral("Vantor Quorvel"), QStringLiteral("data file"), arguments[2], &error))
    return Fail(error);

  Program program(settings);
  TMainForm *window = program.MainWindow();
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return Fail(QStringLiteral("the main window was never shown"));

  TRouteForm *route = window->RoutePage();
  Control<QLineEdit>(route, "URL")->setText(arguments[3]);
  Control<QPushButton>(route, "BitBtn2")->click();  // returns once the route is traced
  if (!Shoot(window, out + QStringLiteral("/ping-route.png")))
    return Fail(QStringLiteral("cannot write ping-route.png"));

  Control<QTabWidget>(window, "TabbedNotebook1")->setCurrentIndex(1);
  auto *sites = Control<QTreeWidget>(window->MonitoringPage(), "URLTree");
  if (sites->topLevelItemCount() == 0)
    return Fail(QStringLiteral("the Monitor page opened no site of ") + arguments[2]);
  sites->setCurrentItem(sites->topLevelItem(0));
  Control<QTabWidget>(window->MonitoringPage(), "tabView")->setCurrentIndex(1);  // the chart
  if (!Shoot(window, out + QStringLiteral("/monitor.png"))) return Fail(QStringLiteral("cannot write monitor.png"));

  program.End();
  return 0;
}
