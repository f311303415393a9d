// qlpcimage: writes the simulated board's firmware images, good ones for the install root and
// broken ones for tests, and checks an image the way the board's boot code would.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/ByteReader.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/BootCodeImage.h"
#include "sim/images/LogicImage.h"
#include "sim/images/qlpcimage/CommandLine.h"

using namespace sim::images;

namespace {

constexpr int kExitGood = 0;
constexpr int kExitBadImage = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIo = 3;
// The board memory the check loads an application into: the simulated board's default size.
constexpr size_t kCheckMemorySize = 4 * 1024 * 1024;

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Reads an image file: a regular file only (opened without blocking, so a FIFO cannot hold the
// tool), and no larger than any image a board takes. The error names what is wrong with the path.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        error = "cannot read " + path + ": " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file";
        ok = false;
    } else if (static_cast<uint64_t>(info.st_size) > kMaxImageFileBytes) {
        error = path + " is larger than any image (" + std::to_string(kMaxImageFileBytes) + " bytes)";
        ok = false;
    }
    if (ok) {
        // A file that grows while it is read stops at one byte past the limit and is refused.
        bytes.resize(kMaxImageFileBytes + 1);
        size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = "cannot read " + path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (got == 0)
                break;
            filled += static_cast<size_t>(got);
        }
        bytes.resize(filled);
        if (ok && filled > kMaxImageFileBytes) {
            error = path + " is larger than any image (" + std::to_string(kMaxImageFileBytes) + " bytes)";
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

std::vector<uint8_t> build(const tool::Options& options)
{
    switch (options.command) {
    case tool::Command::BootCode:
        return writeBootCode(options.size.value_or(bootcode::kDefaultCodeSize), options.breakage);
    case tool::Command::Logic: {
        LogicImageSpec spec;
        spec.kind = options.kind;
        spec.version = options.version.value_or(spec.version);
        spec.portMask = options.ports.value_or(0);
        spec.bodySize = options.size.value_or(spec.bodySize);
        spec.breakage = options.breakage;
        return writeLogicImage(spec);
    }
    case tool::Command::Application: {
        ApplicationSpec spec;
        spec.loadAddress = options.address.value_or(spec.loadAddress);
        spec.version = options.version.value_or(spec.version);
        spec.build = options.build.value_or(spec.build);
        spec.bodySize = options.size.value_or(spec.bodySize);
        spec.recordLength = options.record.value_or(spec.recordLength);
        spec.breakage = options.breakage;
        return writeApplicationFile(spec);
    }
    case tool::Command::All:
    case tool::Command::Check:
        break;
    }
    return {};
}

int check(const tool::Options& options)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFile(options.path, bytes, error)) {
        std::fprintf(stderr, "qlpcimage: %s\n", error.c_str());
        return kExitIo;
    }
    platform::base::ByteReader head(bytes);
    const uint32_t magic = head.u32();
    ImageFault fault = ImageFault::None;
    const char* format = "boot code";
    if (magic == logic::kMagic) {
        format = "logic image";
        const auto info = readLogicImage(bytes, options.kind);
        fault = info.fault;
        if (info.ok())
            std::printf("version 0x%08X ports 0x%08X\n", info.version, info.portMask);
    } else if (const auto file = readApplicationFile(bytes);
               file.ok() && !file.records.empty()) {
        format = "application";
        std::vector<uint8_t> memory(kCheckMemorySize);
        for (const auto& record : file.records) {
            if (!platform::base::rangeFits(record.address, record.data.size(), memory.size())) {
                fault = ImageFault::BadEntryPoint;
                break;
            }
            std::copy(record.data.begin(), record.data.end(), memory.begin() + record.address);
        }
        if (fault == ImageFault::None) {
            const auto header = checkLoadedApplication(memory, file.entryPoint);
            fault = header.fault;
            if (header.ok())
                std::printf("entry 0x%08X version 0x%08X build 0x%08X\n", header.entryPoint,
                            header.version, header.build);
        }
    } else {
        fault = readBootCode(bytes).fault;
    }
    std::printf("%s: %s\n", format, std::string(faultName(fault)).c_str());
    return fault == ImageFault::None ? kExitGood : kExitBadImage;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s", std::string(tool::usage()).c_str());
        return kExitGood;
    }
    const auto parsed = tool::parseCommandLine(args);
    if (!parsed.options) {
        std::fprintf(stderr, "qlpcimage: %s\n%s", parsed.error.c_str(), std::string(tool::usage()).c_str());
        return kExitUsage;
    }
    const tool::Options& options = *parsed.options;
    if (options.command == tool::Command::Check)
        return check(options);
    if (options.command == tool::Command::All) {
        const std::string& dir = options.path;
        LogicImageSpec kwmr;
        kwmr.kind = BoardKind::Kwmr;
        const bool written = writeFile(dir + "/bootcode.bin", writeBootCode())
                             && writeFile(dir + "/qlpcbase.bin", writeApplicationFile({}))
                             && writeFile(dir + "/qlnxs.dat", writeLogicImage({}))
                             && writeFile(dir + "/kwmrnxs.dat", writeLogicImage(kwmr));
        if (!written) {
            std::fprintf(stderr, "qlpcimage: cannot write the images into %s\n", dir.c_str());
            return kExitIo;
        }
        return kExitGood;
    }
    if (!writeFile(options.path, build(options))) {
        std::fprintf(stderr, "qlpcimage: cannot write %s\n", options.path.c_str());
        return kExitIo;
    }
    return kExitGood;
}
