/*
 * Serves table cells straight from a SiteRecords without copying them. Clear, ShowAll and
 * ShowAppended work only through Show, which moves the count of shown records, inserts rows when
 * that count outgrows them and announces which rows changed. data() formats a cell only when a
 * view asks for it. Rows past the shown count read as empty strings, and rows are never removed.
 */
#include "monitor/metric_table_model.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Reads the engine's bytes as Latin-1, using the string's own length rather than stopping at a
// zero byte.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MetricTableModel::MetricTableModel(const client::SiteRecords* records, int rows, QObject* parent)
    : QAbstractTableModel(parent), records_(records), rows_(rows) {}

// Repaints every row that showed a record.
void MetricTableModel::Clear() { Show(0, 0, shown_); }

void MetricTableModel::ShowAll() {
  const int count = static_cast<int>(records_->Records().size());
  // The changed range runs to the larger of the old and new counts, so rows that held a record and
  // now read empty are repainted too.
  Show(count, 0, std::max(count, shown_));
}

void MetricTableModel::ShowAppended(size_t first) {
  const int count = static_cast<int>(records_->Records().size());
  // Starting at the smaller of first and shown_ also repaints rows the previous count left out.
  // With shown_ 5, first 8 and count 10, rows 5 to 9 are repainted.
  Show(count, std::min(static_cast<int>(first), shown_), std::max(count, shown_));
}

void MetricTableModel::Show(int count, int first, int last) {
  // Only growth needs beginInsertRows. shown_ is set before endInsertRows, so views that fetch the
  // new rows already read records.
  if (count > rows_) {
    beginInsertRows(QModelIndex(), rows_, count - 1);
    rows_ = count;
    shown_ = count;
    endInsertRows();
  } else {
    shown_ = count;
  }
  // An empty range, where first equals last, sends no signal.
  if (last > first) emit dataChanged(index(first, 0), index(last - 1, kColumnCount - 1), {Qt::DisplayRole});
}

int MetricTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int MetricTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant MetricTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
  const size_t row = static_cast<size_t>(index.row());
  // Rows beyond the shown records give an empty string rather than an invalid variant.
  if (row >= static_cast<size_t>(shown_)) return QString();
  const client::MetricRecord& record = records_->Records()[row];
  switch (index.column()) {
    case 0:
      // The engine's 24 characters.
      return QString::fromLatin1(record.time_text.data(), static_cast<qsizetype>(strnlen(record.time_text.data(), 24)));
    case 1:
      return Latin1(client::MeasurementText(record.ping));
    case 2:
      return Latin1(client::MeasurementText(record.find_site));
    case 3:
      return Latin1(client::MeasurementText(record.connect));
    case 4:
      return Latin1(client::MeasurementText(record.rate));
    case 5:
      return Latin1(client::ElapsedText(record.elapsed));
    default:
      return QVariant();
  }
}

QVariant MetricTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  // Only horizontal headers answer; their titles are left-aligned and centred vertically.
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return QVariant();
  return section >= 0 && section < kColumnCount ? QString::fromLatin1(client::kRecordColumnTitles[section])
                                                : QVariant();
}
