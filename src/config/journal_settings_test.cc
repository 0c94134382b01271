/*
 * Turns on each upload check through its key, as a line of tovra.cfg would, and expects exactly
 * that check's bit from UploadChecksTurnedOn.
 */
#include "config/journal_settings.h"

#include <gtest/gtest.h>

#include "config/config_keys.h"
#include "records/upload_checks.h"

namespace tovra {
namespace {

TEST(UploadChecksTurnedOnTest, EachCheckByItsKey) {
  for (const UploadCheck& check : kUploadChecks) {
    SCOPED_TRACE(check.key);
    const ConfigKey* key = FindConfigKey(check.key);
    ASSERT_NE(key, nullptr) << "an upload check turned on by no key of tovra.cfg";
    ASSERT_TRUE(key->kind == KeyKind::kFlag || key->kind == KeyKind::kProgram);
    ASSERT_FALSE(key->family);
    Settings settings;
    KitSettings kit;
    // Default settings give no bits, so what is read after the store comes from this one key.
    EXPECT_EQ(UploadChecksTurnedOn(settings), 0);
    StoreConfigValue(*key, check.key, key->kind == KeyKind::kFlag ? "Y" : "C:\\T.SH", settings,
                     kit);
    EXPECT_EQ(UploadChecksTurnedOn(settings), check.bit);
  }
  Settings settings;
  settings.ul_test = "C:\\T.SH";
  settings.diz_import = true;
  settings.dupe_check = true;  // decided with the plan: no step waits for it
  EXPECT_EQ(UploadChecksTurnedOn(settings), kTesterCheck.bit | kDizCheck.bit);
  settings.dupe_content = true;
  // The tester, FILE_ID.DIZ and content checks together make up every bit, and dupe_check, still
  // true, adds none.
  EXPECT_EQ(UploadChecksTurnedOn(settings), AllUploadCheckBits());
}

}  // namespace
}  // namespace tovra
