// Asset-path authorisation, printer hot-folder files and text files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/modules.h"
#include "shell/asset_scope.h"
#include "files/local_files.h"
#include "ipc/body_store.h"
#include "fixtures.h"
#include "support/bridge_harness.h"

namespace kestro::files {
namespace {

using kestro::files::testing::read_bytes;
using kestro::files::testing::write_bytes;
using kestro::files::testing::write_sparse;
using kestro::testing::call;
using kestro::testing::TempDir;

// Built on the first call and kept for the whole run, so the tests of this file share one table
// and register the commands once.
const ipc::CommandTable& table() {
  static const ipc::CommandTable t = kestro::testing::table_with(register_commands);
  return t;
}

// Resolves links and dot segments with realpath. A path that cannot be resolved, such as one that
// does not exist, comes back as given, so allowed() can still ask about it.
std::string canonical(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// The asset scope is one object for the whole process. Clearing it before and after each test
// keeps a grant made in one test from satisfying, or spoiling, a check in the next.
class FilesAssetPaths : public ::testing::Test {
 protected:
  void SetUp() override { shell::AssetScope::global().clear(); }
  void TearDown() override { shell::AssetScope::global().clear(); }
  // The question is put for the resolved path, so for a link it is about the file the link leads
  // to, not the link's own name.
  bool allowed(const std::string& p) { return shell::AssetScope::global().is_allowed(canonical(p)); }
};

// The cap is on the length of the list: 5001 paths are refused as a whole and 5000 pass. Every
// file really exists, so the count is the sole reason for the refusal.
TEST_F(FilesAssetPaths, CapOfFiveThousandPaths) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 5001; ++i) {
    paths.push_back(dir / ("f" + std::to_string(i) + ".jpg"));
    // The unnamed stream creates an empty file and closes it at the end of the statement, so
    // thousands of descriptors do not pile up.
    std::ofstream(paths.back());
  }
  auto r = call(table(), "authorize_asset_paths", {{"paths", paths}});
  EXPECT_EQ(r.error(), "Muitos arquivos para autorizar de uma vez.");
  // Even the first path stays closed: the count is checked before anything is granted.
  EXPECT_FALSE(allowed(paths[0]));
  // Removes f5000.jpg, which leaves exactly 5000 entries, f0 to f4999.
  paths.pop_back();
  r = call(table(), "authorize_asset_paths", {{"paths", paths}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_TRUE(allowed(paths.front()));
  EXPECT_TRUE(allowed(paths.back()));
  // This file exists beside the granted ones but was not in the second list, so a grant covers the
  // named file and not its folder.
  EXPECT_FALSE(allowed(dir / "f5000.jpg"));
  EXPECT_TRUE(call(table(), "authorize_asset_paths", {{"paths", json::array()}}).value.is_null());
}

// Paths are granted one by one in list order. A bad entry ends the command with an error, but the
// grants made before it stay.
TEST_F(FilesAssetPaths, StopsAtTheFirstPathThatIsNotAFile) {
  TempDir dir;
  std::ofstream(dir / "a.jpg");
  std::ofstream(dir / "b.jpg");
  ::mkdir((dir / "pasta").c_str(), 0755);
  ASSERT_EQ(0, ::symlink((dir / "b.jpg").c_str(), (dir / "link.jpg").c_str()));
  // The middle entry is in turn a folder, a missing file and an empty string. All three give the
  // same message.
  for (auto middle : {dir / "pasta", dir / "nada.jpg", std::string()}) {
    // The first path is granted in each round, so without this the checks would see grants left by
    // the round before.
    shell::AssetScope::global().clear();
    auto r = call(table(), "authorize_asset_paths", {{"paths", {dir / "a.jpg", middle, dir / "b.jpg"}}});
    EXPECT_EQ(r.error(), "Arquivo local não encontrado.") << middle;
    EXPECT_TRUE(allowed(dir / "a.jpg"));
    EXPECT_FALSE(allowed(dir / "b.jpg"));
    // No such file exists, so canonical() passes the name through unchanged. It shows that a
    // refused folder opens nothing beneath it.
    EXPECT_FALSE(allowed(dir / "pasta/x.jpg"));
  }
  // A link to a file is followed.
  EXPECT_TRUE(call(table(), "authorize_asset_paths", {{"paths", {dir / "link.jpg"}}}).ok);
}

// The kernel's views of processes and devices are never granted, by their names or through a
// link that leads there (/proc/self/mem is a regular file to stat).
TEST_F(FilesAssetPaths, RefusesTheSystemsViewsOfProcessesAndDevices) {
  TempDir dir;
  ASSERT_EQ(0, ::symlink("/proc/self/mem", (dir / "mem.jpg").c_str()));
  ASSERT_EQ(0, ::symlink("/proc/self", (dir / "eu").c_str()));
  // The last two entries get there through links: mem.jpg is itself a link, while in eu/status the
  // link is a folder in the middle of the path.
  const std::vector<std::string> refused = {"/proc/self/mem", "/proc/self/environ",
                                            "/proc/cpuinfo",  "/sys/kernel/mm/transparent_hugepage/enabled",
                                            dir / "mem.jpg",  dir / "eu/status"};
  for (const auto& path : refused) {
    struct stat st {};
    // stat follows links, so this looks at the target. Entries that are missing or not regular
    // files are skipped because they would get the other message, the one for a file not found.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // not on this machine
    SCOPED_TRACE(path);
    shell::AssetScope::global().clear();
    EXPECT_EQ(call(table(), "authorize_asset_paths", {{"paths", {path}}}).error(),
              "Arquivo do sistema não pode ser autorizado.");
    // /proc/self is a link to the folder of the running process, so canonical() turns the path
    // into its numbered form before asking.
    EXPECT_FALSE(allowed(path));
  }
  // A device is no regular file: refused as before.
  EXPECT_EQ(call(table(), "authorize_asset_paths", {{"paths", {"/dev/null"}}}).error(),
            "Arquivo local não encontrado.");
}

// ----------------------------------------------------------------------------------------

json print(const std::string& dir, const std::string& name, const std::string& data) {
  // Folds both outcomes into one JSON value, the written path or "ERRO: " plus the message, so
  // that the case tables can compare a single result.
  auto r = call(table(), "save_print_file", {{"dir", dir}, {"filename", name}, {"dataBase64", data}});
  return r.ok ? r.value : json("ERRO: " + r.error());
}

TEST(FilesPrintFile, FileNames) {
  TempDir dir;
  // Both kinds of slash become "_", so a/b\c.jpg is written as a_b_c.jpg. A name made only of
  // blanks, the no-break space (C2 A0) included, falls back to impressao.jpg, but a leading space
  // in a real name is kept.
  struct Case {
    std::string filename, written;
  } cases[] = {
      {"foto.jpg", "foto.jpg"}, {"a/b\\c.jpg", "a_b_c.jpg"},    {"", "impressao.jpg"},
      {"   ", "impressao.jpg"}, {"\t\n", "impressao.jpg"},      {" foto.jpg", " foto.jpg"},
      {"..", "ERRO"},           {"convite.pdf", "convite.pdf"}, {"\xC2\xA0", "impressao.jpg"},
  };
  for (const auto& c : cases) {
    const json r = print(dir.path(), c.filename, "aGVsbG8=");
    if (c.written == "ERRO") {
      // ".." holds no slash to replace and names a folder, so it is the write that fails.
      // rfind(text, 0) == 0 means "starts with"; the system's own text after the prefix is left
      // unchecked.
      EXPECT_EQ(r.get<std::string>().rfind("ERRO: Não foi possível gravar na pasta da impressora: ", 0), 0u) << r;
      continue;
    }
    EXPECT_EQ(r, dir / c.written) << c.filename;
    EXPECT_EQ(read_bytes(dir / c.written), "hello") << c.filename;
  }
  // The folder keeps a trailing slash as given.
  EXPECT_EQ(print(dir.path() + "/", "x.jpg", ""), dir / "x.jpg");
}

TEST(FilesPrintFile, ReplacesAnExistingFile) {
  TempDir dir;
  // The old file is much longer than the new one, so any byte left over from it would show in the
  // comparison below.
  write_bytes(dir / "foto.jpg", std::string(1000, 'z'));
  EXPECT_EQ(print(dir.path(), "foto.jpg", "AAEC"), dir / "foto.jpg");
  // The length is given because the first byte is NUL, which would otherwise end the string at
  // once and make it empty.
  EXPECT_EQ(read_bytes(dir / "foto.jpg"), std::string("\x00\x01\x02", 3));
}

TEST(FilesPrintFile, StrictBase64) {
  TempDir dir;
  // Blanks are dropped at the two ends but refused inside. Padding must be exact, and the unused
  // low bits must be zero: "bG8=" ends in 8 (111100), whose last two bits are 0, while "bG9=" ends
  // in 9 (111101) and is refused. The "-" of the URL alphabet is refused too, and empty data gives
  // an empty file.
  struct Case {
    std::string data;
    std::string bytes;  // "!" = refused
  } cases[] = {
      {"aGVsbG8=", "hello"},
      {"  aGVsbG8=\r\n", "hello"},
      {"\n\taGk=\n", "hi"},
      {"", ""},
      {"aGVsbG8", "!"},
      {"aGVs\nbG8=", "!"},
      {"aGVsbG8==", "!"},
      {"aGVsbG9=", "!"},
      {"aGk-", "!"},
      {"a===", "!"},
      {"aGk=aGk=", "!"},
      {"aG k=", "!"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    const json r = print(dir.path(), "b.bin", c.data);
    if (c.bytes == "!") {
      const std::string e = r.get<std::string>();
      EXPECT_EQ(e.rfind("ERRO: Imagem inválida: ", 0), 0u) << c.data << " -> " << e;
      // Some reason must follow the prefix, whatever its wording.
      EXPECT_GT(e.size(), std::string("ERRO: Imagem inválida: ").size()) << c.data;
    } else {
      EXPECT_EQ(r, dir / "b.bin") << c.data;
      EXPECT_EQ(read_bytes(dir / "b.bin"), c.bytes) << c.data;
    }
  }
}

TEST(FilesPrintFile, MissingFolderIsReportedAfterTheData) {
  TempDir dir;
  // A regular file given as the folder must get the same message as a missing folder.
  write_bytes(dir / "arquivo", "x");
  struct Case {
    std::string dir, data, message;
  } cases[] = {
      {dir / "nada", "aGk=", "A pasta da impressora não existe: " + (dir / "nada") + ". Configure-a novamente."},
      {"", "aGk=", "A pasta da impressora não existe: . Configure-a novamente."},
      {dir / "arquivo", "aGk=", "A pasta da impressora não existe: " + (dir / "arquivo") + ". Configure-a novamente."},
  };
  for (const auto& c : cases) EXPECT_EQ(print(c.dir, "a.jpg", c.data), "ERRO: " + c.message);
  // Invalid data is reported first, even when the folder is missing.
  EXPECT_EQ(print(dir / "nada", "a.jpg", "@@@@").get<std::string>().rfind("ERRO: Imagem inválida: ", 0), 0u);
}

// The name is free of slashes and the folder exists, so the failure comes from opening the target
// itself, and the errno text and number are passed on.
TEST(FilesPrintFile, WriteFailureCarriesTheSystemText) {
  TempDir dir;
  ::mkdir((dir / "foto.jpg").c_str(), 0755);  // the target name is taken by a folder
  EXPECT_EQ(print(dir.path(), "foto.jpg", "aGk="),
            "ERRO: Não foi possível gravar na pasta da impressora: Is a directory (os error 21)");
}

// ----------------------------------------------------------------------------------------

TEST(FilesPrintFile, BytesPostedByTheWindow) {
  TempDir dir;
  auto& store = ipc::BodyStore::global();
  // The two windows differ in label. The handles below are opened for "main", so a call from
  // "convite" must not reach them.
  const auto main = std::make_shared<kestro::testing::FakeWindow>("main");
  const auto other = std::make_shared<kestro::testing::FakeWindow>("convite");
  // a PDF-like body of more than one copy buffer, with NUL and high bytes
  std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  // Adds bytes up to 1,572,864 (1.5 MiB). As 131 is odd, each run of 256 steps takes every byte
  // value, and i >> 8 moves the next run on by one, so swapped neighbouring blocks would show.
  for (int i = 0; pdf.size() < (3u << 20) / 2; ++i) pdf += static_cast<char>(i * 131 + (i >> 8));
  // Declares the full size first and then delivers all of it in one append, which makes the body
  // complete. The handle returned belongs to "main".
  const auto posted = [&](const std::string& bytes) {
    const std::string h = store.open("main", bytes.size());
    store.append(h, "main", bytes.data(), bytes.size());
    return h;
  };
  const auto save = [&](const std::string& d, const std::string& h, std::shared_ptr<kestro::testing::FakeWindow> w) {
    return call(table(), "save_print_file", {{"dir", d}, {"filename", "convites.pdf"}, {"dataHandle", h}}, w);
  };

  const std::string h = posted(pdf);
  // another window's call cannot use it; a missing folder is named and the bytes stay for the next try
  EXPECT_EQ(save(dir.path(), h, other).error(), kBodyLost);
  // Reusing h after two failed calls is the point: only the successful save further down uses it
  // up.
  EXPECT_EQ(save(dir / "nao-existe", h, main).error(),
            "A pasta da impressora não existe: " + (dir / "nao-existe") + ". Configure-a novamente.");
  const auto r = save(dir.path(), h, main);
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, dir / "convites.pdf");
  EXPECT_EQ(read_bytes(dir / "convites.pdf"), pdf);
  // taken once
  EXPECT_EQ(save(dir.path(), h, main).error(), kBodyLost);

  // bytes that never arrived whole are not written, and an existing file keeps its bytes
  const std::string partial = store.open("main", 10);
  // Five bytes of the ten declared, so the body stays incomplete.
  store.append(partial, "main", "12345", 5);
  EXPECT_EQ(save(dir.path(), partial, main).error(), kBodyLost);
  EXPECT_EQ(read_bytes(dir / "convites.pdf"), pdf);
  // The refused call did not consume the handle, and the store outlives this test, so the body is
  // dropped by hand.
  store.drop(partial, "main");

  // the bytes come one way only
  const std::string both = posted("x");
  // Neither source and both sources at once get the same refusal. The handle is valid in the
  // second case, so it is the combination that is refused.
  for (const json& args :
       {json{{"dir", dir.path()}, {"filename", "a.pdf"}},
        json{{"dir", dir.path()}, {"filename", "a.pdf"}, {"dataBase64", "eA=="}, {"dataHandle", both}}})
    EXPECT_EQ(call(table(), "save_print_file", args, main).error(),
              "command save_print_file takes either dataBase64 or dataHandle");
  store.drop(both, "main");
}

TEST(FilesTextFile, SaveWritesExactBytes) {
  TempDir dir;
  // The BOM literal is split because the "c" of "com" is a hex digit and would be read as part of
  // \xBF. The last case gives its length, 3 + 1 + 4 = 8, to keep the NUL.
  struct Case {
    std::string content;
  } cases[] = {{""},
               {"a;b\r\nç;ã\n"},
               {"\xEF\xBB\xBF"
                "com BOM"},
               {std::string("nul\0meio", 8)}};
  for (const auto& c : cases) {
    write_bytes(dir / "saida.csv", std::string(5000, 'q'));  // truncated, not appended to
    auto r = call(table(), "save_text_file", {{"destPath", dir / "saida.csv"}, {"content", c.content}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_TRUE(r.value.is_null());
    EXPECT_EQ(read_bytes(dir / "saida.csv"), c.content);
  }
  // The parent folder is not created on the way; its absence is reported.
  auto r = call(table(), "save_text_file", {{"destPath", dir / "nada/saida.csv"}, {"content", "x"}});
  EXPECT_EQ(r.error(), "Não foi possível salvar o arquivo: No such file or directory (os error 2)");
  r = call(table(), "save_text_file", {{"destPath", dir.path()}, {"content", "x"}});
  EXPECT_EQ(r.error(), "Não foi possível salvar o arquivo: Is a directory (os error 21)");
}

TEST(FilesTextFile, ReadLimitsAndUtf8) {
  TempDir dir;
  // 4 MiB. The limit is inclusive: limite.txt has exactly this size and is read, while acima.txt
  // is one byte longer and is refused.
  constexpr uint64_t kLimit = 4194304;
  write_sparse(dir / "limite.txt", kLimit);  // NUL bytes are valid UTF-8
  write_sparse(dir / "acima.txt", kLimit + 1);
  // E7 opens a three-byte UTF-8 sequence, but E3 is not a continuation byte.
  write_bytes(dir / "latin1.txt", "a\xE7\xE3o");
  write_bytes(dir / "bom.json", "\xEF\xBB\xBF{}");
  write_bytes(dir / "meio.txt", "\xC3");               // a sequence cut short
  write_bytes(dir / "surrogate.txt", "\xED\xA0\x80");  // UTF-16 surrogate
  // C0 AF spells "/" in two bytes where one is enough, which UTF-8 forbids.
  write_bytes(dir / "overlong.txt", "\xC0\xAF");
  write_bytes(dir / "ok.txt", "ação ✓ 😀");
  ::mkdir((dir / "pasta").c_str(), 0755);
  // The trailing space matters: the loop below takes it as a sign that a reason must follow.
  const std::string invalid = "Não foi possível ler o arquivo: ";
  struct Case {
    std::string name;
    std::string text;   // expected text when ok
    std::string error;  // expected error prefix otherwise
  } cases[] = {
      {"acima.txt", "", "Arquivo muito grande para ser um preset."},
      {"latin1.txt", "", invalid},
      {"meio.txt", "", invalid},
      {"surrogate.txt", "", invalid},
      {"overlong.txt", "", invalid},
      {"bom.json", "\xEF\xBB\xBF{}", ""},
      {"ok.txt", "ação ✓ 😀", ""},
      {"pasta", "", "Não foi possível ler o arquivo: Is a directory (os error 21)"},
      {"nada.txt", "", "Não foi possível abrir o arquivo: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = call(table(), "read_text_file", {{"path", dir / c.name}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
      EXPECT_EQ(r.value.get<std::string>(), c.text) << c.name;
    } else {
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.name << ": " << r.error();
      // A prefix ending in a space must be followed by more text. For the complete messages this
      // only asks for a non-empty error.
      EXPECT_GT(r.error().size(), c.error.back() == ' ' ? c.error.size() : 0) << c.name;
    }
  }
  auto r = call(table(), "read_text_file", {{"path", dir / "limite.txt"}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.get<std::string>().size(), kLimit);
}

// /dev/zero has no end, so a read up to end of file would not return. The message shows that the
// kind of file decided, not its size.
TEST(FilesTextFile, EndlessDeviceIsRefusedWithoutReading) {
  auto r = call(table(), "read_text_file", {{"path", "/dev/zero"}});
  EXPECT_EQ(r.error(), "Não foi possível ler o arquivo: not a regular file");
}

}  // namespace
}  // namespace kestro::files
