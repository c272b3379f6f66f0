/*
 * Qt Test suite for TChart. Before each test, init gives it a fresh chart on a fresh panel whose
 * chart surface comes out at 258 x 230, and cleanup deletes that panel. The tests check the
 * layout, grid and point pixels, ScaleTop, scrolling, the drag crosshair, the readout labels and
 * the keyboard. The printing tests call DrawOnCanvas on plain images and a PDF printer. SendMouse
 * drives mouse input, PrintGeometry works out where the printed plot should fall, and GridOnly
 * renders a pointless chart so its image can be compared.
 */
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "chart/chart.h"

namespace {

// The tests find the surface's ground in lime, its grid lines in grey and the plotted points in
// exact black.
const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);
const QColor kBlack(0, 0, 0);

// A panel whose chart surface is 258 x 230 pixels once laid out.
constexpr int kPanelWidth = 258 + 78;
// The 78 extra pixels are the chart's 3-pixel inset on each side (6), the grid frame's 64-pixel
// margin and the surface's 4-pixel inset on each side (8). For example, 336 - 6 - 64 - 8 = 258.
constexpr int kPanelHeight = 230 + 78;

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  // A button is still reported as held on press and move, so a run of moves after a press reads as
  // a drag. On release no button is held any more.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // For a move, the event's own button is NoButton, because button() names only the button that
  // caused the event.
  QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// The check is an exact colour match, so an antialiased or blended pixel does not count.
bool IsBlack(const QImage& image, int x, int y) { return image.pixelColor(x, y) == kBlack; }

// The y at which the printed plot draws `value`.
struct PrintGeometry {
  // These are page pixels: the plot's lower-left corner and its size. `top` is the scale top that
  // a value is measured against.
  int origin_x, origin_y, plot_width, plot_height;
  int64_t top;

  // The margins come from the painter's font: four line heights above and below, and twice the
  // width of seven digits to the left and right. The plot fills what is left of the page.
  PrintGeometry(const QPaintDevice* device, const QFont& font, const QSize& page, int64_t scale_top) : top(scale_top) {
    // The metrics are taken for the page device, so heights and widths match the resolution the
    // chart draws at. The const_cast is there because QFontMetrics takes a non-const device.
    const QFontMetrics metrics(font, const_cast<QPaintDevice*>(device));
    const int top_margin = 4 * metrics.height();
    origin_x = 2 * metrics.horizontalAdvance(QStringLiteral("8888888"));
    origin_y = page.height() - top_margin;
    plot_width = page.width() - 2 * origin_x;
    plot_height = page.height() - 2 * top_margin;
  }
  // Values are scaled by plot_height / top and truncated, then measured up from origin_y. With top
  // 110, the value 55 lands half the plot height above the axis.
  int Y(int32_t value) const {
    return origin_y - static_cast<int>(std::trunc(plot_height / static_cast<double>(top) * value));
  }
};

}  // namespace

class ChartTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void LayoutPlacesTheControlsInsideTheParent();
  void GridIsGreyEveryTenPixelsOnLime();
  void ScaleTopAddsATenthRoundedHalfToEven_data();
  void ScaleTopAddsATenthRoundedHalfToEven();
  void PointsAreScaledToTheSurfaceHeight();
  void ScrollBarAppearsOnceThePointsNoLongerFit();
  void ScrollingShowsTheLaterPoints();
  void SeriesWithoutPositiveValuesDrawsTheGridOnly();
  void ClearPointsResetsTheWindowAndScrollBar();
  void ClickWithoutMovementLeavesThePictureAsItWas();
  void DragLeavesNoCrosshairBehind();
  void RepaintDuringADragKeepsTheCrosshair();
  void ReadoutsFollowThePointerAndTheScrollOffset();
  void KeysScrollAndMoveTheReadouts();
  void PrintDrawsAxesAndEveryPoint();
  void PrintOfOnePointDrawsASinglePoint();
  void PrintOfAnEmptyOrFlatChartLeavesThePageBlank();
  void PrintKeepsManyPointsInsideThePlot();
  void PrintsToAPdfPrinter();

 private:
  // The default size is the one that gives the 258 x 230 surface all the pixel checks rely on.
  TChart* NewChart(int width = kPanelWidth, int height = kPanelHeight);
  QImage GridOnly();
  // The controls are found by object name, so renaming one in TChart breaks these lookups.
  QWidget* Surface() { return chart_->findChild<QWidget*>(QStringLiteral("GraphSurface")); }
  QScrollBar* Bar() { return chart_->findChild<QScrollBar*>(QStringLiteral("ScrollBar")); }
  QLabel* Label(const char* name) { return chart_->findChild<QLabel*>(QLatin1String(name)); }

  QWidget* panel_ = nullptr;
  TChart* chart_ = nullptr;
};

