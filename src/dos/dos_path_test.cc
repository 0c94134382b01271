/*
 * Checks DOS path resolution against a real directory tree, and the text-only name helpers against
 * tables of inputs and results. The fixture builds the tree, hands out resolvers rooted in it and
 * turns relative names into the absolute host paths expected back. Resolver tests compare the
 * error number first and the host path only where success is expected. The helper tests at the end
 * need no tree, since those functions work on text alone.
 */
#include "dos/dos_path.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// The tree: drive C holds TAG and the current directory WORK, drive D is
// a directory of its own, OTHER lies on no drive.
class DosPathTest : public ::testing::Test {
 protected:
  // The resolver reports paths with symbolic links resolved, so the scratch root goes through
  // realpath too. Under a linked temporary directory the expected paths would otherwise differ
  // from the results in every case that succeeds.
  void SetUp() override {
    char* real = realpath(scratch_.path().c_str(), nullptr);
    root_ = real;
    free(real);
    scratch_.Write("c/TAG/users.lst", "u");
    scratch_.Write("c/TAG/UPLOAD/Game.Zip", "g");
    scratch_.Write("c/WORK/HS.LOG", "h");
    scratch_.MakeDir("c/WORK/sub");
    scratch_.Write("c/file.txt", "f");
    // Created in this order, so that byte order differs from it.
    scratch_.Write("c/dup/abc", "3");
    // In byte order ABC precedes AbC, which precedes abc, because capitals sort below small
    // letters. The look-up of aBc, which is not there as spelled, must therefore give ABC, the
    // last one created.
    scratch_.Write("c/dup/AbC", "2");
    scratch_.Write("c/dup/ABC", "1");
    scratch_.Write("d/X.DAT", "x");
    scratch_.MakeDir("other");
    // 255 bytes is the longest name Linux allows (NAME_MAX), so this file sits exactly on the
    // limit that the length test probes from both sides.
    scratch_.Write(std::string(255, 'N'), "n");
  }

  // An empty `cwd` leaves a trailing slash on the root, which the constructor normalises away.
  DosPathResolver Resolver(const std::string& cwd) const {
    PosixDosOptions options;
    options.current_directory = root_ + "/" + cwd;
    options.drives['C'] = root_ + "/c";
    // The small letter is deliberate: the constructor folds drive letters, so both D: and d: must
    // find this mapping.
    options.drives['d'] = root_ + "/d";
    // The resolver cannot be copied. Returning it works because the temporary is built directly in
    // the caller's object, so this must stay a plain `return` of a temporary, not of a named
    // local.
    return DosPathResolver(options);
  }

  std::string Host(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  ScratchDir scratch_;
  std::string root_;
};

// `host` is null in rows that expect an error, and the path is then not compared.
struct Case {
  const char* dos_path;
  int error;
  const char* host;  // below the scratch directory, when found
};

TEST_F(DosPathTest, ResolvesExistingEntries) {
  static const Case kCases[] = {
      {"HS.LOG", 0, "c/WORK/HS.LOG"},
      {"hs.log", 0, "c/WORK/HS.LOG"},
      {"C:\\TAG\\USERS.LST", 0, "c/TAG/users.lst"},
      {"c:/tag/upload/GAME.ZIP", 0, "c/TAG/UPLOAD/Game.Zip"},
      {"C:\\TAG/Upload\\game.zip", 0, "c/TAG/UPLOAD/Game.Zip"},
      {"\\TAG\\users.lst", 0, "c/TAG/users.lst"},
      {"C:HS.LOG", 0, "c/WORK/HS.LOG"},  // the current directory lies on C
      {"D:X.DAT", 0, "d/X.DAT"},         // it does not lie on D
      {"d:x.dat", 0, "d/X.DAT"},
      {"C:\\dup\\aBc", 0, "c/dup/ABC"},  // first in byte order of three
      {"C:\\dup\\abc", 0, "c/dup/abc"},  // as spelled comes first
      {"..\\TAG\\USERS.LST", 0, "c/TAG/users.lst"},
      {"C:\\..\\..\\TAG\\USERS.LST", 0, "c/TAG/users.lst"},  // not above C's root
      {"..\\..\\..\\HS.LOG", 2, nullptr},                    // C:\HS.LOG
      {"C:\\TAG\\.\\UPLOAD\\..\\USERS.LST", 0, "c/TAG/users.lst"},
      {"C:\\NONE\\..\\TAG\\USERS.LST", 0, "c/TAG/users.lst"},  // lexical: NONE need not exist
      {"C:\\TAG\\", 0, "c/TAG"},
      {"C:\\", 0, "c"},
      {"sub\\", 0, "c/WORK/sub"},
      {"", 2, nullptr},
      {"NOPE", 2, nullptr},
      {"C:\\TAG\\NOPE.TXT", 2, nullptr},
      {"NODIR\\HS.LOG", 3, nullptr},
      {"C:\\NODIR\\SUB\\X", 3, nullptr},
      {"C:\\FILE.TXT\\X", 3, nullptr},  // a file as a directory on the way
      {"C:\\file.txt\\", 3, nullptr},
      {"E:\\X", 3, nullptr},  // no TOVRA_DRIVE_E
      {"e:X", 3, nullptr},
      {"1:X", 3, nullptr},
      // Blanks at the end of a name or a component are no part of it.
      {"C:\\TAG\\USERS.LST ", 0, "c/TAG/users.lst"},
      {"C:\\TAG  \\UPLOAD \\GAME.ZIP   ", 0, "c/TAG/UPLOAD/Game.Zip"},
      {"C:\\TAG\\ ", 0, "c/TAG"},
      {"HS.LOG ", 0, "c/WORK/HS.LOG"},
      {" HS.LOG", 2, nullptr},  // a blank ahead of a name is part of it
      {"  ", 2, nullptr},
  };
  // One resolver serves every row, so later rows also run against whatever its directory views
  // kept from earlier ones.
  DosPathResolver resolver = Resolver("c/WORK");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos_path);
    HostPath got = resolver.ResolveExisting(c.dos_path);
    EXPECT_EQ(got.error, c.error);
    if (c.host != nullptr) {
      EXPECT_EQ(got.path, Host(c.host));
    }
  }
}

