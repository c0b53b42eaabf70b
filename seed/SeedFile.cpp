/*
 * Loads a token seed file into a SeedTable, telling a PSKC document from CSV lines by the first
 * piece read. LoadSeedFile opens the file without blocking and reads up to 64 KiB. A PSKC document
 * goes with that piece to LoadPskcRest, which gathers the rest and passes it whole to
 * LoadPskcDocument. Otherwise the table is emptied and the pieces are fed to a SeedFileReader,
 * which joins lines across pieces, checks each line's serial, seed and optional user, and stops at
 * the first bad line. Every buffer that held file bytes is wiped on each way out.
 */
#include "SeedFile.h"

#include "Base32.h"
#include "SecretText.h"
#include "SerialNumber.h"
#include "UserName.h"
#include "platform/FileContent.h"
#include "platform/RegularFileRead.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// Excel and Notepad save "UTF-8" files with this mark in front; it is not part
// of the first serial number.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// The size of each read, and also the least room the PSKC buffer keeps free before each read.
constexpr size_t kPieceSize = 64 * 1024;

// A seed field the decoder accepts, decoded from its whole length: a NUL
// inside the field is a character the decoder refuses, not its end.
bool IsAcceptedSeed(std::string_view seed)
{
    uint8_t scratch[512];
    const int32_t decoded = Base32ToBytes(seed.data(), seed.size(), scratch, sizeof scratch);
    // The decoder writes nothing when it refuses the text.
    WipeMemory(scratch, decoded > 0 ? static_cast<size_t>(decoded) : 0);
    return decoded > 0;
}

} // namespace

QString SeedFileResult::message() const
{
    // Statuses not tied to a line carry 0 as their line and do not use it.
    const QString at = QString::number(line);
    switch (status) {
    case SeedFileStatus::Loaded:
        return {};
    case SeedFileStatus::CannotOpen:
        return QStringLiteral("The file cannot be opened (%1).")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    case SeedFileStatus::NotRegularFile:
        return QStringLiteral("It is not a regular file.");
    case SeedFileStatus::TooLarge:
        return QStringLiteral("The file is larger than any batch: a seed file may hold at most "
                              "1,000,000 lines and 64 MiB.");
    case SeedFileStatus::BadSeed:
        return QStringLiteral("Line %1 holds a seed that is not Base32 text (the letters A-Z, "
                              "the digits 2-7 and \"=\" at its end, at most 255 characters).")
            .arg(at);
    case SeedFileStatus::BadSerial:
        return QStringLiteral("Line %1 holds a serial number that no token may have: printable "
                              "ASCII without spaces, not starting with \"=\", \"+\", \"-\" or "
                              "\"@\", without '\"'.")
            .arg(at);
    case SeedFileStatus::BadUser:
        return QStringLiteral("Line %1 names a user that cannot be a token's user (UTF-8 text "
                              "of at most %2 characters, without control characters, spaces at "
                              "either end, \",\" or '\"', not starting with \"=\", \"+\", "
                              "\"-\" or \"@\").")
            .arg(at)
            .arg(kUserNameMaxLength);
    case SeedFileStatus::ReadError:
        return QStringLiteral("The file could not be read to its end (%1).")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    case SeedFileStatus::NoEntries:
        return QStringLiteral("The file holds no line of a serial number, \",\" and a seed.");
    case SeedFileStatus::Cancelled:
        return QStringLiteral("Loading was cancelled.");
    case SeedFileStatus::NeedsKey:
        return QStringLiteral("The file is a PSKC document whose seeds are encrypted under a "
                              "pre-shared key; the key is needed to load it.");
    case SeedFileStatus::NeedsPassphrase:
        return QStringLiteral("The file is a PSKC document whose seeds are encrypted under a "
                              "passphrase; the passphrase is needed to load it.");
    case SeedFileStatus::PskcRefused:
        return detail;
    }
    // Reached only for a value outside the enumeration.
    return {};
}

SeedFileReader::SeedFileReader(SeedTable& table) : m_table(table) {}

SeedFileReader::~SeedFileReader()
{
    WipeText(m_line);
}

// Appends to the pending line and ends a line at each LF, so a line split over two pieces is
// joined. Feeding "A,B" and then "C\nD" ends the line "A,BC" and keeps "D" pending. Once a line
// fails, m_stopped makes every later call do nothing and return false.
bool SeedFileReader::feed(const char* bytes, size_t size)
{
    while (!m_stopped && size > 0) {
        const void* found = std::memchr(bytes, '\n', size);
        const size_t take =
            found ? static_cast<size_t>(static_cast<const char*>(found) - bytes) : size;
        m_line.append(bytes, take);
        if (!found)
            break;
        bytes += take + 1;
        size -= take + 1;
        // endLine wipes m_line on every path, so the next line starts empty.
        if (!endLine())
            m_stopped = true;
    }
    return !m_stopped;
}

