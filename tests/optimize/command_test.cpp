// optimize_image and cancel_optimize through the command bridge, as the page calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "optimize/cancellation.h"
#include "optimize/jpeg_codec.h"
#include "optimize/metadata.h"
#include "optimize/optimizer.h"
#include "app/modules.h"
#include "support/bridge_harness.h"
#include "test_images.h"

namespace kestro::optimize {
namespace {

using kestro::testing::call;
using kestro::testing::CallResult;
using kestro::testing::table_with;
using kestro::testing::TempDir;
using testing::ByteVec;
using testing::Layout;
using testing::Pattern;

// Runs the optimize_image and cancel_optimize commands on files in temporary folders, and compares
// the answers, error texts and written bytes with values the tests work out through the codec
// functions themselves. The command table is built once and shared by the tests. A test places its
// input with a Fixture, may install a Watch to record encodes and act at checkpoints, and then
// calls optimize(). The set of cancelled ids and the installed observer outlive a single call, so
// a test that leaves an id behind has to release it, and a Watch has to outlive the job it
// observes.
const ipc::CommandTable& table() {
  static const ipc::CommandTable t = table_with(register_commands);
  return t;
}

// Watches the jobs started through the command: qualities encoded and checkpoints reached.
class Watch {
 public:
  // Both callbacks capture this, and the command side keeps a pointer to observer_, so a Watch has
  // to stay at one address until its destructor uninstalls it. There is one observer slot, so two
  // Watches cannot be alive together: the second replaces the first, and whichever ends first
  // clears the slot for both.
  Watch() {
    observer_.on_encode = [this](int q) {
      std::lock_guard lock(mu_);
      encodes_.push_back(q);
    };
    observer_.on_checkpoint = [this](int n) {
      // The member is looked up at each checkpoint, so a test can set on_checkpoint after
      // construction. It is read without the lock and therefore has to be assigned before the job
      // starts.
      if (on_checkpoint) on_checkpoint(n);
    };
    set_command_observer(&observer_);
  }
  ~Watch() { set_command_observer(nullptr); }
  // Returns a copy made under the lock, so the caller can compare it while a job might still be
  // adding qualities.
  std::vector<int> encodes() const {
    std::lock_guard lock(mu_);
    return encodes_;
  }
  std::function<void(int)> on_checkpoint;

 private:
  OptimizeObserver observer_;
  mutable std::mutex mu_;
  std::vector<int> encodes_;
};

// A null job_id leaves the jobId key out altogether, which is a different request from sending an
// empty string. The tests for jobs without an id depend on that difference.
CallResult optimize(const std::string& in, const std::string& out, json options, json job_id = nullptr) {
  json args = {{"inputPath", in}, {"outputPath", out}, {"options", std::move(options)}};
  if (!job_id.is_null()) args["jobId"] = std::move(job_id);
  return call(table(), "optimize_image", std::move(args));
}

// The order of the members matters: in and out are built from dir, so dir has to be declared
// first. The constructor writes the input file and creates no output, which lets a test take an
// existing out file as proof that the command wrote it.
struct Fixture {
  TempDir dir;
  std::string in = dir / "entrada.jpg";
  std::string out = dir / "saida.jpg";
  ByteVec input;
  explicit Fixture(const ByteVec& bytes) : input(bytes) { testing::write_file(in, bytes); }
};

// A photo whose SSIM grows with the quality and whose re-encodings are smaller than it.
const ByteVec& photo() {
  static const ByteVec bytes = testing::synth_jpeg(160, 120, 97);
  return bytes;
}

TEST(OptimizeCommand, AnswersTheResultKeysInOrder) {
  Fixture f(photo());
  const CallResult r = optimize(f.in, f.out, {{"mode", "ssim"}});
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> keys;
  for (auto it = r.value.begin(); it != r.value.end(); ++it) keys.push_back(it.key());
  // The expected order is not alphabetical, so this comparison also fails if the json type or the
  // command starts sorting its keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"originalSize", "newSize", "qualityUsed", "ssim", "savedBytes", "savedPct",
                                            "skipped", "outputPath", "width", "height"}));
  const ByteVec written = testing::read_file(f.out);
  EXPECT_EQ(r.value["originalSize"], f.input.size());
  EXPECT_EQ(r.value["newSize"], written.size());
  EXPECT_LT(written.size(), f.input.size());
  // The sizes are unsigned, so they are converted before subtracting; a larger output would
  // otherwise wrap to a huge number instead of giving a negative one.
  EXPECT_EQ(r.value["savedBytes"], int64_t(f.input.size()) - int64_t(written.size()));
  EXPECT_DOUBLE_EQ(r.value["savedPct"].get<double>(),
                   double(f.input.size() - written.size()) / double(f.input.size()) * 100.0);
  EXPECT_EQ(r.value["skipped"], false);
  EXPECT_EQ(r.value["outputPath"], f.out);
  EXPECT_EQ(r.value["width"], 160);
  EXPECT_EQ(r.value["height"], 120);
  // The answer's SSIM is the kept encoding's, measured against the input.
  const LumaGrid a = luma_grid(decode_jpeg_rgb(f.input)), b = luma_grid(decode_jpeg_rgb(written));
  EXPECT_DOUBLE_EQ(r.value["ssim"].get<double>(), ssim_8x8(a.pixels.data(), b.pixels.data(), a.width, a.height));
  EXPECT_GE(r.value["ssim"].get<double>(), 0.99);
}

