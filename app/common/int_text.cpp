/*
 * Parses an optional sign and decimal digits by hand, so blanks, empty text and other characters
 * are all rejected. The magnitude is built in a wider integer so the 32-bit bounds can be checked
 * as digits arrive. ShowInvalidInteger reports a rejected text through the current presenter.
 */
#include "common/int_text.h"

#include <limits>

#include "common/presenter.h"

bool StrToInt(const QString& text, int* value) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  if (i == text.size()) return false;
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + (c - u'0');
    // One above the int maximum is let through so that -2147483648 can be read. Stopping there
    // also keeps the wider integer from ever overflowing on long texts.
    if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  const long long result = negative ? -magnitude : magnitude;
  // A positive 2147483648, the one magnitude allowed past the loop, is rejected here.
  if (result > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(result);
  return true;
}

void ShowInvalidInteger(const QString& text) {
  Presenter::Current().ShowMessage(
      QStringLiteral("Quorvel"), QStringLiteral("'%1' is not a valid integer value").arg(text), Presenter::Icon::Error);
}