TEST_F(DosPathTest, PathEndsAtNul) {
  static const char kPath[] = "HS.LOG\0..\\TAG";
  // The explicit length keeps the embedded NUL and drops only the terminator. Built from the bare
  // pointer, the view would already stop at the first NUL and the resolver's own cut would go
  // untested.
  HostPath got = Resolver("c/WORK").ResolveExisting(std::string_view(kPath, sizeof kPath - 1));
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.path, Host("c/WORK/HS.LOG"));
}

TEST_F(DosPathTest, NameTooLongIsPathNotFound) {
  DosPathResolver resolver = Resolver("");
  EXPECT_EQ(resolver.ResolveExisting(std::string(255, 'n')).error, 0);  // folded
  // Length is tested before the disk is touched, so an overlong last component gives 3, not the 2
  // of a missing file.
  EXPECT_EQ(resolver.ResolveExisting(std::string(256, 'N')).error, kPathNotFound);
  EXPECT_EQ(resolver.ResolveExisting(std::string(256, 'N') + "\\X").error, kPathNotFound);
}

TEST_F(DosPathTest, RootedPathOffEveryDriveStartsAtHostRoot) {
  DosPathResolver resolver = Resolver("other");
  // The scratch tree's absolute host path, rewritten with backslashes, becomes a rooted DOS path.
  // It resolves only if the walk starts at "/", as it must when no drive holds the current
  // directory.
  std::string dos = Host("c/TAG/USERS.LST");
  for (char& ch : dos) {
    if (ch == '/') ch = '\\';
  }
  HostPath got = resolver.ResolveExisting(dos);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.path, Host("c/TAG/users.lst"));
  // From a directory on no drive, C:NAME starts at C's root.
  EXPECT_EQ(resolver.ResolveExisting("C:TAG\\USERS.LST").path, Host("c/TAG/users.lst"));
  EXPECT_EQ(resolver.ResolveExisting("C:HS.LOG").error, kFileNotFound);
  // ".." never climbs above the host root.
  EXPECT_EQ(resolver.ResolveExisting("\\..\\..\\" + dos.substr(1)).path, Host("c/TAG/users.lst"));
}

TEST_F(DosPathTest, RootedPathUsesDeepestDriveHoldingTheCurrentDirectory) {
  // The shared helper maps only C and D. Here W lies inside C and both hold the current directory,
  // so the longer root, c/WORK, must win.
  PosixDosOptions options;
  options.current_directory = Host("c/WORK/sub");
  options.drives['C'] = Host("c");
  options.drives['W'] = Host("c/WORK");
  DosPathResolver resolver(options);
  EXPECT_EQ(resolver.ResolveExisting("\\HS.LOG").path, Host("c/WORK/HS.LOG"));
  // The first ".." goes from sub to WORK, and the second is ignored because WORK is the root of
  // drive W.
  EXPECT_EQ(resolver.ResolveExisting("..\\..\\HS.LOG").path, Host("c/WORK/HS.LOG"));
  EXPECT_EQ(resolver.ResolveExisting("C:\\TAG\\USERS.LST").path, Host("c/TAG/users.lst"));
  // C:NAME from inside C goes from the current directory, and ".." may
  // climb to C's root, which lies above drive W.
  EXPECT_EQ(resolver.ResolveExisting("C:..\\..\\TAG\\USERS.LST").path, Host("c/TAG/users.lst"));
}

