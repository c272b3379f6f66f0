// TInsertUrlDlg: "Insert URL", the dialog in which the user types the address
// of a site to monitor. Created once and reused; the address typed last stays
// in the field. The text is handed on exactly as typed, at most 1023
// characters.
#ifndef QUORVEL_APP_MONITOR_INSERT_URL_DLG_H_
#define QUORVEL_APP_MONITOR_INSERT_URL_DLG_H_

#include <QDialog>

class QLineEdit;

class TInsertUrlDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TInsertUrlDlg(QWidget* parent = nullptr);
  ~TInsertUrlDlg() override;

  QString Url() const;

 protected:
  // Opens centred on the screen.
  void showEvent(QShowEvent* event) override;

 private slots:
  void HelpBtnClick();

 private:
  QLineEdit* url_;
};

// Set while the dialog exists.
extern TInsertUrlDlg* InsertUrlDlg;

#endif  // QUORVEL_APP_MONITOR_INSERT_URL_DLG_H_
