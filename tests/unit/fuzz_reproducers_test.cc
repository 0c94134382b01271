// The fuzz targets' checks in the normal test build: every input a fuzz
// target ever failed on (fuzz/reproducers/<target>/) and every seed of the
// corpora (fuzz/corpus/<target>/) passes its target's check.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../fuzz/checks/all_checks.h"

namespace tovra::fuzz {
namespace {

namespace fs = std::filesystem;

// The repository, found from this file's own path.
fs::path RepoRoot() {
  // Strips the file name, then unit, then tests: /src/tests/unit/x.cc gives /src. A relative
  // __FILE__ is resolved against the working directory, so the result then depends on where the
  // test is started. Moving this file to another depth changes the count of steps.
  return fs::absolute(fs::path(__FILE__)).parent_path().parent_path().parent_path();
}

// A file that cannot be opened gives an empty string and no error, which is why RunCheck first
// makes sure that the file is there.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `target`'s check on the file's bytes; a failed check or an escaping
// exception is a test failure.
void RunCheck(std::string_view target, const fs::path& file) {
  CheckFunction check = FindCheck(target);
  // A fatal assertion returns from RunCheck only; the loops of the callers go on with the next
  // input.
  ASSERT_NE(check, nullptr) << "no check for target " << target;
  ASSERT_TRUE(fs::is_regular_file(file)) << file << " is missing";
  std::string bytes = ReadBytes(file);
  try {
    check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Called on the normal way out and in both handlers, before the failure is reported; another
    // handler would need it too.
    ClearExitActions();
  } catch (const CheckFailure& failure) {
    ClearExitActions();
    ADD_FAILURE() << failure.what();
  } catch (const std::exception& e) {
    ClearExitActions();
    ADD_FAILURE() << "unexpected exception: " << e.what();
  }
}

// `target` is both the key for FindCheck and the directory name; `fault` only goes into the
// failure trace.
struct Reproducer {
  const char* target;
  const char* file;   // in fuzz/reproducers/<target>/
  const char* fault;  // what went wrong with it
};

// Table and directory must match both ways: a row without its file fails in EachPassesItsCheck, a
// file without its row in EveryFileHasACase.
const Reproducer kReproducers[] = {
    {"diz_scan", "arj_read_past_the_end_of_a_short_read",
     "an ARJ entry whose packed data runs past the archive's end, read whole for its CRC-32: a "
     "read that got nothing left the position past the end of a buffer cut shorter, and the "
     "decoder read beyond it"},
    {"diz_scan", "arc_squash_cut_in_a_code",
     "a squashed ARC entry whose one byte holds less than a code: the code was read from "
     "bytes never filled, so a file and the same bytes in memory gave different outcomes"},
    {"telnet_line", "compress2_after_broken_sb",
     "a COMPRESS2 subnegotiation reached through a broken one: libtelnet inflates what "
     "follows, the reference did not see it coming"},
    {"telnet_line", "environ_then_broken_sb",
     "after a well-formed ENVIRON subnegotiation cut short by IAC and a command, libtelnet "
     "drops that command byte and takes the next byte as the command"},
    {"telnet_line", "unsolicited_compress2",
     "libtelnet inflates what follows an IAC SB COMPRESS2 IAC SE that the line never agreed "
     "to, so that more characters arrive than bytes were sent"},
    {"transfer_log", "path_holding_gt",
     "the check's own record of moves split \"from>to\" at a '>' inside the path"},
};

TEST(FuzzReproducersTest, EachPassesItsCheck) {
  for (const Reproducer& r : kReproducers) {
    SCOPED_TRACE(std::string(r.target) + "/" + r.file + ": " + r.fault);
    RunCheck(r.target, RepoRoot() / "fuzz" / "reproducers" / r.target / r.file);
  }
}

TEST(FuzzReproducersTest, EveryFileHasACase) {
  std::set<std::string> listed;
  // Keys have the form "transfer_log/path_holding_gt", the same as `name` is built below from the
  // directory entries.
  for (const Reproducer& r : kReproducers) listed.insert(std::string(r.target) + "/" + r.file);
  const fs::path dir = RepoRoot() / "fuzz" / "reproducers";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  for (const fs::directory_entry& target : fs::directory_iterator(dir)) {
    // Loose files beside the target directories need no case.
    if (!target.is_directory()) continue;
    EXPECT_NE(FindCheck(target.path().filename().string()), nullptr) << target.path();
    for (const fs::directory_entry& file : fs::directory_iterator(target.path())) {
      std::string name = target.path().filename().string() + "/" + file.path().filename().string();
      EXPECT_TRUE(listed.count(name)) << name << " has no case in kReproducers";
    }
  }
}

TEST(FuzzCorpusTest, EverySeedPassesItsCheck) {
  for (const NamedCheck& c : kAllChecks) {
    const fs::path dir = RepoRoot() / "fuzz" / "corpus" / std::string(c.target);
    SCOPED_TRACE(dir.string());
    // Fatal here, in the test body itself: a check without a corpus directory ends the test, and
    // the targets after it are not run.
    ASSERT_TRUE(fs::is_directory(dir));
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) seeds.push_back(e.path());
    // Without this an empty corpus would pass, since the loop below would run nothing.
    EXPECT_FALSE(seeds.empty());
    for (const fs::path& seed : seeds) {
      SCOPED_TRACE(seed.filename().string());
      RunCheck(c.target, seed);
    }
  }
}

}  // namespace
}  // namespace tovra::fuzz