// Directories come back spelled as on disk, the new name as given. ResolveNew creates nothing,
// which is why NEW.ZIP in TAG can be free in two rows. A path ending in a separator or ".." leaves
// no new name and counts as taken.
TEST_F(DosPathTest, ResolvesNewNames) {
  static const Case kCases[] = {
      {"C:\\TAG\\NEW.ZIP", 0, "c/TAG/NEW.ZIP"},
      {"c:\\tag\\upload\\New.Zip", 0, "c/TAG/UPLOAD/New.Zip"},  // spelling kept
      {"new.txt", 0, "c/WORK/new.txt"},
      {"C:\\TAG\\users.lst", 5, nullptr},
      {"C:\\TAG\\USERS.LST", 5, nullptr},  // taken in another letter case
      {"C:\\TAG\\upload", 5, nullptr},     // a directory takes the name too
      {"C:\\TAG\\", 5, nullptr},
      {"C:\\TAG\\..", 5, nullptr},
      {"C:\\NODIR\\NEW", 3, nullptr},
      {"C:\\FILE.TXT\\NEW", 3, nullptr},
      {"E:\\NEW", 3, nullptr},
      {"", 2, nullptr},
      {"C:\\TAG \\NEW.ZIP ", 0, "c/TAG/NEW.ZIP"},
      {"C:\\TAG\\USERS.LST ", 5, nullptr},
  };
  DosPathResolver resolver = Resolver("c/WORK");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos_path);
    HostPath got = resolver.ResolveNew(c.dos_path);
    EXPECT_EQ(got.error, c.error);
    if (c.host != nullptr) {
      EXPECT_EQ(got.path, Host(c.host));
    }
  }
  // The directory exists and the name is free, so only the length check can give this error.
  EXPECT_EQ(resolver.ResolveNew("C:\\TAG\\" + std::string(256, 'X')).error, kPathNotFound);
}

// Blanks ahead of or inside a name stay, as does a final separator; text of blanks alone becomes
// empty.
TEST(DosNameTest, BlanksAtTheEndAreNoPartOfIt) {
  EXPECT_EQ(DosName("SYSOP.LOG  "), "SYSOP.LOG");
  EXPECT_EQ(DosName("C:\\UL\\ "), "C:\\UL\\");
  EXPECT_EQ(DosName(" A B "), " A B");
  EXPECT_EQ(DosName("   "), "");
}

