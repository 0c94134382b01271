#include "config/settings.h"

#include <string_view>

#include "dos/dos_path.h"
#include "dos/text_file.h"
#include "textutil/numbers.h"
#include "textutil/words.h"

namespace tovra {
namespace {

constexpr size_t kLineWidth = 50;
constexpr size_t kKeyWidth = 15;
constexpr size_t kValueWidth = 36;
constexpr size_t kUldirDatWidth = 12;
constexpr size_t kLockedBaudWidth = 35;
constexpr std::string_view kDizReaderKey = "DIZ_READER_";

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Cut(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

// The tester's time limit: a number of seconds up to kMaxUlTestSecs (more
// gives that); 0, a negative number or no number keeps the default, since
// a limit that no tester can meet would fail every upload.
int UlTestSeconds(std::string_view value) {
  int32_t secs = TextToLongInt(value);
  if (secs <= 0) return Settings::kDefaultUlTestSecs;
  return secs > Settings::kMaxUlTestSecs ? Settings::kMaxUlTestSecs : secs;
}

}  // namespace

void ApplySettingsLine(std::string_view line, Settings& settings, KitSettings& kit) {
  std::string value = Cut(ExtractWords(line, 3, 1), kValueWidth);
  std::string key = Cut(ExtractWords(line, 1, 1), kKeyWidth);

  // Compared in this order; the first equal key applies.
  if (key == "COMPORT") {
    kit.com_port_index = static_cast<uint8_t>(TextToInt(value) - 1);
  } else if (key == "LOCKED_BAUD") {
    kit.locked_baud_text = Cut(value + " BAUD,N,8,1", kLockedBaudWidth);
  } else if (key == "TAG_UL_DIR") {
    settings.tag_ul_dir = value;
  } else if (key == "ULDIR_DAT") {
    settings.uldir_dat = Cut(value, kUldirDatWidth);
  } else if (key == "USER_LST_PATH") {
    settings.user_lst_path = value;
  } else if (key == "CALLER_LOG_PATH") {
    settings.caller_log_path = value;
  } else if (key == "SYSOP_LOG_PATH") {
    settings.sysop_log_path = value;
  } else if (key == "HS_UL_DIR") {
    settings.hs_ul_dir = value;
  } else if (key == "KILL_BAD_UL") {
    settings.kill_bad_ul = value == "Y";
  } else if (key == "INACTIVE_TIME") {
    kit.inactivity_limit = static_cast<uint8_t>(TextToInt(value));
  } else if (key == "DIZ_IMPORT") {
    settings.diz_import = value == "Y";
  } else if (key == "DUPE_CHECK") {
    settings.dupe_check = value == "Y";
  } else if (key == "UL_TEST") {
    settings.ul_test = value;
  } else if (key == "UL_TEST_SECS") {
    settings.ul_test_secs = UlTestSeconds(value);
  } else if (key == "BAD_UL_DIR") {
    settings.bad_ul_dir = value;
  } else if (key.starts_with(kDizReaderKey) && key.size() > kDizReaderKey.size()) {
    settings.diz_readers[UpperAscii(key.substr(kDizReaderKey.size()))] = value;
  }
}

std::string Settings::DizReaderFor(std::string_view file_name) const {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  auto it = diz_readers.find(UpperAscii(file_name.substr(dot + 1)));
  return it == diz_readers.end() ? std::string() : it->second;
}

std::string Settings::UploadsPath() const { return AfterPrefix(tag_ul_dir, uldir_dat); }

void ReadSettings(Dos& dos, Settings& settings, KitSettings& kit) {
  TextReader file(dos, "tovra.cfg");
  while (!file.Eof()) {
    std::string line = file.ReadLine(kLineWidth);
    if (line.empty()) break;
    if (line.find('\n') != std::string::npos) settings.lf_line_ends = true;
    ApplySettingsLine(line, settings, kit);
  }
  file.Close();
}

}  // namespace tovra
