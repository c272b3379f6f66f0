// The page on the real ICMP service and resolver, inside the private network
// namespace the test runs in, where only loopback exists.
#include <QCheckBox>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "route/route_testing.h"

using route_testing::FilledRows;
using Rows = QList<QStringList>;

class RouteRealNetworkTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void pingAndRouteReachLoopback_data();
  void pingAndRouteReachLoopback();
  void lookupsAnswerFromTheResolver();

 private:
  QLineEdit* edit(const char* name) const { return window_->edit(name); }
  void click(const char* name) { QTest::mouseClick(window_->control<QWidget>(name), Qt::LeftButton); }

  std::unique_ptr<route_testing::ProgramWindow> window_;
};

void RouteRealNetworkTest::initTestCase() { qunsetenv("SONDEX_ICMP_SERVICE"); }

void RouteRealNetworkTest::init() { window_ = std::make_unique<route_testing::ProgramWindow>(); }

void RouteRealNetworkTest::cleanup() { window_.reset(); }

void RouteRealNetworkTest::pingAndRouteReachLoopback_data() {
  QTest::addColumn<QString>("host");
  QTest::newRow("address") << "127.0.0.1";
  QTest::newRow("name") << "localhost";
}

// Loopback answers the first probe of the walk (TTL 2) itself: two hops, one
// listed. Times are whatever loopback takes, so only their form is checked.
void RouteRealNetworkTest::pingAndRouteReachLoopback() {
  QFETCH(QString, host);
  const QRegularExpression milliseconds(QStringLiteral("^[0-9]+$"));
  edit("URL")->setText(host);
  edit("NumberOfIterations")->setText(QStringLiteral("3"));

  click("BitBtn1");
  Rows rows = FilledRows(window_->grid());
  QCOMPARE(rows.size(), 5);
  for (int row = 0; row < 3; ++row) {
    QCOMPARE(rows[row][0], QString::number(row + 1));
    QVERIFY2(milliseconds.match(rows[row][1]).hasMatch(), qPrintable(rows[row][1]));
    QCOMPARE(rows[row][2], QStringLiteral("2"));
  }
  QCOMPARE(rows[4][0], QStringLiteral("Average"));
  QCOMPARE(rows[4][2], QStringLiteral("2"));

  click("BitBtn2");
  rows = FilledRows(window_->grid());
  QCOMPARE(rows.size(), 1);
  QCOMPARE(rows[0][0], QStringLiteral("1"));
  QVERIFY2(milliseconds.match(rows[0][1]).hasMatch(), qPrintable(rows[0][1]));
  QCOMPARE(rows[0][2], QStringLiteral("Not Resolved"));
  QCOMPARE(rows[0][3], QStringLiteral("127.0.0.1"));

  click("chkResolveIpName");
  click("BitBtn2");
  rows = FilledRows(window_->grid());
  QCOMPARE(rows.size(), 1);
  QCOMPARE(rows[0][2], QStringLiteral("localhost"));
  QCOMPARE(window_->presenter().messages.size(), 0);
}

void RouteRealNetworkTest::lookupsAnswerFromTheResolver() {
  click("butGetIPAddress");  // the placeholder host
  QCOMPARE(edit("IP")->text(), QStringLiteral("127.0.0.1"));

  click("IP");
  click("butGetDomainName");
  QCOMPARE(edit("URL")->text(), QStringLiteral("localhost"));

  click("URL");
  edit("URL")->setText(QStringLiteral("no-such-host.invalid"));
  click("butGetIPAddress");
  QCOMPARE(edit("IP")->text(), QStringLiteral("Not Identified"));
  QCOMPARE(window_->presenter().messages.size(), 0);
  QVERIFY(!route_testing::PointerOverridden());
}

QTEST_MAIN(RouteRealNetworkTest)
#include "route_real_network_test.moc"
