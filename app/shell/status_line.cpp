/*
 * Draws a status bar of three framed panels and presents each panel to screen readers as its own
 * static-text element. StatusLine keeps the texts of panels 0 and 1. The last panel is painted by
 * the owner's draw handler, and what screen readers hear for it is set separately with
 * SetDrawnText. An accessibility factory, installed on first construction, gives the bar a
 * StatusLineAccessible, which registers one StatusPanelAccessible per panel and lists them ahead
 * of the bar's child widgets. Each change of a readable text is sent as a NameChanged event on the
 * matching panel element.
 */
#include "shell/status_line.h"

#include <qdrawutil.h>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPointer>

namespace {

// Widths of panels 0 and 1 only; the last panel takes whatever remains of the bar's width.
constexpr int kWidths[] = {250, 140};
constexpr int kHeight = 23;
// Indexed by panel number and returned as the description, so it needs one entry per kPanelCount.
const char* const kPanelNames[] = {"Hint", "Progress", "Activity"};

// One panel of the bar as a screen reader sees it: a text element without a
// widget of its own.
class StatusPanelAccessible : public QAccessibleInterface {
 public:
  StatusPanelAccessible(StatusLine* line, int panel) : line_(line), panel_(panel) {}

  // The QPointer becomes null once the bar is destroyed, so the interface reports itself invalid
  // instead of dangling.
  bool isValid() const override { return !line_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return line_ ? line_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(line_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!line_) return QString();
    if (t == QAccessible::Name) return line_->ReadText(panel_);
    if (t == QAccessible::Description) return QLatin1String(kPanelNames[panel_]);
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!line_) return QRect();
    const QRect local = line_->PanelRect(panel_);
    // PanelRect is in bar coordinates, while accessibility expects screen coordinates, so only the
    // top-left corner is mapped.
    return QRect(line_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.readOnly = true;
    state.invisible = !line_ || !line_->isVisible();
    return state;
  }

 private:
  QPointer<StatusLine> line_;
  int panel_;
};

// The bar with its panels as its first three children, followed by any
// child widgets the bar holds.
class StatusLineAccessible : public QAccessibleWidget {
 public:
  explicit StatusLineAccessible(StatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {
    // The ids are kept so the destructor can delete exactly these registered interfaces.
    for (int panel = 0; panel < StatusLine::kPanelCount; ++panel)
      panel_ids_[panel] = QAccessible::registerAccessibleInterface(new StatusPanelAccessible(line, panel));
  }
  ~StatusLineAccessible() override {
    for (QAccessible::Id id : panel_ids_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return StatusLine::kPanelCount + QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index >= 0 && index < StatusLine::kPanelCount) return QAccessible::accessibleInterface(panel_ids_[index]);
    // Indices past the panels are shifted down, so index 3 is the bar's first child widget.
    return QAccessibleWidget::child(index - StatusLine::kPanelCount);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int panel = 0; panel < StatusLine::kPanelCount; ++panel)
      if (QAccessible::accessibleInterface(panel_ids_[panel]) == child) return panel;
    const int index = QAccessibleWidget::indexOfChild(child);
    // Shifted the other way: child widget 0 is reported as index 3.
    return index < 0 ? -1 : index + StatusLine::kPanelCount;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int panel = 0; panel < StatusLine::kPanelCount; ++panel) {
      QAccessibleInterface* panel_interface = child(panel);
      // Both x, y and the panel's rect() are in screen coordinates.
      if (panel_interface->rect().contains(x, y)) return panel_interface;
    }
    return QAccessibleWidget::childAt(x, y);
  }

 private:
  QAccessible::Id panel_ids_[StatusLine::kPanelCount] = {};
};

QAccessibleInterface* StatusLineFactory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("StatusLine") && object != nullptr && object->isWidgetType())
    return new StatusLineAccessible(static_cast<StatusLine*>(object));
  return nullptr;
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  // A function-local static is initialised only once, so the factory is installed by the first
  // StatusLine and never again.
  static const bool factory_installed = (QAccessible::installFactory(StatusLineFactory), true);
  Q_UNUSED(factory_installed);
  // One empty string per panel keeps texts_[panel] in range for SetPanelText and paintEvent.
  texts_.fill(QString(), kPanelCount);
  setSizeGripEnabled(false);
  setFixedHeight(kHeight);
  setAccessibleName(QStringLiteral("Status"));
}

void StatusLine::SetPanelText(int panel, const QString& text) {
  // Out-of-range panels and unchanged texts cause neither a repaint nor an announcement.
  if (panel < 0 || panel >= kPanelCount || texts_[panel] == text) return;
  texts_[panel] = text;
  update(PanelRect(panel));
  // Screen readers read drawn_text_ for the last panel, so changing that panel's own text only
  // repaints it.
  if (panel < kPanelCount - 1) AnnounceTextChange(panel);
}

void StatusLine::SetDrawnText(const QString& text) {
  if (drawn_text_ == text) return;
  drawn_text_ = text;
  // No repaint here: the draw handler shows this text, so only the announcement is needed.
  AnnounceTextChange(kPanelCount - 1);
}

QString StatusLine::ReadText(int panel) const {
  if (panel == kPanelCount - 1) return drawn_text_;
  return texts_.value(panel);
}

void StatusLine::AnnounceTextChange(int panel) {
  // Skips building interfaces while no assistive technology is active.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(this);
  if (line == nullptr) return;
  QAccessibleEvent event(line->child(panel), QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

QRect StatusLine::PanelRect(int panel) const {
  int left = 0;
  // For panel 2, left = 250 + 140 = 390 and right = width(); for panel 1, left = 250 and right =
  // 390. The result is then inset by 1 on each side, 2 at the top and 1 at the bottom.
  for (int i = 0; i < panel && i < 2; ++i) left += kWidths[i];
  const int right = panel < 2 ? left + kWidths[panel] : width();
  return QRect(left, 0, right - left, height()).adjusted(1, 2, -1, -1);
}

void StatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int panel = 0; panel < kPanelCount; ++panel) {
    const QRect rect = PanelRect(panel);
    qDrawShadePanel(&painter, rect, palette(), true, 1);
    const QRect inside = rect.adjusted(2, 1, -2, -1);
    if (panel == kPanelCount - 1) {
      if (draw_handler_) {
        painter.save();
        // The clip keeps the handler inside its panel, and save/restore stops the clip from
        // reaching later panels.
        painter.setClipRect(inside);
        draw_handler_(painter, panel, inside);
        painter.restore();
      }
    } else {
      painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, texts_[panel]);
    }
  }
}
