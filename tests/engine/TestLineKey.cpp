// The line's customer key: one reader at a time tries a key no token has
// accepted, and a refusal holds every reader until the operator has seen it.
#include "engine/LineKey.h"
#include "engine/StationKey.h"
#include "token/TokenResult.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

const auto kNotStopped = [] { return false; };
constexpr int32_t kTwoTriesLeft = 0x10C2;

} // namespace

TEST(LineKey, AnUntriedKeyIsTriedByOneReaderAtATime)
{
    LineKey key(g_customerKey);
    std::unique_ptr<LineKey::Turn> first = key.admit(kNotStopped);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key().text, g_customerKey);
    EXPECT_EQ(first->key().checkValue.size(), 6);

    // A second reader waits until the first token has answered.
    std::atomic<bool> answered{false};
    bool waitedForTheAnswer = false;
    std::thread second([&] {
        const std::unique_ptr<LineKey::Turn> turn = key.admit(kNotStopped);
        waitedForTheAnswer = turn && answered;
    });
    answered = true;
    EXPECT_FALSE(first->settle(TOKEN_OK));
    second.join();
    EXPECT_TRUE(waitedForTheAnswer);

    // Accepted: the readers go on side by side.
    const std::unique_ptr<LineKey::Turn> a = key.admit(kNotStopped);
    const std::unique_ptr<LineKey::Turn> b = key.admit(kNotStopped);
    EXPECT_TRUE(a && b);
}

TEST(LineKey, ARunThatEndsWithoutAnAnswerLetsTheNextReaderTry)
{
    LineKey key(g_customerKey);
    key.admit(kNotStopped).reset(); // no token answered: the turn passes on
    std::unique_ptr<LineKey::Turn> next = key.admit(kNotStopped);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->settle(TOKEN_ERR_CONNECT));
    EXPECT_FALSE(key.held());
    EXPECT_TRUE(key.admit(kNotStopped));
}

TEST(LineKey, ARefusalHoldsEveryReaderUntilReleased)
{
    LineKey key("00112233445566778899AABBCCDDEEFF");
    std::unique_ptr<LineKey::Turn> first = key.admit(kNotStopped);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->settle(kTwoTriesLeft)); // this reader stopped the line
    EXPECT_TRUE(key.held());

    // A reader held there says so, and leaves when it is stopped.
    std::atomic<bool> stop{false};
    std::atomic<bool> told{false};
    std::thread held(
        [&] { EXPECT_EQ(key.admit([&] { return stop.load(); }, [&] { told = true; }), nullptr); });
    while (!told)
        std::this_thread::yield();
    stop = true;
    key.wake();
    held.join();

    // The operator gives another key and closes the message: the next reader
    // tries the new key, alone.
    key.replace(g_customerKey);
    EXPECT_TRUE(key.held());
    std::atomic<bool> released{false};
    bool waitedForTheOperator = false;
    std::thread next([&] {
        const std::unique_ptr<LineKey::Turn> turn = key.admit(kNotStopped);
        waitedForTheOperator = turn && released && turn->key().text == g_customerKey;
    });
    released = true;
    key.release();
    next.join();
    EXPECT_TRUE(waitedForTheOperator);
    EXPECT_FALSE(key.held());
}

TEST(LineKey, AnAnswerToAReplacedKeyNeitherHoldsNorProvesTheNewOne)
{
    LineKey key("00112233445566778899AABBCCDDEEFF");
    std::unique_ptr<LineKey::Turn> old = key.admit(kNotStopped);
    ASSERT_TRUE(old);
    key.replace(g_customerKey);
    EXPECT_FALSE(old->settle(kTwoTriesLeft));
    EXPECT_FALSE(key.held());
    std::unique_ptr<LineKey::Turn> fresh = key.admit(kNotStopped);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->key().text, g_customerKey);
}
