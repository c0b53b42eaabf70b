// How PostgresFixture keeps and tells what went wrong: the same for the
// cluster of its own (PostgresFixture.cpp) and, in the Windows build, the
// server of the Linux test that runs it (tests/windows).
#include "PostgresFixture.h"

#include <cstdio>

bool PostgresFixture::psqlFailed(const std::string& why)
{
    m_psqlFailure = why;
    std::fprintf(stderr, "PostgresFixture: %s\n", why.c_str());
    return false;
}

bool PostgresFixture::fail(const std::string& why)
{
    if (m_failure.empty())
        m_failure = why;
    std::fprintf(stderr, "PostgresFixture: %s\n", why.c_str());
    return false;
}
