// The main window over the real engine in simulated mode: the engine's
// events reach their handlers under the numbers subscribed, a data file saved
// in one run is reopened in the next.
#include <QtTest>

#include "binding/engine_binding.h"
#include "monitor/monitoring_form.h"
#include "monitor/probe_schedule.h"
#include "services/engine_events.h"
#include "shell/main_form.h"
#include "shell/program_testing.h"
#include "shell/status_line.h"

class MainFormEngineTest : public QObject {
  Q_OBJECT

 private slots:
  // One simulated series against the real engine, recording each handled message number together
  // with panel 1's text at the moment it was handled.
  void aSimulatedRoundDrivesTheStatusLine() {
    ProgramUnderTest program(dir_.filePath("quorvel.ini"));
    engine::fake_probes();
    QList<quint32> handled;
    QStringList progress;
    connect(MainForm->Events(), &EngineEvents::MessageHandled, this, [&](quint32 m) {
      handled << m;
      progress << MainForm->StatusBar()->PanelText(1);
    });
    TError error;
    engine::schedule_probe("simulated.example", error);
    QVERIFY(error.IsOk());
    engine::start_auto_probes(1, 0, error);
    QVERIFY(error.IsOk());
    // Waits up to 30 seconds for the series-finished message.
    QTRY_VERIFY_WITH_TIMEOUT(handled.contains(EngineEvents::kAutoProbesFinished), 30000);

    // The series messages bracket everything, and within a probe the begin message comes before
    // the trace route and the data update before the probe's end.
    QCOMPARE(handled.first(), quint32(EngineEvents::kBeginingAutoProbes));
    QCOMPARE(handled.last(), quint32(EngineEvents::kAutoProbesFinished));
    for (quint32 m : {EngineEvents::kBeginingAProbe, EngineEvents::kBeginingTraceRoute, EngineEvents::kDataUpdates,
                      EngineEvents::kResponseRecieved, EngineEvents::kProbeFinished})
      QVERIFY2(handled.contains(m), qPrintable(QString::number(m)));
    QVERIFY(handled.indexOf(EngineEvents::kBeginingAProbe) < handled.indexOf(EngineEvents::kBeginingTraceRoute));
    QVERIFY(handled.indexOf(EngineEvents::kDataUpdates) < handled.indexOf(EngineEvents::kProbeFinished));
    // The total of 10 comes from the probe schedule's iteration count.
    QCOMPARE(progress.first(), QString("Test 1/10"));
    QVERIFY(progress.contains("Test 1/10 Busy"));
    QVERIFY(progress.contains("Test 2/10 Waiting"));
    // SeriesFinished clears panel 1, so the last text recorded is empty.
    QCOMPARE(progress.last(), QString());
    // Simulated probes report their own placeholder host as the current site.
    QVERIFY(!MainForm->CurrentUrl().isEmpty());
    QVERIFY(program.presenter.messages.isEmpty());
  }

  // The first program saves a site to a file, has the page open it, and remembers it when it ends
  // at the close of the block; the second program must reopen it from the settings.
  void aSavedFileIsReopenedAtTheNextStart() {
    const QString settings = dir_.filePath("reopen.ini");
    const QString data_file = dir_.filePath("kept.qvl");
    {
      ProgramUnderTest program(settings);
      TError error;
      engine::schedule_probe("kept.example", error);
      engine::save_file(data_file, error);
      QVERIFY(error.IsOk());
      // The engine is restarted before the page opens the file, so the site read back at the
      // second start comes from the file.
      engine::finalize(error);
      engine::initialize(error);
      MainForm->MonitoringPage()->OpenDataFile(data_file);
      QCOMPARE(MainForm->MonitoringPage()->GetDataStoreName(), data_file);
    }
    ProgramUnderTest program(settings);
    QCOMPARE(MainForm->MonitoringPage()->GetDataStoreName(), data_file);
    TError error;
    uint16_t kind = ITERATOR_INVALID;
    // The iterator's first site is the one saved.
    engine::initialize_url_iterator(&kind, error);
    QCOMPARE(engine::url_of(&kind, error), QString("kept.example"));
    QVERIFY(program.presenter.messages.isEmpty());
  }

  // The remembered path names an existing file whose content is not a data file, so FormCreate
  // tries to open it; one "Status Error" results and no store name is kept.
  void aDamagedRememberedFileIsReportedAndForgotten() {
    const QString settings = dir_.filePath("damaged.ini");
    const QString data_file = dir_.filePath("damaged.qvl");
    QFile file(data_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a data file at all, but long enough to read a signature from");
    file.close();
    // A null problem pointer asks for no failure reason.
    SettingsFile(settings).Write("Vantor Quorvel", "data file", data_file, nullptr);
    ProgramUnderTest program(settings);
    QCOMPARE(program.presenter.messages.size(), 1);
    QCOMPARE(program.presenter.messages[0].caption, QString("Status Error"));
    QCOMPARE(MainForm->MonitoringPage()->GetDataStoreName(), QString());
  }

 private:
  QTemporaryDir dir_;
};

QTEST_MAIN(MainFormEngineTest)
#include "main_form_engine_test.moc"
