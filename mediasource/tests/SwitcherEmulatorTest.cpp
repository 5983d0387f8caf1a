// The switcher protocol through real termios ports: each test starts switcher emulators on
// pty pairs, drives them with CSwitcherPorts and CInputSwitcher, and stops them.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "SwitcherEmulator.h"
#include "TestSupport.h"
#include "mediasource/InputSwitcher.h"
#include "mediasource/PortCode.h"
#include "mediasource/SwitcherPorts.h"

using platform::MAXDWORD;
using platform::WORD;
using tamrel::fakes::SwitcherEmulator;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The emulator logs DTR changes and purges as marker characters among the bytes it receives, so
// one string comparison checks the data and its order relative to the line events.
constexpr char L = SwitcherEmulator::kDtrLow;
constexpr char H = SwitcherEmulator::kDtrHigh;
constexpr char P = SwitcherEmulator::kPurge;

// The protocol's waits, with read time-outs long enough that a busy machine never makes a
// prompt switcher look silent. Tests of answers that never come use Fast().
SwitcherTimings Tolerant() {
  // Only the read time-outs are replaced; the reset delays keep the defaults of SwitcherTimings,
  // so the order and pace of a reset stay the protocol's own.
  SwitcherTimings t;
  t.portTimeouts = {MAXDWORD, MAXDWORD, 250};
  t.shortTimeouts = {8, 400, 400};
  return t;
}

// For tests in which silence is the expected result and the time-outs really run out. With five
// tries of a reset, the answer delays grow 10, 20, 30, 40, 50 ms and add up to only 150 ms.
SwitcherTimings Fast() {
  SwitcherTimings t;
  t.dtrLowMs = 10;
  t.firstAnswerDelayMs = 10;
  t.answerDelayStepMs = 10;
  t.idleSettleMs = 5;
  t.portTimeouts = {MAXDWORD, MAXDWORD, 20};
  t.shortTimeouts = {8, 10, 20};
  return t;
}

// Builds ports that see exactly the given names, each leading to an emulator's pty. The paths are
// read here and the list is copied into the callback, so the argument may be a temporary. The
// emulators must outlive the ports' use, which is why tests declare them first.
std::unique_ptr<CSwitcherPorts> PortsOn(std::vector<std::pair<std::string, const SwitcherEmulator*>> lines,
                                        SwitcherTimings timings = Tolerant()) {
  std::vector<platform::SerialPortInfo> list;
  for (const auto& [name, emulator] : lines) list.push_back({name, emulator->Path()});
  return std::make_unique<CSwitcherPorts>(
      [list] { return list; },
      [](const std::string& path, platform::LONG& error) -> std::unique_ptr<platform::SerialDevice> {
        return platform::SerialPort::Open(path, error);
      },
      SwitcherClock::Real(), timings);
}

// Commands are built in written order but go out last character first: "196" reaches the switcher
// as "691".
std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// What a switcher receives while it is connected: the line is configured (a purge), reset,
// echo-tested, asked "?" and reset again.
std::string ConnectLog() {
  // A reset that is answered on its first try: DTR low, purge, DTR high, then "0" to send the
  // switcher idle and a closing purge. A silent try would add another low, purge, high group
  // before the "0", so the exact log also proves that no retry was needed.
  const std::string reset = {L, P, H, '0', P};
  std::string echoTest;
  // The echo test covers the 64 codes from 0x40 to 0x7F. The digits lie at 0x30 to 0x39, outside
  // this range, so the test sends no switch command.
  for (int c = 0x40; c <= 0x7F; ++c) echoTest += static_cast<char>(c);
  return std::string(1, P) + reset + echoTest + "?" + reset;
}

// The host's last purge reaches the emulator after the call that made it has returned; wait
// for the log to show what is expected before comparing.
std::string LogOnceItIs(const SwitcherEmulator& device, const std::string& expected) {
  // The result of the wait is ignored on purpose: after a time-out the log is returned as it
  // stands, and the caller's comparison then shows the difference.
  tamrel::testing::WaitUntil([&] { return device.Log() == expected; }, 5000);
  return device.Log();
}

