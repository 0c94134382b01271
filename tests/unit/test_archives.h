// Archives for the tests of the DIZ reader, made by tools of their own:
// Python's zipfile and tarfile, 7-Zip (7zz), LHa (lha), gcab, ARJ (arj) and
// ARC (arc), each run in a scratch directory.
#ifndef TOVRA_TESTS_UNIT_TEST_ARCHIVES_H_
#define TOVRA_TESTS_UNIT_TEST_ARCHIVES_H_

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace tovra {

struct ArchiveEntry {
  enum Type { kFile, kDir, kSymlink };
  std::string name;
  std::string data;  // a symbolic link's target
  Type type = kFile;
  size_t zeros = 0;  // this many zero bytes after the data
};

/// A DIZ that packs well (repeated words, numbers and art, 12,000 bytes),
/// so that each method of an archiver has work to do.
inline std::string PackableDiz() {
  static const char* kWords[] = {"Cool ", "Game ",   "\x1b[1;33m", "\xc9\xcd\xcd\xbb ",
                                 "for ",  "DOS\r\n", "BBS ",       "v1.0 "};
  std::string diz;
  for (unsigned i = 0, n = 0; diz.size() < 12'000; i = (i * 5 + 3) % 8, ++n) {
    diz += kWords[i];
    if (n % 5 == 0) diz += std::to_string(n % 97);
  }
  return diz.substr(0, 12'000);
}

/// `n` bytes of base64-like text that packs badly (a fixed pseudo-random
/// sequence).
inline std::string UnpackableText(size_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  uint32_t x = 12345;
  while (text.size() < n) {
    x = x * 1103515245u + 12345u;
    text += kDigits[(x >> 16) & 63];
  }
  return text;
}

/// The entry list, in order, as Python literals.
inline std::string PythonEntries(const std::vector<ArchiveEntry>& entries) {
  auto bytes = [](const std::string& s) {
    std::string out = "bytes([";
    for (unsigned char c : s) out += std::to_string(c) + ",";
    return out + "])";
  };
  std::string out = "[";
  for (const ArchiveEntry& e : entries) {
    static const char* kType[] = {"'file'", "'dir'", "'link'"};
    out += "(" + bytes(e.name) + ".decode('latin-1'), " + bytes(e.data) + ", " + kType[e.type] +
           ", " + std::to_string(e.zeros) + "),";
  }
  return out + "]";
}

/// Runs a shell command in `dir`; throws when it fails.
inline void RunIn(const ScratchDir& dir, const std::string& command) {
  std::string line = "cd '" + dir.path() + "' && " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

/// Makes `out` (a path in `dir`) with Python's zipfile ("zip", "zip-stored")
/// or tarfile ("tar", "tar.gz", "tar.bz2", "tar.xz"), the entries in order.
/// `filler` plain entries F000000.TXT... come first.
inline void MakePythonArchive(const ScratchDir& dir, const std::string& kind,
                              const std::string& out, const std::vector<ArchiveEntry>& entries,
                              size_t filler = 0) {
  std::string script = R"(
import io, sys, tarfile, zipfile
kind, out, filler = sys.argv[1], sys.argv[2], int(sys.argv[3])
entries = [('F%06d.TXT' % i, b'x', 'file', 0) for i in range(filler)] + ENTRIES
if kind.startswith('zip'):
    method = zipfile.ZIP_STORED if kind == 'zip-stored' else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(out, 'w', method) as z:
        for name, data, type, zeros in entries:
            info = zipfile.ZipInfo(name + ('/' if type == 'dir' else ''), (1995, 3, 5, 14, 5, 0))
            info.compress_type = method
            info.create_system = 3
            mode = {'file': 0o100644, 'dir': 0o40755, 'link': 0o120777}[type]
            info.external_attr = mode << 16 | (0x10 if type == 'dir' else 0)
            z.writestr(info, data + bytes(zeros))
else:
    mode = 'w' + kind[3:].replace('.', ':')
    with tarfile.open(out, mode, format=tarfile.GNU_FORMAT) as t:
        for name, data, type, zeros in entries:
            info = tarfile.TarInfo(name)
            if type == 'dir':
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            elif type == 'link':
                info.type = tarfile.SYMTYPE
                info.linkname = data.decode('latin-1')
                t.addfile(info)
            else:
                body = data + bytes(zeros)
                info.size = len(body)
                t.addfile(info, io.BytesIO(body))
)";
  script.replace(script.find("ENTRIES"), 7, PythonEntries(entries));
  dir.Write("make_archive.py", script);
  RunIn(dir,
        "/usr/bin/python3 make_archive.py '" + kind + "' '" + out + "' " + std::to_string(filler));
}

/// Makes `out` with a tool that archives files from a folder: the entries
/// (plain files only) are written under `dir`/src and archived in order.
///   "7z", "7z-encrypted", "zip-encrypted" (7zz), "lzh" (lha), "cab" (gcab),
///   "arj", "arj-m0" ... "arj-m4" (arj, with that method), "arj-gSECRET"
///   (arj, garbled with a password), "arc" (arc,
///   its own choice of method), "arc-squash" (arc, squashing)
inline void MakeToolArchive(const ScratchDir& dir, const std::string& kind, const std::string& out,
                            const std::vector<ArchiveEntry>& entries) {
  std::string names;
  for (const ArchiveEntry& e : entries) {
    dir.Write("src/" + e.name, e.data + std::string(e.zeros, '\0'));
    names += " '" + e.name + "'";
  }
  // 7zz puts an extension to a name without one: the archive gets its
  // own first.
  const std::string made = dir.Host("made." + kind.substr(0, kind.find('-')));
  std::string target = "'" + made + "'";
  std::string command;
  if (kind == "7z") {
    command = "7zz a -t7z " + target + names;
  } else if (kind == "7z-encrypted") {
    command = "7zz a -t7z -pSECRET -mhe=on " + target + names;
  } else if (kind == "zip-encrypted") {
    command = "7zz a -tzip -pSECRET " + target + names;
  } else if (kind == "lzh") {
    command = "lha a " + target + names;
  } else if (kind == "cab") {
    command = "gcab -c " + target + names;
  } else if (kind.starts_with("arj")) {
    // arj's own choice of method, or -m1 ... -m4 (0 stores), or a
    // password (-gSECRET).
    std::string method = kind.size() > 4 ? " -" + kind.substr(4) : "";
    command = "arj a -y" + method + " " + target + names;
  } else if (kind == "arc" || kind == "arc-squash") {
    command = std::string("arc ") + (kind == "arc" ? "a " : "aq ") + target + names;
  } else {
    throw std::runtime_error("no such kind: " + kind);
  }
  RunIn(dir, "cd src && " + command);
  std::filesystem::remove_all(dir.Host("src"));
  std::filesystem::rename(made, dir.Host(out));
}

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_TEST_ARCHIVES_H_
