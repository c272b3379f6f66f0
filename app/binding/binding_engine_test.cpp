// The binding's frame over the real engine: the texts the engine leaves
// untouched read "unknown", failures arrive with their codes.
#include <QtTest>

#include "binding/engine_binding.h"

class BindingEngineTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before all slots. On success the real engine writes "Not Assigned" into the class
  // text.
  void initTestCase() {
    TError error;
    engine::initialize(error);
    QVERIFY(error.IsOk());
    QCOMPARE(error.GetErrorClass(), QString("Not Assigned"));
  }
  void cleanupTestCase() {
    TError error;
    engine::finalize(error);
    QVERIFY(error.IsOk());
  }

  // Reset writes "unknown" into both texts before each call, so reading "unknown" here shows the
  // engine left them alone. The URL iterator is still empty at this point, and its count is 0.
  void untouchedTextsReadUnknown() {
    TError error;
    uint16_t kind = ITERATOR_INVALID;
    engine::initialize_url_iterator(&kind, error);
    QVERIFY(error.IsOk());
    QVERIFY(engine::is_empty(&kind, error));
    QVERIFY(error.IsOk());
    QCOMPARE(error.GetErrorClass(), QString("unknown"));
    QCOMPARE(error.GetOperation(), QString("unknown"));
    QCOMPARE(engine::count(&kind, error), 0);
    QCOMPARE(error.GetOperation(), QString("unknown"));
  }

  // The real engine reports 504 when a scheduled site is scheduled again and 502 when a site that
  // is not scheduled is cancelled. The second cancel leaves no stored site for the later slots.
  void aSecondScheduleOfASiteGives504() {
    TError error;
    engine::schedule_probe("twice.example", error);
    QVERIFY(error.IsOk());
    engine::schedule_probe("twice.example", error);
    QCOMPARE(error.GetCode(), 504);
    engine::cancel_probe("twice.example", error);
    QVERIFY(error.IsOk());
    engine::cancel_probe("twice.example", error);
    QCOMPARE(error.GetCode(), 502);
  }

  // With no series running, the engine writes nothing into the zeroed buffer.
  void noSeriesMeansAnEmptyCurrentUrl() {
    TError error;
    QCOMPARE(engine::get_current_URL(error), QString());
    QVERIFY(error.IsOk());
  }

  // The site must be the iterator's first element, so this relies on the earlier slots having
  // cancelled what they scheduled. Its non-ASCII characters go out and come back as UTF-8.
  void sitesComeBackAsStored() {
    TError error;
    const QString site = QString::fromUtf8("b\xc3\xbcro.example/p\xc3\xa4th?q=1");
    engine::schedule_probe(site, error);
    uint16_t kind = ITERATOR_INVALID;
    engine::initialize_url_iterator(&kind, error);
    QVERIFY(!engine::is_empty(&kind, error));
    QCOMPARE(engine::url_of(&kind, error), site);
    engine::cancel_probe(site, error);
    QVERIFY(error.IsOk());
  }
};

QTEST_MAIN(BindingEngineTest)
#include "binding_engine_test.moc"
