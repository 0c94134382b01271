#include "inspect/text_table.h"

#include <algorithm>
#include <utility>

#include "inspect/display_text.h"

namespace tovra {

void TextTable::AddColumn(std::string header, Align align) {
  columns_.push_back(Column{std::move(header), align});
}

void TextTable::AddRow(std::vector<std::string> cells) {
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

std::string TextTable::Format() const {
  std::vector<size_t> widths;
  std::vector<std::string> headers;
  for (const Column& c : columns_) {
    widths.push_back(DisplayWidth(c.header, utf8_));
    headers.push_back(c.header);
  }
  for (const auto& row : rows_) {
    for (size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i], utf8_));
    }
  }
  std::string out = FormatLine(headers, widths);
  for (const auto& row : rows_) out += FormatLine(row, widths);
  return out;
}

std::string TextTable::FormatLine(const std::vector<std::string>& cells,
                                  const std::vector<size_t>& widths) const {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += "  ";
    std::string pad(widths[i] - DisplayWidth(cells[i], utf8_), ' ');
    if (columns_[i].align == Align::kRight) {
      line += pad + cells[i];
    } else {
      line += cells[i] + pad;
    }
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

}  // namespace tovra
