// Compresses the same files with CompressReportFile and with `gzip -6 -c`
// and prints, per file, both sizes, both times and the ratios ours / gzip,
// after checking that `gzip -t` accepts our output. A measurement, not a
// test: nothing is asserted about time.
//   gzip_bench [file...]   (default: an 8 MiB payload-like binary and a
//                           2 MiB text report, generated with a fixed seed)
#include <transmission/gzip_file.h>

#include <platform/root.h>
#include <platform/text.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sixteen channels of slowly moving 16-bit samples, as a payload file holds.
void WritePayload(const fs::path& path, size_t bytes) {
  // The fixed seed repeats the same number sequence on each run, so results can be compared
  // between runs.
  std::mt19937 random(20120105);
  std::vector<int> channels(16, 1000);
  std::ofstream out(path, std::ios::binary);
  for (size_t written = 0; written < bytes; written += 2) {
    // Two bytes make one sample, so written / 2 is the sample number: at byte 34 it is 17, which
    // falls to channel 17 % 16 = 1. The reference keeps the channel's value for its next turn.
    int& value = channels[(written / 2) % channels.size()];
    // The remainder is 0 to 6, so the step is -3 to 3. The cast must come before the subtraction,
    // which would otherwise wrap as unsigned.
    value += static_cast<int>(random() % 7) - 3;
    const unsigned short sample = static_cast<unsigned short>(value);
    out.write(reinterpret_cast<const char*>(&sample), 2);
  }
}

// Report records of numbers and texts.
void WriteReport(const fs::path& path, size_t bytes) {
  std::mt19937 random(42);
  std::ofstream out(path, std::ios::binary);
  size_t written = 0;
  for (unsigned line = 0; written < bytes; ++line) {
    char text[160];
    // The longest possible record is 77 characters, so it fits the buffer and n is its true
    // length.
    const int n = std::snprintf(text, sizeof text, "S01||%u||ZZZDEMTRK00000042||%u.%03u||%u||%d||D1234567890ABC01\r\n",
                                line, static_cast<unsigned>(random() % 100000), static_cast<unsigned>(random() % 1000),
                                static_cast<unsigned>(random() % 5000), static_cast<int>(random() % 200) - 100);
    out.write(text, n);
    written += static_cast<size_t>(n);
  }
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The quotes keep the shell from splitting the path, provided the path holds no single quote
// itself.
std::string Quoted(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

bool Measure(const fs::path& input, const fs::path& work) {
  const fs::path source = work / "tmp" / "source";
  // Each input is copied to the same name, so a second one would throw without overwriting.
  fs::copy_file(input, source, fs::copy_options::overwrite_existing);
  const uintmax_t size = fs::file_size(source);

  const Clock::time_point ourStart = Clock::now();
  // The device path resolves under the root that main sets, so that call must come first.
  const bool compressed = CompressReportFile(L"\\tmp\\source", L"\\tmp\\source.gz");
  // Read before gzip -t runs, so the check is not counted in our time.
  const double ourMs = Ms(Clock::now() - ourStart);
  const fs::path ours = work / "tmp" / "source.gz";
  if (!compressed || std::system(("gzip -t " + Quoted(ours)).c_str()) != 0) {
    std::fprintf(stderr, "%s: our output is not a valid gzip file\n", input.c_str());
    return false;
  }
  const fs::path theirs = work / "tmp" / "gzip.gz";
  const Clock::time_point gzipStart = Clock::now();
  // This time includes starting a shell and the gzip process, whereas ours is a plain function
  // call.
  if (std::system(("gzip -6 -c " + Quoted(source) + " > " + Quoted(theirs)).c_str()) != 0) {
    std::fprintf(stderr, "%s: gzip failed\n", input.c_str());
    return false;
  }
  const double gzipMs = Ms(Clock::now() - gzipStart);
  const double ourSize = static_cast<double>(fs::file_size(ours));
  const double gzipSize = static_cast<double>(fs::file_size(theirs));
  std::printf("%s: %ju bytes\n", input.filename().c_str(), size);
  std::printf("  ours  %12.0f bytes  %9.1f ms\n", ourSize, ourMs);
  std::printf("  gzip  %12.0f bytes  %9.1f ms\n", gzipSize, gzipMs);
  // Below 1 favours ours; 1.250 means a quarter larger or slower. A zero gzip time prints 0
  // instead of dividing by it.
  std::printf("  size ratio ours/gzip %.3f   time ratio ours/gzip %.3f\n", ourSize / gzipSize,
              gzipMs > 0 ? ourMs / gzipMs : 0.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp replaces the X characters in place, so pattern afterwards holds the real directory
  // name.
  std::string pattern = (fs::temp_directory_path() / "gzip-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  fs::create_directories(work / "tmp");
  hu::SetDeviceRoot(work);

  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) inputs.emplace_back(argv[i]);
  if (inputs.empty()) {
    fs::create_directories(work / "corpus");
    inputs = {work / "corpus" / "payload.bin", work / "corpus" / "report.txt"};
    WritePayload(inputs[0], 8u << 20);
    WriteReport(inputs[1], 2u << 20);
  }
  bool ok = true;
  // Measure stands left of && so that it still runs after an earlier failure.
  for (const fs::path& input : inputs) ok = Measure(input, work) && ok;
  std::error_code ec;
  // The error_code form does not throw on a failed removal, so the exit code reflects only the
  // measurements.
  fs::remove_all(work, ec);
  return ok ? 0 : 1;
}
