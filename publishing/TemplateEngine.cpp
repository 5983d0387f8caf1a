/*
 * Interprets a line-based template as a run that can pause. Run or RunOnFile loads the template,
 * sets the output and calls Interpret, which copies lines until it meets a sub point or the end of
 * a loop; Stop then notes where to go on and returns to the caller. The caller sets variables and
 * flags for the next stretch and calls again until the result is Done or Error. Line position,
 * open blocks, open loops and the output live in the object between these calls, while a Pass is
 * rebuilt for each one.
 */
#include "publishing/TemplateEngine.h"

#include <cstdarg>

namespace {

enum class Marker { If, Else, EndIf, Sub, While, EndWhile, Block, EndBlock, Comment, EndComment };

struct MarkerText {
  Marker marker;
  std::string_view text;
  bool needsActiveLine;  // counts only in block and outside comments
};

// In the order they are tried: the first marker of a line that counts acts.
constexpr std::array<MarkerText, 10> kMarkers{{
    {Marker::If, "%!if_", true},
    {Marker::Else, "%!el_", true},
    {Marker::EndIf, "%!fi_", true},
    {Marker::Sub, "%!sub_", true},
    {Marker::While, "%!wh_", true},
    {Marker::EndWhile, "%!hw_", true},
    {Marker::Block, "%!blok_", false},
    {Marker::EndBlock, "%!kolb_", false},
    {Marker::Comment, "%!com!%", false},
    {Marker::EndComment, "%!moc!%", false},
}};

// The name after a marker: the text up to the next "!%", empty when there is none.
std::string_view DirectiveName(std::string_view line, std::size_t afterMarker) {
  // For "%!if_day!%" the search starts at 5 and finds "!%" at 8, so the name is "day".
  const std::size_t end = line.find("!%", afterMarker);
  return end == std::string_view::npos ? std::string_view() : line.substr(afterMarker, end - afterMarker);
}

}  // namespace

CTemplateEngine::CTemplateEngine(std::string rootFolder) : m_rootFolder(std::move(rootFolder)) {
  // The main block stays at the bottom of the stack for the object's whole life, so
  // m_blocks.back() is valid everywhere.
  m_blocks.emplace_back(kMainBlock);
}

// Closes the output file of a run that was left before its end.
CTemplateEngine::~CTemplateEngine() { Reset(); }

void CTemplateEngine::SetVar(std::string_view name, std::string_view text) {
  m_variables.Set(name, text, TemplateValue::Text);
}

void CTemplateEngine::SetMarkupVar(std::string_view name, std::string_view markup) {
  m_variables.Set(name, markup, TemplateValue::Markup);
}

void CTemplateEngine::SetVarF(std::string_view name, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  // The first call only measures. It uses up its argument list, so it works on the copy and leaves
  // args for the second. For "%d" with 42 the length is 2, the buffer gets 3 characters to hold
  // the null, and is then cut back to 2.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  SetVar(name, text);
}

void CTemplateEngine::SetVarInt(std::string_view name, long long value) {
  SetVar(name, std::to_string(value));
}

void CTemplateEngine::SetFlag(std::string_view name, bool on) {
  if (on) {
    m_flags.Define(name);
  } else {
    m_flags.Undefine(name);
  }
}

// Ends a run at any point. Variables and flags are not cleared, so they carry over into the next
// run unless the caller changes them.
void CTemplateEngine::Reset() {
  if (m_output != nullptr && m_ownsOutput) std::fclose(m_output);
  m_output = nullptr;
  m_ownsOutput = false;
  // The lines stay for the next run, which reuses them when its template has not changed;
  // without an output no run is in progress.
  m_blocks.resize(1);
  m_loops.clear();
  m_stopName.clear();
  m_state = TemplateState::Done;
  m_currentLine = -1;
  m_stops = 0;
}

bool CTemplateEngine::StartRun(const std::string& templatePath) {
  Reset();
  if (m_text.Load(templatePath, m_rootFolder) == 0) {
    m_state = TemplateState::Error;
    return false;
  }
  m_currentLine = 0;
  return true;
}

