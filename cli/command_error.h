// How quorvel-cli's commands end: the exit statuses and the errors that
// commands throw for main() to report on standard error.
#ifndef QUORVEL_CLI_COMMAND_ERROR_H_
#define QUORVEL_CLI_COMMAND_ERROR_H_

#include <stdexcept>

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

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_COMMAND_ERROR_H_
