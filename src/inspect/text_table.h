// An aligned plain-text table: a header line, then one line per row, the
// columns two blanks apart, each as wide as its widest cell.
#ifndef TOVRA_INSPECT_TEXT_TABLE_H_
#define TOVRA_INSPECT_TEXT_TABLE_H_

#include <string>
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
  void AddRow(std::vector<std::string> cells);

  /// The table, every line ended with LF and without trailing blanks.
  std::string Format() const;

 private:
  struct Column {
    std::string header;
    Align align;
  };

  std::string FormatLine(const std::vector<std::string>& cells,
                         const std::vector<size_t>& widths) const;

  bool utf8_;
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace tovra

#endif  // TOVRA_INSPECT_TEXT_TABLE_H_
