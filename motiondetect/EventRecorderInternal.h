#pragma once
// Inside the event recorder: what one event and one clip carry between the detection thread
// and the recorder's workers.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "motiondetect/EventRecorder.h"
#include "platform/kernel/Event.h"
#include "platform/process/Process.h"

// One event: its files' common path and what its records need. The fields written at the
// event's end are written before the clip's stop token is set, under the clip's mutex.
struct CEventRecorder::EventContext {
  std::time_t start = 0;
  std::string base;                            // <folder>/<stamp>
  std::atomic<std::uint32_t> pictureBytes{0};  // the sheet JPEG's size once written
  std::shared_ptr<ClipJob> clip;               // none when no clip recorder runs for it
  std::time_t lastMotion = 0;                  // at the end
  int level = 0;                               // at the end
};

// One clip: the clip recorder's process and the watcher's stop token. The watcher learns from
// the outcome what to do once the clip recorder has ended.
struct CEventRecorder::ClipJob {
  enum class Outcome { Running, End, Discard, Abandon };

  platform::Process process;
  platform::Event stop;  // manual reset, set once the outcome is decided
  std::string path;
  std::mutex mutex;  // outcome and event
  Outcome outcome = Outcome::Running;
  // Set with Outcome::End; the watcher lets it go after the end record, which breaks the
  // event -> clip -> event cycle.
  std::shared_ptr<EventContext> event;
};
