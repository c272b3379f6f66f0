#include "monitor/insert_url_dlg.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "common/help_window.h"
#include "common/key_rules.h"
#include "common/screen_place.h"

// Set by the constructor; the destructor clears it only when it still points at the dialog being
// destroyed.
TInsertUrlDlg* InsertUrlDlg = nullptr;

namespace {

// The engine refuses longer addresses, and every buffer that hands an address
// back holds 1023 characters and the terminating zero.
constexpr int kMaxUrlLength = 1023;

// Every button sits at y 180 and measures 75 by 25; only x differs (70, 150, 230), which leaves 5
// pixels between them.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& text, int x) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(x, 180, 75, 25);
  return button;
}

}  // namespace

TInsertUrlDlg::TInsertUrlDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("InsertUrlDlg"));
  setWindowTitle(QStringLiteral("Insert URL"));
  setFixedSize(313, 214);

  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel->setGeometry(0, 0, 313, 214);

  auto* label1 = new QLabel(QStringLiteral("Enter the URL of the site you wish to monitor:"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->move(16, 32);
  label1->adjustSize();

  auto* label2 = new QLabel(QStringLiteral("http://"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  QFont bold = label2->font();
  bold.setBold(true);
  bold.setPixelSize(13);
  label2->setFont(bold);
  label2->setStyleSheet(QStringLiteral("color: black"));
  label2->move(8, 58);
  label2->adjustSize();

  // The field starts after the "http://" hint however wide the font draws
  // it, and keeps its right edge.
  url_ = new QLineEdit(QStringLiteral("localhost"), this);
  url_->setObjectName(QStringLiteral("URL"));
  // The field starts at least 48 pixels in, or 4 pixels past the hint's right edge if that is
  // further. A hint ending at 50 puts the field at 54 with a width of 251, so its right edge stays
  // at 304.
  const int url_left = std::max(48, label2->geometry().right() + 4);
  url_->setGeometry(url_left, 56, 305 - url_left, 21);
  url_->setMaxLength(kMaxUrlLength);

  QPushButton* ok = AddButton(this, "OKBtn", QStringLiteral("OK"), 70);
  ok->setDefault(true);
  QPushButton* cancel = AddButton(this, "CancelBtn", QStringLiteral("Cancel"), 150);
  QPushButton* help = AddButton(this, "HelpBtn", QStringLiteral("&Help"), 230);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, &TInsertUrlDlg::HelpBtnClick);
  label1->setBuddy(url_);
  url_->setAccessibleName(QStringLiteral("URL of the site to monitor, after http://"));
  // Tab runs from the field to OK, then Cancel, then Help.
  ChainTabOrder({url_, ok, cancel, help});
  // Blocks the main window only, so the help window opened from here stays
  // usable.
  setWindowModality(Qt::WindowModal);
  InsertUrlDlg = this;
}

TInsertUrlDlg::~TInsertUrlDlg() {
  // If another dialog has since taken over the global pointer, this one's destruction leaves it
  // alone.
  if (InsertUrlDlg == this) InsertUrlDlg = nullptr;
}

void TInsertUrlDlg::showEvent(QShowEvent* event) {
  // Centring runs before the base handler on every show, so the dialog reopens centred even after
  // the user moved it.
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

QString TInsertUrlDlg::Url() const { return url_->text(); }

void TInsertUrlDlg::HelpBtnClick() { ShowHelpContents(); }
