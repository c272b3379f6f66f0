/*
 * Draws a TChart's series two ways: on screen into an image that the TGraphSurface child shows,
 * and for printing straight onto a caller's QPainter. The surface forwards its paint, mouse and
 * key events to the chart. Each paint runs DrawScreen, which repaints the whole image from values_
 * and the window [first_visible_, end_visible_), which AddPoint, the scroll bar and the keys move
 * together. The drag crosshair is drawn with exclusive-or, so drawing it twice at one corner
 * removes it. FitToParent must size the surface before points are added, since AddPoint reads its
 * width, and only the plain background shows until the first Redraw.
 */
#include "chart/chart.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "client/half_even.h"

namespace {

const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);

constexpr int kBevelWidth = 4;
constexpr int kScrollBarHeight = 12;

// Round caps and joins give the 2- and 3-pixel series and axis lines rounded ends and corners.
QPen SolidPen(const QColor& colour, int width) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// One point is drawn as a dot of the pen's width; more as a connected line.
void DrawSeries(QPainter& painter, const QPolygon& points) {
  if (points.size() == 1) {
    painter.drawPoint(points.first());
  } else {
    painter.drawPolyline(points);
  }
}

// `text` with its horizontal middle at `middle` and its top at `top`.
void DrawCentred(QPainter& painter, const QFontMetrics& metrics, int middle, int top, const QString& text) {
  // drawText takes the baseline, so the ascent is added to put the text's top at `top`; half the
  // advance moves it left to centre it.
  painter.drawText(middle - metrics.horizontalAdvance(text) / 2, top + metrics.ascent(), text);
}

}  // namespace

// The paint box that shows the chart's screen picture and hands the mouse to
// the chart. Before the chart's first Redraw it shows its plain background.
class TGraphSurface : public QWidget {
 public:
  explicit TGraphSurface(TChart* chart, QWidget* parent) : QWidget(parent), chart_(chart) {
    setObjectName(QStringLiteral("GraphSurface"));
    // The readouts follow the pointer whether or not a button is down.
    setMouseTracking(true);
    // Each paint covers the widget with the image that DrawScreen has just sized to it, so Qt need
    // not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The keyboard scrolls the chart and moves the readouts from point to
    // point.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Chart"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    chart_->ChartPaint();
    QPainter painter(this);
    painter.drawImage(0, 0, chart_->image_);
    if (hasFocus()) {
      painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
      // Adjusted by -1 so the right and bottom edges of the dotted focus frame fall on the last
      // pixel column and row.
      painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    // A modified key, or one GraphSurfaceKey refuses, goes to QWidget's handler, which passes it
    // on to the parent.
    if (event->modifiers() != Qt::NoModifier || !chart_->GraphSurfaceKey(event->key())) QWidget::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    chart_->GraphSurfaceMouseDown(at.x(), at.y());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    chart_->GraphSurfaceMouseMove(at.x(), at.y());
  }
  void mouseReleaseEvent(QMouseEvent*) override { chart_->GraphSurfaceMouseUp(); }

 private:
  TChart* chart_;
};

TChart::TChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Chart"));
  setWindowTitle(QStringLiteral("Chart"));

  lab_y_axis_ = new QLabel(this);
  lab_y_axis_->setObjectName(QStringLiteral("labYAxis"));
  lab_y_axis_->move(15, 5);

  y_axis_ = new QLabel(this);
  y_axis_->setObjectName(QStringLiteral("YAxis"));
  y_axis_->hide();
  x_axis_ = new QLabel(this);
  x_axis_->setObjectName(QStringLiteral("XAxis"));
  x_axis_->hide();

  grid_frame_ = new QFrame(this);
  grid_frame_->setObjectName(QStringLiteral("GridFrame"));
  grid_frame_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  grid_frame_->setLineWidth(kBevelWidth);
  // The surface is a child of the frame and keeps a pointer back to the chart for its events;
  // FitToParent gives it the frame's contentsRect.
  graph_surface_ = new TGraphSurface(this, grid_frame_);
  setFocusProxy(graph_surface_);

