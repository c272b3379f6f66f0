// Keyboard use of the program's forms: the Tab order, which keys no field's
// key rule may hold back, and pasting that follows a field's key rule.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_COMMON_KEY_RULES_H_
#define QUORVEL_APP_COMMON_KEY_RULES_H_

#include <QChar>
#include <functional>
#include <initializer_list>

class QKeyEvent;
class QLineEdit;
class QWidget;

// Tab moves through `controls` in the order given (reading order).
void ChainTabOrder(std::initializer_list<QWidget*> controls);

// True for the keys a field's rule lets through untouched: Tab and Shift+Tab,
// which move the focus, and keys held with Ctrl, Alt or Meta, which are
// shortcuts and editing commands.
bool BypassesKeyRule(const QKeyEvent& key);

// Decides on one character as if it were typed into the field; true when
// it is discarded. It may change the field itself, as a typed key may.
using TypedKeyRule = std::function<bool(QChar key)>;

// Makes every paste into `edit` (the paste keys, the context menu's Paste,
// the middle button's paste of the selection) go through `rule` one
// character at a time, each kept character inserted at the cursor as a
// typed one would be. Control characters of the pasted text (line breaks,
// tabs) are dropped, as a one-line field takes none; dragged text is
// refused. Install it after the field's own key filter, so it sees the paste
// keys first. The filter belongs to `edit`.
void FilterPastes(QLineEdit* edit, TypedKeyRule rule);

#endif  // QUORVEL_APP_COMMON_KEY_RULES_H_
