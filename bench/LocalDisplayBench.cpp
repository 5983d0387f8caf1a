// The Local Display path for a 640 x 480 source, CPU per displayed frame: the reader's copy of
// the frame, the hand-over, storing and drawing in the window and one paint of its preview pane
// ("window"), against a bare program that copies the same frame into an image and paints it
// ("peer"); "window/scaled" shows the window at 400 x 300 (bicubic scaling). A 30 frames/s
// source costs 30 times the figure per second. Scheduler/tick: one pass over 200 schedules.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QPainter>

#include "BenchQt.h"
#include "console/controls/PreviewPane.h"
#include "console/localview/LocalDisplayDlg.h"
#include "console/schedule/ScheduleRules.h"
#include "console/schedule/Scheduler.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Resources.h"
#include "sourcetree/InputNode.h"
#include "sourcetree/ScheduleItem.h"

namespace {

// Widgets cannot be created before a QApplication exists, so this has to run ahead of any dialog
// or pane.
void Setup() { StartOffscreenApplication("tamrel"); }

platform::Image Frame() {
  platform::Image frame(640, 480, 3);
  for (int y = 0; y < 480; ++y) {
    std::uint8_t* row = frame.Row(y);
    // Here x counts bytes, not pixels, so the three channels of a pixel differ by steps of 7. The
    // sum wraps at 256: x = 100, y = 10 gives 730, stored as 218.
    for (int x = 0; x < 640 * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 3);
  }
  return frame;
}

void BM_Peer(benchmark::State& state) {
  Setup();
  const platform::Image frame = Frame();
  QImage target(640, 480, QImage::Format_RGB32);
  for (auto _ : state) {
    // The image is created inside the loop, so its allocation counts towards the peer's time, as a
    // fresh copy per frame does.
    QImage copy(640, 480, QImage::Format_BGR888);
    // Rows are copied one at a time because the two images may space their rows differently; 640
    // pixels of 3 bytes make 1920 bytes per row.
    for (int y = 0; y < 480; ++y) std::memcpy(copy.scanLine(y), frame.Row(y), 640 * 3);
    QPainter painter(&target);
    painter.drawImage(0, 0, copy);
    // Ending the painter completes the drawing before the target's pixels are looked at.
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Peer)->Name("LocalDisplay/peer");

// The size is that wanted for the picture area, not for the whole window.
void Window(benchmark::State& state, QSize size) {
  Setup();
  const platform::Image frame = Frame();
  CLocalDisplayDlg dlg(nullptr, 12, 0);
  if (!dlg.Create(nullptr, false)) {
    state.SkipWithError("no window");
    return;
  }
  dlg.ShowFrame(CLocalDisplayDlg::CopyFrame(frame));
  // The difference between widget and picture size is the space around the picture. With a 660x540
  // widget around a 640x480 picture it is 20x60, so 400x300 needs a 420x360 widget.
  if (size.width() != 640) dlg.Widget()->resize(size + (dlg.Widget()->size() - dlg.PictureRect().size()));
  // The target is sized after the resize, so it matches the picture area as it is then painted.
  QImage target(dlg.PictureRect().size(), QImage::Format_RGB32);
  for (auto _ : state) {
    // The frame is copied anew on each pass, so the copy and the hand-over are both in the
    // measured time.
    dlg.ShowFrame(CLocalDisplayDlg::CopyFrame(frame));
    // Rendering paints the pane at once into the target, without waiting for a paint event from
    // the event loop.
    dlg.Pane()->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetItemsProcessed(state.iterations());
  dlg.DestroyWindow();
}
void BM_Window(benchmark::State& state) { Window(state, {640, 480}); }
void BM_WindowScaled(benchmark::State& state) { Window(state, {400, 300}); }
BENCHMARK(BM_Window)->Name("LocalDisplay/window");
BENCHMARK(BM_WindowScaled)->Name("LocalDisplay/window/scaled");

// Stands in for the scheduler's host: posts are merely counted, and ClearByHand is the one
// callback that changes a node.
struct NullHost : ISchedulerHost {
  std::vector<CSourceNode*> list;
  int posts = 0;
  std::vector<CSourceNode*> ScheduleList() override { return list; }
  void PostStatus(platform::WPARAM, int) override { ++posts; }
  void PostStart(int, int) override { ++posts; }
  void PostStop(int, int) override { ++posts; }
  void ClearByHand(CSourceNode* target) override { target->m_byHand = 0; }
  void SetWebcasting(CSourceNode*, bool) override {}
};

void BM_SchedulerTick(benchmark::State& state) {
  NullHost host;
  // The targets own the schedule items as children while host.list holds plain pointers to them,
  // so this vector must live as long as the scheduler ticks.
  std::vector<std::unique_ptr<CInputNode>> targets;
  for (int i = 0; i < 200; ++i) {
    targets.push_back(std::make_unique<CInputNode>("Profile", 8, kNodeMotionProfile, i + 1, nullptr));
    auto item = std::make_unique<CScheduleItem>("Schedule", 7, kNodeSchedule, i + 2, nullptr);
    item->m_record.kind = i % 3;
    item->m_record.weekdays = 31;
    item->m_record.start = schedule::MakeJan1971(schedule::kWindowDay, i % 24, 0, 0);
    // The finish is five hours after the start, modulo 24. For i = 20 the start is 20:00 and the
    // finish 1:00, so some of the windows run past midnight.
    item->m_record.finish = schedule::MakeJan1971(schedule::kWindowDay, (i + 5) % 24, 0, 0);
    host.list.push_back(targets.back()->AddChild(std::move(item)));
  }
  // The clock returns one fixed instant, noon UTC, so repeated ticks and repeated runs judge the
  // schedules at the same time.
  CScheduler scheduler(host, [] { return std::time_t{1798675200 + 12 * 3600}; });
  scheduler.SetEnabled(true);
  for (auto _ : state) {
    scheduler.OnSchedulerTick();
    benchmark::DoNotOptimize(host.posts);
  }
  // One tick covers 200 schedules, so the item rate is per schedule, not per tick.
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_SchedulerTick)->Name("Scheduler/tick");

}  // namespace