// Takes the log once the purge that ends a connect has arrived.
void SkipConnectLog(SwitcherEmulator& device) {
  tamrel::testing::WaitUntil([&] {
    const std::string log = device.Log();
    return !log.empty() && log.back() == P;
  }, 5000);
  // Taking the log also empties it. If the closing purge arrived later, it would show up as an
  // extra leading mark in the next log a test compares.
  device.TakeLog();
}

// Works out from the bits of a vidType what the emulator should have selected, without going
// through the command text. The low five bits are the digit, the next three the second part, and
// the three above them the wiring, of which only 2 is kept. So 0x0122 gives {2, 1, 0} and 0x0223
// gives {3, 1, 2}.
SwitcherEmulator::Selection Expected(WORD vidType) {
  const int wiring = (vidType >> 8) & 7;
  return {vidType & 0x1F, (vidType >> 5) & 7, wiring == 2 ? 2 : 0};
}

TEST(SwitcherOnPty, ConnectsWithTheProtocolsOwnTimings) {
  SwitcherEmulator mx4({.model = 1});
  // The default timings are used here; the other tests replace at least the read time-outs.
  auto ports = PortsOn({{"COM1", &mx4}}, SwitcherTimings{});
  CInputSwitcher switching(*ports);
  SwitcherLink link{kSwitcherModelUnknown, "COM1"};
  // Starts non-empty, so the check below proves that a successful connect clears it.
  std::string failed = "x";
  EXPECT_EQ(switching.ConnectSwitcher(link, failed), kSwitcherConnected);
  EXPECT_EQ(failed, "");
  EXPECT_EQ(link.model, kSwitcherModelMx4);
  EXPECT_EQ(link.deviceModel, kSwitcherModelMx4);
  EXPECT_TRUE(ports->IsOpen(link.handle));
  EXPECT_EQ(LogOnceItIs(mx4, ConnectLog()), ConnectLog());
  // One reset comes before the echo test and one after it, both answered at the first try.
  EXPECT_EQ(mx4.Resets(), 2);
  EXPECT_TRUE(mx4.Violations().empty()) << mx4.Violations().front();
}

TEST(SwitcherOnPty, ConnectChecksTheModelTheSwitcherReports) {
  struct Case { WORD configured; int device; platform::DWORD code; WORD modelAfter; };
  const Case cases[] = {
      {kSwitcherModelUnknown, 2, kSwitcherConnected, kSwitcherModelMx8},  // takes the device's
      {kSwitcherModelMx8, 2, kSwitcherConnected, kSwitcherModelMx8},
      {kSwitcherModelMx4, 2, kSwitcherWrongModel, kSwitcherModelMx4},     // answers "1" as an MX-4
      {kSwitcherModelMx8, 1, kSwitcherWrongModel, kSwitcherModelMx8},
  };
  for (const Case& c : cases) {
    SwitcherEmulator device({.model = c.device});
    auto ports = PortsOn({{"COM2", &device}});
    CInputSwitcher switching(*ports);
    SwitcherLink link{c.configured, "COM2"};
    std::string failed;
    EXPECT_EQ(switching.ConnectSwitcher(link, failed), c.code) << "configured " << c.configured;
    // On a mismatch the configured model is kept and deviceModel tells what was found; only an
    // unknown model is filled in from the device.
    EXPECT_EQ(link.model, c.modelAfter);
    EXPECT_EQ(link.deviceModel, c.device);
    EXPECT_EQ(failed, c.code == kSwitcherConnected ? "" : "COM2");
    // Connected or not, the port stays open until the switchers are disconnected.
    EXPECT_FALSE(switching.IsPortFree("COM2"));
    SwitcherLink* links[] = {&link};
    switching.DisconnectSwitchers(links);
    EXPECT_EQ(link.handle, kNoPort);
    EXPECT_TRUE(switching.IsPortFree("COM2"));
  }
}

