// What the folded look-ups of a run know of each directory, so that a large
// upload directory is listed once per run, not once per file.
//
// A name is looked for with its ASCII letters folded ("game.zip" finds
// GAME.ZIP); a new name counts as taken when any name of its directory
// equals it so. Listing the directory for each file would cost its size
// times the files moved. Instead each directory gets, on its first folded
// look-up, a filter of its folded names (a Bloom filter, 16 bits a name):
// a name the filter has never seen is surely not there, so the common case,
// a new name, needs no listing; a name it may have seen is looked for in a
// fresh listing, as before. The filter is kept current with inotify, which
// is watching the directory before it is listed: every name made in it, by
// this run or anyone else, is added before the next look-up. Where change
// notification cannot be trusted (NFS, CIFS, FUSE, overlay and every file
// system not known to be local), where inotify is not to be had, or once its
// queue has overflowed, every look-up lists the directory afresh.
#ifndef TOVRA_DOS_DIRECTORY_VIEWS_H_
#define TOVRA_DOS_DIRECTORY_VIEWS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/unique_fd.h"

namespace tovra {

class DirectoryViews {
 public:
  /// `watch`: keep filters with inotify where the file system allows;
  /// false: list afresh every time.
  explicit DirectoryViews(bool watch = true);
  ~DirectoryViews();
  DirectoryViews(const DirectoryViews&) = delete;
  DirectoryViews& operator=(const DirectoryViews&) = delete;

  /// The name of the directory at the host path `dir` that equals `name`
  /// with letters folded, the first in byte order of several. Returns 0 and
  /// sets `found`, ENOENT, or the errno of a listing that failed.
  int Find(const std::string& dir, std::string_view name, std::string* found);

  /// Listings made so far (for tests and the benchmark).
  int64_t listings() const { return listings_; }

 private:
  struct Filter {
    std::vector<uint64_t> bits;
    int64_t names = 0;  // names added; past bits/16 the filter is made anew
    bool MayHold(std::string_view folded) const;
    void Add(std::string_view folded);
  };
  struct View {
    int watch = -1;      // inotify watch descriptor; -1: none, list every time
    bool fresh = false;  // the filter holds every name
    Filter filter;
  };

  // Reads every event that inotify has queued and applies it.
  void Drain();
  // Lists `dir`: finds `name` in it and, when `into` is given, fills it
  // with every folded name.
  int List(const std::string& dir, std::string_view name, std::string* found, Filter* into);
  View& ViewOf(const std::string& dir);

  UniqueFd inotify_;
  std::map<std::string, View> views_;
  std::map<int, std::string> watched_;  // watch descriptor to directory
  int64_t listings_ = 0;
};

/// Whether change notification can be trusted on the file system that
/// holds `dir`: a local one whose every change goes through this kernel.
bool NotifiesEveryChange(const std::string& dir);

}  // namespace tovra

#endif  // TOVRA_DOS_DIRECTORY_VIEWS_H_
