/*
 * Builds the tree in one pass, from the check of the directory to the text of the command.
 * EmptyDirectory comes first, so a refused directory keeps what it held; then the directories are
 * made, parents before children, and each file's bytes are put together in memory before WriteNew
 * creates it. A failed step ends in Refuse, which throws. What was made by then stays, so another
 * run needs a new or emptied directory.
 */
#include "inspect/sample_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "dos/eintr.h"
#include "dos/stop.h"
#include "dos/unique_fd.h"
#include "records/real6.h"
#include "records/upload_record.h"
#include "records/user_record.h"

namespace tovra {
namespace {

constexpr int kCannotLayOut = 1;

// With err 0 the message ends after `what`; otherwise the system's reason follows it.
[[noreturn]] void Refuse(const std::string& what, int err = 0) {
  std::string text = "tovra-inspect: sample: " + what;
  if (err != 0) text += ": " + std::string(std::strerror(err));
  throw Stop::Message(kCannotLayOut, text);
}

// Lines ended with CR LF, as the BBS's text files are.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text.append(line).append("\r\n");
  return text;
}

UserRecord User(std::string_view name, int32_t kbytes, uint16_t uploads) {
  UserRecord r;
  r.SetUserName(name);
  r.SetUploadKbytes(RealFromInt(kbytes));
  r.SetUploadCount(uploads);
  return r;
}

UploadRecord Upload(std::string_view name, int32_t bytes, std::string_view uploader,
                    std::string_view date, uint16_t day) {
  UploadRecord r;
  r.SetFileName(name);
  // A description of "?" alone is what UploadAreaCheck counts as waiting.
  r.SetDescription("?");
  // Rounded up to whole blocks of 128 bytes: 50 bytes give 177 / 128 = 1, and 51200 give exactly
  // 400. The field has 16 bits, so a size above 8388480 bytes (65535 blocks) would wrap.
  r.SetSizeBlocks(static_cast<uint16_t>((bytes + 127) / 128));
  r.SetUploader(uploader);
  r.SetDateText(date);
  r.SetDayNumber(day);
  r.SetUploadFlags(UploadRecord::kFlagAlwaysSet);
  return r;
}

// Bytes that look like an archive's: the same on every run.
std::string Noise(size_t n, uint32_t seed) {
  std::string bytes(n, '\0');
  for (char& c : bytes) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the seed alone fixes the sequence.
    // The top byte is taken because the low bits of such a generator repeat after short cycles.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) Refuse("cannot make " + path, errno);
}

// A new file; one that is there already is never written over.
void WriteNew(const std::string& path, std::string_view bytes) {
  // O_EXCL makes the open fail for a name that exists, even a symbolic link, so check and creation
  // are one step.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) Refuse("cannot make " + path, errno);
  while (!bytes.empty()) {
    ssize_t n = RetryOnEintr([&] { return write(fd.get(), bytes.data(), bytes.size()); });
    if (n <= 0) {
      // A write that returns 0 sets no errno, so a full disk is given as the reason.
      int err = n < 0 ? errno : ENOSPC;
      Refuse("cannot write " + path, err);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (int err = fd.Close()) Refuse("cannot write " + path, err);
}

template <typename Record>
std::string Records(std::initializer_list<Record> records) {
  std::string bytes;
  for (const Record& r : records) bytes.append(r.bytes.begin(), r.bytes.end());
  return bytes;
}

// The directory, absolute and without a final "/", made when missing;
// refused when it holds anything.
std::string EmptyDirectory(const std::string& dir) {
  if (dir.empty()) Refuse("the DIR is empty");
  // EEXIST also comes back when a plain file has that name; opendir then refuses it.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Refuse("cannot make " + dir, errno);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Refuse("cannot read " + dir, errno);
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  }
  // Closed before the refusal below, which throws and would leave the stream open.
  closedir(d);
  if (!empty)
    Refuse(dir + " is not empty: the sample is laid out only in a new or empty directory");
  // Given a null buffer, realpath allocates its result, which has to be freed here. The printed
  // command changes directory first, so a relative path in it would point elsewhere.
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) Refuse("cannot find " + dir, errno);
  std::string absolute(real);
  std::free(real);
  return absolute;
}

// `text` as one word of the shell.
std::string ShellWord(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789/._-+=:,@%") == std::string::npos) {
    return text;
  }
  std::string word = "'";
  // Within single quotes only the quote itself is special, so it closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

std::string DoorBesideThisProgram() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "tovra";
  std::string path(self, static_cast<size_t>(n));
  // /opt/bin/tovra-inspect gives /opt/bin/tovra. Without a "/", npos + 1 is 0 and the plain name
  // is left.
  path = path.substr(0, path.find_last_of('/') + 1) + "tovra";
  return access(path.c_str(), X_OK) == 0 ? path : "tovra";
}