TEST(OptimizeCommand, KeptResultHasTheSearchedPixelsInFewerBytes) {
  // The frame header's marker: SOF0 baseline, SOF2 progressive.
  const auto frame_marker = [](const ByteVec& b) {
    // Starts at 2 to step over the SOI marker. The bound i + 3 guarantees that the marker and both
    // length bytes can be read, and the walk ends with 0 when no frame header turns up.
    for (size_t i = 2; i + 3 < b.size() && b[i] == 0xff;) {
      const uint8_t m = b[i + 1];
      // Three codes in the range 0xC0 to 0xCF are not frame headers: 0xC4 holds Huffman tables,
      // 0xC8 is reserved and 0xCC sets arithmetic coding conditions.
      if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) return int(m);
      // The big-endian length counts its own two bytes but not the marker, hence the extra 2: a
      // length of 0x0011 is 17 and moves i on by 19.
      i += 2 + ((size_t(b[i + 2]) << 8) | b[i + 3]);
    }
    return 0;
  };
  Fixture f(testing::synth_jpeg(640, 480, 97));
  const CallResult r = optimize(f.in, f.out, {{"mode", "fixed"}, {"quality", 80}});
  ASSERT_TRUE(r.ok) << r.error();
  const ByteVec written = testing::read_file(f.out);
  // The searched encoding: the library's baseline defaults at the kept quality; written again
  // losslessly both ways, the smaller is kept.
  const auto segments = collect_app_segments(f.input);
  const ByteVec baseline = encode_jpeg(decode_jpeg_rgb(f.input), 80, segments, output_density(f.input));
  // Both rewrites start from the baseline encoding and not from the input, which is why their
  // decoded pixels can be required to equal the baseline's exactly further down.
  const ByteVec progressive = transcode_jpeg(baseline, segments, EntropyCoding::progressive);
  const ByteVec optimised = transcode_jpeg(baseline, segments, EntropyCoding::optimised);
  EXPECT_EQ(frame_marker(baseline), 0xc0);
  EXPECT_EQ(frame_marker(progressive), 0xc2);
  EXPECT_EQ(frame_marker(optimised), 0xc0);
  EXPECT_LT(optimised.size(), baseline.size());
  // On equal sizes the optimised form is the expected one, because progressive has to be strictly
  // smaller to win.
  EXPECT_EQ(written, progressive.size() < optimised.size() ? progressive : optimised);
  EXPECT_EQ(r.value["newSize"], written.size());
  const auto pixels = decode_jpeg_rgb(baseline).rgb;
  EXPECT_EQ(decode_jpeg_rgb(progressive).rgb, pixels);
  EXPECT_EQ(decode_jpeg_rgb(optimised).rgb, pixels);
  EXPECT_EQ(output_density(written), output_density(baseline));
  EXPECT_EQ(collect_app_segments(written).size(), segments.size());
}

