#pragma once
// The supervisor's help: the product's help "tamrel.chm" (a folder of pages on this system) in
// the server root, at its default topic.

#include "webserverconf/ServerContext.h"

void ShowServerHelp(const CServerContext& context);
