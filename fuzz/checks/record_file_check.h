// The record file over a file of any length and any sequence of seeks,
// reads, writes, appends, counts and end tests, against a plain model of
// the file's bytes: a read serves the record as the file holds it (also
// from the read-ahead, after writes), a record past the end or before the
// start stops with 100, a write before the start with 101, and the file
// ends up as the model says.
//
// Input: the record size (a byte, one of four), the file's first length
// (a byte), the file's bytes, then one byte per operation and its
// argument bytes.
#ifndef TOVRA_FUZZ_CHECKS_RECORD_FILE_CHECK_H_
#define TOVRA_FUZZ_CHECKS_RECORD_FILE_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../check.h"
#include "../input_bytes.h"
#include "../memory_dos.h"
#include "dos/record_file.h"

namespace tovra::fuzz {

inline void CheckRecordFile(const uint8_t* data, size_t size) {
  static constexpr size_t kRecordSizes[] = {147, 585, 1, 7};
  InputBytes in(data, size);
  const size_t rs = kRecordSizes[in.Byte() % 4];
  const size_t first_length = in.Byte() * (rs > 7 ? 5 : 1);
  std::string model(in.Text(first_length));

  MemoryDos dos;
  MemoryDos::Bytes file = dos.Put("DATA.DAT", model);
  RecordFile records(dos, "DATA.DAT", rs);
  const int64_t srs = static_cast<int64_t>(rs);
  int64_t index = 0;
  std::vector<uint8_t> record(rs);

  for (int op_count = 0; op_count < 64; ++op_count) {
    const uint8_t op = in.Byte();
    if (op == 0 && in.Rest().empty()) break;
    std::optional<Stop> stop;
    switch (op % 6) {
      case 0: {  // seek, a little before the start to well past the end
        index = static_cast<int8_t>(in.Byte());
        stop = StopOf([&] { records.Seek(index); });
        ExpectNoStop(stop, "Seek");
        break;
      }
      case 1: {  // read
        const bool there = index >= 0 && (index + 1) * srs <= static_cast<int64_t>(model.size());
        stop = StopOf([&] { records.Read(record.data()); });
        if (!there) {
          ExpectRunTimeError(stop, kDiskReadError, "Read of a record that is not there");
          return;
        }
        ExpectNoStop(stop, "Read");
        Expect(std::string(record.begin(), record.end()) ==
                   model.substr(static_cast<size_t>(index * srs), rs),
               "Read gave other bytes than the file holds");
        ++index;
        break;
      }
      case 2:    // write
      case 3: {  // append
        for (uint8_t& b : record) b = in.Byte();
        if (op % 6 == 3) {
          index = static_cast<int64_t>(model.size()) / srs;
          stop = StopOf([&] { records.Append(record.data()); });
        } else {
          stop = StopOf([&] { records.Write(record.data()); });
        }
        if (index < 0) {
          ExpectRunTimeError(stop, kDiskWriteError, "Write before the start");
          return;
        }
        ExpectNoStop(stop, "Write");
        const size_t at = static_cast<size_t>(index * srs);
        if (model.size() < at + rs) model.resize(at + rs);
        model.replace(at, rs, std::string(record.begin(), record.end()));
        ++index;
        break;
      }
      case 4:
        ExpectEqual<int64_t>(records.Count(), static_cast<int64_t>(model.size()) / srs, "Count");
        break;
      case 5:
        ExpectEqual<int>(records.Eof(), index * srs >= static_cast<int64_t>(model.size()), "Eof");
        break;
    }
    Expect(*file == model, "the file differs from the model");
  }
  records.Close();
  Expect(dos.OpenCount() == 0, "the record file left open");
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_RECORD_FILE_CHECK_H_
