/*
 * Opens, uses and closes one PC/SC card connection. Only establishing a context, connecting and
 * releasing take the process-wide client lock. Transactions and transmits run on the handle
 * without it.
 */
#include "CardChannel.h"

#include "PcscClientLock.h"
#include "TokenResult.h"

CardChannel::~CardChannel()
{
    release();
}

int32_t CardChannel::connect(const char* reader, PcscContext context)
{
    // A second connect closes the earlier card and its own context first, so the channel never
    // holds two handles.
    release();
    if (reader == nullptr)
        return TOKEN_ERR_CONNECT;
    std::unique_lock lock(PcscClientLock());
    // With no context given, the channel makes one in m_ownContext for release to free; a caller's
    // context never lands there, so release leaves it open.
    if (context == 0) {
        if (PcscEstablishContext(m_ownContext) != PCSC_SUCCESS) {
            m_ownContext = 0;
            return TOKEN_ERR_CONNECT;
        }
        context = m_ownContext;
    }
    PcscCard card = 0;
    uint32_t protocol = 0;
    const PcscResult result = PcscConnect(context, reader, card, protocol);
    // Unlocked before the release below, which locks the same std::mutex; that mutex is not
    // recursive, so holding it here would deadlock.
    lock.unlock();
    if (result != PCSC_SUCCESS || card == 0 || card == static_cast<PcscCard>(-1)) {
        release();
        return TOKEN_ERR_CONNECT;
    }
    m_card = card;
    m_protocol = protocol;
    return TOKEN_OK;
}

PcscResult CardChannel::beginTransaction()
{
    if (m_card == 0)
        return PCSC_E_INVALID_HANDLE;
    const PcscResult result = PcscBeginTransaction(m_card);
    m_inTransaction = result == PCSC_SUCCESS;
    return result;
}

void CardChannel::endTransaction()
{
    if (m_inTransaction)
        PcscEndTransaction(m_card);
    m_inTransaction = false;
}

PcscResult CardChannel::transmit(const uint8_t* command, size_t commandLength, uint8_t* response,
                                 size_t* responseLength)
{
    if (m_card == 0)
        return PCSC_E_INVALID_HANDLE;
    return PcscTransmit(m_card, m_protocol, command, commandLength, response, *responseLength);
}

void CardChannel::release()
{
    // The transaction ends before the lock is taken, because calls on one handle are not made
    // under it.
    endTransaction();
    std::lock_guard lock(PcscClientLock());
    if (m_card != 0)
        PcscDisconnect(m_card);
    if (m_ownContext != 0)
        PcscReleaseContext(m_ownContext);
    m_card = 0;
    m_protocol = 0;
    m_ownContext = 0;
}
