/*
 * Builds the fixed-size About dialog from labels placed at fixed positions (product picture, name,
 * version, description) and an OK button that accepts it, and points the global AboutBox at the
 * box while it exists.
 */
#include "shell/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "common/artwork.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Quorvel"));
  setFixedSize(340, 200);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("ProgramIcon"));
  picture->setPixmap(ProductPicture(96));
  picture->setGeometry(16, 16, 96, 96);

  auto* product = new QLabel(QStringLiteral("<b>Quorvel</b>"), this);
  product->setObjectName(QStringLiteral("ProductName"));
  product->setGeometry(128, 20, 196, 24);
  // QUORVEL_VERSION is joined to the literal at compile time, so it must expand to a string
  // literal.
  auto* version = new QLabel(QStringLiteral("Version " QUORVEL_VERSION), this);
  version->setObjectName(QStringLiteral("Version"));
  version->setGeometry(128, 46, 196, 20);
  auto* comments = new QLabel(QStringLiteral("Network reachability diagnostics and web site monitoring."), this);
  comments->setObjectName(QStringLiteral("Comments"));
  comments->setWordWrap(true);
  comments->setGeometry(128, 70, 196, 44);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setGeometry(132, 156, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  AboutBox = this;
}

TAboutBox::~TAboutBox() {
  // Clears the global only if it still names this box, so destroying an older box leaves a newer
  // one named.
  if (AboutBox == this) AboutBox = nullptr;
}
