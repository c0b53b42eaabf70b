#include "ExportFiles.h"

#include "Base32.h"
#include "ByteString.h"
#include "PrivateFolder.h"
#include "PskcTemporary.h"
#include "platform/FileContent.h"
#include "platform/FileFacts.h"
#include "platform/FileLock.h"
#include "platform/FolderEntries.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/SyncedWrite.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

const char kExportAzureHeader[] =
    "UPN,Serial Number,Secret Key,Time Interval,Manufacturer,Model\r\n";

namespace {

void Wipe(QByteArray& bytes)
{
    if (bytes.isDetached())
        WipeMemory(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes = QByteArray();
}

QByteArray CsvLine(std::initializer_list<QByteArray> fields)
{
    QByteArray line;
    bool first = true;
    for (const QByteArray& field : fields) {
        if (!first)
            line += ',';
        line += field;
        first = false;
    }
    return line + "\r\n";
}

// The seed bytes in upper-case hexadecimal; empty for a seed the decoder
// refuses. Decoded from the text's whole length: a NUL inside it is refused,
// not taken for its end.
QByteArray SeedHex(const QString& seedText)
{
    uint8_t bytes[512] = {};
    ScopedWipe wipeBytes(bytes, sizeof bytes);
    QByteArray text = seedText.toUtf8();
    const int32_t count =
        Base32ToBytes(text.constData(), static_cast<size_t>(text.size()), bytes, sizeof bytes);
    Wipe(text);
    constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray hex;
    hex.reserve(2 * count);
    for (int32_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

// The length of the file up to and including its last LF, in lineEnd: 0
// when it holds no whole line. 0, or the errno when it cannot be read.
int EndOfLastLine(const platform::FileHandle& file, std::int64_t size, std::int64_t& lineEnd)
{
    char block[4096];
    for (std::int64_t end = size; end > 0;) {
        const std::int64_t start = std::max<std::int64_t>(0, end - std::int64_t(sizeof block));
        const size_t want = static_cast<size_t>(end - start);
        size_t got = 0;
        if (const int error = platform::ReadAt(file, start, block, want, got); error != 0)
            return error;
        if (got != want)
            return EIO;
        for (size_t i = want; i > 0; --i)
            if (block[i - 1] == '\n') {
                lineEnd = start + std::int64_t(i);
                return 0;
            }
        end = start;
    }
    lineEnd = 0;
    return 0;
}

// Appends one line, whole or not at all: after a short or failed write (or
// sync) the file is cut back to its length before the line. Every writer
// holds the lock until its line is whole or taken back, so bytes after the
// last line end, under the lock, are the torn line of a writer that died (or
// of a full disk whose cut could not be undone): they are cut off first, so
// that no piece of a record is ever read as a record. A file whose only
// line was a torn title gets its title again. Returns 0 or the errno.
int AppendLine(const platform::FileHandle& file, const QByteArray& line, const char* title)
{
    // Another station appending to a set of the same second must not cut or
    // glue our lines, nor we theirs.
    platform::ScopedFileLock lock(file);
    std::int64_t size = 0;
    if (const int error = platform::FileSize(file, size); error != 0)
        return error;
    std::int64_t before = 0;
    if (const int error = EndOfLastLine(file, size, before); error != 0)
        return error;
    if (before < size)
        if (const int error = platform::Truncate(file, before); error != 0)
            return error;
    QByteArray data;
    if (before == 0 && title)
        data = title + line;
    const QByteArray& out = data.isEmpty() ? line : data;
    const int error =
        platform::WriteAllAndSync(file, out.constData(), static_cast<size_t>(out.size()));
    Wipe(data);
    if (error != 0) {
        platform::Truncate(file, before);
        platform::SyncFile(file);
    }
    return error;
}

// Opens one export file for appending and reading back its last byte, inside
// the folder opened by OpenPrivateFolder, never following a link, never blocking
// (a planted FIFO). An existing file of the same name (a set of the same
// second) is appended to if it is a regular file of ours with no other name;
// its mode is made 0600. Anything else is refused with the reason. 0 with
// the file open, or -1.
int OpenExportFile(const platform::FolderHandle& folder, const QString& path,
                   platform::FileHandle& file, QString& reason)
{
    const std::string name = QFileInfo(path).fileName().toStdString();
    if (const int error = platform::OpenOrCreateForAppend(folder, name, file); error != 0) {
        switch (error) {
        case ELOOP:
            reason = QStringLiteral("%1 is a link.").arg(path);
            break;
        case ENXIO:
        case EISDIR:
            reason = QStringLiteral("%1 is not a regular file.").arg(path);
            break;
        default:
            reason = QStringLiteral("%1 cannot be created (%2).").arg(path, ErrnoText(error));
        }
        return -1;
    }
    platform::FileFacts info;
    QString problem;
    int error = 0;
    if ((error = platform::ExamineFile(file, info)) != 0)
        problem = QStringLiteral("%1 cannot be examined (%2).").arg(path, ErrnoText(error));
    else if (info.kind != platform::FileKind::Regular)
        problem = QStringLiteral("%1 is not a regular file.").arg(path);
    else if (!info.ownedByUs)
        problem = QStringLiteral("%1 belongs to another user.").arg(path);
    else if (info.links != 1)
        problem = QStringLiteral("%1 has other names (hard links).").arg(path);
    else if (!info.ownerOnly && (error = platform::MakeOwnerOnly(file)) != 0)
        problem = QStringLiteral("%1 cannot be made readable by its owner only (%2).")
                      .arg(path, ErrnoText(error));
    if (!problem.isEmpty()) {
        reason = problem;
        file.close();
        return -1;
    }
    return 0;
}

// The column titles begin every azure file: written into a new file, written
// again over a title line torn by a killed station, and a file of the same
// name that begins with anything else is refused. 0, or -1 with the reason.
int WriteAzureHeader(const platform::FileHandle& file, const QString& path, QString& reason)
{
    platform::ScopedFileLock lock(file);
    const size_t headerSize = std::strlen(kExportAzureHeader);
    std::int64_t size = 0;
    int error = platform::FileSize(file, size);
    if (error == 0 && size > 0) {
        char head[128] = {};
        const size_t want = std::min(headerSize, static_cast<size_t>(size));
        size_t got = 0;
        error = platform::ReadAt(file, 0, head, want, got);
        if (error == 0 && got != want)
            error = EIO;
        if (error == 0) {
            if (std::memcmp(head, kExportAzureHeader, want) != 0) {
                reason = QStringLiteral("%1 does not begin with the column titles.").arg(path);
                return -1;
            }
            if (want == headerSize)
                return 0; // a set of the same second: append to it
            error = platform::Truncate(file, 0);
        }
    }
    if (error == 0)
        error = platform::WriteAllAndSync(file, kExportAzureHeader, headerSize);
    if (error == 0)
        return 0;
    platform::Truncate(file, 0);
    reason = QStringLiteral("The column titles cannot be written to %1 (%2).")
                 .arg(path, ErrnoText(error));
    return -1;
}

const char* FileWord(ExportFiles::File file)
{
    switch (file) {
    case ExportFiles::File::Azure:
        return "azure";
    case ExportFiles::File::B32:
        return "b32";
    case ExportFiles::File::Hex:
        return "hex";
    }
    return "";
}

const QByteArray& LineOf(const ExportRecordLines& lines, ExportFiles::File file)
{
    switch (file) {
    case ExportFiles::File::Azure:
        return lines.azure;
    case ExportFiles::File::B32:
        return lines.b32;
    case ExportFiles::File::Hex:
        break;
    }
    return lines.hex;
}

// The whole file of a run: the column titles of an azure file, then one line
// per record. One buffer of the final size, so that no partial copy of a
// seed is left behind unwiped.
QByteArray RunFileContent(ExportFiles::File file, const std::vector<ExportRecord>& records)
{
    std::vector<ExportRecordLines> all;
    all.reserve(records.size());
    qsizetype size = file == ExportFiles::File::Azure ? qstrlen(kExportAzureHeader) : 0;
    for (const ExportRecord& record : records) {
        all.push_back(MakeExportRecordLines(record));
        size += LineOf(all.back(), file).size();
    }
    QByteArray content;
    content.reserve(size);
    if (file == ExportFiles::File::Azure)
        content += kExportAzureHeader;
    for (ExportRecordLines& lines : all) {
        content += LineOf(lines, file);
        lines.wipe();
    }
    return content;
}

// Puts content on the disk under name in folder, never over another file:
// written to a new file beside it and synced, renamed into place, the folder
// synced. 0, or -1 with the reason; on failure nothing of it is left under
// name nor beside it.
int PlaceRunFile(const platform::FolderHandle& folder, const QString& path,
                 const QByteArray& content, QString& reason)
{
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    // Held while it is written, so that another export's removal of
    // leftovers in this folder never takes it away.
    QByteArray temporary;
    platform::FileHandle file;
    if (const int error = CreatePskcTemporary(folder, name, temporary, file); error != 0) {
        reason = QStringLiteral("%1 cannot be written: no new file beside it (%2).")
                     .arg(path, ErrnoText(error));
        return -1;
    }
    // The umask may have taken rights away; the owner reads and writes it.
    int error = platform::MakeOwnerOnly(file);
    if (error == 0)
        error = platform::WriteAllAndSync(file, content.constData(),
                                          static_cast<size_t>(content.size()));
    file.close();
    if (error == 0)
        error = platform::RenameNoReplace(folder, temporary.toStdString(), name.toStdString());
    if (error != 0) {
        platform::RemoveInFolder(folder, temporary.toStdString());
        reason =
            error == EEXIST
                ? QStringLiteral("%1 exists already; the station does not write over it.").arg(path)
                : QStringLiteral("%1 cannot be written (%2). No file is left.")
                      .arg(path, ErrnoText(error));
        return -1;
    }
    // The new name reaches the disk only with its folder; a file that may
    // not be there after a crash is not shown as an export.
    if ((error = platform::SyncFolder(folder)) != 0) {
        platform::RemoveInFolder(folder, name.toStdString());
        reason = QStringLiteral("%1 may not be on the disk: its folder cannot be synced (%2). "
                                "It is removed.")
                     .arg(path, ErrnoText(error));
        return -1;
    }
    return 0;
}

} // namespace

QByteArray ExportCsvField(const QByteArray& utf8)
{
    QByteArray field = utf8;
    if (!field.isEmpty()) {
        const char first = field.front();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
            first == '\r')
            field.prepend('\'');
    }
    if (field.contains(',') || field.contains('"') || field.contains('\r') ||
        field.contains('\n')) {
        field.replace("\"", "\"\"");
        field = '"' + field + '"';
    }
    return field;
}

void ExportRecordLines::wipe()
{
    Wipe(azure);
    Wipe(b32);
    Wipe(hex);
}

ExportRecordLines MakeExportRecordLines(const ExportRecord& record)
{
    const QByteArray serial = ExportCsvField(record.serialNumber.toUtf8());
    QByteArray seedUtf8 = record.seedText.toUtf8();
    QByteArray seed = ExportCsvField(seedUtf8);
    QByteArray hex = ExportCsvField(SeedHex(record.seedText));
    ExportRecordLines lines;
    lines.azure =
        CsvLine({ExportCsvField(record.userName.toUtf8()), serial, seed,
                 ExportCsvField(QByteArray::number(record.timeStep)), "Morvane", "Zentoka"});
    lines.b32 = CsvLine({serial, seed});
    lines.hex = CsvLine({serial, hex});
    for (QByteArray* secret : {&seedUtf8, &seed, &hex})
        Wipe(*secret);
    return lines;
}

ExportFiles::TornCut ExportFiles::CutTornRecord(const QString& path, const QString& userName,
                                                const QString& serialNumber, QString& reason)
{
    if (!QFileInfo(path).dir().exists())
        return TornCut::None; // the folder and its files are gone
    const platform::FolderHandle folder = OpenPrivateFolder(QFileInfo(path).path(), reason);
    if (!folder.isOpen())
        return TornCut::Failed;
    platform::FileFacts facts;
    if (platform::ExamineInFolder(folder, QFileInfo(path).fileName().toStdString(), facts) ==
        ENOENT)
        return TornCut::None;
    platform::FileHandle file;
    if (OpenExportFile(folder, path, file, reason) != 0)
        return TornCut::Failed;

    // The record's line begins with these bytes, as append() writes it.
    QByteArray fields = ExportCsvField(serialNumber.toUtf8()) + ',';
    if (path.endsWith(QLatin1String(".azure.csv")))
        fields.prepend(ExportCsvField(userName.toUtf8()) + ',');

    platform::ScopedFileLock lock(file);
    std::int64_t size = 0;
    std::int64_t lineEnd = 0;
    int error = platform::FileSize(file, size);
    if (error == 0)
        error = EndOfLastLine(file, size, lineEnd);
    if (error != 0) {
        reason = QStringLiteral("%1 cannot be read (%2).").arg(path, ErrnoText(error));
        return TornCut::Failed;
    }
    if (lineEnd == size)
        return TornCut::None;
    QByteArray torn(static_cast<qsizetype>(std::min<std::int64_t>(size - lineEnd, fields.size())),
                    '\0');
    size_t got = 0;
    error = platform::ReadAt(file, lineEnd, torn.data(), static_cast<size_t>(torn.size()), got);
    if (error == 0 && got != static_cast<size_t>(torn.size()))
        error = EIO;
    if (error != 0) {
        reason = QStringLiteral("%1 cannot be read (%2).").arg(path, ErrnoText(error));
        return TornCut::Failed;
    }
    if (!fields.startsWith(torn))
        return TornCut::None;
    error = platform::Truncate(file, lineEnd);
    if (error == 0)
        error = platform::SyncFile(file);
    if (error != 0) {
        reason = QStringLiteral("%1 cannot be cut (%2).").arg(path, ErrnoText(error));
        return TornCut::Failed;
    }
    return TornCut::Cut;
}

bool ExportFiles::AppendResult::complete() const
{
    for (const FileOutcome& outcome : files)
        if (outcome.state != RecordState::Written)
            return false;
    return true;
}

QStringList ExportFiles::AppendResult::missingPaths() const
{
    QStringList paths;
    for (const FileOutcome& outcome : files)
        if (outcome.state != RecordState::Written)
            paths << (outcome.path.isEmpty() ? QStringLiteral("(the %1 seed file: not created)")
                                                   .arg(QString::fromLatin1(FileWord(outcome.file)))
                                             : outcome.path);
    return paths;
}

QString ExportFiles::AppendResult::missingNames() const
{
    QStringList names;
    // hex, b32, azure: the order in which the design lists the files
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->state != RecordState::Written)
            names << QString::fromLatin1(FileWord(it->file));
    return names.join(QStringLiteral(", "));
}

QString ExportFiles::AppendResult::message(const QString& serialNumber) const
{
    QStringList paragraphs;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (it->state == RecordState::Written)
            continue;
        const QString path =
            it->path.isEmpty()
                ? QStringLiteral("(%1, not created)").arg(QString::fromLatin1(FileWord(it->file)))
                : it->path;
        paragraphs << QStringLiteral("Failed to write the seed file %1\n"
                                     "The record of token %2 is missing from it.")
                          .arg(path, serialNumber);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

ExportFiles::ExportFiles(QString folder) : m_folder(std::move(folder)) {}

ExportFiles::~ExportFiles()
{
    close();
}

QString ExportFiles::FileStem(const QDateTime& localTime)
{
    return QStringLiteral("Seed-") + localTime.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

QString ExportFiles::OpenFailureMessage(OpenResult result, const QString& reason)
{
    QString first;
    switch (result) {
    case OpenResult::Opened:
    case OpenResult::AlreadyOpen:
        return {};
    case OpenResult::HexFailed:
        first = QStringLiteral("Failed to create HEX seed file");
        break;
    case OpenResult::B32Failed:
        first = QStringLiteral("Failed to create B32 seed file");
        break;
    case OpenResult::AzureFailed:
        first = QStringLiteral("Failed to create Azure seed file");
        break;
    }
    return reason.isEmpty() ? first : first + QLatin1Char('\n') + reason;
}

ExportFiles::OpenResult ExportFiles::open(const QDateTime& localTime, QString* reason)
{
    std::lock_guard lock(m_lock);
    if (reason)
        reason->clear();
    if (m_open)
        return OpenResult::AlreadyOpen;
    closeFiles();
    OpenResult failure = OpenResult::Opened;
    QString why;
    if (openSet(localTime, failure, why)) {
        m_open = true;
        return OpenResult::Opened;
    }
    // A set that is not whole is not used: its files are closed (the paths
    // stay, for the messages of the records that miss them).
    for (Stream* stream : {&m_hex, &m_b32, &m_azure})
        stream->file.close();
    if (reason)
        *reason = why;
    return failure;
}

bool ExportFiles::openSet(const QDateTime& localTime, OpenResult& failure, QString& reason)
{
    const QString stem = QDir(m_folder).filePath(FileStem(localTime));
    m_hex.path = stem + QStringLiteral(".hex.csv");
    m_b32.path = stem + QStringLiteral(".b32.csv");
    m_azure.path = stem + QStringLiteral(".azure.csv");

    failure = OpenResult::HexFailed;
    const platform::FolderHandle folder = OpenPrivateFolder(m_folder, reason);
    if (!folder.isOpen())
        return false;
    // The PSKC files of a run killed while writing leave their next version
    // beside them. Not this set's concern: one that stays is tried again at
    // the next open, and the set opens all the same.
    RemovePskcLeftovers(folder);
    bool whole = false;
    if (OpenExportFile(folder, m_hex.path, m_hex.file, reason) != 0)
        failure = OpenResult::HexFailed;
    else if (OpenExportFile(folder, m_b32.path, m_b32.file, reason) != 0)
        failure = OpenResult::B32Failed;
    else if (OpenExportFile(folder, m_azure.path, m_azure.file, reason) != 0 ||
             WriteAzureHeader(m_azure.file, m_azure.path, reason) != 0)
        failure = OpenResult::AzureFailed;
    else
        whole = true;
    // New directory entries reach the disk only with their folder.
    platform::SyncFolder(folder);
    return whole;
}

bool ExportFiles::isOpen() const
{
    std::lock_guard lock(m_lock);
    return m_open;
}

ExportFiles::AppendResult ExportFiles::appendRecord(const ExportRecord& record)
{
    std::lock_guard lock(m_lock);
    ExportRecordLines lines = MakeExportRecordLines(record);
    AppendResult result;
    const std::array<std::pair<Stream*, const QByteArray*>, 3> targets{
        {{&m_azure, &lines.azure}, {&m_b32, &lines.b32}, {&m_hex, &lines.hex}}};
    for (size_t i = 0; i < targets.size(); ++i) {
        FileOutcome& outcome = result.files[i];
        outcome.file = static_cast<File>(i);
        outcome.path = targets[i].first->path;
        if (!m_open || !targets[i].first->file.isOpen()) {
            outcome.state = RecordState::NotOpen;
            continue;
        }
        outcome.error = AppendLine(targets[i].first->file, *targets[i].second,
                                   i == 0 ? kExportAzureHeader : nullptr);
        outcome.state = outcome.error == 0 ? RecordState::Written : RecordState::WriteFailed;
    }
    lines.wipe();
    return result;
}

QStringList ExportFiles::append(const ExportRecord& record)
{
    const AppendResult result = appendRecord(record);
    return result.complete() ? QStringList() : result.missingPaths();
}

QString ExportFiles::WriteRun(const QString& folder, const QDateTime& localTime, File file,
                              const std::vector<ExportRecord>& records, QString& path)
{
    path = QDir(folder).filePath(FileStem(localTime) + QLatin1Char('.') +
                                 QString::fromLatin1(FileWord(file)) + QStringLiteral(".csv"));
    QString reason;
    const platform::FolderHandle opened = OpenPrivateFolder(folder, reason);
    if (!opened.isOpen())
        return reason;
    // A killed export leaves its temporary file, seeds in clear, beside the
    // run's name: removed here as the PSKC writer's are. One that stays is
    // tried again at the next export; this run is written all the same.
    RemovePskcLeftovers(opened);
    QByteArray content = RunFileContent(file, records);
    const int placed = PlaceRunFile(opened, path, content, reason);
    Wipe(content);
    return placed == 0 ? QString() : reason;
}

void ExportFiles::close()
{
    std::lock_guard lock(m_lock);
    closeFiles();
}

QString ExportFiles::hexPath() const
{
    std::lock_guard lock(m_lock);
    return m_hex.path;
}

QString ExportFiles::b32Path() const
{
    std::lock_guard lock(m_lock);
    return m_b32.path;
}

QString ExportFiles::azurePath() const
{
    std::lock_guard lock(m_lock);
    return m_azure.path;
}

void ExportFiles::closeFiles()
{
    for (Stream* stream : {&m_hex, &m_b32, &m_azure})
        *stream = Stream{};
    m_open = false;
}
