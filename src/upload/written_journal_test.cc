// Whatever journal a run writes, the next run's checks accept it and carry
// it out. A property over generated transfer logs: names made of every byte
// that a name can hold (control characters, DEL and bytes above 127
// among them), names with a blank at the end, names too long, paths into a
// subdirectory, duplicates of names on the BBS and of earlier lines,
// failed lines, and the settings that change what a run plans (the
// duplicate check, the tester, BAD_UL_DIR, the FILE_ID.DIZ import,
// KILL_BAD_UL, HS_UL_DIR in its DOS forms or equal to TAG_UL_DIR) on and
// off. Each run is stopped at its first write to the data file, and again
// at its first move (a disk that fails: the journal stays); the journal it
// left must be one that the journal's checks accept, and the next run must
// leave the tree as one complete run does. So too when the BBS, between the
// stop and the next run, packs its data file (the record there before the
// run taken out, so that the file is shorter than when the run began) and
// holds the caller's uploads for validation: then his records carry the
// hold flag, and he is not credited.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bbs_tree.h"
#include "config/journal_settings.h"
#include "config/settings.h"
#include "door_run.h"
#include "fault_dos.h"
#include "records/held_files.h"
#include "records/journal_file.h"
#include "records/journal_validation.h"
#include "scratch_dir.h"
#include "upload_run_scenario.h"

namespace tovra {
namespace {

// What a name cannot hold, as a byte of HS.LOG: the blank ends a word, the
// separators end a component, CR ends the line and Ctrl-Z the file. (A
// blank at a name's end, and a path into a subdirectory, are cases of
// their own.)
bool EndsSomething(int byte) {
  return byte == ' ' || byte == '\\' || byte == '/' || byte == '\r' || byte == 0x1A;
}

// A transfer log and its tree.
struct Case {
  std::vector<std::pair<std::string, std::string>> config;
  std::vector<std::string> hs_lines;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, bytes
  std::string uploads;                                     // the data file
};

// The tester: a name with Q is bad, one with X cannot be tested.
constexpr char kTester[] =
    "#!/bin/sh\ncase \"$2\" in\n  *Q*) exit 1 ;;\n  *X*) exit 3 ;;\nesac\nexit 0\n";

// Each byte value a name can hold in turn, a few to a name.
class ByteCycle {
 public:
  int Next() {
    while (EndsSomething(next_ % 256)) ++next_;
    const int byte = next_++ % 256;
    seen_.insert(byte);
    return byte;
  }
  /// Whether every byte value a name can hold has been given.
  bool AllGiven() const { return seen_.size() == 256 - 5; }

 private:
  int next_ = 0;
  std::set<int> seen_;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  /// A case; the names of its files take their odd bytes from `plain`,
  /// those of the duplicates (with the duplicate check on) from `twice`.
  Case Make(ByteCycle& plain, ByteCycle& twice) {
    const bool dupe_check = !Chance(3);
    const bool same_directory = Chance(6);
    const char* hs_forms[] = {"C:\\HSUP\\", "C:\\HSUP", "c:\\hsup\\", "C:\\HSUP\\ ", "c:/hsup"};
    hs_ = same_directory ? "UL" : "HSUP";
    Case c;
    for (auto [key, value] : StandardConfig()) {
      if (key == "HS_UL_DIR") value = same_directory ? "C:\\UL\\" : hs_forms[Below(5)];
      if (key == "KILL_BAD_UL") value = Chance(2) ? "Y" : "N";
      c.config.emplace_back(key, value);
    }
    if (dupe_check) c.config.emplace_back("DUPE_CHECK", "Y");
    if (Chance(2)) c.config.emplace_back("UL_TEST", "C:\\TEST.SH");
    if (Chance(2)) c.config.emplace_back("BAD_UL_DIR", Chance(2) ? "C:\\BAD" : "C:\\BAD\\");
    if (Chance(3)) c.config.emplace_back("DIZ_IMPORT", "Y");
    c.files = {{"TEST.SH", kTester}, {"BAD/.keep", ""}, {"HSUP/SUB/.keep", ""}};
    // A record of the caller's waiting for its description.
    c.uploads = Record("OLD.ZIP", "?", "John Smith");
    made_.clear();

    const int lines = 5 + static_cast<int>(Below(6));
    for (int i = 0; i < lines; ++i) {
      // A failed line names a file of its own: one that an earlier line
      // acts on too stops the run with 2, as the door always has.
      const char code = Chance(5) ? (Chance(2) ? 'E' : 'L') : (Chance(10) ? 'S' : 'H');
      const uint32_t kind = Below(8);
      if (code == 'H' && dupe_check && kind < 4) {
        // A duplicate: sent twice, or already on the BBS (a file of the
        // upload directory, or a record) and sent.
        std::string name = Name(twice, 6 + Below(7), 6);
        if (kind == 0) {
          Line(c, 'H', name, false);
          Line(c, 'H', Refolded(name), false, false);  // the same file again
          continue;
        }
        if (kind < 3 && Fits(name)) {
          Put(c, "UL/" + name, "already on the BBS");
        } else {
          c.uploads += Record(name, "An older one", "Arnold Anders");
        }
        Line(c, 'H', Refolded(name), false);
      } else if (kind == 5) {
        Line(c, code, Name(plain, 13 + Below(3), 2), false);  // longer than a DOS name
      } else if (kind == 6) {
        Line(c, code, Name(plain, 1 + Below(12), 2), true);  // in a subdirectory
      } else {
        Line(c, code, Name(plain, 1 + Below(12), 2), false);
      }
    }
    return c;
  }

