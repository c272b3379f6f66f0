// TMonitoringForm: the page behind the "Monitor" tab. It mirrors the engine's
// list of monitored sites in URLTree, starts and stops monitoring series,
// opens, saves and exports data files, and shows the selected site's records
// as a table (URLGrid) or a chart (TChart inside ChartPanel).
//
// The sites, the records of the site on show and the data-file name live in
// the page's MonitoringDocument, which makes the engine calls; the table and
// the chart both show its records, and a refresh reads from the engine only
// the records added since the last one. While the list holds no site, URLTree
// holds one placeholder item "none", which is never shown as a site.
//
// The page creates its chart and owns it through ChartPanel. Whoever drives
// the engine's events connects them to the arrangement slots and to
// RefreshView.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_MONITOR_MONITORING_FORM_H_
#define QUORVEL_APP_MONITOR_MONITORING_FORM_H_

#include <QWidget>
#include <cstddef>

#include "monitor/monitoring_document.h"

class MetricTableModel;
class QAbstractButton;
class QComboBox;
class QFrame;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TChart;

class TMonitoringForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMonitoringForm(QWidget* parent = nullptr);
  ~TMonitoringForm() override;

  // Loads `path` into the engine and mirrors its sites; a failure is
  // reported and leaves no data-file name.
  void OpenDataFile(const QString& path);
  // The data file last opened or saved; empty when there is none.
  QString GetDataStoreName() const { return document_.DataFileName(); }

  // Empties the table's rows; the row count stays.
  void ClearTable();
  // Fills the table with every record the engine holds for `url`, read
  // afresh, growing the table as needed; an unknown site leaves it empty.
  void FillTable(const QString& url);

 public slots:
  // Shows the selected site's table or chart, whichever page is active;
  // nothing when the placeholder is selected.
  void RefreshView();
  // The button arrangements that the engine's events switch.
  void SetRunningArrangement();
  void SetIdleArrangement();
  // Disables the buttons that change the site list or the data.
  void DisableDataButtons();

  TChart* Chart() const { return chart_; }
  MetricTableModel* TableModel() const { return table_model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void InsertURLClick();
  void DeleteUrlClick();
  void butGoClick();
  void butStopClick();
  void butNewDataClick();
  void FileOpen();
  void FileSave();
  void butExportDataClick();
  void butPrintChartClick();
  void SpeedButton6Click();
  void URLTreeChange();
  void ViewHasChanged();

 private:
  // The button arrangements, named by the situation that applies them.
  enum class Arrangement { kPageCreated, kSiteAdded, kListEmptied, kNewData, kFileOpened };

  // Each returns the control it built for the page's layout.
  QWidget* BuildSpeedBar();
  QWidget* BuildTree();
  void BuildTablePage();
  void BuildChartPage();
  void FormCreate();
  void FormShow();
  void SetUpTable();
  void FileSaveAs();
  void AddSiteToTree(const QString& url);
  // Replaces the tree's items by the placeholder alone and selects it.
  void ResetTree();
  // The selected item when it is a site; null for the placeholder.
  const QTreeWidgetItem* SelectedSiteItem() const;
  // The selected item's text as handed to the engine's readers ("none" for
  // the placeholder, which the engine does not know).
  QString SelectedText() const;
  // Shows `site` in both views, read afresh.
  void ShowBothViews(const QString& site);
  // Reads `site`: afresh when another site was on show, else only the
  // records added since.
  void ReadSite(const QString& site);
  // Bring the view up to the document's records, making only what it lacks.
  void ShowTable();
  void ShowChart();
  // Mirrors the document's sites in the tree and selects the first.
  void ListSites();
  void Apply(Arrangement arrangement);
  void SetDataButtonsEnabled(bool enabled);

  QPushButton* butGo_;
  QPushButton* butStop_;
  QToolButton* butNewUrl_;
  QToolButton* butDeleteURL_;
  QToolButton* butNewData_;
  QToolButton* butOpenData_;
  QToolButton* butSaveData_;
  QToolButton* butExportData_;
  QTreeWidget* url_tree_;
  QTabWidget* tab_view_;
  QTableView* url_grid_;
  MetricTableModel* table_model_;
  QComboBox* chart_type_;
  QFrame* chart_panel_;
  TChart* chart_ = nullptr;
  bool tree_handler_attached_ = true;
  MonitoringDocument document_;
  // How many of the document's records each view shows already, and which
  // kind the chart shows.
  size_t table_valid_ = 0;
  size_t chart_valid_ = 0;
  int chart_kind_ = -1;
};

#endif  // QUORVEL_APP_MONITOR_MONITORING_FORM_H_