  scroll_bar_ = new QScrollBar(Qt::Horizontal, this);
  scroll_bar_->setObjectName(QStringLiteral("ScrollBar"));
  // Each scroll bar unit is one point; AddPoint raises the maximum once the points overflow the
  // surface.
  scroll_bar_->setRange(0, 0);
  scroll_bar_->setSingleStep(1);
  scroll_bar_->setPageStep(1);
  scroll_bar_->setEnabled(false);
  scroll_bar_->hide();
  connect(scroll_bar_, &QScrollBar::valueChanged, this, &TChart::ScrollBarScroll);

  // A size of its own until the page lays it out.
  if (parent != nullptr) FitToParent();
}

TChart::~TChart() = default;

void TChart::ClearPoints() {
  values_.clear();
  labels_.clear();
  first_visible_ = 0;
  end_visible_ = 0;
  // scroll_pos_ is reset before setValue(0), so the valueChanged that setValue may emit finds no
  // step in ScrollBarScroll and neither shifts the emptied window nor redraws.
  scroll_pos_ = 0;
  cursor_ = -1;
  scroll_bar_->setValue(0);
  scroll_bar_->setMaximum(0);
  scroll_bar_->setEnabled(false);
  scroll_bar_->hide();
}

void TChart::AddPoint(const QString& label, int32_t value) {
  values_.append(value);
  labels_.append(label);
  // How many spacing_ gaps the surface holds; e.g. a 258-pixel surface gives 25.
  const int fit = graph_surface_->width() / spacing_;
  const int count = static_cast<int>(values_.size());
  // end_visible_ follows the count up to fit + 1 points, the last at x = fit * spacing_; after
  // that each point only widens the scroll range. With fit 25, the 27th point sets the maximum to
  // 27 - 25 - 1 = 1, the one point past the screen.
  if (fit < end_visible_) {
    scroll_bar_->setMaximum(count - fit - 1);
    scroll_bar_->setEnabled(true);
    scroll_bar_->show();
  } else {
    end_visible_ = count;
  }
}

void TChart::Redraw() {
  // From now on DrawScreen draws the chart rather than the plain background.
  paint_attached_ = true;
  DrawScreen();
  graph_surface_->update();
}

void TChart::FitToParent() {
  const QWidget* parent = parentWidget();
  if (parent == nullptr) return;
  // 3 pixels in from each side of the parent, so 6 less each way; e.g. a 336 by 308 parent gives
  // 330 by 302.
  page_height_ = parent->height() - 6;
  page_width_ = parent->width() - 6;
  setGeometry(3, 3, page_width_, page_height_);
  grid_frame_->setGeometry(40, 20, page_width_ - 64, page_height_ - 64);
  graph_surface_->setGeometry(grid_frame_->contentsRect());
  scroll_bar_->setGeometry(grid_frame_->x(), grid_frame_->y() + grid_frame_->height() + 2, page_width_ - 60,
                           kScrollBarHeight);
  x_axis_->move(x_axis_->x(), page_height_ - 27);
}

void TChart::SetUnitText(const QString& text) {
  unit_text_ = text;
  graph_surface_->setAccessibleDescription(text);
}
void TChart::SetTitleText(const QString& text) { title_text_ = text; }

int64_t TChart::ScaleTop(const QList<int32_t>& values) {
  int64_t largest = 0;
  // Starting at 0 means values that are all 0 or negative give a top of 0, which the drawing code
  // treats as nothing to scale.
  for (int32_t value : values) largest = std::max<int64_t>(largest, value);
  // E.g. a largest value of 125 gives 125 + 12 (12.5 to the even 12) = 137, leaving headroom above
  // the highest point.
  return largest + DivideHalfEven(largest, 10);
}

void TChart::ScrollBarScroll(int position) {
  if (position == scroll_pos_) return;
  const int step = position - scroll_pos_;
  scroll_pos_ = position;
  // Both ends move by the whole step, so a page step or a jump to a far position keeps the number
  // of points on screen.
  first_visible_ += step;
  end_visible_ += step;
  Redraw();
}

void TChart::ChartPaint() { DrawScreen(); }

