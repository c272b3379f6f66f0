/*
 * The three dialogs are built from the main window's pointer, which holds only because main_form_
 * is declared, and thus initialized, before them.
 */
#include "shell/program.h"

#include "binding/engine_binding.h"
#include "monitor/insert_url_dlg.h"
#include "monitor/probe_schedule.h"
#include "shell/about_box.h"
#include "shell/main_form.h"

Program::Program(const SettingsFile& settings)
    : main_form_(std::make_unique<TMainForm>(settings)),
      insert_url_(std::make_unique<TInsertUrlDlg>(main_form_.get())),
      schedule_(std::make_unique<TProbeSchedule>(main_form_.get())),
      about_(std::make_unique<TAboutBox>(main_form_.get())) {}

Program::~Program() {
  // End leaves main_form_ null, so this skips a second End.
  if (main_form_) End();
}

void Program::End() {
  TError error;
  engine::finalize(error);
  error.Report();
  about_.reset();
  schedule_.reset();
  insert_url_.reset();
  main_form_.reset();
}
