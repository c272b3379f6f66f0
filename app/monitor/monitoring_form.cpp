#include "monitor/monitoring_form.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "binding/engine_binding.h"
#include "chart/chart.h"
#include "chart/chart_series.h"
#include "common/artwork.h"
#include "common/help_window.h"
#include "common/key_rules.h"
#include "common/presenter.h"
#include "monitor/insert_url_dlg.h"
#include "monitor/metric_table_model.h"
#include "monitor/probe_schedule.h"
#include "services/engine_wait.h"

namespace {

constexpr int kClientWidth = 764;
constexpr int kClientHeight = 403;
constexpr int kSpeedBarHeight = 34;
constexpr int kTreeWidth = 150;
constexpr int kDefaultColumnWidth = 73;
constexpr int kDefaultRowHeight = 24;
constexpr int kFirstRowCount = 20;  // the header row included
constexpr int kAlreadyMonitored = 504;
const QString kPlaceholder = QStringLiteral("none");
// The placeholder is known by this mark, not by its text, so a site that
// happens to be called "none" is still a site.
constexpr int kPlaceholderRole = Qt::UserRole;

bool IsPlaceholder(const QTreeWidgetItem* item) { return item->data(0, kPlaceholderRole).toBool(); }

const FileDialogRequest kDataFileDialog{QString(), QStringLiteral("Quorvel (*.qvl)"), QStringLiteral("qvl")};
const FileDialogRequest kExportDialog{QStringLiteral("Export File"), QStringLiteral("Tab Delimited Text File (*.txt)"),
                                      QStringLiteral("txt")};

// A hint "short|long" shows its short part as the tool tip and its long part
// in the status line; a hint without "|" shows whole in both. A button that
// shows only a picture is named after its tool tip for screen readers.
void SetHint(QAbstractButton* button, const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  button->setToolTip(bar < 0 ? hint : hint.left(bar));
  button->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
  if (button->text().isEmpty()) button->setAccessibleName(button->toolTip());
}

void SetBold(QWidget* widget) {
  QFont font = widget->font();
  font.setBold(true);
  widget->setFont(font);
}

// The pictures of the bitmap buttons and of the help button, 16 x 16.
enum class Picture { Go, Stop, Help };

QIcon ButtonPicture(Picture kind) {
  QPixmap picture = PictureCanvas(16);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
    case Picture::Go: {
      QPainterPath arrow;
      arrow.moveTo(4, 2);
      arrow.lineTo(14, 8);
      arrow.lineTo(4, 14);
      arrow.closeSubpath();
      p.setPen(QPen(QColor(0, 100, 0), 1));
      p.setBrush(QColor(40, 190, 40));
      p.drawPath(arrow);
      break;
    }
    case Picture::Stop:
      p.setPen(QPen(QColor(120, 0, 0), 1));
      p.setBrush(QColor(220, 40, 40));
      p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
      break;
    case Picture::Help: {
      p.setPen(QPen(QColor(0, 60, 140), 1));
      p.setBrush(QColor(70, 130, 220));
      p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
      QFont font = p.font();
      font.setBold(true);
      font.setPixelSize(12);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
  }
  return QIcon(picture);
}

QPushButton* AddBitmapButton(QWidget* parent, const char* name, const QString& caption, Picture picture,
                             const QString& hint) {
  auto* button = new QPushButton(ButtonPicture(picture), caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(3, 4, 60, 25);
  button->setFocusPolicy(Qt::TabFocus);
  SetBold(button);
  SetHint(button, hint);
  return button;
}

QToolButton* AddSpeedButton(QWidget* parent, const char* name, const QString& caption, int x, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setGeometry(x, 4, 60, 25);
  SetHint(button, hint);
  return button;
}

}  // namespace

TMonitoringForm::TMonitoringForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MonitoringForm"));
  resize(kClientWidth, kClientHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildSpeedBar());
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  layout->addLayout(body, 1);
  body->addWidget(BuildTree());
  tab_view_ = new QTabWidget(this);
  tab_view_->setObjectName(QStringLiteral("tabView"));
  tab_view_->setAccessibleName(QStringLiteral("Views"));
  body->addWidget(tab_view_, 1);
  BuildTablePage();
  BuildChartPage();

