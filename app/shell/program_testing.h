// ProgramUnderTest: the program's windows as main.cpp builds them, for tests.
// It installs a RecordingPresenter first, so nothing modal is ever shown,
// and ends the way the program ends: the engine finalized, then the windows
// destroyed.
#ifndef QUORVEL_APP_SHELL_PROGRAM_TESTING_H_
#define QUORVEL_APP_SHELL_PROGRAM_TESTING_H_

#include <memory>

#include "about_box.h"
#include "engine_binding.h"
#include "insert_url_dlg.h"
#include "main_form.h"
#include "presenter_testing.h"
#include "probe_schedule.h"
#include "settings_file.h"

struct ProgramUnderTest {
  explicit ProgramUnderTest(const QString& settings_path)
      : main_form(std::make_unique<TMainForm>(SettingsFile(settings_path))),
        insert_url(std::make_unique<TInsertUrlDlg>(main_form.get())),
        schedule(std::make_unique<TProbeSchedule>(main_form.get())),
        about(std::make_unique<TAboutBox>(main_form.get())) {}

  ~ProgramUnderTest() {
    if (main_form) End();
  }

  // The program's end: finalize, then destroy the windows.
  void End() {
    TError error;
    engine::finalize(error);
    error.Report();
    about.reset();
    schedule.reset();
    insert_url.reset();
    main_form.reset();
  }

  RecordingPresenter presenter;
  std::unique_ptr<TMainForm> main_form;
  std::unique_ptr<TInsertUrlDlg> insert_url;
  std::unique_ptr<TProbeSchedule> schedule;
  std::unique_ptr<TAboutBox> about;
};

#endif  // QUORVEL_APP_SHELL_PROGRAM_TESTING_H_
