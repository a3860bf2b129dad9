// What the plug-in says about its own last call: why it failed, and what a commit did. A
// plug-in tells it through ITagStatus on the handler; one that does not offer it (an older
// module) leaves the host with the result code alone, and these calls say so.
#pragma once

#include <string>

#include "tessary_plugin.h"

// The reason of the handler's last call on this thread and its text as the plug-in words it.
// False, with nothing set, when the plug-in offers no status or the call did its work.
bool PluginFailure(ITagHandler& handler, TagReason& reason, std::string& text);

// The plug-in's text for the last failed call, or `fallback` when it gives none.
std::string PluginFailureText(ITagHandler& handler, const std::string& fallback);

// What the last successful commit on this thread did to the file; false when the plug-in
// does not say.
bool PluginCommitOutcome(ITagHandler& handler, TagCommitOutcome& outcome);

// Whether the handler answers for ITagStatus at all.
bool OffersStatus(ITagHandler& handler);
