// The settings file: values found by section and key whatever their case,
// everything else of the file kept, writes that never leave half a file, and
// the strict whole-number conversion of the program's number fields.
#include <QtTest>

#include "int_text.h"
#include "presenter_testing.h"
#include "settings_file.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

}  // namespace

class SettingsFileTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(dir_.isValid()); }

  void readsTheKeyOfItsSectionOnly() {
    const QString path = dir_.filePath("read.ini");
    WriteAll(path,
             "; comment\n[Other]\ndata file=/wrong\n\n[vantor quorvel]\n  Data File =  /home/u/a b.qvl  \n");
    SettingsFile settings(path);
    QCOMPARE(settings.Read("Vantor Quorvel", "data file", "x"), QString("/home/u/a b.qvl"));
    QCOMPARE(settings.Read("Vantor Quorvel", "missing", "fallback"), QString("fallback"));
    QCOMPARE(settings.Read("Missing", "data file", QString()), QString());
    QCOMPARE(SettingsFile(dir_.filePath("none.ini")).Read("Vantor Quorvel", "data file", QString()), QString());
  }

  void writeKeepsEverythingElse_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("no file") << QByteArray() << QByteArray("[Vantor Quorvel]\ndata file=/d/new.qvl\n");
    QTest::newRow("key replaced in place")
        << QByteArray("# mine\n[Vantor Quorvel]\nData File=/old.qvl\nother=1\n[Next]\nk=v\n")
        << QByteArray("# mine\n[Vantor Quorvel]\ndata file=/d/new.qvl\nother=1\n[Next]\nk=v\n");
    QTest::newRow("key added to its section")
        << QByteArray("[Vantor Quorvel]\nother=1\n\n[Next]\nk=v")
        << QByteArray("[Vantor Quorvel]\nother=1\ndata file=/d/new.qvl\n\n[Next]\nk=v\n");
    QTest::newRow("section added at the end")
        << QByteArray("[Next]\r\nk=v\r\n")
        << QByteArray("[Next]\r\nk=v\r\n[Vantor Quorvel]\r\ndata file=/d/new.qvl\r\n");
    QTest::newRow("commented key left alone")
        << QByteArray("[Vantor Quorvel]\n;data file=/c.qvl\n")
        << QByteArray("[Vantor Quorvel]\n;data file=/c.qvl\ndata file=/d/new.qvl\n");
  }
  void writeKeepsEverythingElse() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString path = dir_.filePath("write.ini");
    QFile::remove(path);
    if (!before.isEmpty()) WriteAll(path, before);
    QString problem;
    QVERIFY(SettingsFile(path).Write("Vantor Quorvel", "data file", "/d/new.qvl", &problem));
    QCOMPARE(ReadAll(path), after);
    QCOMPARE(SettingsFile(path).Read("Vantor Quorvel", "data file", QString()), QString("/d/new.qvl"));
  }

  void aFailedWriteLeavesTheOldFile() {
    if (geteuid() == 0) QSKIP("root writes into read-only folders; the failure cannot be provoked");
    const QString folder = dir_.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/quorvel.ini";
    WriteAll(path, "[Vantor Quorvel]\ndata file=/old.qvl\n");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    QString problem;
    QVERIFY(!SettingsFile(path).Write("Vantor Quorvel", "data file", "/new.qvl", &problem));
    QVERIFY(!problem.isEmpty());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(ReadAll(path), QByteArray("[Vantor Quorvel]\ndata file=/old.qvl\n"));
  }

  void aFolderInTheWayFailsTheWrite() {
    // Works as root too: the file's own name is taken by a folder.
    const QString path = dir_.filePath("taken.ini");
    QVERIFY(QDir().mkpath(path));
    QString problem;
    QVERIFY(!SettingsFile(path).Write("Vantor Quorvel", "data file", "/new.qvl", &problem));
    QVERIFY(QFileInfo(path).isDir());
  }

  void defaultPathFollowsXdgConfigHome() {
    qputenv("XDG_CONFIG_HOME", "/tmp/quorvel-config");
    QCOMPARE(SettingsFile::DefaultPath(), QString("/tmp/quorvel-config/quorvel.ini"));
    qputenv("XDG_CONFIG_HOME", "");
    QCOMPARE(SettingsFile::DefaultPath(), QDir::homePath() + "/.config/quorvel.ini");
  }

  void strictWholeNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << "12" << true << 12;
    QTest::newRow("signs") << "-7" << true << -7;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("blank") << " 1" << false << 0;
    QTest::newRow("letters") << "1a" << false << 0;
    QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa3") << false << 0;
  }
  void strictWholeNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    int result = 0;
    QCOMPARE(StrToInt(text, &result), ok);
    if (ok) QCOMPARE(result, value);
  }

  void invalidIntegerMessage() {
    RecordingPresenter presenter;
    ShowInvalidInteger("abc");
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, QString("'abc' is not a valid integer value"));
  }

 private:
  QTemporaryDir dir_;
};

QTEST_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
