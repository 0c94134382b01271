#include "process/confinement.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/unique_fd.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOVRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRA_ADDRESS_SANITIZER 1
#endif
#endif

namespace tovra {

#ifdef TOVRA_ADDRESS_SANITIZER
const bool kAddressSpaceLimited = false;
#else
const bool kAddressSpaceLimited = true;
#endif

namespace {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;  // no filter for this machine
#endif

bool SetLimit(int resource, rlim_t value) {
  rlimit l{value, value};
  return ::setrlimit(resource, &l) == 0;
}

bool SetLimits(const ConfinementLimits& limits) {
  bool ok = true;
  ok &= ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  ok &= SetLimit(RLIMIT_CORE, 0);
  ok &= SetLimit(RLIMIT_FSIZE, 0);
  rlimit cpu{static_cast<rlim_t>(limits.cpu_seconds), static_cast<rlim_t>(limits.cpu_seconds) + 1};
  ok &= ::setrlimit(RLIMIT_CPU, &cpu) == 0;
  if (limits.address_space_bytes > 0 && kAddressSpaceLimited)
    ok &= SetLimit(RLIMIT_AS, limits.address_space_bytes);
  // The lowest free descriptor becomes the limit: no new one can be had.
  UniqueFd lowest(::fcntl(0, F_DUPFD, 0));
  if (lowest.valid()) {
    const int limit = lowest.get();
    lowest.Reset();
    ok &= SetLimit(RLIMIT_NOFILE, static_cast<rlim_t>(limit));
  } else {
    ok = false;
  }
  SetLimit(RLIMIT_NPROC, 0);  // root is not held by it; the filter holds it there
  return ok;
}

class FilterBuilder {
 public:
  void LoadNumber() { Stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)); }
  void Allow(uint32_t nr) {
    Jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1);
    Stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  }
  /// Lets call `nr` through when its argument `arg` equals `value` (the low
  /// 32 bits only, unless `whole`).
  void AllowWhenArg(uint32_t nr, int arg, uint64_t value, bool whole) {
    const uint32_t low = offsetof(seccomp_data, args) + arg * sizeof(uint64_t);
    LoadNumber();
    Jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, whole ? 5 : 3);
    Stmt(BPF_LD | BPF_W | BPF_ABS, low);
    Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(value), 0, whole ? 3 : 1);
    if (whole) {
      Stmt(BPF_LD | BPF_W | BPF_ABS, low + 4);
      Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(value >> 32), 0, 1);
    }
    Stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  }
  /// Call `nr` fails with EPERM.
  void Deny(uint32_t nr) {
    LoadNumber();
    Jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1);
    Stmt(BPF_RET | BPF_K, kDeny);
  }
  /// Call `nr` fails with EPERM when the low 32 bits of its argument `arg`,
  /// tested by `op` (BPF_JEQ, BPF_JSET) against `k`, give `when`.
  void DenyWhen(uint32_t nr, int arg, uint16_t op, uint32_t k, bool when) {
    LoadNumber();
    Jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 3);
    Stmt(BPF_LD | BPF_W | BPF_ABS, ArgLow(arg));
    Jump(BPF_JMP | op | BPF_K, k, when ? 0 : 1, when ? 1 : 0);
    Stmt(BPF_RET | BPF_K, kDeny);
  }
  /// Call `nr` fails with EPERM unless its argument `arg` is `k`.
  void DenyUnless(uint32_t nr, int arg, uint32_t k) { DenyWhen(nr, arg, BPF_JEQ, k, false); }
  /// Call `nr` fails with EPERM when its argument `arg` is `k`.
  void DenyIf(uint32_t nr, int arg, uint32_t k) { DenyWhen(nr, arg, BPF_JEQ, k, true); }

  static uint32_t ArgLow(int arg) {
    return static_cast<uint32_t>(offsetof(seccomp_data, args) + arg * sizeof(uint64_t));
  }
  static constexpr uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

  /// Another machine's calls (a 32-bit entry; with `x32`, x32's too) kill
  /// the process outright.
  void OnlyThisMachine(bool x32) {
    Stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    Jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0);
    Stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    if (!x32) return;
    LoadNumber();
    Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
    Stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  }
  /// openat2 hides its flags behind a pointer: "no such call", so that the
  /// C library falls back on openat, whose flags the filter sees.
  void NoOpenat2() {
    LoadNumber();
    Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(__NR_openat2), 0, 1);
    Stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA));
  }
  /// Ends the program with `last` and installs it for the calling process,
  /// with no new privileges first; false where either is refused.
  bool Install(uint32_t last) {
    Stmt(BPF_RET | BPF_K, last);
    sock_fprog prog{static_cast<unsigned short>(prog_.size()), prog_.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
  }

  void Stmt(uint16_t code, uint32_t k) { prog_.push_back(BPF_STMT(code, k)); }
  void Jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
    prog_.push_back(BPF_JUMP(code, k, jt, jf));
  }

 private:
  std::vector<sock_filter> prog_;
};

