// The program as a screen reader and a keyboard user meet it: the
// accessibility tree (names, roles, the status panels' texts and their
// announcements during a simulated series), the Tab order of each page and
// dialog, pasting into the number fields, the help window beside a modal
// dialog, and where the dialogs open.
#include <QtTest>
#include <QtWidgets>
#include <memory>

#include "binding/engine_binding.h"
#include "common/help_window.h"
#include "common/presenter_testing.h"
#include "monitor/insert_url_dlg.h"
#include "monitor/probe_schedule.h"
#include "services/engine_events.h"
#include "shell/accessible_tree_testing.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/status_line.h"

using accessible_testing::Element;
using accessible_testing::RoleName;
using accessible_testing::TreeText;
using accessible_testing::Walk;

namespace {

// Returns the accessible Name of each of the StatusLine's kPanelCount children, in order. If a
// child is not StaticText, it returns a single item naming that panel instead, so a QCOMPARE
// against the expected texts fails and shows which panel was wrong.
QStringList PanelReads(QWidget* window) {
  QStringList reads;
  QAccessibleInterface* bar = Element(window, QStringLiteral("StatusLine"));
  for (int panel = 0; panel < StatusLine::kPanelCount; ++panel) {
    QAccessibleInterface* element = bar->child(panel);
    if (element->role() != QAccessible::StaticText) return {QStringLiteral("panel %1 is no text").arg(panel)};
    reads << element->text(QAccessible::Name);
  }
  return reads;
}

// With QUORVEL_SCREENSHOTS naming a folder, saves the whole screen (or only
// `widget`, in device pixels) there as `name`.png, for looking at the
// program under a virtual display.
void Snap(const char* name, QWidget* widget = nullptr) {
  const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QTest::qWait(200);
  const QPixmap picture = widget != nullptr ? widget->grab() : QGuiApplication::primaryScreen()->grabWindow(0);
  picture.save(folder + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// The object names of the controls Tab visits from `first`, until it comes
// back to it (at most 40).
QStringList TabWalk(QWidget* first, Qt::Key key) {
  QStringList names;
  first->setFocus(Qt::TabFocusReason);
  QWidget* at = first;
  // The cap of 40 ends the walk when Tab cycles without ever coming back to `first`.
  for (int i = 0; i < 40; ++i) {
    // A widget without an object name is listed by its class name, so it still shows up in the
    // compared order.
    names << (at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : at->objectName());
    QTest::keyClick(at, key);
    // The focus is read from the window after each key. The walk stops when the focus is lost or
    // has come back to `first`, so `first` is listed only once.
    at = first->window()->focusWidget();
    if (at == nullptr || at == first) break;
  }
  return names;
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh temporary folder for the settings file, a fresh RecordingPresenter,
  // whose dialog_script and messages the tests use, and a fresh Program whose main window is shown
  // and exposed.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    presenter_ = std::make_unique<RecordingPresenter>();
    program_ = std::make_unique<Program>(SettingsFile(dir_->filePath(QStringLiteral("quorvel.ini"))));
    engine::fake_probes();
    main_ = program_->MainWindow();
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_));
    // Active in the program's own view also where no window manager runs.
    QApplication::setActiveWindow(main_);
  }
  // Destroys the objects in the reverse order of init: the program first, the temporary folder
  // last.
  void cleanup() {
    program_.reset();
    presenter_.reset();
    dir_.reset();
  }