TEST(SwitcherOnPty, ConnectReportsEachWayASwitcherFails) {
  struct Case {
    const char* what;
    SwitcherEmulator::Behaviour behaviour;
    SwitcherTimings timings;
    platform::DWORD code;
  };
  // Cases where the switcher stays silent or answers too late use Fast(), since their time-outs
  // must run out; those with a wrong answer use Tolerant(), so that the answer itself is what
  // fails. In 1 + 20, the extra one covers the "0" that ends the reset before the echo test
  // begins.
  const Case cases[] = {
      {"nothing attached", {.answerReset = false, .echoLimit = 0}, Fast(), kSwitcherNoAnswer},
      {"unsupported model", {.resetAnswer = 'X'}, Tolerant(), kSwitcherUnknownAnswer},
      {"garbage before every answer", {.garbage = true}, Tolerant(), kSwitcherUnknownAnswer},
      {"stops echoing", {.echoLimit = 1 + 20}, Fast(), kSwitcherEchoFailed},
      {"one wrong echo", {.wrongEchoFor = 'U'}, Tolerant(), kSwitcherEchoFailed},
      {"echoes far too late", {.echoDelayMs = 5000}, Fast(), kSwitcherEchoFailed},
  };
  for (const Case& c : cases) {
    SwitcherEmulator device(c.behaviour);
    auto ports = PortsOn({{"COM1", &device}}, c.timings);
    CInputSwitcher switching(*ports);
    SwitcherLink link{kSwitcherModelMx4, "COM1"};
    std::string failed;
    EXPECT_EQ(switching.ConnectSwitcher(link, failed), c.code) << c.what;
    EXPECT_EQ(failed, "COM1") << c.what;
    EXPECT_TRUE(ports->IsOpen(link.handle)) << c.what;
  }

  // CSwitcherPorts::Open takes an empty name as "the first port that opens", so a link without a
  // name has to be refused before that. It has its own code, and there is no port name to report.
  SwitcherLink unnamed{kSwitcherModelMx4, ""};
  SwitcherEmulator device;
  auto ports = PortsOn({{"COM1", &device}});
  CInputSwitcher switching(*ports);
  std::string failed = "x";
  EXPECT_EQ(switching.ConnectSwitcher(unnamed, failed), kSwitcherNoPort);
  EXPECT_EQ(failed, "");
  SwitcherLink unlisted{kSwitcherModelMx4, "COM9"};
  EXPECT_EQ(switching.ConnectSwitcher(unlisted, failed), kSwitcherPortFailed);
  EXPECT_EQ(failed, "COM9");
}

TEST(SwitcherOnPty, EchoTestCountsEachMismatch) {
  SwitcherEmulator device({.model = 2, .wrongEchoFor = 'U'});
  auto ports = PortsOn({{"COM1", &device}});
  CInputSwitcher switching(*ports);
  // The port is opened and configured by hand because ConnectSwitcher would turn the count into a
  // plain kSwitcherEchoFailed. "U" is 0x55, one of the 64 characters tested, so the count is 1.
  const PortHandle handle = ports->Open("COM1");
  ports->Configure(handle);
  EXPECT_EQ(switching.LoopbackTest(handle), 1);
}

TEST(SwitcherOnPty, AResetThatIsAnsweredLateIsFoundByTheLongerWait) {
  // The answer comes 700 ms after DTR rises: after the first try's read has given up, within
  // the second try's longer wait.
  SwitcherEmulator device({.model = 2, .resetAnswerDelayMs = 700});
  // The larger step makes the second try wait 600 ms longer than the first for its answer, while
  // the shortened reads make the first try end before the 700 ms are over.
  SwitcherTimings timings = Tolerant();
  timings.answerDelayStepMs = 600;
  timings.shortTimeouts = {8, 200, 200};
  auto ports = PortsOn({{"COM1", &device}}, timings);
  CInputSwitcher switching(*ports);
  SwitcherLink link{kSwitcherModelUnknown, "COM1"};
  std::string failed;
  EXPECT_EQ(switching.ConnectSwitcher(link, failed), kSwitcherConnected);
  EXPECT_EQ(link.model, kSwitcherModelMx8);
  EXPECT_GE(device.Resets(), 3);  // at least two tries for the first reset, one more after the echo test
}

// A connected MX-8 family switcher.
struct ConnectedMx8 {
  // The order of these members matters: ports needs the device's path and switching refers to
  // *ports, so they are built from top to bottom and destroyed in reverse.
  SwitcherEmulator device{{.model = 2}};
  std::unique_ptr<CSwitcherPorts> ports = PortsOn({{"COM1", &device}});
  CInputSwitcher switching{*ports};
  SwitcherLink link{kSwitcherModelMx8, "COM1"};