// A last line with no line break is still checked. Input in which no line loaded an entry and none
// failed (empty, or only lines without a comma) gives NoEntries. Afterwards m_stopped turns later
// feed calls into no-ops.
SeedFileResult SeedFileReader::finish()
{
    if (!m_stopped && !m_line.empty() && !endLine())
        m_stopped = true;
    if (!m_stopped && m_entries == 0)
        m_result = {SeedFileStatus::NoEntries, 0, 0};
    m_stopped = true;
    return m_result;
}

// A line without a comma is skipped. A line with one needs an accepted serial, an accepted seed
// and, after an optional second comma, an empty or accepted user. The first check to fail sets the
// status and the line number reported.
bool SeedFileReader::endLine()
{
    ++m_lineNumber;
    // The count is checked before parsing, so the line past the limit is refused even if it would
    // load.
    if (m_lineNumber > kSeedFileMaxLines) {
        WipeText(m_line);
        m_result = {SeedFileStatus::TooLarge, m_lineNumber, 0};
        return false;
    }
    std::string_view line(m_line);
    // The byte-order mark is stripped only from the first line.
    if (m_lineNumber == 1 && line.starts_with(kUtf8ByteOrderMark))
        line.remove_prefix(kUtf8ByteOrderMark.size());
    // One CR before the LF is dropped, so CR LF files read like LF ones.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const size_t comma = line.find(',');
    SeedFileStatus problem = SeedFileStatus::Loaded;
    if (comma != std::string_view::npos) {
        const std::string_view serial = line.substr(0, comma);
        std::string_view seed = line.substr(comma + 1);
        // A second "," starts the token's user: no Base32 seed holds one.
        std::optional<std::string_view> user;
        // "S1,ABCD,alice" splits into serial "S1", seed "ABCD" and user "alice". Any later comma
        // stays in the user and is left to its checks. "S1,ABCD," gives an empty user, loaded as
        // none.
        if (const size_t second = seed.find(','); second != std::string_view::npos) {
            user = seed.substr(second + 1);
            seed = seed.substr(0, second);
        }
        QString userName;
        if (!IsAcceptedSerial(serial)) {
            problem = SeedFileStatus::BadSerial;
        } else if (!IsAcceptedSeed(seed)) {
            problem = SeedFileStatus::BadSeed;
        } else if (user && !user->empty() &&
                   (!UserNameFromUtf8(
                        QByteArray(user->data(), static_cast<qsizetype>(user->size())), userName) ||
                    !UserNameProblem(userName).isEmpty())) {
            problem = SeedFileStatus::BadUser;
        } else {
            // userName is still empty here when the line had no user or an empty one.
            m_table.setLatin1(serial, seed, userName);
            ++m_entries;
        }
    }
    WipeText(m_line);
    if (problem != SeedFileStatus::Loaded) {
        m_result = {problem, m_lineNumber, 0};
        return false;
    }
    return true;
}

namespace {

// The rest of a PSKC document whose first piece was read, and the document
// loaded as a whole.
SeedFileResult LoadPskcRest(const platform::FileHandle& file, QByteArray& document, int64_t total,
                            SeedTable& table, const SeedFileOptions& options,
                            const std::function<bool()>& cancelled)
{
    // Reads 64 KiB pieces onto the document until the end of the file, checking for cancellation
    // before each read and the size limit after it. The whole buffer then goes to
    // LoadPskcDocument, whose status is mapped to a SeedFileStatus. document is the caller's first
    // buffer, so the caller's wipe on exit covers it however much it grew.
    SeedFileResult result;
    result.pskc = true;
    auto stopped = [](SeedFileStatus status, int error) {
        SeedFileResult stop(status, 0, error);
        stop.pskc = true;
        return stop;
    };
    for (;;) {
        if (cancelled())
            return stopped(SeedFileStatus::Cancelled, 0);
        const qsizetype used = document.size();
        // Growth doubles the buffer, or adds one piece when that is more. With 128 KiB used, the
        // new buffer reserves 256 KiB.
        if (document.capacity() - used < qsizetype(kPieceSize)) {
            // Grown in place of a copy left behind unwiped.
            QByteArray larger;
            larger.reserve(std::max<qsizetype>(used * 2, used + qsizetype(kPieceSize)));
            larger.append(document);
            // The old buffer is wiped before it is released, since the copy leaves its bytes
            // behind.
            WipeText(document);
            document = std::move(larger);
        }
        document.resize(used + qsizetype(kPieceSize));
        size_t got = 0;
        const int failed = platform::ReadSome(file, document.data() + used, kPieceSize, got);
        // Shrunk back to the bytes actually read, on failure too, so the size never counts
        // unfilled bytes.
        document.resize(used + qsizetype(got));
        if (failed != 0)
            return stopped(SeedFileStatus::ReadError, failed);
        if (got == 0)
            break;
        // Checked after appending: the limit given at the open cannot catch a file that grew while
        // being read.
        if (document.size() > kSeedFileMaxBytes)
            return stopped(SeedFileStatus::TooLarge, 0);
        // total is the size seen at the open; taking the larger of it and the bytes read keeps the
        // total from falling below the progress.
        if (options.progress)
            options.progress(document.size(), std::max<int64_t>(total, document.size()));
    }
    const PskcLoadResult loaded = LoadPskcDocument(document, options.timing, options.unlock, table);
    switch (loaded.status) {
    case PskcLoadResult::Status::Loaded:
        break;
    case PskcLoadResult::Status::NeedsKey:
        result.status = SeedFileStatus::NeedsKey;
        break;
    case PskcLoadResult::Status::NeedsPassphrase:
        result.status = SeedFileStatus::NeedsPassphrase;
        break;
    case PskcLoadResult::Status::Refused:
        result.status = SeedFileStatus::PskcRefused;
        result.detail = loaded.problem;
        break;
    }
    // Reported once more after parsing, so the caller sees the final count even when the last read
    // returned nothing.
    if (options.progress)
        options.progress(document.size(), std::max<int64_t>(total, document.size()));
    return result;
}

} // namespace

