// Presenter: the one door through which the program shows modal windows.
//
// Message boxes, file dialogs, the print dialog and the program's own modal
// dialogs are all shown through the installed presenter. The default one
// shows the real windows; tests install a presenter of their own that records
// what would have been shown and answers for the user, so no test ever waits
// on a modal window.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_COMMON_PRESENTER_H_
#define QUORVEL_APP_COMMON_PRESENTER_H_

#include <QString>

class QDialog;
class QPrinter;
class QWidget;

// What a file dialog offers: its title (empty for the system's own), its
// filter ("Quorvel (*.qvl)") and the extension added to a name typed without
// one.
struct FileDialogRequest {
  QString title;
  QString filter;
  QString default_suffix;
};

class Presenter {
 public:
  enum class Icon { None, Information, Error };

  virtual ~Presenter() = default;

  // A modal message box with an OK button only; returns when it is closed.
  virtual void ShowMessage(const QString& caption, const QString& text, Icon icon);
  // The chosen path, or an empty text when the user cancelled.
  virtual QString OpenFileName(QWidget* parent, const FileDialogRequest& request);
  virtual QString SaveFileName(QWidget* parent, const FileDialogRequest& request);
  // Lets the user set up `printer`; true when the user chose to print.
  virtual bool SetUpPrinter(QWidget* parent, QPrinter& printer);
  // Runs `dialog` modally and returns its result (QDialog::Accepted or
  // QDialog::Rejected).
  virtual int RunModal(QDialog& dialog);

  // The installed presenter; the default one until another is installed.
  static Presenter& Current();
  // Installs `presenter`, which the caller keeps alive while it is
  // installed; null restores the default one.
  static void Install(Presenter* presenter);
};

#endif  // QUORVEL_APP_COMMON_PRESENTER_H_
