#pragma once

// The command line of `qlpcimage`:
//   qlpcimage bootcode FILE [--size N] [--break KIND]
//   qlpcimage logic FILE [--kind kwx|kwmr] [--ports MASK] [--version V] [--size N] [--break KIND]
//   qlpcimage application FILE [--address A] [--version V] [--build B] [--size N]
//                              [--record N] [--break KIND]
//   qlpcimage all DIR          writes bootcode.bin, qlpcbase.bin, qlnxs.dat and kwmrnxs.dat
//   qlpcimage check FILE [--kind kwx|kwmr]
// KIND is checksum, truncated, kind or entry; numbers are decimal or 0x-prefixed hexadecimal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/images/ImageFormats.h"

namespace sim::images::tool {

enum class Command : uint8_t { BootCode, Logic, Application, All, Check };

struct Options {
    Command command = Command::All;
    std::string path;
    BoardKind kind = BoardKind::Kwx;
    std::optional<uint64_t> size;
    std::optional<uint32_t> ports;
    std::optional<uint32_t> version;
    std::optional<uint32_t> build;
    std::optional<uint32_t> address;
    std::optional<uint32_t> record;
    Breakage breakage = Breakage::None;
};

struct ParsedCommandLine {
    std::optional<Options> options; // empty: `error` says why
    std::string error;
};

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args);

std::string_view usage();

} // namespace sim::images::tool