  FormCreate();

  connect(butNewUrl_, &QToolButton::clicked, this, &TMonitoringForm::InsertURLClick);
  connect(butDeleteURL_, &QToolButton::clicked, this, &TMonitoringForm::DeleteUrlClick);
  connect(butGo_, &QPushButton::clicked, this, &TMonitoringForm::butGoClick);
  connect(butStop_, &QPushButton::clicked, this, &TMonitoringForm::butStopClick);
  connect(butNewData_, &QToolButton::clicked, this, &TMonitoringForm::butNewDataClick);
  connect(butOpenData_, &QToolButton::clicked, this, &TMonitoringForm::FileOpen);
  connect(butSaveData_, &QToolButton::clicked, this, &TMonitoringForm::FileSave);
  connect(butExportData_, &QToolButton::clicked, this, &TMonitoringForm::butExportDataClick);
  connect(url_tree_, &QTreeWidget::currentItemChanged, this, &TMonitoringForm::URLTreeChange);
  connect(tab_view_, &QTabWidget::currentChanged, this, &TMonitoringForm::ViewHasChanged);
  connect(chart_type_, &QComboBox::currentIndexChanged, this, &TMonitoringForm::ViewHasChanged);
}

TMonitoringForm::~TMonitoringForm() = default;

QWidget* TMonitoringForm::BuildSpeedBar() {
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("SpeedBar"));
  bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
  bar->setFixedHeight(kSpeedBarHeight);

  butGo_ = AddBitmapButton(bar, "butGo", QStringLiteral("Go"), Picture::Go, QStringLiteral("Begin Monitoring Sites"));
  butStop_ = AddBitmapButton(bar, "butStop", QStringLiteral("Stop"), Picture::Stop,
                             QStringLiteral("Stop Current Measurement"));
  // Escape stops a series; a disabled or hidden button does not answer it.
  butStop_->setShortcut(QKeySequence(Qt::Key_Escape));
  butNewUrl_ = AddSpeedButton(bar, "butNewUrl", QStringLiteral("Add"), 72, QStringLiteral("New URL to monitor."));
  butDeleteURL_ =
      AddSpeedButton(bar, "butDeleteURL", QStringLiteral("Delete"), 133, QStringLiteral("Do not monitor URL"));
  butNewData_ = AddSpeedButton(bar, "butNewData", QStringLiteral("New"), 205, QStringLiteral("New Monitoring Data"));
  butOpenData_ =
      AddSpeedButton(bar, "butOpenData", QStringLiteral("Open"), 265, QStringLiteral("Open Monitoring Data"));
  butSaveData_ =
      AddSpeedButton(bar, "butSaveData", QStringLiteral("Save"), 325, QStringLiteral("Save Monitoring Data"));
  butExportData_ =
      AddSpeedButton(bar, "butExportData", QStringLiteral("Export"), 385, QStringLiteral("Export Monitoring Data"));

  auto* help = new QToolButton(bar);
  help->setObjectName(QStringLiteral("SpeedButton6"));
  help->setIcon(ButtonPicture(Picture::Help));
  help->setToolButtonStyle(Qt::ToolButtonIconOnly);
  help->setGeometry(725, 4, 25, 25);
  SetHint(help, QStringLiteral("Help Contents|"));
  connect(help, &QToolButton::clicked, this, &TMonitoringForm::SpeedButton6Click);
  return bar;
}

