/*
 * Keeps wave devices in memory: an out port appends to a byte vector that takePlayed() empties,
 * and an in port drains one that feed() fills. A FakeState is shared by the machine's table, the
 * device and its open port, so the control functions reach the same bytes and can wake a blocked
 * transfer. The machine's lock guards the tables, each state's own lock its contents. configure()
 * replaces the states; a port opened earlier keeps its old one alive, out of reach of the control
 * functions.
 */
#include "platform/wave/Backend.h"
#include "platform/wave/FakeWave.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace platform::wave {

namespace {

struct FakeState {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> bytes; // played (out) or to be recorded (in)
    // Read by out transfers; an in transfer waits for bytes alone.
    bool held = false;
    // Set by FakeDevice::open and cleared when the port is destroyed.
    bool open = false;
};

struct FakeMachine {
    std::mutex lock;
    fake::Config config;
    std::vector<std::shared_ptr<FakeState>> outs;
    std::vector<std::shared_ptr<FakeState>> ins;
};

// Made on first use with one out and one in device, so it works without configure(). It is never
// deleted and so outlasts static destruction.
FakeMachine& machine()
{
    static FakeMachine* instance = [] {
        auto* made = new FakeMachine;
        made->outs.push_back(std::make_shared<FakeState>());
        made->ins.push_back(std::make_shared<FakeState>());
        return made;
    }();
    return *instance;
}

// Gives a shared owner, so the state stays valid if configure() drops it meanwhile, or null for a
// number past the table.
std::shared_ptr<FakeState> stateOf(std::vector<std::shared_ptr<FakeState>>& table, unsigned device)
{
    std::lock_guard lock(machine().lock);
    return device < table.size() ? table[device] : nullptr;
}

class FakePort final : public Port {
public:
    FakePort(std::shared_ptr<FakeState> state, bool out) : m_state(std::move(state)), m_out(out) {}
    ~FakePort() override
    {
        std::lock_guard lock(m_state->lock);
        m_state->open = false;
    }

    size_t transfer(uint8_t* data, size_t size) override
    {
        std::unique_lock lock(m_state->lock);
        if (m_out) {
            // An abort wins over a release: nothing is taken, and the buffer stays with the
            // caller.
            m_state->changed.wait(lock, [&] { return m_aborted || !m_state->held; });
            if (m_aborted)
                return 0;
            m_state->bytes.insert(m_state->bytes.end(), data, data + size);
            m_state->changed.notify_all();
            return size;
        }
        m_state->changed.wait(lock, [&] { return m_aborted || !m_state->bytes.empty(); });
        if (m_aborted)
            return 0;
        // Asked for 320 bytes with 800 fed, this gives 320 and leaves 480 for the next call; with
        // 100 fed it gives 100 without waiting for more.
        const size_t n = std::min(size, m_state->bytes.size());
        std::copy_n(m_state->bytes.begin(), n, data);
        m_state->bytes.erase(m_state->bytes.begin(), m_state->bytes.begin() + static_cast<ptrdiff_t>(n));
        return n;
    }

    void abort() override
    {
        std::lock_guard lock(m_state->lock);
        // Changed under the lock, so a transfer cannot check the flag and then sleep through the
        // notification.
        m_aborted = true;
        m_state->changed.notify_all();
    }

    void resume() override
    {
        std::lock_guard lock(m_state->lock);
        m_aborted = false;
    }

private:
    std::shared_ptr<FakeState> m_state;
    const bool m_out;
    // Kept in the port, not in the shared state, so a newly opened port starts without an abort.
    bool m_aborted = false;
};

class FakeDevice final : public Device {
public:
    FakeDevice(std::shared_ptr<FakeState> state, bool out, unsigned number)
        : m_state(std::move(state)), m_out(out), m_number(number)
    {
    }

    DeviceCaps caps() const override
    {
        DeviceCaps caps;
        caps.manufacturerId = 1;
        caps.productId = static_cast<uint16_t>(m_number + 1);
        caps.name = std::string(m_out ? "Fake Wave Out " : "Fake Wave In ") + std::to_string(m_number);
        caps.channels = 2;
        return caps;
    }

    bool supports(const WaveFormat& format) const override
    {
        // The rate alone decides here.
        const uint32_t rate = format.samplesPerSec;
        return rate == 8000 || rate == 11025 || rate == 22050 || rate == 44100;
    }

    std::unique_ptr<Port> open(const WaveFormat&, MmResult& result) override
    {
        std::lock_guard lock(m_state->lock);
        if (m_state->open) {
            result = kAllocated;
            return nullptr;
        }
        // Tested and set under one lock, so two opens at once cannot both succeed.
        m_state->open = true;
        return std::make_unique<FakePort>(m_state, m_out);
    }

private:
    std::shared_ptr<FakeState> m_state;
    const bool m_out;
    const unsigned m_number;
};

} // namespace

void addFakeDevices(DeviceList& list)
{
    FakeMachine& fake = machine();
    std::lock_guard lock(fake.lock);
    // The table index is also the device number that hold(), feed() and the others take.
    for (unsigned i = 0; i < fake.outs.size(); ++i)
        list.outs.push_back(std::make_shared<FakeDevice>(fake.outs[i], true, i));
    for (unsigned i = 0; i < fake.ins.size(); ++i)
        list.ins.push_back(std::make_shared<FakeDevice>(fake.ins[i], false, i));
}

namespace fake {

void configure(const Config& config)
{
    {
        FakeMachine& fake = machine();
        std::lock_guard lock(fake.lock);
        fake.config = config;
        fake.outs.clear();
        fake.ins.clear();
        for (unsigned i = 0; i < config.outs; ++i)
            fake.outs.push_back(std::make_shared<FakeState>());
        for (unsigned i = 0; i < config.ins; ++i)
            fake.ins.push_back(std::make_shared<FakeState>());
    }
    // Outside the block, with the machine's lock released: addFakeDevices() takes the same lock,
    // which one thread cannot hold twice.
    rescanDevices();
}

std::vector<uint8_t> takePlayed(unsigned device)
{
    auto state = stateOf(machine().outs, device);
    if (!state)
        return {};
    std::lock_guard lock(state->lock);
    std::vector<uint8_t> played;
    // Swapping empties the state, so the next call gives just what was played since.
    played.swap(state->bytes);
    return played;
}

void hold(unsigned device, bool held)
{
    auto state = stateOf(machine().outs, device);
    if (!state)
        return;
    std::lock_guard lock(state->lock);
    state->held = held;
    state->changed.notify_all();
}

void feed(unsigned device, std::span<const uint8_t> bytes)
{
    auto state = stateOf(machine().ins, device);
    if (!state)
        return;
    std::lock_guard lock(state->lock);
    state->bytes.insert(state->bytes.end(), bytes.begin(), bytes.end());
    state->changed.notify_all();
}

size_t unrecorded(unsigned device)
{
    auto state = stateOf(machine().ins, device);
    if (!state)
        return 0;
    std::lock_guard lock(state->lock);
    return state->bytes.size();
}

} // namespace fake

} // namespace platform::wave
