// TError: the outcome of one engine call, as the window code sees it.
//
// Every binding operation clears the TError it is given and then stores the
// engine's code and texts in it, so an object always holds the outcome of the
// last call made with it. Nothing here raises; Report is the one way a
// TError shows itself to the user.
//
// Thread safety: a TError belongs to the handler that made it.
#ifndef QUORVEL_APP_BINDING_T_ERROR_H_
#define QUORVEL_APP_BINDING_T_ERROR_H_

#include <QString>
#include <cstdint>

class TError {
 public:
  static constexpr int32_t kSuccess = 702;

  TError() = default;

  // Code 702 and empty texts.
  void Clear();
  void SetStatus(int32_t code, const QString& error_class, const QString& operation);

  bool IsOk() const { return code_ == kSuccess; }
  int32_t GetCode() const { return code_; }
  const QString& GetErrorClass() const { return error_class_; }
  const QString& GetOperation() const { return operation_; }

  // "605 dll.dll_initialize": the decimal code, a blank, the class, ".", the
  // operation.
  QString Text() const;

  // When the code is not 702, shows Text() in a modal "Status Error" message
  // box with the error icon and an OK button, through the installed
  // presenter; returns when the user has closed it. Does nothing on success.
  void Report() const;

 private:
  int32_t code_ = kSuccess;
  QString error_class_;
  QString operation_;
};

#endif  // QUORVEL_APP_BINDING_T_ERROR_H_
