/*
 * Gathers the cells first and lays the table out only when asked, since a column's width depends
 * on every row: one pass measures, a second writes. Columns must be added before the first row,
 * because a cell is found by row times column count and a later column would shift the rows
 * already there.
 */
#include "inspect/text_table.h"

#include <algorithm>
#include <utility>

#include "inspect/display_text.h"

namespace tovra {

void TextTable::AddColumn(std::string header, Align align) {
  columns_.push_back(Column{std::move(header), align});
}

void TextTable::AddRow(std::initializer_list<std::string_view> cells) {
  size_t added = 0;
  for (std::string_view cell : cells) {
    // When an extra cell stops the loop, the increment has already taken the count past the last
    // column, so the filling loop below adds nothing.
    if (added++ == columns_.size()) break;
    AddCell(cell);
  }
  for (; added < columns_.size(); ++added) AddCell("");
}

void TextTable::AddCell(std::string_view cell) {
  cells_ += cell;
  cell_ends_.push_back(cells_.size());
}

std::string_view TextTable::Cell(ptrdiff_t row, size_t column) const {
  if (row < 0) return columns_[column].header;
  // With 3 columns, row 1 column 0 is cell 3 and begins where cell 2 ends.
  size_t i = static_cast<size_t>(row) * columns_.size() + column;
  size_t start = i == 0 ? 0 : cell_ends_[i - 1];
  return std::string_view(cells_).substr(start, cell_ends_[i] - start);
}

std::string TextTable::Format() const {
  std::string out;
  AppendTo(out);
  return out;
}

void TextTable::AppendTo(std::string& out) const {
  ptrdiff_t rows =
      columns_.empty() ? 0 : static_cast<ptrdiff_t>(cell_ends_.size() / columns_.size());
  std::vector<size_t> widths(columns_.size(), 0);
  for (ptrdiff_t row = -1; row < rows; ++row) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(Cell(row, i), utf8_));
    }
  }
  size_t line = 1;
  for (size_t w : widths) line += w + 2;
  out.reserve(out.size() + line * static_cast<size_t>(rows + 1));
  for (ptrdiff_t row = -1; row < rows; ++row) AppendLine(row, widths, out);
}

void TextTable::AppendLine(ptrdiff_t row, const std::vector<size_t>& widths,
                           std::string& out) const {
  size_t start = out.size();
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) out.append(2, ' ');
    std::string_view cell = Cell(row, i);
    size_t pad = widths[i] - DisplayWidth(cell, utf8_);
    if (columns_[i].align == Align::kRight) {
      out.append(pad, ' ');
      out += cell;
    } else {
      out += cell;
      out.append(pad, ' ');
    }
  }
  size_t last = out.find_last_not_of(' ');
  // A line of nothing but blanks has its last other character before start, if anywhere; cutting
  // at start keeps what the caller had in the string.
  out.erase(last == std::string::npos || last < start ? start : last + 1);
  out += '\n';
}

}  // namespace tovra
