/*
 * Keeps one line's customer key and a small state machine, guarded by one mutex and condition
 * variable, that decides which reader may authenticate with it. admit() lets one reader at a time
 * prove an untried key, and every reader use an accepted one. The Turn it returns reports the
 * token's answer through settle(), or on destruction hands the key back untried. A refusal holds
 * the line until release(), and replace() bumps a generation so that answers about an older key
 * change nothing.
 */
#include "LineKey.h"

#include "token/CustomerKey.h"
#include "token/TokenResult.h"

#include <openssl/crypto.h>

namespace {

// Cleanses the characters before clearing, since clear() alone would leave the old key's bytes in
// the string's buffer.
void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// The token's answer says the key is wrong: tries counted down, or none left.
bool RefusesTheKey(int32_t result)
{
    // Only these answers count as a refusal; any other code, TOKEN_ERR_AUTH included, falls to
    // settle()'s later branches.
    return IsAuthTriesLeft(result) || result == TOKEN_ERR_KEY_LOCKED;
}

} // namespace

LineKey::Copy::~Copy()
{
    Wipe(text);
}

LineKey::Turn::Turn(LineKey& line, Copy key, bool proving)
    : m_line(line), m_key(std::move(key)), m_proving(proving)
{}

// A proving turn dropped without settle() passes no result, so settle() moves the line from Trying
// back to Untried and the next reader may prove the key.
LineKey::Turn::~Turn()
{
    if (m_proving)
        m_line.settle(m_key, true, std::nullopt, nullptr);
}

// Clears m_proving so that the destructor does not settle this turn a second time.
bool LineKey::Turn::settle(int32_t result)
{
    bool stopped = false;
    m_line.settle(m_key, m_proving, result, &stopped);
    m_proving = false;
    return stopped;
}

LineKey::LineKey(const std::string& keyText)
    : m_text(keyText), m_checkValue(QString::fromLatin1(KeyCheckValue(keyText.c_str())))
{}

LineKey::~LineKey()
{
    Wipe(m_text);
}

void LineKey::replace(const std::string& keyText)
{
    {
        std::lock_guard lock(m_lock);
        Wipe(m_text);
        m_text = keyText;
        m_checkValue = QString::fromLatin1(KeyCheckValue(keyText.c_str()));
        // A Turn still holding the old Copy carries a lower generation, so settle() ignores its
        // answer.
        ++m_generation;
        // A refusal outlives the key change; Trying and Accepted both restart at Untried, so the
        // new key is proven once more.
        if (m_state != State::Refused)
            m_state = State::Untried;
    }
    m_changed.notify_all();
}

QString LineKey::checkValue() const
{
    std::lock_guard lock(m_lock);
    return m_checkValue;
}

LineKey::Copy LineKey::current() const
{
    std::lock_guard lock(m_lock);
    return currentLocked();
}

LineKey::Copy LineKey::currentLocked() const
{
    Copy copy;
    copy.text = m_text;
    copy.checkValue = m_checkValue;
    copy.generation = m_generation;
    return copy;
}

std::unique_ptr<LineKey::Turn> LineKey::admit(const std::function<bool()>& stopped,
                                              const std::function<void()>& onHeld)
{
    std::unique_lock lock(m_lock);
    bool told = false;
    // Each pass checks the stop first. Trying and Refused sleep on m_changed, but on the first
    // sight of Refused, onHeld runs without the lock so that a slow callback cannot block
    // settle(), release() or replace().
    for (;;) {
        if (stopped())
            return nullptr;
        if (m_state == State::Untried || m_state == State::Accepted)
            break;
        if (m_state == State::Refused && !told && onHeld) {
            told = true;
            lock.unlock();
            onHeld();
            lock.lock();
            continue;
        }
        m_changed.wait(lock);
    }
    // Only the reader that moves Untried to Trying proves the key; readers admitted under Accepted
    // get non-proving turns, yet their answers can still refuse or accept.
    const bool proving = m_state == State::Untried;
    if (proving)
        m_state = State::Trying;
    return std::make_unique<Turn>(*this, currentLocked(), proving);
}

// Example: a reader proves generation 3, its token answers with tries left, and the state is still
// Trying, so the line becomes Refused and only this reader gets stopped set. A second refusal
// finds Refused already and sets nothing.
void LineKey::settle(const Copy& key, bool proving, std::optional<int32_t> result, bool* stopped)
{
    {
        std::lock_guard lock(m_lock);
        const bool sameKey = key.generation == m_generation;
        if (result && RefusesTheKey(*result) && sameKey && m_state != State::Refused) {
            m_state = State::Refused;
            if (stopped)
                *stopped = true;
        } else if (result && *result == TOKEN_OK && sameKey && m_state != State::Refused) {
            m_state = State::Accepted;
        } else if (proving && sameKey && m_state == State::Trying) {
            // No answer about the key (no card, a failed exchange): the
            // next reader tries it. A key replaced meanwhile was made
            // untried by replace().
            m_state = State::Untried;
        }
    }
    // Every admit() waiter is woken, since any of these transitions may let one through.
    m_changed.notify_all();
}

bool LineKey::held() const
{
    std::lock_guard lock(m_lock);
    return m_state == State::Refused;
}

// Only Refused moves; a line that is not held is left as it is.
void LineKey::release()
{
    {
        std::lock_guard lock(m_lock);
        if (m_state == State::Refused)
            m_state = State::Untried;
    }
    m_changed.notify_all();
}

void LineKey::wake()
{
    // Taken so that a waiter between its look at stopped() and its sleep
    // cannot miss the notification.
    {
        std::lock_guard lock(m_lock);
    }
    m_changed.notify_all();
}
