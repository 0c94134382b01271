/*
 * Creates a uniquely named directory, puts new files in it and deletes the whole tree on
 * destruction. Failed system calls in the constructor and WriteFile become run-time error stops
 * through Fail; the destructor ignores its errors.
 */
#include "dos/scratch_directory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "dos/eintr.h"
#include "dos/errno_map.h"
#include "dos/unique_fd.h"

namespace tovra {
namespace {

[[noreturn]] void Fail(int err, const char* operation, const std::string& host, Site site) {
  RunTimeError(DosErrorFromErrno(err), {operation, "", host}, site);
}

}  // namespace

ScratchDirectory::ScratchDirectory(Site site) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tovra-scratch-XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) Fail(errno, "creating", pattern, site);
  path_ = std::move(pattern);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;  // what cannot be removed stays: nothing to be done
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::WriteFile(std::string_view name, std::string_view bytes, Site site) {
  const std::string host = path_ + "/" + std::string(name);
  UniqueFd fd(RetryOnEintr([&] {
    return ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  }));
  if (!fd.valid()) Fail(errno, "creating", host, site);
  // A write may take only part of the bytes, so the rest is tried again; a count of 0 is reported
  // as a full disk, which keeps the loop from spinning.
  while (!bytes.empty()) {
    ssize_t n = RetryOnEintr([&] { return ::write(fd.get(), bytes.data(), bytes.size()); });
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC, "writing", host, site);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return host;
}

}  // namespace tovra