TChart* ChartTest::NewChart(int width, int height) {
  // Deleting the old panel also deletes the chart it owns, so chart_ is never left pointing at a
  // chart on an old panel.
  delete panel_;
  panel_ = new QWidget;
  panel_->resize(width, height);
  chart_ = new TChart(panel_);
  // FitToParent lays the chart and its controls out in the panel before any test looks at them.
  chart_->FitToParent();
  return chart_;
}

// QTest runs init before every test function, so no test sees points, scrolling or drag state from
// another.
void ChartTest::init() { NewChart(); }

void ChartTest::cleanup() {
  // The chart is a child of the panel, so one delete frees both. Nulling the pointers lets the
  // next NewChart's delete do nothing.
  delete panel_;
  panel_ = nullptr;
  chart_ = nullptr;
}

// A second, empty chart on the same panel gets the same layout, so its image is exactly the grid
// the real chart draws when it has nothing to plot. It is destroyed on return, and only the image
// is kept.
QImage ChartTest::GridOnly() {
  TChart empty(panel_);
  empty.FitToParent();
  empty.Redraw();
  return empty.SurfaceImage();
}

void ChartTest::LayoutPlacesTheControlsInsideTheParent() {
  QCOMPARE(chart_->objectName(), QStringLiteral("Chart"));
  // The chart sits 3 pixels inside the panel on every side.
  QCOMPARE(chart_->geometry(), QRect(3, 3, kPanelWidth - 6, kPanelHeight - 6));
  auto* frame = chart_->findChild<QWidget*>(QStringLiteral("GridFrame"));
  QVERIFY(frame != nullptr);
  // The grid frame starts at (40, 20) in the chart and is 64 pixels narrower and shorter than the
  // chart.
  QCOMPARE(frame->geometry(), QRect(40, 20, kPanelWidth - 6 - 64, kPanelHeight - 6 - 64));
  QCOMPARE(Surface()->geometry(), QRect(4, 4, 258, 230));
  // The scroll bar sits 2 pixels under the frame and is 12 high. It is 60 narrower than the chart,
  // so it is 4 wider than the frame.
  QCOMPARE(Bar()->geometry(), QRect(40, 20 + frame->height() + 2, kPanelWidth - 6 - 60, 12));
  QCOMPARE(Label("labYAxis")->pos(), QPoint(15, 5));
  QCOMPARE(Label("XAxis")->y(), kPanelHeight - 6 - 27);
  QVERIFY(chart_->findChild<QLabel*>(QStringLiteral("YAxis")) != nullptr);
  // With no points there is nothing to scroll, so the bar starts hidden and disabled.
  QVERIFY(Bar()->isHidden());
  QVERIFY(!Bar()->isEnabled());
}

void ChartTest::GridIsGreyEveryTenPixelsOnLime() {
  chart_->SetUnitText(QStringLiteral("milliseconds"));
  chart_->Redraw();
  const QImage image = chart_->SurfaceImage();
  QCOMPARE(image.size(), QSize(258, 230));
  QCOMPARE(Label("labYAxis")->text(), QStringLiteral("milliseconds"));
  for (int x = 0; x < 258; ++x) {
    for (int y = 0; y < 230; ++y) {
      // Vertical lines fall every 10 pixels from x = 10; column 0 is not a line. Horizontal lines
      // are counted up from the bottom edge, so y = 0, 10, ..., 220 are grey: for y = 0, (230 - 0)
      // % 10 = 0.
      const bool on_line = (x % 10 == 0 && x > 0) || ((230 - y) % 10 == 0);
      QCOMPARE(image.pixelColor(x, y), on_line ? kGrey : kLime);
    }
  }
}

