// The settings file: values found by section and key whatever their case,
// everything else of the file kept, writes that never leave half a file, and
// the strict whole-number conversion of the program's number fields.
#include <sys/stat.h>
#include <QtTest>

#include "common/int_text.h"
#include "common/presenter_testing.h"
#include "shell/settings_file.h"

namespace {

// Gives an empty array for a file that cannot be opened, missing ones included.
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
  // dir_ is made once with the test object and shared by every test, so each test uses its own
  // file name or removes it first.
  void init() { QVERIFY(dir_.isValid()); }

  void readsTheKeyOfItsSectionOnly() {
    const QString path = dir_.filePath("read.ini");
    // The header matches in another case, and the key's name and value lose their outer blanks but
    // keep the inner one; data file under [Other] is passed over because in_section is false
    // there.
    WriteAll(path, "; comment\n[Other]\ndata file=/wrong\n\n[vantor quorvel]\n  Data File =  /home/u/a b.qvl  \n");
    SettingsFile settings(path);
    QCOMPARE(settings.Read("Vantor Quorvel", "data file", "x"), QString("/home/u/a b.qvl"));
    QCOMPARE(settings.Read("Vantor Quorvel", "missing", "fallback"), QString("fallback"));
    QCOMPARE(settings.Read("Missing", "data file", QString()), QString());
    // A missing file reads as empty content with no lines, so the fallback comes back.
    QCOMPARE(SettingsFile(dir_.filePath("none.ini")).Read("Vantor Quorvel", "data file", QString()), QString());
  }

  void writeKeepsEverythingElse_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // With no old content there is no "\r\n" to copy, so the header and the entry end in "\n".
    QTest::newRow("no file") << QByteArray() << QByteArray("[Vantor Quorvel]\ndata file=/d/new.qvl\n");
    // The matched line is replaced whole with the key as Write was given it, so Data File becomes
    // data file; the scan stops there.
    QTest::newRow("key replaced in place")
        << QByteArray("# mine\n[Vantor Quorvel]\nData File=/old.qvl\nother=1\n[Next]\nk=v\n")
        << QByteArray("# mine\n[Vantor Quorvel]\ndata file=/d/new.qvl\nother=1\n[Next]\nk=v\n");
    // last_of_section is 0 at the header, then 1 at other=1; the blank line is not counted, so the
    // entry goes in at index 2, and the unended last line gets "\n".
    QTest::newRow("key added to its section")
        << QByteArray("[Vantor Quorvel]\nother=1\n\n[Next]\nk=v")
        << QByteArray("[Vantor Quorvel]\nother=1\ndata file=/d/new.qvl\n\n[Next]\nk=v\n");
    // The old file holds "\r\n", so the appended header and entry use it too.
    QTest::newRow("section added at the end")
        << QByteArray("[Next]\r\nk=v\r\n")
        << QByteArray("[Next]\r\nk=v\r\n[Vantor Quorvel]\r\ndata file=/d/new.qvl\r\n");
    // IsKeyLine turns down a line starting with ';', but the line is not blank, so it counts as
    // the section's last and the entry follows it.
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

