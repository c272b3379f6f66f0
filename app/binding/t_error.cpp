/*
 * Holds the code and both texts of one engine call, formats them as one line, and shows that line
 * through the current presenter whenever the code is not 702.
 */
#include "binding/t_error.h"

#include "common/presenter.h"

void TError::Clear() { SetStatus(kSuccess, QString(), QString()); }

void TError::SetStatus(int32_t code, const QString& error_class, const QString& operation) {
  code_ = code;
  error_class_ = error_class;
  operation_ = operation;
}

QString TError::Text() const {
  return QString::number(code_) + QLatin1Char(' ') + error_class_ + QLatin1Char('.') + operation_;
}

void TError::Report() const {
  if (IsOk()) return;
  Presenter::Current().ShowMessage(QStringLiteral("Status Error"), Text(), Presenter::Icon::Error);
}
