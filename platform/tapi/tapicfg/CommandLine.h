#pragma once

// The command line of tapicfg:
//
//   tapicfg providers                      the installed providers ("ID FILE" a line)
//   tapicfg add FILE                       installs a provider ("X.TSP"); its UI library's install runs here
//   tapicfg remove ID                      removes one, after its UI library's remove
//   tapicfg config ID                      the provider's configuration (its UI library)
//   tapicfg lines                          the line devices ("DEVICE NAME" a line)
//   tapicfg line-config DEVICE             the line's configuration dialog (its UI library)
//   tapicfg relay ID TYPE CODE [NAME] [VALUE]
//                                          one generic dialog data block to the provider of the
//                                          object (TYPE 1 line, 2 phone, 3 provider), without a
//                                          UI library; administrators only

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::tapi::tapicfg {

enum class Verb { Providers, Add, Remove, Config, Lines, LineConfig, Relay };

struct Command {
    Verb verb = Verb::Providers;
    std::string file;
    uint32_t id = 0;     // provider id, device id or object id
    uint32_t type = 0;   // relay object type
    uint32_t code = 0;   // relay request code
    std::string name;    // relay value name
    std::string value;   // relay value (text, or a number for the 32-bit value)
};

// nullopt (with `error`) for a command line tapicfg does not take; `arguments` excludes argv[0].
std::optional<Command> parseCommandLine(const std::vector<std::string>& arguments, std::string& error);

// The generic dialog data block of a relay command (308 bytes): request code at 88, the value
// name at 100 (at most 50 UTF-16 characters, terminated), the string value at 202 and the 32-bit
// value at 304.
std::vector<uint8_t> relayBlock(const Command& command);

inline constexpr uint32_t kRelayBlockSize = 308;

} // namespace platform::tapi::tapicfg
