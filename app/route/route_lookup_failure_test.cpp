// The engine's lookups succeed even when nothing is found ("Not Identified");
// they fail only when the engine's own work fails unexpectedly, which it
// reports as 500 "dll" with the export's name. This test puts its own two
// lookup exports in front of the engine's (the program's binding binds to
// these, the engine library's stay unused) and fails them that way, to see
// the page report the failure in the "Status Error" box.
#include <QToolButton>
#include <QtTest>
#include <cstring>
#include <memory>

#include "route/route_testing.h"
#include "sondex.h"

namespace {

void FailUnexpectedly(const char* operation, EngineStatus* status) {
  status->code = 500;
  if (status->error_class != nullptr) std::strcpy(status->error_class, "dll");
  if (status->operation != nullptr) std::strcpy(status->operation, operation);
}

}  // namespace

extern "C" void dll_ip_address_of(const char*, char*, EngineStatus* status) {
  FailUnexpectedly("dll_ip_address_of", status);
}

extern "C" void dll_domain_name_of(const char*, char*, EngineStatus* status) {
  FailUnexpectedly("dll_domain_name_of", status);
}

class RouteLookupFailureTest : public QObject {
  Q_OBJECT

 private slots:
  void failedLookupShowsStatusError_data();
  void failedLookupShowsStatusError();
};

void RouteLookupFailureTest::failedLookupShowsStatusError_data() {
  QTest::addColumn<QString>("box");  // clicked into and filled
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("result");  // the box that receives the answer
  QTest::addColumn<QString>("text");
  QTest::newRow("address of a name") << "URL"
                                     << "butGetIPAddress"
                                     << "IP"
                                     << "500 dll.dll_ip_address_of";
  QTest::newRow("name of an address") << "IP"
                                      << "butGetDomainName"
                                      << "URL"
                                      << "500 dll.dll_domain_name_of";
}

void RouteLookupFailureTest::failedLookupShowsStatusError() {
  QFETCH(QString, box);
  QFETCH(QString, button);
  QFETCH(QString, result);
  QFETCH(QString, text);
  route_testing::ProgramWindow window;
  QLineEdit* query = window.edit(qPrintable(box));
  QTest::mouseClick(query, Qt::LeftButton);
  query->setText(QStringLiteral("127.0.0.1"));
  window.edit(qPrintable(result))->setText(QStringLiteral("earlier answer"));

  QTest::mouseClick(window.control<QToolButton>(qPrintable(button)), Qt::LeftButton);

  const auto& messages = window.presenter().messages;
  QCOMPARE(messages.size(), 1);
  QCOMPARE(messages[0].caption, QStringLiteral("Status Error"));
  QCOMPARE(messages[0].text, text);
  QCOMPARE(messages[0].icon, Presenter::Icon::Error);
  QCOMPARE(window.edit(qPrintable(result))->text(), QString());
  QVERIFY(!route_testing::PointerOverridden());
}

QTEST_MAIN(RouteLookupFailureTest)
#include "route_lookup_failure_test.moc"
