/*
 * Turns a node's stored name and state into the text shown for its tree item. ItemCaption starts
 * from the name and changes it by node type, relying on ParseSourceName for media sources and on
 * FillText for texts with arguments; the schedule note is added after that and the length limit
 * applied last, so the note counts towards it. Nothing is kept between calls.
 */
#include "console/app/ItemCaptions.h"

#include <cctype>

#include "platform/ui/StringTable.h"
#include "sourcetree/SourceNode.h"

namespace {

constexpr std::size_t kCaptionMax = 767;  // characters a caption holds

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ParseSourceName(std::string_view text, std::string* kind, std::string* detail) {
  kind->clear();
  detail->clear();
  text = TrimRight(TrimLeft(text));
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  for (char c : text.substr(0, dot)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // "3. Video : Front door" gives kind "Video" and detail "Front door"; a second ':' would stay in
  // the detail.
  const std::string_view rest = TrimLeft(text.substr(dot + 1));
  // A bare "3." is a valid name with both outputs empty, so ItemCaption keeps the stored name as
  // it is.
  if (rest.empty()) return true;
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    kind->assign(rest);
  } else {
    kind->assign(TrimRight(rest.substr(0, colon)));
    detail->assign(TrimLeft(rest.substr(colon + 1)));
  }
  return true;
}

std::string ItemCaption(const CSourceNode& node, ConsoleTree tree) {
  std::string caption = node.m_name;
  switch (node.Type()) {
    case kNodeMediaSource: {
      std::string kind, detail;
      ParseSourceName(node.m_name, &kind, &detail);
      if (!detail.empty()) caption = detail;
      else if (!kind.empty()) caption = kind;
      break;
    }
    case kNodeScreenCapture: case kNodeVideoInput: case kNodeAudioInput: case kNodeNetworkCamera:
      if (node.m_autostart) caption = ResourceText(2218, {node.m_name});
      break;
    case kNodeMotionProfile: case kNodeSchedule: case kNodeFtpRecording: case kNodeLocalRecording:
      if (tree == ConsoleTree::Module && node.Parent()) caption = FillText("%s (%s)", {node.m_name, node.Parent()->m_name});
      break;
    default:
      break;
  }
  if (node.m_byHand && node.HasEnabledSchedule()) caption += platform::LoadString(2217);
  if (caption.size() > kCaptionMax) caption.resize(kCaptionMax);
  return caption;
}

std::string FillText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A '%' at the very end has no conversion after it and is copied as text.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char conversion = format[i + 1];
    if (conversion == '%') {
      out += '%';
      ++i;
    } else if (conversion == 's' || conversion == 'd' || conversion == 'u') {
      // With the arguments used up, the conversion gives nothing: "%s (%s)" with "A" alone becomes
      // "A ()".
      if (next != args.end()) out.append(*next++);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ResourceText(unsigned id, std::initializer_list<std::string_view> args) {
  return FillText(platform::LoadString(id), args);
}
