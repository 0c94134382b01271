/*
 * Checks the errno table row by row against literal numbers, so a changed DOS constant fails here
 * too.
 */
#include "dos/errno_map.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(ErrnoMapTest, Table) {
  static const struct {
    int err;
    int number;
  } kCases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},    {EISDIR, 5},       {EEXIST, 5},  {EXDEV, 17},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},      {EROFS, 150}, {EIO, 162},
      {EBADF, 162},  {EINVAL, 162}, {ELOOP, 162},      {0, 162},
  };
  for (const auto& c : kCases) {
    // Names the errno in a failure, since the expectation itself prints only the two DOS numbers.
    SCOPED_TRACE(c.err);
    EXPECT_EQ(DosErrorFromErrno(c.err), c.number);
  }
}

}  // namespace
}  // namespace tovra
