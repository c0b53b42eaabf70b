#include "SeedTable.h"

#include "ByteString.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cstring>

// A record, as it lies in the chunks: a byte of flags (which texts are kept
// as UTF-16), the sizes in bytes of the serial number, the seed and the user
// (LEB128: one byte each below 128), then the three texts one after another.
// A text is kept as Latin-1 when every character fits in a byte, as serial
// numbers and Base32 seeds always do, and as UTF-16 code units otherwise:
// either way the exact text comes back.
namespace {

enum RecordFlag : uint8_t
{
    kSerialWide = 1,
    kSeedWide = 2,
    kUserWide = 4,
};

// A serial number as kept: equal serial numbers have equal keys, and the
// index is sorted by them.
struct Key
{
    std::string_view bytes;
    bool wide = false;
};

int Compare(Key a, Key b)
{
    if (const int bytes = a.bytes.compare(b.bytes); bytes != 0)
        return bytes;
    return int(a.wide) - int(b.wide);
}

// The first eight bytes, big-endian, zero-padded: a smaller prefix means a
// smaller key, and equal prefixes leave it to the whole keys.
uint64_t Prefix(std::string_view bytes)
{
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0);
    return prefix;
}

char* WriteSize(char* out, size_t size)
{
    for (; size >= 0x80; size >>= 7)
        *out++ = static_cast<char>((size & 0x7F) | 0x80);
    *out++ = static_cast<char>(size);
    return out;
}

const char* ReadSize(const char* in, size_t& size)
{
    size = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<uint8_t>(*in++);
        size |= size_t{byte & 0x7Fu} << shift;
        if (byte < 0x80)
            return in;
    }
}

struct Record
{
    uint8_t flags = 0;
    std::string_view serial, seed, user;
    size_t size = 0; // the whole record's
};

Record ReadRecord(const char* start)
{
    Record record;
    record.flags = static_cast<uint8_t>(*start);
    size_t serial = 0, seed = 0, user = 0;
    const char* texts = ReadSize(ReadSize(ReadSize(start + 1, serial), seed), user);
    record.serial = {texts, serial};
    record.seed = {texts + serial, seed};
    record.user = {texts + serial + seed, user};
    record.size = static_cast<size_t>(texts - start) + serial + seed + user;
    return record;
}

Key SerialKey(const char* record)
{
    const Record read = ReadRecord(record);
    return {read.serial, (read.flags & kSerialWide) != 0};
}

// An empty text comes back null, as a user the file does not name always was.
QString TextOf(std::string_view bytes, bool wide)
{
    if (bytes.empty())
        return QString();
    if (!wide)
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text(static_cast<qsizetype>(bytes.size() / 2), Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data(), bytes.size());
    return text;
}

bool FitsLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

} // namespace

// A text on its way into the table: Latin-1 bytes, or a QString's characters.
struct SeedTable::Text
{
    std::string_view latin1;
    QStringView utf16;
    bool fromUtf16 = false;
    bool wide = false; // kept as UTF-16

    static Text Latin1(std::string_view bytes) { return {bytes, {}, false, false}; }
    static Text Utf16(QStringView text) { return {{}, text, true, !FitsLatin1(text)}; }

    size_t size() const
    {
        if (!fromUtf16)
            return latin1.size();
        return static_cast<size_t>(utf16.size()) * (wide ? 2 : 1);
    }
    char* write(char* out) const
    {
        if (!fromUtf16)
            return std::copy(latin1.begin(), latin1.end(), out);
        if (wide) {
            std::memcpy(out, utf16.data(), size());
            return out + size();
        }
        for (const QChar c : utf16)
            *out++ = static_cast<char>(c.unicode());
        return out;
    }
};

SeedTable::~SeedTable()
{
    wipeAll();
}

void SeedTable::clear()
{
    std::lock_guard lock(m_lock);
    wipeAll();
}

void SeedTable::set(const QString& serialNumber, const QString& seedText, const QString& userName)
{
    append(Text::Utf16(serialNumber), Text::Utf16(seedText), Text::Utf16(userName));
}

void SeedTable::setLatin1(std::string_view serialNumber, std::string_view seedText,
                          QStringView userName)
{
    append(Text::Latin1(serialNumber), Text::Latin1(seedText), Text::Utf16(userName));
}

std::optional<QString> SeedTable::find(const QString& serialNumber) const
{
    std::lock_guard lock(m_lock);
    const char* record = findRecord(serialNumber);
    if (!record)
        return std::nullopt;
    const Record read = ReadRecord(record);
    return TextOf(read.seed, (read.flags & kSeedWide) != 0);
}

QString SeedTable::userName(const QString& serialNumber) const
{
    std::lock_guard lock(m_lock);
    const char* record = findRecord(serialNumber);
    if (!record)
        return QString();
    const Record read = ReadRecord(record);
    return TextOf(read.user, (read.flags & kUserWide) != 0);
}

