// MetricTableModel: the rows of the monitoring page's table, one stored probe
// of one site a row, as the engine's metric iterator delivered them.
//
// The model keeps the records themselves, not their texts: a cell's text is
// made only when a view asks for it, so filling the table costs one copy of
// each record whatever the number of records. Like a grid whose rows are
// emptied but never removed, the row count only grows: rows beyond the
// current records read empty.
//
// Column 0 is the time text, columns 1 to 4 ping, find site, connect and
// rate as decimal integers, column 5 the elapsed time in seconds; a failed
// measurement (-1) reads "NA". The header row carries the column titles.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_MONITOR_METRIC_TABLE_MODEL_H_
#define QUORVEL_APP_MONITOR_METRIC_TABLE_MODEL_H_

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "sondex.h"

// The elapsed milliseconds as seconds in the shortest general decimal form
// of up to 15 significant digits ("1.5", "2", "0"), with "." whatever the
// locale; -1 reads "NA".
QString ElapsedText(int32_t elapsed_ms);
// A measurement as a decimal integer; -1 reads "NA".
QString MeasurementText(int32_t value);

class MetricTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 6;
  // The fields of one PingMetricView that the table shows.
  struct Record {
    int32_t ping;
    int32_t find_site;
    int32_t connect;
    int32_t rate;
    int32_t elapsed;  // read as signed, so a failed one is -1
    std::array<char, 25> time_text;  // 24 characters and a zero
  };

  // `rows` data rows at first, all empty.
  explicit MetricTableModel(int rows, QObject* parent = nullptr);

  // Empties every row; the row count stays.
  void Clear();
  // Shows `records` from the first row on, empties the rows after them and
  // adds rows when there are more records than rows.
  void SetRecords(std::vector<Record> records);
  int RecordCount() const { return static_cast<int>(records_.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // Tells the views that rows 0 to `rows` - 1 changed.
  void RowsChanged(int rows);

  std::vector<Record> records_;
  int rows_;
};

#endif  // QUORVEL_APP_MONITOR_METRIC_TABLE_MODEL_H_
