#include "records/node_state.h"

#include <optional>
#include <utility>

#include "dos/dos_path.h"

namespace tovra {
namespace {

// A directory setting as DirectoryId takes it (an empty one is the current
// directory); "" stands for no setting.
std::string AsDirectory(std::string_view dir) {
  return DosName(dir).empty() ? std::string(".") : std::string(dir);
}

}  // namespace

std::string NodeStatePath(std::string_view name) { return InDirectory(kNodeStateDirectory, name); }

CallersDirectories::CallersDirectories(Dos& dos, const JournalSettings& settings) {
  // TAG_UL_DIR is joined with a name as text: its directory is that of the
  // text up to its last separator.
  const std::string tag_dir(SplitDosPath(AfterPrefix(settings.tag_ul_dir, "X")).dir);
  const std::pair<std::string_view, std::string> dirs[] = {
      {"HS_UL_DIR", AsDirectory(settings.hs_ul_dir)},
      {"TAG_UL_DIR", AsDirectory(tag_dir)},
      {"BAD_UL_DIR", settings.bad_ul_dir.empty() ? "" : AsDirectory(settings.bad_ul_dir)},
  };
  for (const auto& [key, dir] : dirs) {
    if (dir.empty()) continue;
    if (std::optional<FileId> id = dos.DirectoryId(dir)) dirs_.emplace_back(key, *id);
  }
}

std::string_view CallersDirectories::At(const FileId& id) const {
  for (const auto& [key, dir] : dirs_) {
    if (dir == id) return key;
  }
  return {};
}

bool CallersDirectories::ReachNodeDirectory(Dos& dos) const {
  std::optional<FileId> node = dos.DirectoryId("");
  // A node directory without an identity (no such seam) is taken as one
  // that callers' files may reach: nothing found there is carried out
  // unproven.
  return !node || !At(*node).empty();
}

}  // namespace tovra