QWidget* TMonitoringForm::BuildTree() {
  auto* group = new QGroupBox(QStringLiteral("Monitored Sites"), this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  group->setFixedWidth(kTreeWidth);
  SetBold(group);

  url_tree_ = new QTreeWidget(group);
  url_tree_->setObjectName(QStringLiteral("URLTree"));
  url_tree_->setAccessibleName(group->title());
  url_tree_->setHeaderHidden(true);
  url_tree_->setColumnCount(1);
  url_tree_->setRootIsDecorated(false);
  url_tree_->setIndentation(0);
  // Long addresses are shown whole and scrolled to, not cut short.
  url_tree_->header()->setStretchLastSection(false);
  url_tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  url_tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  url_tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  QFont normal = url_tree_->font();
  normal.setBold(false);
  url_tree_->setFont(normal);
  // The selection stays visible while another control has the focus.
  QPalette palette = url_tree_->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  url_tree_->setPalette(palette);
  url_tree_->installEventFilter(this);

  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(url_tree_);
  return group;
}

void TMonitoringForm::BuildTablePage() {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("TabSheet1"));
  auto* panel = new QFrame(sheet);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* sheet_layout = new QVBoxLayout(sheet);
  sheet_layout->setContentsMargins(0, 0, 0, 0);
  sheet_layout->addWidget(panel);

  table_model_ = new MetricTableModel(&document_.Records(), kFirstRowCount - 1, this);
  url_grid_ = new QTableView(panel);
  url_grid_->setObjectName(QStringLiteral("URLGrid"));
  url_grid_->setAccessibleName(QStringLiteral("Records of the selected site"));
  // Tab leaves the table; the arrow keys move within it.
  url_grid_->setTabKeyNavigation(false);
  url_grid_->setModel(table_model_);
  url_grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  url_grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  url_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  url_grid_->setFrameShape(QFrame::NoFrame);  // Panel1 is its frame
  url_grid_->setShowGrid(true);
  url_grid_->setWordWrap(false);
  url_grid_->verticalHeader()->hide();
  // Rows of one height let the view place any row without measuring the
  // others, however many there are.
  url_grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  url_grid_->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
  url_grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  url_grid_->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
  url_grid_->horizontalHeader()->setHighlightSections(false);
  SetBold(url_grid_);
  QPalette palette = url_grid_->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  url_grid_->setPalette(palette);
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(2, 2, 2, 2);
  panel_layout->addWidget(url_grid_);

  tab_view_->addTab(sheet, QStringLiteral("Table"));
}

void TMonitoringForm::BuildChartPage() {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("TabSheet2"));

  auto* label = new QLabel(QStringLiteral("Chart Type:"), sheet);
  label->setObjectName(QStringLiteral("Label2"));
  SetBold(label);
  label->move(8, 8);
  label->adjustSize();

  chart_type_ = new QComboBox(sheet);
  chart_type_->setObjectName(QStringLiteral("ChartType"));
  label->setBuddy(chart_type_);
  chart_type_->addItems({QStringLiteral("Ping"), QStringLiteral("Find Web Site"),
                         QStringLiteral("Connect To Web Server"), QStringLiteral("Web Page Download Rate"),
                         QStringLiteral("Total Elasped Time (for web page download - text only)")});
  // Wide enough for the longest item, leaving room for the print button.
  chart_type_->setGeometry(label->x() + label->width() + 8, 4, std::min(chart_type_->sizeHint().width(), 420), 23);

  auto* print = new QToolButton(sheet);
  print->setObjectName(QStringLiteral("butPrintChart"));
  print->setText(QStringLiteral("Print..."));
  print->setToolButtonStyle(Qt::ToolButtonTextOnly);
  print->setGeometry(chart_type_->geometry().right() + 12, 3, 75, 25);
  SetHint(print, QStringLiteral("Print Current Chart"));
  connect(print, &QToolButton::clicked, this, &TMonitoringForm::butPrintChartClick);

  chart_panel_ = new QFrame(sheet);
  chart_panel_->setObjectName(QStringLiteral("ChartPanel"));
  chart_panel_->setFrameShape(QFrame::NoFrame);
  chart_panel_->setGeometry(4, 30, 595, 305);

  tab_view_->addTab(sheet, QStringLiteral("Chart"));
}

