/*
 * Lets two Dos objects stand for two runs and checks that the directory's lock shuts out the
 * second until the first is destroyed.
 */
#include "upload/node_lock.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace tovra {
namespace {

TEST(NodeLockTest, ASecondRunInTheNodeDirectoryStopsWithItsOwnExitCode) {
  ScratchDir dir;
  std::unique_ptr<Dos> first = dir.MakeDos();
  std::unique_ptr<Dos> second = dir.MakeDos();
  HoldNodeDirectory(*first, std::chrono::milliseconds(0));
  try {
    // A full second, because the message expected below counts whole seconds.
    HoldNodeDirectory(*second, std::chrono::milliseconds(1000));
    FAIL() << "the second run went on";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.exit_code(), kExitNodeBusy);
    EXPECT_EQ(stop.ScreenLine(),
              "Another run of TOVRA still works in this node directory: stopped after waiting 1 "
              "seconds.");
  }
  first.reset();  // the first run ends
  // With no wait, this throws unless the lock is already free.
  HoldNodeDirectory(*second, std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace tovra