// Encodes at every quality once, so the search can be replayed independently.
std::vector<double> ssim_by_quality(const ByteVec& input) {
  const Picture p = decode_jpeg_rgb(input);
  const LumaGrid g = luma_grid(p);
  const auto segs = collect_app_segments(input);
  const auto dens = output_density(input);
  // The index is the quality itself, so there are 101 slots and slot 0 stays unused.
  std::vector<double> s(101, 0.0);
  for (int q = 1; q <= 100; ++q) {
    const LumaGrid e = decode_luma_grid(encode_jpeg(p, q, segs, dens));
    s[q] = ssim_8x8(g.pixels.data(), e.pixels.data(), g.width, g.height);
  }
  return s;
}

TEST(OptimizeCommand, ModesClampsAndSearchBounds) {
  const std::vector<double> s = ssim_by_quality(photo());
  // Guards the replay below: on a picture whose similarity did not rise with quality, the
  // bisection cases would say little about the search.
  ASSERT_LT(s[50], s[92]);  // the fixture's similarity does grow with the quality

  // A case with a list of encodes is compared with it directly. A case with an empty list has its
  // expected qualities worked out by the replay, and its quality_used of 0 is never read.
  struct Case {
    const char* name;
    json options;
    std::vector<int> encodes;  // exact qualities in order; empty: checked by replay only
    int quality_used;
  };
  const std::vector<Case> cases = {
      {"fixed, default quality", {{"mode", "fixed"}}, {82}, 82},
      {"fixed, quality 0 encodes at 1", {{"mode", "fixed"}, {"quality", 0}}, {1}, 1},
      {"fixed, quality 200 encodes at 100", {{"mode", "fixed"}, {"quality", 200}}, {100}, 100},
      {"fixed ignores the search bounds", {{"mode", "fixed"}, {"quality", 70}, {"minQuality", 10}}, {70}, 70},
      {"min above max: one encode at max", {{"mode", "ssim"}, {"minQuality", 95}, {"maxQuality", 60}}, {60}, 60},
      {"min equal to max: one encode", {{"mode", "ssim"}, {"minQuality", 75}, {"maxQuality", 75}}, {75}, 75},
      {"maxQuality 150 is 100, minQuality 0 is 1, target 0.2 is 0.5",
       {{"mode", "ssim"}, {"maxQuality", 150}, {"minQuality", 0}, {"ssimTarget", 0.2}},
       {},
       0},
      {"Fixed in other letter case searches", {{"mode", "Fixed"}}, {}, 0},
      {"empty mode searches", {{"mode", ""}}, {}, 0},
      {"array form", json::array({"ssim", 0.95, 60, 90, nullptr, true}), {}, 0},
      {"array form, fixed", json::array({"fixed", nullptr, nullptr, nullptr, 64, false}), {64}, 64},
  };
  for (const auto& c : cases) {
    Fixture f(photo());
    Watch watch;
    const CallResult r = optimize(f.in, f.out, c.options);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
    const std::vector<int> seen = watch.encodes();
    if (!c.encodes.empty()) {
      EXPECT_EQ(seen, c.encodes) << c.name;
      EXPECT_EQ(r.value["qualityUsed"], c.quality_used) << c.name;
      EXPECT_DOUBLE_EQ(r.value["ssim"].get<double>(), s[c.quality_used]) << c.name;
      continue;
    }
    // Replay the bisection over the measured table and compare the tried qualities.
    const json& o = c.options;
    // Reads one option from either form. In the array form the position decides: 1 is ssimTarget,
    // 2 minQuality, 3 maxQuality and 4 quality. An absent key and an explicit null both come back
    // as null, which stands for the default.
    const auto get = [&](const char* key, size_t idx) -> json {
      return o.is_array() ? o[idx] : (o.contains(key) ? o[key] : json());
    };
    // Defaults are filled in before clamping. A target of 0.2 becomes 0.5, and the bounds 0 and
    // 150 become 1 and 100.
    const double target =
        std::clamp(get("ssimTarget", 1).is_null() ? 0.99 : get("ssimTarget", 1).get<double>(), 0.5, 1.0);
    int lo = std::clamp(get("minQuality", 2).is_null() ? 50 : get("minQuality", 2).get<int>(), 1, 100);
    int hi = std::clamp(get("maxQuality", 3).is_null() ? 92 : get("maxQuality", 3).get<int>(), 1, 100);
    // The upper quality is tried first. If it misses the target nothing lower is tried, and the
    // single encode at hi is the answer.
    std::vector<int> expected = {hi};
    if (s[hi] >= target) {
      // hi always holds a quality already measured as reaching the target, and the qualities below
      // lo have been ruled out, assuming similarity rises with quality. With 50 and 92 the first
      // mid is 71; if it reaches the target hi becomes 71, otherwise lo becomes 72. The loop ends
      // when they meet, so the answer has been encoded already.
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        expected.push_back(mid);
        if (s[mid] >= target)
          hi = mid;
        else
          lo = mid + 1;
      }
    }
    EXPECT_EQ(seen, expected) << c.name;
    // The widest range, 1 to 100, shrinks at worst through 50, 25, 13, 7, 4, 2 and 1 candidates.
    // That makes seven steps, plus the first encode at the upper bound.
    EXPECT_LE(seen.size(), 8u) << c.name;
    EXPECT_EQ(r.value["qualityUsed"], hi) << c.name;
    EXPECT_DOUBLE_EQ(r.value["ssim"].get<double>(), s[hi]) << c.name;
    // This holds because each replayed case has a target that its upper quality reaches. A case
    // with a missed target belongs in the next test, since it would fail here.
    EXPECT_GE(r.value["ssim"].get<double>(), target) << c.name;
  }
}

