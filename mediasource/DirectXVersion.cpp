/*
 * Walks a table of components in order and answers with the value stored for the first one that is
 * missing, or 0x800 when none is. The answer belongs to the row and is not a running maximum: a
 * failure at SetCooperativeLevel gives 0 even though QueryDirectDraw2 passed earlier.
 * GetDirectXVersion runs the same walk over a stack that has everything.
 */
#include "mediasource/DirectXVersion.h"

#include <iterator>

using platform::DWORD;

namespace {

struct ProbeRow {
  DirectXProbeStep step;
  DWORD failure;
  const char* line;  // null: the step writes none
};

constexpr ProbeRow kProbe[] = {
    {DirectXProbeStep::LoadDirectDraw, 0, nullptr},
    {DirectXProbeStep::FindDirectDrawCreate, 0, "Couldn't LoadLibrary DDraw\r\n"},
    {DirectXProbeStep::CreateDirectDraw, 0, "Couldn't create DDraw\r\n"},
    {DirectXProbeStep::QueryDirectDraw2, 0x100, "Couldn't QI DDraw2\r\n"},
    {DirectXProbeStep::LoadDirectInput, 0x200, "Couldn't LoadLibrary DInput\r\n"},
    {DirectXProbeStep::FindDirectInputCreate, 0x200, "Couldn't GetProcAddress DInputCreate\r\n"},
    {DirectXProbeStep::SetCooperativeLevel, 0, "Couldn't Set coop level\r\n"},
    {DirectXProbeStep::CreatePrimarySurface, 0, "Couldn't CreateSurface\r\n"},
    {DirectXProbeStep::QuerySurface3, 0x300, nullptr},
    {DirectXProbeStep::QuerySurface4, 0x500, nullptr},
    {DirectXProbeStep::CreateDirectMusic, 0x600, "Couldn't create CLSID_DirectMusic\r\n"},
    {DirectXProbeStep::CreateDirectDraw7, 0x601, nullptr},
    {DirectXProbeStep::LoadDirect3D8, 0x700, nullptr},
};
// Compares only the number of rows, 13, with the last step's value plus one; the order of the rows
// must be kept in line with the enum by hand.
static_assert(std::size(kProbe) == static_cast<std::size_t>(DirectXProbeStep::LoadDirect3D8) + 1);

// The Linux media stack: every component the probe asks for is there.
class LinuxMediaStack final : public DirectXComponents {
 public:
  bool Probe(DirectXProbeStep) override { return true; }
};

}  // namespace

DWORD ProbeDirectXVersion(DirectXComponents& components, const DebugOutput& debug) {
  for (const ProbeRow& row : kProbe) {
    if (components.Probe(row.step)) continue;
    // Calling an empty std::function throws, so debug is tested as well as the line.
    if (row.line && debug) debug(row.line);
    return row.failure;
  }
  return kDirectXVersion8;
}

DWORD GetDirectXVersion() {
  LinuxMediaStack stack;
  return ProbeDirectXVersion(stack);
}
