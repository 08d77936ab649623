// The program modhost as a person runs it: a script in, the transcript out.
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// exitCode stays -1 unless the shell command ended by a normal exit, so a test that expects 0
// fails for a killed run too.
struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing log
// or transcript shows up as a failed comparison in the test.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each run writes the script to a file, starts the built program through the shell with its two
// output streams redirected into files, and reads these back. The files script.modhost, out and
// err are overwritten by the next run; only the device roots are kept apart.
class ModhostProgram : public ::testing::Test {
 protected:
  // modhost on the script, with its own device root below the test's.
  ProgramRun Modhost(const std::string& script) {
    const fs::path file = work_ / "script.modhost";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(file) << script;
    return ModhostFile(file);
  }
  ProgramRun ModhostFile(const fs::path& file) {
    // The counter gives root1, root2 and so on, so a second run in the same test does not see the
    // files of the first.
    const fs::path root = work_ / ("root" + std::to_string(++runs_));
    // The leading assignment sets the variable for this one command only, not for the test
    // process. The single quotes keep a path with blanks together as one word.
    const std::string command = "HEADUNIT_ROOT='" + root.string() + "' '" +
                                (fs::path(MODHOST_BUILD_DIR) / "bin/modhost").string() + "' '" + file.string() +
                                "' >'" + (work_ / "out").string() + "' 2>'" + (work_ / "err").string() + "'";
    // std::system returns a wait status with the exit code packed into it, so the macros have to
    // unpack it before it can be compared.
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(work_ / "out");
    run.err = ReadFile(work_ / "err");
    lastRoot_ = root;
    return run;
  }
  // Must stay above work_: members are initialized in the order of declaration, and work_ takes
  // its path from temp_.
  hu::TempDeviceRoot temp_;
  fs::path work_ = temp_.path();
  fs::path lastRoot_;
  int runs_ = 0;
};

