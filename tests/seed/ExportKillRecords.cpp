/*
 * Builds the records of the killed-writer tests and checks the export files those writers leave.
 * MakeRecord derives every field from (round, index) through Mix alone, so a writing process and a
 * checking process build identical records. LineOf lays out a record as each of the three files
 * holds it. CheckKillFiles runs CheckFile over the three files of a set: every line must equal
 * LineOf of the record its key names, and reported both bounds which indices may appear and lists
 * which must. AppendOnceMoreAndCheck appends one more record and then runs the same check.
 */
#include "ExportKillRecords.h"

#include "QtPrinters.h"
#include "seed/Base32.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

KillPlan PlanKills(int fallback)
{
    // When STATION_KILL_ROUNDS is unset, the plan takes fallback. When STATION_KILL_SEED is unset,
    // it takes a fresh value from random_device. atoi gives 0 for text that is no number.
    const char* roundsText = std::getenv("STATION_KILL_ROUNDS");
    const char* seedText = std::getenv("STATION_KILL_SEED");
    KillPlan plan{roundsText ? std::atoi(roundsText) : fallback,
                  seedText ? std::strtoull(seedText, nullptr, 10) : std::random_device()()};
    std::printf("STATION_KILL_SEED=%llu, %d rounds\n", static_cast<unsigned long long>(plan.seed),
                plan.rounds);
    // Flushes so the seed line is out before anything else the run does.
    std::fflush(stdout);
    return plan;
}

// A fixed scrambling of a 64-bit value: equal inputs give equal outputs in every process.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

QString Key(int round, int index)
{
    // Zero-padded to 4 and 5 digits, so for rounds below 10,000 and indices below 100,000 the key
    // is always kKeyLength characters. CheckFile reads the round at 1..4, the '-' at 5 and the
    // index at 6..10.
    return QStringLiteral("K%1-%2")
        .arg(round, 4, 10, QLatin1Char('0'))
        .arg(index, 5, 10, QLatin1Char('0'));
}

ExportRecord MakeRecord(int round, int index)
{
    // The round goes in the high 32 bits and the index in the low ones, so each pair gives a
    // different input.
    const uint64_t h = Mix(uint64_t(round) << 32 | uint32_t(index));
    uint8_t seed[20];
    for (size_t i = 0; i < sizeof seed; ++i)
        seed[i] = uint8_t(Mix(h + i));
    // The name repeats one letter, chosen by h % 26, up to 23,999 times, and the serial repeats
    // 's' up to 5,999 times. Line lengths therefore vary widely from record to record.
    const QString name =
        Key(round, index) + QLatin1Char('.') + QString(int(h % 24000), QLatin1Char('a' + h % 26));
    const QString serial =
        Key(round, index) + QLatin1Char('.') + QString(int((h >> 32) % 6000), QLatin1Char('s'));
    // The time step is 30 when h is odd and 60 when it is even.
    return {name, serial, QString::fromStdString(EncodeBase32Groups(seed, sizeof seed)),
            h % 2 ? 30 : 60};
}

QByteArray LineOf(const ExportRecord& record, int file)
{
    const QByteArray serial = record.serialNumber.toLatin1(), seed = record.seedText.toLatin1();
    if (file == 0)
        return record.userName.toLatin1() + ',' + serial + ',' + seed + ',' +
               QByteArray::number(record.timeStep) + ",Morvane,Zentoka\r";
    if (file == 1)
        return serial + ',' + seed + '\r';
    // The third file holds the seed decoded from Base32 back to bytes, written as uppercase hex.
    // The 20 seed bytes fit easily in 64.
    uint8_t bytes[64];
    const int32_t count = Base32ToBytes(seed.constData(), bytes, sizeof bytes);
    return serial + ',' +
           QByteArray(reinterpret_cast<const char*>(bytes), count).toHex().toUpper() + '\r';
}

qint64 FileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

