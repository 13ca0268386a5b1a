/*
 * FIFOs and pipes here are plain non-blocking descriptors, so reading an empty one fails at once
 * and ends the drain loops instead of stalling the caller.
 */
#include "FakeMidiIo.h"

#include <fcntl.h>
#include <unistd.h>

namespace fakeio
{

int OpenFifo(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

void ReadFifo(int fifo, std::vector<uint8_t>& into)
{
    if (fifo < 0)
        return;
    uint8_t bytes[4096];
    for (;;)
    {
        // The descriptor is also open for writing, so an empty FIFO gives -1 with EAGAIN rather
        // than end of file; either way the drain is done.
        const ssize_t n = ::read(fifo, bytes, sizeof bytes);
        if (n <= 0)
            break;
        into.insert(into.end(), bytes, bytes + n);
    }
}

void CloseFifo(int fifo)
{
    if (fifo >= 0)
        ::close(fifo);
}

bool OpenWakePipe(int ends[2])
{
    return pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0;
}

void Ring(int writeEnd)
{
    // The value is never looked at. If the pipe is full the byte is lost, but the read end is
    // readable already.
    const char byte = 'a';
    (void)!::write(writeEnd, &byte, 1);
}

bool TakeRing(int readEnd)
{
    char byte;
    return ::read(readEnd, &byte, 1) == 1;
}

void TakeAllRings(int readEnd)
{
    char bytes[256];
    while (::read(readEnd, bytes, sizeof bytes) > 0)
    {}
}

void AppendToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

}  // namespace fakeio
