// A table of texts for the terminal: a header row and data rows, each column
// as wide as its widest cell, columns two blanks apart, no trailing blanks.
// Cells are shown as terminal_text (text_escape.h): a control character in a
// site's address or a host's name never reaches the terminal.
#ifndef QUORVEL_CLI_TEXT_TABLE_H_
#define QUORVEL_CLI_TEXT_TABLE_H_

#include <ostream>
#include <string>
#include <vector>

namespace quorvel_cli {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) : rows_{std::move(header)} {}

  // A row with fewer cells than the header leaves the rest empty.
  void add_row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void print(std::ostream &out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_TEXT_TABLE_H_