// ioprio_set's "every process of a user".
constexpr uint32_t kIoprioWhoUser = 3;

/// How far a child may reach other processes' limits: never set one
/// (kNone), or set its own only (kOwn).
enum class Limits { kNone, kOwn };

/// prlimit64(pid, resource, new, old): no new limit for another process,
/// or (kNone) for any.
void FenceLimits(FilterBuilder& f, Limits limits) {
  const bool own = limits == Limits::kOwn;
  f.LoadNumber();
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(__NR_prlimit64), 0, own ? 7 : 5);
  if (own) {
    f.Stmt(BPF_LD | BPF_W | BPF_ABS, FilterBuilder::ArgLow(0));
    f.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 5, 0);  // its own
  }
  f.Stmt(BPF_LD | BPF_W | BPF_ABS, FilterBuilder::ArgLow(2));
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2);
  f.Stmt(BPF_LD | BPF_W | BPF_ABS, FilterBuilder::ArgLow(2) + 4);
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0);  // no new limit: only read
  f.Stmt(BPF_RET | BPF_K, FilterBuilder::kDeny);
}

/// Signals to its own process group (it leads it: `self`), itself, or no
/// one; by no other call than kill and tgkill.
void SignalsToItsGroup(FilterBuilder& f, pid_t self) {
  for (int nr :
       {__NR_tkill, __NR_rt_sigqueueinfo, __NR_rt_tgsigqueueinfo, __NR_pidfd_send_signal}) {
    f.Deny(static_cast<uint32_t>(nr));
  }
  f.LoadNumber();
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_kill, 0, 6);
  f.Stmt(BPF_LD | BPF_W | BPF_ABS, FilterBuilder::ArgLow(0));
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 3, 0);
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(-self), 2, 0);
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(self), 1, 0);
  f.Stmt(BPF_RET | BPF_K, FilterBuilder::kDeny);
  f.Stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  f.DenyUnless(__NR_tgkill, 0, static_cast<uint32_t>(self));
}

/// The ways a process reaches another, each refused with EPERM: a signal
/// (kill and its kin, or a descriptor that signals its owner: F_SETOWN,
/// F_SETOWN_EX, F_SETSIG, FIOSETOWN, SIOCSPGRP, and O_ASYNC set by fcntl,
/// open or FIOASYNC), the priority, scheduling, I/O priority, limits,
/// memory and pages of another process, tracing, and leaving its process
/// group (a new session or group). With `signals_scoped` (Landlock keeps
/// its signals inside the processes it starts) kill and its kin pass
/// here; otherwise only to its own process group (`self`).
void FenceProcesses(FilterBuilder& f, pid_t self, bool signals_scoped, Limits limits) {
  for (uint32_t cmd : {F_SETOWN, F_SETOWN_EX, F_SETSIG}) f.DenyIf(__NR_fcntl, 1, cmd);
  // fcntl(fd, F_SETFL, flags with O_ASYNC)
  f.LoadNumber();
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 5);
  f.Stmt(BPF_LD | BPF_W | BPF_ABS, FilterBuilder::ArgLow(1));
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, F_SETFL, 0, 3);
  f.Stmt(BPF_LD | BPF_W | BPF_ABS, FilterBuilder::ArgLow(2));
  f.Jump(BPF_JMP | BPF_JSET | BPF_K, O_ASYNC, 0, 1);
  f.Stmt(BPF_RET | BPF_K, FilterBuilder::kDeny);
  f.DenyWhen(__NR_openat, 2, BPF_JSET, O_ASYNC, true);
#ifdef __NR_open
  f.DenyWhen(__NR_open, 1, BPF_JSET, O_ASYNC, true);
