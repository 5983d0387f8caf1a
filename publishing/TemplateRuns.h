#pragma once
// Driving template engines to their end: the calling pattern of CTemplateEngine in one place.
// Every stop (sub point or loop end) goes to the caller's handler, which does its part and
// returns; the run then continues. An engine ends a run that stops too often with Error, so
// these loops end whatever the template holds.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "publishing/TemplateEngine.h"

using TemplateStopHandler = std::function<void(CTemplateEngine& engine, TemplateResult stop)>;

// Runs the engine into outputPath until Done or Error and returns that result.
TemplateResult RunTemplate(CTemplateEngine& engine, const std::string& outputPath, const std::string& templatePath,
                           std::string_view block, const TemplateStopHandler& onStop = {});
// The same into the caller's open stream.
TemplateResult RunTemplateOnFile(CTemplateEngine& engine, std::FILE* output, const std::string& templatePath,
                                 std::string_view block, const TemplateStopHandler& onStop = {});

// The usual page: the frame template runs into outputPath, and at every stop at its sub point
// "Body" onBody writes the body into the frame's stream. The frame's result.
TemplateResult RunFramedPage(CTemplateEngine& frame, const std::string& outputPath, const std::string& frameTemplate,
                             const std::function<void(std::FILE* stream)>& onBody);
