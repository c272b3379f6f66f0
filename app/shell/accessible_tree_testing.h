// The accessibility tree as a screen reader walks it, for tests: finding
// elements and printing the tree as text, one element a line.
#ifndef QUORVEL_APP_SHELL_ACCESSIBLE_TREE_TESTING_H_
#define QUORVEL_APP_SHELL_ACCESSIBLE_TREE_TESTING_H_

#include <QAccessible>
#include <QMetaEnum>
#include <QString>
#include <QWidget>
#include <functional>

namespace accessible_testing {

inline QString RoleName(QAccessible::Role role) {
  return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// Calls `visit` for `root` and every element below it that is not
// invisible, depth first, with its depth.
inline void Walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*, int)>& visit,
                 int depth = 0) {
  if (root == nullptr || root->state().invisible) return;
  visit(root, depth);
  for (int i = 0; i < root->childCount(); ++i) Walk(root->child(i), visit, depth + 1);
}

// "Role "name" [value] (objectName)" for each visible element, indented by depth.
inline QString TreeText(QWidget* window) {
  QString text;
  Walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* element, int depth) {
    text += QString(2 * depth, QLatin1Char(' ')) + RoleName(element->role()) + QStringLiteral(" \"") +
            element->text(QAccessible::Name) + QLatin1Char('"');
    const QString value = element->text(QAccessible::Value);
    if (!value.isEmpty()) text += QStringLiteral(" [") + value + QLatin1Char(']');
    if (element->object() != nullptr && !element->object()->objectName().isEmpty())
      text += QStringLiteral(" (") + element->object()->objectName() + QLatin1Char(')');
    text += QLatin1Char('\n');
  });
  return text;
}

// The element of the widget called `name` under `window`, or null.
inline QAccessibleInterface* Element(QWidget* window, const QString& name) {
  QWidget* widget = window->objectName() == name ? window : window->findChild<QWidget*>(name);
  return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

}  // namespace accessible_testing

#endif  // QUORVEL_APP_SHELL_ACCESSIBLE_TREE_TESTING_H_
