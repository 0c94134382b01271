#include "config/config_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tovra {
namespace {

namespace fs = std::filesystem;

std::string RepoFile(const std::string& rel) {
  fs::path root = fs::absolute(fs::path(__FILE__)).parent_path().parent_path().parent_path();
  std::ifstream in(root / rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The key word of a key of the table: a family's with an extension.
std::string KeyWord(const ConfigKey& key) {
  return std::string(key.name) + (key.family ? "ZOO" : "");
}

TEST(ConfigKeysTest, AKeyWithoutItsLineIsItsUnsetValue) {
  for (const ConfigKey& key : kConfigKeys) {
    SCOPED_TRACE(key.name);
    const Settings start;
    const KitSettings kit_start;
    Settings settings;
    KitSettings kit;
    StoreConfigValue(key, KeyWord(key), key.unset, settings, kit);
    if (key.family) {
      EXPECT_EQ(settings.DizReaderFor("GAME.ZOO"), "");
    } else if (key.kind != KeyKind::kBaudText) {
      EXPECT_EQ(HeldConfigValue(key, settings, kit), HeldConfigValue(key, start, kit_start));
    }
  }
}

TEST(ConfigKeysTest, KeyWordsFindTheirKeys) {
  static const struct {
    const char* word;
    const char* key;  // nullptr: no key
  } kCases[] = {
      {"TAG_UL_DIR", "TAG_UL_DIR"},
      {"UL_TEST", "UL_TEST"},
      {"UL_TEST_SECS", "UL_TEST_SECS"},
      {"DIZ_READER_ZOO", "DIZ_READER_"},
      {"DIZ_READER_arj", "DIZ_READER_"},
      {"DIZ_READER_", nullptr},  // a family's start alone names no extension
      {"DIZ_READER", nullptr},
      {"tag_ul_dir", nullptr},
      {"UL_TESTS", nullptr},
      {";COMPORT", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    const ConfigKey* found = FindConfigKey(c.word);
    EXPECT_EQ(found ? std::string(found->name) : "(none)", c.key ? c.key : "(none)") << c.word;
  }
}

TEST(ConfigKeysTest, EveryKeyIsInTheSampleAndTheManualPage) {
  const std::string sample = RepoFile("share/tovra.cfg");
  const std::string manual = RepoFile("man/tovra.1");
  ASSERT_FALSE(sample.empty());
  ASSERT_FALSE(manual.empty());
  // The sample's lines end with CR LF, as the door reads them.
  for (size_t lf = sample.find('\n'); lf != std::string::npos; lf = sample.find('\n', lf + 1)) {
    ASSERT_TRUE(lf > 0 && sample[lf - 1] == '\r') << "an LF alone at byte " << lf;
  }
  for (const ConfigKey& key : kConfigKeys) {
    std::string word = KeyWord(key);
    // A line of it, or one to turn on by taking away its ";".
    EXPECT_TRUE(sample.find("\r\n" + word + " = ") != std::string::npos ||
                sample.find("\r\n;" + word + " = ") != std::string::npos)
        << word;
    EXPECT_NE(manual.find(".BI \"" + std::string(key.name)), std::string::npos) << key.name;
  }
}

}  // namespace
}  // namespace tovra
