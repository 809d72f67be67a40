// Work folders left by jobs that ended without their clean-up, or by a process that died, go at
// the start-up tidy-up; folders of jobs still running, in this process or another, stay.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "lumivardatv/work_folder.h"
#include "lumivardatv/work_lock.h"
#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::lumivardatv {
void register_commands(ipc::CommandTable&);
namespace {

namespace fs = std::filesystem;

class LtvStaleWorkFolders : public ::testing::Test {
 protected:
  LtvStaleWorkFolders() : home_(true) {}
  fs::path root() const { return home_ / "data/app.kestrolumivarda.uploader/ltv-package"; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root(), ec)) out.insert(e.path().filename().string());
    return out;
  }

  // A packaging in another process: it makes its work folder, says so on `ready`, then waits for
  // `go` (or ends at once when `go` is -1, without its clean-up).
  pid_t other_process(const std::string& video_id, int ready, int go) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        testing::write_file((prepare_work_folder(video_id) / "360p/segment_0000.ts").string(), "ts");
      } catch (...) {
        code = 1;
      }
      char c = 'r';
      if (::write(ready, &c, 1) != 1) code = 2;
      if (go >= 0 && ::read(go, &c, 1) != 1) code = 3;
      ::_exit(code);
    }
    return pid;
  }

  testing::TempDir home_;
  ipc::CommandTable table_ = testing::table_with(register_commands);
};

TEST_F(LtvStaleWorkFolders, FoldersOfEndedOrDeadJobsGoAndRunningOnesStay) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  char c;

  // another process that made its folder and ended without cleaning up (killed, or its window closed)
  const pid_t dead = other_process("ltv-morto", ready[1], -1);
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(dead, &status, 0), dead);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // another process whose job is still running
  const pid_t live = other_process("ltv-vivo", ready[1], go[0]);
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  // this process's own running job, a folder from before locks existed, and things that are no folders
  const fs::path own = prepare_work_folder("ltv-proprio");
  testing::write_file((root() / "ltv-antigo/master.m3u8").string(), "#EXTM3U");
  testing::write_file((root() / "anotacao.txt").string(), "x");
  testing::TempDir outside;
  testing::write_file(outside / "guardado.txt", "keep");
  fs::create_directory_symlink(outside.path(), root() / "atalho");

  EXPECT_EQ(remove_unheld_folders(root()), 2u);
  EXPECT_EQ(names(), (std::set<std::string>{"ltv-vivo", "ltv-proprio", "anotacao.txt", "atalho"}));
  EXPECT_TRUE(fs::exists(outside / "guardado.txt"));
  EXPECT_TRUE(fs::exists(root() / "ltv-vivo/360p/segment_0000.ts"));

  // the running job of the other process ends without its clean-up: its folder goes next time
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(remove_unheld_folders(root()), 1u);
  EXPECT_EQ(names(), (std::set<std::string>{"ltv-proprio", "anotacao.txt", "atalho"}));

  // this process's job is cleaned up by the page; a folder made again under the same name is held again
  EXPECT_TRUE(testing::call(table_, "ltv_cleanup_package", {{"dir", own.string()}}).ok);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(prepare_work_folder("ltv-proprio"), own);
  EXPECT_EQ(remove_unheld_folders(root()), 0u);
  EXPECT_TRUE(fs::exists(own));
  release_held_folder(own);  // as if this process had ended
  EXPECT_EQ(remove_unheld_folders(root()), 1u);
  EXPECT_FALSE(fs::exists(own));

  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(LtvStaleWorkFolders, NoRootNothingToDo) {
  EXPECT_EQ(remove_unheld_folders(root()), 0u);
  remove_stale_work_folders();  // never throws
  EXPECT_FALSE(fs::exists(root()));
}

}  // namespace
}  // namespace kestro::lumivardatv
