/*
 * Writes every reader's name into text, each followed by "[E]", using a context that lives only
 * for this call; returns -1 when the context or the list fails.
 */
#include "CardTransport.h"

#include "Pcsc.h"
#include "PcscClientLock.h"

int ListReaders(std::string& text)
{
    PcscContext context = 0;
    {
        std::lock_guard lock(PcscClientLock());
        if (PcscEstablishContext(context) != PCSC_SUCCESS)
            return -1;
    }
    std::vector<std::string> names;
    // Only establishing and releasing the context take the client lock; listing runs without it.
    const PcscResult result = PcscListReaders(context, names);
    {
        std::lock_guard lock(PcscClientLock());
        PcscReleaseContext(context);
    }
    if (result != PCSC_SUCCESS)
        return -1;
    for (const std::string& name : names)
        text.append(name).append("[E]");
    return 0;
}
