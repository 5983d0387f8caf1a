#pragma once
// Fixture of the template engine tests: templates written into a fresh folder, and a driver
// that runs an engine to its end, recording every stop.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publishing/TemplateEngine.h"
#include "TestSupport.h"

class TemplateTest : public ::testing::Test {
 protected:
  struct Outcome {
    TemplateResult result = TemplateResult::Error;
    std::string output;
    std::vector<std::string> stops;  // "loop:Name" and "sub:Name", in order
    bool outputExists = false;
  };
  using StopHandler = std::function<void(CTemplateEngine&, TemplateResult)>;

  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_dir / name;
    std::filesystem::create_directories(path.parent_path());
    tamrel::testing::WriteFile(path, text);
    return path.string();
  }
  std::string Dir() const { return m_dir.string(); }

  // Calls Run until Done or Error (at most 1000 calls), handing every stop to onStop.
  Outcome RunAll(CTemplateEngine& engine, const std::string& templatePath,
                 std::string_view block = CTemplateEngine::kMainBlock, const StopHandler& onStop = {}) {
    Outcome o;
    const std::string out = (m_dir / "out.html").string();
    std::filesystem::remove(out);
    for (int call = 0; call < 1000; ++call) {
      o.result = engine.Run(out, templatePath, block);
      if (o.result == TemplateResult::Done || o.result == TemplateResult::Error) break;
      o.stops.push_back((o.result == TemplateResult::LoopEnd ? "loop:" : "sub:") + engine.GetStopName());
      if (onStop) onStop(engine, o.result);
    }
    o.outputExists = std::filesystem::exists(out);
    if (o.outputExists) o.output = tamrel::testing::ReadFile(out);
    return o;
  }

  // Writes a template holding text and runs a fresh engine over it.
  Outcome RunText(const std::string& text, const std::function<void(CTemplateEngine&)>& setup = {},
                  std::string_view block = CTemplateEngine::kMainBlock) {
    CTemplateEngine engine(Dir());
    if (setup) setup(engine);
    return RunAll(engine, Write("t.tpl", text), block);
  }

 private:
  std::filesystem::path m_dir = tamrel::testing::MakeTempDir("tpl");
};
