// The switcher protocol against a scripted device and a clock that does not sleep: the exact
// order of line operations, the waits and the time-outs, and the failures a pty cannot produce.
#include <algorithm>

#include <gtest/gtest.h>

#include "SwitcherTestSupport.h"
#include "mediasource/InputSwitcher.h"
#include "mediasource/SwitcherPorts.h"

using namespace switcher_test;

namespace {

Trace Sequence(std::initializer_list<Trace> steps) {
  Trace all;
  for (const Trace& step : steps) all.insert(all.end(), step.begin(), step.end());
  return all;
}

// One try of a reset: DTR low 40 ms, purge, DTR high, the answer delay, one short read.
Trace ResetTry(int delayMs, const std::string& answer) {
  return {"dtr-", "sleep 40", "purge", "dtr+", "sleep " + std::to_string(delayMs),
          "read 8/50/100 " + answer};
}

const Trace kIdleEnd = {"write 0", "sleep 40", "purge"};

TEST(SwitcherPorts, OpenTakesOnlyListedNamesAndHonoursProbe) {
  ScriptedPorts p;
  auto ports = p.Make({{"COM1", "/dev/s1"}, {"COM2", "/dev/s2"}, {"/dev/ttyUSB0", "/dev/u0"}});
  EXPECT_EQ(ports->Ports(), (std::vector<std::string>{"COM1", "COM2", "/dev/ttyUSB0"}));

  EXPECT_EQ(ports->Open("com2"), kNoPort);  // names compare exactly
  EXPECT_EQ(ports->Open("COM3"), kNoPort);
  EXPECT_EQ(ports->Open("/dev/u0"), kNoPort);  // a device path is not a port name
  const PortHandle com2 = ports->Open("COM2");
  ASSERT_GT(com2, 0);
  EXPECT_TRUE(ports->IsOpen(com2));

  const PortHandle probe = ports->Open("/dev/ttyUSB0", PortOpenMode::Probe);
  EXPECT_GT(probe, 0);
  EXPECT_FALSE(ports->IsOpen(probe));
  EXPECT_EQ(ports->Open("", PortOpenMode::Probe), kNoPort);

  // Without a name the first port that opens is kept.
  p.busy = {"/dev/s1"};
  const PortHandle any = ports->Open("");
  EXPECT_GT(any, 0);
  EXPECT_NE(any, com2);
  EXPECT_EQ(p.trace.back(), "open /dev/s2");
  EXPECT_EQ(ports->Open("COM1"), kNoPort);

  ports->Close(com2);
  EXPECT_FALSE(ports->IsOpen(com2));
  for (PortHandle bad : {kNoPort, 0, 9999, com2}) ports->Close(bad);  // do nothing
  EXPECT_TRUE(ports->IsOpen(any));
  EXPECT_EQ(ports->Write(com2, "0", 1), -1);
  EXPECT_EQ(ports->ResetAndReadModel(com2), 0);
}

TEST(SwitcherPorts, NoPortsAtAllMeansNothingOpens) {
  ScriptedPorts p;
  auto ports = p.Make({});
  EXPECT_TRUE(ports->Ports().empty());
  EXPECT_EQ(ports->Open(""), kNoPort);
  EXPECT_EQ(ports->Open("COM1"), kNoPort);
  EXPECT_EQ(ports->Open("COM1", PortOpenMode::Probe), kNoPort);

  CInputSwitcher switching(*ports);
  SwitcherLink link{kSwitcherModelMx4, "COM1"};
  std::string failed;
  EXPECT_EQ(switching.ConnectSwitcher(link, failed), kSwitcherPortFailed);
  EXPECT_EQ(failed, "COM1");
  EXPECT_FALSE(switching.IsPortFree("COM1"));
  EXPECT_EQ(p.opens, 0);
}

TEST(SwitcherPorts, ConfigureSetsTheSwitcherLine) {
  ScriptedPorts p;
  auto ports = p.Make();
  const PortHandle h = ports->Open("COM1");
  p.trace.clear();
  EXPECT_EQ(ports->Configure(h), 1);
  const platform::SerialSettings& s = p.last->settings;
  EXPECT_EQ(s.baudRate, 2400u);
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.parity, platform::Parity::Even);
  EXPECT_EQ(s.stopBits, platform::StopBits::One);
  EXPECT_TRUE(s.parityCheck && s.dtr && s.rts && s.replaceErrors && s.abortOnError);
  EXPECT_FALSE(s.hardwareFlow || s.softwareFlow);
  EXPECT_EQ(s.errorChar, 0x80);
  EXPECT_EQ(Describe(p.last->Timeouts()), "max/max/50");
  EXPECT_EQ(p.trace, (Trace{"configure", "purge"}));
}

