// Registry value reads and writes on an open key, against the same work done with one prepared
// SQLite statement on the same table: the layer's overhead is the ratio (goal: at most 2).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry/Key.h"

using namespace platform::registry;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKeyPath = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr const char* kValueName = "Bus Speed";
// The upper-case form of kValueName, as the fold column holds it. The raw statements bind it
// directly, so the two constants must change together.
constexpr const char* kFoldedName = "BUS SPEED";
// Reads are timed in batches, so the three clock readings of an iteration are spread over 64 reads
// on each side.
constexpr int kReadsPerIteration = 64;

// Holds the two ways to the same stored value: the open registry key, and a second SQLite
// connection with its two prepared statements. The setup work is done once here, so the timed
// loops pay only for the read or write itself.
class Fixture {
public:
    Fixture()
    {
        char pattern[] = "/tmp/qlbenchXXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        m_folder = pattern;
        // The root has to be set before the first registry call, so that the store is made in the
        // temporary folder.
        setenv("QLPC_SYSROOT", m_folder.c_str(), 1);
        // The value is written once before any measurement because the raw UPDATE changes an
        // existing row only; with no row it would still end in SQLITE_DONE, having written
        // nothing.
        auto created = Key::create(Hive::LocalMachine, kKeyPath);
        if (!created || !created->setDword(kValueName, 1))
            std::abort();
        key = std::move(*created);

        // The same row through a connection of our own, with nothing of the layer in between.
        if (sqlite3_open_v2(storePath(Hive::LocalMachine).c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            std::abort();
        // Two connections write to one database file. If the other holds the lock, a statement
        // retries for up to 10 seconds before it fails with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 10000);
        sqlite3_stmt* find = nullptr;
        // Searches by the folded last part of kKeyPath alone and takes the first row. That is
        // enough in a fresh store where one key has this name; a second key of the same name would
        // make the choice ambiguous.
        sqlite3_prepare_v2(m_db, "SELECT id FROM keys WHERE fold = 'CONFIGURATION'", -1, &find, nullptr);
        if (sqlite3_step(find) != SQLITE_ROW)
            std::abort();
        m_keyId = sqlite3_column_int64(find, 0);
        sqlite3_finalize(find);
        sqlite3_prepare_v3(m_db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2", -1,
                           SQLITE_PREPARE_PERSISTENT, &select, nullptr);
        sqlite3_prepare_v3(m_db, "UPDATE vals SET type = 4, data = ?3 WHERE key = ?1 AND fold = ?2", -1,
                           SQLITE_PREPARE_PERSISTENT, &update, nullptr);
        if (!select || !update)
            std::abort();
    }

    ~Fixture()
    {
        // Statements go before their connection: sqlite3_close refuses with SQLITE_BUSY while one
        // is left. The folder is removed last, when both users of the store have closed it.
        sqlite3_finalize(select);
        sqlite3_finalize(update);
        sqlite3_close(m_db);
        key.close();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    uint32_t rawSelect()
    {
        sqlite3_bind_int64(select, 1, m_keyId);
        sqlite3_bind_text(select, 2, kFoldedName, -1, SQLITE_STATIC);
        uint32_t value = 0;
        // The size check keeps the copy to a blob of exactly four bytes; a missing row or another
        // size gives 0.
        if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_bytes(select, 1) == sizeof value)
            std::memcpy(&value, sqlite3_column_blob(select, 1), sizeof value);
        // Without the reset the next bind would fail with SQLITE_MISUSE, and the statement could
        // keep its read transaction open.
        sqlite3_reset(select);
        return value;
    }

    void rawUpdate(uint32_t value)
    {
        sqlite3_bind_int64(update, 1, m_keyId);
        sqlite3_bind_text(update, 2, kFoldedName, -1, SQLITE_STATIC);
        // SQLITE_TRANSIENT makes SQLite copy the bytes. A reset keeps bindings, so a static
        // binding would go on pointing at this call's parameter after it returned. The name above
        // is a constant and needs no copy.
        sqlite3_bind_blob(update, 3, &value, sizeof value, SQLITE_TRANSIENT);
        // No transaction is opened around the step, so each update commits by itself and its time
        // includes the commit.
        if (sqlite3_step(update) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(update);
    }

    Key key;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;

private:
    std::string m_folder;
    sqlite3* m_db = nullptr;
    int64_t m_keyId = 0;
};

Fixture& fixture()
{
    // Built on first use and shared by both benchmarks; each asks for it before its loop, so the
    // setup is not timed.
    static Fixture instance;
    return instance;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Both sides must have done the same number of operations. With 640 operations, 2 s in the
// registry and 1 s in SQLite, the rates are 320 and 640 per second and the ratio is 2.
void report(benchmark::State& state, double operations, Clock::duration registry, Clock::duration sqlite)
{
    state.counters["registry_per_s"] = operations / seconds(registry);
    state.counters["sqlite_per_s"] = operations / seconds(sqlite);
    state.counters["ratio"] = seconds(registry) / seconds(sqlite);
}

void BM_ReadAgainstSelect(benchmark::State& state)
{
    Fixture& f = fixture();
    Clock::duration registry{};
    Clock::duration sqlite{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kReadsPerIteration; ++i) {
            uint8_t buffer[4];
            // Set anew for every read, since queryValue gets it by pointer and may change it.
            uint32_t size = sizeof buffer;
            ValueType type{};
            benchmark::DoNotOptimize(f.key.queryValue(kValueName, &type, buffer, &size));
        }
        auto middle = Clock::now();
        for (int i = 0; i < kReadsPerIteration; ++i)
            benchmark::DoNotOptimize(f.rawSelect());
        auto end = Clock::now();
        registry += middle - start;
        sqlite += end - middle;
    }
    // An iteration counts as 64 reads: 1000 iterations report 64000 operations for each side.
    report(state, static_cast<double>(state.iterations()) * kReadsPerIteration, registry, sqlite);
}
BENCHMARK(BM_ReadAgainstSelect);

void BM_WriteAgainstUpdate(benchmark::State& state)
{
    Fixture& f = fixture();
    Clock::duration registry{};
    Clock::duration sqlite{};
    uint32_t value = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!f.key.setDword(kValueName, ++value))
            state.SkipWithError("registry write failed");
        auto middle = Clock::now();
        // The counter moves on for both writes, so neither side stores the value already there:
        // the first iteration writes 1 and then 2, the second 3 and then 4.
        f.rawUpdate(++value);
        auto end = Clock::now();
        registry += middle - start;
        sqlite += end - middle;
    }
    report(state, static_cast<double>(state.iterations()), registry, sqlite);
}
BENCHMARK(BM_WriteAgainstUpdate);

} // namespace

BENCHMARK_MAIN();
