/*
 * Builds the Ping/Route page in code and runs its actions against the engine. A ping calls
 * engine::ping_host once per iteration, counting the iteration box down as it goes, and feeds
 * client::PingRun, whose averages end the grid. A route walks its hops through PageRoutePort and
 * client::WalkRoute. Each action starts with ClearGrid and SetHeader and lists every line through
 * SetRow, which grows the grid when needed. Clicking into an address box swaps which lookup button
 * shows, and each lookup fills one box from the other.
 */
#include "route/route_form.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <limits>

#include "binding/engine_binding.h"
#include "client/ping_run.h"
#include "client/route_walk.h"
#include "common/int_text.h"
#include "common/key_rules.h"
#include "services/engine_wait.h"

namespace {

// Widths of the four columns in pixels, left to right. SetRow measures each text against them to
// decide on a tool tip.
constexpr int kColumnWidths[] = {104, 75, 221, 117};
// The room a cell leaves beside its text (the frame and the margins).
constexpr int kCellPadding = 8;
// Every data row has this fixed height; the vertical header is set to it and cannot be resized.
constexpr int kRowHeight = 20;

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const QString& name, const QRect& geometry) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(geometry);
  return edit;
}

QGroupBox* AddGroup(QWidget* parent, const QString& name, const QString& title, const QRect& geometry) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  group->setGeometry(geometry);
  return group;
}

QToolButton* AddGlyphButton(QWidget* parent, const QString& name, QStyle::StandardPixmap glyph, const QString& tip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  // The icon comes from the current style's standard set, so its look follows the platform style.
  button->setIcon(parent->style()->standardIcon(glyph));
  button->setToolTip(tip);
  // It shows only a picture; screen readers say its hint.
  button->setAccessibleName(tip);
  // Both glyph buttons share this spot. URLClick and IPClick show one and hide the other, so they
  // take turns there.
  button->setGeometry(168, 58, 25, 25);
  return button;
}

QPushButton* AddGoButton(QWidget* parent, const QString& name, int y) {
  auto* button = new QPushButton(QStringLiteral("Go"), parent);
  button->setObjectName(name);
  button->setIcon(parent->style()->standardIcon(QStyle::SP_MediaPlay));
  button->setGeometry(134, y, 64, 25);
  return button;
}

// The integer in `box`; shows the standard invalid-integer message and gives
// false when its text is not one.
bool BoxValue(const QLineEdit* box, int* value, EngineWait& wait) {
  if (StrToInt(box->text(), value)) return true;
  // The wait ends before the message box appears, so the pointer is back to normal while the user
  // reads it. The caller then returns without running its action.
  wait.End();
  ShowInvalidInteger(box->text());
  return false;
}

// The page's route port: the trace and each hop's description run through
// EngineWait, so the window keeps painting while hops are named.
class PageRoutePort : public client::RoutePort {
 public:
  explicit PageRoutePort(EngineWait& wait) : wait_(wait) {}

  // Starting the route runs inside wait_ because it may resolve names over the network. Success is
  // read from error_ after the call.
  bool StartRoute(const std::string& host, bool resolve_names) override {
    wait_.Run([&] {
      engine::initialize_route_iterator(&kind_, QString::fromStdString(host), resolve_names ? 1 : 0, error_);
    });
    return error_.IsOk();
  }
  bool AtEnd(bool* at_end) override {
    *at_end = engine::is_empty(&kind_, error_);
    return error_.IsOk();
  }
  bool ReadHop(client::Hop* hop) override {
    // The lambda has the engine describe the hop inside wait_, so the window keeps painting while
    // the hop is named. Its result tells ReadHopView whether the description worked.
    return client::ReadHopView<HopView>(hop, [this](HopView* view) {
      wait_.Run([&] { engine::hop_description_of(&kind_, view, error_); });
      return error_.IsOk();
    });
  }
  bool NextHop() override {
    engine::next(&kind_, error_);
    return error_.IsOk();
  }

 private:
  EngineWait& wait_;
  TError error_;
  // The iterator handle is kept between calls. It stays ITERATOR_INVALID until StartRoute has the
  // engine set it.
  uint16_t kind_ = ITERATOR_INVALID;
};

}  // namespace

