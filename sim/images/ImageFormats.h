#pragma once

// Shared vocabulary of the simulated firmware images: the board kinds, the image kinds a header
// names, what a reader found wrong, and how the image writer breaks an image for tests.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim::images {

// The kind of a board, as its subsystem id and its logic images carry it.
enum class BoardKind : uint16_t {
    Kwx = 0x3000,  // 16 ports
    Kwmr = 0x3100, // 8 ports
};

// The kind word of an image header. Logic images are per board kind; the application runs on
// either kind, so its kind is of its own.
enum class ImageKind : uint32_t {
    Application = 0x00000001,
    LogicKwx = static_cast<uint32_t>(BoardKind::Kwx),
    LogicKwmr = static_cast<uint32_t>(BoardKind::Kwmr),
};

constexpr ImageKind logicKindFor(BoardKind kind)
{
    return kind == BoardKind::Kwmr ? ImageKind::LogicKwmr : ImageKind::LogicKwx;
}

enum class ImageFault : uint8_t {
    None,
    TooShort,      // not even a header or trailer
    BadMagic,
    Truncated,     // the header promises more than there is, or a record runs past the end
    Oversized,     // more bytes than the header accounts for
    BadChecksum,
    WrongKind,
    BadEntryPoint, // the application header is not where the entry point says
    RecordTooLong, // an application record above the download chunk size
    MissingEnd,    // an application file without its closing {entry point, 0} record
};

std::string_view faultName(ImageFault fault);

// How the image writer spoils an image, for the tests of whoever reads it.
enum class Breakage : uint8_t {
    None,
    BadChecksum,
    Truncated,
    WrongKind,
    BadEntryPoint, // application images only
};

// The largest data length of one application record: the download's chunk size.
constexpr uint32_t kMaxRecordLength = 8192;

// The largest image file a reader takes: twice the board memory an application is loaded into,
// so no image a board can use is refused, while a device or a runaway file is.
constexpr size_t kMaxImageFileBytes = 8 * 1024 * 1024;

} // namespace sim::images
