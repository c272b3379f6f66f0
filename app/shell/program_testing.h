// ProgramUnderTest: the program as main.cpp makes it, with a RecordingPresenter
// installed first, so nothing modal is ever shown.
#ifndef QUORVEL_APP_SHELL_PROGRAM_TESTING_H_
#define QUORVEL_APP_SHELL_PROGRAM_TESTING_H_

#include "common/presenter_testing.h"
#include "shell/program.h"

struct ProgramUnderTest {
  explicit ProgramUnderTest(const QString& settings_path) : program(SettingsFile(settings_path)) {}

  void End() { program.End(); }

  RecordingPresenter presenter;
  Program program;
};

#endif  // QUORVEL_APP_SHELL_PROGRAM_TESTING_H_
