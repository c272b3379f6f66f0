// The two monitoring dialogs: their controls, the minutes field's key filter,
// the refusal of bad numbers, and the address handed on as typed.
#include <QtTest>
#include <QtWidgets>

#include "common/presenter_testing.h"
#include "monitor/insert_url_dlg.h"
#include "monitor/probe_schedule.h"

namespace {

// Find controls by the object names the dialogs set; each returns null when no child of that type
// has the name.
QLineEdit* Edit(QWidget& dialog, const char* name) { return dialog.findChild<QLineEdit*>(name); }
QPushButton* Button(QWidget& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Checks the schedule dialog as constructed: construction sets the global pointer, no label
  // overlaps its field, the defaults are 10 and 0, and accepting at once keeps them.
  void scheduleStartsWithTenAndZero() {
    TProbeSchedule schedule;
    QCOMPARE(ProbeSchedule, &schedule);
    QCOMPARE(schedule.windowTitle(), QString("Web Site Monitoring"));
    // The design's geometry at the least, wider where the font needs it, and
    // no text covered.
    QVERIFY(schedule.width() >= 324);
    QCOMPARE(schedule.height(), 87);
    // True when the first widget ends strictly left of where the second begins, so the two do not
    // overlap along the row.
    auto right_of = [&](const char* left, const char* right) {
      return schedule.findChild<QWidget*>(left)->geometry().right() <
             schedule.findChild<QWidget*>(right)->geometry().left();
    };
    QVERIFY(right_of("Label1", "edtIterations"));
    QVERIFY(right_of("edtIterations", "Label2"));
    QVERIFY(right_of("Label3", "edtMinutes"));
    QVERIFY(right_of("edtMinutes", "Label4"));
    QVERIFY(schedule.findChild<QWidget*>("Label4")->geometry().right() <
            schedule.findChild<QWidget*>("Panel1")->width());
    QVERIFY(schedule.findChild<QWidget*>("Panel1")->geometry().right() < Button(schedule, "OKBtn")->x());
    QCOMPARE(Edit(schedule, "edtIterations")->text(), QString("10"));
    QCOMPARE(Edit(schedule, "edtMinutes")->text(), QString("0"));
    QCOMPARE(Edit(schedule, "edtIterations")->maxLength(), 3);
    QCOMPARE(Edit(schedule, "edtMinutes")->maxLength(), 3);
    QCOMPARE(Button(schedule, "OKBtn")->text(), QString("Begin"));
    QVERIFY(Button(schedule, "OKBtn")->isDefault());
    QCOMPARE(Button(schedule, "CancelBtn")->text(), QString("Cancel"));
    QCOMPARE(Button(schedule, "OKBtn")->geometry().topLeft().y(), 14);
    QCOMPARE(Button(schedule, "OKBtn")->size(), QSize(75, 25));
    // The window is exactly wide enough for the OK button plus an 11-pixel margin. At the design
    // width of 324, the button's right edge is 312.
    QCOMPARE(schedule.width(), Button(schedule, "OKBtn")->geometry().right() + 1 + 11);
    QCOMPARE(schedule.findChild<QLabel*>("Label1")->text(), QString("Test each site in the list "));
    QCOMPARE(schedule.findChild<QLabel*>("Label4")->text(), QString("minutes between each test."));

    // Created after the dialog and destroyed before it, so it is the presenter Current() returns
    // while the script runs, and the default comes back at the end of the scope.
    RecordingPresenter presenter;
    presenter.dialog_script = [](QDialog& dialog) { Button(dialog, "OKBtn")->click(); };
    // RunModal is called directly; the script's click on OKBtn must accept the dialog for the
    // result to be Accepted.
    QCOMPARE(presenter.RunModal(schedule), int(QDialog::Accepted));
    QCOMPARE(schedule.Iterations(), 10);
    QCOMPARE(schedule.Minutes(), 0);
  }

  // Each row gives the field's text beforehand, the keys typed with the cursor at the end, the
  // text expected afterwards, and how many message boxes appear.
  void minutesKeyFilter_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("messages");
    // Any key typed over a lone "0" turns it into "1". The next row then types 5 and 2, giving
    // "12".
    QTest::newRow("first key over 0 gives 1") << "0"
                                              << "5"
                                              << "1" << 0;
    QTest::newRow("then digits edit") << "0"
                                      << "52"
                                      << "12" << 0;
    QTest::newRow("a letter is dropped") << "12"
                                         << "a"
                                         << "12" << 0;
    QTest::newRow("digits append") << "1"
                                   << "5"
                                   << "15" << 0;
    QTest::newRow("a letter over 0 still gives 1") << "0"
                                                   << "x"
                                                   << "1" << 0;
    // With an empty field, the filter reports the empty text as an invalid integer and the key is
    // not added.
    QTest::newRow("empty field refuses the key") << ""
                                                 << "7"
                                                 << "" << 1;
  }
  void minutesKeyFilter() {
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(int, messages);
    RecordingPresenter presenter;
    TProbeSchedule schedule;
    QLineEdit* minutes = Edit(schedule, "edtMinutes");
    minutes->setText(before);
    // The cursor is put at the end so that the typed keys append rather than go in at the front.
    minutes->setCursorPosition(minutes->text().size());
    QTest::keyClicks(minutes, keys);
    QCOMPARE(minutes->text(), after);
    QCOMPARE(presenter.messages.size(), messages);
    // Only the first message's text is checked; the one row that expects messages expects exactly
    // one.
    if (messages > 0) QCOMPARE(presenter.messages[0].text, QString("'' is not a valid integer value"));
  }