  void statusPanelsAreReadDuringASeries() {
    // Before anything happens, all three panels read empty.
    QCOMPARE(PanelReads(main_), (QStringList{QString(), QString(), QString()}));
    Notebook()->setCurrentIndex(1);
    // A status tip event sent to the export button puts its tip into panel 0, as hovering would.
    QStatusTipEvent tip(Find("butExportData")->statusTip());
    QApplication::sendEvent(Find("butExportData"), &tip);
    QCOMPARE(PanelReads(main_).value(0), QStringLiteral("Export Monitoring Data"));

    AddSite(QStringLiteral("alpha.test"));
    // Each panel's reads after every engine message, each change once.
    QStringList progress, activity;
    bool finished = false;
    // After each engine message, the handler appends panel 1 and panel 2 to their lists only when
    // the text has changed, so each list holds every distinct step once. It sets finished at
    // kAutoProbesFinished.
    connect(main_->Events(), &EngineEvents::MessageHandled, this, [&](quint32 message) {
      finished |= message == EngineEvents::kAutoProbesFinished;
      const QStringList reads = PanelReads(main_);
      if (progress.isEmpty() || progress.last() != reads.value(1)) progress << reads.value(1);
      if (activity.isEmpty() || activity.last() != reads.value(2)) activity << reads.value(2);
      const QByteArray dump_path = qgetenv("QUORVEL_ACCESSIBLE_TREE");
      QFile dump(QString::fromLocal8Bit(dump_path));
      // The tree is dumped only at the first kRecievingResponses and only when
      // QUORVEL_ACCESSIBLE_TREE names a file that does not exist yet. Once written, the file
      // exists, so later messages skip the dump.
      if (message == EngineEvents::kRecievingResponses && !dump_path.isEmpty() && !dump.exists() &&
          dump.open(QIODevice::WriteOnly)) {
        dump.write(TreeText(main_).toUtf8());
        Snap("series");
        Snap("status", main_->StatusBar());
      }
    });
    // Answers the schedule dialog that Go opens with two iterations.
    presenter_->dialog_script = [](QDialog& dialog) {
      dialog.findChild<QLineEdit*>(QStringLiteral("edtIterations"))->setText(QStringLiteral("2"));
      dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    };
    qobject_cast<QAbstractButton*>(Find("butGo"))->click();
    // Polls while processing events for up to 60 seconds, so the simulated series runs in the
    // meantime.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);

    // With two iterations the counter reads "Test 3/2 Waiting" once the second test has ended,
    // then the panel clears.
    QCOMPARE(progress,
             (QStringList{"Test 1/2", "Test 1/2 Busy", "Test 2/2 Waiting", "Test 2/2 Busy", "Test 3/2 Waiting", ""}));
    // The owner-drawn panel reads the activity it draws.
    const QString url = main_->CurrentUrl();
    QVERIFY(!url.isEmpty());
    const QStringList one_probe = {"Begining Probes",
                                   "Pinging site " + url,
                                   "    Resolving " + url,
                                   "    Connecting to " + url,
                                   "    Recieving Response from " + url,
                                   ""};
    // The list starts with the panel's empty text, then holds one probe's five steps and a
    // clearing for each of the two iterations.
    QCOMPARE(activity, QStringList{""} + one_probe + one_probe);
    // After the series the tip stays in panel 0, while the progress and activity panels are empty
    // again.
    QCOMPARE(PanelReads(main_), (QStringList{"Export Monitoring Data", "", ""}));

    // The chart of the series, its last point's readouts shown by the keyboard.
    QWidget* surface = Find("GraphSurface");
    surface->setFocus();
    QTest::keyClick(surface, Qt::Key_End);
    QVERIFY(!Find("XAxis")->isHidden());
    Snap("chart", Find("ChartPanel"));
  }

