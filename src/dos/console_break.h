// The console break: Ctrl-C at the local keyboard (SIGINT), SIGTERM and
// SIGHUP. The handlers only note the signal; the program ends at the next
// file operation or clock reading, so a record is never half written.
#ifndef TOVRA_DOS_CONSOLE_BREAK_H_
#define TOVRA_DOS_CONSOLE_BREAK_H_

#include <csignal>

namespace tovra {

namespace console_break_internal {
// The first break signal noted, 0 when none.
extern volatile std::sig_atomic_t pending_signal;
[[noreturn]] void TakeBreak();
}  // namespace console_break_internal

/// Installs the handlers (without SA_RESTART, so a wait wakes up) and
/// ignores SIGPIPE.
void InstallBreakHandlers();
/// When the caller's line is standard input and output or the controlling
/// terminal, SIGHUP is the caller hanging up: exit code 1 instead of 255.
void SetHangupMeansCarrierLoss(bool on);
/// While on (and SIGHUP is the caller hanging up), a SIGHUP does not stop
/// the program: it is only noted, for the door kit to take as a lost
/// carrier when it lets the run go on without the caller.
void HoldHangup(bool on);
/// Whether a SIGHUP was noted so.
bool HeldHangupSeen();
/// True when a break signal has arrived.
bool BreakPending();
/// Stops the program (exit code 255, or 1 for a hang-up) when a break
/// signal has arrived; otherwise returns. Cheap enough for every record.
inline void CheckBreak() {
  if (console_break_internal::pending_signal != 0) console_break_internal::TakeBreak();
}
/// Forgets a noted signal (tests).
void ResetBreak();
/// Notes a signal as the handler would (tests).
void NoteBreakSignal(int signo);

}  // namespace tovra

#endif  // TOVRA_DOS_CONSOLE_BREAK_H_
