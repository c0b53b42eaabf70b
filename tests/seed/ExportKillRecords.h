#pragma once

// The records of the killed-writer tests (TestExportKill.cpp on Linux,
// tests/windows/TestExportTerminate.cpp on Windows) and the check of the
// export files they leave: a writer child appends records (round, index)
// until it is killed, telling the parent each record append() reported in
// all three files; the parent checks the files afterwards.
#include "seed/ExportFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// The moment every writer opens its set at: the same names every round, as
// a station restarted within the same second would.
inline const QDateTime kKillStart(QDate(2024, 3, 5), QTime(8, 7, 6));
constexpr int kKeyLength = 11; // "K0001-00002"
constexpr int kMaxRecordsPerRound = 100000;
// The files of a set, in the order CheckFile() numbers them (0 azure, 1 b32,
// 2 hex).
inline constexpr const char* kKillSuffixes[] = {".azure.csv", ".b32.csv", ".hex.csv"};

// A run's plan: its rounds (STATION_KILL_ROUNDS, else fallback) and the
// seed of its random moments (STATION_KILL_SEED, else a fresh one). The
// plan is printed, so that a run that failed can be repeated; a test
// asserts the rounds are 1 to 9,999.
struct KillPlan
{
    int rounds = 0;
    uint64_t seed = 0;
};
KillPlan PlanKills(int fallback);

uint64_t Mix(uint64_t x);

// "K0001-00002": round 1, index 2.
QString Key(int round, int index);

// Record (round, index), the same in the child that writes it and in the
// parent that checks it. The user name and the serial number begin with the
// key, so every line of every file begins with it; long ones make writes of
// many pages, so that a kill can land inside one.
ExportRecord MakeRecord(int round, int index);

// The record's line in one file (0 azure, 1 b32, 2 hex), without its LF: the
// design's layout, written out here once more.
QByteArray LineOf(const ExportRecord& record, int file);

// The file's size in bytes, -1 when there is none.
qint64 FileSize(const QString& path);

// The bytes after the file's last LF: the line a killed writer tore. Read
// from the end: the file holds every round's records.
QByteArray TornTail(const QString& path);

// Every line of one file is a whole record, and the file ends with a line
// end: a piece of a record is never left to be read as one. A line may only
// be a record reported saved or the one being written at the kill (whole in
// this file, the kill came before the others); each is there once. Returns
// the whole records; inFlight counts the lines of records being written at a
// kill.
std::set<std::pair<int, int>> CheckFile(const QByteArray& contents, int file,
                                        const std::vector<int>& reported, int& inFlight);

// CheckFile() over the three files of the set stem names, and every record
// reported saved (reported[round] records of each round) is whole in each.
void CheckKillFiles(const QString& stem, const std::vector<int>& reported, int& inFlight);

// After the last of rounds kills, the station starts once more: it opens the
// set in folder and appends record (rounds, 0), reported in the last slot
// of reported; then CheckKillFiles().
void AppendOnceMoreAndCheck(const QString& folder, const QString& stem, int rounds,
                            std::vector<int>& reported, int& inFlight);
