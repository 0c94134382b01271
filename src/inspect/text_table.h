// An aligned plain-text table: a header line, then one line per row, the
// columns two blanks apart, each as wide as its widest cell.
#ifndef TOVRA_INSPECT_TEXT_TABLE_H_
#define TOVRA_INSPECT_TEXT_TABLE_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

class TextTable {
 public:
  enum class Align { kLeft, kRight };

  /// `utf8`: cells are UTF-8 and measured in code points, else in bytes.
  explicit TextTable(bool utf8) : utf8_(utf8) {}

  void AddColumn(std::string header, Align align);
  /// A row of cells, one per column; missing cells are empty, extra ones
  /// are dropped.
  void AddRow(std::initializer_list<std::string_view> cells);

  /// The table, every line ended with LF and without trailing blanks.
  std::string Format() const;
  /// Appends the table to `out`.
  void AppendTo(std::string& out) const;

 private:
  struct Column {
    std::string header;
    Align align;
  };

  void AddCell(std::string_view cell);
  // Cell `column` of row `row`, or of the header line for row -1.
  std::string_view Cell(ptrdiff_t row, size_t column) const;
  // Appends line `row` (-1: the header line), without trailing blanks, and
  // its LF.
  void AppendLine(ptrdiff_t row, const std::vector<size_t>& widths, std::string& out) const;

  bool utf8_;
  std::vector<Column> columns_;
  // The rows' cells, one after the other, and where each cell ends in it:
  // a long table takes one buffer, not a string for each cell.
  std::string cells_;
  std::vector<size_t> cell_ends_;
};

}  // namespace tovra

#endif  // TOVRA_INSPECT_TEXT_TABLE_H_
