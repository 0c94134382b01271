#include "inspect/config_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bbs_tree.h"
#include "config/config_keys.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// A working value of the kind of `key`, with what it names made in the
// tree (C: is `dir`, the node directory C:\DOOR): a directory, a file, a
// program that can be run. Numbers other than the unset value, so that
// every line changes what the door holds.
std::string WorkingValue(const ScratchDir& dir, const ConfigKey& key, size_t n) {
  const std::string name = "K" + std::to_string(n);
  switch (key.kind) {
    case KeyKind::kPrefixDirectory:
    case KeyKind::kDirectory:
      dir.MakeDir(name);
      return "C:\\" + name + "\\";
    case KeyKind::kDataFile:
      return name + ".DAT";
    case KeyKind::kFile:
      dir.Write(name, "a file\r\n");
      return "C:\\" + name;
    case KeyKind::kProgram:
      dir.Write(name, "#!/bin/sh\nexit 0\n");
      chmod(dir.Host(name).c_str(), 0755);
      return "C:\\" + name;
    case KeyKind::kFlag:
      return "Y";
    case KeyKind::kNumber:
      return std::to_string(key.range.max);
    case KeyKind::kComPort:
      return "2";
    case KeyKind::kByte:
      return "7";
    case KeyKind::kBaudText:
      return "38400";
  }
  return "";
}

// tovra-inspect check reads tovra.cfg through the door's own table: a node
// whose tovra.cfg sets every key of it (a family with one extension) to a
// working value has nothing wrong with it, and every line is one that the
// door reads and keeps. A key added to the table is in check's view of it.
TEST(ConfigCheckTest, EveryKeyTheDoorReadsIsNoFinding) {
  ScratchDir dir;
  dir.MakeDir("DOOR");
  std::vector<std::string> lines;
  size_t n = 0;
  for (const ConfigKey& key : kConfigKeys) {
    std::string word = std::string(key.name) + (key.family ? "ZOO" : "");
    lines.push_back(word + " = " + WorkingValue(dir, key, ++n));
  }
  dir.Write("DOOR/tovra.cfg", CrLfLines(lines));
  std::unique_ptr<Dos> dos = MakePosixDos(BbsDosOptions(dir.path()));

  Settings settings;
  std::vector<ConfigProblem> problems = ReadAndCheckConfig(*dos, settings);
  for (const ConfigProblem& p : problems) {
    ADD_FAILURE() << "finding " << static_cast<int>(p.kind) << " of " << p.key << ": " << p.value;
  }
  // And the door's own reading keeps every line.
  const Settings unset;
  const KitSettings kit_unset;
  Settings door;
  KitSettings kit;
  ReadSettings(*dos, door, kit);
  for (const ConfigKey& key : kConfigKeys) {
    EXPECT_NE(HeldConfigValue(key, door, kit), HeldConfigValue(key, unset, kit_unset)) << key.name;
  }
}

}  // namespace
}  // namespace tovra
