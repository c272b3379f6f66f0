// SettingsFile: the program's INI-style settings file ("quorvel.ini").
//
// Reads and writes single values by section and key, matched without regard
// to case, and keeps every other section, key, comment and blank line of the
// file as it was. A write goes to a new file that is renamed over the old
// one, so a crash during the write leaves the old file whole.
//
// The file is one value per line, so a value that would not read back as
// written (a line break in it, blanks at its ends, quotes around it) is
// refused rather than stored. Only a regular file of at most kMaxSize bytes
// is read: a larger one, a pipe or a device is treated as unreadable, so
// reading never blocks and never takes more memory than that.
//
// Thread safety: none needed; the program uses it from its one thread.
#ifndef QUORVEL_APP_SHELL_SETTINGS_FILE_H_
#define QUORVEL_APP_SHELL_SETTINGS_FILE_H_

#include <QString>

class SettingsFile {
 public:
  static constexpr qint64 kMaxSize = 1024 * 1024;

  explicit SettingsFile(QString path) : path_(std::move(path)) {}

  // $XDG_CONFIG_HOME/quorvel.ini, or ~/.config/quorvel.ini when that variable
  // is unset or empty.
  static QString DefaultPath();

  const QString& path() const { return path_; }

  // The value of `key` in `section`, without surrounding blanks; `fallback`
  // when the file, the section or the key is missing, or the file cannot be
  // read.
  QString Read(const QString& section, const QString& key, const QString& fallback) const;

  // Sets `key` in `section` to `value`, creating the file, the section or
  // the key as needed. On failure returns false, leaves the old file as it
  // was and describes the failure in `*error` (which may be null): the file
  // cannot be read or written, or section, key or value cannot be stored as
  // given.
  bool Write(const QString& section, const QString& key, const QString& value, QString* error) const;

 private:
  QString path_;
};

#endif  // QUORVEL_APP_SHELL_SETTINGS_FILE_H_
