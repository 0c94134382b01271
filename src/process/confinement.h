// Confining a child process that is about to read hostile input to
// computing on the descriptors it already has: it can write or create no
// file, open nothing, start nothing and signal no other process.
#ifndef TOVRA_PROCESS_CONFINEMENT_H_
#define TOVRA_PROCESS_CONFINEMENT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace tovra {

/// False in a build with AddressSanitizer, whose shadow memory needs far
/// more address space than a limit would allow: none is set there.
extern const bool kAddressSpaceLimited;

struct ConfinementLimits {
  int cpu_seconds = 5;
  /// Address space; 0 for none.
  size_t address_space_bytes = 512u << 20;
  /// False: the resource limits alone, as on a kernel without the filter.
  bool filter = true;
};

/// Which of the layers held.
struct Confinement {
  bool limits = false;    // the resource limits below
  bool seccomp = false;   // the system call filter
  bool landlock = false;  // ConfineProgram's bounds on the file system
};

/// Confines the calling process, for good:
///  - resource limits: CPU seconds (SIGXCPU, then SIGKILL a second later),
///    address space, file size 0, no core file, no new descriptor (the
///    limit is the lowest free one), no new process (where not root);
///    and it can no longer be dumped or traced;
///  - a seccomp filter, where the kernel has one (no new privileges first):
///    only reading and writing open descriptors, memory, time, signals to
///    itself and the end are let through; every other call, opening a file
///    or a socket, starting a program or raising a limit among them, fails
///    with EPERM. On a machine without it the limits still hold.
/// To be called in a child only: nothing of it can be undone.
Confinement ConfineToOpenDescriptors(const ConfinementLimits& limits);

/// Confines the calling process for a program it is about to run (a
/// reader of archives that the sysop names), which needs to open its own
/// libraries and files, and may start programs of its own (a script):
///  - resource limits: CPU seconds, address space, file size 0, no core
///    file, at most 64 descriptors;
///  - a seccomp filter, where the kernel has one (no new privileges
///    first): no socket, no file opened for writing or created, none
///    removed, renamed, linked or changed in its mode, owner or times, no
///    new session or process group, no tracing, no signal but to its own
///    process group, no memory or queue shared with other processes, no
///    limit raised, no typing into a terminal, no io_uring and nothing of
///    the system's administration; each fails with EPERM.
///  - where the kernel has Landlock: no file read or run but under the
///    system's own directories (/usr, /bin, /sbin, /lib*, /etc), /dev/null,
///    /dev/zero, /dev/urandom, and the files or directories of `readable`;
///    nothing written, made or removed anywhere.
/// It can still read those and run programs, and write to the descriptors
/// it has. Called in the child between fork and exec.
Confinement ConfineProgram(const ConfinementLimits& limits,
                           const std::vector<std::string>& readable);

}  // namespace tovra

#endif  // TOVRA_PROCESS_CONFINEMENT_H_
