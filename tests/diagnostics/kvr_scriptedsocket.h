#pragma once

// A socket over two byte queues in memory: what the library writes is kept in `written`, what
// a read hands over is taken from `incoming`. Reads and writes can be limited to a few bytes,
// and writing can be stopped, to play a slow or stalled peer.

#include "kvr_socket.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace kvr::test {

class ScriptedSocket : public Socket {
public:
    std::vector<unsigned char> written;
    std::deque<unsigned char> incoming;
    unsigned int readLimit = ~0u;
    unsigned int writeLimit = ~0u;
    bool openSucceeds = true;
    int opens = 0;
    int closes = 0;

    void give(const std::vector<unsigned char>& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

protected:
    bool open(const char*, unsigned int) override
    {
        ++opens;
        return openSucceeds;
    }
    void close() override { ++closes; }
    int read(void* buffer, unsigned int size, bool) override
    {
        const unsigned int count = std::min<std::size_t>({size, readLimit, incoming.size()});
        std::copy_n(incoming.begin(), count, static_cast<unsigned char*>(buffer));
        incoming.erase(incoming.begin(), incoming.begin() + count);
        return int(count);
    }
    int write(const void* buffer, unsigned int size) override
    {
        const unsigned int count = std::min(size, writeLimit);
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        written.insert(written.end(), bytes, bytes + count);
        return int(count);
    }
};

} // namespace kvr::test
