/*
 * A failed open leaves name untouched, while an empty file succeeds with an empty name; the
 * carriage return goes before the cut.
 */
#include "motiondetect/LogFolderName.h"

#include <filesystem>
#include <fstream>

bool ReadLogFolderName(const std::string& folder, std::string& name) {
  std::ifstream in(std::filesystem::path(folder) / "desc.txt", std::ios::binary);
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > 99) line.resize(99);
  name = line;
  return true;
}
