#include "door/telnet_line.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it

#include <libtelnet.h>

#include <algorithm>
#include <new>
#include <utility>

#include "door/fd_line.h"
#include "door/kit_exits.h"
#include "dos/stop.h"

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

constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;
// Raw bytes decoded in one go at most, so that a far end sending nothing
// but commands cannot keep the kit from its clock checks.
constexpr size_t kDecodeBudget = 64 * 1024;
// The most raw bytes given to libtelnet at once.
constexpr size_t kPiece = 4096;
// The kit's characters are encoded this many at a time (each 0xFF of them
// doubled) and go to the raw line in one send with the held answers before
// them: the echo of all the keys of one read is one send.
constexpr size_t kSendPiece = 16 * 1024;
// An answer takes three bytes, as its negotiation does, so the answers to a
// piece are no longer than the piece, save the one to a negotiation begun
// in an earlier piece, of which the piece may hold a single byte.
constexpr size_t kAnswerCarry = 2;
constexpr auto kSendTimeout = std::chrono::seconds(60);

// Appends within the room reserved beforehand, never allocating: the event
// handler may not throw. The bounds in Decode and Send keep within that
// room; past it, bytes would be dropped here.
void AppendInRoom(std::string& to, const char* data, size_t n) noexcept {
  to.append(data, std::min(n, to.capacity() - to.size()));
}

}  // namespace

std::unique_ptr<TelnetLine> TelnetLine::Open(std::string_view name, int fd) {
  return std::make_unique<TelnetLine>(FdLine::Open(name, {fd, fd, false}));
}

TelnetLine::TelnetLine(std::unique_ptr<Line> raw) : raw_(std::move(raw)) {
  decoded_.reserve(kPiece);
  to_send_.reserve(kMostHeld + 2 * kSendPiece);
  telnet_ = telnet_init(kOptions, &TelnetLine::HandleEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
  // A client that has agreed already (with the BBS) ignores the repeat.
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  SendHeld();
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
      AppendInRoom(line.to_send_, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_COMPRESS:
      if (event->compress.state != 0) line.compressed_ = true;
      break;
    default:
      // Commands, negotiations already answered, subnegotiations, and
      // libtelnet's complaints about a malformed stream from the far end:
      // none of them is a character.
      break;
  }
}

void TelnetLine::TakeData(const char* data, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    char c = data[i];
    if (after_cr_ && (c == '\0' || c == '\n')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    AppendInRoom(decoded_, &c, 1);
  }
}

bool TelnetLine::Pass(uint8_t b, char* piece, size_t& n) {
  // After IAC: the command, as libtelnet takes it.
  auto command = [this](uint8_t c) {
    if (c == kSb) {
      raw_state_ = Raw::kSbOption;
    } else if (c >= kWill && c <= kDont) {
      raw_state_ = Raw::kOption;
    } else {
      raw_state_ = Raw::kData;  // IAC IAC (a 0xFF character), or a command
    }
  };
  switch (raw_state_) {
    case Raw::kData:
      piece[n++] = static_cast<char>(b);
      if (b == kIac) raw_state_ = Raw::kIac;
      return false;
    case Raw::kIac:
      piece[n++] = static_cast<char>(b);
      command(b);
      return false;
    case Raw::kOption:
      piece[n++] = static_cast<char>(b);
      raw_state_ = Raw::kData;
      return false;
    case Raw::kSbOption:
      piece[n++] = static_cast<char>(b);
      raw_state_ = Raw::kSbData;
      return false;
    case Raw::kSbData:
      // Dropped; an IAC waits for the byte after it.
      if (b == kIac) raw_state_ = Raw::kSbIac;
      return false;
    case Raw::kSbIac:
      if (b == kIac) {  // a 0xFF inside: dropped too
        raw_state_ = Raw::kSbData;
        return false;
      }
      // The end: IAC SE, or IAC and another command, which libtelnet takes
      // as the end and then as that command.
      piece[n++] = static_cast<char>(kIac);
      piece[n++] = static_cast<char>(b);
      command(b);
      return true;
  }
  return false;
}

bool TelnetLine::Full() const { return to_send_.size() + kAnswerCarry >= kMostHeld; }

void TelnetLine::SendHeld() {
  size_t taken = 0;
  if (!to_send_.empty()) {
    taken = raw_->SendNow(reinterpret_cast<const uint8_t*>(to_send_.data()), to_send_.size());
    to_send_.erase(0, taken);
  }
  if (to_send_.empty()) {
    held_since_.reset();
  } else if (taken > 0 || !held_since_) {
    held_since_ = std::chrono::steady_clock::now();
  }
}

void TelnetLine::Decode() {
  if (decoded_pos_ < decoded_.size()) return;  // characters wait to be read
  if (!compressed_) {
    decoded_.clear();
    decoded_pos_ = 0;
    char piece[kPiece + 1];  // the end of a subnegotiation may add its IAC
    size_t budget = kDecodeBudget;
    while (decoded_.empty() && budget > 0 && !compressed_ && raw_->CharWaiting()) {
      if (Full()) {
        SendHeld();
        if (Full()) break;  // read on once the far end has taken answers
      }
      size_t limit = std::min({kPiece, budget, kMostHeld - kAnswerCarry - to_send_.size()});
      size_t n = 0;      // raw bytes taken
      size_t given = 0;  // bytes of them for libtelnet
      while (n < limit && raw_->CharWaiting()) {
        ++n;
        if (Pass(raw_->Receive(), piece, given)) break;
      }
      budget -= n;
      if (given > 0) telnet_recv(telnet_, piece, given);
    }
  }
  // Answers go out at once when the raw line takes them.
  SendHeld();
  if (held_since_ && std::chrono::steady_clock::now() - *held_since_ >= kSendTimeout) {
    throw Stop::Exit(kExitSendTimeout);
  }
}

bool TelnetLine::Send(const uint8_t* data, size_t n) {
  // Held answers go ahead of the characters, in the same send.
  do {
    size_t piece = std::min(n, kSendPiece);
    telnet_send(telnet_, reinterpret_cast<const char*>(data), piece);
    data += piece;
    n -= piece;
    if (!to_send_.empty()) {
      bool sent = raw_->Send(reinterpret_cast<const uint8_t*>(to_send_.data()), to_send_.size());
      to_send_.clear();
      held_since_.reset();
      if (!sent) return false;
    }
  } while (n > 0);
  return true;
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
  return decoded_pos_ < decoded_.size() || (!compressed_ && raw_->Carrier());
}

bool TelnetLine::HoldsReceived() const {
  // Raw bytes held count only while they can be decoded: not while held
  // answers keep the line from reading (it then waits for room).
  return decoded_pos_ < decoded_.size() || (!compressed_ && !Full() && raw_->HoldsReceived());
}

bool TelnetLine::RoomForOutput() { return raw_->RoomForOutput(); }

void TelnetLine::SetHardwareFlowControl() { raw_->SetHardwareFlowControl(); }

int TelnetLine::PollDescriptor() const { return raw_->PollDescriptor(); }

short TelnetLine::PollEvents() const {
  if (to_send_.empty()) return raw_->PollEvents();
  return Full() ? POLLOUT : POLLIN | POLLOUT;
}

void TelnetLine::WaitForInput(int timeout_ms) { raw_->WaitForInput(timeout_ms); }

bool TelnetLine::WaitForRoom(int timeout_ms) { return raw_->WaitForRoom(timeout_ms); }

void TelnetLine::Restore() { raw_->Restore(); }

}  // namespace tovra
