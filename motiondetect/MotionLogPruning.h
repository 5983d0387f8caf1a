#pragma once
// Keeping a profile's motion log within its limits: the edits of "events.iml" (EventLog.h) held
// in memory, with the event files on disk reached through EventFiles. The event recorder
// (EventRecorder.h) reads the log, runs these under its locks and writes the result back.
//
// Space is counted per event: a start record counts its picture field (the sheet JPEG's bytes +
// 10000, or 0), a complete event its end record's picture and clip fields. Start and end records
// of one event are paired by their event-start field, so records between them (a name record,
// the start of the next event) do not separate them, and an end record without its start (an
// event that ended while its sheet was still collecting) is a complete event of its own.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// The files of one event, named by the local time of its start
// ("%04d_%02d_%02d__%02d_%02d_%02d" with ".jpg", ".gif", ".html" and ".tmc").
struct EventFiles {
  // Bytes of the event's file with this extension ("jpg" or "tmc"): 0 when the file or its
  // folder does not exist, -1 on any other failure.
  std::function<std::int64_t(std::uint32_t eventStart, const char* extension)> size;
  // Deletes the event's four files; a file that cannot be deleted stays.
  std::function<void(std::uint32_t eventStart)> remove;
};

// The event stamp of a time: "%04d_%02d_%02d__%02d_%02d_%02d" of its local time.
std::string EventStamp(std::time_t time);
// 23:59:59 local time of the day of `time`.
std::time_t EndOfLocalDay(std::time_t time);
// 1971-01-01 00:00:00 local time: the first age check is always due.
std::time_t FirstAgeCheck();

struct ReconcileOutcome {
  std::int64_t usedBytes = 0;
  bool changed = false;  // the data must be written back
};

// Recounts the space of the log from the files: picture fields of start and end records
// become the sheet's size + 10000 (0 when it is gone), clip fields of end records the clip's
// size; a size that cannot be read keeps the field. Then drops every record before the last
// name record (type 1) of the leading run of name and close records (types 1 and 2).
ReconcileOutcome ReconcileLogData(std::vector<std::uint8_t>& data, const EventFiles& files);

// Removes, from the first record on, every record older than now - ageLimitSeconds with the
// files of its event, and takes their space off usedBytes (never below 0). Runs at most once a
// calendar day: nothing happens while the cutoff lies before nextAgeCheck, which is then moved
// to the end of the cutoff's day. True when records were removed.
bool PruneLogByAge(std::vector<std::uint8_t>& data, std::int64_t& usedBytes, std::time_t now,
                   std::int64_t ageLimitSeconds, std::time_t& nextAgeCheck, const EventFiles& files);

// Once usedBytes has reached 1.2 times the limit, removes the oldest events with their files
// until usedBytes is at most the limit (never below 0); name and close records stay. True when
// records were removed.
bool PruneLogBySize(std::vector<std::uint8_t>& data, std::int64_t& usedBytes, std::int64_t sizeLimitBytes,
                    const EventFiles& files);