// The tenth of the largest positive value is rounded half to even on its own and then added. For
// 25, the tenth 2.5 rounds to 2, giving 27. For 35, 3.5 rounds to 4, giving 39. For 5, 0.5 rounds
// to 0, giving 5. Zero or negative values never count, so an empty or all-negative series gives 0.
void ChartTest::ScaleTopAddsATenthRoundedHalfToEven_data() {
  QTest::addColumn<QList<int32_t>>("values");
  QTest::addColumn<qint64>("top");
  QTest::newRow("none") << QList<int32_t>{} << qint64(0);
  QTest::newRow("25 rounds 2.5 down") << QList<int32_t>{25, 3} << qint64(27);
  QTest::newRow("35 rounds 3.5 up") << QList<int32_t>{35} << qint64(39);
  QTest::newRow("100") << QList<int32_t>{0, 50, 100} << qint64(110);
  QTest::newRow("5 rounds 0.5 down") << QList<int32_t>{5} << qint64(5);
  QTest::newRow("negatives never lower it") << QList<int32_t>{-50, 16} << qint64(18);
  QTest::newRow("all negative") << QList<int32_t>{-50, -1} << qint64(0);
  // 2147483647 + 214748365 = 2362232012, which no longer fits in 32 bits, so the column is qint64.
  QTest::newRow("largest value") << QList<int32_t>{2147483647} << qint64(2362232012);
}

void ChartTest::ScaleTopAddsATenthRoundedHalfToEven() {
  QFETCH(QList<int32_t>, values);
  QFETCH(qint64, top);
  QCOMPARE(TChart::ScaleTop(values), top);
}

void ChartTest::PointsAreScaledToTheSurfaceHeight() {
  for (int32_t value : {0, 50, 100}) chart_->AddPoint(QStringLiteral("p"), value);
  chart_->Redraw();
  // The scale is (surface height - 1) / top: 229 / 110 for the top of 100 + 10.
  QCOMPARE(chart_->YScale(), 229.0 / 110.0);
  const QImage image = chart_->SurfaceImage();
  QVERIFY(IsBlack(image, 0, 229));
  // The points sit 10 pixels apart. The value 50 gives trunc(50 * 229 / 110) = trunc(104.09) =
  // 104, so it lands at y = 125. The value 100 gives 208, so it lands at y = 21.
  QVERIFY(IsBlack(image, 10, 229 - 104));
  QVERIFY(IsBlack(image, 20, 21));
  // Nothing above the highest point.
  for (int y = 0; y < 19; ++y) QVERIFY(!IsBlack(image, 20, y));
}

void ChartTest::ScrollBarAppearsOnceThePointsNoLongerFit() {
  // At 10 pixels per point, x = 0 to 250 holds 26 points on the 258-pixel surface. That is exactly
  // how many are added here, so no scrolling is needed yet.
  for (int i = 0; i < 26; ++i) chart_->AddPoint(QString::number(i), i);
  QCOMPARE(chart_->EndVisible(), 26);
  QVERIFY(Bar()->isHidden());
  chart_->AddPoint(QStringLiteral("26"), 26);
  // The 27th point does not fit, so the window stays at 26 points. The bar appears, with maximum
  // 27 - 26 = 1.
  QCOMPARE(chart_->EndVisible(), 26);
  QVERIFY(!Bar()->isHidden());
  QVERIFY(Bar()->isEnabled());
  QCOMPARE(Bar()->minimum(), 0);
  QCOMPARE(Bar()->maximum(), 1);
  chart_->AddPoint(QStringLiteral("27"), 27);
  QCOMPARE(Bar()->maximum(), 2);
}