TEST(OptimizeCommand, TargetMissedOrMetExactly) {
  const std::vector<double> s = ssim_by_quality(photo());
  struct Case {
    const char* name;
    double target;
    std::vector<int> encodes;
    int quality_used;
  };
  // The middle case sits on the first step of the search: between 50 and 80, mid is 50 + 30 / 2 =
  // 65. Its similarity equals the target exactly, so a strict comparison would move lo to 66 and
  // never return 65. The empty list means that only the final quality is checked, not the path to
  // it.
  const std::vector<Case> cases = {
      // Above what the upper quality reaches: the answer is the upper quality, below target.
      {"missed", std::min(1.0, s[80] + 1e-9), {80}, 80},
      // Exactly the similarity of quality 65: that quality counts as reaching the target.
      {"equal counts as reached", s[65], {}, 65},
      // The target 1.5 is used as 1.0, which no lossy encoding of this photo reaches.
      {"1.5 is used as 1.0", 1.5, {80}, 80},
  };
  for (const auto& c : cases) {
    Fixture f(photo());
    Watch watch;
    const CallResult r =
        optimize(f.in, f.out, {{"mode", "ssim"}, {"ssimTarget", c.target}, {"minQuality", 50}, {"maxQuality", 80}});
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
    if (!c.encodes.empty()) {
      EXPECT_EQ(watch.encodes(), c.encodes) << c.name;
    }
    EXPECT_EQ(r.value["qualityUsed"], c.quality_used) << c.name;
    EXPECT_DOUBLE_EQ(r.value["ssim"].get<double>(), s[c.quality_used]) << c.name;
  }
  // The case with target 1.5 relies on this: if quality 80 gave exactly 1.0, the clamped target
  // would be met and the search would go on downwards.
  ASSERT_LT(s[80], 1.0);
  // A picture too thin for one whole block measures 1.0: the search ends at the lower bound.
  Fixture thin(testing::synth_jpeg(2000, 7, 95));
  const CallResult r = optimize(thin.in, thin.out, {{"mode", "ssim"}});
  ASSERT_TRUE(r.ok) << r.error();
  // With default bounds and each encode counting as a hit, the replayed rule tries 92, 71, 60, 55,
  // 52, 51 and 50.
  EXPECT_EQ(r.value["qualityUsed"], 50);
  EXPECT_EQ(r.value["ssim"], 1.0);
}

