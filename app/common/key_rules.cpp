/*
 * Holds the shared keyboard rules for the program's fields. FilterPastes installs a PasteFilter on
 * a line edit, which catches the paste shortcut, middle-click pastes of the selection and the
 * field's context menu. Each pasted character goes through the same TypedKeyRule used for typed
 * keys: only printable characters the rule does not reject are inserted. ChainTabOrder sets a tab
 * order, and BypassesKeyRule picks out keys that should never be tested against the rule.
 */
#include "common/key_rules.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

namespace {

class PasteFilter : public QObject {
 public:
  PasteFilter(QLineEdit* edit, TypedKeyRule rule) : QObject(edit), edit_(edit), rule_(std::move(rule)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter only ever watches its own field, and everything else passes through.
    if (watched != edit_) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
          Paste(QClipboard::Clipboard);
          // The event is consumed so QLineEdit's own paste, which would skip the rule, does not
          // run as well.
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
            QGuiApplication::clipboard()->supportsSelection()) {
          Paste(QClipboard::Selection);
          return true;
        }
        break;
      case QEvent::ContextMenu:
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      default:
        break;
    }
    return false;
  }

 private:
  void Paste(QClipboard::Mode mode) {
    // A read-only field takes no paste through any of these routes.
    if (edit_->isReadOnly()) return;
    const QString text = QGuiApplication::clipboard()->text(mode);
    for (const QChar key : text)
      if (key.isPrint() && !rule_(key)) edit_->insert(QString(key));
  }

  // The field's own menu, its Paste going through the rule.
  void ShowContextMenu(const QPoint& at) {
    QMenu* menu = edit_->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("FieldMenu"));
    // The menu is made anew on every request and frees itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The standard menu's Paste is known by its text, followed by a tab and
    // its shortcut.
    const QString paste_text = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
      if (action->text().section(QLatin1Char('\t'), 0, 0) != paste_text) continue;
      action->setObjectName(QStringLiteral("edit-paste"));
      // The built-in paste handler is cut off first, so the rule-checked paste is the only one
      // that runs.
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
    }
    menu->popup(at);
  }

  QLineEdit* edit_;
  TypedKeyRule rule_;
};

}  // namespace

void ChainTabOrder(std::initializer_list<QWidget*> controls) {
  QWidget* previous = nullptr;
  for (QWidget* control : controls) {
    // The controls are linked in pairs, each one's Tab leading to the next in the list.
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

bool BypassesKeyRule(const QKeyEvent& key) {
  // Tab and Backtab move focus, and Ctrl, Alt or Meta combinations are shortcuts, so none of these
  // are typed characters for the rule to check.
  if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) return true;
  return (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

void FilterPastes(QLineEdit* edit, TypedKeyRule rule) {
  // Dropped text would enter the field without the rule, so drops are switched off.
  edit->setAcceptDrops(false);
  edit->installEventFilter(new PasteFilter(edit, std::move(rule)));
}
