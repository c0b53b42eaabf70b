#pragma once

#include "TextChunks.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

// The seed file's seeds, and the users it names, by token serial number. The window's thread
// reloads it while the poll thread looks serial numbers up, so every access takes the lock. Serial
// numbers match exactly: case-sensitive, nothing trimmed.
//
// A million entries are kept as their texts, one after another in a few large chunks, and an
// index sorted by serial number: set() only appends, and the first look after a run of set()s
// sorts what was appended (a load then a lookup costs one sort, not one per line).
class SeedTable
{
public:
    SeedTable() = default;
    ~SeedTable();
    SeedTable(const SeedTable&) = delete;
    SeedTable& operator=(const SeedTable&) = delete;

    void clear();
    // A serial number already present gets the new seed and user.
    void set(const QString& serialNumber, const QString& seedText,
             const QString& userName = QString());
    // The same from the seed file's reader, which holds the serial number and
    // the seed as Latin-1 bytes: no text is made for them on the way in.
    void setLatin1(std::string_view serialNumber, std::string_view seedText,
                   QStringView userName = {});
    std::optional<QString> find(const QString& serialNumber) const;
    // The user (UPN) the file names for the token; empty when it names none.
    QString userName(const QString& serialNumber) const;
    // Trades every entry with other in one step: a lookup meanwhile sees
    // either the old entries or the new ones, never a mix. The old entries
    // are other's to wipe (a million take a while: not on the window's thread).
    void swap(SeedTable& other);
    size_t size() const;
    // A copy of every entry, in the table's order (for tests and checks).
    std::map<QString, QString> entries() const;

private:
    // One entry of the index: where its texts are, and the first bytes of its
    // serial number, which decide most comparisons without reading the texts.
    struct Slot
    {
        uint64_t prefix;
        char* record;
    };
    struct Text;

    void append(const Text& serialNumber, const Text& seedText, const Text& userName);
    void sortAppended() const;
    const char* findRecord(const QString& serialNumber) const;
    void wipeAll();

    mutable std::mutex m_lock;
    TextChunks m_texts;
    // Up to m_sorted: one slot per serial number, in order. After it: the
    // slots set() appended since, in the order they came.
    mutable std::vector<Slot> m_index;
    mutable size_t m_sorted = 0;
};
