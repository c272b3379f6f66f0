// The ping and route page on a scripted network: the engine loads the fake
// ICMP service that this test links, so the network scripted here is the one
// the engine's pings and routes meet. Hop names are looked up, so the test
// runs in a private network namespace.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "fake_icmp.h"
#include "postbox.h"
#include "route/route_testing.h"
#include "services/engine_events.h"

using route_testing::FilledRows;
using route_testing::GridRow;
using route_testing::PointerOverridden;
using Rows = QList<QStringList>;

// Lets a scripted Network be a column of the data-driven tests below.
Q_DECLARE_METATYPE(fake_icmp::Network)

namespace {

// The test's hosts are addresses, so no name is ever sent to a resolver.
const QString kHost = QStringLiteral("127.0.0.1");
// The server name every hop shows when names are not resolved, as the route rows expect.
const QString kHop = QStringLiteral("Not Resolved");

// The fourth cell defaults to empty, so a ping row of three texts compares equal with a grid row
// of four cells.
QStringList Row(const QString& a, const QString& b, const QString& c, const QString& d = QString()) {
  return {a, b, c, d};
}

// Watches a widget's paint events and notes what `describe` says at each.
class PaintLog : public QObject {
 public:
  // A note is taken as each paint event reaches the widget, before it paints, so describe_ sees
  // the state about to be drawn.
  PaintLog(QWidget* widget, std::function<QString()> describe) : describe_(std::move(describe)) {
    widget->installEventFilter(this);
  }
  QStringList seen;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) seen << describe_();
    // False lets every paint go on, so watching changes nothing on screen.
    return false;
  }

 private:
  std::function<QString()> describe_;
};

}  // namespace

class RouteFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startsWithTheControlsOfThePage();
  void pingListsEachIterationAndTheAverages_data();
  void pingListsEachIterationAndTheAverages();
  void secondPingLeavesNoRowOfTheFirst();
  void longPingGrowsTheGridToHoldEveryRow();
  void traceRouteListsTheHops_data();
  void traceRouteListsTheHops();
  void iterationBoxTakesOnlyDigitsBackspaceAndEnter();
  void clickingIntoAnAddressBoxEmptiesTheOtherAndSwapsTheLookups();
  void stopAfterEnablesTheHopBox();
  void pastedLettersGiveTheInvalidIntegerMessage_data();
  void pastedLettersGiveTheInvalidIntegerMessage();
  void windowPaintsButTakesNoInputWhileTheEngineWorks();
  void engineMessagesWaitForTheLastHoldToBeReleased();

 private:
  // Controls are found through the window by the object names the page gives them in its
  // constructor.
  QLineEdit* edit(const char* name) const { return window_->edit(name); }
  template <typename T>
  T* control(const char* name) const {
    return window_->control<T>(name);
  }
  // QTest clicks the middle of the widget, so for URL and IP the release falls inside the box, as
  // the page's click check needs.
  void click(const char* name) { QTest::mouseClick(control<QWidget>(name), Qt::LeftButton); }

  std::unique_ptr<route_testing::ProgramWindow> window_;
};

// Set once, before init builds the first window, so the engine meets the fake service from the
// start.
void RouteFormTest::initTestCase() { qputenv("SONDEX_ICMP_SERVICE", FAKE_ICMP_SERVICE); }

void RouteFormTest::init() {
  // Each test starts on the default network. It answers each ping in 7 ms after 2 hops and routes
  // in one 7 ms hop, as the rows below expect.
  fake_icmp::script(fake_icmp::Network{});
  window_ = std::make_unique<route_testing::ProgramWindow>();
  QVERIFY(window_->exposed());
  // Replaces the page's localhost with kHost before any test acts.
  edit("URL")->setText(kHost);
}

// Destroying the window after each test lets the next one start on a fresh page.
void RouteFormTest::cleanup() { window_.reset(); }

