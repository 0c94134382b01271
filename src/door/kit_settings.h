// The door kit's settings: what tovra.cfg may set for the kit (COMPORT,
// LOCKED_BAUD, INACTIVE_TIME) and what the kit keeps of the run. A header
// of its own, so that the configuration, which fills it, needs nothing of
// the kit or the caller's line.
#ifndef TOVRA_DOOR_KIT_SETTINGS_H_
#define TOVRA_DOOR_KIT_SETTINGS_H_

#include <cstdint>
#include <string>

namespace tovra {

/// The kit's settings, with the start values that DoorStart gives them.
struct KitSettings {
  uint8_t com_port_index = 0;     // FOSSIL port, 0 = first (COM1, /dev/ttyS0)
  bool local_only = true;         // no line traffic and no carrier test
  bool snoop = true;              // copy of the caller's output on the local screen
  int16_t minutes_left = 5;       // minutes the run may still last
  uint8_t inactivity_limit = 5;   // clock-minute changes allowed while waiting for a key
  std::string locked_baud_text;   // up to 35 characters; used by no operation
  bool stop_keys_active = false;  // caller's keys may stop output
  bool output_stopped = false;    // output stopped by such a key
  bool accept_control_keys = false;
  bool drop_file_loaded = true;  // used by no operation
};

}  // namespace tovra

#endif  // TOVRA_DOOR_KIT_SETTINGS_H_
