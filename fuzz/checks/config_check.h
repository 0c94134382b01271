// The configuration reader over an arbitrary tovra.cfg: it never stops,
// closes the file, and sets exactly what the reference reading of the same
// bytes sets (lines of 50 characters up to the first empty one; key word 1
// cut to 15, value word 3 cut to 36).
//
// Input: the bytes of tovra.cfg.
#ifndef TOVRA_FUZZ_CHECKS_CONFIG_CHECK_H_
#define TOVRA_FUZZ_CHECKS_CONFIG_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../check.h"
#include "../memory_dos.h"
#include "../reference/dos_lines.h"
#include "../reference/numbers.h"
#include "../reference/words.h"
#include "config/settings.h"

namespace tovra::fuzz {

inline void RefApplyLine(std::string_view line, Settings& s, KitSettings& kit) {
  const std::string value = RefExtractWords(line, 3, 1).substr(0, 36);
  const std::string key = RefExtractWords(line, 1, 1).substr(0, 15);
  if (key == "COMPORT") {
    kit.com_port_index = static_cast<uint8_t>((RefTextToInt(value) - 1) & 0xFF);
  } else if (key == "LOCKED_BAUD") {
    kit.locked_baud_text = (value + " BAUD,N,8,1").substr(0, 35);
  } else if (key == "TAG_UL_DIR") {
    s.tag_ul_dir = value;
  } else if (key == "ULDIR_DAT") {
    s.uldir_dat = value.substr(0, 12);
  } else if (key == "USER_LST_PATH") {
    s.user_lst_path = value;
  } else if (key == "CALLER_LOG_PATH") {
    s.caller_log_path = value;
  } else if (key == "SYSOP_LOG_PATH") {
    s.sysop_log_path = value;
  } else if (key == "HS_UL_DIR") {
    s.hs_ul_dir = value;
  } else if (key == "KILL_BAD_UL") {
    s.kill_bad_ul = value == "Y";
  } else if (key == "INACTIVE_TIME") {
    kit.inactivity_limit = static_cast<uint8_t>(RefTextToInt(value) & 0xFF);
  }
}

inline void ExpectSameSettings(const Settings& got, const KitSettings& got_kit,
                               const Settings& want, const KitSettings& want_kit) {
  ExpectEqual<std::string>(got.tag_ul_dir, want.tag_ul_dir, "TAG_UL_DIR");
  ExpectEqual<std::string>(got.uldir_dat, want.uldir_dat, "ULDIR_DAT");
  ExpectEqual<std::string>(got.user_lst_path, want.user_lst_path, "USER_LST_PATH");
  ExpectEqual<std::string>(got.caller_log_path, want.caller_log_path, "CALLER_LOG_PATH");
  ExpectEqual<std::string>(got.sysop_log_path, want.sysop_log_path, "SYSOP_LOG_PATH");
  ExpectEqual<std::string>(got.hs_ul_dir, want.hs_ul_dir, "HS_UL_DIR");
  ExpectEqual<int>(got.kill_bad_ul, want.kill_bad_ul, "KILL_BAD_UL");
  ExpectEqual<unsigned>(got_kit.com_port_index, want_kit.com_port_index, "COMPORT");
  ExpectEqual<std::string>(got_kit.locked_baud_text, want_kit.locked_baud_text, "LOCKED_BAUD");
  ExpectEqual<unsigned>(got_kit.inactivity_limit, want_kit.inactivity_limit, "INACTIVE_TIME");
  // The kit settings that no key names stay as they were.
  const KitSettings start;
  Expect(got_kit.local_only == start.local_only && got_kit.snoop == start.snoop &&
             got_kit.minutes_left == start.minutes_left &&
             got_kit.stop_keys_active == start.stop_keys_active &&
             got_kit.output_stopped == start.output_stopped &&
             got_kit.accept_control_keys == start.accept_control_keys &&
             got_kit.drop_file_loaded == start.drop_file_loaded,
         "a kit setting that no key names changed");
}

inline void CheckConfig(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);

  Settings want;
  KitSettings want_kit;
  for (const std::string& line : DosLines(bytes)) {
    std::string seen = line.substr(0, 50);
    if (seen.empty()) break;
    RefApplyLine(seen, want, want_kit);
  }

  for (size_t max_read : {SIZE_MAX, size_t{5}}) {
    MemoryDos dos;
    dos.max_read = max_read;
    dos.Put("tovra.cfg", bytes);
    Settings got;
    KitSettings got_kit;
    ReadSettings(dos, got, got_kit);
    Expect(dos.OpenCount() == 0, "ReadSettings left tovra.cfg open");
    ExpectSameSettings(got, got_kit, want, want_kit);
    // No value is longer than the reader lets it be.
    for (const std::string* v : {&got.tag_ul_dir, &got.user_lst_path, &got.caller_log_path,
                                 &got.sysop_log_path, &got.hs_ul_dir}) {
      Expect(v->size() <= 36, "a path setting longer than 36 characters");
    }
    Expect(got.uldir_dat.size() <= 12, "ULDIR_DAT longer than 12 characters");
    Expect(got_kit.locked_baud_text.size() <= 35, "LOCKED_BAUD longer than 35 characters");
  }

  // Each line alone, as ApplySettingsLine sees it (any length: the word
  // routines cut it to 255).
  for (const std::string& line : DosLines(bytes)) {
    Settings got, want_line;
    KitSettings got_kit, want_line_kit;
    ApplySettingsLine(line, got, got_kit);
    RefApplyLine(RefCut(line), want_line, want_line_kit);
    ExpectSameSettings(got, got_kit, want_line, want_line_kit);
  }
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_CONFIG_CHECK_H_
