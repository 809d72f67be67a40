// The updater: version order, minisign signatures (keys made by the minisign CLI at test time),
// the feed and download against a loopback server, and the install swap in a temporary folder.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "base/text_utils.h"
#include "fixtures/test_server.h"
#include "shell/services/services.h"
#include "shell/services/updater_core.h"
#include "shell/services/support.h"
#include "support/bridge_harness.h"

namespace kestro::shell::services::update {
namespace {

namespace fs = std::filesystem;
using kestro::testing::MinisignKeys;
using kestro::testing::read_file;
using kestro::testing::run_ok;
using kestro::testing::TempDir;
using kestro::testing::TestServer;
using kestro::testing::write_file;

// Each row gives a remote version, the running one and whether the remote counts as newer. Numbers
// compare as numbers: 0.2.3 against 0.2.20 is 3 against 20, so it is older, although a text
// comparison would say the opposite.
TEST(UpdaterVersion, FollowsSemanticVersionPrecedence) {
  struct Case {
    const char* remote;
    const char* current;
    bool newer;
  };
  // The later rows cover the less obvious rules: a leading v is accepted, a pre-release ranks
  // below its release (0.2.20-rc.1 is not newer than 0.2.20), alpha.10 beats alpha.9 by number, a
  // word beats a number, a longer pre-release beats its own prefix, and build metadata after +
  // does not count.
  const Case cases[] = {
      {"0.2.21", "0.2.20", true},
      {"0.2.20", "0.2.20", false},
      {"0.2.3", "0.2.20", false},
      {"0.10.0", "0.9.9", true},
      {"1.0.0", "0.99.99", true},
      {"v0.3.0", "0.2.20", true},
      {"0.2.21-beta.1", "0.2.20", true},
      {"0.2.20-rc.1", "0.2.20", false},
      {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
      {"1.0.0-alpha", "1.0.0-alpha.1", false},
      {"0.2.20+build.7", "0.2.20", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.remote, c.current), c.newer) << c.remote << " vs " << c.current;
  // Too few or too many parts, a leading zero, a letter for a number and empty pre-release parts
  // must all fail to parse.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "latest"}) {
    EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
    // A bad version is an error here and not a quiet "not newer", so a broken feed cannot look
    // like an up-to-date program.
    EXPECT_THROW(is_newer(bad, "0.2.20"), UpdateError) << bad;
  }
}

// The members are initialised in the order they are declared, so dir has to stay first: keys and
// file build their paths from it.
class UpdaterSignature : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignKeys keys = MinisignKeys::generate(fs::path(dir.path()) / "k1");
  fs::path file = fs::path(dir.path()) / "pkg.tar.gz";
  // Writes 300003 bytes, the package that both tests sign. The distinct ending means the data is
  // not one repeated byte throughout.
  void SetUp() override { write_file(file, std::string(300000, 'p') + "end"); }
  static std::string b64(const std::string& s) { return base::base64_encode(s); }
};

TEST_F(UpdaterSignature, AcceptsThePackageThatTheKeySigned) {
  // Minisign has two signature kinds: the legacy one signs the file's bytes directly, the other
  // signs a hash of them. Both have to verify, and parse_signature has to tell them apart.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = keys.sign(file, legacy);
    const auto parsed = parse_signature(sig);
    EXPECT_EQ(parsed.prehashed, !legacy);
    // The feed and the build settings carry the files as Base64; the raw text works as well.
    EXPECT_NO_THROW(verify_file(file, parse_signature(b64(sig)), parse_public_key(b64(keys.pub_text()))));
    EXPECT_NO_THROW(verify_file(file, parsed, parse_public_key(keys.pub_text())));
  }
}

