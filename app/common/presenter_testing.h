// RecordingPresenter: a presenter for tests. It records every message box
// instead of showing it, answers file dialogs from a queue, prints to PDF
// files, and runs the program's modal dialogs through a script, so no test
// ever waits on a modal window. Installed for its lifetime.
#ifndef QUORVEL_APP_COMMON_PRESENTER_TESTING_H_
#define QUORVEL_APP_COMMON_PRESENTER_TESTING_H_

#include <QDialog>
#include <QList>
#include <QPrinter>
#include <QStringList>
#include <functional>

#include "common/presenter.h"

class RecordingPresenter : public Presenter {
 public:
  struct Message {
    QString caption;
    QString text;
    Icon icon;
  };
  struct FileRequest {
    bool save;
    FileDialogRequest request;
  };

  RecordingPresenter() { Install(this); }
  ~RecordingPresenter() override { Install(nullptr); }

  void ShowMessage(const QString& caption, const QString& text, Icon icon) override {
    messages.append({caption, text, icon});
  }
  QString OpenFileName(QWidget*, const FileDialogRequest& request) override {
    file_requests.append({false, request});
    return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
  }
  QString SaveFileName(QWidget*, const FileDialogRequest& request) override {
    file_requests.append({true, request});
    return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
  }
  // Prints into `pdf_path` as a PDF; an empty path cancels the print dialog.
  bool SetUpPrinter(QWidget*, QPrinter& printer) override {
    ++print_requests;
    if (pdf_path.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf_path);
    return true;
  }
  // Shows `dialog` without a nested event loop and lets the script act on
  // it like a user (type into fields, click buttons); the dialog's result
  // is returned. Without a script the dialog is cancelled.
  int RunModal(QDialog& dialog) override {
    ++modal_runs;
    dialog.setResult(QDialog::Rejected);
    // Modal as exec() makes it, so that the windows it blocks take no input.
    dialog.setAttribute(Qt::WA_ShowModal, true);
    dialog.show();
    if (dialog_script) {
      dialog_script(dialog);
    } else {
      dialog.reject();
    }
    if (dialog.isVisible()) dialog.hide();
    dialog.setAttribute(Qt::WA_ShowModal, false);
    return dialog.result();
  }

  QList<Message> messages;
  QList<FileRequest> file_requests;
  QStringList file_answers;
  QString pdf_path;
  int print_requests = 0;
  int modal_runs = 0;
  std::function<void(QDialog&)> dialog_script;
};

#endif  // QUORVEL_APP_COMMON_PRESENTER_TESTING_H_
