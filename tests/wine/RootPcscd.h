#pragma once

// RootPcscd: the pcscd the Windows programs speak to under Wine.
//
// Wine's WinSCard passes every call to the Debian 13 root's own pcsc-lite,
// whose client speaks only to the root's pcscd (2.3), not to this machine's.
// This fixture starts that pcscd inside the root (scripts/windows/in-root),
// with one pair of vpcd readers, "Virtual PCD 00 00" and "Virtual PCD 00 01",
// on free TCP ports and its socket in a folder of the test's own; virtual
// tokens held by this process sit on the readers through VpcdLink. A Windows
// program finds it through environment() (PCSCLITE_CSOCK_NAME).
//
// The fixture sees the readers from the tokens' side only: insert() returns
// once the reader holds the token's connection, and the station under test
// waits for the card as it does on a real reader.

#include "ChildProgram.h"
#include "VirtualToken.h"
#include "VpcdLink.h"

#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <memory>
#include <string>

class RootPcscd
{
public:
    RootPcscd();
    ~RootPcscd();
    RootPcscd(const RootPcscd&) = delete;
    RootPcscd& operator=(const RootPcscd&) = delete;

    bool ok() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }

    static QString readerName(int slot);
    // What a Windows program needs in its environment to reach this pcscd.
    QStringList environment() const;

    bool insert(int slot, std::shared_ptr<VirtualToken> token);
    bool remove(int slot);

    // Stops pcscd (its readers go; the tokens stay on their slots) and
    // starts it again on the same ports, the tokens coming back with it.
    bool stop();
    bool start();

private:
    bool fail(const std::string& reason);
    bool launch();
    std::string output() const;

    QTemporaryDir m_folder;
    uint16_t m_basePort = 0;
    std::unique_ptr<ChildProgram> m_daemon;
    std::array<std::shared_ptr<VirtualToken>, 2> m_tokens;
    std::array<std::unique_ptr<VpcdLink>, 2> m_links;
    std::string m_failure;
};