// The script sets 2024-06-01, which the log writes day first as 01-06. The model and driver reads
// in between go into the same transcript as the channel traffic.
TEST_F(ModhostProgram, ScriptGivesTheTranscriptInOrder) {
  const ProgramRun run = Modhost(
      "# a full round\n"
      "clock 2024-06-01 08:00:00\n"
      "status 1\n"
      "peer 11 silent\n"
      "load MMITest\n"
      "tick 2\n"
      "inject 10 FF00\n"
      "inject 10 4121 \"Gr\\u00fc\\\"\" 0a\n"
      "get lblTitle Text\n"
      "get txtValue/nothing Text\n"
      "model GetCMuxStatus\n"
      "driver 0 loginStatus=3\n"
      "driver 0 loginStatus\n"
      "driver 1 dayDrive=481\n"
      "driver 1 hoursValuesA[3]\n"  // the named field's slot
      "driver 1 extendedDrive=1\n"
      "driver 1 extendedDrive\n"
      "state 14 200000\n"
      "inject 10 FF01\n"
      "close\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Driver assignments print nothing, only reads do: loginStatus=3 gives its line at the later
  // read, and dayDrive=481 is read back as hoursValuesA[3]. An element that is not found prints
  // <missing> and does not stop the script.
  EXPECT_EQ(run.out,
            "control ch=10 on=1\n"
            "send ch=10 cmd=413F len=0 data=\n"
            "control ch=10 on=1\n"
            "send ch=10 cmd=413F len=0 data=\n"
            "get lblTitle.Text=MMITest\n"
            "get txtValue/nothing.Text=<missing>\n"
            "model GetCMuxStatus=1\n"
            "driver 0 loginStatus=3\n"
            "driver 1 hoursValuesA[3]=481\n"
            "driver 1 extendedDrive=1\n"
            "control ch=10 on=0\n"
            "control ch=10 on=0\n");
  // The log of the MMI stays where the layer writes it, on the script's clock.
  EXPECT_NE(ReadFile(lastRoot_ / "user/DUNVEL/Logs/LogFile.txt")
                .find("01-06 08:00:00 MMITest: MMITest is subscribed to CMUX"),
            std::string::npos);
}

// In lstLines/#1 the hash is inside a word and belongs to the path; after a blank or a tab it
// starts a comment. The quoted path with a blank before #2 reaches the lookup unchanged and
// therefore finds nothing.
TEST_F(ModhostProgram, AHashStartsACommentOnlyWhereAWordBegins) {
  const ProgramRun run = Modhost(
      "#load Nothing\n"
      "load MMITest # the test page\n"
      "get lstLines/#1 Text\n"  // the n-th child of the driver's paths
      "get pnlBottom/#1 Width\t#pbApp\n"
      "get \"lstLines/ #2\" Text #comment\n"  // a quoted word keeps its blanks and hashes
      "   # indented\n"
      "model GetApplications\n"
      "model GetGPSStatus\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "control ch=10 on=1\n"
            "send ch=10 cmd=413F len=0 data=\n"
            "get lstLines/#1.Text=item 1\n"
            "get pnlBottom/#1.Width=48\n"
            "get lstLines/ #2.Text=<missing>\n"
            "model GetApplications=0\n"
            "model GetGPSStatus=0\n");
}

// A quoted word means its text, whichever word of a command it is.
TEST_F(ModhostProgram, AQuotedWordReadsAsItsText) {
  const char* plain =
      "load MMITest\n"
      "get lstLines/#1 Text\n"
      "model GetApplications\n"
      "driver 0 loginStatus=3\n"
      "driver 0 loginStatus\n";
  const char* quoted =
      "load \"MMITest\"\n"
      "get \"lstLines/#1\" \"Text\"\n"
      "\"model\" \"GetApplications\"\n"
      "driver \"0\" \"loginStatus=3\"\n"
      "driver 0 \"loginStatus\"\n";
  const ProgramRun unquotedRun = Modhost(plain);
  const ProgramRun quotedRun = Modhost(quoted);
  EXPECT_EQ(unquotedRun.exitCode, 0) << unquotedRun.err;
  EXPECT_EQ(quotedRun.exitCode, 0) << quotedRun.err;
  // These two checks come before the comparison because two transcripts that lack the same lines
  // would also be equal.
  EXPECT_NE(quotedRun.out.find("get lstLines/#1.Text=item 1\n"), std::string::npos) << quotedRun.out;
  EXPECT_NE(quotedRun.out.find("driver 0 loginStatus=3\n"), std::string::npos) << quotedRun.out;
  EXPECT_EQ(quotedRun.out, unquotedRun.out);
}

TEST_F(ModhostProgram, FailuresStopTheScriptWithAMessage) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"frobnicate 1\n", "line 1: unknown command: frobnicate"},
      {"# nothing here\nload NoSuchModule\n", "line 2: cannot install"},
      {"clock yesterday\n", "line 1: bad UTC"},
      {"inject 10 4121 \"open\n", "line 1: unterminated text"},
      {"state 3 2\n", "line 1: module 3 is not loaded"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Modhost(c.script);
    EXPECT_NE(run.exitCode, 0) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.script << run.err;
  }
}

TEST_F(ModhostProgram, DumpListsThePageElementByElementWithTheirTexts) {
  const ProgramRun run = Modhost("load MMITest\ndump\ndump lblTitle\ndump nothing\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("line 4: ERROR"), std::string::npos) << run.err;
  // Equal positions mean that the first dump printed is that of the root. Two failed searches
  // would be equal too, which the ASSERTs below rule out.
  EXPECT_EQ(run.out.find("dump Grid name=LayoutRoot visible"), run.out.find("dump ")) << run.out;
  const std::string title = "TextBlock name=lblTitle visible";
  const size_t first = run.out.find("  " + title);  // in the whole page, indented below the root
  const size_t alone = run.out.find("\ndump " + title);
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(alone, std::string::npos) << run.out;
  EXPECT_LT(first, alone);
  // Searching from alone onwards skips the text that the dump of the whole page printed for the
  // same element.
  EXPECT_NE(run.out.find("text=\"MMITest\"", alone), std::string::npos) << run.out;
}

TEST_F(ModhostProgram, TheExampleRuns) {
  const ProgramRun run = ModhostFile(fs::path(MODHOST_EXAMPLES) / "mmitest.modhost");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // rfind with position 0 can only match at the very start, so this tests the beginning of the
  // transcript and leaves the rest open.
  EXPECT_EQ(run.out.rfind("control ch=10 on=1\nsend ch=10 cmd=413F len=0 data=\n", 0), 0u) << run.out;
  EXPECT_TRUE(fs::exists(lastRoot_ / ".sim/xaml/mmitest.png"));
}

}  // namespace
