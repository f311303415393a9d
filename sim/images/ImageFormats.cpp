#include "sim/images/ImageFormats.h"

namespace sim::images {

std::string_view faultName(ImageFault fault)
{
    switch (fault) {
    case ImageFault::None: return "good";
    case ImageFault::TooShort: return "too short";
    case ImageFault::BadMagic: return "bad magic";
    case ImageFault::Truncated: return "truncated";
    case ImageFault::Oversized: return "oversized";
    case ImageFault::BadChecksum: return "bad checksum";
    case ImageFault::WrongKind: return "wrong kind";
    case ImageFault::BadEntryPoint: return "bad entry point";
    case ImageFault::RecordTooLong: return "record too long";
    case ImageFault::MissingEnd: return "missing end record";
    }
    return "unknown";
}

} // namespace sim::images