void TMonitoringForm::FormCreate() {
  chart_ = new TChart(chart_panel_);
  chart_->hide();
  chart_->resize(chart_panel_->size());
  chart_->FitToParent();
  chart_->show();
  chart_->ClearPoints();
  SetUpTable();
  Apply(Arrangement::kPageCreated);
  butGo_->show();
  butStop_->setEnabled(false);
  butStop_->hide();
  tab_view_->setCurrentIndex(1);
  ResetTree();
}

void TMonitoringForm::SetUpTable() {
  const int widths[MetricTableModel::kColumnCount] = {kDefaultColumnWidth + kDefaultColumnWidth / 2 + 55,
                                                      kDefaultColumnWidth,
                                                      kDefaultColumnWidth - 10,
                                                      kDefaultColumnWidth - 10,
                                                      kDefaultColumnWidth + 30,
                                                      kDefaultColumnWidth + 20};
  for (int column = 0; column < MetricTableModel::kColumnCount; ++column)
    url_grid_->setColumnWidth(column, widths[column]);
  // The time column widens where the table's font needs more room than 164
  // pixels for a whole time text.
  const int time_width = url_grid_->fontMetrics().horizontalAdvance(QStringLiteral("Wed Sep 30 00:00:00 2026")) + 8;
  if (time_width > widths[0]) url_grid_->setColumnWidth(0, time_width);
}

void TMonitoringForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only when the page is put on show, not when the window comes back from
  // being minimized.
  if (!event->spontaneous()) FormShow();
}

void TMonitoringForm::FormShow() {
  {
    const QSignalBlocker blocker(chart_type_);
    chart_type_->setCurrentIndex(0);
  }
  RefreshView();
}

bool TMonitoringForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == url_tree_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
    DeleteUrlClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QString TMonitoringForm::SelectedText() const {
  const QTreeWidgetItem* item = url_tree_->currentItem();
  return item != nullptr ? item->text(0) : QString();
}

const QTreeWidgetItem* TMonitoringForm::SelectedSiteItem() const {
  const QTreeWidgetItem* item = url_tree_->currentItem();
  return item != nullptr && !IsPlaceholder(item) ? item : nullptr;
}

void TMonitoringForm::RefreshView() {
  const QTreeWidgetItem* item = SelectedSiteItem();
  if (item == nullptr) return;
  ReadSite(item->text(0));
  if (tab_view_->currentIndex() == 1) {
    ShowChart();
  } else {
    ShowTable();
  }
}

void TMonitoringForm::ReadSite(const QString& site) {
  if (document_.Records().Site() != site.toStdString()) {
    document_.Show(site);
    table_valid_ = chart_valid_ = 0;
    return;
  }
  const size_t first = document_.Refresh();
  table_valid_ = std::min(table_valid_, first);
  chart_valid_ = std::min(chart_valid_, first);
}

void TMonitoringForm::ShowTable() {
  if (table_valid_ == 0) {
    table_model_->ShowAll();
  } else {
    table_model_->ShowAppended(table_valid_);
  }
  table_valid_ = document_.Records().Records().size();
}

void TMonitoringForm::ShowChart() {
  const int kind = chart_type_->currentIndex();
  if (chart_valid_ == 0 || kind != chart_kind_) {
    ShowSeries(*chart_, document_.Records(), kind);
  } else {
    AppendSeries(*chart_, document_.Records(), kind, chart_valid_);
  }
  chart_kind_ = kind;
  chart_valid_ = document_.Records().Records().size();
}

