/*
 * Both functions turn an open handle into what a child process can take, a read-only descriptor or
 * a host path, and resolve the sysop's program from its DOS path. A program that does not resolve
 * is reported in the result, not thrown.
 */
#include "upload/received_programs.h"

#include <errno.h>

#include <string>
#include <utility>

namespace tovra {

DizRead ReadReceivedDiz(Dos& dos, FileHandle f, std::string_view reader,
                        const std::function<void()>& tick, Site site) {
  UniqueFd fd = dos.ReadOnlyDescriptor(f, site);
  if (!fd.valid()) return {};
  DizRead read = ReadArchiveDiz(fd.get(), tick);
  // The sysop's reader gets its turn only when the first reading found no text and marked the
  // archive unsupported.
  if (read.text || !read.unsupported || reader.empty()) return read;
  ProgramPath program = dos.ResolveProgram(reader);
  std::string name(reader);
  if (!program.ok()) {
    read.troubles.push_back("the reader " + name + " could not be started");
    return read;
  }
  DizRead theirs = RunDizReader(program.host_path, name, dos.ReceivedHostPath(f, site), tick);
  // The first reading's troubles go in front, keeping the order in which they arose.
  theirs.troubles.insert(theirs.troubles.begin(), read.troubles.begin(), read.troubles.end());
  return theirs;
}

UploadTestVerdict TestReceived(Dos& dos, FileHandle f, std::string_view tester, UploadTest test,
                               Site site) {
  std::string file = dos.ReceivedHostPath(f, site);
  ProgramPath program = dos.ResolveProgram(tester);
  if (!program.ok() || tester.empty()) {
    return UploadTestVerdict::Untested("could not be started",
                                       program.error == kAccessDenied ? EACCES : ENOENT);
  }
  test.tester = program.host_path;
  test.file = std::move(file);
  return RunUploadTester(test);
}

}  // namespace tovra
