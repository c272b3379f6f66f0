// THelpWindow: the program's help, built into the program as HTML pages and
// shown in a window of its own.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_COMMON_HELP_WINDOW_H_
#define QUORVEL_APP_COMMON_HELP_WINDOW_H_

#include <QWidget>

class QTextBrowser;

class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // Shows the contents page and raises the window.
  void ShowContents();
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

// Opens the help at its contents page: the help commands of the main window,
// the pages and the dialogs all come here. The window is made at the first
// call and reused.
void ShowHelpContents();
// The help window, or null before the first ShowHelpContents.
THelpWindow* HelpWindow();

#endif  // QUORVEL_APP_COMMON_HELP_WINDOW_H_
