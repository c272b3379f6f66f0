// quorvel-cli's access to the engine: starting and ending it, and one call's
// outcome turned into an error that the command reports.
//
// The program is the engine's second client next to the desktop program and
// uses only sondex.h and postbox.h. All engine calls are made from the main
// thread.
#ifndef QUORVEL_CLI_ENGINE_CALL_H_
#define QUORVEL_CLI_ENGINE_CALL_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "sondex.h"

namespace quorvel_cli {

// Exit statuses of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnusable = 3;
inline constexpr int kExitInterrupted = 130;

// A failure that ends a command with status 1; what() is the message for
// standard error, without the program's name.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request that cannot be carried out as asked; ends the command with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sites or a data file that a monitor cannot use (a site the engine refuses,
// a file that does not load); ends the command with 3, on which a service is
// not restarted, since a restart would meet the same input.
class UnusableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the engine reported for a failed call.
struct EngineFailure {
  uint16_t code = 0;
  std::string error_class;
  std::string operation;
  bool operator==(const EngineFailure &) const = default;
};

// "604 UNKNOWN.UNKNOWN: " and a short explanation of the common codes (the
// code and its texts alone for the others).
std::string describe(const EngineFailure &failure);

// One status record with its own text buffers, for one engine call at a
// time:
//
//   EngineCall call;
//   dll_load_file(path, call.status());
//   call.check("cannot load " + path);  // throws CommandError on failure
class EngineCall {
 public:
  EngineCall() = default;
  EngineCall(const EngineCall &) = delete;
  EngineCall &operator=(const EngineCall &) = delete;

  // Presets success and returns the record to hand to one engine call.
  EngineStatus *status();
  bool ok() const { return status_.code == SONDEX_SUCCESS; }
  EngineFailure failure() const;
  // Throws CommandError("<context>: <describe(failure)>") unless ok().
  void check(const std::string &context) const;

 private:
  char error_class_[1024] = {};
  char operation_[1024] = {};
  EngineStatus status_{SONDEX_SUCCESS, error_class_, operation_};
};

// The engine started for the life of the object (dll_initialize), ended
// (dll_finalize, which halts a running series) when it goes.
class Engine {
 public:
  Engine();  // throws CommandError when the engine does not start
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_ENGINE_CALL_H_
