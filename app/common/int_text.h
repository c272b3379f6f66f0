// Strict whole-number conversion of the texts users type into the program's
// number fields, and the standard message for a text that is not one.
#ifndef QUORVEL_APP_COMMON_INT_TEXT_H_
#define QUORVEL_APP_COMMON_INT_TEXT_H_

#include <QString>

// An optional sign and decimal digits only, within the 32-bit range; no
// blanks, nothing empty. False when `text` is not such a number.
bool StrToInt(const QString& text, int* value);

// Shows "'<text>' is not a valid integer value" through the presenter.
void ShowInvalidInteger(const QString& text);

#endif  // QUORVEL_APP_COMMON_INT_TEXT_H_