TEST(SwitcherPorts, ResetWaitsLongerAfterEachSilentTry) {
  ScriptedPorts p;
  p.setUp = [](ScriptedSwitcher& s) { s.answerReset = false; };
  auto ports = p.Make();
  const PortHandle h = ports->Open("COM1");
  ports->Configure(h);
  p.trace.clear();
  EXPECT_EQ(ports->ResetAndReadModel(h), 0);
  EXPECT_EQ(p.trace, Sequence({ResetTry(100, "none"), ResetTry(200, "none"), ResetTry(300, "none"),
                               ResetTry(400, "none"), ResetTry(500, "none"), kIdleEnd}));
  // The short time-outs held for those reads only.
  EXPECT_EQ(Describe(p.last->Timeouts()), "max/max/50");
}

TEST(SwitcherPorts, ResetStopsAtTheFirstAnswer) {
  ScriptedPorts p;
  auto ports = p.Make();
  const PortHandle h = ports->Open("COM1");
  ports->Configure(h);
  p.trace.clear();
  EXPECT_EQ(ports->ResetAndReadModel(h), '1');
  EXPECT_EQ(p.trace, Sequence({ResetTry(100, "1"), kIdleEnd}));
}

TEST(SwitcherPorts, AFailedWriteIsPurgedAndWrittenOnceMore) {
  ScriptedPorts p;
  p.setUp = [](ScriptedSwitcher& s) { s.failWrites = {0, 2, 3}; };
  auto ports = p.Make();
  const PortHandle h = ports->Open("COM1");
  p.trace.clear();
  EXPECT_EQ(ports->Write(h, "5", 1), 1);
  EXPECT_EQ(ports->Write(h, "6", 1), -1);
  EXPECT_EQ(p.trace, (Trace{"write 5 failed", "purge", "write 5", "write 6 failed", "purge", "write 6 failed"}));
}

// An MX-8 family switcher on an open, configured port.
struct Mx8 {
  ScriptedPorts p;
  std::unique_ptr<CSwitcherPorts> ports;
  std::unique_ptr<CInputSwitcher> switching;
  SwitcherLink link{kSwitcherModelMx8, "COM1"};

  explicit Mx8(std::function<void(ScriptedSwitcher&)> setUp = [](ScriptedSwitcher&) {}) {
    p.setUp = std::move(setUp);
    ports = p.Make();
    switching = std::make_unique<CInputSwitcher>(*ports);
    link.handle = ports->Open("COM1");
    ports->Configure(link.handle);
    p.trace.clear();
  }
};

TEST(InputSwitcher, AReadFailureResetsTheSwitcherAndSendsTheWholeCommandAgain) {
  // The second read (the echo of "9") fails. The reset leaves the switcher idle and undoes the
  // "6" it had confirmed, so the whole command goes out again as from idle.
  Mx8 mx8([](ScriptedSwitcher& s) { s.failReads = {1}; });
  const int key = 0;
  const SwitchInput input{&key, 0x1221, &mx8.link};  // "196", sent last character first
  EXPECT_EQ(mx8.switching->SelectInput(&input, SettleWait::No), 1);
  EXPECT_EQ(mx8.switching->CurrentInput(), &key);
  EXPECT_EQ(mx8.p.trace,
            Sequence({{"purge", "write 6", "read max/max/50 6", "write 9", "read max/max/50 failed", "purge"},
                      ResetTry(100, "1"), kIdleEnd,
                      {"write 6", "read max/max/50 6", "write 9", "read max/max/50 9", "write 1",
                       "read max/max/50 1"}}));
}

