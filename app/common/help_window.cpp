/*
 * Keeps one help window for the program in a guarded pointer. ShowHelpContents makes the window on
 * the first call, or again once it has been destroyed, and each call loads the contents page from
 * the built-in Qt resources and brings the window forward. The Contents and Back buttons drive the
 * text browser, and Back is enabled only while there is history to go back to.
 */
#include "common/help_window.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "common/artwork.h"

namespace {

const QUrl kContents(QStringLiteral("qrc:/help/index.html"));
// QPointer turns null when the window is destroyed, so a deleted window is noticed and made again
// instead of being used.
QPointer<THelpWindow> help_window;

}  // namespace

// The pages live in the program's static library, whose resources are not
// registered by themselves.
static void RegisterHelpPages() { Q_INIT_RESOURCE(help); }

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
  // The resources are registered before the browser is first given a qrc page to load.
  RegisterHelpPages();
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Quorvel Help"));
  setWindowIcon(ProgramIcon());
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  // Links are not handed to the desktop's default program.
  browser_->setOpenExternalLinks(false);

  auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
  contents->setObjectName(QStringLiteral("butContents"));
  auto* back = new QPushButton(QStringLiteral("&Back"), this);
  back->setObjectName(QStringLiteral("butBack"));
  connect(contents, &QPushButton::clicked, this, &THelpWindow::ShowContents);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  // The browser signals only changes, so the starting state is set by hand: no history yet.
  back->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(contents);
  buttons->addWidget(back);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
  resize(640, 560);
}

void THelpWindow::ShowContents() {
  browser_->setSource(kContents);
  show();
  raise();
  activateWindow();
}

void ShowHelpContents() {
  if (help_window.isNull()) help_window = new THelpWindow;
  // Closing then only hides the window, so the object stays alive and the guarded pointer stays
  // valid for the next call.
  help_window->setAttribute(Qt::WA_DeleteOnClose, false);
  help_window->ShowContents();
}

// data() is null before the first ShowHelpContents and after the window has been destroyed.
THelpWindow* HelpWindow() { return help_window.data(); }
