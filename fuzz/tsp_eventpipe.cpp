// Any message as the channel thread reads it from a channel's event pipe: checked and unpacked,
// then handed to a line side as the thread hands it (DSP events, call-control events), which
// reads every word of the record it is given.

#include <cstdint>
#include <cstdlib>

#include "tsp/provider/channel/ChannelEvent.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

namespace {

uint32_t g_sink = 0;

void consume(const ChannelRecord& record, uint32_t count)
{
    if (count > record.size() - 1)
        abort();
    for (uint32_t i = 0; i <= count; ++i)
        g_sink += record[i];
    // Words past the count are 0.
    for (size_t i = count + 1; i < record.size(); ++i)
        if (record[i] != 0)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto event = unpackChannelEvent({data, size});
    if (!event)
        return 0;
    if (size < 3 || size > 6 || data[1] != size)
        abort();
    if (event->klass != TSDI_CC_EVENT && event->klass != TSDI_DSP_EVENT)
        abort();
    consume(event->record, event->count);
    return 0;
}
