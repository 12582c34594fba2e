#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace ovra::test {

// The umask a test asks for (the usual 022, say, whatever the test run was
// started with), put back when it is done.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_saved(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_saved); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_saved;
};

} // namespace ovra::test
