// A scratch directory for tests that read and write real files, removed
// with everything in it at the end of the test.
#ifndef TOVRA_TESTS_UNIT_SCRATCH_DIR_H_
#define TOVRA_TESTS_UNIT_SCRATCH_DIR_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "dos/posix_dos.h"

namespace tovra {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovra-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Host(const std::string& rel) const { return path_ + "/" + rel; }

  /// Writes a file (and the directories on its way) with exactly `bytes`.
  void Write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::path p = Host(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void MakeDir(const std::string& rel) const { std::filesystem::create_directories(Host(rel)); }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }

  /// The program's Dos with this directory as the current one and drive C:.
  std::unique_ptr<Dos> MakeDos() const {
    return MakePosixDos(PosixDosOptions{path_, {{'C', path_}}});
  }

 private:
  std::string path_;
};

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_SCRATCH_DIR_H_
