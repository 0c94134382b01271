#include "upload/driver.h"

#include <cstdint>
#include <new>
#include <utility>

#include "config/setting_names.h"
#include "config/settings.h"
#include "door/dos_screen_output.h"
#include "upload/held_admission.h"
#include "upload/node_lock.h"
#include "upload/upload_session.h"

namespace tovra {
namespace {

constexpr int kHeapOverflow = 203;

void Run(Dos& dos, DoorKit& kit) {
  kit.DoorStart();

  if (!dos.FileExists("HS.LOG") || !dos.FileExists("TOVRA.CFG")) {
    kit.WriteLocalLine("HS.LOG or TOVRA.CFG does not exist.");
    throw Stop::Exit(0);
  }

  kit.settings.drop_file_loaded = false;
  kit.settings.minutes_left = 5;
  kit.settings.local_only = false;
  kit.settings.output_stopped = false;
  kit.settings.stop_keys_active = false;
  kit.settings.accept_control_keys = false;

  Settings settings;
  ReadSettings(dos, settings, kit.settings);
  NameSettingsInStops(settings);
  // Before the caller's line is opened and before the node's own state is
  // read: a door that waits here for another run has touched neither.
  HoldNodeDirectory(dos);
  kit.OpenLine();

  RunUploadSession(dos, kit, settings);
}

// The admission, with no caller: the kit shows its lines on the local
// screen only, and keeps no time for a caller.
void Admit(Dos& dos, DoorKit& kit, std::string_view name) {
  kit.settings.local_only = true;
  Settings settings;
  ReadSettings(dos, settings, kit.settings);
  kit.settings.minutes_left = INT16_MAX;
  NameSettingsInStops(settings);
  // One run per node: an admission is one, as the door's run is.
  HoldNodeDirectory(dos);
  AdmitHeldFile(dos, kit, settings, name);
}

// Runs `body` with the kit to its end: the one place every stop ends.
template <typename Body>
int ToTheEnd(Dos& dos, KitEnvironment env, Body body) {
  DosScreenOutput screen(dos);
  DoorKit kit(dos, screen, std::move(env));
  try {
    body(kit);
    RunExitActions();
    return 0;
  } catch (const Stop& stop) {
    return FinishStop(stop);
  } catch (const std::bad_alloc&) {
    return FinishStop(Stop::RuntimeError(kHeapOverflow, Site(0, 0)));
  }
}

}  // namespace

int RunAdmission(Dos& dos, KitEnvironment env, std::string_view name) {
  // What stops the admission goes to standard error; what it did, to the
  // local screen.
  SetReportDescriptor(2);
  return ToTheEnd(dos, std::move(env), [&](DoorKit& kit) { Admit(dos, kit, name); });
}

int RunDoor(Dos& dos, KitEnvironment env) {
  return ToTheEnd(dos, std::move(env), [&](DoorKit& kit) { Run(dos, kit); });
}

}  // namespace tovra
