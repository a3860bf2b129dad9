// System errors in the words of the host's messages: the ones a user meets most spelled the
// same on every system ("permission denied", "no space left on device"), the rest in the C
// library's words.
#pragma once

#include <string>
#include <system_error>

// The text for an errno value; empty for 0, which says nothing.
std::string ErrorText(int error);

// The text for an error of std::filesystem; empty when it holds no error.
std::string ErrorText(const std::error_code& error);

// "what: reason", or `what` alone when the reason is empty.
std::string WithReason(const std::string& what, const std::string& reason);
