#include "inspect/file_access_check.h"

#include "config/config_keys.h"
#include "records/node_state.h"

namespace tovra {
namespace {

using Kind = FileProblem::Kind;

// The node directory, where the door makes its state directory.
constexpr char kNodeDirectory[] = ".";

// Whether this user may list, search and make names in the directory.
bool Usable(const EntryInfo& dir) { return dir.readable && dir.writable && dir.executable; }

}  // namespace

std::optional<FileProblem> CheckFile(Dos& dos, const std::string& key, const std::string& path,
                                     bool writes) {
  std::optional<EntryInfo> there = dos.LookAt(path);
  if (!there) {
    // Not even its directory is found: error 3, as the door's open.
    const bool no_path = dos.HostPathForReport(path).empty();
    return FileProblem{no_path ? Kind::kNoPath : Kind::kMissing, key, path,
                       no_path ? kPathNotFound : kFileNotFound, ""};
  }
  if (!there->regular) return FileProblem{Kind::kNotAFile, key, path, kAccessDenied, ""};
  if (!there->readable) return FileProblem{Kind::kNotReadable, key, path, kAccessDenied, ""};
  if (writes && !there->writable) {
    return FileProblem{Kind::kNotWritable, key, path, kAccessDenied, ""};
  }
  return std::nullopt;
}

std::vector<FileProblem> CheckFileAccess(Dos& dos, const Settings& settings) {
  std::vector<FileProblem> out;
  for (const ConfigKey& entry : kConfigKeys) {
    if (entry.kind != KeyKind::kFile && entry.kind != KeyKind::kDataFile) continue;
    for (const auto& [key, text] : ConfigTexts(entry, settings)) {
      if (text.empty()) continue;  // a key not set: a finding of tovra.cfg
      if (std::optional<FileProblem> p =
              CheckFile(dos, key, ConfigPath(entry, settings, text), entry.writes)) {
        out.push_back(std::move(*p));
      }
    }
  }
  if (dos.FileExists("HS.LOG")) {
    if (std::optional<FileProblem> p = CheckFile(dos, "", "HS.LOG", false)) {
      out.push_back(std::move(*p));
    }
  }
  // The state directory is made in the node directory when it is not
  // there yet, and the journal, the note and the list of held files in
  // it. (One that is no directory is a finding of tovra.cfg's check.)
  std::optional<EntryInfo> state = dos.LookAt(kNodeStateDirectory);
  const bool made = state && state->directory && !state->symbolic_link;
  std::optional<EntryInfo> node = dos.LookAt(kNodeDirectory);
  if (node && (made ? !node->readable || !node->executable : !Usable(*node))) {
    out.push_back({Kind::kNotWritable, "", kNodeDirectory, kAccessDenied, ""});
  }
  if (made && !Usable(*state)) {
    out.push_back({Kind::kNotWritable, "", std::string(kNodeStateDirectory), kAccessDenied, ""});
  }
  return out;
}

}  // namespace tovra
