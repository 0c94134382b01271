// A directory of the program's own for a while, outside any BBS tree: made
// under $TMPDIR (else /tmp), open to this user alone, removed with all it
// holds when it goes. For a file that the program hands to another
// program to try it (tovra-inspect check and the upload tester).
#ifndef TOVRA_DOS_SCRATCH_DIRECTORY_H_
#define TOVRA_DOS_SCRATCH_DIRECTORY_H_

#include <source_location>
#include <string>
#include <string_view>

#include "dos/stop.h"

namespace tovra {

class ScratchDirectory {
 public:
  /// Makes the directory; stops with the DOS error of what failed.
  explicit ScratchDirectory(Site site = std::source_location::current());
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& host_path() const { return path_; }

  /// Writes the file `name` (a bare name) of `bytes` in it, readable by
  /// this user alone; returns its host path. Stops with the DOS error of
  /// what failed.
  std::string WriteFile(std::string_view name, std::string_view bytes,
                        Site site = std::source_location::current());

 private:
  std::string path_;
};

}  // namespace tovra

#endif  // TOVRA_DOS_SCRATCH_DIRECTORY_H_
