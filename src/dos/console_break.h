// The console break: Ctrl-C at the local keyboard (SIGINT), SIGTERM and
// SIGHUP. The handlers only note the signal; the program ends at the next
// file operation or clock reading, so a record is never half written.
#ifndef TOVRA_DOS_CONSOLE_BREAK_H_
#define TOVRA_DOS_CONSOLE_BREAK_H_

namespace tovra {

/// Installs the handlers (without SA_RESTART, so a wait wakes up) and
/// ignores SIGPIPE.
void InstallBreakHandlers();
/// When the caller's line is standard input and output or the controlling
/// terminal, SIGHUP is the caller hanging up: exit code 1 instead of 255.
void SetHangupMeansCarrierLoss(bool on);
/// True when a break signal has arrived.
bool BreakPending();
/// Stops the program (exit code 255, or 1 for a hang-up) when a break
/// signal has arrived; otherwise returns.
void CheckBreak();
/// Forgets a noted signal (tests).
void ResetBreak();
/// Notes a signal as the handler would (tests).
void NoteBreakSignal(int signo);

}  // namespace tovra

#endif  // TOVRA_DOS_CONSOLE_BREAK_H_
