/*
 * Finds which user owns an abstract AF_UNIX name by asking the kernel to dump its unix sockets
 * over netlink and searching the reply. abstractNameOwner sends one request, then passes each
 * received block to scanDiagReply, which walks the netlink messages and has matchSocket compare
 * each socket's attributes. Nothing is carried from block to block except the owner found so far.
 * Every length read from a reply is checked against the bytes at hand before it is used.
 */
#include "platform/debugout/SocketOwner.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/ByteReader.h"

namespace platform::debugout {

namespace {

constexpr size_t kNetlinkAlignment = 4;
constexpr size_t kNetlinkHeaderSize = sizeof(nlmsghdr);
constexpr size_t kDiagMessageSize = sizeof(unix_diag_msg);
constexpr size_t kAttributeHeaderSize = 2 * sizeof(uint16_t);
constexpr size_t kReceiveBlockSize = 32 * 1024;
// The dump of a busy machine spans many blocks; a kernel that keeps sending past this is not
// believed.
constexpr size_t kMaxReceiveBlocks = 4096;
constexpr uint32_t kAllStates = 0xFFFFFFFFu;

// Rounds up to the next multiple of four, as netlink pads messages and attributes: 5 gives 8, 16
// stays 16.
size_t alignUp(size_t value)
{
    return (value + kNetlinkAlignment - 1) & ~(kNetlinkAlignment - 1);
}

// Copies instead of casting, since an offset into the block need not suit T's alignment. When the
// value does not fit, `out` is left as it was.
template<typename T>
bool load(std::span<const uint8_t> bytes, size_t offset, T& out)
{
    if (!base::rangeFits(offset, sizeof(T), bytes.size()))
        return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The attributes of one socket's record: true when it is bound to `wanted` (with its leading
// zero), and then its owner when the record names one.
bool matchSocket(std::span<const uint8_t> attributes, std::string_view wanted, std::optional<uint32_t>& owner)
{
    bool named = false;
    std::optional<uint32_t> uid;
    size_t offset = 0;
    while (offset < attributes.size()) {
        uint16_t length = 0;
        uint16_t type = 0;
        if (!load(attributes, offset, length) || !load(attributes, offset + sizeof(uint16_t), type))
            break;
        // The length counts the attribute's own header, so a smaller one would wrap the
        // subtraction below, and a zero would keep the loop from advancing.
        if (length < kAttributeHeaderSize || !base::rangeFits(offset, length, attributes.size()))
            break;
        std::span<const uint8_t> value = attributes.subspan(offset + kAttributeHeaderSize, length - kAttributeHeaderSize);
        if (type == UNIX_DIAG_NAME) {
            // Sizes are compared first, so a longer name that merely begins with the wanted one
            // does not match.
            named = value.size() == wanted.size() && std::memcmp(value.data(), wanted.data(), wanted.size()) == 0;
        } else if (type == UNIX_DIAG_UID) {
            uint32_t value32 = 0;
            if (load(value, 0, value32))
                uid = value32;
        }
        // Padding may carry the offset past the end after the last attribute; the loop condition
        // then stops the walk.
        offset += alignUp(length);
    }
    // Decided only after the whole walk, so the name and the user may come in either order.
    if (named)
        owner = uid;
    return named;
}

} // namespace

DiagScan scanDiagReply(std::span<const uint8_t> bytes, std::string_view abstractName)
{
    // The kernel reports an abstract name with its leading zero byte, so "ab" is sought as three
    // bytes.
    std::string wanted(1, '\0');
    wanted.append(abstractName);
    DiagScan scan;
    size_t offset = 0;
    while (offset < bytes.size()) {
        nlmsghdr header{};
        if (!load(bytes, offset, header) || header.nlmsg_len < kNetlinkHeaderSize
            || !base::rangeFits(offset, header.nlmsg_len, bytes.size())) {
            scan.done = true;
            return scan;
        }
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
            scan.done = true;
            return scan;
        }
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= kNetlinkHeaderSize + kDiagMessageSize) {
            const size_t attributesAt = kNetlinkHeaderSize + alignUp(kDiagMessageSize);
            if (header.nlmsg_len >= attributesAt) {
                auto message = bytes.subspan(offset, header.nlmsg_len);
                std::optional<uint32_t> owner;
                if (matchSocket(message.subspan(attributesAt), wanted, owner) && owner)
                    scan.owner = owner;
            }
        }
        offset += alignUp(header.nlmsg_len);
    }
    return scan;
}

std::optional<uid_t> abstractNameOwner(std::string_view name)
{
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;

    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // The dump flag asks for all matching sockets rather than a single one.
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = AF_UNIX;
    query.request.udiag_states = kAllStates;
    query.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;

    std::optional<uid_t> owner;
    if (::send(fd, &query, sizeof query, 0) == static_cast<ssize_t>(sizeof query)) {
        std::vector<uint8_t> block(kReceiveBlockSize);
        for (size_t blocks = 0; blocks < kMaxReceiveBlocks; ++blocks) {
            ssize_t got = ::recv(fd, block.data(), block.size(), 0);
            // An interrupted receive is retried but still uses up one of the kMaxReceiveBlocks
            // turns.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            DiagScan scan = scanDiagReply(std::span<const uint8_t>(block.data(), static_cast<size_t>(got)), name);
            // Reading goes on after a match until the dump ends; a later block without the name
            // leaves the owner in place.
            if (scan.owner)
                owner = static_cast<uid_t>(*scan.owner);
            if (scan.done)
                break;
        }
    }
    ::close(fd);
    return owner;
}

} // namespace platform::debugout