#endif
  for (uint32_t cmd : {static_cast<uint32_t>(FIOASYNC), static_cast<uint32_t>(FIOSETOWN),
                       static_cast<uint32_t>(SIOCSPGRP), static_cast<uint32_t>(TIOCSTI)}) {
    f.DenyIf(__NR_ioctl, 1, cmd);
  }
  // Itself (0) only, or its own group; never a user's every process.
  f.DenyUnless(__NR_setpriority, 1, 0);
  f.DenyIf(__NR_setpriority, 0, PRIO_USER);
  f.DenyUnless(__NR_ioprio_set, 1, 0);
  f.DenyIf(__NR_ioprio_set, 0, kIoprioWhoUser);
  for (int nr : {__NR_sched_setscheduler, __NR_sched_setparam, __NR_sched_setattr,
                 __NR_sched_setaffinity, __NR_migrate_pages, __NR_move_pages}) {
    f.DenyUnless(static_cast<uint32_t>(nr), 0, 0);
  }
  FenceLimits(f, limits);
  for (int nr : {__NR_ptrace, __NR_process_vm_readv, __NR_process_vm_writev, __NR_process_madvise,
                 __NR_process_mrelease, __NR_kcmp, __NR_pidfd_getfd, __NR_setsid, __NR_setpgid}) {
    f.Deny(static_cast<uint32_t>(nr));
  }
  if (!signals_scoped) SignalsToItsGroup(f, self);
}

bool InstallFilter() {
  if (kAuditArch == 0) return false;
  FilterBuilder f;
  f.OnlyThisMachine(false);

  // Reading a limit, never setting one.
  f.AllowWhenArg(__NR_prlimit64, 2, 0, true);
  // Signals to itself only (abort).
  f.AllowWhenArg(__NR_tgkill, 0, static_cast<uint64_t>(::getpid()), false);

  f.LoadNumber();
  static const int kAllowed[] = {
      __NR_read,      __NR_pread64,      __NR_readv,           __NR_write,        __NR_writev,
      __NR_lseek,     __NR_close,        __NR_fstat,           __NR_newfstatat,   __NR_mmap,
      __NR_munmap,    __NR_mremap,       __NR_mprotect,        __NR_brk,          __NR_madvise,
      __NR_futex,     __NR_rt_sigreturn, __NR_rt_sigprocmask,  __NR_rt_sigaction, __NR_sigaltstack,
      __NR_getpid,    __NR_gettid,       __NR_clock_gettime,   __NR_clock_getres, __NR_gettimeofday,
      __NR_getrandom, __NR_sched_yield,  __NR_restart_syscall, __NR_exit,         __NR_exit_group,
#ifdef __NR_time
      __NR_time,
#endif
  };
  for (int nr : kAllowed) f.Allow(static_cast<uint32_t>(nr));
  return f.Install(FilterBuilder::kDeny);
}

bool SetProgramLimits(const ConfinementLimits& limits) {
  bool ok = SetLimit(RLIMIT_CORE, 0);
  ok &= SetLimit(RLIMIT_FSIZE, 0);
  rlimit cpu{static_cast<rlim_t>(limits.cpu_seconds), static_cast<rlim_t>(limits.cpu_seconds) + 1};
  ok &= ::setrlimit(RLIMIT_CPU, &cpu) == 0;
  if (limits.address_space_bytes > 0 && kAddressSpaceLimited)
    ok &= SetLimit(RLIMIT_AS, limits.address_space_bytes);
  ok &= SetLimit(RLIMIT_NOFILE, 64);
  return ok;
}