void ChartTest::ScrollingShowsTheLaterPoints() {
  // 0 at even, 100 at odd indices: the first point on screen tells which it is.
  for (int i = 0; i < 27; ++i) chart_->AddPoint(QString::number(i), i % 2 == 0 ? 0 : 100);
  chart_->Redraw();
  QImage image = chart_->SurfaceImage();
  QVERIFY(IsBlack(image, 0, 229));
  QVERIFY(IsBlack(image, 250, 21));
  // Setting the bar redraws the surface without a Redraw call. Point 1 (value 100, y = 21) becomes
  // the first one shown, and point 26 (value 0) lands at x = 250.
  Bar()->setValue(1);
  QCOMPARE(chart_->FirstVisible(), 1);
  QCOMPARE(chart_->EndVisible(), 27);
  image = chart_->SurfaceImage();
  QVERIFY(IsBlack(image, 0, 21));
  QVERIFY(!IsBlack(image, 0, 229));
  QVERIFY(IsBlack(image, 250, 229));
  Bar()->setValue(0);
  QCOMPARE(chart_->FirstVisible(), 0);
  QVERIFY(IsBlack(chart_->SurfaceImage(), 0, 229));
}

void ChartTest::SeriesWithoutPositiveValuesDrawsTheGridOnly() {
  const QImage grid = GridOnly();
  for (const QList<int32_t>& values : {QList<int32_t>{0, 0, 0}, QList<int32_t>{-5, -100}}) {
    chart_->ClearPoints();
    for (int32_t value : values) chart_->AddPoint(QStringLiteral("p"), value);
    chart_->Redraw();
    // Without a positive value the top is 0, so the scale falls back to 1.0 and no point is drawn
    // over the grid.
    QCOMPARE(chart_->SurfaceImage(), grid);
    QCOMPARE(chart_->YScale(), 1.0);
  }
}

void ChartTest::ClearPointsResetsTheWindowAndScrollBar() {
  // Forty points leave 14 hidden, so the bar can be set to 5.
  for (int i = 0; i < 40; ++i) chart_->AddPoint(QString::number(i), i);
  Bar()->setValue(5);
  QCOMPARE(chart_->FirstVisible(), 5);
  chart_->ClearPoints();
  QVERIFY(chart_->Values().isEmpty());
  QVERIFY(chart_->Labels().isEmpty());
  QCOMPARE(chart_->FirstVisible(), 0);
  QCOMPARE(chart_->EndVisible(), 0);
  // Clearing also puts the bar back to 0 and hides and disables it, as in a new chart.
  QCOMPARE(Bar()->value(), 0);
  QVERIFY(Bar()->isHidden());
  QVERIFY(!Bar()->isEnabled());
  // Filling again starts from the first point.
  chart_->AddPoint(QStringLiteral("a"), 1);
  QCOMPARE(chart_->FirstVisible(), 0);
  QCOMPARE(chart_->EndVisible(), 1);
}

void ChartTest::ClickWithoutMovementLeavesThePictureAsItWas() {
  for (int32_t value : {10, 80, 40}) chart_->AddPoint(QStringLiteral("p"), value);
  chart_->Redraw();
  const QImage before = chart_->SurfaceImage();
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    // A press alone already draws a crosshair, with either button.
    SendMouse(Surface(), QEvent::MouseButtonPress, QPoint(37, 52), button);
    QVERIFY(chart_->SurfaceImage() != before);
    SendMouse(Surface(), QEvent::MouseButtonRelease, QPoint(37, 52), button);
    // The release removes exactly what the press drew, leaving the image identical to the one
    // before it.
    QCOMPARE(chart_->SurfaceImage(), before);
  }
}

