#pragma once
// SwitcherEmulator: a video switcher on the master side of a pty, for tests that drive the
// switcher protocol through a real termios port (the pty's slave, Path()).
//
// It answers as the device does: a DTR drop and rise (on a pty, the port's speed going to B0
// and back) is a reset, answered after a short delay with the model byte ("0" MX-4, "1" MX-8
// family); every byte received is echoed; "0" returns it to idle; input digits, mode ("5"-"7")
// and wiring ("8", "9", MX-8 family only) characters change the selection. It checks what it
// receives (the line must be 2400 baud, raw, parity checked, without flow control; commands must
// be known to the model) and records violations, and it logs every byte and line event in order.
// Behaviour knobs make it fall silent, answer late, answer wrongly, send garbage or vanish.
//
// Thread-safe: it runs on its own thread; every member may be called from the test's thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamrel::fakes {

class SwitcherEmulator {
 public:
  // Markers of line events in the log; the host itself only ever sends 7-bit printable bytes.
  static constexpr char kDtrLow = '\x01';
  static constexpr char kDtrHigh = '\x02';
  static constexpr char kPurge = '\x03';  // the host discarded its queues (repeats collapse)

  struct Behaviour {
    int model = 1;                  // 1: MX-4, 2: MX-8 family
    bool answerReset = true;        // answer a reset at all
    int resetAnswer = -1;           // the byte answered to a reset; -1: the model's own
    int resetAnswerDelayMs = 5;     // after DTR rises
    int echoDelayMs = 0;            // after a byte is received
    int echoLimit = -1;             // echo this many more bytes, then fall silent; -1: always
    int dropEchoes = 0;             // swallow this many echoes, then echo again
    int wrongEchoFor = -1;          // answer this byte with another one (its bit 0 flipped)
    bool garbage = false;           // send a garbage byte before every answer
    int vanishAfterBytes = -1;      // hang up the line on receiving this many more bytes
  };

  struct Selection {
    int digit = 0;
    int mode = 0;
    int wiring = 0;  // 0 ("8": wiring 0 or 1) or 2 ("9")
    friend bool operator==(const Selection&, const Selection&) = default;
  };

  // Creates the pty pair and starts answering. Throws std::runtime_error when no pty opens.
  SwitcherEmulator();
  explicit SwitcherEmulator(Behaviour behaviour);
  // Stops the thread and closes the line.
  ~SwitcherEmulator();
  SwitcherEmulator(const SwitcherEmulator&) = delete;
  SwitcherEmulator& operator=(const SwitcherEmulator&) = delete;

  // The device path the port under test opens.
  const std::string& Path() const { return m_path; }

  void SetBehaviour(const Behaviour& behaviour);
  Behaviour GetBehaviour() const;

  // Everything received so far: data bytes as they came, line events as the markers above.
  std::string Log() const;
  // The same, and starts a new log.
  std::string TakeLog();

  Selection Selected() const;
  // Called on the emulator's thread each time a received command byte changed the selection,
  // before that byte's echo goes back: whatever the listener records is in place by the time
  // the host sees the switch confirmed. It runs under the emulator's lock and must not call
  // the emulator. An empty function removes it.
  using SelectionListener = std::function<void(const Selection&)>;
  void SetSelectionListener(SelectionListener listener);
  // The number of resets seen (DTR rises after a drop).
  int Resets() const;
  std::vector<std::string> Violations() const;

  // Hangs up the line now (the port's device goes away); returns once it is closed.
  void Vanish();
  bool Vanished() const;

 private:
  struct Pending {
    long long dueMs;
    char byte;
  };
  void Run();
  void DrainInput(std::unique_lock<std::mutex>& lock);
  void CheckLine(std::unique_lock<std::mutex>& lock);
  void OnByte(char byte);
  void Interpret(char byte);
  void Answer(char byte, int delayMs);
  void SendDue();
  void CloseLine();
  bool LineOk(std::string& why) const;
  void Append(char marker);
  long long NowMs() const;

  int m_master = -1;
  int m_slave = -1;  // held so that the line stays up between the host's opens
  std::string m_path;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  Behaviour m_behaviour;
  std::string m_log;
  Selection m_selection;
  SelectionListener m_listener;
  int m_resets = 0;
  std::vector<std::string> m_violations;
  std::vector<Pending> m_pending;
  bool m_dtr = true;
  bool m_vanishRequested = false;
  bool m_vanished = false;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace tamrel::fakes