void TChart::DrawScreen() {
  const QSize size = graph_surface_->size();
  // A new image only when the surface's size or pixel ratio changed; otherwise the old one is
  // painted over in full.
  if (!ImageFitsSurface()) {
    // At the surface's pixel ratio, so the lines stay sharp on a scaled
    // desktop; all drawing below is in the surface's own pixels.
    const qreal ratio = graph_surface_->devicePixelRatioF();
    image_ = QImage(size * ratio, QImage::Format_RGB32);
    image_.setDevicePixelRatio(ratio);
  }
  // A surface of zero width or height gives a null image, and nothing is drawn.
  if (image_.isNull()) return;
  QPainter painter(&image_);
  if (!paint_attached_) {
    painter.fillRect(QRect(QPoint(0, 0), size), graph_surface_->palette().color(QPalette::Window));
  } else {
    const int width = size.width();
    const int height = size.height();
    painter.fillRect(QRect(QPoint(0, 0), size), kLime);
    painter.setPen(SolidPen(kGrey, 1));
    // Horizontal lines count up from the bottom edge; e.g. a height of 95 puts them at y = 85, 75,
    // ..., 5.
    for (int k = 10; k <= height; k += 10) painter.drawLine(0, height - k, width, height - k);
    for (int k = 10; k <= width; k += 10) painter.drawLine(k, 0, k, height);

    lab_y_axis_->setText(unit_text_);
    lab_y_axis_->adjustSize();

    const int64_t top = ScaleTop(values_);
    // A top of 0 would divide by zero, so no series is drawn; setting y_scale_ to 1 keeps the
    // readouts' division by it finite.
    if (!values_.isEmpty() && top != 0) {
      const int h = height - 1;
      y_scale_ = h / static_cast<double>(top);
      QPolygon points;
      points.reserve(end_visible_ - first_visible_);
      for (int i = first_visible_; i < end_visible_; ++i) {
        // E.g. height 101 and top 110: y_scale_ is 100/110, and a value of 100 lands at y = 100 -
        // trunc(90.9) = 10.
        points.append(QPoint((i - first_visible_) * spacing_, h - static_cast<int>(std::trunc(y_scale_ * values_[i]))));
      }
      painter.setPen(SolidPen(Qt::black, 2));
      DrawSeries(painter, points);
    } else if (!values_.isEmpty()) {
      y_scale_ = 1.0;
    }
  }
  painter.end();
  // The fresh image has lost the crosshair, so while a drag is on it is drawn again at the last
  // mark.
  if (dragging_) DrawCrosshair(mark_x_, mark_y_);
}

void TChart::DrawCrosshair(int x, int y) {
  if (image_.isNull()) return;
  QPainter painter(&image_);
  // Exclusive-or: drawing the same crosshair again gives back the pixels under it, which is how
  // the handlers erase it.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(kSilver, 1));
  const QPoint corner(x, y);
  const QPoint ends[] = {QPoint(0, y), corner, QPoint(x, graph_surface_->height())};
  painter.drawPolyline(ends, 3);
}

void TChart::GraphSurfaceMouseDown(int x, int y) {
  // A second button pressed during a drag keeps the crosshair where it is.
  if (dragging_) return;
  // A stale image is replaced first, so the crosshair goes onto the picture that will be shown.
  if (!ImageFitsSurface()) DrawScreen();
  dragging_ = true;
  DrawCrosshair(x, y);
  mark_x_ = x;
  mark_y_ = y;
  graph_surface_->update();
}

void TChart::GraphSurfaceMouseMove(int x, int y) {
  // The point drawn nearest the pointer, counting from the first one on
  // screen; x / 10 is exact at the halves, which go to the even neighbour.
  const int64_t index = first_visible_ + static_cast<int64_t>(std::nearbyint(x / static_cast<double>(spacing_)));
  // With first_visible_ 5, x = 23 gives index 7; a pointer left of the surface during a drag, or
  // beyond the last point, falls outside and shows an empty label.
  const bool on_point = index >= first_visible_ && index < end_visible_ && index < values_.size();
  // The keyboard goes on from the point the pointer showed last.
  if (on_point) cursor_ = static_cast<int>(index);
  ShowReadouts(x, y, on_point ? labels_[static_cast<qsizetype>(index)] : QString(),
               QString::number(static_cast<int64_t>(std::trunc((graph_surface_->height() - y) / y_scale_))));
  if (dragging_) {
    if (!ImageFitsSurface()) DrawScreen();
    // The image holds the crosshair at the old mark here even after DrawScreen, which adds it
    // while dragging, so this call erases it.
    DrawCrosshair(mark_x_, mark_y_);
    DrawCrosshair(x, y);
    mark_x_ = x;
    mark_y_ = y;
    graph_surface_->update();
  }
}