bool InstallProgramFilter() {
  if (kAuditArch == 0) return false;
  FilterBuilder f;
  f.OnlyThisMachine(true);
  static const int kDenied[] = {
      __NR_socket,
      __NR_socketpair,
      __NR_connect,
      __NR_bind,
      __NR_listen,
      __NR_accept,
      __NR_accept4,
      __NR_truncate,
      __NR_ftruncate,
      __NR_unlinkat,
      __NR_renameat,
      __NR_renameat2,
      __NR_linkat,
      __NR_symlinkat,
      __NR_mkdirat,
      __NR_mknodat,
      __NR_fchmod,
      __NR_fchmodat,
      __NR_fchown,
      __NR_fchownat,
      __NR_utimensat,
      __NR_setxattr,
      __NR_lsetxattr,
      __NR_fsetxattr,
      __NR_removexattr,
      __NR_lremovexattr,
      __NR_fremovexattr,
      __NR_mount,
      __NR_umount2,
      __NR_pivot_root,
      __NR_chroot,
      __NR_unshare,
      __NR_setns,
      __NR_io_uring_setup,
      __NR_io_uring_enter,
      __NR_io_uring_register,
      __NR_name_to_handle_at,
      __NR_open_by_handle_at,
      __NR_bpf,
      __NR_perf_event_open,
      __NR_keyctl,
      __NR_add_key,
      __NR_request_key,
      __NR_init_module,
      __NR_finit_module,
      __NR_delete_module,
      __NR_kexec_load,
      __NR_reboot,
      __NR_swapon,
      __NR_swapoff,
      __NR_fanotify_init,
      __NR_userfaultfd,
      // Other processes' descriptors (FenceProcesses keeps the rest).
      __NR_pidfd_open,
      // Memory and queues shared with other processes.
      __NR_shmget,
      __NR_shmat,
      __NR_shmctl,
      __NR_semget,
      __NR_semop,
      __NR_semtimedop,
      __NR_semctl,
      __NR_msgget,
      __NR_msgsnd,
      __NR_msgctl,
      __NR_mq_open,
      __NR_mq_unlink,
      __NR_mq_timedsend,
      // Limits raised, and the rest of the system's administration.
      __NR_setrlimit,
      __NR_fsopen,
      __NR_fsconfig,
      __NR_fsmount,
      __NR_fspick,
      __NR_move_mount,
      __NR_open_tree,
      __NR_quotactl,
      __NR_sethostname,
      __NR_setdomainname,
      __NR_settimeofday,
      __NR_clock_settime,
      __NR_clock_adjtime,
      __NR_adjtimex,
      __NR_acct,
      __NR_syslog,
      __NR_vhangup,
#ifdef __x86_64__
      // The machine's ports, and the older calls that machines like arm64
      // never had.
      __NR_iopl,
      __NR_ioperm,
      __NR_creat,
      __NR_unlink,
      __NR_rename,
      __NR_link,
      __NR_symlink,
      __NR_mkdir,
      __NR_rmdir,
      __NR_mknod,
      __NR_chmod,
      __NR_chown,
      __NR_lchown,
      __NR_utime,
      __NR_utimes,
      __NR_futimesat,
#endif
  };
  for (int nr : kDenied) f.Deny(static_cast<uint32_t>(nr));
  f.NoOpenat2();
  // Opening for reading only.
  constexpr uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  f.DenyWhen(__NR_openat, 2, BPF_JSET, kWriting, true);
#ifdef __NR_open
  f.DenyWhen(__NR_open, 1, BPF_JSET, kWriting, true);
#endif
  // No limit set (a reader needs none of its own), and signals to its own
  // process group alone, whatever Landlock keeps.
  FenceProcesses(f, ::getpid(), false, Limits::kNone);
  return f.Install(SECCOMP_RET_ALLOW);
}

// Landlock's ruleset, as its ABI 6 knows it; older kernels are given the
// first part of it that they know (AttrSize).
struct RulesetAttr {
  uint64_t handled_access_fs = 0;
  uint64_t handled_access_net = 0;  // ABI 4
  uint64_t scoped = 0;              // ABI 6
};
constexpr uint64_t kScopeAbstractUnixSocket = 1u << 0;
constexpr uint64_t kScopeSignal = 1u << 1;
constexpr uint64_t kScopes = kScopeAbstractUnixSocket | kScopeSignal;

// The Landlock ABI of this kernel; 0 without Landlock.
int LandlockAbi() {
  long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

size_t AttrSize(int abi) {
  return abi >= 6 ? sizeof(RulesetAttr) : abi >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
}

// A new ruleset; with `scoped` where the kernel has scopes (ABI 6), which
// keep the process's signals, and its connections to abstract Unix
// sockets, among the processes of its own domain (itself and what it
// starts). Sets *scoped to whether it did.
UniqueFd NewRuleset(uint64_t handled_access_fs, bool* scoped) {
  const int abi = LandlockAbi();
  *scoped = abi >= 6;
  RulesetAttr attr;
  attr.handled_access_fs = handled_access_fs;
  if (*scoped) attr.scoped = kScopes;
  if (abi == 0 || (handled_access_fs == 0 && !*scoped)) return UniqueFd();
  return UniqueFd(
      static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attr, AttrSize(abi), 0)));
}

