#include "monitor/metric_table_model.h"

#include <charconv>
#include <algorithm>
#include <cstring>

namespace {

const QString kNotAvailable = QStringLiteral("NA");

}  // namespace

QString ElapsedText(int32_t elapsed_ms) {
  if (elapsed_ms == -1) return kNotAvailable;
  // std::to_chars ignores the locale, unlike printf and QString::number
  // under a QLocale default; %.15g drops trailing zeros.
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, elapsed_ms * 0.001, std::chars_format::general, 15);
  return QString::fromLatin1(text, result.ptr - text);
}

QString MeasurementText(int32_t value) {
  return value == -1 ? kNotAvailable : QString::number(value);
}

MetricTableModel::MetricTableModel(const SiteRecords* records, int rows, QObject* parent)
    : QAbstractTableModel(parent), records_(records), rows_(rows) {}

void MetricTableModel::Clear() { Show(0, 0, shown_); }

void MetricTableModel::ShowAll() {
  const int count = static_cast<int>(records_->Records().size());
  Show(count, 0, std::max(count, shown_));
}

void MetricTableModel::ShowAppended(size_t first) {
  const int count = static_cast<int>(records_->Records().size());
  Show(count, std::min(static_cast<int>(first), shown_), std::max(count, shown_));
}

void MetricTableModel::Show(int count, int first, int last) {
  if (count > rows_) {
    beginInsertRows(QModelIndex(), rows_, count - 1);
    rows_ = count;
    shown_ = count;
    endInsertRows();
  } else {
    shown_ = count;
  }
  if (last > first) emit dataChanged(index(first, 0), index(last - 1, kColumnCount - 1), {Qt::DisplayRole});
}

int MetricTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int MetricTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant MetricTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
  const size_t row = static_cast<size_t>(index.row());
  if (row >= static_cast<size_t>(shown_)) return QString();
  const MetricRecord& record = records_->Records()[row];
  switch (index.column()) {
    case 0:
      // The engine's 24 characters.
      return QString::fromLatin1(record.time_text.data(), static_cast<qsizetype>(strnlen(record.time_text.data(), 24)));
    case 1:
      return MeasurementText(record.ping);
    case 2:
      return MeasurementText(record.find_site);
    case 3:
      return MeasurementText(record.connect);
    case 4:
      return MeasurementText(record.rate);
    case 5:
      return ElapsedText(record.elapsed);
    default:
      return QVariant();
  }
}

QVariant MetricTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return QVariant();
  static const char* const kTitles[kColumnCount] = {"",        "Ping",             "Find Site",
                                                    "Connect", "Rate (bytes/sec)", "Elasped Time"};
  return section >= 0 && section < kColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}
