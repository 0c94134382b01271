/*
 * Reduces the caller's line to a list of file identities taken with fstat and stat, and tells
 * whether a descriptor has one of them. SetCallersLine keeps the run's line in one static object
 * and registers IsCallersLine as the test for the code in dos/stop.h.
 */
#include "door/callers_line.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "dos/stop.h"

namespace tovra {
namespace {

// Starts as a line without files, so IsCallersLine is false until SetCallersLine is called.
CallersLine& RunsLine() {
  static CallersLine line;
  return line;
}

}  // namespace

bool CallersLine::FileOf(int fd, File& file) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  if (S_ISCHR(st.st_mode)) {
    // The inode stays 0, so two device nodes of one terminal compare equal.
    file = {true, st.st_rdev, 0};
  } else {
    file = {false, st.st_dev, st.st_ino};
  }
  return true;
}

CallersLine CallersLine::Of(const LineName& name, uint8_t com_port_index) {
  CallersLine line;
  for (int fd : name.descriptors()) {
    File file;
    if (FileOf(fd, file)) line.files_.push_back(file);
  }
  const std::string device = name.device_path(com_port_index);
  struct stat st;
  if (!device.empty() && ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    line.files_.push_back({true, st.st_rdev, 0});
  }
  return line;
}

bool CallersLine::Holds(int fd) const {
  File file;
  if (!FileOf(fd, file)) return false;
  for (const File& f : files_)
    if (f == file) return true;
  return false;
}

void SetCallersLine(CallersLine line) {
  RunsLine() = std::move(line);
  SetCallersLineTest(IsCallersLine);
}

bool IsCallersLine(int fd) { return RunsLine().Holds(fd); }

}  // namespace tovra