QByteArray TornTail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot be read)";
    QByteArray tail;
    // Reads backwards in 64 KiB blocks until a block holds an LF, prepending what lies after it.
    // For "ab\ncd" lastIndexOf gives 2 and the tail is "cd". With no LF anywhere, the loop ends at
    // offset 0 holding the whole file.
    for (qint64 end = file.size(); end > 0;) {
        const qint64 start = std::max<qint64>(0, end - 65536);
        file.seek(start);
        const QByteArray block = file.read(end - start);
        const qsizetype lineEnd = block.lastIndexOf('\n');
        tail.prepend(block.mid(lineEnd + 1));
        if (lineEnd >= 0)
            break;
        end = start;
    }
    return tail;
}

std::set<std::pair<int, int>> CheckFile(const QByteArray& contents, int file,
                                        const std::vector<int>& reported, int& inFlight)
{
    std::set<std::pair<int, int>> whole;
    // Splitting on LF leaves an empty last element only when the file ends with LF. Anything else
    // in that element is a torn line.
    QList<QByteArray> lines = contents.split('\n');
    EXPECT_EQ(lines.takeLast(), QByteArray()) << "file " << file << " ends with a torn line";
    if (file == 0) {
        EXPECT_FALSE(lines.isEmpty());
        if (lines.isEmpty())
            return whole;
        EXPECT_EQ(lines.takeFirst(),
                  "UPN,Serial Number,Secret Key,Time Interval,Manufacturer,Model\r");
    }
    for (const QByteArray& line : lines) {
        const int round = line.mid(1, 4).toInt();
        const int index = line.mid(6, 5).toInt();
        // Checked before round is used as an index into reported. toInt gives 0 for text that is
        // no number, so a line with a garbled key still yields some round within range and then
        // fails the comparison with LineOf.
        const bool known = line.size() > kKeyLength && line.startsWith('K') &&
                           round < int(reported.size()) && line.mid(5, 1) == "-";
        EXPECT_TRUE(known) << "file " << file
                           << ": a line that is no record: " << line.left(80).toStdString();
        if (!known)
            continue;
        EXPECT_EQ(line, LineOf(MakeRecord(round, index), file))
            << "file " << file << ": record " << round << "/" << index
            << " is not whole: " << line.left(40).toStdString() << "..."
            << line.right(60).toStdString();
        EXPECT_LE(index, reported[round])
            << "file " << file << ": record " << round << "/" << index
            << " was never written (the child reported " << reported[round] << ")";
        EXPECT_TRUE(whole.insert({round, index}).second)
            << "file " << file << ": record " << round << "/" << index << " twice";
        // A line whose index equals reported[round] is the record being written at the kill. It is
        // allowed and counted; any higher index fails the EXPECT_LE above.
        inFlight += index == reported[round];
    }
    return whole;
}

void CheckKillFiles(const QString& stem, const std::vector<int>& reported, int& inFlight)
{
    const int rounds = int(reported.size());
    for (int file = 0; file < 3; ++file) {
        SCOPED_TRACE(kKillSuffixes[file]);
        QFile f(stem + QLatin1String(kKillSuffixes[file]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::set<std::pair<int, int>> whole =
            CheckFile(f.readAll(), file, reported, inFlight);
        // Every index from 0 to reported[round] - 1 must be among the whole lines of each file.
        for (int round = 0; round < rounds; ++round)
            for (int index = 0; index < reported[round]; ++index)
                EXPECT_TRUE(whole.count({round, index}))
                    << "record " << round << "/" << index
                    << " was reported saved and is not whole in the file";
    }
}

void AppendOnceMoreAndCheck(const QString& folder, const QString& stem, int rounds,
                            std::vector<int>& reported, int& inFlight)
{
    ExportFiles last(folder);
    // kKillStart gives the same file names each killed writer used, so this append goes into the
    // files they left.
    ASSERT_EQ(last.open(kKillStart), ExportFiles::OpenResult::Opened);
    ASSERT_TRUE(last.append(MakeRecord(rounds, 0)).isEmpty());
    // The extra last slot of reported holds this single record.
    reported[size_t(rounds)] = 1;
    ASSERT_NO_FATAL_FAILURE(CheckKillFiles(stem, reported, inFlight));
}