void TChart::ShowReadouts(int x, int y, const QString& label, const QString& value) {
  x_axis_->setText(label);
  x_axis_->adjustSize();
  y_axis_->setText(value);
  y_axis_->adjustSize();
  // Surface coordinates become chart coordinates by adding the frame's and the surface's offsets;
  // each readout moves along one axis only.
  x_axis_->move(x + grid_frame_->x() + graph_surface_->x(), x_axis_->y());
  y_axis_->move(y_axis_->x(), y + grid_frame_->y() + graph_surface_->y());
  x_axis_->show();
  y_axis_->show();
}

bool TChart::GraphSurfaceKey(int key) {
  const int count = static_cast<int>(values_.size());
  if (count == 0) return false;
  // A page is what the surface shows at once.
  const int page = std::max(1, end_visible_ - first_visible_ - 1);
  // Before the pointer or a key has chosen a point, movement starts from the first one on screen.
  const int from = cursor_ < 0 ? first_visible_ : cursor_;
  int to = from;
  switch (key) {
    case Qt::Key_Left:
      to = from - 1;
      break;
    case Qt::Key_Right:
      to = from + 1;
      break;
    case Qt::Key_PageUp:
      to = from - page;
      break;
    case Qt::Key_PageDown:
      to = from + page;
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = count - 1;
      break;
    default:
      return false;
  }
  cursor_ = std::clamp(to, 0, count - 1);
  // Scrolled just far enough to bring the point on screen.
  if (cursor_ < first_visible_) {
    // setValue emits valueChanged, so ScrollBarScroll shifts the window and redraws before x is
    // worked out below.
    scroll_bar_->setValue(scroll_pos_ - (first_visible_ - cursor_));
  } else if (cursor_ >= end_visible_) {
    scroll_bar_->setValue(scroll_pos_ + (cursor_ - end_visible_ + 1));
  }
  const int x = (cursor_ - first_visible_) * spacing_;
  const int y = graph_surface_->height() - 1 - static_cast<int>(std::trunc(y_scale_ * values_[cursor_]));
  // The clamp keeps a negative value's readout on the surface's bottom row.
  ShowReadouts(x, std::clamp(y, 0, graph_surface_->height() - 1), labels_[cursor_], QString::number(values_[cursor_]));
  return true;
}

bool TChart::ImageFitsSurface() const {
  // A move to a screen of another scale makes the image stale even at the same size.
  return image_.deviceIndependentSize().toSize() == graph_surface_->size() &&
         image_.devicePixelRatio() == graph_surface_->devicePixelRatioF();
}

void TChart::GraphSurfaceMouseUp() {
  if (!dragging_) return;
  dragging_ = false;
  // After a resize the full redraw leaves the crosshair out, since dragging_ is already false;
  // otherwise one more exclusive-or erases it.
  if (!ImageFitsSurface()) {
    DrawScreen();
  } else {
    DrawCrosshair(mark_x_, mark_y_);
  }
  graph_surface_->update();
}