  // Each row gives the window (the route or monitor page, or the insert or schedule dialog), the
  // control's object name, the expected role as RoleName spells it, and the expected accessible
  // name.
  void everyControlHasANameAndRole_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    const auto row = [](const char* window, const char* control, const char* role, const char* name) {
      QTest::addRow("%s %s", window, control) << window << control << role << name;
    };
    row("route", "URL", "EditableText", "Domain Name");
    row("route", "IP", "EditableText", "IP");
    row("route", "butGetIPAddress", "Button", "Look the address of the domain name up");
    row("route", "NumberOfIterations", "EditableText", "iteration(s)");
    row("route", "BitBtn1", "Button", "Go");
    row("route", "chkResolveIpName", "CheckBox", "Resolve IP Names (slower)");
    row("route", "chkStopAfter", "CheckBox", "Stop after");
    row("route", "BitBtn2", "Button", "Go");
    row("route", "RouteGrid", "Table", "Results");
    row("monitor", "butGo", "Button", "Go");
    row("monitor", "butNewUrl", "Button", "Add");
    row("monitor", "SpeedButton6", "Button", "Help Contents");
    row("monitor", "URLTree", "Tree", "Monitored Sites");
    row("monitor", "URLGrid", "Table", "Records of the selected site");
    row("monitor", "ChartType", "ComboBox", "Ping");
    row("monitor", "butPrintChart", "Button", "Print...");
    row("monitor", "GraphSurface", "Client", "Chart");
    row("insert", "URL", "EditableText", "URL of the site to monitor, after http://");
    row("insert", "HelpBtn", "Button", "Help");
    row("schedule", "edtIterations", "EditableText", "Times to test each site");
    row("schedule", "edtMinutes", "EditableText", "Minutes to wait between tests");
    row("schedule", "OKBtn", "Button", "Begin");
  }

  void everyControlHasANameAndRole() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, role);
    QFETCH(QString, name);
    QWidget* top = Window(window);
    QAccessibleInterface* element = Element(top, control);
    QVERIFY(element != nullptr);
    QCOMPARE(RoleName(element->role()), role);
    QCOMPARE(element->text(QAccessible::Name), name);
    // Every control that takes the focus there has a name to say.
    QStringList unnamed;
    // Beyond the named control, walks the whole visible tree and collects each focusable element
    // that has a blank name as objectName/role. Elements without an object are skipped.
    Walk(QAccessible::queryAccessibleInterface(top), [&](QAccessibleInterface* e, int) {
      if (e->state().focusable && e->text(QAccessible::Name).trimmed().isEmpty() && e->object() != nullptr)
        unnamed << e->object()->objectName() + QLatin1Char('/') + RoleName(e->role());
    });
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(' '))));
    // Window() showed the dialog, so the dialog is hidden again and the next row starts without it
    // open. The pages need no hiding.
    if (window != QLatin1String("route") && window != QLatin1String("monitor")) static_cast<QDialog*>(top)->hide();
  }

  void labelsAreTiedToTheirFields() {
    QWidget* route = Window(QStringLiteral("route"));
    // Each route field must have at least one Label relation whose element is static text. The
    // field's name becomes the failure message.
    for (const char* field : {"URL", "IP", "NumberOfIterations", "edtMaxNumberOfHops"}) {
      const auto labels = Element(route, QLatin1String(field))->relations(QAccessible::Label);
      QVERIFY2(std::any_of(labels.begin(), labels.end(),
                           [](const auto& label) { return label.first->role() == QAccessible::StaticText; }),
               field);
    }
    QVERIFY(!Element(Window(QStringLiteral("schedule")), QStringLiteral("edtMinutes"))
                 ->relations(QAccessible::Label)
                 .isEmpty());
    QVERIFY(!Element(Window(QStringLiteral("monitor")), QStringLiteral("ChartType"))
                 ->relations(QAccessible::Label)
                 .isEmpty());
    // Window() showed the schedule dialog, so it is hidden here.
    ProbeSchedule->hide();
  }

  void tabReachesEveryControlInReadingOrder_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("route page")
        << "route"
        << QStringList{
               "qt_tabwidget_tabbar", "URL",          "IP",      "butGetIPAddress", "NumberOfIterations", "BitBtn1",
               "chkResolveIpName",    "chkStopAfter", "BitBtn2", "RouteGrid"};
    // The second qt_tabwidget_tabbar is the bar of a tab widget inside the monitor page, since Qt
    // gives each QTabWidget's bar that object name.
    QTest::newRow("monitor page, chart") << "monitor"
                                         << QStringList{"qt_tabwidget_tabbar", "butNewUrl",     "butOpenData",
                                                        "SpeedButton6",        "URLTree",       "qt_tabwidget_tabbar",
                                                        "ChartType",           "butPrintChart", "GraphSurface"};
    QTest::newRow("insert url") << "insert" << QStringList{"URL", "OKBtn", "CancelBtn", "HelpBtn"};
    QTest::newRow("schedule") << "schedule" << QStringList{"edtIterations", "edtMinutes", "OKBtn", "CancelBtn"};
  }

  void tabReachesEveryControlInReadingOrder() {
    QFETCH(QString, window);
    QFETCH(QStringList, order);
    QWidget* top = Window(window);
    // Activates the window so that the key clicks move its focus.
    QApplication::setActiveWindow(top->window());
    // The pages start at the notebook's tab bar, and the dialogs at their first listed control.
    QWidget* first = window == QLatin1String("route") || window == QLatin1String("monitor")
                         ? Notebook()->tabBar()
                         : top->findChild<QWidget*>(order.first());
    QCOMPARE(TabWalk(first, Qt::Key_Tab), order);
    Snap(qPrintable(window));
    QStringList back = order;
    // Backtab from the same `first` visits the rest in reverse. For A, B, C, D the expected order
    // is A, D, C, B.
    std::reverse(back.begin() + 1, back.end());
    QCOMPARE(TabWalk(first, Qt::Key_Backtab), back);
    if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->hide();
  }

  // after is the field's text once the paste is done, and messages is how many messages the
  // presenter recorded.
  void pastingFollowsTheKeyRules_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("messages");
    // The minutes field at "0" turns into "1" on the first character, which
    // is lost, as when typed.
    QTest::newRow("minutes at 0") << "edtMinutes"
                                  << "0"
                                  << "25" << false << "15" << 0;
    // Non-digits are dropped: "1" with "a2b" pasted becomes "12".
    QTest::newRow("minutes letters") << "edtMinutes"
                                     << "1"
                                     << "a2b" << false << "12" << 0;
    QTest::newRow("minutes through the menu") << "edtMinutes"
                                              << "3"
                                              << "x4" << true << "34" << 0;
    // Pasting into an empty minutes field changes nothing and records one message.
    QTest::newRow("minutes empty") << "edtMinutes"
                                   << ""
                                   << "7" << false << "" << 1;
    QTest::newRow("iterations") << "NumberOfIterations"
                                << "1"
                                << "2x3\n"
                                << false << "123" << 0;
    // The field keeps at most four digits: "1" with "23456" pasted becomes "1234".
    QTest::newRow("iterations up to four") << "NumberOfIterations"
                                           << "1"
                                           << "23456" << false << "1234" << 0;
    QTest::newRow("iterations through the menu") << "NumberOfIterations"
                                                 << ""
                                                 << "-9 9" << true << "99" << 0;
  }

  void pastingFollowsTheKeyRules() {
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(bool, menu);
    QFETCH(QString, after);
    QFETCH(int, messages);
    QWidget* top = Window(field == QLatin1String("edtMinutes") ? QStringLiteral("schedule") : QStringLiteral("route"));
    auto* edit = top->findChild<QLineEdit*>(field);
    // QLineEdit::setText leaves the cursor at the end, so the paste appends to `before`.
    edit->setText(before);
    edit->setFocus();
    QGuiApplication::clipboard()->setText(pasted);
    // The menu path sends a context-menu event, then finds the visible top-level "FieldMenu" and
    // triggers its paste action. The test expects the same filtering through the menu as through
    // Ctrl+V.
    if (menu) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
      QApplication::sendEvent(edit, &event);
      QMenu* field_menu = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("FieldMenu") && widget->isVisible())
          field_menu = qobject_cast<QMenu*>(widget);
      QVERIFY(field_menu != nullptr);
      field_menu->findChild<QAction*>(QStringLiteral("edit-paste"))->trigger();
      field_menu->close();
    } else {
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), after);
    QCOMPARE(presenter_->messages.size(), messages);
    if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->hide();
  }

  void helpWindowTakesClicksWhileInsertUrlIsOpen() {
    Notebook()->setCurrentIndex(1);
    QUrl after_back;
    bool main_blocked = false;
    // The script runs while the insert dialog is modal. It opens the help window, changes the help
    // page, clicks Back through the window system, and then tries a click on the blocked main
    // window.
    presenter_->dialog_script = [&](QDialog& dialog) {
      QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("HelpBtn")), Qt::LeftButton);
      THelpWindow* help = HelpWindow();
      QVERIFY(help != nullptr && help->isVisible());
      help->Browser()->setSource(QUrl(QStringLiteral("qrc:/help/monitoring.html")));
      ClickThroughItsWindow(help->findChild<QWidget*>(QStringLiteral("butBack")));
      after_back = help->Browser()->source();
      // The main window itself is blocked while the dialog is open.
      QSignalSpy clicked(qobject_cast<QAbstractButton*>(Find("butOpenData")), &QAbstractButton::clicked);
      ClickThroughItsWindow(Find("butOpenData"));
      main_blocked = clicked.isEmpty();
      // Rejecting the dialog ends the modal run, so the click on butNewUrl returns.
      dialog.reject();
    };
    qobject_cast<QAbstractButton*>(Find("butNewUrl"))->click();
    // Back from the monitoring page leads to index.html, which the help window therefore showed
    // first.
    QCOMPARE(after_back, QUrl(QStringLiteral("qrc:/help/index.html")));
    QVERIFY(main_blocked);
    // Closes the help window the dialog's Help button opened.
    HelpWindow()->close();
  }

  void dialogsOpenCentredOnTheScreen() {
    const QPoint centre = main_->screen()->availableGeometry().center();
    // Within the window frame's few pixels.
    QVERIFY((main_->frameGeometry().center() - centre).manhattanLength() <= 4);
    // Each dialog is run modally through the presenter. The script records its frame centre while
    // it is shown and compares it with the same screen centre, naming the dialog on failure.
    for (QDialog* dialog : {static_cast<QDialog*>(InsertUrlDlg), static_cast<QDialog*>(ProbeSchedule)}) {
      QPoint at;
      presenter_->dialog_script = [&](QDialog& shown) { at = shown.frameGeometry().center(); };
      presenter_->RunModal(*dialog);
      QVERIFY2((at - centre).manhattanLength() <= 4, qPrintable(dialog->objectName()));
    }
  }

 private:
  // A click as the window system delivers it, which a modal dialog can
  // block (a click sent to the widget itself would pass any modality).
  static void ClickThroughItsWindow(QWidget* control) {
    QWidget* top = control->window();
    // The point is mapped into the top window's coordinates, because the click goes to its
    // QWindow, not to the control.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, control->mapTo(top, control->rect().center()));
  }
  QTabWidget* Notebook() const { return main_->findChild<QTabWidget*>(QStringLiteral("TabbedNotebook1")); }
  QWidget* Find(const char* name) const { return main_->findChild<QWidget*>(QLatin1String(name)); }
  void AddSite(const QString& url) {
    // Fills the URL and presses OK in the insert dialog. The script is cleared afterwards, so
    // later dialogs are not answered by it.
    presenter_->dialog_script = [url](QDialog& dialog) {
      dialog.findChild<QLineEdit*>(QStringLiteral("URL"))->setText(url);
      dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    };
    qobject_cast<QAbstractButton*>(Find("butNewUrl"))->click();
    presenter_->dialog_script = nullptr;
  }
  // The main window on the named page, or the named dialog shown.
  QWidget* Window(const QString& name) {
    if (name == QLatin1String("route") || name == QLatin1String("monitor")) {
      // Page 0 of the notebook is the route page, page 1 the monitor page.
      Notebook()->setCurrentIndex(name == QLatin1String("route") ? 0 : 1);
      return main_;
    }
    QDialog* dialog =
        name == QLatin1String("insert") ? static_cast<QDialog*>(InsertUrlDlg) : static_cast<QDialog*>(ProbeSchedule);
    // The dialog is shown and activated so that its elements are visible to the walk and the keys
    // reach it. The callers hide it again.
    dialog->show();
    dialog->activateWindow();
    return dialog;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<RecordingPresenter> presenter_;
  std::unique_ptr<Program> program_;
  TMainForm* main_ = nullptr;
};

// Creates the application and runs every private slot of AccessibilityTest as a test, with init
// and cleanup around each.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