TEST_F(UpdaterSignature, RefusesTamperingAndOtherKeys) {
  fs::create_directories(fs::path(dir.path()) / "k2");
  const MinisignKeys other = MinisignKeys::generate(fs::path(dir.path()) / "k2");
  const std::string sig = keys.sign(file);
  // The right key is parsed once and used for the cases where only the package or the signature
  // text is wrong.
  const auto key = parse_public_key(keys.pub_text());

  // One byte changed in the package.
  std::string body = read_file(file);
  // Flips the lowest bit of one byte, so a 'p' (0x70) becomes a 'q' (0x71). The length stays the
  // same, which leaves the content as the only difference.
  body[1000] ^= 1;
  const fs::path tampered = fs::path(dir.path()) / "tampered.tar.gz";
  write_file(tampered, body);
  EXPECT_THROW(verify_file(tampered, parse_signature(sig), key), UpdateError);

  // The right package against another key (its id differs) and against another key that
  // pretends to have the signer's id.
  EXPECT_THROW(verify_file(file, parse_signature(sig), parse_public_key(other.pub_text())), UpdateError);
  // Takes the other key's material but gives it the signer's id. A comparison of ids alone would
  // let it through, so this case proves that the signature itself is checked against the key.
  auto impostor = parse_public_key(other.pub_text());
  impostor.key_id = key.key_id;
  EXPECT_THROW(verify_file(file, parse_signature(sig), impostor), UpdateError);

  // The trusted comment edited after signing.
  std::string edited = sig;
  // The trusted comment has a signature of its own in minisign, so a change of one digit must be
  // noticed even though the package is intact. The text must be present: if find returned npos,
  // replace would throw std::out_of_range and the test would fail there.
  edited.replace(edited.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_THROW(verify_file(file, parse_signature(edited), key), UpdateError);

  // Malformed texts.
  for (const std::string& bad : {std::string("garbage"), std::string(""), sig.substr(0, sig.size() / 2)}) {
    EXPECT_THROW(parse_signature(bad), UpdateError);
    EXPECT_THROW(parse_public_key(bad), UpdateError);
  }
}

// ------------------------------------------------------------------------------------------
// Feed, download and install

// The versions of the fixture's update: announced 0.2.21 while 0.2.20 runs.
const VersionCheck kNewer{"0.2.21", "0.2.20"};

// An installed application folder and a package of a newer one.
struct InstallFixture {
  // Must be declared before the paths, which are built from it. Its destructor removes both trees
  // and the packages at the end of a test.
  TempDir root;
  fs::path app = fs::path(root.path()) / "opt" / "kestro-uploader";
  fs::path pkg_src = fs::path(root.path()) / "pkgsrc";
  fs::path package = fs::path(root.path()) / "update.tar.gz";

  // Builds two separate trees: the installed copy under opt, and the sources of the package under
  // pkgsrc. Keeping the packages and keys out of opt matters, because siblings() expects to find
  // just the application folder there.
  InstallFixture() {
    fs::create_directories(app);
    write_file(app / "kestro-uploader", "old program");
    // Exists in the installed copy alone. It tells a real replacement (the file is gone) from a
    // merge of the new files into the old folder (it would survive).
    write_file(app / "old-only.txt", "old");
    fs::create_directories(pkg_src / "lib");
    write_file(pkg_src / "kestro-uploader", "#!/bin/sh\necho new\n");
    // write_file is followed by an explicit mode, because the swap test checks that the owner's
    // execute bit survives packing and unpacking.
    fs::permissions(pkg_src / "kestro-uploader", fs::perms::owner_all);
    write_file(pkg_src / "lib" / "data.bin", std::string(100000, 'd'));
    write_file(pkg_src / "VERSION", "0.2.21\n");
    // Packs the contents of pkg_src rather than the folder, so the program sits at the top level
    // of the archive. Tests that change pkg_src afterwards have to run tar again.
    run_ok({"tar", "-czf", package.string(), "-C", pkg_src.string(), "."});
  }
  // Names in the parent folder of the installed copy (leftovers would show here).
  std::vector<std::string> siblings() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(app.parent_path())) out.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make the comparison with
    // an expected list stable.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Called after each refused update. The program's text and the old file show that the copy was
  // not replaced, and the sibling list shows that no staging folder, backup or download stayed
  // behind.
  void expect_untouched() const {
    EXPECT_EQ(read_file(app / "kestro-uploader"), "old program");
    EXPECT_TRUE(fs::exists(app / "old-only.txt"));
    EXPECT_EQ(siblings(), std::vector<std::string>{"kestro-uploader"});
  }
  // The key and a signature of pkg as it is now, as the feed would offer them.
  PackageTrust trust(const fs::path& pkg) {
    // The key pair is made on the first call and kept, so later calls on one fixture sign with the
    // same key. The signature is made anew each time from the file on disk: call this after the
    // package has its final content, or the signature will not match.
    if (!signer) {
      fs::create_directories(fs::path(root.path()) / "signing");
      signer = MinisignKeys::generate(fs::path(root.path()) / "signing");
    }
    return {signer->pub_text(), signer->sign(pkg)};
  }
  // Empty until trust() first needs it, so a fixture that signs with other keys does not pay for a
  // pair of its own.
  std::optional<MinisignKeys> signer;
};