bool RestrictSelf(const UniqueFd& ruleset) {
  return ruleset.valid() && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(__NR_landlock_restrict_self, ruleset.get(), 0) == 0;
}

/// Landlock's bounds: reading and running only under the given paths,
/// writing nowhere, and the scopes where the kernel has them. False where
/// the kernel has no Landlock.
bool RestrictFiles(const std::vector<std::string>& readable, bool* scoped) {
  constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE;
  // Every right of the first Landlock: none of them is had but by a rule.
  UniqueFd ruleset = NewRuleset((LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1, scoped);
  if (!ruleset.valid()) {
    *scoped = false;
    return false;
  }
  static const char* kSystem[] = {"/usr",      "/bin",      "/sbin",       "/lib",
                                  "/lib32",    "/lib64",    "/libx32",     "/etc",
                                  "/dev/null", "/dev/zero", "/dev/urandom"};
  auto allow = [&ruleset](const char* path) {
    UniqueFd fd(::open(path, O_PATH | O_CLOEXEC));
    if (!fd.valid()) return;  // not on this machine
    struct stat st;
    landlock_path_beneath_attr rule{};
    rule.parent_fd = fd.get();
    rule.allowed_access = kRead;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
      rule.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    ::syscall(__NR_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  };
  for (const char* path : kSystem) allow(path);
  for (const std::string& path : readable) allow(path.c_str());
  bool ok = RestrictSelf(ruleset);
  if (!ok) *scoped = false;
  return ok;
}

/// Landlock's scopes alone, no bound on the files; false where the kernel
/// has none.
bool ScopeProcesses() {
  bool scoped = false;
  UniqueFd ruleset = NewRuleset(0, &scoped);
  return scoped && RestrictSelf(ruleset);
}

// The decimal number at the start of `text`, after its blanks.
long LeadingNumber(const char* text) { return std::strtol(text, nullptr, 10); }

/// The processes (and threads: the kernel counts both) of the real user
/// `uid` that /proc shows now; -1 when it cannot be read.
long CountUserTasks(uid_t uid) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  long tasks = 0;
  char buf[4096];
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char path[sizeof "/proc//status" + sizeof e->d_name];
    std::snprintf(path, sizeof path, "/proc/%s/status", e->d_name);
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) continue;  // gone meanwhile
    ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    buf[n] = '\0';
    const char* uid_line = std::strstr(buf, "\nUid:");
    const char* threads = std::strstr(buf, "\nThreads:");
    if (uid_line == nullptr || LeadingNumber(uid_line + 6) != static_cast<long>(uid)) continue;
    tasks += threads != nullptr ? std::max(1L, LeadingNumber(threads + 9)) : 1;
  }
  ::closedir(proc);
  return tasks;
}

bool LimitProcesses(long limit) { return limit >= 0 && SetLimit(RLIMIT_NPROC, limit); }

bool InstallTesterFilter(bool signals_scoped) {
  if (kAuditArch == 0) return false;
  FilterBuilder f;
  f.OnlyThisMachine(true);
  f.NoOpenat2();  // so that O_ASYNC is seen
  FenceProcesses(f, ::getpid(), signals_scoped, Limits::kOwn);
  return f.Install(SECCOMP_RET_ALLOW);
}

}  // namespace

Confinement ConfineProgram(const ConfinementLimits& limits,
                           const std::vector<std::string>& readable) {
  Confinement c;
  c.landlock = RestrictFiles(readable, &c.scoped);
  c.limits = SetProgramLimits(limits);
  c.processes = LimitProcesses(limits.process_limit);
  c.seccomp = limits.filter && InstallProgramFilter();
  return c;
}

long ProcessLimitNow(int more) {
  long now = CountUserTasks(::getuid());
  return now < 0 ? -1 : now + more;
}

Confinement ConfineTester(long process_limit) {
  Confinement c;
  c.processes = LimitProcesses(process_limit);
  c.limits = c.processes;
  c.scoped = ScopeProcesses();
  c.seccomp = InstallTesterFilter(c.scoped);
  return c;
}

Confinement ConfineToOpenDescriptors(const ConfinementLimits& limits) {
  Confinement c;
  c.scoped = ScopeProcesses();
  c.limits = SetLimits(limits);
  c.seccomp = limits.filter && InstallFilter();
  return c;
}

}  // namespace tovra