void TMonitoringForm::URLTreeChange() {
  if (!tree_handler_attached_) return;
  if (QTreeWidgetItem* item = url_tree_->currentItem(); item != nullptr && !item->isSelected()) item->setSelected(true);
  RefreshView();
}

void TMonitoringForm::ViewHasChanged() { RefreshView(); }

void TMonitoringForm::ResetTree() {
  tree_handler_attached_ = false;
  url_tree_->clear();
  auto* placeholder = new QTreeWidgetItem(url_tree_, QStringList(kPlaceholder));
  placeholder->setData(0, kPlaceholderRole, true);
  url_tree_->setCurrentItem(placeholder);
  tree_handler_attached_ = true;
}

void TMonitoringForm::AddSiteToTree(const QString& url) {
  QTreeWidgetItem* first = url_tree_->topLevelItem(0);
  if (first != nullptr && IsPlaceholder(first)) delete first;
  auto* item = new QTreeWidgetItem(url_tree_, QStringList(url));
  url_tree_->setCurrentItem(item);
}

void TMonitoringForm::ShowBothViews(const QString& site) {
  document_.Show(site);
  table_valid_ = chart_valid_ = 0;
  ShowChart();
  ShowTable();
}

void TMonitoringForm::ListSites() {
  ResetTree();
  tree_handler_attached_ = false;
  for (const QString& url : document_.Sites()) AddSiteToTree(url);
  url_tree_->setCurrentItem(url_tree_->topLevelItem(0));
  tree_handler_attached_ = true;
}

void TMonitoringForm::Apply(Arrangement arrangement) {
  // Sites or data at hand switch on everything but Stop; otherwise only
  // "Add" and "Open" are on. Adding a site leaves those two as they were.
  const bool on = arrangement == Arrangement::kSiteAdded || arrangement == Arrangement::kFileOpened;
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(butDeleteURL_), static_cast<QAbstractButton*>(butGo_),
        static_cast<QAbstractButton*>(butNewData_), static_cast<QAbstractButton*>(butSaveData_),
        static_cast<QAbstractButton*>(butExportData_)})
    button->setEnabled(on);
  if (arrangement == Arrangement::kSiteAdded) return;
  butNewUrl_->setEnabled(true);
  butOpenData_->setEnabled(true);
}

void TMonitoringForm::SetDataButtonsEnabled(bool enabled) {
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(butDeleteURL_), static_cast<QAbstractButton*>(butNewData_),
        static_cast<QAbstractButton*>(butSaveData_), static_cast<QAbstractButton*>(butExportData_),
        static_cast<QAbstractButton*>(butNewUrl_), static_cast<QAbstractButton*>(butOpenData_)})
    button->setEnabled(enabled);
}

void TMonitoringForm::SetRunningArrangement() {
  butStop_->show();
  butStop_->setEnabled(true);
  butGo_->setEnabled(false);
  butGo_->hide();
  SetDataButtonsEnabled(false);
}

void TMonitoringForm::SetIdleArrangement() {
  butStop_->hide();
  butStop_->setEnabled(false);
  butGo_->setEnabled(true);
  butGo_->show();
  SetDataButtonsEnabled(true);
}

void TMonitoringForm::DisableDataButtons() { SetDataButtonsEnabled(false); }

void TMonitoringForm::InsertURLClick() {
  TError error;
  error.Clear();
  if (InsertUrlDlg == nullptr || Presenter::Current().RunModal(*InsertUrlDlg) != QDialog::Accepted) return;
  const QString url = InsertUrlDlg->Url();
  document_.AddSite(url, error);
  if (error.IsOk()) {
    AddSiteToTree(url);
    Apply(Arrangement::kSiteAdded);
  } else if (error.GetCode() == kAlreadyMonitored) {
    Presenter::Current().ShowMessage(QStringLiteral("Hummm"),
                                     QStringLiteral("The URL you have entered is already being monitored."),
                                     Presenter::Icon::None);
  } else {
    error.Report();
  }
}

