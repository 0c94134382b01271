// The program's one way to end early, and the run-time error report.
//
// A failed file operation, an overflow of the six-byte reals and every stop
// of the door kit throw a Stop. Only the driver catches it (tests do too):
// it runs the exit actions, writes the report or message on the local screen
// and ends the program with the stop's exit code.
#ifndef TOVRA_DOS_STOP_H_
#define TOVRA_DOS_STOP_H_

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace tovra {

/// The segment of a Site for the source file `file`: a hash of its base
/// name.
uint16_t SiteSegment(const char* file);

/// The place of a failure, shown as SSSS:OOOO in the run-time error report.
/// Built from the calling source line: the segment is a hash of the source
/// file's base name, the offset its line, so it is the same on every run.
/// A site is made for every call that may fail (every record read), so it
/// keeps the file's name and hashes it only when the segment is asked for.
class Site {
 public:
  constexpr Site(uint16_t segment, uint16_t offset) : segment_(segment), offset_(offset) {}
  // Implicit, so that `Site site = std::source_location::current()` as a
  // default argument names the caller.
  Site(std::source_location loc = std::source_location::current())  // NOLINT
      : file_(loc.file_name()), offset_(static_cast<uint16_t>(loc.line())) {}

  uint16_t segment() const { return file_ ? SiteSegment(file_) : segment_; }
  uint16_t offset() const { return offset_; }

  bool operator==(const Site& other) const {
    return segment() == other.segment() && offset_ == other.offset_;
  }

 private:
  // The source file's name, which lives as long as the program; null when
  // the segment was given.
  const char* file_ = nullptr;
  uint16_t segment_ = 0;
  uint16_t offset_ = 0;
};

/// The file operation of a run-time error stop, for the sysop's line on
/// standard error: what was done, to which DOS path, and the host path it
/// stands for (empty when it resolves to none).
struct FailedCall {
  std::string operation;  // "opening", "reading", "writing", ...; empty: no file operation
  std::string dos_path;
  std::string host_path;
};

class Stop : public std::exception {
 public:
  enum class Kind {
    kExit,          // ends with the exit code and no message
    kRuntimeError,  // "Runtime error NNN at SSSS:OOOO." then the number as exit code
    kMessage,       // one line of text on the local screen, then the exit code
  };

  static Stop Exit(int code) { return Stop(Kind::kExit, code, Site(0, 0), {}); }
  static Stop RuntimeError(int number, Site site, FailedCall call = {}) {
    Stop stop(Kind::kRuntimeError, number, site, {});
    stop.call_ = std::move(call);
    return stop;
  }
  static Stop Message(int code, std::string text) {
    return Stop(Kind::kMessage, code, Site(0, 0), std::move(text));
  }

  Kind kind() const { return kind_; }
  int exit_code() const { return code_; }
  /// The run-time error number (same as the exit code for kRuntimeError).
  int error_number() const { return code_; }
  const Site& site() const { return site_; }
  const std::string& message() const { return message_; }
  /// The file operation that failed; its operation is empty when the stop
  /// came from none.
  const FailedCall& call() const { return call_; }

  /// The line the local screen shows for this stop, without its CR LF;
  /// empty for a silent exit.
  std::string ScreenLine() const;

  const char* what() const noexcept override;

 private:
  Stop(Kind kind, int code, Site site, std::string message)
      : kind_(kind), code_(code), site_(site), message_(std::move(message)) {}

  Kind kind_;
  int code_;
  Site site_;
  std::string message_;
  FailedCall call_;
  mutable std::string what_;
};

/// Stops the program with a run-time error report.
[[noreturn]] void RunTimeError(int number, Site site = std::source_location::current());

/// Stops the program with a run-time error report of a failed file operation.
[[noreturn]] void RunTimeError(int number, FailedCall call,
                               Site site = std::source_location::current());

/// Stops the program with an exit code and no message.
[[noreturn]] void ExitProgram(int code);

/// Exit actions: run once, newest first, at every end of the program.
void RegisterExitAction(std::function<void()> action);
void RunExitActions();
/// Forgets every registered action without running it (tests).
void ClearExitActions();

/// The descriptor of the local screen that the report goes to (1 unless the
/// door kit moves it to standard error; -1: no report is shown). The report
/// never waits for the screen to take it.
void SetReportDescriptor(int fd);
int ReportDescriptor();

/// Whether the local screen was left inside a line (its last write ended
/// none, or failed part way); the report then begins with a line end, so
/// that it stands on a line of its own. Setting the report descriptor and
/// every FinishStop forget it.
void SetScreenInsideLine(bool inside);

/// The sysop's line on standard error that tells a run-time error stop:
/// "PROGRAM: error N (REASON) OPERATION DOS_PATH (SETTING): HOST_PATH",
/// the parts after the reason only for a failed file operation, the
/// setting where `setting` names one. Without its line end.
std::string ErrorLine(const char* program, const Stop& stop, std::string_view setting);

/// What FinishStop needs to write the sysop's line of a run-time error on
/// standard error: the program's name (null: no such line, as in tests)
/// and the setting of tovra.cfg that names a DOS path ("" for none).
void SetErrorLineProgram(const char* program);
void SetSettingNamer(std::function<std::string(std::string_view dos_path)> namer);
/// Tells whether a descriptor is the caller's own line (the door kit sets
/// it): standard error is written to only when it is not.
void SetCallersLineTest(std::function<bool(int fd)> is_callers_line);

/// Ends a run that threw `stop`: runs the exit actions, writes its screen
/// line and CR LF on the local screen, for a run-time error then the
/// sysop's line (ErrorLine) and CR LF on standard error, and returns the
/// exit code.
int FinishStop(const Stop& stop);

}  // namespace tovra

#endif  // TOVRA_DOS_STOP_H_