void RouteFormTest::startsWithTheControlsOfThePage() {
  // init already replaced the URL text, so a fresh window is built to see the page's own starting
  // texts.
  window_.reset();
  window_ = std::make_unique<route_testing::ProgramWindow>();
  TRouteForm* page = window_->page();
  QCOMPARE(page->size(), QSize(781, 413));
  QCOMPARE(page->windowTitle(), QStringLiteral("Trace Route"));

  QCOMPARE(edit("URL")->text(), QStringLiteral("localhost"));
  QCOMPARE(edit("IP")->text(), QString());
  QCOMPARE(edit("NumberOfIterations")->text(), QStringLiteral("1"));
  QCOMPARE(edit("NumberOfIterations")->maxLength(), 4);
  QCOMPARE(edit("edtMaxNumberOfHops")->text(), QStringLiteral("1"));
  QCOMPARE(edit("edtMaxNumberOfHops")->maxLength(), 4);
  QVERIFY(!edit("edtMaxNumberOfHops")->isEnabled());

  auto* get_ip = control<QToolButton>("butGetIPAddress");
  auto* get_name = control<QToolButton>("butGetDomainName");
  QCOMPARE(get_ip->size(), QSize(25, 25));
  QCOMPARE(get_name->geometry(), get_ip->geometry());
  QVERIFY(get_ip->isVisible() && get_ip->isEnabled());
  QVERIFY(!get_name->isVisible() && !get_name->isEnabled());

  QCOMPARE(control<QPushButton>("BitBtn1")->text(), QStringLiteral("Go"));
  QCOMPARE(control<QPushButton>("BitBtn2")->text(), QStringLiteral("Go"));
  auto* resolve = control<QCheckBox>("chkResolveIpName");
  auto* stop = control<QCheckBox>("chkStopAfter");
  QCOMPARE(resolve->text(), QStringLiteral("Resolve IP Names (slower)"));
  QCOMPARE(stop->text(), QStringLiteral("Stop after"));
  QVERIFY(!resolve->isChecked() && !stop->isChecked());

  QStringList titles;
  // findChildren gives the groups in creation order, so the titles come from top to bottom.
  for (const QGroupBox* group : page->findChildren<QGroupBox*>()) titles << group->title();
  QCOMPARE(titles, QStringList({"Enter Address", "Ping", "Trace Route"}));
  QStringList labels;
  for (const QLabel* label : page->findChildren<QLabel*>()) labels << label->text();
  for (const char* text : {"Domain Name", "IP", "lookup", "iteration(s)", "hop(s)"})
    QVERIFY2(labels.contains(QLatin1String(text)), text);
  // Each of these controls must sit in the same group as the control it goes with.
  QVERIFY(get_ip->parentWidget() == edit("URL")->parentWidget());
  QVERIFY(edit("NumberOfIterations")->parentWidget() == control<QWidget>("BitBtn1")->parentWidget());
  QVERIFY(stop->parentWidget() == control<QWidget>("BitBtn2")->parentWidget());

  QTableWidget* grid = window_->grid();
  QCOMPARE(grid->columnCount(), 4);
  QCOMPARE(grid->rowCount(), TRouteForm::kDataRows);
  QCOMPARE(FilledRows(grid), Rows());
  QCOMPARE(QList<int>({grid->columnWidth(0), grid->columnWidth(1), grid->columnWidth(2), grid->columnWidth(3)}),
           QList<int>({104, 75, 221, 117}));
  QVERIFY(grid->horizontalHeader()->isVisible());
  QVERIFY(!grid->verticalHeader()->isVisible());
  QVERIFY(grid->font().bold());
  QVERIFY(grid->showGrid());
  QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  QCOMPARE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // ScrollBarAlwaysOn passes this check; only Off would fail it.
  QVERIFY(grid->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
  QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void RouteFormTest::pingListsEachIterationAndTheAverages_data() {
  QTest::addColumn<fake_icmp::Network>("network");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("iterations");
  QTest::addColumn<Rows>("rows");
  QTest::addColumn<QStringList>("box_shows");  // the iteration box, change by change

  const QStringList dashes = Row(QString(), "------", "------");
  // 40, 41 and 44 sum to 125, and 125 / 3 is about 41.67, shown as 42. The box reads 2, 1 and 0,
  // then 3 again.
  QTest::newRow("three answered") << fake_icmp::Network{.destination_ttl = 12, .round_trips = {40, 41, 44}} << kHost
                                  << "3"
                                  << Rows{Row("1", "40", "12"), Row("2", "41", "12"), Row("3", "44", "12"), dashes,
                                          Row("Average", "42", "12")}
                                  << QStringList{"2", "1", "0", "3"};
  // A failed iteration still counts in the averages: (45 + 0) / 2 = 22.5 is shown as 22, and the
  // hops (12 + 0) / 2 give 6.
  QTest::newRow("second of two failed")
      << fake_icmp::Network{.destination_ttl = 12, .round_trips = {45}, .failing_opens = {2}} << kHost << "2"
      << Rows{Row("1", "45", "12"), Row("2", "Failed", "Failed"), dashes, Row("Average", "22", "6")}
      << QStringList{"1", "0", "2"};
  QTest::newRow("every iteration failed")
      << fake_icmp::Network{.failing_opens = {1, 2}} << kHost << "2"
      << Rows{Row("1", "Failed", "Failed"), Row("2", "Failed", "Failed"), dashes, Row("Average", "0", "0")}
      << QStringList{"1", "0", "2"};
  // A host text the engine refuses fails its one iteration without raising any message.
  QTest::newRow("host text refused") << fake_icmp::Network{} << "example.com/http"
                                     << "1" << Rows{Row("1", "Failed", "Failed"), dashes, Row("Average", "0", "0")}
                                     << QStringList{"0", "1"};
  // These two rows pin how a half is rounded: 42.5 gives 42 and 43.5 gives 44, each to the even
  // neighbour.
  QTest::newRow("half rounds down to even")
      << fake_icmp::Network{.destination_ttl = 3, .round_trips = {40, 45}} << kHost << "2"
      << Rows{Row("1", "40", "3"), Row("2", "45", "3"), dashes, Row("Average", "42", "3")}
      << QStringList{"1", "0", "2"};
  QTest::newRow("half rounds up to even")
      << fake_icmp::Network{.destination_ttl = 3, .round_trips = {41, 46}} << kHost << "2"
      << Rows{Row("1", "41", "3"), Row("2", "46", "3"), dashes, Row("Average", "44", "3")}
      << QStringList{"1", "0", "2"};
  // A destination that never answers reports -1 ms but still its hop count, and the averages carry
  // both.
  QTest::newRow("silent destination") << fake_icmp::Network{.destination_ttl = 4, .destination_silent = true} << kHost
                                      << "1" << Rows{Row("1", "-1", "4"), dashes, Row("Average", "-1", "4")}
                                      << QStringList{"0", "1"};
  // textChanged fires only on a change. The empty box becomes 1, counts down to 0 and is set back
  // to 1.
  QTest::newRow("empty box runs one") << fake_icmp::Network{} << kHost << ""
                                      << Rows{Row("1", "7", "2"), dashes, Row("Average", "7", "2")}
                                      << QStringList{"1", "0", "1"};
  QTest::newRow("zero runs one") << fake_icmp::Network{} << kHost << "0"
                                 << Rows{Row("1", "7", "2"), dashes, Row("Average", "7", "2")}
                                 << QStringList{"1", "0", "1"};
  // -2 skips the loop, and setting the box back to -2 changes nothing, so no text is seen at all.
  QTest::newRow("negative runs none") << fake_icmp::Network{} << kHost << "-2" << Rows{} << QStringList{};
}

void RouteFormTest::pingListsEachIterationAndTheAverages() {
  QFETCH(fake_icmp::Network, network);
  QFETCH(QString, host);
  QFETCH(QString, iterations);
  QFETCH(Rows, rows);
  QFETCH(QStringList, box_shows);
  fake_icmp::script(network);
  edit("URL")->setText(host);
  edit("NumberOfIterations")->setText(iterations);
  QStringList shown;
  // Every text the box takes during the click is collected, the count-down and the restore
  // included.
  connect(edit("NumberOfIterations"), &QLineEdit::textChanged, this, [&](const QString& text) { shown << text; });

  click("BitBtn1");

  QCOMPARE(GridRow(window_->grid(), 0), Row("Iteration", "Time (ms)", "Number of Hops"));
  QCOMPARE(FilledRows(window_->grid()), rows);
  QCOMPARE(shown, box_shows);
  // No message box was raised, and the wait left the pointer as it found it.
  QCOMPARE(window_->presenter().messages.size(), 0);
  QVERIFY(!PointerOverridden());
}

void RouteFormTest::secondPingLeavesNoRowOfTheFirst() {
  // The script holds seven round trips. The first click uses five, so the second click's pings
  // meet 60 and 70, which average 65.
  fake_icmp::script(fake_icmp::Network{.destination_ttl = 5, .round_trips = {10, 20, 30, 40, 50, 60, 70}});
  edit("NumberOfIterations")->setText(QStringLiteral("5"));
  click("BitBtn1");
  // Five iterations plus the dashes and the averages.
  QCOMPARE(FilledRows(window_->grid()).size(), 7);

  edit("NumberOfIterations")->setText(QStringLiteral("2"));
  click("BitBtn1");
  QCOMPARE(FilledRows(window_->grid()), Rows({Row("1", "60", "5"), Row("2", "70", "5"),
                                              Row(QString(), "------", "------"), Row("Average", "65", "5")}));
  // Only four rows are filled and the grid is back at its rows at rest, so no row of the first run
  // survives.
  QCOMPARE(window_->grid()->rowCount(), TRouteForm::kDataRows);
}

void RouteFormTest::longPingGrowsTheGridToHoldEveryRow() {
  // 150 is more than the 99 rows at rest, so SetRow must grow the grid.
  edit("NumberOfIterations")->setText(QStringLiteral("150"));
  click("BitBtn1");
  QTableWidget* grid = window_->grid();
  const Rows rows = FilledRows(grid);
  // 150 iterations, then the dashes and the averages, make 152 rows, with the averages at index
  // 151.
  QCOMPARE(rows.size(), 152);
  QCOMPARE(grid->rowCount(), 152);
  QCOMPARE(rows[149], Row("150", "7", "2"));
  QCOMPARE(rows[151], Row("Average", "7", "2"));
  // The last row written was scrolled into view.
  QVERIFY(grid->viewport()->rect().contains(grid->visualItemRect(grid->item(151, 0))));
  // The fake network saw one open per iteration.
  QCOMPARE(fake_icmp::opened_handles(), 150);
  // The count-down ended with the user's count back in the box.
  QCOMPARE(edit("NumberOfIterations")->text(), QStringLiteral("150"));

  // A route afterwards lists on a grid back at its rows at rest.
  click("BitBtn2");
  QCOMPARE(FilledRows(grid), Rows({Row("1", "7", kHop, kHost)}));
  QCOMPARE(grid->rowCount(), TRouteForm::kDataRows);
}

void RouteFormTest::traceRouteListsTheHops_data() {
  QTest::addColumn<fake_icmp::Network>("network");
  QTest::addColumn<QString>("host");
  QTest::addColumn<bool>("resolve");
  QTest::addColumn<QString>("stop_after");  // the hop box with "Stop after" checked; null: unchecked
  QTest::addColumn<Rows>("rows");
  QTest::addColumn<QString>("hop_box_after");

  const fake_icmp::Network eight_hops{.destination_ttl = 9};
  Rows route;
  for (int hop = 1; hop <= 7; ++hop)
    route << Row(QString::number(hop), "7", kHop, QStringLiteral("10.0.0.%1").arg(hop + 1));
  route << Row("8", "7", kHop, kHost);

  QTest::newRow("whole route") << eight_hops << kHost << false << QString() << route << "1";
  QTest::newRow("stop after 3") << eight_hops << kHost << false << "3" << route.mid(0, 3) << "3";
  // An emptied hop box is set to 1 and shows it afterwards. 0 also walks one hop but the box keeps
  // 0. A negative count lists nothing, and a limit past the end lists the whole route.
  QTest::newRow("stop after emptied box") << eight_hops << kHost << false << "" << route.mid(0, 1) << "1";
  QTest::newRow("stop after 0") << eight_hops << kHost << false << "0" << route.mid(0, 1) << "0";
  QTest::newRow("stop after more than the route") << eight_hops << kHost << false << "20" << route << "20";
  QTest::newRow("stop after a negative count") << eight_hops << kHost << false << "-1" << Rows{} << "-1";
  // Row 2 gets no answer, so it shows -1 ms and no address, and the walk goes on to the host.
  QTest::newRow("silent router") << fake_icmp::Network{.destination_ttl = 4, .silent_ttls = {3}} << kHost << false
                                 << QString()
                                 << Rows{Row("1", "7", kHop, "10.0.0.2"), Row("2", "-1", kHop, QString()),
                                         Row("3", "7", kHop, kHost)}
                                 << "1";
  QTest::newRow("names resolved") << fake_icmp::Network{.destination_ttl = 3} << kHost << true << QString()
                                  << Rows{Row("1", "7", "Not Identified", "10.0.0.2"),
                                          Row("2", "7", "localhost", kHost)}
                                  << "1";
  // A failed start and a refused host text both leave the header over an empty grid, with no
  // message.
  QTest::newRow("failed trace") << fake_icmp::Network{.open_fails = true} << kHost << false << QString() << Rows{}
                                << "1";
  QTest::newRow("host text refused") << eight_hops << "example.com/http" << false << QString() << Rows{} << "1";
}

void RouteFormTest::traceRouteListsTheHops() {
  QFETCH(fake_icmp::Network, network);
  QFETCH(QString, host);
  QFETCH(bool, resolve);
  QFETCH(QString, stop_after);
  QFETCH(Rows, rows);
  QFETCH(QString, hop_box_after);
  fake_icmp::script(network);
  edit("URL")->setText(host);
  control<QCheckBox>("chkResolveIpName")->setChecked(resolve);
  // A null stop_after leaves the check box unchecked. An empty string checks it and empties the
  // hop box.
  if (!stop_after.isNull()) {
    click("chkStopAfter");
    edit("edtMaxNumberOfHops")->setText(stop_after);
  }
  // Rows of an earlier ping must not stay.
  edit("NumberOfIterations")->setText(QStringLiteral("12"));
  // This 12-iteration ping fills 14 rows that the route must clear.
  click("BitBtn1");

  click("BitBtn2");

  QCOMPARE(GridRow(window_->grid(), 0), Row("Hop Number", "Time (ms)", "Server Name", "IP Address"));
  QCOMPARE(FilledRows(window_->grid()), rows);
  // The hop box keeps what was typed into it, except an emptied box, which the click set to 1.
  QCOMPARE(edit("edtMaxNumberOfHops")->text(), hop_box_after);
  QCOMPARE(window_->presenter().messages.size(), 0);
  QVERIFY(!PointerOverridden());
}

void RouteFormTest::iterationBoxTakesOnlyDigitsBackspaceAndEnter() {
  QLineEdit* box = edit("NumberOfIterations");
  box->clear();
  box->setFocus();
  QSignalSpy entered(box, &QLineEdit::returnPressed);

  // Only the three digits pass the filter; the letters, the minus sign, the space and the dot are
  // swallowed.
  QTest::keyClicks(box, QStringLiteral("a1-B2 .x3"));
  QCOMPARE(box->text(), QStringLiteral("123"));
  QTest::keyClick(box, Qt::Key_Backspace);
  QCOMPARE(box->text(), QStringLiteral("12"));
  // Enter passes the rule and still reaches the edit, which emits returnPressed.
  QTest::keyClick(box, Qt::Key_Return);
  QCOMPARE(entered.size(), 1);
  // Keys that type no character still move the cursor.
  QTest::keyClick(box, Qt::Key_Home);
  QTest::keyClick(box, Qt::Key_9);
  // Home moved the cursor to the start, so 9 lands before 12.
  QCOMPARE(box->text(), QStringLiteral("912"));
  // The hop box has no filter.
  QLineEdit* hops = edit("edtMaxNumberOfHops");
  hops->setEnabled(true);
  hops->clear();
  QTest::keyClicks(hops, QStringLiteral("x1"));
  QCOMPARE(hops->text(), QStringLiteral("x1"));
}

void RouteFormTest::clickingIntoAnAddressBoxEmptiesTheOtherAndSwapsTheLookups() {
  auto* get_ip = control<QToolButton>("butGetIPAddress");
  auto* get_name = control<QToolButton>("butGetDomainName");
  edit("IP")->setText(QStringLiteral("10.1.2.3"));

  // The click empties URL but keeps IP's own text, and the domain-name lookup takes the shared
  // spot.
  click("IP");
  QCOMPARE(edit("URL")->text(), QString());
  QCOMPARE(edit("IP")->text(), QStringLiteral("10.1.2.3"));
  QVERIFY(!get_ip->isVisible() && !get_ip->isEnabled());
  QVERIFY(get_name->isVisible() && get_name->isEnabled());

  edit("URL")->setText(QStringLiteral("example.org"));
  click("URL");
  QCOMPARE(edit("IP")->text(), QString());
  QCOMPARE(edit("URL")->text(), QStringLiteral("example.org"));
  QVERIFY(get_ip->isVisible() && get_ip->isEnabled());
  QVERIFY(!get_name->isVisible() && !get_name->isEnabled());
}

void RouteFormTest::stopAfterEnablesTheHopBox() {
  // The first click checks the box and enables the hop box; the second undoes both.
  click("chkStopAfter");
  QVERIFY(edit("edtMaxNumberOfHops")->isEnabled());
  click("chkStopAfter");
  QVERIFY(!edit("edtMaxNumberOfHops")->isEnabled());
}

void RouteFormTest::pastedLettersGiveTheInvalidIntegerMessage_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("button");
  QTest::addColumn<QStringList>("header");
  QTest::addColumn<int>("walks");  // routes the engine walked
  QTest::newRow("iterations") << "NumberOfIterations"
                              << "BitBtn1" << Row("Iteration", "Time (ms)", "Number of Hops") << 0;
  // The route has been walked before the hop box is read.
  QTest::newRow("hops") << "edtMaxNumberOfHops"
                        << "BitBtn2" << Row("Hop Number", "Time (ms)", "Server Name", "IP Address") << 1;
}

void RouteFormTest::pastedLettersGiveTheInvalidIntegerMessage() {
  QFETCH(QString, box);
  QFETCH(QString, button);
  QFETCH(QStringList, header);
  QFETCH(int, walks);
  // An earlier ping's rows go, whatever comes after.
  click("BitBtn1");
  // A fresh script after that ping lets opened_handles count only what the tested click opens.
  fake_icmp::script(fake_icmp::Network{});
  // Checking Stop after enables the hop box for the paste and makes butRouteClick read it.
  click("chkStopAfter");
  QLineEdit* target = edit(qPrintable(box));
  target->clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("4x"));
  // QLineEdit::paste puts the whole of 4x into the box, as the next comparison checks.
  target->paste();
  QCOMPARE(target->text(), QStringLiteral("4x"));

  click(qPrintable(button));

  const auto& messages = window_->presenter().messages;
  QCOMPARE(messages.size(), 1);
  QCOMPARE(messages[0].text, QStringLiteral("'4x' is not a valid integer value"));
  QCOMPARE(messages[0].icon, Presenter::Icon::Error);
  // The wait ended before the message, so the pointer is back.
  QVERIFY(!PointerOverridden());
  QCOMPARE(GridRow(window_->grid(), 0), header);
  // The header is set and no row is filled: the click stopped after ClearGrid and SetHeader,
  // before listing anything.
  QCOMPARE(FilledRows(window_->grid()), Rows());
  QCOMPARE(fake_icmp::opened_handles(), walks);
  // The bad text stays in the box for the user to mend.
  QCOMPARE(target->text(), QStringLiteral("4x"));
}

