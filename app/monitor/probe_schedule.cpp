/*
 * Builds the schedule dialog's controls in code and keeps the two numbers the user last accepted.
 * Each control is placed after the text before it, so any font fits. Both fields start at 10 and
 * 0. Begin parses both, and only when both parse does it copy them to iterations_ and minutes_ and
 * accept. Characters typed into the minutes field are judged by edtMinutesKeyPress through
 * eventFilter, and pasted ones through FilterPastes. The global ProbeSchedule points at the
 * instance while it lives.
 */
#include "monitor/probe_schedule.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "common/int_text.h"
#include "common/key_rules.h"
#include "common/screen_place.h"

// Set at the end of the constructor. The destructor clears it only while it still points at that
// instance, so a dialog that took the pointer later keeps it.
TProbeSchedule* ProbeSchedule = nullptr;

namespace {

// y is the top of the edit on the same line; the label goes 3 pixels higher. It takes the size of
// its text, so its right edge tells where the next control may start.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->move(x, y - 3);
  label->adjustSize();
  return label;
}

// Every edit is 35 by 21 pixels and takes at most 3 characters, so values above 999 can't be
// typed.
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
  // The controls stand where the dialog's design puts them, each moved right
  // as far as the font's texts before it need, and the panel and the dialog
  // grow to match, so no text is covered or cut whatever the font.
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  QLabel* label1 = AddLabel(panel, "Label1", QStringLiteral("Test each site in the list "), 11, 12);
  // The edit starts 3 pixels past label1's right edge or at x 128, whichever is further; a label
  // ending at 140 puts it at 143.
  edtIterations_ = AddEdit(panel, "edtIterations", std::max(128, label1->geometry().right() + 3), 7);
  QLabel* label2 =
      AddLabel(panel, "Label2", QStringLiteral("times."), std::max(168, edtIterations_->geometry().right() + 6), 12);
  QLabel* label3 = AddLabel(panel, "Label3", QStringLiteral("Wait"), 13, 39);
  edtMinutes_ = AddEdit(panel, "edtMinutes", std::max(39, label3->geometry().right() + 4), 35);
  QLabel* label4 = AddLabel(panel, "Label4", QStringLiteral("minutes between each test."),
                            std::max(78, edtMinutes_->geometry().right() + 5), 39);
  label1->setBuddy(edtIterations_);
  label3->setBuddy(edtMinutes_);
  edtIterations_->setAccessibleName(QStringLiteral("Times to test each site"));
  edtMinutes_->setAccessibleName(QStringLiteral("Minutes to wait between tests"));
  // The filter catches keys typed into the minutes field. FilterPastes applies the same rule to
  // pasted text, where a true from the callback rejects a character.
  edtMinutes_->installEventFilter(this);
  FilterPastes(edtMinutes_, [this](QChar key) { return edtMinutesKeyPress(key); });
  // The panel is 222 wide unless a line's last label would end within 8 pixels of that edge; then
  // it widens to keep that 8-pixel margin.
  const int panel_width = std::max({222, label2->geometry().right() + 8, label4->geometry().right() + 8});
  panel->setGeometry(8, 9, panel_width, 69);

  // geometry().right() is x + width - 1. The default panel (x 8, width 222) puts the buttons at x
  // 238 and makes the dialog 238 + 75 + 11 = 324 wide.
  const int buttons_x = panel->geometry().right() + 9;
  QPushButton* ok = AddButton(this, "OKBtn", QStringLiteral("Begin"), buttons_x, 14);
  ok->setDefault(true);
  QPushButton* cancel = AddButton(this, "CancelBtn", QStringLiteral("Cancel"), buttons_x, 44);
  setFixedSize(buttons_x + 75 + 11, 87);
  connect(ok, &QPushButton::clicked, this, &TProbeSchedule::OKBtnClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  ChainTabOrder({edtIterations_, edtMinutes_, ok, cancel});
  // Blocks the main window only, so the help window stays usable.
  setWindowModality(Qt::WindowModal);

  // Fills both fields and the accepted values with the same defaults, so Iterations() and
  // Minutes() match the texts before any Begin.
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
  // Fields are checked in order, iterations first. The first one that fails gets the message and
  // the focus. iterations_ and minutes_ keep their earlier values, because only the locals were
  // written.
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

void TProbeSchedule::showEvent(QShowEvent* event) {
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

bool TProbeSchedule::eventFilter(QObject* watched, QEvent* event) {
  // Keys for which BypassesKeyRule holds go straight to the edit. Returning true from here
  // swallows the key before the edit sees it.
  if (watched == edtMinutes_ && event->type() == QEvent::KeyPress &&
      !BypassesKeyRule(*static_cast<QKeyEvent*>(event))) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Only character keys reach the filter; cursor and editing keys without
    // a character (Delete, arrows) pass untouched.
    if (text.size() == 1 && (text[0].isPrint() || text[0] == QChar(8))) return edtMinutesKeyPress(text[0]);
  }
  return QDialog::eventFilter(watched, event);
}

bool TProbeSchedule::edtMinutesKeyPress(QChar key) {
  // Only ASCII digits and Backspace (character 8) are kept. A digit outside ASCII, such as a
  // full-width one, is discarded even though isDigit holds.
  bool discard = !(key.isDigit() && key.unicode() < 128) && key != QChar(8);
  int value = 0;
  // The verdict also looks at the field's text as it stands before the key lands.
  if (!StrToInt(edtMinutes_->text(), &value)) {
    ShowInvalidInteger(edtMinutes_->text());
    return true;
  }
  // A field holding 0 is set to 1 and the key is dropped whatever it was, so typing 5 into "0"
  // leaves "1".
  if (value == 0) {
    edtMinutes_->setText(QStringLiteral("1"));
    discard = true;
  }
  return discard;
}
