/*
 * Drives a service provider through the life a TAPI host gives it, by way of a table of entry
 * points that is either linked in or bound from a shared library. The line base kept by start()
 * turns a line index into a device ID, so start() comes before open(). Two pieces of state decide
 * what is left to undo: the count of successful inits, and the provider's line handles, indexed by
 * line. The destructor closes the lines first and then shuts down once for each init still
 * counted.
 */
#include "tests/support/tsp/ProviderHarness.h"

#include <dlfcn.h>

#include "tests/support/tsp/TapiRecorder.h"

namespace tests::support {

TspiLibrary::TspiLibrary(const std::string& path)
{
    // Kept mapped to the process's end: threads of the libraries below the provider (the voice
    // library's connection reader, a pipe listener) outlive the device interface's stop.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // On failure the table keeps its null pointers and loaded() is false. dlerror() may return
    // null, which must not reach std::string.
    if (!m_handle) {
        const char* text = dlerror();
        m_error = text ? text : "dlopen failed";
        return;
    }
// Expands once for each entry of TSPI_FUNCTIONS: the name serves both as the table's field and as
// the symbol looked up.
#define TSPI_BIND(name, parameters) m_fn.name = reinterpret_cast<LONG(*) parameters>(dlsym(m_handle, #name));
    TSPI_FUNCTIONS(TSPI_BIND)
#undef TSPI_BIND
}

TspiLibrary::~TspiLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

ProviderHarness::ProviderHarness(TspiFunctions fn, TapiRecorder& tapi) : m_fn(fn), m_tapi(tapi) {}

ProviderHarness::~ProviderHarness()
{
    // close() empties the slot but keeps the vector's size, so the index stays valid through the
    // loop.
    for (size_t i = 0; i < m_handles.size(); ++i) {
        if (m_handles[i])
            (void)close(i);
    }
    // shutdown() lowers the count before it calls the provider, so this loop ends even when the
    // provider refuses.
    while (m_inits > 0)
        (void)shutdown();
}

LONG ProviderHarness::start(DWORD lineBase, DWORD phoneBase, DWORD providerID)
{
    m_lineBase = lineBase;
    m_phoneBase = phoneBase;
    m_providerID = providerID;
    DWORD version = 0;
    if (const LONG result =
            m_fn.TSPI_lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, TSPI_VERSION, TSPI_VERSION, &version))
        return result;
    if (const LONG result = m_fn.TSPI_providerEnumDevices(m_providerID, &m_numLines, &m_numPhones,
                                                          reinterpret_cast<HPROVIDER>(this), m_tapi.lineEvent(),
                                                          m_tapi.phoneEvent()))
        return result;
    if (const LONG result = init())
        return result;
    // A line's own result is dropped here: start() reports only the steps before this loop.
    for (DWORD i = 0; i < m_numLines; ++i) {
        DWORD lineVersion = 0;
        (void)m_fn.TSPI_lineNegotiateTSPIVersion(m_lineBase + i, TSPI_VERSION, TSPI_VERSION, &lineVersion);
    }
    return 0;
}

LONG ProviderHarness::init()
{
    DWORD options = 0xFFFFFFFF;
    const LONG result = m_fn.TSPI_providerInit(TSPI_VERSION, m_providerID, m_lineBase, m_phoneBase, m_numLines,
                                               m_numPhones, m_tapi.completion(), &options);
    // Only a successful init is counted, so two inits need two shutdowns before the handles are
    // dropped.
    if (result == 0)
        ++m_inits;
    return result;
}

LONG ProviderHarness::shutdown()
{
    if (m_inits > 0)
        --m_inits;
    // The last shutdown deletes the lines: their handles are gone with them.
    if (m_inits == 0)
        m_handles.clear();
    return m_fn.TSPI_providerShutdown(TSPI_VERSION, m_providerID);
}

HTAPILINE ProviderHarness::tapiLine(size_t index)
{
    return reinterpret_cast<HTAPILINE>(uintptr_t{0x7A000} + index);
}

LONG ProviderHarness::open(size_t index)
{
    if (m_handles.size() <= index)
        m_handles.resize(index + 1, nullptr);
    HDRVLINE handle = nullptr;
    const LONG result = m_fn.TSPI_lineOpen(lineID(index), tapiLine(index), &handle, TSPI_VERSION, m_tapi.lineEvent());
    if (result == 0)
        m_handles[index] = handle;
    return result;
}

LONG ProviderHarness::close(size_t index)
{
    HDRVLINE handle = ProviderHarness::handle(index);
    if (!handle)
        return LINEERR_INVALLINEHANDLE;
    // Forgotten before the call, so a close the provider refuses is not tried again by the
    // destructor.
    m_handles[index] = nullptr;
    return m_fn.TSPI_lineClose(handle);
}

HDRVLINE ProviderHarness::handle(size_t index) const
{
    return index < m_handles.size() ? m_handles[index] : nullptr;
}

} // namespace tests::support
