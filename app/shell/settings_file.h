// SettingsFile: the program's INI-style settings file ("quorvel.ini").
//
// Reads and writes single values by section and key, matched without regard
// to case, and keeps every other section, key, comment and blank line of the
// file as it was. A write goes to a new file that is renamed over the old
// one, so a crash during the write leaves the old file whole.
//
// Thread safety: none needed; the program uses it from its one thread.
#ifndef QUORVEL_APP_SHELL_SETTINGS_FILE_H_
#define QUORVEL_APP_SHELL_SETTINGS_FILE_H_

#include <QString>

class SettingsFile {
 public:
  explicit SettingsFile(QString path) : path_(std::move(path)) {}

  // $XDG_CONFIG_HOME/quorvel.ini, or ~/.config/quorvel.ini when that variable
  // is unset or empty.
  static QString DefaultPath();

  const QString& path() const { return path_; }

  // The value of `key` in `section`, without surrounding blanks; `fallback`
  // when the file, the section or the key is missing.
  QString Read(const QString& section, const QString& key, const QString& fallback) const;

  // Sets `key` in `section` to `value`, creating the file, the section or
  // the key as needed. On failure returns false, leaves the old file as it
  // was and describes the failure in `*error`.
  bool Write(const QString& section, const QString& key, const QString& value, QString* error) const;

 private:
  QString path_;
};

#endif  // QUORVEL_APP_SHELL_SETTINGS_FILE_H_
