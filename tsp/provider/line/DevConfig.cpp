// lineGetDevConfig and lineSetDevConfig: the line's configuration record ("DeviceConfiguration"
// of the line key) handed to TAPI as a binary VARSTRING and taken back from it. A record written
// here is read by the line's next open.

#include <algorithm>
#include <span>
#include <string_view>

#include "platform/registry/Key.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VarStruct.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace {

constexpr std::u16string_view kLineClass = u"tapi/line";

uint32_t wordAt(const uint8_t* bytes, size_t offset)
{
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

} // namespace

LONG CLineDevice::TSP_lineGetDevConfig(LPVARSTRING config, LPCWSTR deviceClass)
{
    if (!deviceClass || std::u16string_view(deviceClass) != kLineClass)
        return LINEERR_INVALDEVICECLASS;
    VarStruct<VARSTRING> out(config);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    const std::string valueName(devconfig::kValueName);
    std::vector<uint8_t> bytes;
    const bool read = ReadRegistryBinary(valueName, bytes) != 0;
    VARSTRING& fixed = out.fixed();
    fixed.dwStringFormat = STRINGFORMAT_BINARY;
    const bool copied = read && out.add(bytes.data(), bytes.size(), fixed.dwStringSize, fixed.dwStringOffset);
    if (read && !copied) {
        // TAPI asks again with the size it needs.
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineGetDevConfig has %ld but needs %ld so used %ld.",
                 fixed.dwTotalSize, fixed.dwNeededSize, fixed.dwUsedSize);
        return out.finish();
    }
    if (!read) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineGetDevConfig failed");
        return LINEERR_OPERATIONFAILED;
    }
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineGetDevConfig |%d| (data=%ld)", GetChannelIndex(),
             fixed.dwStringSize);
    return out.finish();
}

LONG CLineDevice::TSP_lineSetDevConfig(LPVOID const config, DWORD size, LPCWSTR deviceClass)
{
    if (!deviceClass)
        return LINEERR_INVALDEVICECLASS;
    if (!config)
        return LINEERR_INVALPOINTER;
    if (std::u16string_view(deviceClass) != kLineClass)
        return LINEERR_INVALDEVICECLASS;

    // The record and its version are the provider's for every line's next open: a block that the
    // next open would refuse is refused here, before anything is written.
    if (size < devconfig::kHeaderSize) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineSetDevConfig - block too small (%ld)", size);
        return LINEERR_INVALPARAM;
    }
    const auto* bytes = static_cast<const uint8_t*>(config);
    const uint32_t version = wordAt(bytes, devconfig::kVersion);
    const uint32_t dsp = GetDspKind();
    const auto& supported = CDevConfig::kSupportedVersions;
    if (std::find(supported.begin(), supported.end(), version) == supported.end() ||
        !devconfig::versionFitsKind(version, dsp)) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineSetDevConfig - version 0x%lx not valid for DSP 0x%x", version,
                 dsp);
        return LINEERR_INVALPARAM;
    }
    auto sink = [channel = TraceChannel()](const std::string& text) { TraceLog(channel, "%s", text); };
    CDevConfig check(0, dsp, version, sink);
    if (!check.ReadStored(std::span<const uint8_t>(bytes, size)) || !check.Verify()) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineSetDevConfig - Verify() Failed");
        return LINEERR_INVALPARAM;
    }

    if (!WriteRegistryBinary(std::string(devconfig::kValueName), bytes, size)) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineSetDevConfig - write failed");
        return LINEERR_OPERATIONFAILED;
    }
    // The provider's version follows the record's, as lineSelectExtVersion sets it.
    if (CTSProvider* provider = GetProvider()) {
        if (const platform::registry::Key* key = provider->GetProviderKey())
            (void)key->setDword(devconfig::kVersionValueName, version);
    }
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineSetDevConfig |%d| (data=%ld)", GetChannelIndex(), size);
    return 0;
}

} // namespace tsp::provider
