// The progress of a monitoring series on standard error, told by the
// engine's events. On a terminal it is one status line rewritten in place,
// the desktop program's status line in words ("Test 2/10 Busy  Connecting to
// http://..."); otherwise (a log, a pipe) one line for each finished round.
//
// Sites and messages are shown as terminal_text (text_escape.h), so no
// control character from an address or a server reaches the terminal.
//
// Used from the main thread only.
#ifndef QUORVEL_CLI_PROGRESS_DISPLAY_H_
#define QUORVEL_CLI_PROGRESS_DISPLAY_H_

#include <string>

namespace quorvel_cli {

class ProgressDisplay {
 public:
  // `rounds`: the series' number of rounds (M of "Test N/M"; 0, until
  // stopped, shows "Test N"); `live`: draw the status line in place.
  ProgressDisplay(int rounds, bool live) : rounds_(rounds), live_(live) {}
  ~ProgressDisplay() { finish(); }
  ProgressDisplay(const ProgressDisplay &) = delete;
  ProgressDisplay &operator=(const ProgressDisplay &) = delete;

  // A series begins; a series that continues an earlier one (rounds 0)
  // goes on counting its rounds.
  void series_began();
  void round_began();
  void site_began(const std::string &site);
  void resolving();
  void connecting();
  void receiving();
  // `probed` sites got a record in the round, `failed` of them failed.
  void round_finished(int probed, int failed);
  // A message line of its own, on a terminal above the status line.
  void note(const std::string &message);
  // Leaves the status line; later output starts on a line of its own.
  void finish();

 private:
  std::string test_text() const;  // "Test N/M"
  void set_activity(std::string text);
  void draw();

  const int rounds_;
  const bool live_;
  int round_ = 0;
  std::string test_;      // "Test N/M" and its state
  std::string activity_;  // what the engine does now
  std::string site_;      // the site being probed
  bool drawn_ = false;    // a status line stands on the terminal
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_PROGRESS_DISPLAY_H_
