// TChart: one series of labelled integer values drawn as a black line over a
// lime ground with a grey ten-pixel grid. The screen shows as many points as
// fit ten pixels apart and scrolls sideways through the rest; the pointer
// shows the label and the value under it, and a pressed button drags an
// exclusive-or crosshair. With the focus, the arrow keys, Page Up, Page Down,
// Home and End move the readouts from point to point and scroll with them. For printing, the same chart draws itself on
// any QPainter device with margins, axes, tick labels, title and all its points.
//
// The screen picture is drawn into an image that the GraphSurface child
// shows; it is drawn again in full on every paint, scroll and series change.
//
// Usage: ClearPoints, AddPoint once per value, Redraw.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_CHART_CHART_H_
#define QUORVEL_APP_CHART_CHART_H_

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>

class QFrame;
class QLabel;
class QPainter;
class QScrollBar;
class TGraphSurface;

class TChart : public QWidget {
  Q_OBJECT

 public:
  explicit TChart(QWidget* parent);
  ~TChart() override;

  // Empties the series and scrolls back to the start; the scroll bar is
  // hidden and disabled. Does not redraw.
  void ClearPoints();
  // Appends one point; the label is copied. Shows the scroll bar once the
  // points no longer fit on the surface. Does not redraw.
  void AddPoint(const QString& label, int32_t value);
  // Draws the screen chart now.
  void Redraw();
  // Lays the chart out inside its parent, 3 pixels in from every edge.
  void FitToParent();
  // Draws the whole series (not only the visible part) on `painter` within
  // `page`, the device's drawable area. An empty series or one whose values
  // are all 0 or negative draws nothing, so the page stays blank.
  void DrawOnCanvas(QPainter& painter, const QRect& page);

  void SetUnitText(const QString& text);
  void SetTitleText(const QString& text);

  QString UnitText() const { return unit_text_; }
  QString TitleText() const { return title_text_; }
  const QList<int32_t>& Values() const { return values_; }
  const QStringList& Labels() const { return labels_; }
  // Index of the first point on screen, and one past the last.
  int FirstVisible() const { return first_visible_; }
  int EndVisible() const { return end_visible_; }
  // Screen pixels per value unit of the last screen drawing.
  double YScale() const { return y_scale_; }
  // The screen picture as last drawn.
  const QImage& SurfaceImage() const { return image_; }

  // The top of the value range: the largest of 0 and all values, plus a
  // tenth of it rounded to the nearest integer, halves to the even one.
  static int64_t ScaleTop(const QList<int32_t>& values);

 private slots:
  void ScrollBarScroll(int position);

 private:
  friend class TGraphSurface;

  void ChartPaint();
  void DrawScreen();
  void GraphSurfaceMouseDown(int x, int y);
  void GraphSurfaceMouseMove(int x, int y);
  void GraphSurfaceMouseUp();
  // Left and Right step the keyboard's point, Page Up and Page Down move it
  // a screen, Home and End to the first and the last point; the chart
  // scrolls to keep it on screen and the readouts show its label and
  // value. False for any other key or an empty series.
  bool GraphSurfaceKey(int key);
  // Shows the label and value readouts beside the surface's point (x, y).
  void ShowReadouts(int x, int y, const QString& label, const QString& value);
  // The image matches the surface's size and pixel ratio.
  bool ImageFitsSurface() const;
  void SurfaceResized();
  // Toggles the crosshair whose corner is (x, y) on the image.
  void DrawCrosshair(int x, int y);

  QLabel* lab_y_axis_;
  QLabel* y_axis_;
  QLabel* x_axis_;
  QFrame* grid_frame_;
  TGraphSurface* graph_surface_;
  QScrollBar* scroll_bar_;

  QImage image_;
  bool paint_attached_ = false;
  bool drawing_ = false;

  QList<int32_t> values_;
  QStringList labels_;
  double y_scale_ = 1.0;
  bool dragging_ = false;
  int mark_x_ = 0;
  int mark_y_ = 0;
  int first_visible_ = 0;
  // The point the keyboard or the pointer last showed; -1 before any.
  int cursor_ = -1;
  int end_visible_ = 0;
  int spacing_ = 10;
  int scroll_pos_ = 0;
  QString unit_text_;
  QString title_text_;
  int page_width_ = 0;
  int page_height_ = 0;
};

#endif  // QUORVEL_APP_CHART_CHART_H_
