#pragma once
// What the recorder, engine and program tests share: the product key, the install folder with
// the fake clip recorder and response program in its programs folder, their argv records, a
// profile's folder and its log.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProfileStore.h"
#include "TestSupport.h"
#include "motiondetect/EventLog.h"
#include "motiondetect/MotDetGlobals.h"

namespace motdet_test {

namespace fs = std::filesystem;

inline fs::path ProfileFolder(int id) {
  return tamrel::testing::InstallDir() / "webcast" / "motdet" / ("profile" + std::to_string(id));
}

// The install folder as the detector sees it, with the fakes in place of the sibling programs.
// The fakes append their command lines to the two files returned here.
struct FakePrograms {
  fs::path tmrecLog;
  fs::path quorRespLog;
};

inline FakePrograms InstallFakePrograms() {
  UseProductKey();
  g_installDir = tamrel::testing::InstallDir().string();
  const fs::path programs = tamrel::testing::InstallDir() / "programs";
  fs::create_directories(programs);
  for (const char* name : {"tmrec", "QuorResp"}) {
    fs::remove(programs / name);
    fs::create_symlink(tamrel::testing::BinaryDir() / "fakes" / name, programs / name);
  }
  FakePrograms fakes{tamrel::testing::MakeTempDir("tmrec") / "argv", tamrel::testing::MakeTempDir("resp") / "argv"};
  ::setenv("TAMREL_FAKE_TMREC_LOG", fakes.tmrecLog.c_str(), 1);
  ::setenv("TAMREL_FAKE_QUORRESP_LOG", fakes.quorRespLog.c_str(), 1);
  return fakes;
}

// The lines a fake wrote, each split at its tabs.
inline std::vector<std::vector<std::string>> ReadArgvLines(const fs::path& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

inline std::vector<EventLogRecord> ReadLogRecords(int id) {
  std::vector<std::uint8_t> data;
  std::vector<EventLogRecord> records;
  if (!ReadEventLog(id, ProfileFolder(id).string(), data)) return records;
  for (const EventLogEntry& entry : ScanEventLog(data)) records.push_back(entry.record);
  return records;
}

inline std::string RecordTypes(const std::vector<EventLogRecord>& records) {
  std::string types;
  for (const EventLogRecord& r : records) types += static_cast<char>('0' + r.type);
  return types;
}

// 2002-03-28 23:10:43 local time.
inline std::time_t SampleTime() {
  std::tm local{};
  local.tm_year = 102;
  local.tm_mon = 2;
  local.tm_mday = 28;
  local.tm_hour = 23;
  local.tm_min = 10;
  local.tm_sec = 43;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace motdet_test
