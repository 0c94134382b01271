#include "dos/console_break.h"

#include <signal.h>

#include <csignal>

#include "dos/stop.h"

namespace tovra {

volatile std::sig_atomic_t console_break_internal::pending_signal = 0;

namespace {

using console_break_internal::pending_signal;

bool hangup_means_carrier_loss = false;
volatile std::sig_atomic_t hangup_held = 0;
volatile std::sig_atomic_t held_hangup_seen = 0;

void OnBreakSignal(int signo) {
  if (signo == SIGHUP && hangup_held) {
    held_hangup_seen = 1;
    return;
  }
  if (pending_signal == 0) pending_signal = signo;
}

void Handle(int signo, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait in poll wakes with EINTR
  sigaction(signo, &action, nullptr);
}

}  // namespace

void InstallBreakHandlers() {
  Handle(SIGINT, OnBreakSignal);
  Handle(SIGTERM, OnBreakSignal);
  Handle(SIGHUP, OnBreakSignal);
  // A write to a line whose far end is gone fails with EPIPE instead; a
  // write past the file-size limit fails with EFBIG.
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGXFSZ, SIG_IGN);
}

void SetHangupMeansCarrierLoss(bool on) { hangup_means_carrier_loss = on; }

void HoldHangup(bool on) { hangup_held = on && hangup_means_carrier_loss ? 1 : 0; }

bool HeldHangupSeen() { return held_hangup_seen != 0; }

bool BreakPending() { return pending_signal != 0; }

void console_break_internal::TakeBreak() {
  int signo = pending_signal;
  // The break is taken once: the exit actions that follow may use files.
  pending_signal = 0;
  throw Stop::Exit(signo == SIGHUP && hangup_means_carrier_loss ? 1 : 255);
}

void ResetBreak() {
  pending_signal = 0;
  held_hangup_seen = 0;
}

void NoteBreakSignal(int signo) { OnBreakSignal(signo); }

}  // namespace tovra