TRouteForm::TRouteForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RouteForm"));
  setWindowTitle(QStringLiteral("Trace Route"));
  resize(781, 413);

  QGroupBox* address =
      AddGroup(this, QStringLiteral("GroupBox1"), QStringLiteral("Enter Address"), QRect(6, 6, 206, 116));
  QLabel* domain_label = AddLabel(address, QStringLiteral("Domain Name"), 10, 26);
  url_ = AddEdit(address, QStringLiteral("URL"), QRect(10, 42, 150, 21));
  url_->setText(QString::fromLatin1(kDefaultHost));
  domain_label->setBuddy(url_);
  QLabel* ip_label = AddLabel(address, QStringLiteral("IP"), 10, 68);
  ip_ = AddEdit(address, QStringLiteral("IP"), QRect(10, 84, 150, 21));
  ip_label->setBuddy(ip_);
  get_ip_address_ = AddGlyphButton(address, QStringLiteral("butGetIPAddress"), QStyle::SP_ArrowDown,
                                   QStringLiteral("Look the address of the domain name up"));
  get_domain_name_ = AddGlyphButton(address, QStringLiteral("butGetDomainName"), QStyle::SP_ArrowUp,
                                    QStringLiteral("Look the domain name of the address up"));
  // The domain-name lookup starts hidden and disabled; clicking into IP swaps it in for the
  // address lookup.
  get_domain_name_->setEnabled(false);
  get_domain_name_->hide();
  AddLabel(address, QStringLiteral("lookup"), 164, 86);

  QGroupBox* ping = AddGroup(this, QStringLiteral("GroupBox2"), QStringLiteral("Ping"), QRect(6, 128, 206, 66));
  number_of_iterations_ = AddEdit(ping, QStringLiteral("NumberOfIterations"), QRect(10, 32, 40, 21));
  number_of_iterations_->setMaxLength(4);
  number_of_iterations_->setText(QStringLiteral("1"));
  AddLabel(ping, QStringLiteral("iteration(s)"), 56, 35)->setBuddy(number_of_iterations_);
  ping_go_ = AddGoButton(ping, QStringLiteral("BitBtn1"), 30);

  QGroupBox* route =
      AddGroup(this, QStringLiteral("GroupBox3"), QStringLiteral("Trace Route"), QRect(6, 200, 206, 116));
  resolve_ip_name_ = new QCheckBox(QStringLiteral("Resolve IP Names (slower)"), route);
  resolve_ip_name_->setObjectName(QStringLiteral("chkResolveIpName"));
  resolve_ip_name_->setGeometry(10, 28, 190, 20);
  stop_after_ = new QCheckBox(QStringLiteral("Stop after"), route);
  stop_after_->setObjectName(QStringLiteral("chkStopAfter"));
  stop_after_->setGeometry(10, 54, 80, 20);
  max_number_of_hops_ = AddEdit(route, QStringLiteral("edtMaxNumberOfHops"), QRect(96, 53, 40, 21));
  max_number_of_hops_->setMaxLength(4);
  max_number_of_hops_->setText(QStringLiteral("1"));
  // Stays disabled until Stop after is checked; chkStopAfterClick follows the check box's toggled
  // signal.
  max_number_of_hops_->setEnabled(false);
  AddLabel(route, QStringLiteral("hop(s)"), 142, 56)->setBuddy(max_number_of_hops_);
  route_go_ = AddGoButton(route, QStringLiteral("BitBtn2"), 82);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  // Inside the part of the page that shows both while it is docked at its
  // own size and once the notebook has sized it to its frame.
  panel->setGeometry(220, 6, 537, 391);

  // The grid starts with kDataRows empty rows. ClearGrid returns it to that count after a run that
  // grew it.
  route_grid_ = new QTableWidget(kDataRows, 4, panel);
  route_grid_->setObjectName(QStringLiteral("RouteGrid"));
  route_grid_->setAccessibleName(QStringLiteral("Results"));
  // Tab leaves the grid; the arrow keys move within it.
  route_grid_->setTabKeyNavigation(false);
  // Fills the panel inside its sunken frame. The grid's own frame is dropped, so only the panel's
  // shows.
  route_grid_->setGeometry(panel->contentsRect());
  route_grid_->setFrameShape(QFrame::NoFrame);
  QFont bold = route_grid_->font();
  bold.setBold(true);
  route_grid_->setFont(bold);
  route_grid_->setShowGrid(true);
  route_grid_->setWordWrap(false);
  route_grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  route_grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  route_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  route_grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  route_grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  route_grid_->verticalHeader()->hide();
  route_grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  route_grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  QHeaderView* header = route_grid_->horizontalHeader();
  header->setFont(bold);
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setSectionsClickable(false);
  for (int column = 0; column < 4; ++column) {
    route_grid_->setColumnWidth(column, kColumnWidths[column]);
    // Each column gets a header item now, so SetHeader can set texts through horizontalHeaderItem
    // without meeting a null item. clearContents later leaves these items in place.
    route_grid_->setHorizontalHeaderItem(column, new QTableWidgetItem());
  }

  url_->installEventFilter(this);
  ip_->installEventFilter(this);
  number_of_iterations_->installEventFilter(this);
  // FilterPastes rejects a character when its callback gives true, so the key rule's answer is
  // inverted here.
  FilterPastes(number_of_iterations_, [](QChar key) { return !NumberOfIterationsKeyPress(QString(key)); });
  ChainTabOrder({url_, ip_, get_ip_address_, get_domain_name_, number_of_iterations_, ping_go_, resolve_ip_name_,
                 stop_after_, max_number_of_hops_, route_go_, route_grid_});
  connect(ping_go_, &QPushButton::clicked, this, &TRouteForm::BitBtn1Click);
  connect(route_go_, &QPushButton::clicked, this, &TRouteForm::butRouteClick);
  connect(get_ip_address_, &QToolButton::clicked, this, &TRouteForm::butGetIPAddressClick);
  connect(get_domain_name_, &QToolButton::clicked, this, &TRouteForm::butGetDomainNameClick);
  connect(stop_after_, &QCheckBox::toggled, this, &TRouteForm::chkStopAfterClick);
}