 private:
  bool Chance(uint32_t one_in) { return Below(one_in) == 0; }
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  // A name of `length` bytes: letters and digits, with `odd` bytes of the
  // cycle at places of their own.
  std::string Name(ByteCycle& cycle, uint32_t length, uint32_t odd) {
    static constexpr char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-!";
    std::string name;
    for (uint32_t i = 0; i < length; ++i) name += kPlain[Below(sizeof kPlain - 1)];
    std::vector<uint32_t> places(length);
    for (uint32_t i = 0; i < length; ++i) places[i] = i;
    std::shuffle(places.begin(), places.end(), rng_);
    for (uint32_t i = 0; i < std::min(odd, length); ++i) {
      name[places[i]] = static_cast<char>(cycle.Next());
    }
    return name;
  }

  // The name, its letters' case sometimes changed: the same DOS name.
  std::string Refolded(std::string name) {
    if (Chance(2)) {
      for (char& ch : name) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
    }
    return name;
  }

  // Whether a file of the name can be on the disk.
  static bool Fits(const std::string& name) {
    return name.find('\0') == std::string::npos && name != "." && name != "..";
  }

  void Put(Case& c, const std::string& rel, const std::string& bytes) {
    if (made_.insert(rel).second) c.files.emplace_back(rel, bytes);
  }

  static std::string Record(const std::string& name, const std::string& description,
                            const std::string& uploader) {
    return UploadRecordBytes({.file_name = name,
                              .description = description,
                              .blocks = 4,
                              .uploader = uploader,
                              .date_text = "01/02/95",
                              .day_number = 3654});
  }

  // A line of HS.LOG for `name` in HS/Link's directory (or its SUB), and
  // (`make_file`) the file there; sometimes the line ends on the path with a blank after
  // it, so that word 10 runs on with the blank, which is no part of the
  // name.
  void Line(Case& c, char code, const std::string& name, bool subdirectory, bool make_file = true) {
    const std::string content =
        "the bytes of line " + std::to_string(c.hs_lines.size()) + " " + name;
    const std::string dos_path = "C:\\" + hs_ + "\\" + (subdirectory ? "SUB\\" : "") + name;
    if (Chance(6)) {
      c.hs_lines.push_back(std::string(1, code) + " " + std::to_string(content.size()) +
                           " 0 1 2 3 4 5 6 7 " + dos_path + " ");
    } else {
      c.hs_lines.push_back(HsLogLine(code, static_cast<int64_t>(content.size()), dos_path));
    }
    if (make_file && Fits(name)) Put(c, hs_ + "/" + (subdirectory ? "SUB/" : "") + name, content);
  }