void ChartTest::DragLeavesNoCrosshairBehind() {
  // A flat series along y = 21, clear of the places looked at.
  for (int i = 0; i < 30; ++i) chart_->AddPoint(QStringLiteral("p"), 10);
  chart_->Redraw();
  const QImage before = chart_->SurfaceImage();
  SendMouse(Surface(), QEvent::MouseButtonPress, QPoint(30, 45));
  for (QPoint at : {QPoint(55, 63), QPoint(90, 103), QPoint(91, 103), QPoint(120, 12)}) {
    SendMouse(Surface(), QEvent::MouseMove, at);
    const QImage image = chart_->SurfaceImage();
    // The crosshair runs from the left edge to the pointer and down from it,
    // silver exclusive-or the ground.
    QCOMPARE(image.pixelColor(5, at.y()), QColor(192, 255 ^ 192, 192));
    // The vertical arm reaches the bottom row, where the ground under it may differ, so the pixel
    // is checked against that same pixel before the drag.
    QCOMPARE(image.pixelColor(at.x(), 229), before.pixelColor(at.x(), 229).rgb() ^ 0xc0c0c0);
    // Row 45 belongs to the press-time crosshair. Drawing it a second time by XOR restores the
    // ground, so each move erases the previous crosshair before drawing the new one, including the
    // one-pixel step from x 90 to 91.
    QCOMPARE(image.pixelColor(5, 45), before.pixelColor(5, 45));
  }
  // A second button during the drag changes nothing.
  SendMouse(Surface(), QEvent::MouseButtonPress, QPoint(200, 200), Qt::RightButton);
  // Only the left release ends the drag, and it must restore the picture taken before the press.
  // The right press in between adds nothing to undo.
  SendMouse(Surface(), QEvent::MouseButtonRelease, QPoint(120, 12));
  QCOMPARE(chart_->SurfaceImage(), before);
  SendMouse(Surface(), QEvent::MouseButtonRelease, QPoint(200, 200), Qt::RightButton);
  QCOMPARE(chart_->SurfaceImage(), before);
}

void ChartTest::RepaintDuringADragKeepsTheCrosshair() {
  for (int32_t value : {10, 80, 40}) chart_->AddPoint(QStringLiteral("p"), value);
  chart_->Redraw();
  const QImage before = chart_->SurfaceImage();
  SendMouse(Surface(), QEvent::MouseButtonPress, QPoint(30, 45));
  const QImage dragged = chart_->SurfaceImage();
  // Redraw repaints the series and then draws the live crosshair again, so a repaint mid-drag
  // neither loses it nor leaves two.
  chart_->Redraw();
  QCOMPARE(chart_->SurfaceImage(), dragged);
  SendMouse(Surface(), QEvent::MouseButtonRelease, QPoint(30, 45));
  QCOMPARE(chart_->SurfaceImage(), before);
}

