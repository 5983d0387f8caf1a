#pragma once
// The texts the main window shows for its tree items: media-source names taken apart, the
// captions of both trees, and the resource texts filled in with their arguments.

#include <initializer_list>
#include <string>
#include <string_view>

#include "console/model/ConsoleView.h"

class CSourceNode;

// A media source's stored name "N. kind[:detail]": both outputs start empty; the text must hold
// a '.' after a decimal number (an empty number counts as one); the rest, trimmed at the left,
// gives the kind (up to the first ':', trimmed at the right) and the detail (after it, trimmed
// at the left). False when the name is not of that form (the outputs stay empty).
bool ParseSourceName(std::string_view text, std::string* kind, std::string* detail);

// The caption of a node's item in a tree: a media source shows its detail or kind; a webcast
// capture source "%s - Webcasting"; an item of the module tree its source's name in brackets;
// a node started by hand over an enabled schedule "  [schedules overridden]" after it.
std::string ItemCaption(const CSourceNode& node, ConsoleTree tree);

// A resource text with its "%s", "%d" and "%u" filled in order from args ("%%" is one '%');
// the arguments are copied as they stand, so a '%' in them is text.
std::string FillText(std::string_view format, std::initializer_list<std::string_view> args);
// The string resource id filled as FillText does.
std::string ResourceText(unsigned id, std::initializer_list<std::string_view> args = {});