  // EXPECT is used because the ASSERT macros return from the function on failure, which a
  // constructor does not allow. A failed connect is therefore reported, but the test goes on.
  ConnectedMx8() {
    std::string failed;
    EXPECT_EQ(switching.ConnectSwitcher(link, failed), kSwitcherConnected);
    SkipConnectLog(device);
  }
  // Replaces the whole behaviour, so Behave({}) brings back a normal switcher. The model is set
  // again here because the callers name only the fields they change.
  void Behave(SwitcherEmulator::Behaviour b) {
    b.model = 2;
    device.SetBehaviour(b);
  }
};

TEST(SwitcherOnPty, SelectsEveryInputOfAnMx8) {
  ConnectedMx8 mx8;
  struct Input {
    int key;
    SwitchInput input;
  };
  // Sized once and never grown: the inputs hold the addresses of their own keys, which a
  // reallocation would leave dangling.
  std::vector<Input> inputs(16);
  for (WORD i = 0; i < 16; ++i) {
    // The first eight are dual inputs 1 to 8, the next eight are inputs 1 to 8 of kind 1; i = 10,
    // for example, gives kind 1, number 3. Encode writes the resulting code into vidType.
    PortCodeFields fields{0, static_cast<WORD>(i < 8 ? kInputKindDual : 1), static_cast<WORD>(i % 8 + 1)};
    ASSERT_EQ(ConvertPortCode(kSwitcherModelMx8, fields, PortCodeDirection::Encode), 1);
    inputs[i].input = {&inputs[i].key, fields.vidType, &mx8.link};
  }
  WORD previous = 0;
  for (const Input& in : inputs) {
    const bool first = previous == 0;
    ASSERT_EQ(mx8.switching.SelectInput(&in.input, SettleWait::No), 1) << std::hex << in.input.vidType;
    // The command depends on the previous input, because parts that are already set are left out.
    // The previous value 0 stands for an idle switcher, which needs the whole command.
    const std::string command = BuildSwitchCommand(kSwitcherModelMx8, in.input.vidType, previous);
    // From no input the port is purged first; on the same switcher it is not.
    EXPECT_EQ(mx8.device.TakeLog(), (first ? std::string(1, P) : "") + Reversed(command))
        << std::hex << in.input.vidType;
    // The expected log comes from the same builder the switching uses, so this separate decoding
    // is what shows that the command selects the right input.
    EXPECT_EQ(mx8.device.Selected(), Expected(in.input.vidType)) << std::hex << in.input.vidType;
    EXPECT_EQ(mx8.switching.CurrentInput(), &in.key);
    previous = in.input.vidType;
  }

  // Two pictures of one dual camera differ only in the wiring: "9", then the digit.
  ASSERT_EQ(mx8.switching.SelectInput(&inputs[0].input, SettleWait::No), 1);
  // Drops the bytes of the move back to input 0, so that the next log holds only the change
  // between the two pictures.
  mx8.device.TakeLog();
  ASSERT_EQ(mx8.switching.SelectInput(&inputs[1].input, SettleWait::No), 1);
  EXPECT_EQ(mx8.device.TakeLog(), "91");

  // The current input again: nothing is sent.
  EXPECT_EQ(mx8.switching.SelectInput(&inputs[1].input, SettleWait::No), 1);
  // There is no event to wait for when nothing should arrive, so stray bytes get a moment to show
  // up before the log is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(mx8.device.TakeLog(), "");
  EXPECT_TRUE(mx8.device.Violations().empty()) << mx8.device.Violations().front();
}

TEST(SwitcherOnPty, SelectsEveryInputOfAnMx4) {
  SwitcherEmulator device({.model = 1});
  auto ports = PortsOn({{"COM3", &device}});
  CInputSwitcher switching(*ports);
  SwitcherLink link{kSwitcherModelMx4, "COM3"};
  std::string failed;
  ASSERT_EQ(switching.ConnectSwitcher(link, failed), kSwitcherConnected);
  SkipConnectLog(device);

  struct Step { WORD vidType; const char* sent; };
  const Step steps[] = {{0x0801, "1"}, {0x0802, "2"}, {0x0803, "3"}, {0x0804, "4"},
                        {0x0802, "2"}, {0x1002, ""}};  // the same digit: no command at all
  int keys[std::size(steps)] = {};
  bool first = true;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const SwitchInput input{&keys[i], steps[i].vidType, &link};
    EXPECT_EQ(switching.SelectInput(&input, SettleWait::No), 1);
    EXPECT_EQ(device.TakeLog(), (first ? std::string(1, P) : "") + steps[i].sent);
    EXPECT_EQ(device.Selected().digit, steps[i].vidType & 0x1F);
    // The last step sends nothing, as 0x0802 and 0x1002 share the digit 2, yet the current input
    // must still move on to keys[5]. Inputs are told apart by their key, not by the digit on the
    // switcher.
    EXPECT_EQ(switching.CurrentInput(), &keys[i]);
    first = false;
  }
  EXPECT_TRUE(device.Violations().empty()) << device.Violations().front();
}

