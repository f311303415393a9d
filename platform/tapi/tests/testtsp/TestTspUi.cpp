// The test provider's UI library "TESTTSPUI.DLL" (libTESTTSPUI.so): each TUISPI_ function
// relays a generic dialog data block to TESTTSP through the callback and prints what came back,
// so a test sees the relay work in the process that called the configuration function.

#include <cstdio>
#include <cstring>

#include "platform/tapi/Constants.h"
#include "platform/tapi/Tuispi.h"

namespace {

constexpr DWORD kBlockSize = 308;
constexpr size_t kRequestCodeOffset = 88;
constexpr DWORD kGetProviderId = 1;
constexpr DWORD kProviderInstall = 3;
constexpr DWORD kProviderRemove = 4;

DWORD word(const unsigned char* block, size_t offset)
{
    DWORD value = 0;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

LONG relay(TUISPIDLLCALLBACK callback, DWORD_PTR object, DWORD type, DWORD request, unsigned char* block)
{
    std::memset(block, 0, kBlockSize);
    std::memcpy(block + kRequestCodeOffset, &request, sizeof request);
    return callback ? callback(object, type, block, kBlockSize) : 0;
}

} // namespace

extern "C" {

LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND, LPCWSTR)
{
    unsigned char block[kBlockSize];
    const LONG result = relay(lpfnUIDLLCallback, dwDeviceID, TUISPIDLL_OBJECT_LINEID, kGetProviderId, block);
    std::printf("TESTTSPUI lineConfigDialog %u: result 0x%X provider %u line base %u phone base %u lines %u\n",
                dwDeviceID, static_cast<unsigned>(result), word(block, 8), word(block, 12), word(block, 16),
                word(block, 92));
    std::fflush(stdout);
    return result;
}

LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR, LPVOID const, DWORD, LPVARSTRING)
{
    return LINEERR_OPERATIONUNAVAIL;
}

LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND, DWORD dwPermanentProviderID)
{
    unsigned char block[kBlockSize];
    const LONG result =
        relay(lpfnUIDLLCallback, dwPermanentProviderID, TUISPIDLL_OBJECT_PROVIDERID, kGetProviderId, block);
    std::printf("TESTTSPUI providerConfig %u: result 0x%X lines %u\n", dwPermanentProviderID,
                static_cast<unsigned>(result), word(block, 92));
    std::fflush(stdout);
    return result;
}

LONG TUISPI_providerGenericDialog(TUISPIDLLCALLBACK, HTAPIDIALOGINSTANCE, LPVOID, DWORD, HANDLE_TUI)
{
    return 0;
}

LONG TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE, LPVOID, DWORD)
{
    return 0;
}

LONG TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND, DWORD dwPermanentProviderID)
{
    unsigned char block[kBlockSize];
    const LONG result =
        relay(lpfnUIDLLCallback, dwPermanentProviderID, TUISPIDLL_OBJECT_PROVIDERID, kProviderInstall, block);
    std::printf("TESTTSPUI providerInstall %u: result 0x%X\n", dwPermanentProviderID, static_cast<unsigned>(result));
    std::fflush(stdout);
    return result;
}

LONG TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND, DWORD dwPermanentProviderID)
{
    unsigned char block[kBlockSize];
    const LONG result =
        relay(lpfnUIDLLCallback, dwPermanentProviderID, TUISPIDLL_OBJECT_PROVIDERID, kProviderRemove, block);
    std::printf("TESTTSPUI providerRemove %u: result 0x%X\n", dwPermanentProviderID, static_cast<unsigned>(result));
    std::fflush(stdout);
    return result;
}

} // extern "C"
