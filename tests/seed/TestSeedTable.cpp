#include "QtPrinters.h"
#include "seed/SecretText.h"
#include "seed/SeedTable.h"
#include "tests/support/FreedMemoryWatch.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using Entries = std::map<QString, QString>;

const QString kSeedA = QStringLiteral("JBSWY3DPEHPK3PXP");
const QString kSeedB = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString kSeedC = QStringLiteral("MZXW6===");

// A later set() wins, whether the earlier one is still waiting to be sorted
// or was sorted by a lookup in between, and however many came between.
TEST(SeedTable, LaterSetWinsWhetherOrNotALookupCameBetween)
{
    SeedTable table;
    table.set("SN2", kSeedA, "ana@example.org");
    table.set("SN1", kSeedA);
    table.set("SN2", kSeedB); // replaces one not yet sorted, user and all
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.userName("SN2"), QString());

    table.set("SN3", kSeedA);
    table.set("SN1", kSeedB, "bob@example.org"); // replaces one already sorted
    table.set("SN1", kSeedC, "carl@example.org");
    table.set("SN0", kSeedA);
    EXPECT_EQ(table.find("SN1"), kSeedC);
    EXPECT_EQ(table.userName("SN1"), QStringLiteral("carl@example.org"));
    EXPECT_EQ(table.entries(),
              (Entries{{"SN0", kSeedA}, {"SN1", kSeedC}, {"SN2", kSeedB}, {"SN3", kSeedA}}));

    // Many at once, in reverse, each serial twice: the sort keeps the later.
    for (int round = 0; round < 2; ++round)
        for (int i = 5000; i > 0; --i)
            table.set(QStringLiteral("B%1").arg(i), round == 0 ? kSeedA : kSeedB);
    EXPECT_EQ(table.size(), 5004u);
    EXPECT_EQ(table.find("B1"), kSeedB);
    EXPECT_EQ(table.find("B5000"), kSeedB);
    EXPECT_EQ(table.find("SN3"), kSeedA);
}

// Serial numbers match exactly, and every text comes back as it was set:
// those that share their first bytes, that differ only in case or by a
// trailing space, that are not Latin-1, and one larger than a chunk's share.
TEST(SeedTable, TextsComeBackExactly)
{
    struct Entry
    {
        QString serial, seed, user;
    };
    const QString large(300'000, QChar(u'\u00E9'));
    const Entry set[] = {
        {"ZP00000012", kSeedA, ""},
        {"ZP0000001", kSeedB, QStringLiteral("J\u00F6rg@example.org")},
        {"ZP000000", kSeedC, QStringLiteral("\u5C71\u7530@example.jp")},
        {"zp0000001", kSeedC, "lower@example.org"},
        {"ZP0000001 ", kSeedA, large},
        // Kept as UTF-16, its bytes are those of the Latin-1 "AB" below.
        {QStringLiteral("\u4241"), QStringLiteral("\u4241") + QChar(0xD800), "wide@example.org"},
        {"AB", kSeedB, "narrow@example.org"},
        {"", kSeedA, "empty@example.org"},
    };
    SeedTable table;
    for (const Entry& entry : set)
        table.set(entry.serial, entry.seed, entry.user);
    EXPECT_EQ(table.size(), std::size(set));
    for (const Entry& entry : set) {
        SCOPED_TRACE(entry.serial.toStdString());
        EXPECT_EQ(table.find(entry.serial), entry.seed);
        EXPECT_EQ(table.userName(entry.serial), entry.user);
    }
    for (const QString& missing :
         {QStringLiteral("ZP00000"), QStringLiteral("ZP00000013"), QStringLiteral("Zp0000001"),
          QStringLiteral("\u4142"), QStringLiteral("A"), QStringLiteral("ABC")}) {
        EXPECT_FALSE(table.find(missing)) << missing.toStdString();
        EXPECT_EQ(table.userName(missing), QString());
    }
}

TEST(SeedTable, SwapTradesEverythingAndClearEmpties)
{
    SeedTable window, loaded;
    window.set("OLD", kSeedA, "old@example.org");
    loaded.set("NEW1", kSeedB);
    loaded.set("NEW2", kSeedC, "new@example.org"); // not sorted yet: the sort travels along
    window.swap(loaded);
    EXPECT_EQ(window.entries(), (Entries{{"NEW1", kSeedB}, {"NEW2", kSeedC}}));
    EXPECT_EQ(window.userName("NEW2"), QStringLiteral("new@example.org"));
    EXPECT_EQ(loaded.entries(), (Entries{{"OLD", kSeedA}}));
    EXPECT_EQ(loaded.userName("OLD"), QStringLiteral("old@example.org"));
    window.swap(window);
    EXPECT_EQ(window.size(), 2u);

    window.clear();
    EXPECT_EQ(window.size(), 0u);
    EXPECT_FALSE(window.find("NEW1"));
    window.set("NEW1", kSeedA);
    EXPECT_EQ(window.find("NEW1"), kSeedA);
}

// No seed is left in memory the table gives back, cleared or destroyed, as
// Latin-1 or as UTF-16, whether its entry was replaced or kept.
TEST(SeedTable, SeedsAreWipedBeforeTheirMemoryIsReleased)
{
    const QString wide = QStringLiteral("\u4241\u4343SECRET-WIDE-SEED");
    const std::string narrow = kSeedB.toStdString();
    FreedMemoryWatch::Reset();
    FreedMemoryWatch::Watch(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size());
    FreedMemoryWatch::Watch(reinterpret_cast<const uint8_t*>(wide.utf16()),
                            static_cast<size_t>(wide.size()) * 2);
    {
        SeedTable destroyed, cleared;
        for (SeedTable* table : {&destroyed, &cleared}) {
            table->set("SN1", kSeedB);
            table->set("SN2", wide);
            table->set("SN3", kSeedB); // kept to the end: the chunks must be wiped
            table->set("SN4", wide);
            for (int i = 0; i < 20000; ++i) // chunks and index grow meanwhile
                table->set(QStringLiteral("X%1").arg(i), kSeedA);
            EXPECT_EQ(table->size(), 20004u);
            table->set("SN1", kSeedA); // replaced after a sort
            table->set("SN2", kSeedA);
            EXPECT_EQ(table->find("SN1"), kSeedA);
        }
        cleared.clear();
    }
    EXPECT_FALSE(FreedMemoryWatch::StopAndReport());
}

// A worker loads while another thread looks serial numbers up, as the poll
// thread may: every lookup sees a whole entry, and none is lost.
TEST(SeedTable, LookupsWhileAnotherThreadSets)
{
    SeedTable table;
    constexpr int kEntries = 50'000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kEntries; ++i)
            table.set(QStringLiteral("SN%1").arg(i), kSeedA, QStringLiteral("u%1").arg(i));
        done = true;
    });
    size_t seen = 0;
    while (!done.load()) {
        const size_t size = table.size();
        EXPECT_GE(size, seen);
        seen = size;
        if (const auto seed = table.find("SN0")) {
            EXPECT_EQ(*seed, kSeedA);
        }
    }
    worker.join();
    EXPECT_EQ(table.size(), static_cast<size_t>(kEntries));
    EXPECT_EQ(table.userName(QStringLiteral("SN%1").arg(kEntries - 1)),
              QStringLiteral("u%1").arg(kEntries - 1));
}

} // namespace
