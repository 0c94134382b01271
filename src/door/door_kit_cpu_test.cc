// A measurement, not a test: the processor time a ReadLine costs while the
// caller types nothing for ten seconds. Run it by hand:
//   tovra_tests --gtest_also_run_disabled_tests --gtest_filter='*CpuOfAWait*'
#include <pty.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "door/door_kit.h"
#include "fake_clock.h"
#include "fake_screen.h"

namespace tovra {
namespace {

double CpuSeconds() {
  rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(DoorKitMeasurement, DISABLED_CpuOfAWait) {
  ClearExitActions();
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  FakeClock clock;
  FakeScreen screen;
  clock.max_readings = 1 << 30;
  clock.on_reading = [&](int) {  // the real local time, as the program reads it
    time_t t = ::time(nullptr);
    tm local;
    ::localtime_r(&t, &local);
    clock.now = At(local.tm_hour, local.tm_min, local.tm_sec);
  };
  KitEnvironment env;
  env.line_name = ::ttyname(slave);
  env.use_local_keyboard = false;
  env.screen_mode = ScreenMode{};
  DoorKit kit(clock, screen, env);
  kit.DoorStart();
  kit.settings.local_only = false;
  kit.settings.minutes_left = 100;
  kit.settings.inactivity_limit = 100;
  kit.OpenLine();

  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    (void)!::write(master, "\r", 1);
  });
  auto wall_start = std::chrono::steady_clock::now();
  double cpu_start = CpuSeconds();
  kit.ReadLine("", 0, 78);
  double cpu = CpuSeconds() - cpu_start;
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  caller.join();
  std::printf("ReadLine waited %.2f s for a key: %.4f s of processor time, %d clock readings\n",
              wall, cpu, clock.readings);
  RunExitActions();
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace tovra
