/*
 * Turns a run's button settings into the binary records a provider reads from the registry. The
 * provider's key gets the version first; then, line by line in ascending order, a CDevConfig is
 * filled with the family's default, edited, closed, verified and stored. The first failure ends
 * the work with a reason, and records already stored for earlier lines stay.
 */
#include "tests/support/tsp/scenario/ConfigButtons.h"

#include <map>
#include <vector>

#include "platform/registry/Key.h"
#include "tests/support/tsp/scenario/PbxTsdi.h"
#include "tsp/provider/config/DevConfig.h"

namespace tests::support::scenario {

namespace {

namespace devconfig = tsp::provider::devconfig;
using tsp::provider::ButtonElement;
using tsp::provider::CDevConfig;

// Byte offset, within a button's entry, of the 32-bit word that holds its function.
constexpr size_t kFunctionAt = 8;

// Lowest byte first on any host: 0x1234 is stored as 34 12 00 00.
void storeWord(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The button's text as the record keeps it: at most 9 characters and a NUL.
void storeText(uint8_t* at, const std::string& text)
{
    // Clears the whole field first, so a short text leaves nothing of the default label behind it.
    std::fill(at, at + 2 * devconfig::kButtonTextChars, uint8_t{0});
    // Two bytes a character with the high one left zero: "AB" becomes 41 00 42 00.
    for (size_t i = 0; i < text.size() && i < devconfig::kButtonTextWriteChars; ++i)
        at[2 * i] = static_cast<uint8_t>(text[i]);
}

} // namespace

bool writeConfigButtons(const Run& run, uint32_t providerId, std::string& error)
{
    // Without config lines nothing is written, not even the version, and the family is not looked
    // up.
    if (run.config.empty())
        return true;
    const FamilyInfo* family = findFamily(run.family);
    if (!family) {
        error = "unknown family " + run.family;
        return false;
    }
    // The same version goes into the provider's key and into each record, so the two agree.
    const uint32_t version = run.dsp == devconfig::kDspKindVoiceBoards ? devconfig::kVersion1
                                                                        : devconfig::kVersionCompany1;
    auto providerKey = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                       devconfig::providerKeyPath(providerId));
    if (!providerKey.ok() || !providerKey->setDword(devconfig::kVersionValueName, version).ok()) {
        error = "cannot write the provider's key " + devconfig::providerKeyPath(providerId);
        return false;
    }
    // Gathers all buttons of a line into one record. Their order is kept, so of two entries for
    // the same button the later one's function and text remain.
    std::map<uint32_t, std::vector<const ConfigButton*>> byLine;
    for (const ConfigButton& button : run.config)
        byLine[button.lineIndex].push_back(&button);
    for (const auto& [line, buttons] : byLine) {
        CDevConfig config(0, run.dsp, version);
        // Open() is called only when UseDefault() has not left the record open already.
        if (!config.UseDefault(family->integration) || (!config.IsOpen() && !config.Open())) {
            error = "the configuration library has no default record for " + run.family;
            return false;
        }
        for (const ConfigButton* button : buttons) {
            uint64_t function = 0;
            // The word could hold more, but 0xFFFF is the highest function taken: 65536 is
            // refused.
            if (!parseNumber(button->function, function) || function > 0xFFFF) {
                error = "config line " + std::to_string(button->line) + ": FUNCTION is a button function number";
                return false;
            }
            ButtonElement* element = config.FindButton(button->button);
            if (!element) {
                if (!config.AddButton(button->button, static_cast<uint32_t>(function)))
                    return (error = "the record takes no more buttons"), false;
                // AddButton() gives no pointer to the new entry, so it is looked up again.
                element = config.FindButton(button->button);
            }
            if (!element)
                return (error = "the added button is not in the record"), false;
            // Only the function and the text are replaced; the other bytes of a default button's
            // entry stay as they are.
            storeWord(element->entry.data() + kFunctionAt, static_cast<uint32_t>(function));
            storeText(element->entry.data() + devconfig::kButtonText, button->text);
        }
        // The bytes are taken only after the record has been closed and verified.
        if (!config.Close(1) || !config.Verify()) {
            error = "the configuration library refused the record of line " + std::to_string(line);
            return false;
        }
        const std::vector<uint8_t> bytes = config.StoredBytes();
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   devconfig::lineKeyPath(providerId, line));
        if (!key.ok() || !key->setBinary(std::string(devconfig::kValueName), bytes).ok()) {
            error = "cannot write the record of line " + std::to_string(line);
            return false;
        }
    }
    return true;
}

} // namespace tests::support::scenario