// The engine call of each iteration takes half a second here. While it runs
// the page must keep painting (the count-down and every finished row show),
// while a click or a key press must do nothing and engine messages must wait
// until the handler's calls have all returned.
void RouteFormTest::windowPaintsButTakesNoInputWhileTheEngineWorks() {
  constexpr int kIterations = 4;
  fake_icmp::script(fake_icmp::Network{.send_delay_ms = 250});  // two sends a ping
  edit("NumberOfIterations")->setText(QString::number(kIterations));
  QTableWidget* grid = window_->grid();
  QLineEdit* box = edit("NumberOfIterations");
  // Each paint of the box records its text, and each paint of the grid's viewport records how many
  // rows are filled.
  PaintLog box_paints(box, [box] { return box->text(); });
  PaintLog grid_paints(grid->viewport(), [grid] { return QString::number(FilledRows(grid).size()); });

  // kProbeFinished appears twice, so the check also covers a repeated message keeping its posting
  // place.
  const QList<quint32> posted = {EngineEvents::kProbeFinished, EngineEvents::kBeginingAProbe,
                                 EngineEvents::kResponseRecieved, EngineEvents::kProbeFinished};
  QList<quint32> handled;
  bool handled_after_the_calls = true;
  connect(MainForm->Events(), &EngineEvents::MessageHandled, this, [&](quint32 message) {
    handled << message;
    // Each message must arrive after the ping is done: six rows (four iterations, the dashes and
    // the averages) and the box back at 4.
    handled_after_the_calls = handled_after_the_calls && FilledRows(grid).size() == kIterations + 2 &&
                              box->text() == QString::number(kIterations);
  });

  // Acts once the first ping has been listed, so during a later one.
  bool acted = false;
  QTimer during;
  during.setInterval(100);
  connect(&during, &QTimer::timeout, this, [&] {
    // The box leaves 4 only with the count-down after the first ping, so the acts land while a
    // later ping runs, and acted keeps them to one round.
    if (acted || box->text() == QString::number(kIterations)) return;
    acted = true;
    // Engine messages are posted first, then each kind of control is clicked and URL is typed
    // into. None of these may take effect, during the click on BitBtn1 or after it.
    for (quint32 message : posted) postbox_post(MainForm->Events()->Window(), message, 0, 0);
    click("butGetIPAddress");
    click("IP");
    click("chkStopAfter");
    click("BitBtn2");
    QTest::keyClicks(edit("URL"), QStringLiteral("typed"));
  });
  during.start();

  // The timer fires during this click, while the page waits on the engine.
  click("BitBtn1");
  during.stop();

  QVERIFY(acted);
  // Nothing the user did during the calls took effect.
  QCOMPARE(edit("IP")->text(), QString());
  QCOMPARE(edit("URL")->text(), kHost);
  QVERIFY(!control<QCheckBox>("chkStopAfter")->isChecked());
  QCOMPARE(GridRow(grid, 0), Row("Iteration", "Time (ms)", "Number of Hops"));
  // Four pings opened four handles; the route's Go never ran.
  QCOMPARE(fake_icmp::opened_handles(), kIterations);
  // The engine messages waited for the handler to end, then came in posting
  // order.
  QCOMPARE(handled, QList<quint32>());
  QTRY_COMPARE(handled, posted);
  // Checked in the handler: every message arrived only after the six rows were listed and the box
  // showed 4 again.
  QVERIFY(handled_after_the_calls);
  // The count-down and the rows were painted as they came.
  for (const char* left : {"3", "2", "1"}) QVERIFY2(box_paints.seen.contains(QLatin1String(left)), left);
  for (const char* rows : {"1", "2", "3"}) QVERIFY2(grid_paints.seen.contains(QLatin1String(rows)), rows);
  QCOMPARE(FilledRows(grid).size(), kIterations + 2);
  QVERIFY(!PointerOverridden());

  // Input is taken again once the handler has ended.
  click("chkStopAfter");
  QVERIFY(control<QCheckBox>("chkStopAfter")->isChecked());
}