void SeedTable::swap(SeedTable& other)
{
    if (&other == this)
        return;
    std::scoped_lock lock(m_lock, other.m_lock);
    m_texts.swap(other.m_texts);
    m_index.swap(other.m_index);
    std::swap(m_sorted, other.m_sorted);
}

size_t SeedTable::size() const
{
    std::lock_guard lock(m_lock);
    sortAppended();
    return m_index.size();
}

std::map<QString, QString> SeedTable::entries() const
{
    std::lock_guard lock(m_lock);
    sortAppended();
    std::map<QString, QString> seeds;
    for (const Slot& slot : m_index) {
        const Record read = ReadRecord(slot.record);
        seeds.emplace(TextOf(read.serial, (read.flags & kSerialWide) != 0),
                      TextOf(read.seed, (read.flags & kSeedWide) != 0));
    }
    return seeds;
}

void SeedTable::append(const Text& serialNumber, const Text& seedText, const Text& userName)
{
    const uint8_t flags = (serialNumber.wide ? kSerialWide : 0) | (seedText.wide ? kSeedWide : 0) |
                          (userName.wide ? kUserWide : 0);
    char header[1 + 3 * 10];
    header[0] = static_cast<char>(flags);
    char* end = WriteSize(WriteSize(WriteSize(header + 1, serialNumber.size()), seedText.size()),
                          userName.size());
    const auto headerSize = static_cast<size_t>(end - header);

    std::lock_guard lock(m_lock);
    // Should the index fail to grow, the record is left in the chunks unnamed,
    // to be wiped with them.
    char* record =
        m_texts.allocate(headerSize + serialNumber.size() + seedText.size() + userName.size());
    char* serial = std::copy(header, end, record);
    userName.write(seedText.write(serialNumber.write(serial)));
    m_index.push_back({Prefix({serial, serialNumber.size()}), record});
}

// Sorts the slots appended since the last look, keeps the last of each serial
// number (a later line wins), and merges them into the sorted slots. Entries
// replaced are wiped now; their room in the chunks goes when the table does.
void SeedTable::sortAppended() const
{
    if (m_sorted == m_index.size())
        return;
    const auto less = [](const Slot& a, const Slot& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return Compare(SerialKey(a.record), SerialKey(b.record)) < 0;
    };
    const auto same = [](const Slot& a, const Slot& b) {
        return a.prefix == b.prefix && Compare(SerialKey(a.record), SerialKey(b.record)) == 0;
    };
    const auto wipe = [](const Slot& slot) {
        WipeMemory(slot.record, ReadRecord(slot.record).size);
    };
    const auto appended = m_index.begin() + static_cast<std::ptrdiff_t>(m_sorted);
    std::stable_sort(appended, m_index.end(), less);

    // The last of each run of equal serial numbers stays.
    auto kept = appended;
    for (auto slot = appended; slot != m_index.end(); ++slot) {
        if (std::next(slot) != m_index.end() && same(*slot, *std::next(slot)))
            wipe(*slot);
        else
            *kept++ = *slot;
    }
    // A serial number already sorted takes the appended entry in its place.
    auto added = appended;
    for (auto slot = appended; slot != kept; ++slot) {
        const auto old = std::lower_bound(m_index.begin(), appended, *slot, less);
        if (old != appended && same(*old, *slot)) {
            wipe(*old);
            old->record = slot->record;
        } else {
            *added++ = *slot;
        }
    }
    m_index.erase(added, m_index.end());
    std::inplace_merge(m_index.begin(), m_index.begin() + static_cast<std::ptrdiff_t>(m_sorted),
                       m_index.end(), less);
    m_sorted = m_index.size();
}

const char* SeedTable::findRecord(const QString& serialNumber) const
{
    sortAppended();
    const Text text = Text::Utf16(serialNumber);
    QVarLengthArray<char, 64> bytes(static_cast<qsizetype>(text.size()));
    text.write(bytes.data());
    const Key key{{bytes.data(), text.size()}, text.wide};
    const uint64_t prefix = Prefix(key.bytes);
    const auto found = std::lower_bound(m_index.begin(), m_index.end(), key,
                                        [prefix](const Slot& slot, const Key& wanted) {
                                            if (slot.prefix != prefix)
                                                return slot.prefix < prefix;
                                            return Compare(SerialKey(slot.record), wanted) < 0;
                                        });
    if (found == m_index.end() || found->prefix != prefix ||
        Compare(SerialKey(found->record), key) != 0)
        return nullptr;
    return found->record;
}

void SeedTable::wipeAll()
{
    m_texts.clear();
    std::vector<Slot>().swap(m_index);
    m_sorted = 0;
}