  std::mt19937 rng_;
  std::string hs_;              // HS/Link's directory in the tree
  std::set<std::string> made_;  // the files made so far, by their place in the tree
};

void WriteCase(const std::string& root, const Case& c) {
  std::vector<std::string> config;
  for (const auto& [key, value] : c.config) config.push_back(key + " = " + value);
  WriteTreeFile(root, "DOOR/tovra.cfg", CrLfLines(config));
  WriteTreeFile(root, "DOOR/HS.LOG", CrLfLines(c.hs_lines));
  WriteTreeFile(root, "BBS/USERS.LST",
                UserRecordBytes({.name = "ARNOLD ANDERS", .kbytes = 10, .count = 1}) +
                    UserRecordBytes({.name = "JOHN SMITH", .kbytes = 1234, .count = 7}));
  WriteTreeFile(root, "BBS/CALLER.LOG", CrLfLines({"03/05/95 14:00 1 Some One #1 Lyon"}));
  WriteTreeFile(root, "BBS/SYSOP.LOG", "Earlier line\r\n");
  WriteTreeFile(root, "UL/ULDIR.DAT", c.uploads);
  for (const auto& [rel, bytes] : c.files) WriteTreeFile(root, rel, bytes);
  ::chmod((root + "/TEST.SH").c_str(), 0755);
}

struct DoorRunResult {
  int exit_code = 0;
  bool fault_hit = false;
  std::string screen;
};

DoorRunResult RunOnce(const std::string& root, const std::optional<DosFault>& fault,
                      ReportCapture& report) {
  std::unique_ptr<Dos> real = MakePosixDos(BbsDosOptions(root));
  FaultDos dos(*real);
  dos.SetNow(ScenarioClock());
  if (fault) dos.AddFault(*fault);
  DoorRunResult r;
  r.exit_code = RunDoorWithAnsweringCaller(dos);
  r.fault_hit = dos.injected() > 0;
  r.screen = dos.screen(1) + report.Take();
  return r;
}

// Why the journal the stopped run left would not be carried out; nothing
// when it would (or there is none).
std::optional<std::string> WhyNotAccepted(const std::string& root) {
  std::unique_ptr<Dos> dos = MakePosixDos(BbsDosOptions(root));
  JournalFile::ReserveNames(*dos);
  Settings settings;
  KitSettings kit;
  ReadSettings(*dos, settings, kit);
  std::optional<JournalFile> journal = JournalFile::Open(*dos);
  if (!journal) return "no journal left";
  return WhyNotCarriedOut(*dos, JournalSettingsOf(settings), journal->found(), journal->contents());
}

// The tree as the test judges it: the program's note aside (its stamp of
// HS.LOG differs from tree to tree), the descriptions of the records left
// out (a run that finishes a stopped one and puts no file of its own in
// place asks for none), the sysop log apart.
struct Judged {
  TreeSnapshot files;
  std::string sysop_log;
};

Judged Judge(const std::string& root) {
  Judged j;
  j.files = SnapshotTree(root);
  j.files.erase("DOOR/.tovra/TOVRA.DON");
  // The held files by what they say, not by the inodes of each tree's own.
  if (j.files.erase("DOOR/.tovra/TOVRA.HLD") != 0) {
    std::unique_ptr<Dos> dos = MakePosixDos(BbsDosOptions(root));
    std::string& held = j.files["DOOR/.tovra/TOVRA.HLD"];
    for (const HeldEntry& e : HeldFiles::Read(*dos)) {
      const HeldFile& f = e.file;
      held += f.name + "|" + std::to_string(f.caller) + "|" + f.caller_name + "|" +
              std::to_string(f.size_blocks) + "|" + std::to_string(f.kbytes) + "|" +
              std::to_string(f.day) + "|" + f.reason + "|" + f.output +
              (e.released ? "|released\n" : "\n");
    }
  }
  j.sysop_log = j.files["BBS/SYSOP.LOG"];
  j.files.erase("BBS/SYSOP.LOG");
  std::string& data = j.files["UL/ULDIR.DAT"];
  for (size_t at = 0; at + kUploadRecordBytes <= data.size(); at += kUploadRecordBytes) {
    data.replace(at + 13, 79, 79, '.');
  }
  return j;
}

std::string Shown(const std::string& bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    if (ch >= 32 && ch < 127) {
      out += static_cast<char>(ch);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

// The paths whose bytes differ between two trees.
std::string Differences(const TreeSnapshot& got, const TreeSnapshot& want) {
  std::string out;
  for (const auto& [rel, bytes] : got) {
    auto it = want.find(rel);
    if (it == want.end()) {
      out += " " + Shown(rel) + " (left over)";
    } else if (it->second != bytes) {
      out += " " + Shown(rel) + " (differs)";
    }
  }
  for (const auto& [rel, bytes] : want) {
    if (got.count(rel) == 0) out += " " + Shown(rel) + " (missing)";
  }
  return out;
}

std::string Describe(const Case& c) {
  std::string text;
  for (const auto& [key, value] : c.config) text += key + " = " + value + "\n";
  for (const std::string& line : c.hs_lines) text += Shown(line) + "\n";
  return text;
}

// The BBS, between the stop and the next run: the data file packed (its
// first record, the caller's OLD.ZIP from before the run, taken out) and
// the caller's uploads held (flag 14 of his record, #1).
void PackAndHold(const std::string& root) {
  const std::string data = SnapshotTree(root).at("UL/ULDIR.DAT");
  WriteTreeFile(root, "UL/ULDIR.DAT", data.substr(kUploadRecordBytes));
  std::string users = SnapshotTree(root).at("BBS/USERS.LST");
  users[kUserRecordBytes + 514] = static_cast<char>(users[kUserRecordBytes + 514] | 0x40);
  WriteTreeFile(root, "BBS/USERS.LST", users);
}

// What a complete run leaves, as the next run after PackAndHold must: the
// first record gone, the run's records (those past the `earlier` of the
// case) with the hold flag, the user list as PackAndHold left it, and no
// credit in the sysop log.
Judged PackedAndHeld(Judged want, size_t earlier, const std::string& users) {
  std::string& data = want.files["UL/ULDIR.DAT"];
  data.erase(0, kUploadRecordBytes);
  for (size_t at = (earlier - 1) * kUploadRecordBytes; at + kUploadRecordBytes <= data.size();
       at += kUploadRecordBytes) {
    data[at + 145] = static_cast<char>(data[at + 145] | 0x02);
  }
  want.files["BBS/USERS.LST"] = users;
  const std::string credited = "-- TOVRA: File credited upon upload\r\n";
  if (size_t at = want.sysop_log.find(credited); at != std::string::npos) {
    want.sysop_log.replace(at, credited.size(), "-- TOVRA: File not credited until validated\r\n");
  }
  return want;
}

constexpr int kCases = 40;
constexpr uint32_t kSeed = 30;

TEST(WrittenJournalTest, WhateverJournalARunWritesTheNextCarriesOut) {
  ScratchDir scratch;
  ReportCapture report;
  Generator generator(kSeed);
  ByteCycle plain, twice;
  int journals = 0;
  auto first = [](DosOp op, int error, const char* path) {
    DosFault fault;
    fault.error = error;
    fault.op = op;
    fault.path = path;
    return fault;
  };
  const struct {
    const char* name;
    DosFault fault;
  } kStops[] = {
      {"at the first write to the data file",
       first(DosOp::kWrite, kDiskWriteError, "C:\\UL\\ULDIR.DAT")},
      {"at the first move", first(DosOp::kMove, kDeviceError, "")},
  };
  for (int i = 0; i < kCases; ++i) {
    const Case c = generator.Make(plain, twice);
    SCOPED_TRACE("case " + std::to_string(i) + ":\n" + Describe(c));
    const std::string complete_root = scratch.path() + "/complete" + std::to_string(i);
    WriteCase(complete_root, c);
    DoorRunResult complete = RunOnce(complete_root, std::nullopt, report);
    ASSERT_EQ(complete.exit_code, 0) << complete.screen;
    const Judged want = Judge(complete_root);

    for (const auto& stop : kStops) {
      for (const bool moved_on : {false, true}) {
        SCOPED_TRACE(std::string(stop.name) +
                     (moved_on ? ", the data file packed and the caller held since" : ""));
        const std::string root = scratch.path() + "/stopped" + std::to_string(i);
        WriteCase(root, c);
        DoorRunResult stopped = RunOnce(root, stop.fault, report);
        if (!stopped.fault_hit) continue;  // the run makes no such call
        ASSERT_NE(stopped.exit_code, 0) << stopped.screen;
        journals += moved_on ? 0 : 1;
        EXPECT_EQ(WhyNotAccepted(root), std::nullopt);
        Judged expected = want;
        if (moved_on) {
          PackAndHold(root);
          expected = PackedAndHeld(want, c.uploads.size() / kUploadRecordBytes,
                                   SnapshotTree(root).at("BBS/USERS.LST"));
          EXPECT_EQ(WhyNotAccepted(root), std::nullopt);
        }

        DoorRunResult next = RunOnce(root, std::nullopt, report);
        EXPECT_EQ(next.exit_code, 0) << next.screen;
        const Judged got = Judge(root);
        EXPECT_EQ(Differences(got.files, expected.files), "");
        EXPECT_EQ(Shown(got.sysop_log),
                  Shown(expected.sysop_log +
                        "-- TOVRA: Completed the interrupted run of John Smith\r\n"));
        std::filesystem::remove_all(root);
      }
    }
    std::filesystem::remove_all(complete_root);
  }
  // Every byte a name can hold was in one, and in a duplicate; most cases
  // left a journal.
  EXPECT_TRUE(plain.AllGiven());
  EXPECT_TRUE(twice.AllGiven());
  EXPECT_GE(journals, kCases);
  RecordProperty("journals", journals);
}

}  // namespace
}  // namespace tovra
