// TAboutBox: "About Quorvel", the product picture and an OK button.
#ifndef QUORVEL_APP_SHELL_ABOUT_BOX_H_
#define QUORVEL_APP_SHELL_ABOUT_BOX_H_

#include <QDialog>

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  ~TAboutBox() override;
};

// Set while the about box exists.
extern TAboutBox* AboutBox;

#endif  // QUORVEL_APP_SHELL_ABOUT_BOX_H_
