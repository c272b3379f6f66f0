#include "probe_schedule.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "int_text.h"

TProbeSchedule* ProbeSchedule = nullptr;

namespace {

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->move(x, y - 3);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int x, int y) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(x, y, 35, 21);
  edit->setMaxLength(3);
  return edit;
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(x, y, 75, 25);
  return button;
}

}  // namespace

TProbeSchedule::TProbeSchedule(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProbeSchedule"));
  setWindowTitle(QStringLiteral("Web Site Monitoring"));
  setFixedSize(324, 87);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(8, 9, 222, 69);
  AddLabel(panel, "Label1", QStringLiteral("Test each site in the list "), 11, 12);
  edtIterations_ = AddEdit(panel, "edtIterations", 128, 7);
  AddLabel(panel, "Label2", QStringLiteral("times."), 168, 12);
  AddLabel(panel, "Label3", QStringLiteral("Wait"), 13, 39);
  edtMinutes_ = AddEdit(panel, "edtMinutes", 39, 35);
  AddLabel(panel, "Label4", QStringLiteral("minutes between each test."), 78, 39);
  edtMinutes_->installEventFilter(this);

  QPushButton* ok = AddButton(this, "OKBtn", QStringLiteral("Begin"), 238, 14);
  ok->setDefault(true);
  QPushButton* cancel = AddButton(this, "CancelBtn", QStringLiteral("Cancel"), 238, 44);
  connect(ok, &QPushButton::clicked, this, &TProbeSchedule::OKBtnClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  FormCreate();
  ProbeSchedule = this;
}

TProbeSchedule::~TProbeSchedule() {
  if (ProbeSchedule == this) ProbeSchedule = nullptr;
}

void TProbeSchedule::FormCreate() {
  edtIterations_->setText(QStringLiteral("10"));
  edtMinutes_->setText(QStringLiteral("0"));
  iterations_ = 10;
  minutes_ = 0;
}

void TProbeSchedule::OKBtnClick() {
  // Nothing is accepted unless both fields hold whole numbers; the dialog
  // then stays open for the user to mend them.
  int iterations = 0, minutes = 0;
  for (auto [edit, value] : {std::pair{edtIterations_, &iterations}, std::pair{edtMinutes_, &minutes}}) {
    if (!StrToInt(edit->text(), value)) {
      ShowInvalidInteger(edit->text());
      edit->setFocus();
      return;
    }
  }
  iterations_ = iterations;
  minutes_ = minutes;
  accept();
}

bool TProbeSchedule::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtMinutes_ && event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Only character keys reach the filter; cursor and editing keys without
    // a character (Delete, arrows) pass untouched.
    if (text.size() == 1 && (text[0].isPrint() || text[0] == QChar(8))) return edtMinutesKeyPress(text[0]);
  }
  return QDialog::eventFilter(watched, event);
}

bool TProbeSchedule::edtMinutesKeyPress(QChar key) {
  bool discard = !(key.isDigit() && key.unicode() < 128) && key != QChar(8);
  int value = 0;
  if (!StrToInt(edtMinutes_->text(), &value)) {
    ShowInvalidInteger(edtMinutes_->text());
    return true;
  }
  if (value == 0) {
    edtMinutes_->setText(QStringLiteral("1"));
    discard = true;
  }
  return discard;
}
