// A caller's line for tests: scripted input, captured output, and switches
// for the carrier, the room in the output buffer and the send time-out.
#ifndef TOVRA_TESTS_UNIT_FAKE_LINE_H_
#define TOVRA_TESTS_UNIT_FAKE_LINE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "door/line.h"

namespace tovra {

class FakeLine : public Line {
 public:
  /// Bytes the caller has typed and the kit has not yet received.
  std::deque<uint8_t> input;
  /// Every byte sent to the caller.
  std::string output;
  bool carrier = true;
  bool room = true;
  /// Every Send fails as a time-out.
  bool send_times_out = false;
  int send_calls = 0;
  size_t largest_send = 0;  // the most bytes of one Send
  int wait_calls = 0;
  bool flow_control_requested = false;
  bool restored = false;
  /// When not 0: the typed bytes arrive in reads of this many, each
  /// counted in `reads`, and HoldsReceived tells of the rest of a read.
  size_t read_size = 0;
  int reads = 0;
  /// Called by WaitForInput: a test makes time pass or the caller type here.
  std::function<void(int timeout_ms)> on_wait;

  void Type(std::string_view bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  bool Send(const uint8_t* data, size_t n) override {
    ++send_calls;
    largest_send = std::max(largest_send, n);
    if (send_times_out) return false;
    output.append(reinterpret_cast<const char*>(data), n);
    return true;
  }
  uint8_t Receive() override {
    if (input.empty()) return 0;
    if (read_size > 0 && in_read_ == 0) {
      ++reads;
      in_read_ = std::min(read_size, input.size());
    }
    if (in_read_ > 0) --in_read_;
    uint8_t c = input.front();
    input.pop_front();
    return c;
  }
  bool HoldsReceived() const override { return in_read_ > 0; }
  bool CharWaiting() override { return !input.empty(); }
  bool RoomForOutput() override { return room; }
  bool Carrier() override { return carrier; }
  void SetHardwareFlowControl() override { flow_control_requested = true; }
  void WaitForInput(int timeout_ms) override {
    ++wait_calls;
    if (on_wait) on_wait(timeout_ms);
  }
  void Restore() override { restored = true; }

 private:
  size_t in_read_ = 0;  // bytes of the current read not yet received
};

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_FAKE_LINE_H_
