/*
 * Runs the DIZ reader on archives built in a scratch directory and compares the text, the flags
 * and the troubles that come back. Read wraps ReadArchiveDiz in checks on time, descriptor offset
 * and files written, while RunDizReader is given small shell scripts that play the sysop's reader
 * and try what a reader must not do. Members wraps ReadArchiveMembers in a like way for the lists
 * of sizes and checksums. Read changes the current directory of the whole process during its call,
 * so these tests cannot run side by side in threads.
 */
#include "process/diz_reader.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "test_archives.h"

namespace tovra {
namespace {

using E = ArchiveEntry;

// The CR LF at the end shows whether the text comes back byte for byte, with no line end
// converted.
const E kDiz{"FILE_ID.DIZ", "Cool Game v1.0\r\n"};

/// Every path under `dir`.
std::set<std::string> Listing(const std::string& dir) {
  // Only paths are kept, not contents: two equal listings mean that nothing was added, removed or
  // renamed in between.
  std::set<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    paths.insert(e.path().string());
  return paths;
}

/// The DIZ that ReadArchiveDiz gives for the archive `name` in `dir`, read
/// from an empty current directory; checks that the descriptor's offset did
/// not move and that nothing was written in `dir` or the current directory.
std::optional<std::string> Read(const ScratchDir& dir, const std::string& name,
                                const DizReadLimits& limits = {}) {
  // An entry unpacked to a relative path would land here, where the listing at the end finds it.
  ScratchDir here;
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(here.path());
  // Taken once the archive is in place, so that the archive itself does not count as something
  // written.
  std::set<std::string> before = Listing(dir.path());
  int fd = open(dir.Host(name).c_str(), O_RDONLY | O_NOFOLLOW);
  EXPECT_GE(fd, 0);
  // An offset of 3 is unlike both the start and a usual place to stop reading, so a reader that
  // rewinds, or reads on from here, is noticed. Seeking past the end is allowed, so this holds for
  // an empty file too.
  lseek(fd, 3, SEEK_SET);
  auto start = std::chrono::steady_clock::now();
  std::optional<std::string> diz = ReadArchiveDiz(
                                       fd, [] {}, limits)
                                       .text;
  // Ended at its limit, with room to spare for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, limits.time_limit + std::chrono::seconds(30));
  // Moving by 0 from the current place only asks for the offset. An inherited descriptor shares
  // its offset with the parent's, so a seek made in a child process would show here as well.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
  close(fd);
  // The current directory belongs to the process, so it has to be put back or later tests would
  // run from the scratch directory.
  std::filesystem::current_path(was);
  EXPECT_EQ(Listing(dir.path()), before);
  EXPECT_TRUE(Listing(here.path()).empty());
  return diz;
}

TEST(DizReaderTest, TheDizOfEachFormat) {
  // In the two cases with a nested DIZ, the nested one comes first in the archive, yet "top" is
  // expected: the place in the tree decides, not the order of the entries.
  static const struct {
    const char* kind;
    std::vector<ArchiveEntry> entries;
    std::string diz;
  } kCases[] = {
      {"zip", {{"GAME.EXE", "MZ"}, kDiz}, kDiz.data},
      {"tar.gz", {{"GAME.EXE", "MZ"}, kDiz}, kDiz.data},
      {"7z", {{"GAME.EXE", "MZ"}, kDiz}, kDiz.data},
      {"lzh", {{"GAME.EXE", "MZ"}, kDiz}, kDiz.data},
      {"cab", {{"GAME.EXE", "MZ"}, kDiz}, kDiz.data},
      {"zip", {{"SUB/FILE_ID.DIZ", "nested"}, {"FILE_ID.DIZ", "top"}}, "top"},
      {"tar.gz", {{"SUB/FILE_ID.DIZ", "nested"}, {"FILE_ID.DIZ", "top"}}, "top"},
      {"zip", {{"README.TXT", "no diz"}}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    ScratchDir dir;
    // These three kinds are built by MakeToolArchive, the ZIP and tar.gz ones by
    // MakePythonArchive. A new kind in the table has to be sent to the right one here.
    if (std::string(c.kind) == "7z" || std::string(c.kind) == "lzh" ||
        std::string(c.kind) == "cab") {
      MakeToolArchive(dir, c.kind, "UPLOAD.ARC", c.entries);
    } else {
      MakePythonArchive(dir, c.kind, "UPLOAD.ARC", c.entries);
    }
    std::optional<std::string> diz = Read(dir, "UPLOAD.ARC");
    // An empty text in the table stands for no DIZ at all, so the result has to be nullopt and not
    // an empty string.
    if (c.diz.empty()) {
      EXPECT_EQ(diz, std::nullopt);
    } else {
      EXPECT_EQ(diz, c.diz);
    }
  }
}

TEST(DizReaderTest, HostileArchivesGiveNoText) {
  // The bombs hold 64u << 20, that is 67,108,864 bytes, in the DIZ itself, while the case of
  // 100,000 entries has a good DIZ and reaches its size through the filler.
  static const struct {
    const char* name;
    std::string kind;
    std::vector<ArchiveEntry> entries;
    // Handed only to MakePythonArchive; cases that do not name it add no filler.
    size_t filler = 0;
  } kCases[] = {
      {"an entry ../../FILE_ID.DIZ", "zip", {{"../../FILE_ID.DIZ", "evil"}}},
      {"a symbolic link named FILE_ID.DIZ", "zip", {{"FILE_ID.DIZ", "/etc/passwd", E::kSymlink}}},
      {"a symbolic link named FILE_ID.DIZ in a tar",
       "tar.gz",
       {{"FILE_ID.DIZ", "/etc/passwd", E::kSymlink}}},
      {"a 64 MiB zero bomb", "zip", {{"FILE_ID.DIZ", "", E::kFile, 64u << 20}}},
      {"a 64 MiB zero bomb in a tar.gz", "tar.gz", {{"FILE_ID.DIZ", "", E::kFile, 64u << 20}}},
      {"100,000 entries", "zip", {kDiz}, 100'000},
      {"an encrypted entry", "zip-encrypted", {kDiz}},
      {"encrypted headers", "7z-encrypted", {kDiz}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The hyphen picks the builder: "zip-encrypted" and "7z-encrypted" have one, "zip" and
    // "tar.gz" do not.
    if (c.kind.find('-') != std::string::npos) {
      MakeToolArchive(dir, c.kind, "UPLOAD.ZIP", c.entries);
    } else {
      MakePythonArchive(dir, c.kind, "UPLOAD.ZIP", c.entries, c.filler);
    }
    EXPECT_EQ(Read(dir, "UPLOAD.ZIP"), std::nullopt);
  }
}

TEST(DizReaderTest, NoArchiveGivesNoText) {
  ScratchDir dir;
  // Stored without compression, the entry alone takes 3000 bytes, so cutting at 1000 loses two
  // thirds of it and the central directory at the end of the ZIP. Compressed, 3000 equal letters
  // would take far less than 1000 bytes and the cut would remove nothing.
  MakePythonArchive(dir, "zip-stored", "GOOD.ZIP", {{"FILE_ID.DIZ", std::string(3000, 'd')}});
  dir.Write("CUT.ZIP", dir.Read("GOOD.ZIP").substr(0, 1000));
  dir.Write("TEXT.ZIP", "This is no archive, only text named TEXT.ZIP.\r\n");
  dir.Write("EMPTY.ZIP", "");
  // The whole archive has to be readable first; only then does the failure of CUT.ZIP come from
  // the cut.
  EXPECT_EQ(Read(dir, "GOOD.ZIP"), std::string(3000, 'd'));
  for (const char* name : {"CUT.ZIP", "TEXT.ZIP", "EMPTY.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(dir, name), std::nullopt);
  }
}

TEST(DizReaderTest, OutOfTimeGivesNoText) {
  ScratchDir dir;
  // Getting to the DIZ means unpacking 64 MiB first: far longer than a
  // millisecond.
  MakePythonArchive(dir, "tar.gz", "SLOW.TGZ", {{"BIG.DAT", "", E::kFile, 64u << 20}, kDiz});
  // Only the time limit differs from the defaults, so the other limits cannot be what tells the
  // two reads apart.
  DizReadLimits hurried;
  hurried.time_limit = std::chrono::milliseconds(1);
  EXPECT_EQ(Read(dir, "SLOW.TGZ", hurried), std::nullopt);
  // The same archive read with the default limits gives its DIZ, which shows that the millisecond
  // was the cause above.
  EXPECT_EQ(Read(dir, "SLOW.TGZ"), kDiz.data);
}

TEST(DizReaderTest, AClockCheckThatStopsTheRunEndsTheChild) {
  ScratchDir dir;
  MakePythonArchive(dir, "tar.gz", "SLOW.TGZ", {{"BIG.DAT", "", E::kFile, 64u << 20}, kDiz});
  int fd = open(dir.Host("SLOW.TGZ").c_str(), O_RDONLY);
  DizReadLimits limits;
  // Both limits are far above what the run needs, so that neither ends it before the clock check
  // throws.
  limits.confinement.cpu_seconds = 100;
  limits.time_limit = std::chrono::seconds(100);
  // The clock check as the wait begins stops the run.
  EXPECT_THROW(ReadArchiveDiz(
                   fd, [] { throw std::runtime_error("carrier lost"); }, limits),
               std::runtime_error);
  close(fd);
}

TEST(DizReaderTest, BytesOfNoFormatReadHereAreLeftToTheSysopsReader) {
  ScratchDir dir;
  dir.Write("GAME.ZOO", "ZOO 2.10 Archive.\x1a\0\0\xdc\xa7\xc4\xfd");
  int fd = open(dir.Host("GAME.ZOO").c_str(), O_RDONLY);
  DizRead r = ReadArchiveDiz(fd, [] {});
  close(fd);
  // A format that is not known here is told by the flag alone: there is no text, and nothing for
  // the sysop to be troubled with.
  EXPECT_EQ(r.text, std::nullopt);
  EXPECT_TRUE(r.unsupported);
  EXPECT_TRUE(r.troubles.empty());
}

/// A reader script in `dir`, as the sysop would write one.
std::string Reader(const ScratchDir& dir, const std::string& name, const std::string& body) {
  // The file is started as a program through its #! line, which is why it needs the execute
  // permission set below.
  dir.Write(name, "#!/bin/sh\n" + body + "\n");
  chmod(dir.Host(name).c_str(), 0755);
  return dir.Host(name);
}

/// No process of the test's own that runs a program named `marker`.
bool NoneLeft(const std::string& marker) {
  // Entries of /proc that are no processes have no cmdline, and a process may end during the walk;
  // the stream then does not open, the string stays empty and nothing matches.
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string cmdline;
    std::ifstream f(e.path() / "cmdline");
    // The arguments in cmdline are parted by NUL bytes, and the second read replaces what the
    // first one got. What is searched is therefore the first argument after the program's name:
    // FLOODING-READER for "yes FLOODING-READER".
    std::getline(f, cmdline, '\0');
    std::getline(f, cmdline, '\0');
    if (cmdline.find(marker) != std::string::npos) return false;
  }
  return true;
}

TEST(DizReaderTest, TheSysopsReader) {
  ScratchDir dir;
  dir.Write("GAME.ZOO", "the archive's bytes");
  const std::string archive = dir.Host("GAME.ZOO");
  DizReadLimits limits;
  // Short, because the hanging reader uses up the whole limit before its case can end.
  limits.time_limit = std::chrono::seconds(2);
  // The reader that prints 101 bytes is one over this, and expects no text rather than the first
  // 100 bytes.
  limits.scan.max_diz_bytes = 100;
  // The scripts get the archive's path as $1 and the wanted name as $2. A reader that fails for
  // FILE_ID.DIZ is run again for DESC.SDI, as the second case needs. The one that leaves a child
  // still gives "found" without a timeout, though the sleep in the background holds its standard
  // output open. "kill -0" sends no signal but only asks whether one would be allowed, so the last
  // case shows that the reader's own group stays within reach.
  static const struct {
    const char* name;
    std::string body;
    std::optional<std::string> text;
    std::vector<std::string> troubles;
  } kCases[] = {
      {"one that works",
       "[ \"$2\" = FILE_ID.DIZ ] && printf 'Cool Game\\r\\n' && cat \"$1\"",
       "Cool Game\r\nthe archive's bytes",
       {}},
      {"DESC.SDI when no FILE_ID.DIZ", "[ \"$2\" = DESC.SDI ] && echo sdi", "sdi\n", {}},
      {"a failure", "echo partial; exit 1", std::nullopt, {}},
      {"no output", "exit 0", std::nullopt, {}},
      {"a DIZ too long", "head -c 101 /dev/zero", std::nullopt, {}},
      {"one that floods", "exec yes FLOODING-READER", std::nullopt, {}},
      {"one that hangs", "sleep 300 & exec sleep 301", std::nullopt, {"the reader R timed out"}},
      {"one that leaves a child", "(exec sleep 302) & echo found", "found\n", {}},
      {"one that writes a file", "echo x > \"$1\" || echo refused", "refused\n", {}},
      {"one that removes the archive", "rm \"$1\" || echo refused", "refused\n", {}},
      {"one that opens a socket",
       "/usr/bin/python3 -c 'import socket\ntry: socket.socket()\nexcept PermissionError: "
       "print(\"refused\")'",
       "refused\n",
       {}},
      {"one that starts a session", "setsid true || echo refused", "refused\n", {}},
      {"one that signals the door", "kill -0 $PPID || echo refused", "refused\n", {}},
      {"one that raises a limit", "(ulimit -n 65) || echo refused", "refused\n", {}},
      {"one that signals its own group", "kill -0 0 && echo let", "let\n", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string reader = Reader(dir, "READER.SH", c.body);
    DizRead r = RunDizReader(
        reader, "R", archive, [] {}, limits);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.troubles, c.troubles);
    // Checked after each case, since some of the scripts try to overwrite or remove the archive.
    EXPECT_EQ(dir.Read("GAME.ZOO"), "the archive's bytes");
  }
  EXPECT_TRUE(NoneLeft("sleep 30"));
  EXPECT_TRUE(NoneLeft("FLOODING-READER"));
  // The first argument is the path that is started and the second the name that the troubles show,
  // here a DOS path unlike the real one.
  DizRead missing = RunDizReader(
      dir.Host("NOPE.SH"), "C:\\NOPE.SH", archive, [] {}, limits);
  EXPECT_EQ(missing.text, std::nullopt);
  EXPECT_EQ(missing.troubles,
            std::vector<std::string>{"the reader C:\\NOPE.SH could not be started"});
}

TEST(DizReaderTest, TheSysopsReaderReadsOnlyTheSystemAndTheArchive) {
  // Called with no attributes, size 0 and the version flag, this creates no ruleset and returns
  // the version of the Landlock interface, or -1 when the kernel has none or has it switched off.
  if (::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
    GTEST_SKIP() << "no Landlock in this kernel";
  ScratchDir dir;
  dir.Write("GAME.ZOO", "the archive's bytes");
  // It lies in the same directory as the archive, so a rule that opened the whole directory to the
  // reader would let it through.
  dir.Write("USERS.LST", "another file of the run");
  const std::string other = dir.Host("USERS.LST");
  // The last case is the counterpart to the refusals: system files must stay readable. "head -c 0"
  // opens the file but prints nothing, which leaves "let" as the only output.
  static const struct {
    std::string body, text;
  } kCases[] = {
      {"cat \"$1\"", "the archive's bytes"},
      {"cat '" + other + "' || echo refused", "refused\n"},
      {"ls '" + dir.path() + "' || echo refused", "refused\n"},
      {"head -c 0 /etc/passwd && [ -x /usr/bin/sh ] && echo let", "let\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(RunDizReader(Reader(dir, "READER.SH", c.body), "R", dir.Host("GAME.ZOO"), [] {}).text,
              c.text);
  }
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

// The files that ReadArchiveMembers gives for the archive `name` in `dir`,
// through tovra-diz; the descriptor's offset does not move.
std::optional<std::vector<MemberSum>> Members(const ScratchDir& dir, const std::string& name,
                                              const DizReadLimits& limits = {}) {
  int fd = open(dir.Host(name).c_str(), O_RDONLY | O_NOFOLLOW);
  EXPECT_GE(fd, 0);
  // As in Read, a place in the middle that a rewind or a further read would change.
  lseek(fd, 5, SEEK_SET);
  std::optional<std::vector<MemberSum>> members = ReadArchiveMembers(
      fd, [] {}, limits);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5);
  close(fd);
  return members;
}

TEST(DizReaderTest, TheFilesOfAnArchiveFromTovraDiz) {
  ScratchDir dir;
  const std::string game = "MZ" + UnpackableText(2000);
  MakeToolArchive(dir, "7z", "GAME.7Z", {{"GAME.EXE", game}, kDiz});
  std::optional<std::vector<MemberSum>> members = Members(dir, "GAME.7Z");
  ASSERT_TRUE(members);
  // Size and CRC-32 are those of the unpacked contents, worked out here from the plain bytes.
  std::vector<MemberSum> want = {{game.size(), Crc32(game)}, {kDiz.data.size(), Crc32(kDiz.data)}};
  // Both lists are sorted because the tool that builds the archive may store the files in an order
  // of its own.
  std::sort(members->begin(), members->end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(*members, want);

  dir.Write("PLAIN.TXT", "not an archive at all");
  EXPECT_FALSE(Members(dir, "PLAIN.TXT"));
  MakeToolArchive(dir, "zip-encrypted", "LOCKED.ZIP", {{"GAME.EXE", game}});
  EXPECT_FALSE(Members(dir, "LOCKED.ZIP"));
  // The archive holds two files, one over this limit: the result is then no list at all, not a
  // list of the first file.
  DizReadLimits few;
  few.scan.max_entries = 1;
  EXPECT_FALSE(Members(dir, "GAME.7Z", few));
}

}  // namespace
}  // namespace tovra
