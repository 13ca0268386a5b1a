/*
 * Turns reads that wait into calls that return at once. OpenFifo starts a thread that gathers
 * bytes in its Fifo, and ReadFifo hands over and clears what has gathered. Callers hold only int
 * ids, looked up in maps under g_lock, while each Fifo guards its bytes with a lock of its own.
 */
#include "FakeMidiIo.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <windows.h>

namespace fakeio
{

namespace
{

// One FIFO: a thread that waits on it and keeps what came.
struct Fifo
{
    HANDLE file = INVALID_HANDLE_VALUE;
    // Guards `arrived` only; the thread uses `file` without it.
    std::mutex lock;
    std::vector<uint8_t> arrived;
};

std::mutex g_lock;
std::map<int, std::shared_ptr<Fifo>> g_fifos;
std::map<int, int> g_rings;  // wake pipe: bytes waiting, by read end
// FIFOs and wake pipes draw from the same counter, so no id stands for both.
int g_next = 100;

// Returns a shared owner, so g_lock is free again before the Fifo's own lock is taken, and a
// CloseFifo in between cannot destroy the Fifo.
std::shared_ptr<Fifo> Find(int fifo)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const auto it = g_fifos.find(fifo);
    return it == g_fifos.end() ? nullptr : it->second;
}

}  // namespace

int OpenFifo(const std::string& path)
{
    auto fifo = std::make_shared<Fifo>();
    fifo->file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (fifo->file == INVALID_HANDLE_VALUE)
        return -1;
    // The thread lives as long as the process: a read that waits cannot be
    // called off, and a closed FIFO only stops being listed.
    std::thread([fifo] {
        uint8_t bytes[4096];
        for (;;)
        {
            DWORD n = 0;
            if (!ReadFile(fifo->file, bytes, sizeof bytes, &n, nullptr))
                return;
            // Taken only once ReadFile has returned; held across the wait, it would block ReadFifo
            // until a test wrote something.
            std::lock_guard<std::mutex> lock(fifo->lock);
            fifo->arrived.insert(fifo->arrived.end(), bytes, bytes + n);
        }
    }).detach();
    std::lock_guard<std::mutex> lock(g_lock);
    const int id = g_next++;
    g_fifos[id] = fifo;
    return id;
}

void ReadFifo(int fifo, std::vector<uint8_t>& into)
{
    const std::shared_ptr<Fifo> found = Find(fifo);
    if (!found)
        return;
    std::lock_guard<std::mutex> lock(found->lock);
    into.insert(into.end(), found->arrived.begin(), found->arrived.end());
    found->arrived.clear();
}

void CloseFifo(int fifo)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_fifos.erase(fifo);
}

bool OpenWakePipe(int ends[2])
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Both ends get the same id, so Ring and TakeRing reach the same counter.
    ends[0] = ends[1] = g_next++;
    g_rings[ends[0]] = 0;
    return true;
}

void Ring(int writeEnd)
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_rings[writeEnd];
}

bool TakeRing(int readEnd)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // An id not in the map gets a new zero entry here, which reads as no byte waiting.
    int& waiting = g_rings[readEnd];
    if (waiting == 0)
        return false;
    --waiting;
    return true;
}

void TakeAllRings(int readEnd)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_rings[readEnd] = 0;
}

void AppendToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // With append access alone, each write lands at the end of the file.
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace fakeio