SeedFileResult LoadSeedFile(const QString& path, SeedTable& table, const SeedFileOptions& options)
{
    // Never blocks: a FIFO or a device named like a seed file is opened
    // without waiting for a writer, then refused.
    platform::FileHandle file;
    int64_t total = 0;
    int error = 0;
    switch (platform::OpenRegularFileToRead(path.toStdString(), kSeedFileMaxBytes, file, total,
                                            error)) {
    case platform::RegularFileStatus::Opened:
        break;
    case platform::RegularFileStatus::CannotOpen:
        return {SeedFileStatus::CannotOpen, 0, error};
    case platform::RegularFileStatus::NotRegularFile:
        return {SeedFileStatus::NotRegularFile, 0, 0};
    case platform::RegularFileStatus::TooLarge:
        return {SeedFileStatus::TooLarge, 0, 0};
    }
    // Either an atomic flag or a callback may cancel, and both are optional.
    const std::function<bool()> cancelled = [&options] {
        return (options.cancel && options.cancel->load(std::memory_order_relaxed)) ||
               (options.cancelled && options.cancelled());
    };
    // What the file is, CSV or PSKC, its first bytes tell.
    QByteArray first;
    struct FirstWipe
    {
        QByteArray& bytes;
        ~FirstWipe() { WipeText(bytes); }
    } wipeFirst{first};
    // Room for two pieces means that, for a PSKC file, the first growth check in LoadPskcRest
    // already finds a free piece and copies nothing.
    first.reserve(qsizetype(kPieceSize) * 2);
    first.resize(qsizetype(kPieceSize));
    size_t firstGot = 0;
    if (const int failed = platform::ReadSome(file, first.data(), kPieceSize, firstGot);
        failed != 0) {
        table.clear(); // as a CSV file's load does once the file is open
        return {SeedFileStatus::ReadError, 0, failed};
    }
    first.resize(qsizetype(firstGot));
    // Only a first piece that looks like XML makes the file PSKC; every other file is read as CSV.
    if (LooksLikeXml(std::string_view(first.constData(), size_t(first.size()))))
        return LoadPskcRest(file, first, total, table, options, cancelled);
    // The table is cleared before the first line, so a CSV file that fails partway leaves the
    // entries of the lines before the bad one.
    table.clear();

    SeedFileReader reader(table);
    static_assert(kPieceSize <= 1024 * 1024, "the piece lives on the stack");
    char piece[kPieceSize];
    // Only the bytes a read filled held the file; they are wiped on every way out.
    struct PieceWipe
    {
        char* bytes;
        size_t used = 0;
        ~PieceWipe() { WipeMemory(bytes, used); }
    } wipePiece{piece};
    int64_t read = 0;
    bool firstPiece = true;
    for (;;) {
        if (cancelled())
            return {SeedFileStatus::Cancelled, 0, 0};
        size_t got = 0;
        if (firstPiece) {
            // The piece read to tell the file's kind is the CSV's first.
            firstPiece = false;
            // The piece already read is copied in and then wiped, so it is not read from the file
            // again.
            got = size_t(first.size());
            std::memcpy(piece, first.constData(), got);
            WipeText(first);
        } else if (const int failed = platform::ReadSome(file, piece, sizeof piece, got);
                   failed != 0) {
            return {SeedFileStatus::ReadError, 0, failed};
        }
        if (got == 0)
            break;
        // The wipe covers the largest fill so far: a short later read leaves bytes of an earlier
        // one beyond got.
        wipePiece.used = std::max(wipePiece.used, got);
        read += static_cast<int64_t>(got);
        if (read > kSeedFileMaxBytes) // the file grew while being read
            return {SeedFileStatus::TooLarge, 0, 0};
        // A failed line stops reading, and finish returns that line's status.
        if (!reader.feed(piece, got))
            break;
        if (options.progress)
            options.progress(read, std::max(total, read));
    }
    const SeedFileResult result = reader.finish();
    if (options.progress)
        options.progress(read, std::max(total, read));
    return result;
}
