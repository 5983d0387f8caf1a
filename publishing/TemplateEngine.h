#pragma once
// The template engine: turns a ".tpl" template into a page, line by line.
//
// The language, one directive per line ("%!if_Name!%" and so on; a line that holds a marker
// is never written):
//   "%!if_X!%" "%!el_X!%" "%!fi_X!%"   condition on the flag X (see CTemplateFlags)
//   "%!sub_X!%"                        sub point: the run stops with SubPoint and stop name X
//   "%!wh_X!%" ... "%!hw_X!%"          loop: each pass ends with LoopEnd and stop name X; the
//                                      body repeats while the caller keeps X defined
//   "%!blok_X!%" ... "%!kolb_X!%"      block X: written only by runs for block X ("__main" is
//                                      the text outside every block)
//   "%!com!%" ... "%!moc!%"            comment (nests)
//   "%!inc_file%!"                     include, expanded at load (see CTemplateText)
// Other lines are text: written when the condition holds, the run is in its block and outside
// comments, with the variables substituted (see CTemplateVariables) and leftover references
// removed.
//
// Calling pattern: call Run (or RunOnFile) again and again with the same arguments until it
// returns Done or Error. At SubPoint compare GetStopName() with the sub points served and do
// that part (typically run a second engine with RunOnFile on this engine's stream, Output());
// at LoopEnd change flags so that the loop repeats or ends. Several engines may run nested on
// one stream; let the inner run end before continuing the outer one.
//
// A run that stops more than kMaxStopsPerRun times ends with Error, so a driving loop whose
// template loop is never undefined still ends.
//
// One engine belongs to one thread at a time; engines share nothing.

#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publishing/TemplateFlags.h"
#include "publishing/TemplateText.h"
#include "publishing/TemplateVariables.h"

// Results of Run and RunOnFile.
enum class TemplateResult : int {
  Done = 0,      // interpreted to its end; the run is over
  Error = 2,     // template missing or empty, or no output; the run is over
  LoopEnd = 3,   // a loop body ended; GetStopName() is the loop; the run is in progress
  SubPoint = 4,  // a sub point was reached; GetStopName() is its name; the run is in progress
};

// The engine's state: New until the first call, then the result of the last call.
enum class TemplateState : int { Done = 0, New = 1, Error = 2, LoopEnd = 3, SubPoint = 4 };

class CTemplateEngine {
 public:
  static constexpr std::string_view kMainBlock = "__main";
  static constexpr unsigned kMaxStopsPerRun = 65536;

  // rootFolder: where "~/" includes start (every caller passes the install folder); may be
  // empty. No variables, no flags, state New.
  explicit CTemplateEngine(std::string rootFolder = {});
  // Ends any run; closes the output only when Run opened it.
  ~CTemplateEngine();
  CTemplateEngine(const CTemplateEngine&) = delete;
  CTemplateEngine& operator=(const CTemplateEngine&) = delete;

  // Sets a variable; a set name keeps its place in the order, a new one is appended. The
  // value goes into pages as text: nothing in it is expanded or removed.
  void SetVar(std::string_view name, std::string_view text);
  // SetVar with template text the program composed: references to variables set after this
  // one are expanded in it, and leftover references removed (see CTemplateVariables).
  void SetMarkupVar(std::string_view name, std::string_view markup);
  // SetVar with printf-style formatted text.
  void SetVarF(std::string_view name, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // SetVar with the integer in decimal.
  void SetVarInt(std::string_view name, long long value);
  // On defines the flag, off undefines it (CTemplateFlags::Define / Undefine).
  void SetFlag(std::string_view name, bool on);

  // Starts a run (loads templatePath, then opens outputPath for writing, created or
  // truncated) or continues the run in progress, in which case only block is used. Error
  // when the template has no lines (no output file is created then) or the output cannot be
  // opened. The file is closed when the run ends.
  TemplateResult Run(const std::string& outputPath, const std::string& templatePath,
                     std::string_view block = kMainBlock);
  // The same, writing into the caller's stream, which the engine never closes; Error for a
  // null stream.
  TemplateResult RunOnFile(std::FILE* output, const std::string& templatePath,
                           std::string_view block = kMainBlock);

  // Ends any run (closing a file Run opened); keeps variables and flags; state Done.
  void Reset();

  // The sub point or loop at which the last call stopped; empty otherwise.
  const std::string& GetStopName() const { return m_stopName; }
  // True when the last call stopped at the sub point name.
  bool IsStoppedAt(std::string_view name) const {
    return m_state == TemplateState::SubPoint && m_stopName == name;
  }
  TemplateState GetState() const { return m_state; }
  // The stream of the run in progress (for nested engines), or null.
  std::FILE* Output() const { return m_output; }
  // True between a call that stopped (LoopEnd, SubPoint) and the call that ends the run.
  bool InRun() const { return m_output != nullptr && m_text.LineCount() > 0 && m_currentLine >= 0; }

  // The engine's flags, for callers that test them; SetFlag is the way to change them.
  CTemplateFlags& Flags() { return m_flags; }

 private:
  // Where each of the ten markers first stands in a line, npos where it does not.
  using MarkerPlaces = std::array<std::size_t, 10>;

  struct Loop {
    std::string name;
    std::ptrdiff_t line;
  };

  // What one call keeps while it walks the lines.
  struct Pass {
    std::string_view block;  // the block this call writes
    bool inBlock;
    int commentDepth;
    bool condition;
  };

  // Fills found for a line whose first "%!" is at firstOpen; false when it holds no marker.
  static bool FindMarkers(std::string_view line, std::size_t firstOpen, MarkerPlaces* found);
  // Loads the template of a new run; false (state Error) when it has no lines.
  bool StartRun(const std::string& templatePath);
  TemplateResult Interpret(std::string_view block);
  // Carries out the first marker of the line that counts; a result when the run stops there.
  std::optional<TemplateResult> Act(std::string_view line, const MarkerPlaces& found, Pass* pass);
  // "%!hw_": the end of a running loop stops the run; otherwise it acts as "%!fi_".
  std::optional<TemplateResult> EndLoop(std::string_view name, Pass* pass);
  // Stops the run with result (LoopEnd or SubPoint) at name, unless the run has stopped too
  // often, in which case it ends with Error.
  TemplateResult Stop(TemplateResult result, std::string_view name, std::ptrdiff_t nextLine);
  void WriteText(std::string_view line);

  std::FILE* m_output = nullptr;
  bool m_ownsOutput = false;
  std::string m_stopName;
  TemplateState m_state = TemplateState::New;
  std::ptrdiff_t m_currentLine = -1;
  std::string m_rootFolder;
  CTemplateFlags m_flags;
  CTemplateVariables m_variables;
  std::vector<Loop> m_loops;
  CTemplateText m_text;
  std::vector<std::string> m_blocks;
  unsigned m_stops = 0;
  std::string m_expanded;  // scratch for one text line
};