void ChartTest::KeysScrollAndMoveTheReadouts() {
  // 100 points of value 10 * i; the surface shows `shown` of them at once.
  for (int i = 0; i < 100; ++i) chart_->AddPoint(QStringLiteral("t%1").arg(i), 10 * i);
  chart_->Redraw();
  // How many points fit depends on the layout, so the steps below are measured from this count
  // rather than from a fixed number.
  const int shown = chart_->EndVisible() - chart_->FirstVisible();
  QVERIFY(shown > 2 && shown < 100);
  // A page key moves by one less than the points on screen: from point 1, PageDown lands on 1 +
  // page.
  const int page = shown - 1;
  QVERIFY(Surface()->focusPolicy() & Qt::TabFocus);
  // The surface takes keyboard focus for the chart, so keys sent to the chart reach the surface's
  // handling.
  QCOMPARE(chart_->focusProxy(), Surface());

  struct Step {
    Qt::Key key;
    int point;  // the point the readouts then show
  };
  // From the first point on screen: stepping, paging past the screen's end,
  // both ends, and the ends holding against a further step.
  const Step steps[] = {{Qt::Key_Right, 1},
                        {Qt::Key_Right, 2},
                        {Qt::Key_Left, 1},
                        {Qt::Key_PageDown, 1 + page},
                        {Qt::Key_PageDown, 1 + 2 * page},
                        {Qt::Key_End, 99},
                        {Qt::Key_Right, 99},
                        {Qt::Key_PageUp, 99 - page},
                        {Qt::Key_Home, 0},
                        {Qt::Key_Left, 0}};
  for (const Step& step : steps) {
    QTest::keyClick(Surface(), step.key);
    const QString where = QStringLiteral("key %1 -> point %2").arg(step.key).arg(step.point);
    // Each key scrolls the window just enough to keep the selected point visible, without changing
    // the window's width.
    QVERIFY2(chart_->FirstVisible() <= step.point && step.point < chart_->EndVisible(), qPrintable(where));
    QCOMPARE(chart_->EndVisible() - chart_->FirstVisible(), shown);
    QCOMPARE(Bar()->value(), chart_->FirstVisible());
    QCOMPARE(Label("XAxis")->text(), QStringLiteral("t%1").arg(step.point));
    QCOMPARE(Label("YAxis")->text(), QString::number(10 * step.point));
    QVERIFY(!Label("XAxis")->isHidden() && !Label("YAxis")->isHidden());
    // The label readout stands under the point, as under the pointer.
    QCOMPARE(Label("XAxis")->x(),
             (step.point - chart_->FirstVisible()) * 10 + Surface()->mapTo(chart_, QPoint(0, 0)).x());
  }
  // The end scrolled just far enough to show the last point.
  QTest::keyClick(Surface(), Qt::Key_End);
  // End leaves point 99 as the last visible one: EndVisible is 100, not beyond it.
  QCOMPARE(chart_->EndVisible(), 100);

  // The keyboard goes on from the point the pointer showed.
  QTest::keyClick(Surface(), Qt::Key_Home);
  SendMouse(Surface(), QEvent::MouseMove, QPoint(50, 30));
  // The pointer at x = 50 after Home shows point 5, and the next Right key starts from there,
  // giving t6.
  QCOMPARE(Label("XAxis")->text(), QStringLiteral("t5"));
  QTest::keyClick(Surface(), Qt::Key_Right);
  QCOMPARE(Label("XAxis")->text(), QStringLiteral("t6"));
  QTest::keyClick(Surface(), Qt::Key_End);

  // Other keys and an empty chart leave everything as it was.
  QTest::keyClick(Surface(), Qt::Key_A);
  QCOMPARE(Label("XAxis")->text(), QStringLiteral("t99"));
  chart_->ClearPoints();
  chart_->Redraw();
  QTest::keyClick(Surface(), Qt::Key_End);
  // On an empty chart End has no point to move to, and FirstVisible stays 0.
  QCOMPARE(chart_->FirstVisible(), 0);
}

void ChartTest::ReadoutsFollowThePointerAndTheScrollOffset() {
  for (int i = 0; i < 30; ++i) chart_->AddPoint(QStringLiteral("point %1").arg(i), i % 2 == 0 ? 0 : 100);
  QLabel* x_axis = Label("XAxis");
  QLabel* y_axis = Label("YAxis");
  QVERIFY(x_axis->isHidden());
  QVERIFY(y_axis->isHidden());
  // Before the first drawing the value readout is pixels above the bottom.
  SendMouse(Surface(), QEvent::MouseMove, QPoint(0, 30));
  // With no drawing yet, the scale is still 1.0, so the value at y = 30 reads 230 - 30 = 200.
  QCOMPARE(y_axis->text(), QStringLiteral("200"));
  QVERIFY(!x_axis->isHidden());
  QVERIFY(!y_axis->isHidden());

  chart_->Redraw();
  // With the bar at 1, point 1 stands at x = 0 and points 1 to 26 are on screen.
  Bar()->setValue(1);
  struct Case {
    int x;
    QString label;
  };
  // These cases fit first + x / 10 rounded half to even. For x = 5, 0.5 rounds to 0, giving point
  // 1. For x = 15, 1.5 rounds to 2, giving point 3. For x = -5, -0.5 rounds to 0, giving point 1.
  // For x = 255, 25.5 rounds to 26, giving point 27, which is off screen, so the label is empty.
  // For x = -6, -0.6 rounds to -1, giving point 0, also off screen.
  const Case cases[] = {
      {0, QStringLiteral("point 1")},
      {4, QStringLiteral("point 1")},
      {5, QStringLiteral("point 1")},
      {14, QStringLiteral("point 2")},
      {15, QStringLiteral("point 3")},
      {25, QStringLiteral("point 3")},
      {250, QStringLiteral("point 26")},
      {254, QStringLiteral("point 26")},
      {255, QString()},
      {257, QString()},
      {-5, QStringLiteral("point 1")},
      {-6, QString()},
  };
  for (const Case& c : cases) {
    SendMouse(Surface(), QEvent::MouseMove, QPoint(c.x, 30));
    QCOMPARE(x_axis->text(), c.label);
    // The label follows the pointer even when it is empty: pointer x plus the frame's 40 and the
    // surface's 4.
    QCOMPARE(x_axis->x(), c.x + 40 + 4);
  }
  // trunc((230 - 30) / (229 / 110)) = trunc(96.07)
  QCOMPARE(y_axis->text(), QStringLiteral("96"));
  QCOMPARE(y_axis->y(), 30 + 20 + 4);
}

