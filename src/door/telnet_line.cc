#include "door/telnet_line.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it

#include <libtelnet.h>

#include <new>
#include <utility>

#include "door/fd_line.h"

namespace tovra {
namespace {

// The options this side agrees to: it echoes itself and sends no go-ahead.
// An option that is not here, and every option of the far end's side, is
// refused by libtelnet.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// Raw bytes decoded in one go at most, so that a far end sending nothing
// but commands cannot keep the kit from its clock checks.
constexpr size_t kDecodeBudget = 64 * 1024;
constexpr size_t kChunk = 4096;

}  // namespace

std::unique_ptr<TelnetLine> TelnetLine::Open(std::string_view name, int fd) {
  return std::make_unique<TelnetLine>(FdLine::Open(name, {fd, fd, false}));
}

TelnetLine::TelnetLine(std::unique_ptr<Line> raw) : raw_(std::move(raw)) {
  telnet_ = telnet_init(kOptions, &TelnetLine::HandleEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetLine::~TelnetLine() { telnet_free(telnet_); }

void TelnetLine::HandleEvent(telnet_t* telnet, telnet_event_t* event, void* self) noexcept {
  (void)telnet;
  TelnetLine& line = *static_cast<TelnetLine*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      line.TakeData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      line.to_send_.append(event->data.buffer, event->data.size);
      break;
    default:
      // Commands, negotiations already answered, subnegotiations, and
      // libtelnet's complaints about a malformed stream from the far end:
      // none of them is a character.
      break;
  }
}

void TelnetLine::TakeData(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = data[i];
    if (after_cr_ && (c == '\0' || c == '\n')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    decoded_ += c;
  }
}

void TelnetLine::Decode() {
  if (decoded_pos_ >= decoded_.size()) {
    decoded_.clear();
    decoded_pos_ = 0;
    char chunk[kChunk];
    size_t budget = kDecodeBudget;
    while (decoded_.empty() && budget > 0 && raw_->CharWaiting()) {
      size_t n = 0;
      while (n < sizeof chunk && n < budget && raw_->CharWaiting()) {
        chunk[n++] = static_cast<char>(raw_->Receive());
      }
      budget -= n;
      telnet_recv(telnet_, chunk, n);
    }
  }
  // Answers go out at once when the line has room; otherwise ahead of the
  // next characters sent.
  if (!to_send_.empty() && raw_->RoomForOutput()) {
    if (!raw_->Send(reinterpret_cast<const uint8_t*>(to_send_.data()), to_send_.size())) {
      answer_timed_out_ = true;
    }
    to_send_.clear();
  }
}

bool TelnetLine::Send(const uint8_t* data, size_t n) {
  if (answer_timed_out_) return false;
  telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
  bool sent = raw_->Send(reinterpret_cast<const uint8_t*>(to_send_.data()), to_send_.size());
  to_send_.clear();
  return sent;
}

bool TelnetLine::CharWaiting() {
  Decode();
  return decoded_pos_ < decoded_.size();
}

uint8_t TelnetLine::Receive() {
  Decode();
  if (decoded_pos_ >= decoded_.size()) return 0;
  return static_cast<uint8_t>(decoded_[decoded_pos_++]);
}

bool TelnetLine::Carrier() {
  Decode();
  return decoded_pos_ < decoded_.size() || raw_->Carrier();
}

bool TelnetLine::RoomForOutput() { return raw_->RoomForOutput(); }

void TelnetLine::SetHardwareFlowControl() { raw_->SetHardwareFlowControl(); }

int TelnetLine::PollDescriptor() const { return raw_->PollDescriptor(); }

void TelnetLine::WaitForInput(int timeout_ms) { raw_->WaitForInput(timeout_ms); }

bool TelnetLine::WaitForRoom(int timeout_ms) { return raw_->WaitForRoom(timeout_ms); }

void TelnetLine::Restore() { raw_->Restore(); }

}  // namespace tovra