TEST(SwitcherOnPty, MovingToAnotherSwitcherSendsTheFirstOneIdle) {
  SwitcherEmulator mx4({.model = 1});
  SwitcherEmulator mx8({.model = 2});
  auto ports = PortsOn({{"COM1", &mx4}, {"COM2", &mx8}});
  CInputSwitcher switching(*ports);
  SwitcherLink a{kSwitcherModelMx4, "COM1"};
  SwitcherLink b{kSwitcherModelMx8, "COM2"};
  SwitcherLink* links[] = {&a, &b};
  std::string failed;
  ASSERT_EQ(switching.ConnectSwitchers(links, failed), kSwitcherConnected);
  SkipConnectLog(mx4);
  SkipConnectLog(mx8);

  int keys[2] = {};
  const SwitchInput onA{&keys[0], 0x0803, &a};
  // 0x0842 has 2 in its low five bits and 2 in the next three, which makes the command "27", seen
  // on the line as "72".
  const SwitchInput onB{&keys[1], 0x0842, &b};
  ASSERT_EQ(switching.SelectInput(&onA, SettleWait::No), 1);
  EXPECT_EQ(mx4.TakeLog(), std::string(1, P) + "3");
  ASSERT_EQ(switching.SelectInput(&onB, SettleWait::No), 1);
  EXPECT_EQ(mx8.TakeLog(), std::string(1, P) + "72");
  // The "0" for the switcher being left may arrive after SelectInput has returned, so the log is
  // polled instead of being read once.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return mx4.Log() == "0"; }, 5000)) << mx4.Log();
  EXPECT_EQ(mx4.Selected().digit, 0);

  // Back to the first: the second goes idle, the first gets its whole command from idle.
  mx4.TakeLog();
  ASSERT_EQ(switching.SelectInput(&onA, SettleWait::No), 1);
  EXPECT_EQ(mx4.TakeLog(), std::string(1, P) + "3");
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return mx8.Log() == "0"; }, 5000)) << mx8.Log();
  EXPECT_EQ(mx8.Selected(), SwitcherEmulator::Selection{});
}

TEST(SwitcherOnPty, AnUnconfirmedSwitchLeavesNoInputCurrent) {
  ConnectedMx8 mx8;
  int key = 0;
  const SwitchInput input{&key, 0x0021, &mx8.link};  // "16"
  mx8.Behave({.echoLimit = 0});
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 0);
  EXPECT_EQ(mx8.switching.CurrentInput(), nullptr);
  // The first purge belongs to switching from no input; then "6" is tried five times with a purge
  // after each failure. The "1" of "16" never goes out, because a character is sent only once the
  // one before it is confirmed.
  const std::string tries = {P, '6', P, '6', P, '6', P, '6', P, '6', P};
  EXPECT_EQ(LogOnceItIs(mx8.device, tries), tries);
  mx8.device.TakeLog();

  // The switcher answers again: the same input is switched to for real, not taken as current.
  mx8.Behave({});
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 1);
  EXPECT_EQ(mx8.device.TakeLog(), std::string(1, P) + "61");
  EXPECT_EQ(mx8.switching.CurrentInput(), &key);
}

TEST(SwitcherOnPty, LostEchoesAreTriedAgain) {
  ConnectedMx8 mx8;
  int key = 0;
  const SwitchInput input{&key, 0x0122, &mx8.link};  // "286"
  mx8.Behave({.dropEchoes = 2});
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 1);
  // Retries are per character: two lost echoes cost two more sends of "6", each after a purge, and
  // then "8" and "2" go out once.
  EXPECT_EQ(mx8.device.TakeLog(), (std::string{P, '6', P, '6', P, '6', '8', '2'}));
  EXPECT_EQ(mx8.device.Selected(), Expected(0x0122));
}

