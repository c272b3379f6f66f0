/*
 * Turns the engine's event notices into progress on standard error: each notice updates the round
 * label (test_) or the activity text and redraws. On a terminal, draw rewrites one line in place.
 * Elsewhere only round_finished prints, one line per round. note and finish clear a standing line
 * first, so other output starts on its own line.
 */
#include "progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "text_escape.h"

namespace quorvel_cli {
namespace {

// The terminal's width, so the status line never wraps (a wrapped line
// could not be rewritten in place).
size_t terminal_columns() {
  winsize size{};
  // ws_col must exceed 1 so that columns - 1 in draw stays at least 1. A failed ioctl, as when not
  // a terminal, gives 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

}  // namespace

void ProgressDisplay::series_began() {
  // Only the first series starts at round 1; a later one keeps counting.
  if (round_ == 0) round_ = 1;
  test_ = test_text();
  draw();
}

void ProgressDisplay::round_began() {
  test_ = test_text() + " Busy";
  set_activity("Begining Probes");
}

void ProgressDisplay::site_began(const std::string &site) {
  site_ = site;
  set_activity("Pinging site " + site);
}

void ProgressDisplay::resolving() { set_activity("Resolving " + site_); }
void ProgressDisplay::connecting() { set_activity("Connecting to " + site_); }
void ProgressDisplay::receiving() { set_activity("Recieving Response from " + site_); }

void ProgressDisplay::round_finished(int probed, int failed) {
  if (!live_) {
    std::cerr << test_text() << " done: " << probed << (probed == 1 ? " site" : " sites") << " probed, " << failed
              << " failed" << std::endl;
  }
  // Advanced before the label, so after round 2 of 10 it reads "Test 3/10 Waiting".
  ++round_;
  test_ = test_text() + " Waiting";
  set_activity("");
}

void ProgressDisplay::note(const std::string &message) {
  finish();
  std::cerr << terminal_text(message) << std::endl;
  draw();
}

void ProgressDisplay::finish() {
  if (drawn_) std::cerr << "\r\033[K" << std::flush;
  drawn_ = false;
}

std::string ProgressDisplay::test_text() const {
  const std::string text = "Test " + std::to_string(round_);
  return rounds_ == 0 ? text : text + "/" + std::to_string(rounds_);
}

void ProgressDisplay::set_activity(std::string text) {
  activity_ = std::move(text);
  draw();
}

void ProgressDisplay::draw() {
  if (!live_ || test_.empty()) return;
  std::string line = terminal_text(activity_.empty() ? test_ : test_ + "  " + activity_);
  // One column short, so the line never reaches the edge and wraps.
  const size_t columns = terminal_columns() - 1;
  if (line.size() > columns) {
    // Cut before a character, never inside one.
    size_t end = columns;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line.resize(end);
  }
  std::cerr << "\r\033[K" << line << std::flush;
  drawn_ = true;
}

}  // namespace quorvel_cli
