/*
 * Runs an index refresh from the command line and turns its result into text and an exit code.
 * RunIndexCommand reads the settings, works out where the index lies and hands RefreshIndex a set
 * of callbacks; on a terminal one of them redraws a bar over itself while files are read. The
 * report that comes back becomes one summary line. A Stop thrown anywhere on the way ends in the
 * exit code that FinishStop gives.
 */
#include "upload/index_command.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "config/setting_names.h"
#include "config/settings.h"
#include "dos/console_break.h"
#include "records/upload_index.h"
#include "upload/index_refresh.h"

namespace tovra {
namespace {

using Steady = std::chrono::steady_clock;

// The progress bar is drawn again at most this often.
constexpr auto kRedraw = std::chrono::milliseconds(200);
constexpr int kBarWidth = 24;

std::string Mib(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives
// "1:02:05".
std::string Duration(double seconds) {
  const auto s = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

// "[#######.........]  12/4000 files  3.1/1024.0 MiB  0:12 left".
std::string Bar(const RefreshProgress& p, double elapsed) {
  // Progress goes by bytes, by file count when the files to read are all empty, and is full when
  // there are none, so nothing is divided by zero.
  const double done = p.bytes > 0 ? static_cast<double>(p.bytes_read) / static_cast<double>(p.bytes)
                      : p.to_read > 0 ? static_cast<double>(p.read) / static_cast<double>(p.to_read)
                                      : 1.0;
  // Rounds down: 256 of 1024 MiB is 0.25, so 6 of 24 cells. RefreshIndex adds the same listed
  // sizes to both byte counts, which keeps this within kBarWidth and the count of dots below from
  // going negative.
  const int filled = static_cast<int>(done * kBarWidth);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]  ";
  bar += std::to_string(p.read) + "/" + std::to_string(p.to_read) + " files  ";
  bar += Mib(p.bytes_read) + " of " + Mib(p.bytes) + "  ";
  if (done > 0 && elapsed > 0) {
    // Assumes the pace so far holds: 30 s spent at 0.25 done leaves 30 * 0.75 / 0.25 = 90 s, "1:30
    // left".
    bar += Duration(elapsed * (1.0 - done) / done) + " left";
  } else {
    bar += "--:-- left";
  }
  return bar;
}

void Put(Dos& dos, const std::string& text) {
  dos.Write(dos.StandardHandle(1), text.data(), text.size());
}

}  // namespace

int RunIndexCommand(Dos& dos, bool terminal) {
  try {
    Settings settings;
    KitSettings kit;
    ReadSettings(dos, settings, kit);
    NameSettingsInStops(settings);
    const IndexPlace place = IndexPlace::Of(settings.tag_ul_dir, settings.UploadsPath());
    const Steady::time_point start = Steady::now();
    // One interval in the past, so that the first file read draws the bar at once.
    Steady::time_point drawn = start - kRedraw;
    size_t drawn_width = 0;
    RefreshOptions options;
    options.tick = [] { CheckBreak(); };
    options.as_it_goes = true;
    if (terminal) {
      options.progress = [&](const RefreshProgress& p) {
        const Steady::time_point now = Steady::now();
        if (now - drawn < kRedraw && p.read < p.to_read) return;
        drawn = now;
        std::string bar = Bar(p, std::chrono::duration<double>(now - start).count());
        const size_t width = bar.size();
        // The carriage return erases nothing, so a shorter bar is padded with spaces over the tail
        // of the longer one before it.
        if (width < drawn_width) bar += std::string(drawn_width - width, ' ');
        drawn_width = width;
        Put(dos, "\r" + bar);
      };
    }
    const RefreshReport r = RefreshIndex(dos, place, options);
    // A width above zero means that a bar was drawn and the cursor still stands on its line.
    if (drawn_width > 0) Put(dos, "\r\n");
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    std::string line = place.path + ": " + std::to_string(r.done.files) + " files of " +
                       settings.tag_ul_dir + ", " + std::to_string(r.done.read) + " read (" +
                       Mib(r.done.bytes_read) + "), " + std::to_string(r.kept) + " unchanged";
    if (r.unreadable > 0) line += ", " + std::to_string(r.unreadable) + " could not be read";
    if (r.unindexed > 0) line += ", " + std::to_string(r.unindexed) + " changed while read";
    line += r.old_damaged ? "; the old index was damaged, made anew" : "";
    line += "; " + std::string(took) + "\r\n";
    Put(dos, line);
    // Files that could not be opened are told of in the line but leave the exit code at 0.
    return r.unindexed > 0 ? 1 : 0;
  } catch (const Stop& stop) {
    return FinishStop(stop);
  }
}

}  // namespace tovra