TEST(UpdaterInstall, SwapsTheUnpackedPackageInPlaceOfTheInstalledCopy) {
  InstallFixture f;
  install(f.package, f.app, "kestro-uploader", kNewer, f.trust(f.package));
  EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(f.app / "lib" / "data.bin").size(), 100000u);
  // The whole folder was swapped: a file that the new package lacks does not survive from the old
  // copy.
  EXPECT_FALSE(fs::exists(f.app / "old-only.txt"));
  // Without the execute bit the updated program could not be started.
  EXPECT_TRUE((fs::status(f.app / "kestro-uploader").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(f.siblings(), std::vector<std::string>{"kestro-uploader"});  // no staging or old copy left
}

TEST(UpdaterInstall, APackageInOneTopFolderIsAcceptedToo) {
  InstallFixture f;
  const fs::path nested = fs::path(f.root.path()) / "nested.tar.gz";
  // Moves the sources, so pkg_src no longer exists after this line. The name of the new folder
  // becomes the single top-level entry of the archive.
  fs::rename(f.pkg_src, fs::path(f.root.path()) / "kestro-uploader-0.2.21");
  run_ok({"tar", "-czf", nested.string(), "-C", f.root.path(), "kestro-uploader-0.2.21"});
  // The program and VERSION are one level deeper here, yet the installed result has to look the
  // same as with a flat package.
  install(nested, f.app, "kestro-uploader", kNewer, f.trust(nested));
  EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(f.siblings(), std::vector<std::string>{"kestro-uploader"});
}

TEST(UpdaterInstall, ABrokenPackageChangesNothing) {
  InstallFixture f;
  const fs::path junk = fs::path(f.root.path()) / "junk.tar.gz";
  write_file(junk, "not a tar file");
  // The junk is signed with the key that is passed in, so the signature holds and the refusal has
  // to come from the unpacking.
  EXPECT_THROW(install(junk, f.app, "kestro-uploader", kNewer, f.trust(junk)), UpdateError);
  f.expect_untouched();

  const fs::path other = fs::path(f.root.path()) / "other.tar.gz";
  // The second package is a valid archive with a good signature and VERSION 0.2.21. Only the
  // program is missing, which is why the exact message is compared below.
  fs::remove(f.pkg_src / "kestro-uploader");
  run_ok({"tar", "-czf", other.string(), "-C", f.pkg_src.string(), "."});
  try {
    install(other, f.app, "kestro-uploader", kNewer, f.trust(other));
    ADD_FAILURE() << "installed a package without the program";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "the update package does not contain kestro-uploader");
  }
  f.expect_untouched();
}

