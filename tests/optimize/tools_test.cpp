// Optimised files read back by independent tools: ImageMagick's identify and exiftool.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/modules.h"
#include "support/bridge_harness.h"
#include "test_images.h"

namespace kestro::optimize {
namespace {

using kestro::testing::call;
using kestro::testing::TempDir;

const char* kIcc = "/usr/share/color/icc/ghostscript/srgb.icc";

// Runs exiftool with -n, so orientation arrives as the number 6, and -G1, which prefixes each key
// with its group, as in IFD0:Orientation. The answer is an array with one object per file. Output
// that does not parse gives an empty object, so later lookups fall back to their defaults.
json exif_json(const std::string& path) {
  int status = 0;
  const std::string out = testing::run("exiftool -j -n -G1 '" + path + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << out;
  const json parsed = json::parse(out, nullptr, false);
  return parsed.is_array() && !parsed.empty() ? parsed[0] : json::object();
}

// Standard error joins the output, so a warning breaks the exact text comparison in the test as
// well as affecting the exit status.
std::string identify(const std::string& path, int* status) {
  return testing::run("identify -regard-warnings -format '%m %w %h %[channels]' '" + path + "' 2>&1", status);
}

TEST(OptimizeTools, OutputsAreValidJpegsThatCarryTheMetadata) {
  TempDir dir;
  const std::string in = dir / "entrada.jpg";
  // No JFIF header: the density comes from the EXIF resolution.
  testing::write_file(in, testing::with_segments(testing::synth_jpeg(800, 600, 96), {}, true));
  // The profile comes from the system's ICC files, so its checks run only where that file is
  // installed.
  const bool with_icc = std::filesystem::exists(kIcc);
  int status = 0;
  const std::string tag_out = testing::run(
      "exiftool -q -overwrite_original -Orientation#=6 -XResolution=240 -YResolution=240 -ResolutionUnit=inches "
      "-Artist='Kestro Teste' -XMP-dc:Title='Formatura 2024' " +
          std::string(with_icc ? "'-ICC_Profile<=" + std::string(kIcc) + "' " : "") + "'" + in + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << tag_out;
  const json before = exif_json(in);
  ASSERT_EQ(before.value("IFD0:Orientation", 0), 6);

  const ipc::CommandTable table = kestro::testing::table_with(register_commands);
  struct Case {
    const char* name;
    bool keep;
  };
  for (const auto& c : std::vector<Case>{{"kept", true}, {"dropped", false}}) {
    const std::string out = dir / (std::string("saida_") + c.name + ".jpg");
    const auto r =
        call(table, "optimize_image",
             {{"inputPath", in}, {"outputPath", out}, {"options", {{"mode", "ssim"}, {"keepMetadata", c.keep}}}});
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
    ASSERT_FALSE(r.value["skipped"].get<bool>()) << c.name;

    EXPECT_EQ(identify(out, &status), "JPEG 800 600 srgb") << c.name;
    EXPECT_EQ(status, 0) << c.name;

    const json after = exif_json(out);
    EXPECT_EQ(after.value("IFD0:Orientation", 0), 6) << c.name << ": the photo keeps showing upright";
    // The source was written without a JFIF header, so 240 here has to come from the EXIF
    // resolution. In the dropped case it is the one place where the density survives.
    EXPECT_EQ(after.value("JFIF:XResolution", 0), 240) << c.name;
    EXPECT_EQ(after.value("JFIF:YResolution", 0), 240) << c.name;
    // JFIF counts inches as unit 1. The default of -1 keeps a missing header apart from unit 0,
    // which means no unit.
    EXPECT_EQ(after.value("JFIF:ResolutionUnit", -1), 1) << c.name;
    if (c.keep) {
      for (const char* key : {"IFD0:Artist", "IFD0:XResolution", "XMP-dc:Title"}) {
        EXPECT_EQ(after.value(key, json()), before.value(key, json())) << c.name << " " << key;
      }
      if (with_icc) {
        EXPECT_EQ(after.value("ICC_Profile:ProfileDescription", json()),
                  before.value("ICC_Profile:ProfileDescription", json()))
            << c.name;
        // Two missing descriptions would compare equal above, so the profile must also be present.
        EXPECT_FALSE(after.value("ICC_Profile:ProfileDescription", json()).is_null()) << c.name;
      }
    } else {
      for (const char* key : {"IFD0:Artist", "IFD0:XResolution", "XMP-dc:Title", "ICC_Profile:ProfileDescription"}) {
        EXPECT_TRUE(after.value(key, json()).is_null()) << c.name << " " << key;
      }
    }
  }
}

}  // namespace
}  // namespace kestro::optimize
