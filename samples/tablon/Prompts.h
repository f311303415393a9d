#pragma once

// The boxes the board and channel objects ask and tell the user through; the windows give the
// real ones (the platform's message and input services), the tests a scripted set.

#include <optional>
#include <string>

namespace tablon {

// The caption of the program's own messages.
constexpr const char* kProgramTitle = "Tablon";

class Prompts {
public:
    virtual ~Prompts() = default;
    // A question with Yes and No: true for Yes.
    virtual bool question(const std::string& text, const std::string& title) = 0;
    // An input box: the text, or none for Cancel.
    virtual std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                             const std::string& fallback) = 0;
    // A message with OK.
    virtual void message(const std::string& text, const std::string& title) = 0;
    // A message with OK and Cancel: true for OK.
    virtual bool confirm(const std::string& text, const std::string& title) = 0;
};

} // namespace tablon
