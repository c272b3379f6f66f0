#include "status_line.h"

#include <QPainter>
#include <qdrawutil.h>

namespace {

constexpr int kWidths[] = {250, 140};
constexpr int kHeight = 23;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  texts_.fill(QString(), kPanelCount);
  setSizeGripEnabled(false);
  setFixedHeight(kHeight);
}

void StatusLine::SetPanelText(int panel, const QString& text) {
  if (panel < 0 || panel >= kPanelCount || texts_[panel] == text) return;
  texts_[panel] = text;
  update(PanelRect(panel));
}

QRect StatusLine::PanelRect(int panel) const {
  int left = 0;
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
        painter.setClipRect(inside);
        draw_handler_(painter, panel, inside);
        painter.restore();
      }
    } else {
      painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, texts_[panel]);
    }
  }
}
