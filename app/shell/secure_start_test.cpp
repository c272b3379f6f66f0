// Start-up in secure mode: nothing that names code to load survives.
#include <QtTest>

#include <vector>

#include "shell/secure_start.h"

class SecureStartTest : public QObject {
  Q_OBJECT

 private slots:
  // Holds only when the test runs unprivileged; started set-user-ID or with file capabilities,
  // AT_SECURE is nonzero.
  void anOrdinaryStartIsNotSecure() { QVERIFY(!InSecureMode()); }

  void codeVariablesAndOptionsAreRemoved() {
    qputenv("QT_PLUGIN_PATH", "/tmp/evil");
    qputenv("GTK_PATH", "/tmp/evil");
    qputenv("LIBGL_DRIVERS_PATH", "/tmp/evil");
    // This variable names no code, so it must come through untouched.
    qputenv("XDG_CONFIG_HOME", "/tmp/kept");
    std::vector<std::string> words = {"quorvel",   "-platformpluginpath",  "/tmp/evil", "--simulated", "-platform",
                                      "offscreen", "--platformpluginpath", "/tmp/evil2"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The closing null copies the argv that main receives and gives RestrictPluginLoading room to
    // write its own at argv[argc].
    argv.push_back(nullptr);
    int argc = int(words.size());
    RestrictPluginLoading(argc, argv.data());

    // Both plugin-path options go with their values, so eight words less four leaves four;
    // -platform stays, as it names no folder.
    QCOMPARE(argc, 4);
    QCOMPARE(QByteArray(argv[1]), QByteArray("--simulated"));
    QCOMPARE(QByteArray(argv[2]), QByteArray("-platform"));
    QCOMPARE(QByteArray(argv[3]), QByteArray("offscreen"));
    QVERIFY(argv[4] == nullptr);
    QVERIFY(!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
    QVERIFY(!qEnvironmentVariableIsSet("GTK_PATH"));
    QVERIFY(!qEnvironmentVariableIsSet("LIBGL_DRIVERS_PATH"));
    QCOMPARE(qgetenv("XDG_CONFIG_HOME"), QByteArray("/tmp/kept"));
    QCOMPARE(QCoreApplication::libraryPaths(), QStringList{QLibraryInfo::path(QLibraryInfo::PluginsPath)});
  }

  void aTrailingOptionWithoutValueIsDropped() {
    std::vector<std::string> words = {"quorvel", "-platformpluginpath"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = int(words.size());
    // Skipping the option's value moves i past argc, so the loop just ends and the null lands at
    // argv[1].
    RestrictPluginLoading(argc, argv.data());
    QCOMPARE(argc, 1);
    QVERIFY(argv[1] == nullptr);
  }
};

QTEST_APPLESS_MAIN(SecureStartTest)
#include "secure_start_test.moc"
