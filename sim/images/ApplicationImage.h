#pragma once

// "qlpcbase.bin", the board's application, in the download's record format:
//   {u32 load address, u32 length, length bytes} ..., then {u32 entry point, u32 0}
// with every length at most 8192. What the records load is one block: a header at the entry
// point followed by the body.
//
//   offset  size  field
//   0       4     magic "QLAP"
//   4       4     kind (ImageKind::Application)
//   8       4     version (the BaseSys item of the configuration block)
//   12      4     build
//   16      4     entry point: the address the header was loaded at
//   20      4     body length
//   24      4     reserved, 0
//   28      4     checksum of bytes 0-27 and the body
//   32      n     body

#include <cstdint>
#include <span>
#include <vector>

#include "sim/images/ImageFormats.h"

namespace sim::images {

namespace application {
constexpr uint32_t kMagic = 0x50414C51; // "QLAP"
constexpr size_t kHeaderSize = 32;
constexpr size_t kChecksumOffset = 28;
constexpr size_t kRecordHeadSize = 8;
constexpr uint32_t kDefaultLoadAddress = 0x00100000;
constexpr uint32_t kDefaultVersion = 0x00040002;
constexpr uint32_t kDefaultBuild = 0x00000107;
constexpr size_t kDefaultBodySize = 40 * 1024;
} // namespace application

struct ApplicationHeader {
    ImageFault fault = ImageFault::None;
    uint32_t version = 0;
    uint32_t build = 0;
    uint32_t entryPoint = 0;
    uint32_t bodyLength = 0;
    bool ok() const { return fault == ImageFault::None; }
};

// Checks the application as loaded into board memory, with its header at `entryPoint`.
ApplicationHeader checkLoadedApplication(std::span<const uint8_t> memory, uint32_t entryPoint);

struct ApplicationRecord {
    uint32_t address = 0;
    std::span<const uint8_t> data; // within the file
};

struct ApplicationFile {
    ImageFault fault = ImageFault::None;
    std::vector<ApplicationRecord> records;
    uint32_t entryPoint = 0;
    bool ok() const { return fault == ImageFault::None; }
};

// Splits a file into its records, as the download reads it: stops at the first record of length
// 0; a record above the chunk size, a short record or a missing end is a fault.
ApplicationFile readApplicationFile(std::span<const uint8_t> file);

struct ApplicationSpec {
    uint32_t loadAddress = application::kDefaultLoadAddress;
    uint32_t version = application::kDefaultVersion;
    uint32_t build = application::kDefaultBuild;
    size_t bodySize = application::kDefaultBodySize;
    uint32_t recordLength = kMaxRecordLength;
    Breakage breakage = Breakage::None;
};

std::vector<uint8_t> writeApplicationFile(const ApplicationSpec& spec);

} // namespace sim::images
