// StatusLine: the main window's status bar of three panels.
//
// Panel 0 is 250 pixels wide, panel 1 is 140 and panel 2, the last, reaches
// the right edge. Panels 0 and 1 show their texts; panel 2 is drawn by its
// owner through the draw handler, and its own text is never shown (changing
// it forces a repaint).
//
// Screen readers see the bar as three text elements, one per panel: panels 0
// and 1 read their texts, panel 2 the text its owner draws (SetDrawnText).
// Every change of a text they read is announced as a name change of that
// element, as Qt's labels announce theirs.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_SHELL_STATUS_LINE_H_
#define QUORVEL_APP_SHELL_STATUS_LINE_H_

#include <QStatusBar>
#include <QStringList>
#include <functional>

class StatusLine : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 3;

  // Draws the owner-drawn panel into `rect` of the bar.
  using DrawHandler = std::function<void(QPainter& painter, int panel, const QRect& rect)>;

  explicit StatusLine(QWidget* parent = nullptr);

  QString PanelText(int panel) const { return texts_.value(panel); }
  // Sets a panel's text and repaints that panel when the text changed.
  void SetPanelText(int panel, const QString& text);
  QRect PanelRect(int panel) const;
  void SetDrawHandler(DrawHandler handler) { draw_handler_ = std::move(handler); }

  // The text the draw handler shows in the last panel, for screen readers.
  void SetDrawnText(const QString& text);
  // What a screen reader reads for `panel`.
  QString ReadText(int panel) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void AnnounceTextChange(int panel);

  QStringList texts_;
  QString drawn_text_;
  DrawHandler draw_handler_;
};

#endif  // QUORVEL_APP_SHELL_STATUS_LINE_H_
