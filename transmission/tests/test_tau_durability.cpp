// A process killed while it rewrites the tau file leaves one of the two
// complete documents, never a part or none.
#include "test_files.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

// The arguments fill gear count, ratios and reliability, in that order. The test compares whole
// strings, so even a changed space or attribute order here counts as a different document.
std::string TauDocument(const char* a, const char* b, const char* c) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><TauConfig xsi:noNamespaceSchemaLocation=\"..\\schemas"
                     "\\TauConfig.xsd\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" swVer=\"3.0\"><TauParams>"
                     "<prm idd=\"Gear count\" id=\"9032\">") +
         a + "</prm><prm idd=\"Gearbox ratios\" id=\"9001\">" + b +
         "</prm><prm idd=\"Gearbox ratios reliability\" id=\"9031\">" + c + "</prm></TauParams></TauConfig>";
}

TEST(TauFileDurability, AKilledWriterLeavesAWholeDocument) {
  hu::TempDeviceRoot root;
  const std::filesystem::path tau = root / "user/TQV_Pelmaris/Config/TauConfig.xml";
  std::filesystem::create_directories(tau.parent_path());
  const std::string first = TauDocument("12", "14.9;11.7;9.2", "1;1;1");
  const std::string second = TauDocument("6", "8.1;5.0", "0;1");
  // Written only once: a round starts from whatever the previous kill left, so both documents are
  // accepted in each round.
  hu::test::WriteFile(tau, first);
  const std::string program = hu::TestProgram("tau_child").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE(testing::Message() << "kill " << k);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The delay grows from 7 to 140 ms, so the kills land at different points of the child's run.
    std::this_thread::sleep_for(std::chrono::milliseconds(k * 7));
    kill(child, SIGKILL);
    int status = 0;
    // SIGKILL gives the child no chance to clean up. Waiting for its end makes sure that it no
    // longer changes the file while it is read, and leaves no zombie behind.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(std::filesystem::exists(tau));
    const std::string content = hu::test::ReadFile(tau);
    EXPECT_TRUE(content == first || content == second) << content;
  }
}

}  // namespace
