// MetricTableModel: the rows of the monitoring page's table, one stored probe
// of one site a row, read from the page's SiteRecords, which the model does
// not own and which must outlive it.
//
// The model makes no copy and no text ahead: a cell's text is made only when
// a view asks for it, so showing records costs nothing per record, and
// records appended to the SiteRecords are shown without touching the others.
// Like a grid whose rows are emptied but never removed, the row count only
// grows: rows beyond the shown records read empty.
//
// Column 0 is the time text, columns 1 to 4 ping, find site, connect and
// rate, column 5 the elapsed time in seconds, in the client layer's record
// texts ("NA" for a failed measurement). The header row carries the column
// titles.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_MONITOR_METRIC_TABLE_MODEL_H_
#define QUORVEL_APP_MONITOR_METRIC_TABLE_MODEL_H_

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "client/record_texts.h"
#include "client/site_records.h"

class MetricTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = client::kRecordColumnCount;

  // `rows` data rows at first, all empty, over `records`.
  MetricTableModel(const client::SiteRecords* records, int rows, QObject* parent = nullptr);

  // Empties every row; the row count stays.
  void Clear();
  // Shows every record from the first row on (the records were read
  // afresh), empties the rows after them and adds rows when there are more
  // records than rows.
  void ShowAll();
  // Shows the records from index `first` on, which were appended since the
  // last call; the rows before them are left as they are.
  void ShowAppended(size_t first);
  int RecordCount() const { return shown_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // Shows the first `count` records, growing the rows as needed, and tells
  // the views that rows `first` to `last` - 1 changed.
  void Show(int count, int first, int last);

  const client::SiteRecords* records_;
  int shown_ = 0;
  int rows_;
};

#endif  // QUORVEL_APP_MONITOR_METRIC_TABLE_MODEL_H_