TEST(DosNameTest, BareFileNames) {
  static const struct {
    // A view with an explicit length is needed for the row holding a NUL: as a C string it would
    // read as "A" and pass as a bare name. The byte 0x82 is negative where char is signed, so a
    // control character test must not mistake it for a value below 0x20.
    std::string_view name;
    bool bare;
  } kCases[] = {
      {"GAME.ZIP", true},   {"CAF\x82.ZIP", true},  {"A", true},
      {"", false},          {".", false},           {"..", false},
      {"A\\B", false},      {"A/B", false},         {"C:A", false},
      {"A\tB", false},      {"OLD\x7f.ZIP", false}, {std::string_view("A\0B", 3), false},
      {"GAME.ZIP ", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsBareFileName(c.name), c.bare) << c.name;
}

// The two functions part ways on "C:\HSUP": one inserts the separator, the other yields
// "C:\HSUPA.ZIP". After "C:" neither adds one, since "C:\A.ZIP" would name the root instead of the
// drive's current directory.
TEST(DosNameTest, NamesInDirectoriesAndAfterPrefixes) {
  static const struct {
    const char* dir;
    const char* in_directory;  // InDirectory(dir, "A.ZIP")
    const char* after_prefix;  // AfterPrefix(dir, "A.ZIP")
  } kCases[] = {
      {"C:\\HSUP\\", "C:\\HSUP\\A.ZIP", "C:\\HSUP\\A.ZIP"},
      {"C:\\HSUP", "C:\\HSUP\\A.ZIP", "C:\\HSUPA.ZIP"},
      {"c:/hsup/", "c:/hsup/A.ZIP", "c:/hsup/A.ZIP"},
      {"C:\\HSUP\\ ", "C:\\HSUP\\A.ZIP", "C:\\HSUP\\A.ZIP"},
      {"C:\\HSUP  ", "C:\\HSUP\\A.ZIP", "C:\\HSUPA.ZIP"},
      {"C:", "C:A.ZIP", "C:A.ZIP"},
      {"", "A.ZIP", "A.ZIP"},
      {"\\", "\\A.ZIP", "\\A.ZIP"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(InDirectory(c.dir, "A.ZIP"), c.in_directory);
    EXPECT_EQ(AfterPrefix(c.dir, "A.ZIP"), c.after_prefix);
    EXPECT_EQ(AfterPrefix(c.dir, "A.ZIP  "), c.after_prefix);
  }
}

// Directory equality compares reduced forms: "C:\\HSUP\\" with doubled separators becomes
// "C:\HSUP". The root keeps its separator, so "C:\" and "C:" stay apart. Text equality forgives
// nothing but blanks at the end.
TEST(DosNameTest, FormsOfOneDirectory) {
  static const struct {
    const char* a;
    const char* b;
    bool same_directory;
    bool same_text;
  } kCases[] = {
      {"C:\\HSUP\\", "C:\\HSUP\\", true, true},
      {"C:\\HSUP\\", "C:\\HSUP\\ ", true, true},
      {"C:\\HSUP\\", "C:\\HSUP", true, false},
      {"C:\\HSUP\\", "c:\\hsup\\", true, false},
      {"C:\\HSUP\\", "C:/HSUP/", true, false},
      {"C:\\HSUP\\", "C:\\\\HSUP\\\\", true, false},
      {"C:\\HS \\UP", "C:\\HS\\UP\\", true, false},
      {"C:\\HSUP\\", "C:\\HSUP2\\", false, false},
      {"C:\\", "C:", false, false},  // the root, and the drive's current directory
      {"\\", "", false, false},
      {"C:\\", "C:\\ ", true, true},
      {"", " ", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(SameDosDirectory(c.a, c.b), c.same_directory);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(SameDosDirectory(c.b, c.a), c.same_directory);
    EXPECT_EQ(SameDosText(c.a, c.b), c.same_text);
  }
}

// The path is cut after its last separator, so "C:\HSUPA.ZIP" lies in "C:\", not in HSUP. An empty
// name or ".." is refused even when the directory part matches.
TEST(DosNameTest, DirectlyInADirectory) {
  static const struct {
    const char* path;
    const char* dir;
    bool in;
  } kCases[] = {
      {"C:\\HSUP\\A.ZIP", "C:\\HSUP\\", true},
      {"C:\\HSUP\\A.ZIP", "C:\\HSUP", true},
      {"c:\\hsup\\A.ZIP", "C:\\HSUP\\ ", true},
      {"C:A.ZIP", "C:", true},
      {"A.ZIP", "", true},
      {"C:\\HSUP\\SUB\\A.ZIP", "C:\\HSUP\\", false},
      {"C:\\HSUPA.ZIP", "C:\\HSUP", false},
      {"C:\\HSUP\\", "C:\\HSUP\\", false},
      {"C:\\HSUP\\..", "C:\\HSUP\\", false},
      {"C:\\OTHER\\A.ZIP", "C:\\HSUP\\", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsDirectlyIn(c.path, c.dir), c.in) << c.path << " in " << c.dir;
  }
}

TEST(FoldedEqualTest, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(FoldedEqual("Game.Zip", "GAME.ZIP"));
  EXPECT_FALSE(FoldedEqual("GAME.ZIP", "GAME.ZI"));
  EXPECT_FALSE(FoldedEqual("\x84", "\x8e"));  // a-umlaut and A-umlaut in CP437
  // Folding by clearing bit 0x20 would make these two equal, so the fold has to check for the
  // letter range.
  EXPECT_FALSE(FoldedEqual("[", "{"));        // 0x5B and 0x7B differ by 32 too
}

// Purely lexical, so none of these paths need exist. "../../.." against "/a" removes "a" and then
// has nothing left to remove, giving "/". An absolute path ignores the base.
TEST(NormaliseHostPathTest, Cases) {
  static const struct {
    const char* path;
    const char* base;
    const char* want;
  } kCases[] = {
      {"/a/b/", "/x", "/a/b"},      {"b//c", "/a", "/a/b/c"}, {"../../..", "/a", "/"},
      {"./b/./c/..", "/a", "/a/b"}, {"", "/a/", "/a"},        {"/", "/a", "/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NormaliseHostPath(c.path, c.base), c.want);
  }
}

}  // namespace
}  // namespace tovra