TemplateResult CTemplateEngine::Run(const std::string& outputPath, const std::string& templatePath,
                                    std::string_view block) {
  // Output and template count only when a run begins. A call that continues a run ignores both and
  // uses just the block, which may differ from the one before.
  if (!InRun()) {
    if (!StartRun(templatePath)) return TemplateResult::Error;
    // Opened only once the template has loaded, so a missing template leaves no file behind.
    std::FILE* file = outputPath.empty() ? nullptr : std::fopen(outputPath.c_str(), "we");
    if (file == nullptr) {
      Reset();
      // Set after Reset, which leaves Done behind.
      m_state = TemplateState::Error;
      return TemplateResult::Error;
    }
    m_output = file;
    m_ownsOutput = true;
  }
  const TemplateResult result = Interpret(block);
  // After a sub point or loop end the file stays open for the next call; only Done closes it here,
  // and an Error from Stop has been through Reset already.
  if (result == TemplateResult::Done) Reset();
  return result;
}

TemplateResult CTemplateEngine::RunOnFile(std::FILE* output, const std::string& templatePath,
                                          std::string_view block) {
  if (!InRun()) {
    if (!StartRun(templatePath)) return TemplateResult::Error;
    // Checked after loading, so a bad template is reported the same way with or without a stream.
    if (output == nullptr) {
      Reset();
      m_state = TemplateState::Error;
      return TemplateResult::Error;
    }
    m_output = output;
    m_ownsOutput = false;
  }
  const TemplateResult result = Interpret(block);
  // Reset drops the borrowed stream without closing it.
  if (result == TemplateResult::Done) Reset();
  return result;
}

TemplateResult CTemplateEngine::Stop(TemplateResult result, std::string_view name, std::ptrdiff_t nextLine) {
  // Limits a run whose caller never undefines a loop's flag and so would be sent back to its start
  // forever.
  if (++m_stops > kMaxStopsPerRun) {
    Reset();
    m_state = TemplateState::Error;
    return TemplateResult::Error;
  }
  m_currentLine = nextLine;
  m_stopName.assign(name);
  // The cast needs TemplateResult and TemplateState to keep equal numbers for the same outcomes.
  m_state = static_cast<TemplateState>(result);
  return result;
}

void CTemplateEngine::WriteText(std::string_view line) {
  m_variables.Expand(line, m_expanded);
  if (!m_expanded.empty()) std::fwrite(m_expanded.data(), 1, m_expanded.size(), m_output);
}

// Every marker begins with "%!", so one walk over the places of "%!" finds them all.
static_assert(std::tuple_size_v<std::array<std::size_t, 10>> == kMarkers.size());

bool CTemplateEngine::FindMarkers(std::string_view line, std::size_t firstOpen, MarkerPlaces* found) {
  found->fill(std::string_view::npos);
  bool any = false;
  for (std::size_t open = firstOpen; open != std::string_view::npos; open = line.find("%!", open + 1)) {
    const std::string_view rest = line.substr(open);
    for (std::size_t m = 0; m < kMarkers.size(); ++m) {
      // Only the first place of each marker in the line is kept; a second "%!if_" has no effect.
      if ((*found)[m] == std::string_view::npos && rest.starts_with(kMarkers[m].text)) {
        (*found)[m] = open;
        any = true;
      }
    }
  }
  return any;
}

TemplateResult CTemplateEngine::Interpret(std::string_view block) {
  // The comment depth can start at 0 on every call because a stop happens only outside comments.
  // The other values come from the block stack and the flags, which outlive the call.
  Pass pass{block, m_blocks.back() == block, 0, m_flags.Condition()};
  const auto lineCount = static_cast<std::ptrdiff_t>(m_text.LineCount());
  for (; m_currentLine < lineCount; ++m_currentLine) {
    const std::string_view line = m_text.Line(static_cast<std::size_t>(m_currentLine));
    const std::size_t firstOpen = line.find("%!");
    MarkerPlaces found;
    if (firstOpen != std::string_view::npos && FindMarkers(line, firstOpen, &found)) {
      if (const std::optional<TemplateResult> stop = Act(line, found, &pass)) return *stop;
      continue;  // a line with a marker is never written
    }
    if (!pass.condition || !pass.inBlock || pass.commentDepth != 0 || line.empty()) continue;
    // A line without "%!" is copied as it is; one that has it but no marker goes through variable
    // expansion.
    if (firstOpen == std::string_view::npos) {
      std::fwrite(line.data(), 1, line.size(), m_output);
    } else {
      WriteText(line);
    }
  }
  m_state = TemplateState::Done;
  return TemplateResult::Done;
}

