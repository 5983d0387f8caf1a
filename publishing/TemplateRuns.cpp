/*
 * Repeats an engine call until the run ends, handing each stop to the caller's handler in between.
 * The public functions differ in the step they pass to the shared loop: a run into a path, or one
 * into an open stream. The framed page is a path run whose handler reacts to one sub point.
 */
#include "publishing/TemplateRuns.h"

namespace {

bool Ended(TemplateResult result) { return result == TemplateResult::Done || result == TemplateResult::Error; }

template <typename Step>
TemplateResult Drive(CTemplateEngine& engine, const TemplateStopHandler& onStop, Step step) {
  // One call more than the engine allows stops: the last one ends the run.
  for (unsigned call = 0; call <= CTemplateEngine::kMaxStopsPerRun; ++call) {
    const TemplateResult result = step();
    if (Ended(result)) return result;
    // With an empty handler the run goes on with flags unchanged.
    if (onStop) onStop(engine, result);
  }
  // Resetting here leaves no run in progress and closes a file the engine opened.
  engine.Reset();
  return TemplateResult::Error;
}

}  // namespace

TemplateResult RunTemplate(CTemplateEngine& engine, const std::string& outputPath, const std::string& templatePath,
                           std::string_view block, const TemplateStopHandler& onStop) {
  return Drive(engine, onStop, [&] { return engine.Run(outputPath, templatePath, block); });
}

TemplateResult RunTemplateOnFile(CTemplateEngine& engine, std::FILE* output, const std::string& templatePath,
                                 std::string_view block, const TemplateStopHandler& onStop) {
  return Drive(engine, onStop, [&] { return engine.RunOnFile(output, templatePath, block); });
}

TemplateResult RunFramedPage(CTemplateEngine& frame, const std::string& outputPath, const std::string& frameTemplate,
                             const std::function<void(std::FILE* stream)>& onBody) {
  return RunTemplate(frame, outputPath, frameTemplate, CTemplateEngine::kMainBlock,
                     [&](CTemplateEngine& engine, TemplateResult) {
                       // Other sub points and loop ends pass without action. The stream is asked
                       // for at the stop, while the run still holds it.
                       if (engine.IsStoppedAt("Body")) onBody(engine.Output());
                     });
}
