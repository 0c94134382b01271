// What the tests of child processes see of a process group from outside.
#ifndef TOVRA_TESTS_UNIT_PROCESS_GROUP_H_
#define TOVRA_TESTS_UNIT_PROCESS_GROUP_H_

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

namespace tovra {

/// How many processes of group `pgid` are alive (zombies not counted: the
/// machine's first process may leave orphans unreaped).
inline int LiveMembersOfGroup(pid_t pgid) {
  int live = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read with read(2): a process that ends meanwhile fails the read
    // (ESRCH), which a stream would throw for.
    int fd = open((entry.path() / "stat").c_str(), O_RDONLY);
    if (fd < 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) continue;
    std::string stat(buf, static_cast<size_t>(n));
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 1));
    char state;
    pid_t ppid, pgrp;
    if (!(rest >> state >> ppid >> pgrp)) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') ++live;
  }
  return live;
}

/// Waits (up to a generous minute) until no process of group `pgid` is
/// alive; true when none is.
inline bool GroupEnds(pid_t pgid) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LiveMembersOfGroup(pgid) > 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    timespec t{0, 10 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
  return true;
}

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_PROCESS_GROUP_H_
