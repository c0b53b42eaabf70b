#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The customer key of one line of stations (the readers of one window, or of
// one `station program`) and what the line has learnt of it from the tokens.
//
// A token that refuses the key loses one of its tries; with none left it is
// locked. So a key no token has accepted yet is tried by one reader at a
// time, and once a token has refused it, every reader of the line holds
// before it authenticates, until the operator has seen the refusal
// (release()). No second token spends a try on a key shown to be wrong.
class LineKey
{
public:
    // The key as one run uses it from start to end, wiped when dropped.
    struct Copy
    {
        Copy() = default;
        Copy(const Copy& other) = default;
        Copy& operator=(const Copy&) = delete;
        ~Copy();
        std::string text; // 32 hexadecimal digits
        QString checkValue;
        std::uint64_t generation = 0;
    };

    // A reader's turn to authenticate, from admit() until its token answered
    // (settle()) or the run ended without asking it (destruction).
    class Turn
    {
    public:
        Turn(LineKey& line, Copy key, bool proving);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        const Copy& key() const { return m_key; }
        // The token's answer to AUTHENTICATE with key(). True when it refused
        // the key and this reader is the one that stopped the line: it tells
        // the operator and calls release() once the operator has seen it.
        bool settle(int32_t result);

    private:
        LineKey& m_line;
        const Copy m_key;
        bool m_proving;
    };

    // keyText: 32 hexadecimal digits (CheckCustomerKeyText).
    explicit LineKey(const std::string& keyText);
    ~LineKey();
    LineKey(const LineKey&) = delete;
    LineKey& operator=(const LineKey&) = delete;

    // Any thread. The key later runs use; the one it replaces is wiped. A line
    // held by a refusal stays held until release().
    void replace(const std::string& keyText);
    QString checkValue() const;
    Copy current() const;

    // Before a run opens its token: waits while the line is held, or while
    // another reader is trying a key no token has accepted yet. onHeld is
    // called (without the lock) when it finds the line held, so the reader
    // can say why it waits. Null when stopped() became true meanwhile (call
    // wake() after raising it).
    std::unique_ptr<Turn> admit(const std::function<bool()>& stopped,
                                const std::function<void()>& onHeld = {});
    bool held() const;
    // The operator has seen the refusal: the readers go on with the key as it
    // is now.
    void release();
    // Wakes the readers waiting in admit(), to look at their stop again.
    void wake();

private:
    enum class State
    {
        Untried, // no token has answered this key yet
        Trying,  // one reader's token is answering it
        Accepted,
        Refused, // held until release()
    };
    Copy currentLocked() const;
    void settle(const Copy& key, bool proving, std::optional<int32_t> result, bool* stopped);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_text;
    QString m_checkValue;
    std::uint64_t m_generation = 1;
    State m_state = State::Untried;
};