TEST(OptimizeCommand, SkippedOutputsCopyOrLeaveTheInput) {
  // A tiny, low-quality input: re-encoding at 100 is larger than it.
  const ByteVec small = testing::synth_jpeg(64, 64, 20, Pattern::Noise);
  struct Case {
    const char* name;
    bool same_file;
  };
  for (const auto& c : std::vector<Case>{{"other file gets an exact copy", false}, {"same file untouched", true}}) {
    Fixture f(small);
    // The folders nova/pasta have not been created by the test, so this case also requires the
    // command to create missing parents of the output path, even when it only copies.
    const std::string out = c.same_file ? f.in : f.dir / "nova/pasta/saida.jpg";
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Sets the file times far back after the fixture has written the input. Any later write, even
    // of identical bytes, would move the modification time and show up in the check below.
    utimensat(AT_FDCWD, f.in.c_str(), old, 0);
    const CallResult r = optimize(f.in, out, {{"mode", "fixed"}, {"quality", 100}});
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
    EXPECT_EQ(r.value["skipped"], true) << c.name;
    EXPECT_EQ(r.value["newSize"], small.size()) << c.name;
    EXPECT_EQ(r.value["savedBytes"], 0) << c.name;
    EXPECT_EQ(r.value["savedPct"], 0.0) << c.name;
    // A skipped answer still reports the quality that was tried, although the bytes on disk are
    // the input's own.
    EXPECT_EQ(r.value["qualityUsed"], 100) << c.name;
    EXPECT_EQ(testing::read_file(out), small) << c.name;
    struct stat st {};
    ::stat(f.in.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << c.name << ": the input is never touched";
    EXPECT_EQ(testing::leftovers(f.dir.path()), std::vector<std::string>{}) << c.name;
  }
}

TEST(OptimizeCommand, BadInputAndBadOptionsWriteNothing) {
  TempDir dir;
  testing::write_file(dir / "foto.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13});
  const ByteVec good = photo();
  // Cutting the photo in half leaves its opening headers in place, so it is refused at decoding,
  // with a different message from the PNG, which is not a JPEG at all.
  testing::write_file(dir / "cortada.jpg", ByteVec(good.begin(), good.begin() + long(good.size() / 2)));
  testing::write_file(dir / "boa.jpg", good);
  const std::string out = dir / "saida.jpg";
  // Only the start of the message is compared, because the JPEG cases go on with detail after the
  // colon that the test does not fix.
  struct Case {
    const char* name;
    std::string input;
    json options;
    std::string prefix;
  };
  const std::string bad = "invalid args `options` for command `optimize_image`: ";
  const std::vector<Case> cases = {
      {"missing file",
       dir / "nada.jpg",
       {{"mode", "ssim"}},
       "Não foi possível ler o arquivo: No such file or directory (os error 2)"},
      {"folder as input",
       dir.path(),
       {{"mode", "ssim"}},
       "Não foi possível ler o arquivo: Is a directory (os error 21)"},
      {"PNG", dir / "foto.png", {{"mode", "ssim"}}, "JPEG inválido: "},
      {"truncated", dir / "cortada.jpg", {{"mode", "ssim"}}, "Falha ao decodificar JPEG: "},
      {"mode missing", dir / "boa.jpg", {{"quality", 80}}, bad + "missing field `mode`"},
      {"mode null", dir / "boa.jpg", {{"mode", nullptr}}, bad + "missing field `mode`"},
      {"quality with a fraction",
       dir / "boa.jpg",
       {{"mode", "fixed"}, {"quality", 50.0}},
       bad + "invalid type: floating point `50.0`, expected u8"},
      {"negative quality",
       dir / "boa.jpg",
       {{"mode", "ssim"}, {"minQuality", -1}},
       bad + "invalid value: integer `-1`, expected u8"},
      {"quality above 255",
       dir / "boa.jpg",
       {{"mode", "ssim"}, {"maxQuality", 256}},
       bad + "invalid value: integer `256`, expected u8"},
      {"target as text",
       dir / "boa.jpg",
       {{"mode", "ssim"}, {"ssimTarget", "0.9"}},
       bad + "invalid type: string \"0.9\", expected f64"},
      {"keepMetadata as text",
       dir / "boa.jpg",
       {{"mode", "ssim"}, {"keepMetadata", "sim"}},
       bad + "invalid type: string \"sim\", expected a boolean"},
      {"array of five", dir / "boa.jpg", json::array({"ssim", 0.9, 50, 92, 82}),
       bad + "invalid length 5, expected struct OptimizeOptions with 6 elements"},
      {"options as text", dir / "boa.jpg", "ssim",
       bad + "invalid type: string \"ssim\", expected struct OptimizeOptions"},
  };
  for (const auto& c : cases) {
    const CallResult r = optimize(c.input, out, c.options);
    EXPECT_FALSE(r.ok) << c.name;
    // rfind with position 0 can only match at the very start, so this is a starts-with test.
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << c.name << ": " << r.error();
    EXPECT_FALSE(testing::exists(out)) << c.name;
  }
  // Unknown keys are ignored; a missing options argument is the bridge's own refusal.
  EXPECT_TRUE(optimize(dir / "boa.jpg", out, {{"mode", "fixed"}, {"extra", {1, 2}}}).ok);
  // Goes round the optimize() helper, which always adds an options key.
  const CallResult r = call(table(), "optimize_image", {{"inputPath", dir / "boa.jpg"}, {"outputPath", out}});
  EXPECT_EQ(r.error(),
            "invalid args `options` for command `optimize_image`: command optimize_image missing required key options");
}

TEST(OptimizeCommand, CancellationAtEveryCheckpoint) {
  // Fixed mode: 1 before reading, 2 before and 3 after the encode, 4 before writing.
  for (int at = 1; at <= 4; ++at) {
    Fixture f(photo());
    const std::string id = "job-" + std::to_string(at);
    Watch watch;
    // The cancellation comes from inside the running job. It is expected to stop the job at that
    // same checkpoint, so the observer has to be called before the cancelled set is looked up; at
    // checkpoint 4, the last one, a lookup made earlier would miss it.
    watch.on_checkpoint = [&](int n) {
      if (n == at) {
        EXPECT_TRUE(call(table(), "cancel_optimize", {{"jobId", id}}).ok);
      }
    };
    const CallResult r = optimize(f.in, f.out, {{"mode", "fixed"}}, id);
    EXPECT_EQ(r.error(), "Otimização cancelada") << at;
    // The single encode lies between checkpoints 2 and 3, so stopping at 1 or 2 leaves the list
    // empty, while 3 and 4 come after it.
    EXPECT_EQ(watch.encodes().size(), at >= 3 ? 1u : 0u) << at;
    EXPECT_FALSE(testing::exists(f.out)) << at;
    EXPECT_FALSE(is_cancelled_for_tests(id)) << at << ": the id leaves the set when the job ends";
  }
  // Search: 2/3 around the encode at the upper quality, then 4/5, 6/7 … around each bisection
  // step. A cancellation between two steps stops before the next encode.
  for (const auto& [at, encodes] : std::vector<std::pair<int, size_t>>{{4, 1}, {5, 2}, {6, 2}, {8, 3}}) {
    Fixture f(photo());
    const std::string id = "busca-" + std::to_string(at);
    Watch watch;
    watch.on_checkpoint = [&](int n) {
      if (n == at) call(table(), "cancel_optimize", {{"jobId", id}});
    };
    const CallResult r = optimize(f.in, f.out, {{"mode", "ssim"}}, id);
    EXPECT_EQ(r.error(), "Otimização cancelada") << at;
    EXPECT_EQ(watch.encodes().size(), encodes) << at;
    EXPECT_FALSE(testing::exists(f.out)) << at;
  }
  // Cancelled before it started: ends at once; the same id then runs normally.
  {
    Fixture f(photo());
    ASSERT_TRUE(call(table(), "cancel_optimize", {{"jobId", "antes"}}).ok);
    Watch watch;
    EXPECT_EQ(optimize(f.in, f.out, {{"mode", "fixed"}}, "antes").error(), "Otimização cancelada");
    // Has to be checked before the second run, because the same Watch would record that run's
    // encode as well.
    EXPECT_TRUE(watch.encodes().empty());
    EXPECT_TRUE(optimize(f.in, f.out, {{"mode", "fixed"}}, "antes").ok);
  }
  // After the last checkpoint a cancellation has no effect.
  {
    Fixture f(photo());
    const CallResult r = optimize(f.in, f.out, {{"mode", "fixed"}}, "tarde");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(call(table(), "cancel_optimize", {{"jobId", "tarde"}}).ok);
    // The job had already ended when this id was cancelled, so no job is left to take it out of
    // the set. Releasing it by hand keeps it from affecting later tests.
    release_job_id(std::string("tarde"));
  }
}

TEST(OptimizeCommand, JobIdsAreUsedExactlyAsGiven) {
  struct Case {
    const char* name;
    std::string cancelled;
    json job_id;  // null: no id
    bool stops;
  };
  const std::vector<Case> cases = {
      {"same id", "lote-1", "lote-1", true},
      {"blanks kept on cancel: trimmed id runs", " lote-2 ", "lote-2", false},
      {"blanks kept on cancel: same blanks stop", " lote-3 ", " lote-3 ", true},
      {"letter case counts", "Lote-4", "lote-4", false},
      {"no id is never cancelled", "lote-5", nullptr, false},
      {"an empty job id is a valid id", "x", "", false},
  };
  for (const auto& c : cases) {
    Fixture f(photo());
    ASSERT_TRUE(call(table(), "cancel_optimize", {{"jobId", c.cancelled}}).ok) << c.name;
    const CallResult r = optimize(f.in, f.out, {{"mode", "fixed"}}, c.job_id);
    // Stops counts only when the error is the cancellation message, so a job failing for another
    // reason is not taken for a cancelled one.
    EXPECT_EQ(!r.ok && r.error() == "Otimização cancelada", c.stops) << c.name << ": " << r.error();
    if (!c.stops) {
      EXPECT_TRUE(r.ok) << c.name;
      // A finishing job may remove its own id only. Here the cancelled id belongs to nobody that
      // ran, so it has to be in the set still.
      EXPECT_TRUE(is_cancelled_for_tests(c.cancelled)) << c.name << ": another job's id stays";
    }
    release_job_id(c.cancelled);
  }
  // Cancelling twice answers null both times.
  for (int i = 0; i < 2; ++i) {
    const CallResult r = call(table(), "cancel_optimize", {{"jobId", "duas-vezes"}});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
  }
  // One release is enough after two cancellations, since the ids form a set and are not counted.
  release_job_id(std::string("duas-vezes"));
  EXPECT_FALSE(is_cancelled_for_tests("duas-vezes"));
  // Blank ids are refused.
  for (const std::string blank : {"", "   ", "\t\n", "\xc2\xa0", "\xe3\x80\x80 "}) {
    EXPECT_EQ(call(table(), "cancel_optimize", {{"jobId", blank}}).error(), "Identificador de otimização inválido.");
  }
  EXPECT_EQ(call(table(), "cancel_optimize", json::object()).error(),
            "invalid args `jobId` for command `cancel_optimize`: command cancel_optimize missing required key jobId");
}

TEST(OptimizeCommand, AbnormalJobFailureIsReportedAndReleasesTheId) {
  Fixture f(photo());
  // Marks the id first, so that finding it gone at the end proves the failing job released it;
  // without this the last check would pass for any job. It also fixes the order at checkpoint 1:
  // the observer's exception has to come before the cancellation is noticed, or the error would be
  // the other message.
  ASSERT_TRUE(call(table(), "cancel_optimize", {{"jobId", "quebra"}}).ok);
  Watch watch;
  watch.on_checkpoint = [](int n) {
    if (n == 1) throw std::runtime_error("falha inesperada");
  };
  const CallResult r = optimize(f.in, f.out, {{"mode", "fixed"}}, "quebra");
  EXPECT_EQ(r.error().rfind("Falha ao otimizar: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("falha inesperada"), std::string::npos) << r.error();
  EXPECT_FALSE(is_cancelled_for_tests("quebra"));
  EXPECT_FALSE(testing::exists(f.out));
}

TEST(OptimizeCommand, UnusableCancelledSetIsReported) {
  Fixture f(photo());
  // The switch stays on until it is turned off, so the three calls are made and their results kept
  // first, and it is reset before anything is checked. Returning early in between would break the
  // tests that follow.
  break_cancelled_set_for_tests(true);
  const CallResult cancel = call(table(), "cancel_optimize", {{"jobId", "q"}});
  const CallResult with_id = optimize(f.in, f.out, {{"mode", "fixed"}}, "q");
  // Without an id there is nothing to look up, so the job has to succeed even while the set is
  // unusable.
  const CallResult without_id = optimize(f.in, f.out, {{"mode", "fixed"}});
  break_cancelled_set_for_tests(false);
  EXPECT_EQ(cancel.error(), "Falha ao registrar o cancelamento.");
  EXPECT_EQ(with_id.error(), "Falha ao consultar o cancelamento.");
  EXPECT_TRUE(without_id.ok) << without_id.error();
}

TEST(OptimizeCommand, MetadataKeptOrReducedToTheOrientation) {
  const ByteVec exif = testing::sample_exif(6);
  const ByteVec icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  const ByteVec input =
      testing::with_segments(photo(),
                             {testing::segment(0xE1, exif), testing::segment(0xE2, icc),
                              testing::segment(0xFE, {'c', 'o', 'm'}), testing::segment(0xED, {'8', 'B', 'I', 'M'})},
                             true);
  // A null keep leaves the option out of the request, which tests the default and not an explicit
  // null.
  struct Case {
    const char* name;
    json keep;
    std::vector<KeptSegment> segments;
  };
  const std::vector<Case> cases = {
      {"kept by default", nullptr, {{1, exif}, {2, icc}}},
      {"kept", true, {{1, exif}, {2, icc}}},
      {"dropped but the orientation stays", false, {orientation_segment(6)}},
  };
  for (const auto& c : cases) {
    Fixture f(input);
    json options = {{"mode", "fixed"}, {"quality", 60}};
    if (!c.keep.is_null()) options["keepMetadata"] = c.keep;
    const CallResult r = optimize(f.in, f.out, options);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
    const ByteVec out = testing::read_file(f.out);
    EXPECT_EQ(collect_app_segments(out), c.segments) << c.name;
    EXPECT_EQ(exif_orientation(out), 6) << c.name;
    // The density comes from EXIF (300 dpi) whether or not the metadata is kept.
    EXPECT_EQ(output_density(out), (JpegDensity{1, 300, 300})) << c.name;
    // Looks at each byte pair up to the start of scan, inside segment payloads as well. Sample
    // metadata containing 0xFF 0xFE or 0xFF 0xED would therefore fail this check without any such
    // segment being present.
    for (size_t i = 2; i + 1 < out.size(); ++i) {
      if (out[i] == 0xFF && out[i + 1] == 0xDA) break;
      EXPECT_FALSE(out[i] == 0xFF && (out[i + 1] == 0xFE || out[i + 1] == 0xED)) << c.name << ": COM/APP13 dropped";
    }
  }
  // An upright photo without metadata gets no EXIF at all.
  Fixture upright(testing::with_segments(photo(), {testing::segment(0xE1, testing::sample_exif(1))}));
  ASSERT_TRUE(optimize(upright.in, upright.out, {{"mode", "fixed"}, {"keepMetadata", false}}).ok);
  EXPECT_TRUE(collect_app_segments(testing::read_file(upright.out)).empty());
}

TEST(OptimizeCommand, GreyscaleInputBecomesColourOrIsSkipped) {
  Fixture f(testing::synth_jpeg(96, 64, 95, Pattern::Photo, Layout::Grey));
  const CallResult r = optimize(f.in, f.out, {{"mode", "fixed"}, {"quality", 40}});
  ASSERT_TRUE(r.ok) << r.error();
  const ByteVec out = testing::read_file(f.out);
  // Either outcome is accepted, since whether the new encoding comes out smaller than the grey
  // input depends on the encoder. Each branch then checks what has to hold for that outcome.
  if (r.value["skipped"].get<bool>()) {
    EXPECT_EQ(out, f.input);
  } else {
    EXPECT_EQ(decode_jpeg_rgb(out).width, 96u);
    EXPECT_LT(out.size(), f.input.size());
  }
}

TEST(OptimizeCommand, SeveralJobsRunTogether) {
  std::vector<std::unique_ptr<Fixture>> fixtures;
  for (int i = 0; i < 3; ++i) fixtures.push_back(std::make_unique<Fixture>(photo()));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run. The
    // threads only count successes, and the checks are made after the join.
    threads.emplace_back([&, i] {
      if (optimize(fixtures[i]->in, fixtures[i]->out, {{"mode", "ssim"}}, "par-" + std::to_string(i)).ok) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 3);
  // Same input and same options have to give identical bytes, so any state leaking between
  // concurrent jobs would show as a difference.
  for (auto& f : fixtures) EXPECT_EQ(testing::read_file(f->out), testing::read_file(fixtures[0]->out));
}

}  // namespace
}  // namespace kestro::optimize
