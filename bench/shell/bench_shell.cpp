// Runs the page-driven benchmark (bench_shell.mjs) under Xvfb and passes its figures through.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  setenv("KESTRO_ROOT", KESTRO_BENCH_ROOT, 0);
  setenv("KESTRO_BUILD_DIR", KESTRO_BENCH_BUILD_DIR, 0);
  const char* argv[] = {"xvfb-run",          "-a",   "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--", "node",
                        KESTRO_BENCH_SCRIPT, nullptr};
  execvp(argv[0], const_cast<char* const*>(argv));
  std::perror("xvfb-run");
  return 1;
}
