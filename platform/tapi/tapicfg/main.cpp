// tapicfg: the telephony configuration command (see CommandLine.h).

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/Administrator.h"
#include "platform/base/Utf.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "platform/tapi/tapicfg/CommandLine.h"

using namespace platform::tapi;
using namespace platform::tapi::tapicfg;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void ignoreMessages(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

int failed(const char* what, LONG result)
{
    std::fprintf(stderr, "tapicfg: %s failed: 0x%08X\n", what, static_cast<unsigned>(result));
    return kFailed;
}

int providers()
{
    std::vector<uint8_t> list(sizeof(LINEPROVIDERLIST), 0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        setFieldAt(list, 0, static_cast<uint32_t>(list.size()));
        if (LONG result = lineGetProviderListW(TAPI_CURRENT_VERSION, reinterpret_cast<LPLINEPROVIDERLIST>(list.data())))
            return failed("lineGetProviderListW", result);
        const uint32_t need = fieldAt(list, 4);
        if (need <= list.size())
            break;
        list.assign(need, 0);
    }
    const uint32_t count = fieldAt(list, offsetof(LINEPROVIDERLIST, dwNumProviders));
    const uint32_t entries = fieldAt(list, offsetof(LINEPROVIDERLIST, dwProviderListOffset));
    for (uint32_t i = 0; entries && i < count; ++i) {
        const uint32_t at = entries + i * sizeof(LINEPROVIDERENTRY);
        const uint32_t size = fieldAt(list, at + 4), offset = fieldAt(list, at + 8);
        if (!platform::base::rangeFits(offset, size, list.size()))
            continue;
        const std::u16string file = utf16FromBytes(std::span(list).subspan(offset, size));
        std::printf("%u %s\n", fieldAt(list, at), platform::base::utf16ToUtf8(file).c_str());
    }
    return 0;
}

int lines()
{
    HLINEAPP app = 0;
    DWORD count = 0;
    if (LONG result = lineInitialize(&app, nullptr, ignoreMessages, "tapicfg", &count))
        return failed("lineInitialize", result);
    for (DWORD device = 0; device < count; ++device) {
        std::vector<uint8_t> caps(sizeof(LINEDEVCAPS) + 256, 0);
        LONG result = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            setFieldAt(caps, 0, static_cast<uint32_t>(caps.size()));
            result = lineGetDevCaps(app, device, TAPI_CURRENT_VERSION, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data()));
            if (result != 0 || fieldAt(caps, 4) <= caps.size())
                break;
            caps.assign(fieldAt(caps, 4), 0);
        }
        std::string name;
        const uint32_t size = fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameSize));
        const uint32_t offset = fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameOffset));
        if (result == 0 && size && platform::base::rangeFits(offset, size, caps.size()))
            name = std::string(platform::base::boundedText(reinterpret_cast<const char*>(caps.data() + offset), size));
        std::printf("%u %s\n", device, name.c_str());
    }
    (void)lineShutdown(app);
    return 0;
}

int relay(const Command& command)
{
    if (!platform::base::isAdministrator()) {
        std::fprintf(stderr, "tapicfg: relay is for administrators\n");
        return kFailed;
    }
    std::vector<uint8_t> block = relayBlock(command);
    const LONG result = tapiRelayGenericDialogData(command.id, command.type, block.data(),
                                                   static_cast<DWORD>(block.size()));
    const std::u16string text = utf16FromBytes(std::span(block).subspan(202, 102));
    std::printf("result 0x%X provider %u line base %u phone base %u lines %u phones %u value %u text %s\n",
                static_cast<unsigned>(result), fieldAt(block, 8), fieldAt(block, 12), fieldAt(block, 16),
                fieldAt(block, 92), fieldAt(block, 96), fieldAt(block, 304),
                platform::base::utf16ToUtf8(text).c_str());
    return result == 0 ? 0 : kFailed;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("usage: tapicfg providers | add FILE | remove ID | config ID | lines | line-config DEVICE | "
                    "relay ID TYPE CODE [NAME] [VALUE]\n");
        return 0;
    }
    std::string error;
    const auto command = parseCommandLine(arguments, error);
    if (!command) {
        std::fprintf(stderr, "tapicfg: %s\nusage: tapicfg providers | add FILE | remove ID | config ID | lines | "
                             "line-config DEVICE | relay ID TYPE CODE [NAME] [VALUE]\n",
                     error.c_str());
        return kUsage;
    }
    switch (command->verb) {
    case Verb::Providers: return providers();
    case Verb::Lines: return lines();
    case Verb::Add: {
        DWORD id = 0;
        if (LONG result = lineAddProvider(command->file.c_str(), nullptr, &id))
            return failed("lineAddProvider", result);
        std::printf("added %u\n", id);
        return 0;
    }
    case Verb::Remove:
        if (LONG result = lineRemoveProvider(command->id, nullptr))
            return failed("lineRemoveProvider", result);
        std::printf("removed %u\n", command->id);
        return 0;
    case Verb::Config:
        if (LONG result = lineConfigProvider(nullptr, command->id))
            return failed("lineConfigProvider", result);
        return 0;
    case Verb::LineConfig:
        if (LONG result = lineConfigDialog(command->id, nullptr, "tapi/line"))
            return failed("lineConfigDialog", result);
        return 0;
    case Verb::Relay: return relay(*command);
    }
    return kUsage;
}