void ChartTest::PrintDrawsAxesAndEveryPoint() {
  chart_->SetUnitText(QStringLiteral("milliseconds"));
  chart_->SetTitleText(QStringLiteral("Ping Times (example)"));
  const QList<int32_t> values{30, 100, 0, 60, 80};
  for (int i = 0; i < values.size(); ++i) {
    chart_->AddPoint(QStringLiteral("Tue Nov 14 22:1%1:20 2023").arg(i), values[i]);
  }
  QImage page(900, 700, QImage::Format_RGB32);
  // The page starts red so the test can see that DrawOnCanvas lays its own white ground.
  page.fill(Qt::red);
  QPainter painter(&page);
  chart_->DrawOnCanvas(painter, page.rect());
  // With the largest value 100, the print uses the same top of 110 as ScaleTop.
  const PrintGeometry g(&page, painter.font(), page.size(), 110);
  painter.end();

  QCOMPARE(page.pixelColor(1, 1), QColor(Qt::white));
  // Axes along the plot's left and bottom edges.
  QVERIFY(IsBlack(page, g.origin_x, g.origin_y - g.plot_height / 2));
  QVERIFY(IsBlack(page, g.origin_x + g.plot_width / 2 + 3, g.origin_y));
  // Each point where its value says, all points across the plot's width.
  for (int i = 0; i < values.size(); ++i) {
    // Five points share the plot's width: point i stands at i / 5 of it, truncated.
    const int x = g.origin_x + static_cast<int>(std::trunc(i * g.plot_width / 5.0));
    QVERIFY2(IsBlack(page, x, g.Y(values[i])), qPrintable(QString::number(i)));
  }
  // The title is drawn at the top of the page, the tick labels under the axis.
  const auto dark_in = [&](QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        // A pixel counts as drawn when its grey level is below 100, which catches text whose edges
        // are antialiased.
        if (qGray(page.pixel(x, y)) < 100) return true;
      }
    }
    return false;
  };
  QVERIFY(dark_in(QRect(300, 0, 300, g.origin_y - g.plot_height - 5)));
  QVERIFY(dark_in(QRect(g.origin_x - 30, g.origin_y + 8, 60, 40)));
  // The band to the right of the plot's right edge stays free of dark pixels.
  QVERIFY(!dark_in(QRect(g.plot_width + g.origin_x + 20, 200, 20, 200)));
}