// The page's hold may meet another one (a page of the window holding its
// messages too); the first release must not let the messages through.
void RouteFormTest::engineMessagesWaitForTheLastHoldToBeReleased() {
  QList<quint32> handled;
  connect(MainForm->Events(), &EngineEvents::MessageHandled, this, [&](quint32 message) { handled << message; });
  // Two holds, then one release: the messages must still wait.
  MainForm->Events()->Hold(true);
  MainForm->Events()->Hold(true);
  postbox_post(MainForm->Events()->Window(), EngineEvents::kProbeFinished, 0, 0);
  postbox_post(MainForm->Events()->Window(), EngineEvents::kResponseRecieved, 0, 0);

  MainForm->Events()->Hold(false);
  // 50 ms of event processing would let any message released too early arrive here.
  QTest::qWait(50);
  QCOMPARE(handled, QList<quint32>());

  // The last release lets them through from the event loop, not inside the
  // caller that released.
  MainForm->Events()->Hold(false);
  // Nothing arrives inside Hold(false) itself. QTRY then lets the event loop deliver both in
  // posting order.
  QCOMPARE(handled, QList<quint32>());
  QTRY_COMPARE(handled, QList<quint32>({EngineEvents::kProbeFinished, EngineEvents::kResponseRecieved}));
  // A release too many holds nothing back.
  MainForm->Events()->Hold(false);
  // This third release finds no hold left, and a message posted after it is handled as usual.
  postbox_post(MainForm->Events()->Window(), EngineEvents::kProbeFinished, 0, 0);
  QTRY_COMPARE(handled.size(), 3);
}

QTEST_MAIN(RouteFormTest)
#include "route_form_test.moc"
