// The binding's frame over a scripted engine: what reaches the TError, and
// how a TError reports itself.
#include <QtTest>

#include "binding/engine_binding.h"
#include "common/presenter_testing.h"
#include "fake_sondex.h"

// Runs against fake_sondex, so every engine answer in these slots is scripted.
class BindingTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each slot. The initialize call installs the shared text buffers, which the first
  // slot would otherwise find null.
  void init() {
    fake_sondex::Reset();
    TError error;
    engine::initialize(error);
  }

  // The preset 1, "x", "y" must not survive: the frame clears the TError and then copies the
  // fake's 702 and "Not Assigned".
  void successCopiesTheEngineTexts() {
    TError error;
    error.SetStatus(1, "x", "y");
    engine::schedule_probe("site", error);
    QCOMPARE(error.GetCode(), 702);
    QVERIFY(error.IsOk());
    QCOMPARE(error.GetErrorClass(), QString("Not Assigned"));
    QCOMPARE(error.GetOperation(), QString("Not Assigned"));
  }

  // After the failed cancel, nine successful schedules each overwrite the status, so the last one
  // decides what Report does, and it shows nothing.
  void onlyTheLastCallCounts() {
    fake_sondex::Fail("dll_cancel_probe", 502, "CMetricStore", "remove_site");
    TError error;
    engine::cancel_probe("gone", error);
    QCOMPARE(error.GetCode(), 502);
    for (int i = 0; i < 9; ++i) engine::schedule_probe(QString("site %1").arg(i), error);
    QVERIFY(error.IsOk());
    RecordingPresenter presenter;
    error.Report();
    QVERIFY(presenter.messages.isEmpty());
  }

  // 40000 lies above the int16 range; the code must arrive as 40000 rather than a negative value,
  // and Text prints it in decimal.
  void codesAboveInt16ArePositive() {
    fake_sondex::Fail("dll_halt_auto_probes", 40000, "CMonitor", "halt");
    TError error;
    engine::halt_auto_probes(error);
    QCOMPARE(error.GetCode(), 40000);
    QCOMPARE(error.Text(), QString("40000 CMonitor.halt"));
  }

  // A cleared TError holds 702, so Report shows nothing. The scripted failure of dll_initialize
  // produces exactly one message built from Text().
  void reportShowsStatusErrorOnlyOnFailure() {
    RecordingPresenter presenter;
    TError cleared;
    cleared.Clear();
    cleared.Report();
    QVERIFY(presenter.messages.isEmpty());

    fake_sondex::Fail("dll_initialize", 605, "dll", "dll_initialize");
    TError error;
    engine::initialize(error);
    error.Report();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].caption, QString("Status Error"));
    QCOMPARE(presenter.messages[0].text, QString("605 dll.dll_initialize"));
    QCOMPARE(presenter.messages[0].icon, Presenter::Icon::Error);
  }

  // The truncation to 16 bits gives 65543 → 7, 70000 → 4464 and 0x10001 → 1. The UTF-8 bytes and
  // the blank in the site reach the fake unchanged.
  void textsAndNumbersReachTheEngineExactly() {
    TError error;
    uint16_t kind = ITERATOR_INVALID;
    engine::schedule_probe(QString::fromUtf8("b\xc3\xbcro.example/ a"), error);
    engine::start_auto_probes(65536 + 7, 70000, error);
    engine::initialize_route_iterator(&kind, "host", 0x10001, error);
    const auto& calls = fake_sondex::Calls();
    QVERIFY(std::find(calls.begin(), calls.end(), "dll_schedule_probe b\xc3\xbcro.example/ a") != calls.end());
    QVERIFY(std::find(calls.begin(), calls.end(), "dll_start_auto_probes 7 4464") != calls.end());
    QVERIFY(std::find(calls.begin(), calls.end(), "dll_initialize_route_iterator host 1") != calls.end());
  }

  // The fake copies at most 1023 bytes of the 1500-byte name, and the binding decodes up to the
  // nul, so 1023 characters come back.
  void returnedTextsArriveWhole() {
    TError error;
    fake_sondex::SetText("dll_get_current_URL", "");
    QCOMPARE(engine::get_current_URL(error), QString());
    fake_sondex::SetText("dll_ip_address_of", "127.0.0.1");
    QCOMPARE(engine::ip_address_of("localhost", error), QString("127.0.0.1"));
    const std::string long_name(1500, 'n');
    fake_sondex::SetText("dll_domain_name_of", long_name);
    QCOMPARE(engine::domain_name_of("10.0.0.1", error).size(), 1023);
  }
};

QTEST_MAIN(BindingTest)
#include "binding_test.moc"
