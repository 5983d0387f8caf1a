#pragma once
// Helpers of the console model tests: the product key of a test installation, registry
// fixtures, a view that records what it is told, and a main window on the test thread that
// hands the suite's messages to the model.

#include <array>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "console/model/ConsoleModel.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace modeltest {

inline const std::string kProductKey = std::string(kProductBaseKey) + "\\1";

inline void SetValue(const std::string& relative, const char* name, platform::DWORD type, const void* data, std::size_t size) {
  using namespace platform;
  const std::string path = relative.empty() ? kProductKey : kProductKey + "\\" + relative;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  RegSetValue(key, name, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  RegCloseKey(key);
}
inline void SetText(const std::string& relative, const char* name, const std::string& text) {
  SetValue(relative, name, platform::REG_SZ, text.c_str(), text.size() + 1);
}
inline void SetDword(const std::string& relative, const char* name, platform::DWORD value) {
  SetValue(relative, name, platform::REG_DWORD, &value, sizeof value);
}
inline void SetBinary(const std::string& relative, const char* name, const std::vector<std::uint8_t>& bytes) {
  SetValue(relative, name, platform::REG_BINARY, bytes.data(), bytes.size());
}
inline bool ReadBinary(const std::string& relative, const char* name, std::vector<std::uint8_t>& out) {
  using namespace platform;
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, (kProductKey + "\\" + relative).c_str(), KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  LONG status = RegQueryValue(key, name, &type, nullptr, &size);
  out.assign(size, 0);
  if (status == ERROR_SUCCESS) status = RegQueryValue(key, name, &type, out.data(), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// The lines of a file (none when it is missing).
inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A window on a thread of its own, standing for another program's: it handles its messages
// with the procedure, after not looking at its queue for hangMs first.
class ThreadWindow {
 public:
  explicit ThreadWindow(platform::WNDPROC proc, int hangMs = 0) {
    m_thread = std::thread([this, proc, hangMs] {
      m_window = platform::CreateWindow("PeerThread", "peer", proc);
      m_ready = true;
      if (hangMs) std::this_thread::sleep_for(std::chrono::milliseconds(hangMs));
      while (!m_stop) {
        platform::MsgWaitForDescriptors({}, 20);
        platform::MSG msg;
        while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
      }
      if (platform::IsWindow(m_window)) platform::DestroyWindow(m_window);
    });
    while (!m_ready) std::this_thread::yield();
  }
  ~ThreadWindow() {
    m_stop = true;
    m_thread.join();
  }
  ThreadWindow(const ThreadWindow&) = delete;
  ThreadWindow& operator=(const ThreadWindow&) = delete;
  platform::HWND Window() const { return m_window; }

 private:
  std::thread m_thread;
  std::atomic<bool> m_ready{false}, m_stop{false};
  platform::HWND m_window = 0;
};

// A fresh product key "1" whose "Installed Dir" is the test's install folder.
inline void ResetInstallation() {
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kProductKey.c_str());
  SetText("", "Installed Dir", tamrel::testing::InstallDir().string());
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
}

// The stored form of a schedule's start and finish: local 1971-01-<day> hh:mm:ss.
inline std::int32_t Jan1971(int day, int hour = 0, int minute = 0, int second = 0) {
  return schedule::MakeJan1971(day, hour, minute, second);
}

// A media source with its inputs ("Source<k>" keys with titles).
inline void MakeMediaSource(int number, const std::string& device, const std::vector<std::string>& titles) {
  const std::string key = "MediaSource" + std::to_string(number);
  SetText(key, "CaptureDevice", device);
  for (std::size_t k = 0; k < titles.size(); ++k) SetText(key + "\\Source" + std::to_string(k), "Title", titles[k]);
}

// Records what the model shows.
class RecordingView : public IConsoleView {
 public:
  void OnTreeItemAdded(ConsoleTree tree, const CSourceNode* node, const CSourceNode*, int image) override {
    if (tree == ConsoleTree::Source) sourceItems.push_back(node->m_name);
    images[node] = image;
  }
  void OnTreeItemRemoved(ConsoleTree, const CSourceNode* node) override { removed.insert(node); }
  void OnItemImage(const CSourceNode* node, int image) override { images[node] = image; }
  void OnStatusFlagsChanged(const CSourceNode*) override { ++flagChanges; }
  void ForgetNode(const CSourceNode* node) override {
    forgotten.insert(node);
    if (selected == node) selected = nullptr;
  }
  CSourceNode* SelectedNode() const override { return selected; }
  void Beep() override { ++beeps; }
  int MessageBox(const std::string& text, const std::string&, platform::UINT) override {
    boxes.push_back(text);
    return answer;
  }
  void SetSplashStatus(const std::string& text) override { splash.push_back(text); }
  void OnLocalViewViewers(int device, int input, int viewers, int icon) override {
    localViews.push_back({device, input, viewers, icon});
  }
  void WriteDynamicIndex() override { ++dynamicIndexWrites; }
  void UpdateWebPageAddress() override { ++addressUpdates; }
  void RequestShutdown(int reason) override { shutdowns.push_back(reason); }

  std::vector<std::string> sourceItems;
  std::map<const CSourceNode*, int> images;
  std::set<const CSourceNode*> removed;
  std::set<const CSourceNode*> forgotten;
  CSourceNode* selected = nullptr;
  int beeps = 0;
  int answer = platform::IDOK;
  std::vector<std::string> boxes;
  std::vector<std::string> splash;
  std::vector<std::array<int, 4>> localViews;
  int dynamicIndexWrites = 0;
  int addressUpdates = 0;
  int flagChanges = 0;
  std::vector<int> shutdowns;
};

// The main window of the test thread: its bus window gives the model every message.
class MainWindow {
 public:
  explicit MainWindow(CConsoleModel& model) : m_model(model) {
    m_hwnd = platform::CreateWindow("TamrelTestMain", "Tamrel",
                                    [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                      platform::LRESULT reply = 0;
                                      if (m_model.HandleMessage(m, w, l, &reply)) return reply;
                                      others.push_back({m, w, l});
                                      return platform::LRESULT{0};
                                    });
    m_model.SetMainWindow(m_hwnd);
  }
  ~MainWindow() { platform::DestroyWindow(m_hwnd); }
  platform::HWND Hwnd() const { return m_hwnd; }
  // Handles what is queued for the test thread now.
  static void Drain() {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  }
  struct Other {
    platform::UINT message;
    platform::WPARAM w;
    platform::LPARAM l;
  };
  std::vector<Other> others;

 private:
  CConsoleModel& m_model;
  platform::HWND m_hwnd = 0;
};

// "name(type id state)" of a node and, in braces, its children: the tree in one line.
// Media sources show their number, other nodes their id in hexadecimal.
inline std::string Dump(const CSourceNode* node) {
  char id[16];
  if (node->Category() == kCategoryMediaSource) {
    std::snprintf(id, sizeof id, "%d", static_cast<const CMediaSourceNode*>(node)->m_mediaSourceNumber);
  } else {
    std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(node->GetId()));
  }
  std::string out = node->m_name + "(" + std::to_string(node->Type()) + " " + id + ")";
  if (node->ChildCount() == 0) return out;
  out += "{";
  for (std::size_t i = 0; i < node->ChildCount(); ++i) out += (i ? "," : "") + Dump(node->ChildAt(i));
  return out + "}";
}
inline std::string Dump(const CConsoleModel& model) {
  std::string out;
  for (const auto& media : model.MediaSources()) out += (out.empty() ? "" : " ") + Dump(media.get());
  return out;
}

}  // namespace modeltest

namespace modeltest {

// The templates of the tests' pages and a frame image of 400 x 40 in the install folder.
inline void LayOutPageTemplates(const std::filesystem::path& install) {
  const auto templates = install / "programs" / "templates";
  std::filesystem::create_directories(templates);
  const auto data = tamrel::testing::SourceDir() / "console" / "model" / "tests" / "data";
  for (const char* name : {"main.tpl", "framedapplet.tpl"}) {
    std::filesystem::copy_file(data / name, templates / name, std::filesystem::copy_options::overwrite_existing);
  }
  const auto images = install / "webcast" / "dynamicindex" / "images";
  std::filesystem::create_directories(images);
  // GIF89a, a screen of 400 x 40 without a colour table, one extension, then the image.
  const std::string gif("GIF89a\x90\x01\x28\x00\x00\x00\x00"
                        "\x21\xF9\x04\x00\x00\x00\x00\x00"
                        "\x2C\x00\x00\x00\x00\x90\x01\x28\x00\x00"
                        "\x02\x02\x44\x01\x00\x3B",
                        6 + 7 + 8 + 10 + 7);
  tamrel::testing::WriteFile(images / "top.gif", gif);
}

}  // namespace modeltest