  // A value is one line of the file: a line break in it would end the value
  // and make the rest a line of its own (even a section of its own). Such a
  // value, and one that Read would give back changed, is refused and the file
  // stays as it was.
  void valueThatWouldNotReadBackIsRefused_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("line feed") << "data file"
                               << "/d/two\nlines.qvl";
    QTest::newRow("carriage return") << "data file"
                                     << "/d/two\rlines.qvl";
    QTest::newRow("both") << "data file"
                          << "/d/two\r\nlines.qvl";
    QTest::newRow("line break at the end") << "data file"
                                           << "/d/new.qvl\n";
    QTest::newRow("a section smuggled in") << "data file"
                                           << "/d/x.qvl\n[Other]\na=evil";
    QTest::newRow("blank at the end") << "data file"
                                      << "/d/new.qvl ";
    QTest::newRow("tab at the start") << "data file"
                                      << "\t/d/new.qvl";
    // Read strips one pair of matching quotes, so this value would come back without them.
    QTest::newRow("quoted") << "data file"
                            << "\"/d/new.qvl\"";
    QTest::newRow("line break in the key") << "data\nfile"
                                           << "/d/new.qvl";
  }
  void valueThatWouldNotReadBackIsRefused() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString path = dir_.filePath("refused.ini");
    const QByteArray before("; mine\n[Vantor Quorvel]\ndata file=/old.qvl\nwindow=3\n[Other]\na=b\n");
    WriteAll(path, before);
    QString problem;
    QVERIFY(!SettingsFile(path).Write("Vantor Quorvel", key, value, &problem));
    QVERIFY(!problem.isEmpty());
    // The reason quotes the key, never the value, and a key with a line break gets fixed text, so
    // here the message stays on one line.
    QVERIFY(!problem.contains(QLatin1Char('\n')));
    // Unstorable refuses before the old file is read, so no byte of it changes.
    QCOMPARE(ReadAll(path), before);
    QVERIFY(!SettingsFile(path).Write("Vantor Quorvel", key, value, nullptr));
  }

  void valuesWithOtherSignsReadBackAsWritten_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("tab and blanks inside") << "/d/a\tb  c.qvl";
    // Read splits at the first '=', and ';', '#' and brackets matter only at the start or ends of
    // a trimmed line, which here begins with the key.
    QTest::newRow("signs of the format") << "/d/[x]=y;#z.qvl";
    // Quotes are stripped only when the same one stands at both ends.
    QTest::newRow("one quote") << "/d/it's.qvl";
    QTest::newRow("escape character") << "/d/\x1b[31m.qvl";
    QTest::newRow("not latin") << QString::fromUtf8("/d/\xd0\xb4\xe2\x80\xa8.qvl");
    // Stored as a bare "data file=", which reads back empty.
    QTest::newRow("empty") << "";
  }
  void valuesWithOtherSignsReadBackAsWritten() {
    QFETCH(QString, value);
    const QString path = dir_.filePath("kept.ini");
    QFile::remove(path);
    QVERIFY(SettingsFile(path).Write("Vantor Quorvel", "data file", value, nullptr));
    // A second key written after the first shows the first entry ended its line and left later
    // lines readable.
    QVERIFY(SettingsFile(path).Write("Vantor Quorvel", "after", "1", nullptr));
    QCOMPARE(SettingsFile(path).Read("Vantor Quorvel", "data file", "fallback"), value);
    QCOMPARE(SettingsFile(path).Read("Vantor Quorvel", "after", QString()), QString("1"));
  }

  // Only a regular file of bounded size is read: a huge file, a pipe that
  // no one writes to and a device that never ends give the fallback at once,
  // and a write leaves them alone.
  void onlyABoundedRegularFileIsRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("largest read") << "largest";
    QTest::newRow("too large") << "too large";
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("endless device") << "device";
  }
  void onlyABoundedRegularFileIsRead() {
    QFETCH(QString, kind);
    const QString path = dir_.filePath(kind + ".ini");
    const QByteArray head("[Vantor Quorvel]\ndata file=/old.qvl\n");
    if (kind == "largest" || kind == "too large") {
      // The head is 36 bytes, so 1048539 semicolons and a newline make exactly kMaxSize (1048576);
      // one more ';' makes 1048577, which ReadWhole's read of limit + 1 bytes catches.
      QByteArray content = head + QByteArray(SettingsFile::kMaxSize - head.size() - 1, ';') + '\n';
      if (kind == "too large") content += ';';
      WriteAll(path, content);
    } else if (kind == "pipe") {
      // A FIFO is not a regular file, so ReadWhole fails before opening it; opening it for reading
      // with no writer would block.
      QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
      // QFileInfo follows the link to a character device, which isFile rejects, so /dev/zero is
      // never read.
      QVERIFY(QFile::link("/dev/zero", path));
    }
    const qint64 size = QFileInfo(path).size();
    const bool readable = kind == "largest";
    QCOMPARE(SettingsFile(path).Read("Vantor Quorvel", "data file", "fallback"),
             QString(readable ? "/old.qvl" : "fallback"));
    QString problem;
    QCOMPARE(SettingsFile(path).Write("Vantor Quorvel", "data file", "/new.qvl", &problem), readable);
    QCOMPARE(problem.isEmpty(), readable);
    // Write fails inside ReadWhole, before any QSaveFile is opened, so the size is unchanged.
    if (!readable) QCOMPARE(QFileInfo(path).size(), size);
  }

  void aFailedWriteLeavesTheOldFile() {
    // Directory permissions do not bind root, so nothing would fail.
    if (geteuid() == 0) QSKIP("root writes into read-only folders; the failure cannot be provoked");
    const QString folder = dir_.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/quorvel.ini";
    WriteAll(path, "[Vantor Quorvel]\ndata file=/old.qvl\n");
    // Without write permission on the folder, QSaveFile cannot create its temporary file beside
    // the target, so Write fails.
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
    // A folder at the path fails ReadWhole's regular-file check, so Write gives up before touching
    // anything.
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
    // Written as a long long cast down, since negating 2147483648 as a plain literal would not
    // give an int.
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
    // The RecordingPresenter made here collects the message ShowInvalidInteger would show, so its
    // text can be checked.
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