TEST(InputSwitcher, ALineThatKeepsFailingGivesUpWithoutAnInput) {
  Mx8 mx8([](ScriptedSwitcher& s) {
    for (int i = 0; i < 1000; ++i) s.failReads.insert(i);
  });
  const int key = 0;
  const SwitchInput input{&key, 0x0021, &mx8.link};
  EXPECT_EQ(mx8.switching->SelectInput(&input, SettleWait::No), 0);
  EXPECT_EQ(mx8.switching->CurrentInput(), nullptr);
  const auto sends = std::count(mx8.p.trace.begin(), mx8.p.trace.end(), "write 6");
  EXPECT_EQ(sends, CSwitcherPorts::kRetryCount);
}

TEST(InputSwitcher, EachCharacterIsTriedFiveTimesThenTheSwitchFails) {
  Mx8 mx8([](ScriptedSwitcher& s) { s.echo = false; });
  const int key = 0;
  const SwitchInput input{&key, 0x0021, &mx8.link};  // "16": "6" first
  EXPECT_EQ(mx8.switching->SelectInput(&input, SettleWait::No), 0);
  Trace expected = {"purge"};
  for (int i = 0; i < CSwitcherPorts::kRetryCount; ++i) {
    expected.insert(expected.end(), {"write 6", "read max/max/50 none", "purge"});
  }
  EXPECT_EQ(mx8.p.trace, expected);
  // Nothing became current, so the same input is switched to again, not skipped.
  EXPECT_EQ(mx8.switching->CurrentInput(), nullptr);
  mx8.p.last->echo = true;
  mx8.p.trace.clear();
  EXPECT_EQ(mx8.switching->SelectInput(&input, SettleWait::No), 1);
  EXPECT_EQ(mx8.p.trace, (Trace{"purge", "write 6", "read max/max/50 6", "write 1", "read max/max/50 1"}));
}

TEST(InputSwitcher, InputsThatCannotBeSwitchedGiveZero) {
  Mx8 mx8;
  const int key = 0;
  SwitcherLink closed{kSwitcherModelMx8, "COM2"};
  const SwitchInput noSwitcher{&key, 0x0021, nullptr};
  const SwitchInput noPort{&key, 0x0021, &closed};
  EXPECT_EQ(mx8.switching->SelectInput(nullptr, SettleWait::No), 0);
  EXPECT_EQ(mx8.switching->SelectInput(&noSwitcher, SettleWait::No), 0);
  EXPECT_EQ(mx8.switching->SelectInput(&noPort, SettleWait::No), 0);
  EXPECT_TRUE(mx8.p.trace.empty());
}

TEST(InputSwitcher, WaitSettleSleepsOnlyTheRestOfTheSettleTime) {
  ScriptedPorts p;
  auto ports = p.Make();
  p.clock.now = 0xFFFFFFF0;  // the switch time just before the clock wraps
  CInputSwitcher switching(*ports);
  switching.SetSettleTime(50);

  p.clock.now = 0x10;  // 32 ms later, across the wrap
  switching.WaitSettle();
  EXPECT_EQ(p.trace, (Trace{"sleep 18"}));

  p.trace.clear();
  p.clock.now = 0x1000;
  switching.WaitSettle();
  switching.SetSettleTime(0);
  switching.WaitSettle();
  EXPECT_TRUE(p.trace.empty());

  // A confirmed switch notes its time; waiting right after sleeps the whole settle time, and
  // selecting the current input again with a wait sleeps only what is left.
  SwitcherLink link{kSwitcherModelMx4, "COM1", ports->Open("COM1")};
  ports->Configure(link.handle);
  switching.SetSettleTime(50);
  const int key = 0;
  const SwitchInput input{&key, 0x0003, &link};
  p.trace.clear();
  EXPECT_EQ(switching.SelectInput(&input, SettleWait::Yes), 1);
  EXPECT_EQ(p.trace.back(), "sleep 50");
  p.clock.now -= 20;  // as if only 30 ms had passed
  p.trace.clear();
  EXPECT_EQ(switching.SelectInput(&input, SettleWait::Yes), 1);
  EXPECT_EQ(p.trace, (Trace{"sleep 20"}));
}

}  // namespace
