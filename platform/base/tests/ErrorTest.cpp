/*
 * Pins down three parts of the error layer: the texts systemMessage gives for error numbers, the
 * last-error value kept for each thread, and the translation of errno values into ErrorCode. The
 * texts are compared literally, so a changed word or full stop fails here.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/base/Error.h"

using namespace platform::base;

TEST(SystemMessage, GivesTheSystemTexts)
{
    EXPECT_EQ(systemMessage(ErrorCode::Success), "The operation completed successfully.");
    EXPECT_EQ(systemMessage(ErrorCode::FileNotFound), "The system cannot find the file specified.");
    EXPECT_EQ(systemMessage(ErrorCode::AccessDenied), "Access is denied.");
    EXPECT_EQ(systemMessage(ErrorCode::BrokenPipe), "The pipe has been ended.");
    EXPECT_EQ(systemMessage(ErrorCode::ServiceDoesNotExist),
              "The specified service does not exist as an installed service.");
    EXPECT_EQ(systemMessage(ErrorCode::ServiceNotActive), "The service has not been started.");
    EXPECT_EQ(systemMessage(ErrorCode::ResourceTypeNotFound),
              "The specified resource type cannot be found in the image file.");
}

TEST(SystemMessage, UnknownNumbersSayso)
{
    EXPECT_EQ(systemMessage(12345u), "Unknown error 12345.");
    // The number is printed unsigned, so 0xFFFFFFFF reads 4294967295 and not -1.
    EXPECT_EQ(systemMessage(0xFFFFFFFFu), "Unknown error 4294967295.");
}

TEST(SystemMessage, EveryTextEndsWithAFullStopAndNoLineBreak)
{
    // The range mixes known and unknown numbers, as the fallback text has to keep the same form.
    for (uint32_t code = 0; code < 6000; ++code) {
        const std::string text = systemMessage(code);
        // Stops on an empty text, since back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.back(), '.') << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    }
}

TEST(LastError, IsKeptPerThread)
{
    setLastError(ErrorCode::AccessDenied);
    // Starts at 1 so that the 0 expected later can only come from the other thread's own, still
    // untouched value.
    uint32_t seenByOther = 1;
    std::thread other([&] {
        seenByOther = lastError();
        setLastError(ErrorCode::BrokenPipe);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    // The other thread stored BrokenPipe before it ended, and this thread's value must not have
    // moved.
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::AccessDenied));
}

TEST(ErrorFromErrno, MapsTheCommonFailures)
{
    // Several errno values may share one code, as EACCES and EPERM do, so the mapping cannot be
    // turned back. EHOSTDOWN expects the general GenFailure.
    const std::pair<int, ErrorCode> cases[] = {
        {0, ErrorCode::Success},           {ENOENT, ErrorCode::FileNotFound},
        {EACCES, ErrorCode::AccessDenied}, {EPERM, ErrorCode::AccessDenied},
        {EEXIST, ErrorCode::AlreadyExists}, {ENOMEM, ErrorCode::NotEnoughMemory},
        {EPIPE, ErrorCode::BrokenPipe},    {EBADF, ErrorCode::InvalidHandle},
        {EINVAL, ErrorCode::InvalidParameter}, {ETIMEDOUT, ErrorCode::Timeout},
        {EBUSY, ErrorCode::Busy},          {ENOTEMPTY, ErrorCode::DirNotEmpty},
        {ENOSPC, ErrorCode::DiskFull},     {EMFILE, ErrorCode::TooManyOpenFiles},
        {ENOTDIR, ErrorCode::PathNotFound}, {EHOSTDOWN, ErrorCode::GenFailure},
    };
    for (const auto& [err, expected] : cases)
        EXPECT_EQ(errorFromErrno(err), expected) << err;
}