std::string LayOutSample(const std::string& dir, const std::string& door) {
  const std::string root = EmptyDirectory(dir);
  for (const char* sub : {"/DOOR", "/BBS", "/UL", "/HSLINK", "/HSLINK/UP"}) {
    MakeDirectory(root + sub);
  }
  WriteNew(root + "/DOOR/tovra.cfg",
           Lines({"COMPORT = 1", "TAG_UL_DIR = C:\\UL\\", "ULDIR_DAT = ULDIR.DAT",
                  "USER_LST_PATH = C:\\BBS\\USERS.LST", "CALLER_LOG_PATH = C:\\BBS\\CALLER.LOG",
                  "SYSOP_LOG_PATH = C:\\BBS\\SYSOP.LOG", "HS_UL_DIR = C:\\HSLINK\\UP\\",
                  "KILL_BAD_UL = Y", "INACTIVE_TIME = 3"}));
  WriteNew(root + "/BBS/USERS.LST", Records({User("SYSOP", 0, 0), User("ADA LOVELACE", 1234, 17),
                                             User("JOHN SMITH", 50, 2)}));
  WriteNew(root + "/BBS/CALLER.LOG", Lines({"12/21/26 09:12 1 John Smith #2 Leeds",
                                            "12/22/26 10:03 2 Ada Lovelace #1 London"}));
  WriteNew(root + "/BBS/SYSOP.LOG", Lines({"12/22/26 10:03 Ada Lovelace logged on"}));
  // Kept in variables so that the sizes in ULDIR.DAT come from the same bytes that are written as
  // the files.
  const std::string engine = Lines({"The analytical engine weaves algebraic patterns."});
  const std::string pics = Noise(51200, 7);
  WriteNew(root + "/UL/ULDIR.DAT",
           Records({Upload("ENGINE.TXT", static_cast<int32_t>(engine.size()), "Ada Lovelace",
                           "12/01/26", 15309),
                    Upload("PICS.ZIP", static_cast<int32_t>(pics.size()), "John Smith", "12/21/26",
                           15329)}));
  WriteNew(root + "/UL/ENGINE.TXT", engine);
  WriteNew(root + "/UL/PICS.ZIP", pics);
  std::string bernoulli;
  // 20 bytes a line, 60 times, make the 1200 bytes that HS.LOG gives for BERNOUL.PAS. The 40000
  // and 777 below agree with their log lines in the same way.
  for (int i = 0; i < 60; ++i) bernoulli += "program Bernoulli;\r\n";
  WriteNew(root + "/HSLINK/UP/NOTES.ZIP", Noise(40000, 1));
  WriteNew(root + "/HSLINK/UP/BERNOUL.PAS", bernoulli);
  WriteNew(root + "/HSLINK/UP/BROKEN.ARJ", Noise(777, 2));
  // The transfer log in the layout HS/Link writes (that of DSZLOG): the
  // outcome code, the bytes, then the speed, the characters a second, the
  // errors and the block size, the path as word 10 and a serial number;
  // the door reads the outcome, the bytes and the path.
  WriteNew(root + "/DOOR/HS.LOG",
           Lines({"H 40000 28800 bps 3354 cps 0 errors 0 1024 C:\\HSLINK\\UP\\NOTES.ZIP -1",
                  "E 777 28800 bps 0 cps 3 errors 0 1024 C:\\HSLINK\\UP\\BROKEN.ARJ -1",
                  "H 1200 28800 bps 3102 cps 0 errors 0 1024 C:\\HSLINK\\UP\\BERNOUL.PAS -1"}));

  return "A sample BBS is laid out in " + root +
         " (drive C:). Ada Lovelace has just uploaded NOTES.ZIP and\n"
         "BERNOUL.PAS with HS/Link; a third transfer, BROKEN.ARJ, failed. Run the door\n"
         "with this terminal as her line (type a description for each file, then Enter;\n"
         "the local screen goes to screen.log):\n\n"
         "  cd " +
         ShellWord(root + "/DOOR") + " && TOVRA_DRIVE_C=" + ShellWord(root) + " TOVRA_LINE=stdio " +
         ShellWord(door) + " 2>" + ShellWord(root + "/screen.log") + "\n";
}

}  // namespace tovra
