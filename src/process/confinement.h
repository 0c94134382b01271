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

/// The processes and threads that a sysop's program (a reader, the upload
/// tester) and everything it starts may add to those of the user the door
/// runs as. The kernel counts RLIMIT_NPROC per user, not per parent: the
/// limit set is the user's count when the child starts plus this, so that
/// a program that forks without end is stopped there, while other
/// processes of the user that start meanwhile take from the same room (a
/// fork that fails then fails the check, which keeps the file). Root is
/// not held by it (the kernel exempts root): run the door as a user.
inline constexpr int kMoreProcesses = 256;

/// RLIMIT_NPROC for a sysop's program started now: the processes and
/// threads of the real user that /proc shows, and `more` besides; -1 when
/// they cannot be counted (no limit is then set). Counted in the parent,
/// before the fork: the child reads no file before its program starts.
long ProcessLimitNow(int more = kMoreProcesses);

struct ConfinementLimits {
  int cpu_seconds = 5;
  /// Address space; 0 for none.
  size_t address_space_bytes = 512u << 20;
  /// False: the resource limits alone, as on a kernel without the filter.
  bool filter = true;
  /// ConfineProgram: RLIMIT_NPROC (ProcessLimitNow); -1 for none.
  long process_limit = -1;
};

/// Which of the layers held.
struct Confinement {
  bool limits = false;     // the resource limits below
  bool seccomp = false;    // the system call filter
  bool landlock = false;   // ConfineProgram's bounds on the file system
  bool scoped = false;     // Landlock's scopes: signals and abstract sockets (ABI 6)
  bool processes = false;  // the process count limit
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

/// What keeps a sysop's program (a reader, the upload tester) from every
/// process outside the group it leads, in both filters below: no signal
/// but to its group (by kill and tgkill alone), and none by a descriptor
/// (F_SETOWN, F_SETOWN_EX, F_SETSIG, FIOSETOWN, SIOCSPGRP, O_ASYNC by
/// fcntl, open or FIOASYNC); no priority, scheduling, affinity or I/O
/// priority but its own (setpriority, sched_set*, ioprio_set of process 0
/// or its own group, never of a user's processes), no limit of another
/// (prlimit), no page moved, no tracing, no other process's memory, no new
/// session or process group; each fails with EPERM. Where the kernel's
/// Landlock has scopes (ABI 6), its domain (the program and what it
/// starts) also sends no signal, and reaches no abstract Unix socket,
/// outside itself; older kernels keep the filter alone.

/// Confines the calling process for a program it is about to run (a
/// reader of archives that the sysop names), which needs to open its own
/// libraries and files, and may start programs of its own (a script):
///  - resource limits: CPU seconds, address space, file size 0, no core
///    file, at most 64 descriptors, and its process_limit;
///  - a seccomp filter, where the kernel has one (no new privileges
///    first): no socket, no file opened for writing or created, none
///    removed, renamed, linked or changed in its mode, owner or times,
///    nothing of other processes (above), no memory or queue shared with
///    other processes, no limit set, no typing into a terminal, no
///    io_uring and nothing of the system's administration; each fails
///    with EPERM.
///  - where the kernel has Landlock: no file read or run but under the
///    system's own directories (/usr, /bin, /sbin, /lib*, /etc), /dev/null,
///    /dev/zero, /dev/urandom, and the files or directories of `readable`;
///    nothing written, made or removed anywhere; and its scopes.
/// It can still read those and run programs, and write to the descriptors
/// it has. Called in the child between fork and exec.
Confinement ConfineProgram(const ConfinementLimits& limits,
                           const std::vector<std::string>& readable);

/// Confines the calling process for the sysop's upload tester, which is
/// trusted with the files (it reads a virus scanner's signatures, may
/// repack the file, runs whatever programs it needs), not with other
/// processes: `process_limit` (RLIMIT_NPROC, ProcessLimitNow; -1 for
/// none), Landlock's scopes
/// where the kernel has them, and a seccomp filter (no new privileges
/// first) of nothing of other processes (above; with the scopes, signals
/// are left to Landlock, so that it may signal what it started, whatever
/// group that is in). It may set limits of its own. Called in the child
/// between fork and exec.
Confinement ConfineTester(long process_limit);

}  // namespace tovra

#endif  // TOVRA_PROCESS_CONFINEMENT_H_
