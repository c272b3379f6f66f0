#include "shell/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace {

// A line of the file as read, its line end kept apart so lines can be put
// back exactly.
struct Line {
  QByteArray text;
  QByteArray end;
};

QList<Line> SplitLines(const QByteArray& content) {
  QList<Line> lines;
  qsizetype start = 0;
  while (start < content.size()) {
    qsizetype newline = content.indexOf('\n', start);
    if (newline < 0) {
      lines.append({content.mid(start), QByteArray()});
      break;
    }
    qsizetype text_end = newline;
    if (text_end > start && content[text_end - 1] == '\r') --text_end;
    lines.append({content.mid(start, text_end - start), content.mid(text_end, newline + 1 - text_end)});
    start = newline + 1;
  }
  return lines;
}

// The section a header line opens, or a null text for other lines.
QString SectionOf(const QByteArray& line) {
  const QByteArray trimmed = line.trimmed();
  if (trimmed.size() < 2 || !trimmed.startsWith('[') || !trimmed.endsWith(']')) return QString();
  return QString::fromUtf8(trimmed.mid(1, trimmed.size() - 2).trimmed());
}

// Whether `line` sets `key`; its value goes to `*value`.
bool IsKeyLine(const QByteArray& line, const QString& key, QString* value) {
  const QByteArray trimmed = line.trimmed();
  if (trimmed.startsWith(';') || trimmed.startsWith('#')) return false;
  const qsizetype equals = line.indexOf('=');
  if (equals < 0) return false;
  if (QString::fromUtf8(line.left(equals).trimmed()).compare(key, Qt::CaseInsensitive) != 0) return false;
  if (value != nullptr) {
    QByteArray text = line.mid(equals + 1).trimmed();
    if (text.size() >= 2 && text.front() == text.back() && (text.front() == '"' || text.front() == '\''))
      text = text.mid(1, text.size() - 2);
    *value = QString::fromUtf8(text);
  }
  return true;
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool HoldsLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Why `value` cannot be stored under `key` in `section` so that Read gives it
// back, or a null text when it can.
QString Unstorable(const QString& section, const QString& key, const QString& value) {
  if (HoldsLineBreak(section) || HoldsLineBreak(key)) return QStringLiteral("a section or key name holds a line break");
  const QString what = QStringLiteral("the value of \"%1\" ").arg(key);
  if (HoldsLineBreak(value)) return what + QStringLiteral("holds a line break, which the file cannot keep");
  const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                      (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''));
  if (value.trimmed() != value || quoted)
    return what + QStringLiteral("begins or ends with a blank or a quote, which the file cannot keep");
  return QString();
}

// The whole file at `path` into `*content`; empty when there is no file.
// False, with the reason in `*error`, when it cannot be read or is not a
// regular file of at most `limit` bytes (a pipe or a device would block or
// never end).
bool ReadWhole(const QString& path, qint64 limit, QByteArray* content, QString* error) {
  content->clear();
  const QFileInfo info(path);
  if (!info.exists()) return true;
  if (!info.isFile()) {
    *error = QStringLiteral("not a regular file");
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return false;
  }
  *content = file.read(limit + 1);
  if (content->size() > limit) {
    *error = QStringLiteral("larger than %1 bytes").arg(limit);
    content->clear();
    return false;
  }
  return true;
}

}  // namespace

QString SettingsFile::DefaultPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/quorvel.ini");
}

QString SettingsFile::Read(const QString& section, const QString& key, const QString& fallback) const {
  QByteArray content;
  QString problem;
  if (!ReadWhole(path_, kMaxSize, &content, &problem)) return fallback;
  bool in_section = false;
  for (const Line& line : SplitLines(content)) {
    const QString header = SectionOf(line.text);
    if (!header.isNull()) {
      in_section = SameName(header, section);
      continue;
    }
    QString value;
    if (in_section && IsKeyLine(line.text, key, &value)) return value;
  }
  return fallback;
}

bool SettingsFile::Write(const QString& section, const QString& key, const QString& value, QString* error) const {
  QString problem = Unstorable(section, key, value);
  QByteArray old_content;
  if (!problem.isNull() || !ReadWhole(path_, kMaxSize, &old_content, &problem)) {
    if (error != nullptr) *error = problem;
    return false;
  }
  QList<Line> lines = SplitLines(old_content);
  const QByteArray newline = old_content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
  const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();

  // Where the key stands, or after which line of its section it goes.
  qsizetype key_line = -1, last_of_section = -1;
  bool in_section = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString header = SectionOf(lines[i].text);
    if (!header.isNull()) {
      in_section = SameName(header, section);
      if (in_section && last_of_section < 0) last_of_section = i;
      continue;
    }
    if (!in_section) continue;
    if (IsKeyLine(lines[i].text, key, nullptr)) {
      key_line = i;
      break;
    }
    if (!lines[i].text.trimmed().isEmpty()) last_of_section = i;
  }
  if (!lines.isEmpty() && lines.last().end.isEmpty()) lines.last().end = newline;
  if (key_line >= 0) {
    lines[key_line].text = entry;
  } else if (last_of_section >= 0) {
    lines.insert(last_of_section + 1, {entry, newline});
  } else {
    lines.append({'[' + section.toUtf8() + ']', newline});
    lines.append({entry, newline});
  }

  QByteArray content;
  for (const Line& line : lines) content += line.text + line.end;

  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  return true;
}