// A package signed long ago must not pass for a newer one: the version it carries is checked
// against the feed's and the running one.
TEST(UpdaterInstall, RefusesAPackageWhoseCarriedVersionIsNotTheAnnouncedNewerOne) {
  struct Case {
    const char* name;
    std::optional<std::string> carried;  // nullopt: no VERSION file
    VersionCheck versions;
    std::string error;  // empty: installs
  };
  // The two checks are visible in the messages. A carried 0.2.10 against an announced 0.2.21 is
  // reported as a mismatch, although it is older than 0.2.20 too, so the announced version is
  // compared first. A carried 0.2.19 that matches its announcement still fails, because 0.2.20 is
  // running. In the last two rows a trailing newline is ignored, and 0.3.0+7 equals v0.3.0 because
  // neither the v nor the metadata counts.
  const std::vector<Case> cases = {
      {"older package replayed",
       "0.2.10",
       {"0.2.21", "0.2.20"},
       "the update package carries version 0.2.10, not the announced 0.2.21"},
      {"the running version",
       "0.2.20",
       {"0.2.20", "0.2.20"},
       "the update package carries version 0.2.20, which is not newer than the running 0.2.20"},
      {"older than running though announced",
       "0.2.19",
       {"0.2.19", "0.2.20"},
       "the update package carries version 0.2.19, which is not newer than the running 0.2.20"},
      {"other than announced",
       "0.2.22",
       {"0.2.21", "0.2.20"},
       "the update package carries version 0.2.22, not the announced 0.2.21"},
      {"not a version", "latest", {"0.2.21", "0.2.20"}, "the update package carries an invalid version: latest"},
      {"no version", std::nullopt, {"0.2.21", "0.2.20"}, "the update package does not carry its version"},
      {"newer and announced", "0.2.21\n", {"0.2.21", "0.2.20"}, ""},
      {"announced with build metadata", "0.3.0+7", {"v0.3.0", "0.2.20"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, since a row that installs replaces the application folder.
    InstallFixture f;
    // The fixture's package already carries 0.2.21, so VERSION is removed, written again if the
    // row has one, and the package is rebuilt before it is signed.
    fs::remove(f.pkg_src / "VERSION");
    if (c.carried) write_file(f.pkg_src / "VERSION", *c.carried);
    run_ok({"tar", "-czf", f.package.string(), "-C", f.pkg_src.string(), "."});
    if (c.error.empty()) {
      EXPECT_NO_THROW(install(f.package, f.app, "kestro-uploader", c.versions, f.trust(f.package)));
      EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
      continue;
    }
    try {
      install(f.package, f.app, "kestro-uploader", c.versions, f.trust(f.package));
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    f.expect_untouched();
  }
}

// Packages written entry by entry with libarchive, so that any name, kind and mode can be made
// without privileges.
struct TarEntry {
  // The defaults describe an empty regular file with mode 0644, so a row states just what makes
  // its entry special.
  TarEntry(std::string n, mode_t t = AE_IFREG, mode_t p = 0644, std::string d = "", std::string l = "", uint64_t z = 0)
      : name(std::move(n)), type(t), perm(p), data(std::move(d)), link(std::move(l)), zeros(z) {}
  std::string name;
  mode_t type;
  mode_t perm;
  std::string data;
  std::string link;  // a link's target; for a hard link (type 0) the linked name
  uint64_t zeros;    // data made of this many zero bytes instead
};

// The ASSERT in here leaves this function only. The calling test goes on and then fails on the
// package that was not written.
void make_tgz(const fs::path& file, const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    // The archive claims that root owns each entry, whoever runs the test. This lets a test see
    // whether unpacking takes the owner from the archive.
    archive_entry_set_uid(en, 0);
    archive_entry_set_gid(en, 0);
    // In libarchive a hard link is not a file type but an entry with a link name set, so type 0
    // serves as the marker for it.
    if (e.type == 0) {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_hardlink(en, e.link.c_str());
    } else {
      archive_entry_set_filetype(en, e.type);
    }
    archive_entry_set_perm(en, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(en, e.link.c_str());
    // Device 1, 3 is /dev/null on Linux. Writing such an entry into an archive needs no
    // privileges, unlike making the node on disk.
    if (e.type == AE_IFCHR) archive_entry_set_rdev(en, makedev(1, 3));
    // The size goes into the header, so it has to be known before any data is written. Links,
    // folders and devices carry none, and zeros takes precedence over data.
    const uint64_t size = e.type == AE_IFREG ? (e.zeros ? e.zeros : e.data.size()) : 0;
    archive_entry_set_size(en, static_cast<la_int64_t>(size));
    archive_write_header(a, en);
    if (e.zeros) {
      const std::string block(1 << 20, '\0');
      // Writes the zeros in blocks of 1 MiB to avoid holding them all in memory, with the last
      // block cut to what remains. 64 MiB takes 64 rounds.
      for (uint64_t done = 0; done < e.zeros; done += block.size())
        archive_write_data(a, block.data(), std::min<uint64_t>(block.size(), e.zeros - done));
    } else if (size) {
      archive_write_data(a, e.data.data(), e.data.size());
    }
    archive_entry_free(en);
  }
  // Closing writes the end of the archive and flushes the gzip stream. Without it the file on disk
  // would be cut short.
  archive_write_close(a);
  archive_write_free(a);
}

TEST(UpdaterInstall, TakesOnlyFilesFoldersAndLinksThatStayInside) {
  // These two entries make a package that installs by itself, so in each refused case the extra
  // entry is the cause.
  const TarEntry program{"kestro-uploader", AE_IFREG, 0755, "#!/bin/sh\n"};
  const TarEntry version{"VERSION", AE_IFREG, 0644, "0.2.21"};
  struct Case {
    const char* name;
    std::vector<TarEntry> extra;
    std::string error_start;  // empty: installs
  };
  // Supplies a real absolute path in a folder that this test owns, outside the fixture used in the
  // loop. It has to live through the loop, because its folder is where a wrongly accepted absolute
  // name would land.
  InstallFixture probe;
  const std::string outside = fs::path(probe.root.path()) / "outside.txt";
  // Link targets are judged from the link's own folder: bin/data to ../lib/data ends at lib/data
  // inside the package and is fine, while lib/up to ../../.. climbs above it. The target d/../x
  // looks harmless as text, but d is itself a link to the package's top, so .. from there leads
  // outside. The link "here" is acceptable alone, but writing here/x through it is refused.
  const std::vector<Case> cases = {
      {"absolute name", {{outside, AE_IFREG, 0644, "x"}}, "the update package holds an unsafe name: "},
      {"climbing name", {{"../outside.txt", AE_IFREG, 0644, "x"}}, "the update package holds an unsafe name: "},
      {"climbing inside a name",
       {{"lib/../../outside.txt", AE_IFREG, 0644, "x"}},
       "the update package holds an unsafe name: "},
      {"link out",
       {{"lib", AE_IFDIR, 0755}, {"lib/up", AE_IFLNK, 0777, "", "../../.."}},
       "the update package holds a link that leaves it: "},
      {"absolute link",
       {{"passwd", AE_IFLNK, 0777, "", "/etc/passwd"}},
       "the update package holds a link that leaves it: "},
      {"link climbing after a step",
       {{"d", AE_IFLNK, 0777, "", "."}, {"e", AE_IFLNK, 0777, "", "d/../x"}},
       "the update package holds a link that leaves it: "},
      {"file through a link",
       {{"here", AE_IFLNK, 0777, "", "."}, {"here/x", AE_IFREG, 0644, "x"}},
       "failed to unpack the update: here/x"},
      {"device node", {{"null", AE_IFCHR, 0666}}, "the update package holds an entry of a kind not allowed: null"},
      {"fifo", {{"pipe", AE_IFIFO, 0644}}, "the update package holds an entry of a kind not allowed: pipe"},
      {"hard link",
       {{"other", 0, 0644, "", "kestro-uploader"}},
       "the update package holds an entry of a kind not allowed: other"},
      {"links that stay inside",
       {{"lib", AE_IFDIR, 0755},
        {"lib/data", AE_IFREG, 0644, "d"},
        {"bin", AE_IFDIR, 0755},
        {"bin/data", AE_IFLNK, 0777, "", "../lib/data"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    std::vector<TarEntry> entries{program, version};
    // The extras come last, so a bad entry is met after good ones were already unpacked. The
    // refusal therefore has to clean up a partly filled folder as well.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    make_tgz(f.package, entries);
    if (c.error_start.empty()) {
      ASSERT_NO_THROW(install(f.package, f.app, "kestro-uploader", kNewer, f.trust(f.package)));
      // Reads through the link, which shows that it still resolves after the folder was moved into
      // place.
      EXPECT_EQ(read_file(f.app / "bin" / "data"), "d");
      continue;
    }
    try {
      install(f.package, f.app, "kestro-uploader", kNewer, f.trust(f.package));
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      // rfind with position 0 can match only at the start, so this is a "starts with" test. The
      // rest of the message names the entry, which differs from case to case.
      EXPECT_EQ(std::string(e.what()).rfind(c.error_start, 0), 0u) << e.what();
    }
    f.expect_untouched();
    // Looks in both places where an escaped file could appear: this fixture's root and the path of
    // the absolute name.
    EXPECT_FALSE(fs::exists(fs::path(f.root.path()) / "outside.txt"));
    EXPECT_FALSE(fs::exists(outside));
  }
}

TEST(UpdaterInstall, StripsSetIdBitsAndStopsAPackageThatInflatesBeyondItsBound) {
  {
    InstallFixture f;
    // The modes carry set-user-id (04000), set-group-id (02000) and, on the folder, the sticky bit
    // (01000) as well. Unpacking has to keep the lower nine bits and drop these: 04755 becomes
    // 0755 and 03777 becomes 0777.
    make_tgz(f.package, {{"kestro-uploader", AE_IFREG, 04755, "#!/bin/sh\n"},
                         {"helper", AE_IFREG, 02755, "x"},
                         {"shared", AE_IFDIR, 03777},
                         {"VERSION", AE_IFREG, 0644, "0.2.21"}});
    install(f.package, f.app, "kestro-uploader", kNewer, f.trust(f.package));
    struct stat st {};
    ASSERT_EQ(::stat((f.app / "kestro-uploader").c_str(), &st), 0);
    // The mask 07777 includes the special bits, so one that was left would make the comparison
    // fail. A mask of 0777 would hide it.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((f.app / "helper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((f.app / "shared").c_str(), &st), 0);
    // The full 0777 is expected, so the process's umask must not narrow the mode either.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    // make_tgz wrote uid 0 for this folder, but the unpacked one belongs to the user who runs the
    // update.
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  {
    // 64 MiB of zeros packs into a few KiB: far past the bound of its packed size.
    InstallFixture f;
    make_tgz(f.package, {{"kestro-uploader", AE_IFREG, 0755, "#!/bin/sh\n"},
                         {"VERSION", AE_IFREG, 0644, "0.2.21"},
                         {"big.bin", AE_IFREG, 0644, "", "", 64ull << 20}});
    // A precondition of this case: if the package did not shrink below 1 MiB, its allowance might
    // be large enough and the refusal would prove nothing.
    ASSERT_LT(fs::file_size(f.package), 1u << 20);
    try {
      install(f.package, f.app, "kestro-uploader", kNewer, f.trust(f.package));
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.what(), "the update package unpacks to more than allowed");
    }
    f.expect_untouched();
  }
  {
    // The bound itself: unpacking stops once it is passed.
    InstallFixture f;
    const fs::path dest = fs::path(f.root.path()) / "dest";
    fs::create_directories(dest);
    // Two files of 1000 bytes each make 2000 bytes of content. A bound of 2000 is accepted, so it
    // is inclusive, and 1999 is refused. unpack_package is called directly here, without signature
    // or version checks.
    make_tgz(f.package, {{"a", AE_IFREG, 0644, std::string(1000, 'a')}, {"b", AE_IFREG, 0644, std::string(1000, 'b')}});
    EXPECT_NO_THROW(unpack_package(f.package, dest, 2000));
    // The second run gets an empty folder again, so files left from the first one cannot be what
    // makes it fail.
    fs::remove_all(dest);
    fs::create_directories(dest);
    EXPECT_THROW(unpack_package(f.package, dest, 1999), UpdateError);
  }
}

class UpdaterFeed : public ::testing::Test {
 protected:
  InstallFixture f;
  TestServer server;
  // Needs f to be declared before it. The key files go to the root folder and not beside the
  // application, where siblings() would report them.
  MinisignKeys keys = MinisignKeys::generate(f.root.path());
  UpdaterConfig cfg;

  // Each test starts with the fixture's key and 0.2.20 as the running version. Tests that need a
  // wrong key replace cfg.pubkey afterwards.
  void SetUp() override {
    cfg.endpoints = {server.url("/uploader-updates/latest.json")};
    cfg.pubkey = read_file(keys.pub);
    cfg.current_version = "0.2.20";
  }
  // Scripts the feed and the package at the address that the feed names. The signature and the
  // body are passed separately, so a test can publish a pair that does not match. The Windows
  // entry is there to show that the entry for this platform is picked.
  void publish(const std::string& version, const std::string& signature, const std::string& pkg_body) {
    json feed = {{"version", version},
                 {"notes", "Correções"},
                 {"pub_date", "2026-01-02T03:04:05Z"},
                 {"platforms",
                  {{"linux-x86_64", {{"signature", signature}, {"url", server.url("/pkg/update.tar.gz")}}},
                   {"windows-x86_64", {{"signature", "x"}, {"url", server.url("/pkg/setup.exe")}}}}}};
    server.script("/uploader-updates/latest.json", {kestro::testing::Reply::ok(feed.dump(), "application/json")});
    server.script("/pkg/update.tar.gz", {kestro::testing::Reply::ok(pkg_body)});
  }
  struct Events {
    // UINT64_MAX stands for "never called", which keeps a download that reports a length of 0
    // distinguishable from one that reports nothing.
    uint64_t started = UINT64_MAX, progressed = 0;
    int finished = 0;
    DownloadEvents sink() {
      // The callbacks hold a pointer to this object, so it has to outlive the download that uses
      // them. Progress arrives as the size of each piece, hence the sum.
      return {[this](uint64_t n) { started = n; }, [this](uint64_t n) { progressed += n; }, [this] { ++finished; }};
    }
  };
  // Downloads land beside the installed copy, the folder that siblings() lists, so
  // expect_untouched() also notices a download that was not removed.
  fs::path work() const { return f.app.parent_path(); }
};

TEST_F(UpdaterFeed, ANewerSignedPackageDownloadsVerifiesAndInstalls) {
  const std::string sig = keys.sign(f.package);
  publish("0.2.21", sig, read_file(f.package));
  // check() reads the feed and gives the update's description, which download() then needs for the
  // address and signature.
  auto info = check(cfg);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version, "0.2.21");
  EXPECT_EQ(info->current_version, "0.2.20");
  EXPECT_EQ(info->body, "Correções");
  EXPECT_EQ(info->date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(info->url, server.url("/pkg/update.tar.gz"));

  Events ev;
  const fs::path file = download(cfg, *info, work(), ev.sink());
  const uint64_t size = fs::file_size(f.package);
  // The length announced at the start and the sum of the pieces both have to equal the package's
  // size, and the end is reported exactly once.
  EXPECT_EQ(ev.started, size);
  EXPECT_EQ(ev.progressed, size);
  EXPECT_EQ(ev.finished, 1);
  // The key and signature are passed again, because install() does its own verification and does
  // not rely on the one made by download().
  install(file, f.app, "kestro-uploader", kNewer, {cfg.pubkey, sig});
  EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
}

// The downloaded package waits on disk until the user installs it: install checks it again and
// unpacks only what it checked.
TEST_F(UpdaterFeed, APackageSwappedAfterItsDownloadIsNotInstalled) {
  const std::string sig = keys.sign(f.package);
  publish("0.2.21", sig, read_file(f.package));
  // Another package of the same version, which installs when its own signature is given.
  const fs::path evil_src = fs::path(f.root.path()) / "evilsrc";
  fs::create_directories(evil_src);
  // The version matches the announcement, so the version check would let this package through.
  // Only the signature stands against it.
  write_file(evil_src / "kestro-uploader", "#!/bin/sh\necho swapped\n");
  write_file(evil_src / "VERSION", "0.2.21\n");
  const fs::path evil = fs::path(f.root.path()) / "evil.tar.gz";
  run_ok({"tar", "-czf", evil.string(), "-C", evil_src.string(), "."});
  const fs::path good_copy = fs::path(f.root.path()) / "good-copy.tar.gz";
  // Holds the right bytes. In the link case the content would verify, so the refusal there is
  // about the path being a link, which its different message confirms.
  fs::copy_file(f.package, good_copy);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> swap;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"rewritten in place", [&](const fs::path& p) { write_file(p, read_file(evil)); },
       "signature verification failed"},
      {"replaced by another file",
       [&](const fs::path& p) {
         // Copying under another name and renaming puts a new file at the path, while the case
         // before it rewrites the same file. A check tied to the path alone or to the open file
         // alone would meet different situations in the two.
         fs::copy_file(evil, p.string() + ".new");
         fs::rename(p.string() + ".new", p);
       },
       "signature verification failed"},
      {"replaced by a link",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(good_copy, p);
       },
       "unable to read the update package"},
  };
  auto info = check(cfg);
  ASSERT_TRUE(info.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Events ev;
    // Each case downloads afresh, and so does the final install. That makes four requests after
    // one publish, so the scripted reply has to serve them all.
    const fs::path file = download(cfg, *info, work(), ev.sink());
    c.swap(file);
    try {
      install(file, f.app, "kestro-uploader", kNewer, {cfg.pubkey, sig});
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // Must come before expect_untouched(), which accepts nothing but the application folder here.
    // For the link case it removes the link and leaves good_copy alone.
    fs::remove(file);
    f.expect_untouched();
  }
  // The package as downloaded still installs.
  Events ev;
  // Shows that the refusals above came from the swaps: the same feed, key and signature install
  // when the file is left alone.
  install(download(cfg, *info, work(), ev.sink()), f.app, "kestro-uploader", kNewer, {cfg.pubkey, sig});
  EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
}

TEST_F(UpdaterFeed, NoUpdateWhenTheFeedIsNotNewer) {
  // Equal, older, and a pre-release of the running version. The signature and package are dummy
  // texts, so the test also shows that check() does not reject the feed over them when there is
  // nothing to offer.
  for (const char* v : {"0.2.20", "0.2.19", "0.2.20-rc.1"}) {
    publish(v, "sig", "pkg");
    EXPECT_FALSE(check(cfg).has_value()) << v;
  }
}

TEST_F(UpdaterFeed, FeedFailuresAreErrors) {
  // A server error, text that is not JSON, and a valid feed without a usable entry. Each must
  // throw, because an empty result would tell the user that the program is up to date.
  server.script("/uploader-updates/latest.json", {kestro::testing::Reply::status_only(500)});
  EXPECT_THROW(check(cfg), UpdateError);
  server.script("/uploader-updates/latest.json", {kestro::testing::Reply::ok("{not json", "application/json")});
  EXPECT_THROW(check(cfg), UpdateError);
  // 0.3.0 is newer than 0.2.20, so this cannot pass as "no update".
  server.script("/uploader-updates/latest.json",
                {kestro::testing::Reply::ok(R"({"version":"0.3.0","platforms":{}})", "application/json")});
  EXPECT_THROW(check(cfg), UpdateError);  // nothing for this platform
}

TEST_F(UpdaterFeed, ATamperedPackageOrAWrongKeyIsRefusedAndNothingChanges) {
  const std::string sig = keys.sign(f.package);
  std::string body = read_file(f.package);
  std::string tampered = body;
  // Flips one bit in the middle of the compressed data and keeps the length, so a comparison of
  // sizes would not notice.
  tampered[tampered.size() / 2] ^= 0x20;

  struct Case {
    const char* name;
    std::string pkg;
    std::string pubkey;
  };
  fs::create_directories(fs::path(f.root.path()) / "k2");
  const MinisignKeys other = MinisignKeys::generate(fs::path(f.root.path()) / "k2");
  const std::vector<Case> cases = {
      {"tampered package", tampered, read_file(keys.pub)},
      {"wrong key", body, read_file(other.pub)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The signature is the same in both rows and belongs to the untouched package. The first row
    // breaks the package, the second one the key.
    publish("0.2.21", sig, c.pkg);
    cfg.pubkey = c.pubkey;
    // Succeeds even with the wrong key or package, since the feed alone is read at this point. The
    // refusal is download()'s job.
    auto info = check(cfg);
    ASSERT_TRUE(info.has_value());
    Events ev;
    EXPECT_THROW(download(cfg, *info, work(), ev.sink()), UpdateError);
    f.expect_untouched();  // the refused download left no file beside the installed copy
  }
}

TEST_F(UpdaterFeed, ADownloadThatFailsLeavesNoFile) {
  publish("0.2.21", keys.sign(f.package), "");
  // Replaces the package reply that publish() has just set, so the order of these two lines
  // matters. The feed stays valid and check() succeeds.
  server.script("/pkg/update.tar.gz", {kestro::testing::Reply::status_only(404)});
  auto info = check(cfg);
  ASSERT_TRUE(info.has_value());
  Events ev;
  try {
    download(cfg, *info, work(), ev.sink());
    ADD_FAILURE() << "no error";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "download request failed with status: 404");
  }
  f.expect_untouched();
}

// The page names the update by its rid and gets the download's events on its channel; a call
// missing either is refused before anything is fetched.
TEST(UpdaterService, RefusesCallsWithoutAnUpdateOrAChannel) {
  const Service s = services::updater();
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // A missing key, a number outside u32, a string where a number is expected and a channel without
  // its prefix each have their own message. The rid 1 has the right type, so in the two rows that
  // pass it the complaint is about the channel.
  for (const Case& c : std::vector<Case>{
           {"install", json::object(),
            "invalid args `rid` for command `install`: command install missing required key rid"},
           {"install",
            {{"rid", -1}},
            "invalid args `rid` for command `install`: invalid value: integer `-1`, expected u32"},
           {"download",
            {{"rid", 1}},
            "invalid args `onEvent` for command `download`: command download missing required key onEvent"},
           {"download_and_install",
            {{"rid", 1}, {"onEvent", "7"}},
            "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format"},  // as a command's
           {"download",
            {{"rid", "1"}, {"onEvent", "__CHANNEL__:7"}},
            "invalid args `rid` for command `download`: invalid type: string \"1\", expected u32"},
       }) {
    // error() is empty for a call that succeeds, so a call that was wrongly accepted fails this
    // comparison too.
    EXPECT_EQ(kestro::testing::call_service(s, c.command, c.args).error(), c.error)
        << c.command << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace kestro::shell::services::update