void TMonitoringForm::DeleteUrlClick() {
  TError error;
  QTreeWidgetItem* item = url_tree_->currentItem();
  if (item == nullptr) return;
  const QString url = item->text(0);
  document_.RemoveSite(url, error);
  // A site the engine goes on monitoring stays listed; the placeholder,
  // which the engine never knows, goes and comes back below.
  if (!error.IsOk() && !IsPlaceholder(item)) {
    error.Report();
    return;
  }
  delete item;
  error.Report();
  if (url_tree_->topLevelItemCount() == 0) {
    ResetTree();
    Apply(Arrangement::kListEmptied);
    document_.ForgetDataFile();
    ShowBothViews(kPlaceholder);
  }
  url_tree_->viewport()->update();
}

void TMonitoringForm::butGoClick() {
  TError error;
  error.Clear();
  if (ProbeSchedule == nullptr || Presenter::Current().RunModal(*ProbeSchedule) != QDialog::Accepted) return;
  engine::start_auto_probes(ProbeSchedule->Iterations(), ProbeSchedule->Minutes(), error);
  error.Report();
}

void TMonitoringForm::butStopClick() {
  // The halt waits for the site being probed to finish; the window paints
  // meanwhile.
  EngineWait wait;
  TError error;
  error.Clear();
  wait.Run([&error] { engine::halt_auto_probes(error); });
  wait.End();
  error.Report();
}

void TMonitoringForm::butNewDataClick() {
  Apply(Arrangement::kNewData);
  TError error;
  document_.New(error);
  error.Report();
  ResetTree();
  url_tree_->viewport()->update();
  ShowBothViews(kPlaceholder);
}

void TMonitoringForm::FileOpen() {
  const QString path = Presenter::Current().OpenFileName(this, kDataFileDialog);
  if (path.isEmpty()) return;
  butNewDataClick();
  OpenDataFile(path);
}

void TMonitoringForm::OpenDataFile(const QString& path) {
  TError error;
  document_.Open(path, error);
  if (!document_.DataFileName().isEmpty()) {
    Apply(Arrangement::kFileOpened);
    ListSites();
    ShowBothViews(SelectedText());
  }
  error.Report();
}

void TMonitoringForm::FileSave() {
  TError error;
  error.Clear();
  if (!document_.DataFileName().isEmpty()) {
    document_.Save(document_.DataFileName(), error);
  } else {
    FileSaveAs();
  }
  error.Report();
}

void TMonitoringForm::FileSaveAs() {
  const QString path = Presenter::Current().SaveFileName(this, kDataFileDialog);
  if (path.isEmpty()) return;
  TError error;
  document_.Save(path, error);
  error.Report();
}

void TMonitoringForm::butExportDataClick() {
  TError error;
  error.Clear();
  const QString path = Presenter::Current().SaveFileName(this, kExportDialog);
  if (!path.isEmpty()) document_.Export(path, error);
  error.Report();
}

void TMonitoringForm::butPrintChartClick() {
  // At the screen's resolution the chart's pens of one to three pixels
  // print as visible lines, as they show on screen.
  QPrinter printer;
  if (!Presenter::Current().SetUpPrinter(this, printer)) return;
  QPainter painter;
  if (!painter.begin(&printer)) {
    Presenter::Current().ShowMessage(QStringLiteral("Print"), QStringLiteral("The chart could not be printed."),
                                     Presenter::Icon::Error);
    return;
  }
  const QRect page(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  chart_->DrawOnCanvas(painter, page);
  painter.end();
}

void TMonitoringForm::SpeedButton6Click() { ShowHelpContents(); }

void TMonitoringForm::ClearTable() {
  table_model_->Clear();
  table_valid_ = 0;
}

void TMonitoringForm::FillTable(const QString& url) {
  document_.Show(url);
  table_valid_ = chart_valid_ = 0;
  ShowTable();
}