void ChartTest::PrintOfOnePointDrawsASinglePoint() {
  chart_->AddPoint(QStringLiteral("Tue Nov 14 22:13:20 2023"), 50);
  QImage page(900, 700, QImage::Format_RGB32);
  QPainter painter(&page);
  chart_->DrawOnCanvas(painter, page.rect());
  // 50 + 5, the tenth 5 needing no rounding, gives a top of 55.
  const PrintGeometry g(&page, painter.font(), page.size(), 55);
  painter.end();
  const int y = g.Y(50);
  QVERIFY(IsBlack(page, g.origin_x + 1, y));
  // No line leaves the point.
  for (int x = g.origin_x + 4; x < g.origin_x + g.plot_width; ++x) QVERIFY(!IsBlack(page, x, y));
}

void ChartTest::PrintOfAnEmptyOrFlatChartLeavesThePageBlank() {
  for (const QList<int32_t>& values : {QList<int32_t>{}, QList<int32_t>{0, -3}}) {
    chart_->ClearPoints();
    for (int32_t value : values) chart_->AddPoint(QStringLiteral("p"), value);
    QImage page(600, 400, QImage::Format_RGB32);
    page.fill(Qt::red);
    const QImage blank = page;
    QPainter painter(&page);
    chart_->DrawOnCanvas(painter, page.rect());
    painter.end();
    // An empty series, or one without positive values, leaves even the red ground as it was: no
    // white page, axes or title.
    QCOMPARE(page, blank);
  }
  // A page too small for a plot is left alone as well.
  chart_->AddPoint(QStringLiteral("p"), 5);
  // Even with a positive point, a 20-pixel page leaves no room for the font margins, and nothing
  // is drawn.
  QImage tiny(20, 20, QImage::Format_RGB32);
  tiny.fill(Qt::red);
  const QImage blank = tiny;
  QPainter painter(&tiny);
  chart_->DrawOnCanvas(painter, tiny.rect());
  painter.end();
  QCOMPARE(tiny, blank);
}

void ChartTest::PrintKeepsManyPointsInsideThePlot() {
  // Far more points than the plot has pixels: the series fills the plot's
  // width and ends inside it.
  for (int i = 0; i < 5000; ++i) chart_->AddPoint(QStringLiteral("Tue Nov 14 22:13:20 2023"), 10);
  // The final 100 sets the top to 110 and marks where the series ends. That point must be drawn
  // just inside the plot's right edge.
  chart_->AddPoint(QStringLiteral("Tue Nov 14 22:13:20 2023"), 100);
  QImage page(900, 700, QImage::Format_RGB32);
  QPainter painter(&page);
  chart_->DrawOnCanvas(painter, page.rect());
  const PrintGeometry g(&page, painter.font(), page.size(), 110);
  painter.end();
  const int right = g.origin_x + g.plot_width;
  QVERIFY(IsBlack(page, right - 1, g.Y(100) + 1));
  QVERIFY(IsBlack(page, g.origin_x + g.plot_width / 2, g.Y(10)));
  // Past the right edge, apart from a 3-pixel allowance, the flat line of tens does not continue.
  for (int x = right + 3; x < page.width(); ++x) QVERIFY(!IsBlack(page, x, g.Y(10)));
}

void ChartTest::PrintsToAPdfPrinter() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  chart_->SetTitleText(QStringLiteral("Ping Times (example)"));
  for (int i = 0; i < 3; ++i) chart_->AddPoint(QStringLiteral("Tue Nov 14 22:1%1:20 2023").arg(i), 10 * i);
  // The high-resolution PDF printer gives DrawOnCanvas a page far larger than the image pages used
  // above.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath(QStringLiteral("chart.pdf")));
  QPainter painter;
  QVERIFY(painter.begin(&printer));
  QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  // The painter's origin is already the top-left of the paintable area, so the rectangle is moved
  // to (0, 0) to match it.
  page.moveTo(0, 0);
  chart_->DrawOnCanvas(painter, page);
  QVERIFY(painter.end());
  QFile pdf(dir.filePath(QStringLiteral("chart.pdf")));
  QVERIFY(pdf.open(QIODevice::ReadOnly));
  // A successful run leaves a file that starts with the PDF header.
  QVERIFY(pdf.read(5) == "%PDF-");
}

// QTEST_MAIN makes the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ChartTest)
#include "chart_test.moc"