void TChart::DrawOnCanvas(QPainter& painter, const QRect& page) {
  painter.save();
  painter.translate(page.topLeft());
  const QFontMetrics metrics = painter.fontMetrics();
  const int text_height = metrics.height();
  // These are the same fields FitToParent sets.
  page_width_ = page.width();
  page_height_ = page.height();
  const int top_margin = 4 * text_height;
  const int left_margin = 2 * metrics.horizontalAdvance(QStringLiteral("8888888"));
  const int origin_x = left_margin;
  const int origin_y = page_height_ - top_margin;
  const int plot_width = page_width_ - 2 * left_margin;
  const int plot_height = page_height_ - 2 * top_margin;
  const int64_t top = ScaleTop(values_);
  const auto count = values_.size();
  // Nothing to scale (no points, nothing above 0, or no room) leaves the page blank.
  if (count == 0 || top == 0 || plot_width <= 0 || plot_height <= 0) {
    painter.restore();
    return;
  }
  // The points share the plot's width exactly, so that however many there
  // are, the last one stays inside the plot.
  const double print_spacing = plot_width / static_cast<double>(count);
  // At least one pixel, so the grid loops end even without a usable font.
  const int grid_step =
      std::max({static_cast<int>(std::lround(print_spacing)), metrics.horizontalAdvance(QStringLiteral("WW")), 1});
  const double print_scale = plot_height / static_cast<double>(top);
  // E.g. a 400-pixel plot and 3 points put them 0, 133 and 266 pixels right of the origin.
  const auto point_x = [&](qsizetype i) { return origin_x + static_cast<int>(std::trunc(i * print_spacing)); };
  const auto point_y = [&](qsizetype i) { return origin_y - static_cast<int>(std::trunc(print_scale * values_[i])); };

  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(0, 0, page_width_, page_height_, Qt::white);
  painter.setPen(SolidPen(kGrey, 1));
  for (int c = 0; c <= plot_height; c += grid_step) {
    painter.drawLine(origin_x, origin_y - c, origin_x + plot_width, origin_y - c);
  }
  for (int c = 0; c <= plot_width; c += grid_step) {
    painter.drawLine(origin_x + c, origin_y, origin_x + c, origin_y - plot_height);
  }

  painter.setPen(SolidPen(Qt::black, 3));
  painter.drawLine(origin_x, origin_y, origin_x + plot_width, origin_y);
  painter.drawLine(origin_x, origin_y, origin_x, origin_y - plot_height);

  const QPen tick_pen = SolidPen(kGrey, 1);
  const QPen text_pen(Qt::black);
  // Time of day above, weekday, month and day below; the year is left out.
  const int label_gap = metrics.horizontalAdvance(QStringLiteral("XXXXXXXXXXXX"));
  int last = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const int x = point_x(i);
    if (x - last <= label_gap) continue;
    last = x;
    painter.setPen(tick_pen);
    painter.drawLine(x, origin_y + 3, x, origin_y + 6);
    const QString& label = labels_[i];
    const qsizetype length = label.size();
    painter.setPen(text_pen);
    // A 24-character time text such as "Tue Nov 14 22:13:20 2023" gives mid(11, 8) = "22:13:20" on
    // the first row and left(10) = "Tue Nov 14" on the second.
    DrawCentred(painter, metrics, x, origin_y + 7, label.mid(std::max<qsizetype>(length - 13, 0), 8));
    DrawCentred(painter, metrics, x, origin_y + 7 + text_height, label.left(std::max<qsizetype>(length - 14, 0)));
  }

  const int label_rise = 2 * text_height;
  // Starting more than label_rise below the axis lets the first grid line, on the axis itself,
  // always get a label.
  last = origin_y + label_rise + 1;
  for (int c = 0; c <= plot_height; c += grid_step) {
    const int y = origin_y - c;
    if (last - y <= label_rise) continue;
    last = y;
    painter.setPen(tick_pen);
    painter.drawLine(origin_x - 3, y, origin_x - 6, y);
    // The grid line's height turned back into a value, truncated.
    const QString text = QString::number(static_cast<int64_t>(std::trunc(c / print_scale)));
    painter.setPen(text_pen);
    painter.drawText(origin_x - (metrics.horizontalAdvance(text) + 6), y - text_height / 2 + metrics.ascent(), text);
  }

  QPolygon points;
  points.reserve(count);
  // Unlike the screen, every point is drawn, not only the visible window.
  for (qsizetype i = 0; i < count; ++i) points.append(QPoint(point_x(i), point_y(i)));
  painter.setPen(SolidPen(Qt::black, 2));
  DrawSeries(painter, points);

  painter.setPen(text_pen);
  DrawCentred(painter, metrics, origin_x, top_margin / 2, unit_text_);
  DrawCentred(painter, metrics, page_width_ / 2, 0, title_text_);
  painter.restore();
}
