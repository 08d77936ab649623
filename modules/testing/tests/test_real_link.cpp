// MMITest over the real link: the channel layer on Framelink, Framelink on a
// pseudo-terminal linked as <root>/dev/COM3, the unit played by the
// independent test peer in the multiplexer's own dialect. Real time.
#include <modhost/module_host.h>

#include <panelwire/comm_protocol.h>

#include "mux_peer.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kSabm = 0x3F;
constexpr uint8_t kUa = 0x73;
constexpr uint8_t kUi = 0x13;

TEST(RealLink, OpeningChannel10OverTheMultiplexerMakesTheModuleAsk) {
  unsetenv("HEADUNIT_ROOT");
  modhost::HostOptions options;
  options.manualTime = false;
  options.scriptedUnit = false;
  modhost::ModuleHost host(modhost::ModuleHost::DefaultStart(), {}, options);
  ASSERT_TRUE(host.Error().empty()) << host.Error();

  peer::Pty unit(host.Root() / "dev/COM3");
  ASSERT_TRUE(unit.ok());
  MMI::CommProtocol* protocol = MMI::CommProtocol::getInstance();
  ASSERT_EQ(protocol->InitCMux(3, 0, false), 0);
  ASSERT_EQ(protocol->ControlCMux(TAVRIS::CMUX_CH_CONTROL, true), 0);
  auto sabm0 = unit.ReadFrame(20000);
  ASSERT_TRUE(sabm0);
  EXPECT_EQ(sabm0->dlci, 0);
  EXPECT_EQ(sabm0->control, kSabm);
  unit.Write(peer::Frame(0, kUa, {}));

  ASSERT_NE(host.Load(L"MMITest"), nullptr) << host.Error();
  auto sabm10 = unit.ReadFrame(20000);
  ASSERT_TRUE(sabm10);
  EXPECT_EQ(sabm10->dlci, 10);
  EXPECT_EQ(sabm10->control, kSabm);
  unit.Write(peer::Frame(10, kUa, {}));

  auto request = unit.ReadFrame(20000);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->dlci, 10);
  EXPECT_EQ(request->control, kUi);
  EXPECT_EQ(request->info, (peer::Bytes{0x3F, 0x41}));
  EXPECT_TRUE(unit.Drain(300).empty());

  protocol->ExitCMux();
}

}  // namespace