  // Backspace and Delete get past the filter and edit as usual, even down to an empty field.
  void backspaceAndDeleteEditMinutes() {
    TProbeSchedule schedule;
    QLineEdit* minutes = Edit(schedule, "edtMinutes");
    minutes->setText("12");
    minutes->setCursorPosition(2);
    QTest::keyClick(minutes, Qt::Key_Backspace);
    QCOMPARE(minutes->text(), QString("1"));
    minutes->setCursorPosition(0);
    QTest::keyClick(minutes, Qt::Key_Delete);
    QCOMPARE(minutes->text(), QString());
  }

  // The iterations field has no key filter, so any character is accepted; maxLength 3 cuts off the
  // fourth.
  void iterationsTakeAnyThreeCharacters() {
    TProbeSchedule schedule;
    QLineEdit* iterations = Edit(schedule, "edtIterations");
    iterations->clear();
    QTest::keyClicks(iterations, "ab?d");
    QCOMPARE(iterations->text(), QString("ab?"));
  }

  // The texts reach the fields through setText rather than typing, so the key filter never sees
  // them; the message quotes the offending field's text.
  void beginRefusesWhatIsNotAWholeNumber_data() {
    QTest::addColumn<QString>("iterations");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("message");
    QTest::newRow("letters") << "ab"
                             << "3"
                             << "'ab' is not a valid integer value";
    QTest::newRow("empty iterations") << ""
                                      << "3"
                                      << "'' is not a valid integer value";
    QTest::newRow("pasted minutes") << "4"
                                    << "x1"
                                    << "'x1' is not a valid integer value";
  }
  // A refused Begin leaves the dialog open and keeps Iterations and Minutes at their last accepted
  // values, here the defaults.
  void beginRefusesWhatIsNotAWholeNumber() {
    QFETCH(QString, iterations);
    QFETCH(QString, minutes);
    QFETCH(QString, message);
    RecordingPresenter presenter;
    TProbeSchedule schedule;
    schedule.show();
    Edit(schedule, "edtIterations")->setText(iterations);
    Edit(schedule, "edtMinutes")->setText(minutes);
    // The dialog is shown first so that the visibility check afterwards proves it stayed open.
    Button(schedule, "OKBtn")->click();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, message);
    QVERIFY(schedule.isVisible());
    QCOMPARE(schedule.Iterations(), 10);
    QCOMPARE(schedule.Minutes(), 0);
  }

  // The same dialog is run twice. Accepted values stick, while a cancelled run leaves its edits in
  // the field but not in Iterations.
  void fieldsKeepWhatWasTypedBetweenUses() {
    RecordingPresenter presenter;
    TProbeSchedule schedule;
    presenter.dialog_script = [](QDialog& dialog) {
      Edit(dialog, "edtIterations")->setText("3");
      Edit(dialog, "edtMinutes")->setText("7");
      Button(dialog, "OKBtn")->click();
    };
    QCOMPARE(presenter.RunModal(schedule), int(QDialog::Accepted));
    QCOMPARE(schedule.Iterations(), 3);
    QCOMPARE(schedule.Minutes(), 7);
    presenter.dialog_script = [](QDialog& dialog) {
      QCOMPARE(Edit(dialog, "edtIterations")->text(), QString("3"));
      Edit(dialog, "edtIterations")->setText("99");
      Button(dialog, "CancelBtn")->click();
    };
    // After Cancel, Iterations still returns 3 while the field shows 99, so the next run opens
    // with 99 in the field.
    QCOMPARE(presenter.RunModal(schedule), int(QDialog::Rejected));
    QCOMPARE(schedule.Iterations(), 3);
    QCOMPARE(Edit(schedule, "edtIterations")->text(), QString("99"));
  }

  // The Insert URL dialog returns its text unchanged: outer spaces, non-ASCII letters, an inner
  // space and a query all survive, and the length is capped at 1023.
  void insertUrlHandsOnTheTextAsTyped() {
    RecordingPresenter presenter;
    TInsertUrlDlg dialog;
    QCOMPARE(InsertUrlDlg, &dialog);
    QCOMPARE(dialog.windowTitle(), QString("Insert URL"));
    QCOMPARE(dialog.size(), QSize(313, 214));
    QCOMPARE(Edit(dialog, "URL")->text(), QString("localhost"));
    QCOMPARE(Edit(dialog, "URL")->maxLength(), 1023);
    QCOMPARE(dialog.findChild<QLabel*>("Label2")->text(), QString("http://"));
    QVERIFY(dialog.findChild<QLabel*>("Label2")->geometry().right() < Edit(dialog, "URL")->x());
    QCOMPARE(Edit(dialog, "URL")->geometry().right(), 304);
    QCOMPARE(Button(dialog, "HelpBtn")->text(), QString("&Help"));
    const QString typed = QString::fromUtf8("  www.b\xc3\xbcro.example/a b?x=1  ");
    presenter.dialog_script = [&](QDialog& d) {
      Edit(d, "URL")->clear();
      // QTest types ASCII only; the rest arrives as an input method would
      // insert it.
      QTest::keyClicks(Edit(d, "URL"), "  www.b");
      Edit(d, "URL")->insert(typed.mid(7));
      Button(d, "OKBtn")->click();
    };
    QCOMPARE(presenter.RunModal(dialog), int(QDialog::Accepted));
    QCOMPARE(dialog.Url(), typed);

    // Escape rejects the dialog; the field, and so Url(), keeps the earlier text.
    presenter.dialog_script = [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); };
    QCOMPARE(presenter.RunModal(dialog), int(QDialog::Rejected));
    QCOMPARE(dialog.Url(), typed);

    // setText beyond maxLength is cut as well, so Url() returns at most 1023 characters.
    Edit(dialog, "URL")->setText(QString(2000, 'a'));
    QCOMPARE(dialog.Url().size(), 1023);
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