bool TRouteForm::eventFilter(QObject* watched, QEvent* event) {
  // A left release over the edit counts as a click; a press dragged off the edit before release
  // does not. The event still goes on to the edit afterwards.
  if (event->type() == QEvent::MouseButtonRelease && (watched == url_ || watched == ip_)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    auto* edit = static_cast<QWidget*>(watched);
    if (mouse->button() == Qt::LeftButton && edit->rect().contains(mouse->position().toPoint())) {
      if (watched == url_) {
        URLClick();
      } else {
        IPClick();
      }
    }
  } else if (event->type() == QEvent::KeyPress && watched == number_of_iterations_) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // An empty text (arrows, Delete) passes the rule, because all_of over no characters is true. A
    // rejected key is swallowed by returning true.
    if (!BypassesKeyRule(*key) && !NumberOfIterationsKeyPress(key->text())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool TRouteForm::NumberOfIterationsKeyPress(const QString& typed) {
  return std::all_of(typed.begin(), typed.end(), [](QChar key) {
    // 13 is Enter and 8 is Backspace. Only ASCII digits pass, so typing "a1-B2" keeps "12".
    return key == QChar(13) || key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
  });
}

void TRouteForm::ClearGrid() {
  // clearContents deletes the items of the data rows but keeps the header items made in the
  // constructor. Rows added by a long run are then cut back to kDataRows.
  route_grid_->clearContents();
  route_grid_->setRowCount(kDataRows);
  route_grid_->scrollToTop();
}

void TRouteForm::SetHeader(std::initializer_list<QString> texts) {
  int column = 0;
  for (const QString& text : texts) route_grid_->horizontalHeaderItem(column++)->setText(text);
}

void TRouteForm::SetRow(int row, std::initializer_list<QString> texts) {
  // row is 1-based. At 99 rows, row 100 grows the grid to 100 and fills index 99, while any row up
  // to 99 only replaces the items there.
  if (row > route_grid_->rowCount()) {
    route_grid_->setRowCount(row);
    // The view lays new rows out later; the scroll range must know them now.
    route_grid_->doItemsLayout();
  }
  const QFontMetrics metrics(route_grid_->font());
  int column = 0;
  for (const QString& text : texts) {
    auto* item = new QTableWidgetItem(text);
    // A text wider than its column (an IPv6 address, a long name) shows
    // whole in its tool tip.
    if (metrics.horizontalAdvance(text) + kCellPadding > route_grid_->columnWidth(column)) item->setToolTip(text);
    route_grid_->setItem(row - 1, column++, item);
  }
  // Scrolling to the new row keeps the latest result in view during long runs.
  route_grid_->scrollToItem(route_grid_->item(row - 1, 0));
}

void TRouteForm::BitBtn1Click() {
  EngineWait wait;
  wait.HandlePendingEvents();
  ClearGrid();
  // The fourth header is emptied, since a ping fills only three columns.
  SetHeader({QStringLiteral("Iteration"), QStringLiteral("Time (ms)"), QStringLiteral("Number of Hops"), QString()});

  int left = 0;
  // An empty box leaves left at 0, which the next step turns into one iteration. Text that is not
  // an integer ends the click here, after the grid was cleared and given its header.
  if (!number_of_iterations_->text().isEmpty() && !BoxValue(number_of_iterations_, &left, wait)) return;
  // Zero, like an empty box, runs once and puts "1" in the box. A negative count skips the loop
  // and lists nothing.
  if (left == 0) {
    number_of_iterations_->setText(QStringLiteral("1"));
    left = 1;
  }
  // Kept so the box, used as a count-down below, shows the user's count again once the run ends.
  const QString remembered = number_of_iterations_->text();

  const QString host = url_->text();
  client::PingRun run;
  while (left > 0) {
    PingResult result{};
    TError error;
    wait.Run([&] { engine::ping_host(host, &result, error); });
    // The number is taken before the run records this result, so the first row is 1. After
    // AddAnswer or AddFailure, run.Iterations() equals it and names the row.
    const QString iteration = QString::number(run.Iterations() + 1);
    if (error.IsOk()) {
      run.AddAnswer(result.ping, result.hops);
      SetRow(run.Iterations(), {iteration, QString::number(result.ping), QString::number(result.hops)});
    } else {
      run.AddFailure();
      SetRow(run.Iterations(), {iteration, QStringLiteral("Failed"), QStringLiteral("Failed")});
    }
    --left;
    // Shows the iterations still to go; for 3 the box reads 2, 1 and 0 before the count comes
    // back.
    number_of_iterations_->setText(QString::number(left));
  }

  if (run.Iterations() > 0) {
    // The summary rows follow the last iteration: after 3 iterations the dashes go on row 4 and
    // the averages on row 5.
    const int row = run.Iterations() + 1;
    SetRow(row, {QString(), QStringLiteral("------"), QStringLiteral("------")});
    SetRow(row + 1,
           {QStringLiteral("Average"), QString::number(run.AverageTime()), QString::number(run.AverageHops())});
  }
  number_of_iterations_->setText(remembered);
}

void TRouteForm::butRouteClick() {
  EngineWait wait;
  wait.HandlePendingEvents();
  ClearGrid();

  PageRoutePort port(wait);
  // The route is started before the header is set and before the hop box is read, so a bad hop box
  // is met only after the trace has started.
  const bool traced = port.StartRoute(url_->text().toStdString(), resolve_ip_name_->isChecked());
  SetHeader({QStringLiteral("Hop Number"), QStringLiteral("Time (ms)"), QStringLiteral("Server Name"),
             QStringLiteral("IP Address")});

  // Without Stop after, only the route's own end limits the walk.
  int limit = std::numeric_limits<int>::max();
  if (stop_after_->isChecked()) {
    // An emptied box is set back to 1 before parsing. 0 parses but is walked as 1 while the box
    // keeps showing 0. A negative count is passed on as it is.
    if (max_number_of_hops_->text().isEmpty()) max_number_of_hops_->setText(QStringLiteral("1"));
    if (!BoxValue(max_number_of_hops_, &limit, wait)) return;
    if (limit == 0) limit = 1;
  }

  // A failed start leaves the new header over an empty grid.
  if (!traced) return;
  // A failed description lists an empty hop, never stale bytes, and ends
  // the list.
  client::WalkRoute(port, limit, [this](int number, const client::Hop& hop) {
    SetRow(number, {QString::number(number), QString::number(hop.round_trip_ms), QString::fromStdString(hop.name),
                    QString::fromStdString(hop.address)});
  });
}

void TRouteForm::URLClick() {
  // Clicking into URL empties IP and brings back the address lookup; IPClick does the mirror
  // image.
  ip_->clear();
  get_ip_address_->setEnabled(true);
  get_ip_address_->show();
  get_domain_name_->hide();
  get_domain_name_->setEnabled(false);
}

void TRouteForm::IPClick() {
  url_->clear();
  get_ip_address_->setEnabled(false);
  get_ip_address_->hide();
  get_domain_name_->show();
  get_domain_name_->setEnabled(true);
}

void TRouteForm::Lookup(QString (*lookup)(const QString&, TError&), const QLineEdit* query, QLineEdit* answer) {
  EngineWait wait;
  TError error;
  QString found;
  const QString asked = query->text();
  // The lookup runs inside the wait so the window keeps painting. answer gets whatever the lookup
  // returned, whether it failed or not.
  wait.Run([&] { found = lookup(asked, error); });
  answer->setText(found);
  // Ending the wait before Report restores the pointer before any failure is shown.
  wait.End();
  error.Report();
}

void TRouteForm::butGetIPAddressClick() { Lookup(engine::ip_address_of, url_, ip_); }

void TRouteForm::butGetDomainNameClick() { Lookup(engine::domain_name_of, ip_, url_); }

// Connected to toggled, so a change made in code also enables or disables the hop box.
void TRouteForm::chkStopAfterClick() { max_number_of_hops_->setEnabled(stop_after_->isChecked()); }
