// The page on the real ICMP service and resolver, inside the private network
// namespace the test runs in, where only loopback exists.
#include <QCheckBox>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "netns_testing.h"
#include "route/route_testing.h"

using route_testing::FilledRows;
using Rows = QList<QStringList>;

namespace {

// With QUORVEL_SCREENSHOTS naming a folder, saves the screen there as
// `name`.png, for looking at the page under a virtual display.
void Snap(const char* name) {
  const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QTest::qWait(200);
  QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + QLatin1String(name) +
                                                               QStringLiteral(".png")));
}

}  // namespace

class RouteRealNetworkTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void pingAndRouteReachLoopback_data();
  void pingAndRouteReachLoopback();
  void lookupsAnswerFromTheResolver();
  void ipv6AddressesAreTracedLookedUpAndShownWhole();
  void ipv6RouteThroughTheChainListsBothRouters();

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
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("name");
  QTest::newRow("address") << "127.0.0.1"
                           << "127.0.0.1"
                           << "localhost";
  QTest::newRow("name") << "localhost"
                        << "127.0.0.1"
                        << "localhost";
  QTest::newRow("IPv6 address") << "::1"
                                << "::1"
                                << "Not Identified";  // the hosts file names 127.0.0.1 only
}

// Loopback answers the first probe of the walk (TTL 2) itself: two hops, one
// listed. Times are whatever loopback takes, so only their form is checked.
void RouteRealNetworkTest::pingAndRouteReachLoopback() {
  QFETCH(QString, host);
  QFETCH(QString, address);
  QFETCH(QString, name);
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
  QCOMPARE(rows[0][3], address);

  click("chkResolveIpName");
  click("BitBtn2");
  rows = FilledRows(window_->grid());
  QCOMPARE(rows.size(), 1);
  QCOMPARE(rows[0][2], name);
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

// A long IPv6 address on loopback, named long6.quorvel.test in a hosts file
// of the test's private mount namespace: traced, its hop address shown whole
// in the cell's tool tip (the column is too narrow for it), and looked up
// both ways, the IP box taking IPv6 text.
void RouteRealNetworkTest::ipv6AddressesAreTracedLookedUpAndShownWhole() {
  const QString long_address = QStringLiteral("fd00:203:85a3:1234:5678:8a2e:370:7334");
  if (!netns_testing::add_loopback_ipv6(long_address.toStdString()) ||
      !netns_testing::shell(
          "printf '127.0.0.1 localhost\\nfd00:203:85a3:1234:5678:8a2e:370:7334 long6.quorvel.test\\n' "
          ">/tmp/quorvel-route-hosts && mount --bind /tmp/quorvel-route-hosts /etc/hosts")) {
    QSKIP("no IPv6 loopback or private hosts file here");
  }
  const auto unmount = qScopeGuard([] { netns_testing::shell("umount /etc/hosts"); });
  edit("URL")->setText(QStringLiteral("long6.quorvel.test"));
  click("chkResolveIpName");
  click("BitBtn2");
  Rows rows = FilledRows(window_->grid());
  QCOMPARE(rows.size(), 1);
  QCOMPARE(rows[0][2], QStringLiteral("long6.quorvel.test"));
  QCOMPARE(rows[0][3], long_address);
  QTableWidget* grid = window_->grid();
  QCOMPARE(grid->item(0, 3)->toolTip(), long_address);
  QCOMPARE(grid->item(0, 0)->toolTip(), QString());  // "1" fits
  QToolTip::showText(grid->viewport()->mapToGlobal(grid->visualItemRect(grid->item(0, 3)).center()),
                     grid->item(0, 3)->toolTip(), grid->viewport());
  Snap("route-ipv6-tooltip");
  QToolTip::hideText();

  edit("URL")->setText(QStringLiteral("127.0.0.1"));
  click("BitBtn2");
  QCOMPARE(window_->grid()->item(0, 3)->toolTip(), QString());

  click("URL");
  edit("URL")->setText(QStringLiteral("long6.quorvel.test"));
  click("butGetIPAddress");
  QCOMPARE(edit("IP")->text(), long_address);
  click("IP");
  edit("IP")->setText(QStringLiteral("[") + long_address + QStringLiteral("]"));
  click("butGetDomainName");
  QCOMPARE(edit("URL")->text(), QStringLiteral("long6.quorvel.test"));
  click("IP");
  edit("IP")->setText(QStringLiteral("2001:db8::1"));
  click("butGetDomainName");
  QCOMPARE(edit("URL")->text(), QStringLiteral("Not Identified"));
  QCOMPARE(window_->presenter().messages.size(), 0);
}

// As the client of scripts/netns-chain (ctest's route_chain_test): the
// IPv6-only server traced through the two IPv6 routers with their names
// (Snap: route-ipv6.png).
void RouteRealNetworkTest::ipv6RouteThroughTheChainListsBothRouters() {
  const QString server = qEnvironmentVariable("QUORVEL_CHAIN_SERVER_V6");
  if (server.isEmpty()) QSKIP("not inside the namespace chain with IPv6 (run through scripts/netns-chain)");
  edit("URL")->setText(QStringLiteral("server6.quorvel.test"));
  click("chkResolveIpName");
  click("BitBtn2");
  const Rows rows = FilledRows(window_->grid());
  QCOMPARE(rows.size(), 2);
  QCOMPARE(rows[0][2], QStringLiteral("router2.v6.quorvel.test"));
  QCOMPARE(rows[0][3], qEnvironmentVariable("QUORVEL_CHAIN_ROUTER2_V6"));
  QCOMPARE(rows[1][2], QStringLiteral("server6.quorvel.test"));
  QCOMPARE(rows[1][3], server);
  Snap("route-ipv6");
}

QTEST_MAIN(RouteRealNetworkTest)
#include "route_real_network_test.moc"
