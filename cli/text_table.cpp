/*
 * Prints the table by escaping every cell with terminal_text, sizing each column to its widest
 * escaped cell, and then padding the cells so columns stand two blanks apart.
 */
#include "text_table.h"

#include <algorithm>

#include "text_escape.h"

namespace quorvel_cli {

void TextTable::print(std::ostream &out) const {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(rows_.size());
  for (const auto &row : rows_) {
    std::vector<std::string> &shown = rows.emplace_back();
    for (const std::string &cell : row) shown.push_back(terminal_text(cell));
  }
  // The constructor always stores the header, so front() exists; the header's cell count sets the
  // number of columns, and cells beyond it are not printed.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto &row : rows) {
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto &row : rows) {
    std::string line;
    for (size_t i = 0; i < widths.size(); ++i) {
      const std::string cell = i < row.size() ? row[i] : std::string();
      line += cell;
      if (i + 1 < widths.size()) line += std::string(widths[i] - cell.size() + 2, ' ');
    }
    // Empty cells at the end of a row leave padding behind, and that padding is cut here.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}

}  // namespace quorvel_cli
