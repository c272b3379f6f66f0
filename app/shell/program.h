// Program: the program's windows, made in the order the program makes them,
// and the program's end.
//
// Making a Program creates the main window (which starts the engine and
// reopens the remembered data file), then the Insert URL dialog, the
// schedule dialog and the about box. End finalizes the engine, reports its
// outcome, and destroys the windows, the main window last, whose end
// cancels the subscriptions and remembers the data file.
#ifndef QUORVEL_APP_SHELL_PROGRAM_H_
#define QUORVEL_APP_SHELL_PROGRAM_H_

#include <memory>

#include "shell/settings_file.h"

class TAboutBox;
class TInsertUrlDlg;
class TMainForm;
class TProbeSchedule;

class Program {
 public:
  explicit Program(const SettingsFile& settings);
  // Ends the program when End was not called.
  ~Program();

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  TMainForm* MainWindow() const { return main_form_.get(); }
  void End();

 private:
  std::unique_ptr<TMainForm> main_form_;
  std::unique_ptr<TInsertUrlDlg> insert_url_;
  std::unique_ptr<TProbeSchedule> schedule_;
  std::unique_ptr<TAboutBox> about_;
};

#endif  // QUORVEL_APP_SHELL_PROGRAM_H_
