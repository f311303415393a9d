/*
 * Turns the raw display buffer into text and hands it on to the line and the phone. newDisplay
 * takes the text from the channel, cuts it into rows, stores it, and then informs the open line
 * and the open phone. The stored text has its own lock, apart from the device's m_mutex, so
 * reading it does not wait for work done under that mutex.
 */
#include "tsp/provider/line/Display.h"

#include <algorithm>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/line/PhoneDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

std::string DisplayBufferText(const char* buffer, size_t size)
{
    std::string text;
    if (!buffer)
        return text;
    // A size above 200 is cut to the buffer's 200 bytes, and a size of 2 or less gives an empty
    // text.
    const size_t end = std::min(size, display::kBufferSize);
    for (size_t i = display::kHeaderSize; i < end && buffer[i] != '\0'; ++i)
        text.push_back(buffer[i]);
    return text;
}

std::u16string DisplayRowsText(std::string_view text, DWORD rows, DWORD columns)
{
    std::u16string out;
    if (rows == 0 || columns == 0)
        return out;
    // No row can start past the display buffer, so a geometry with more rows than the buffer has
    // bytes says nothing more about the text.
    const size_t length = std::min(text.size(), display::kBufferSize);
    const size_t usedRows = std::min<size_t>(rows, display::kBufferSize);
    // A text of 198 characters on 2 rows of 24 has stride 99: the rows are characters 0 to 23 and
    // 99 to 122.
    const size_t stride = length / rows;
    for (size_t r = 0; r < usedRows; ++r) {
        const size_t start = r * stride;
        if (start >= length)
            break;
        const size_t count = std::min<size_t>(columns, length - start);
        out += NarrowToWide(text.substr(start, count));
    }
    return out;
}

// --- Display processing on the channel thread -----------------------------------------------

void CLineDevice::newDisplay()
{
    std::lock_guard lock(m_mutex);
    if (!m_channel)
        return;
    // Refused while a dial is pending: the set shows the digits, not news for the line.
    std::string text;
    if (!m_channel->GetDisplay(text))
        return;
    const DWORD rows = GetDisplayRows();
    const DWORD columns = GetDisplayColumns();
    if (rows == 0 || columns == 0)
        return;
    const std::u16string rowsText = DisplayRowsText(text, rows, columns);
    // Stored before anyone is told, so a listener that asks for the kept display gets this text.
    SetKeptDisplay(rowsText);
    if (IsOpen())
        ProcessDisplayBuffer(rowsText);
    CPhoneDevice* phone = m_channel->PhoneDevice();
    if (phone && phone->IsOpen()) {
        if (VPhone* vphone = phone->GetVPhone())
            vphone->SetDisplay(rowsText);
        phone->PostPhoneEvent(PHONE_STATE, PHONESTATE_DISPLAY, 0, 0);
    }
}

void CLineDevice::ProcessDisplayBuffer(const std::u16string& text)
{
    // newDisplay calls this with m_mutex already held, so the mutex has to be recursive.
    std::lock_guard lock(m_mutex);
    TraceLog(TraceChannel(), "ProcessDisplayBuffer |%s|", text);
    DiagTraceDisplay(TraceChannel(), text);
    if (VPhone* vphone = GetVPhone())
        vphone->SetDisplay(text);
    OnNewDisplay();
}

std::u16string CLineDevice::GetKeptDisplay() const
{
    std::lock_guard lock(m_displayLock);
    return m_keptDisplay;
}

void CLineDevice::SetKeptDisplay(std::u16string text)
{
    std::lock_guard lock(m_displayLock);
    m_keptDisplay = std::move(text);
}

} // namespace tsp::provider
