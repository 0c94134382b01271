/*
 * Runs the door in-process against a scripted caller and collects the run-time error report in a
 * temporary file. RunDoorWithAnsweringCaller gives RunDoor an environment whose open_line yields
 * the FakeLine built here; its on_wait callback searches the output sent so far for a prompt and
 * types the reply. A ReportCapture redirects reports only while it exists, so it has to be built
 * before the run.
 */
#include "door_run.h"

#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <utility>

#include "door/door_kit.h"
#include "dos/stop.h"
#include "fake_line.h"
#include "upload/driver.h"
#include "upload_run_scenario.h"

namespace tovra {
namespace {

constexpr std::string_view kPrompt = "Enter the description for ";

}  // namespace

std::unique_ptr<Line> OpenAnsweringCaller() {
  auto line = std::make_unique<FakeLine>();
  FakeLine* self = line.get();
  self->on_wait = [self, answered_up_to = size_t{0}](int) mutable {
    size_t at = self->output.rfind(kPrompt);
    size_t end = at == std::string::npos ? at : self->output.find("\r\n", at);
    // A prompt still lacking its CR LF, or one starting before the end of the last one answered,
    // is not new.
    if (end == std::string::npos || at < answered_up_to) {
      self->carrier = false;
      return;
    }
    size_t name = at + kPrompt.size();
    self->Type(AnswerFor(self->output.substr(name, end - name)) + "\r");
    answered_up_to = end;
  };
  return line;
}

int RunDoorWithAnsweringCaller(Dos& dos) {
  KitEnvironment env;
  env.line_name = "fake";
  env.use_local_keyboard = false;
  env.screen_mode = ScreenMode{};
  env.pause = [](int) {};
  env.open_line = [](const LineName&, uint8_t) { return OpenAnsweringCaller(); };
  int code = RunDoor(dos, std::move(env));
  ClearExitActions();
  return code;
}

ReportCapture::ReportCapture() : file_(std::tmpfile()) {
  if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
  SetReportDescriptor(fileno(file_));
}

ReportCapture::~ReportCapture() {
  SetReportDescriptor(1);
  std::fclose(file_);
}

std::string ReportCapture::Take() {
  int fd = fileno(file_);
  std::string text;
  char buf[512];
  ssize_t n;
  for (off_t at = 0; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, n);
  // pread left the offset alone, so without the lseek the next report would start past a gap of
  // zeros.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot reset the report file");
  }
  return text;
}

}  // namespace tovra
