// quorvel: the desktop program's entry.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "binding/engine_binding.h"
#include "common/artwork.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/secure_start.h"
#include "shell/settings_file.h"

namespace {

// The program's own options. Qt's own (-platform, -style ...) are taken by
// QApplication first.
struct CommandLine {
  QCommandLineParser parser;
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Show the version and exit.")};
  QCommandLineOption simulated{
      QStringLiteral("simulated"),
      QStringLiteral("Monitor with simulated probes instead of the network, to try the program.")};

  CommandLine() {
    parser.setApplicationDescription(
        QStringLiteral("Quorvel: network reachability diagnostics and web site monitoring."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(simulated);
  }
};

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));

  // --help and --version answer before any window exists, so they work
  // without a display.
  CommandLine command_line;
  command_line.parser.parse(Arguments(argc, argv));
  if (command_line.parser.isSet(command_line.help)) {
    // No application object exists yet to name the program in the usage line.
    std::fputs(qPrintable(command_line.parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                                 QStringLiteral("quorvel"))),
               stdout);
    return 0;
  }
  if (command_line.parser.isSet(command_line.version)) {
    std::printf("quorvel %s\n", QUORVEL_VERSION);
    return 0;
  }

  if (InSecureMode()) RestrictPluginLoading(argc, argv);
  QApplication application(argc, argv);
  if (!command_line.parser.parse(QApplication::arguments()) || !command_line.parser.positionalArguments().isEmpty()) {
    const QString problem =
        command_line.parser.errorText().isEmpty()
            ? QStringLiteral("unexpected argument '%1'").arg(command_line.parser.positionalArguments().value(0))
            : command_line.parser.errorText();
    std::fprintf(stderr, "quorvel: %s\nTry 'quorvel --help'.\n", qPrintable(problem));
    return 2;
  }
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
  // Lets a Wayland desktop match the window to the installed menu entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quorvel.Quorvel"));
  QApplication::setWindowIcon(ProgramIcon());

  Program program(SettingsFile(SettingsFile::DefaultPath()));
  if (command_line.parser.isSet(command_line.simulated)) engine::fake_probes();
  program.MainWindow()->show();

  const int status = QApplication::exec();
  program.End();
  return status;
}
