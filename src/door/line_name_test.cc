/*
 * Checks ParseLineName and the values derived from its result, with real drop files in a scratch
 * directory and no line opened.
 */
#include "door/line_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace tovra {
namespace {

TEST(LineNameTest, WhatTheNameNames) {
  ScratchDir dir;
  // Type 0 with handle 7: the expected descriptors are 0 and 1, so the handle must not show up in
  // them.
  dir.Write("LOCAL.SYS", "0\r\n7\r\n");
  dir.Write("SERIAL.SYS", "1\r\n4\r\n");
  dir.Write("TELNET.SYS", "2\r\n5\r\n");
  // One line only, so there is no handle to read, and the name must give kNone although type 0
  // makes no use of one.
  dir.Write("BAD.SYS", "0\r\n");
  using Kind = LineName::Kind;
  const std::vector<int> stdio = {0, 1};
  const struct {
    std::string name;
    Kind kind;
    std::vector<int> descriptors;
    std::string device;  // for port 3
  } kCases[] = {
      {"", Kind::kSerialPort, {}, "/dev/ttyS3"},
      {"/dev/pts/7", Kind::kDevice, {}, "/dev/pts/7"},
      {"stdio", Kind::kStandardIo, stdio, ""},
      {"fd:3", Kind::kDescriptor, {3}, ""},
      {"fd:x", Kind::kNone, {}, ""},
      {"telnet:0", Kind::kTelnet, {0}, ""},
      {"door32:" + dir.Host("LOCAL.SYS"), Kind::kStandardIo, stdio, ""},
      {"door32:" + dir.Host("SERIAL.SYS"), Kind::kDescriptor, {4}, ""},
      {"door32:" + dir.Host("TELNET.SYS"), Kind::kTelnet, {5}, ""},
      {"door32:" + dir.Host("BAD.SYS"), Kind::kNone, {}, ""},
      {"door32:" + dir.Host("MISSING.SYS"), Kind::kNone, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LineName line = ParseLineName(c.name);
    EXPECT_EQ(line.text, c.name);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.standard_io(), c.kind == Kind::kStandardIo);
    EXPECT_EQ(line.descriptors(), c.descriptors);
    // Port 3 is passed for each case, yet only the empty name may turn it into a path.
    EXPECT_EQ(line.device_path(3), c.device);
  }
}

TEST(LineNameTest, DefaultIsTheSerialDeviceOfThePort) {
  EXPECT_EQ(DefaultLineDevice(0), "/dev/ttyS0");
  EXPECT_EQ(DefaultLineDevice(98), "/dev/ttyS98");
}

}  // namespace
}  // namespace tovra