TEST(SwitcherOnPty, LateEchoesFailTheSwitch) {
  ConnectedMx8 mx8;
  int key = 0;
  const SwitchInput input{&key, 0x0021, &mx8.link};
  // Five tries of 250 ms give up after about 1.25 s, long before the first echo is due.
  mx8.Behave({.echoDelayMs = 5000});
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 0);
  EXPECT_EQ(mx8.switching.CurrentInput(), nullptr);
}

TEST(SwitcherOnPty, GarbageFailsTheSwitchAndAQuietLineRecovers) {
  ConnectedMx8 mx8;
  int key = 0;
  const SwitchInput input{&key, 0x0043, &mx8.link};
  mx8.Behave({.garbage = true});
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 0);
  mx8.Behave({});
  // The failed switch left no input current, so this one starts with a purge, which discards
  // garbage still waiting on the line, and sends the whole command.
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 1);
  EXPECT_EQ(mx8.device.Selected(), Expected(0x0043));
}

TEST(SwitcherOnPty, APortThatVanishesFailsAtOnce) {
  ConnectedMx8 mx8;
  int key = 0;
  const SwitchInput input{&key, 0x0221, &mx8.link};
  mx8.device.Vanish();
  const auto start = Clock::now();
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 0);
  EXPECT_EQ(mx8.switching.CurrentInput(), nullptr);
  EXPECT_TRUE(mx8.ports->IsGone(mx8.link.handle));
  // A port that is gone gives the same results as a silent switcher: no model, and a mismatch for
  // each of the 64 test characters.
  EXPECT_EQ(mx8.ports->ResetAndReadModel(mx8.link.handle), 0);
  EXPECT_EQ(mx8.switching.LoopbackTest(mx8.link.handle), 64);
  // Without giving up early, the resets alone would take several seconds.
  EXPECT_LT(Clock::now() - start, 3s);

  SwitcherLink* links[] = {&mx8.link};
  mx8.switching.DisconnectSwitchers(links);
  // The name is still listed, but its device can no longer be opened, so the port does not count
  // as free even after the disconnect.
  EXPECT_FALSE(mx8.switching.IsPortFree("COM1"));
  std::string failed;
  EXPECT_EQ(mx8.switching.ConnectSwitcher(mx8.link, failed), kSwitcherPortFailed);
}

TEST(SwitcherOnPty, APortThatVanishesInTheMiddleOfACommand) {
  ConnectedMx8 mx8;
  int key = 0;
  const SwitchInput input{&key, 0x0223, &mx8.link};
  // The command for this input is longer than two characters, so the line goes away after part of
  // it has been received. That part must not make the input current.
  mx8.Behave({.vanishAfterBytes = 2});
  const auto start = Clock::now();
  EXPECT_EQ(mx8.switching.SelectInput(&input, SettleWait::No), 0);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(mx8.switching.CurrentInput(), nullptr);
  EXPECT_TRUE(mx8.device.Vanished());
}

TEST(SwitcherOnPty, APortHeldElsewhereIsNotFree) {
  SwitcherEmulator device;
  auto ours = PortsOn({{"COM1", &device}});
  // A second, separate set of ports on the same device stands in for another program; the two
  // share no state, so the conflict shows only when the device is opened.
  auto theirs = PortsOn({{"COM1", &device}});
  CInputSwitcher switching(*ours);
  CInputSwitcher other(*theirs);
  SwitcherLink link{kSwitcherModelMx4, "COM1"};
  std::string failed;
  ASSERT_EQ(switching.ConnectSwitcher(link, failed), kSwitcherConnected);
  EXPECT_FALSE(other.IsPortFree("COM1"));
  SwitcherLink theirLink{kSwitcherModelMx4, "COM1"};
  EXPECT_EQ(other.ConnectSwitcher(theirLink, failed), kSwitcherPortFailed);

  // Connecting the same switcher again reopens its own port.
  EXPECT_EQ(switching.ConnectSwitcher(link, failed), kSwitcherConnected);
  // One disconnect is enough after two connects, which shows that connecting again did not leave
  // the earlier opening of the port behind.
  SwitcherLink* links[] = {&link};
  switching.DisconnectSwitchers(links);
  EXPECT_TRUE(other.IsPortFree("COM1"));
}

}  // namespace