std::optional<TemplateResult> CTemplateEngine::Act(std::string_view line, const MarkerPlaces& found, Pass* pass) {
  // The condition is left out on purpose of the flow: tests and loop ends under a false condition
  // must still reach m_flags, or the nesting would no longer match.
  const bool active = pass->inBlock && pass->commentDepth == 0;
  for (std::size_t index = 0; index < kMarkers.size(); ++index) {
    const MarkerText& m = kMarkers[index];
    // Table order decides, not the place in the line. Outside the wanted block, "%!if_x!%
    // %!blok_b!%" skips the test and opens block b; inside it, the test acts and the block marker
    // is ignored.
    if (found[index] == std::string_view::npos || (m.needsActiveLine && !active)) continue;
    const std::string_view name = DirectiveName(line, found[index] + m.text.size());
    switch (m.marker) {
      case Marker::If:
        pass->condition = m_flags.If(name);
        break;
      case Marker::Else:
        pass->condition = m_flags.Else(name);
        break;
      case Marker::EndIf:
        pass->condition = m_flags.EndIf(name);
        break;
      case Marker::Sub:
        // Under a false condition the sub point is passed over and its line dropped. Otherwise the
        // run resumes on the line after it.
        if (m_flags.Condition()) return Stop(TemplateResult::SubPoint, name, m_currentLine + 1);
        break;
      case Marker::While:
        pass->condition = m_flags.If(name);
        // Only a loop whose test holds is remembered, which is how EndLoop tells a loop that ran
        // from one that was skipped.
        if (pass->condition) m_loops.push_back({std::string(name), m_currentLine});
        break;
      case Marker::EndWhile:
        return EndLoop(name, pass);
      case Marker::Block:
        m_blocks.emplace_back(name);
        // Only the innermost block counts, so text of a block nested in the wanted one is not
        // written.
        pass->inBlock = name == pass->block;
        break;
      case Marker::EndBlock:
        while (m_blocks.size() > 1 && m_blocks.back() != name) m_blocks.pop_back();
        // Blocks opened later and not ended are dropped first. If no open block has this name,
        // everything above the main block is gone by now.
        if (m_blocks.size() > 1 && m_blocks.back() == name) m_blocks.pop_back();
        pass->inBlock = m_blocks.back() == pass->block;
        break;
      case Marker::Comment:
        ++pass->commentDepth;
        break;
      case Marker::EndComment:
        // Comments nest, and an end without a start is ignored so the depth cannot go below 0.
        if (pass->commentDepth > 0) --pass->commentDepth;
        break;
    }
    return std::nullopt;  // the first marker that counts acts alone
  }
  return std::nullopt;
}

std::optional<TemplateResult> CTemplateEngine::EndLoop(std::string_view name, Pass* pass) {
  auto open = m_loops.end();
  for (auto it = m_loops.begin(); it != m_loops.end(); ++it) {
    // No break, so the last match wins: the innermost open loop of that name.
    if (it->name == name) open = it;
  }
  if (open == m_loops.end()) {
    // The loop did not run (its name was not defined): the end closes its test.
    pass->condition = m_flags.EndIf(name);
    return std::nullopt;
  }
  // Loops opened inside this one and still open end with it; the next call starts again at
  // the loop's "%!wh_" line.
  const std::ptrdiff_t whileLine = open->line;
  m_loops.erase(open, m_loops.end());
  // Resuming at the loop's first line tests its flag again. The caller leaves the flag defined for
  // another round or undefines it to finish; the body is then skipped and this method takes the
  // branch above.
  return Stop(TemplateResult::LoopEnd, name, whileLine);
}
