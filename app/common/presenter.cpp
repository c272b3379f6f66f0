/*
 * Shows the program's modal windows for real: message boxes parented to the active window, open
 * and save file dialogs, the print dialog and the program's own dialogs through exec(). Current()
 * returns the instance set by Install, or a built-in default when none is set, so code that always
 * asks Current() can be redirected without being changed.
 */
#include "common/presenter.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// The presenter set by Install; while it is null, Current() returns the function-local default.
Presenter* installed = nullptr;

// Open mode accepts only an existing file and save mode any name. A cancel and an empty selection
// both give an empty string, which is the "cancelled" answer callers check for.
QString RunFileDialog(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, request.title, QString(), request.filter);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setDefaultSuffix(request.default_suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

}  // namespace

void Presenter::ShowMessage(const QString& caption, const QString& text, Icon icon) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(caption);
  box.setText(text);
  // Icon::None, and any value other than Error and Information, gets no icon.
  box.setIcon(icon == Icon::Error         ? QMessageBox::Critical
              : icon == Icon::Information ? QMessageBox::Information
                                          : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

QString Presenter::OpenFileName(QWidget* parent, const FileDialogRequest& request) {
  return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

QString Presenter::SaveFileName(QWidget* parent, const FileDialogRequest& request) {
  return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}

bool Presenter::SetUpPrinter(QWidget* parent, QPrinter& printer) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

int Presenter::RunModal(QDialog& dialog) { return dialog.exec(); }

Presenter& Presenter::Current() {
  static Presenter standard;
  // The default is built on first use and lives until exit. An installed presenter wins on every
  // call, so a reference kept from before an Install still points at the old one.
  return installed != nullptr ? *installed : standard;
}

void Presenter::Install(Presenter* presenter) { installed = presenter; }
