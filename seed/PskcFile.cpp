#include "PskcFile.h"

#include "ExportFiles.h"
#include "PrivateFolder.h"
#include "PskcTemporary.h"
#include "SecretText.h"
#include "platform/FolderEntries.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/SyncedWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

// The document in a new file of ours beside its name, synced: 0 with the
// file open, its name and identity, or -1 with the reason (nothing left
// behind).
int WriteTemporary(const platform::FolderHandle& folder, const QByteArray& documentName,
                   const QByteArray& document, QByteArray& name, platform::FileHandle& file,
                   platform::FileIdentity& written, QString& reason)
{
    if (const int error = CreatePskcTemporary(folder, documentName, name, file); error != 0) {
        reason =
            QStringLiteral("cannot be written: no new file beside it (%1).").arg(ErrnoText(error));
        return -1;
    }
    // The umask may have taken rights away; the owner reads and writes it.
    int error = platform::MakeOwnerOnly(file);
    if (error == 0)
        error = platform::WriteAllAndSync(file, document.constData(),
                                          static_cast<size_t>(document.size()));
    platform::FileFacts facts;
    if (error == 0)
        error = platform::ExamineFile(file, facts);
    if (error == 0) {
        written = facts.identity;
        return 0;
    }
    file.close();
    platform::RemoveInFolder(folder, name.toStdString());
    reason = QStringLiteral("cannot be written (%1).").arg(ErrnoText(error));
    return -1;
}

} // namespace

PskcFile::PskcFile(QString path, std::optional<PskcKey> key)
    : m_path(std::move(path)), m_key(std::move(key))
{}

PskcFile::~PskcFile()
{
    for (QByteArray& package : m_packages)
        WipeText(package);
}

QString PskcFile::PathFor(const QString& folder, const QDateTime& localTime)
{
    return QDir(folder).filePath(ExportFiles::FileStem(localTime) + QStringLiteral(".pskc.xml"));
}

int PskcFile::recordCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_packages.size());
}

QString PskcFile::append(const PskcRecord& record)
{
    const QString refused = PskcRecordProblem(record);
    if (!refused.isEmpty())
        return refused;
    std::lock_guard lock(m_lock);
    QString problem = prepareHead();
    if (!problem.isEmpty())
        return problem;
    std::optional<QByteArray> package =
        PskcKeyPackage(record, m_nextKeyId, m_cipher ? &*m_cipher : nullptr, &problem);
    if (!package)
        return problem;
    ++m_nextKeyId; // never given twice, also when this record is not kept

    // One buffer of the final size, so that no partial copy of a seed is
    // left behind unwiped.
    const qsizetype tailSize = qstrlen(kPskcDocumentTail);
    qsizetype size = m_head.size() + package->size() + tailSize;
    for (const QByteArray& kept : m_packages)
        size += kept.size();
    QByteArray document;
    document.reserve(size);
    document += m_head;
    for (const QByteArray& kept : m_packages)
        document += kept;
    document += *package;
    document += kPskcDocumentTail;

    const WriteOutcome outcome = writeDocument(document);
    WipeText(document);
    // Kept also when only the folder's sync failed: the file shows it, so the
    // next document must too.
    if (outcome.inFile)
        m_packages.append(std::move(*package));
    else
        WipeText(*package);
    return outcome.problem;
}

QString PskcFile::appendAll(const QList<PskcRecord>& records)
{
    for (const PskcRecord& record : records)
        if (const QString refused = PskcRecordProblem(record); !refused.isEmpty())
            return QStringLiteral("Token %1: %2").arg(record.serialNumber, refused);
    std::lock_guard lock(m_lock);
    QString problem = prepareHead();
    if (!problem.isEmpty())
        return problem;
    QList<QByteArray> packages;
    auto wipeAll = [&packages] {
        for (QByteArray& package : packages)
            WipeText(package);
    };
    for (const PskcRecord& record : records) {
        std::optional<QByteArray> package =
            PskcKeyPackage(record, m_nextKeyId++, m_cipher ? &*m_cipher : nullptr, &problem);
        if (!package) {
            wipeAll();
            return QStringLiteral("Token %1: %2").arg(record.serialNumber, problem);
        }
        packages.append(std::move(*package));
    }
    qsizetype size = m_head.size() + qstrlen(kPskcDocumentTail);
    for (const QList<QByteArray>* list : {&m_packages, &packages})
        for (const QByteArray& package : *list)
            size += package.size();
    QByteArray document;
    document.reserve(size);
    document += m_head;
    for (const QList<QByteArray>* list : {&m_packages, &packages})
        for (const QByteArray& package : *list)
            document += package;
    document += kPskcDocumentTail;

    const bool first = !m_writtenIdentity;
    const WriteOutcome outcome = writeDocument(document);
    WipeText(document);
    if (outcome.inFile && !outcome.problem.isEmpty() && first) {
        // A run's file that may not survive a crash is not left to be taken
        // for a whole export.
        QFile::remove(m_path);
        wipeAll();
        return outcome.problem + QStringLiteral(" It is removed.");
    }
    if (outcome.inFile)
        m_packages.append(std::move(packages));
    else
        wipeAll();
    return outcome.problem;
}

QString PskcFile::prepareHead()
{
    if (!m_head.isEmpty())
        return {};
    if (m_key) {
        // A key that cannot be used refuses every record: the seeds are
        // never written in clear in its place.
        QString problem;
        m_cipher = PskcCipher::Create(*m_key, &problem);
        if (!m_cipher)
            return problem;
        m_key.reset();
    }
    m_head = PskcDocumentHead(m_cipher ? &*m_cipher : nullptr);
    return {};
}

PskcFile::WriteOutcome PskcFile::writeDocument(const QByteArray& document)
{
    const QFileInfo info(m_path);
    QString reason;
    const platform::FolderHandle folder = OpenPrivateFolder(info.path(), reason);
    if (!folder.isOpen())
        return {false, reason};
    if (!m_leftoversRemoved) {
        // Not this record's concern: a leftover that stays is tried again by
        // the next writer, and the operator's record is written all the same.
        RemovePskcLeftovers(folder);
        m_leftoversRemoved = true;
    }
    const QByteArray name = info.fileName().toUtf8();
    QByteArray temporary;
    platform::FileHandle file;
    platform::FileIdentity written;
    const bool madeTemporary =
        WriteTemporary(folder, name, document, temporary, file, written, reason) == 0;
    if (madeTemporary)
        reason = replaceProblem(folder, name);
    if (madeTemporary && reason.isEmpty()) {
        // Where the system cannot replace an open file, the hold on the
        // document replaced is let go first (FolderEntries.h).
        if (const int error = platform::RenameReplacing(folder, temporary.toStdString(),
                                                        name.toStdString(), &m_written);
            error != 0)
            reason = QStringLiteral("cannot be replaced (%1).").arg(ErrnoText(error));
    }
    if (!reason.isEmpty()) {
        if (madeTemporary) {
            file.close();
            platform::RemoveInFolder(folder, temporary.toStdString());
        }
        return {false, m_path + QLatin1Char(' ') + reason};
    }
    // Held open, the file keeps its inode number: a file put in its place
    // later cannot be taken for it.
    m_written = std::move(file);
    m_writtenIdentity = written;
    // The new name reaches the disk only with its folder.
    if (const int error = platform::SyncFolder(folder); error != 0)
        reason = QStringLiteral("%1 may not be on the disk: its folder cannot be synced (%2).")
                     .arg(m_path, ErrnoText(error));
    return {true, reason};
}

QString PskcFile::replaceProblem(const platform::FolderHandle& folder, const QByteArray& name) const
{
    platform::FileFacts present;
    if (const int error = platform::ExamineInFolder(folder, name.toStdString(), present);
        error != 0)
        return error == ENOENT ? QString()
                               : QStringLiteral("cannot be examined (%1).").arg(ErrnoText(error));
    if (present.kind == platform::FileKind::Link)
        return QStringLiteral("is a link.");
    if (present.kind != platform::FileKind::Regular)
        return QStringLiteral("is not a regular file.");
    if (!m_writtenIdentity)
        return QStringLiteral("exists already; the station does not write over a file it did "
                              "not write.");
    if (present.identity != *m_writtenIdentity)
        return QStringLiteral("was replaced by another file since the station wrote it; the "
                              "station does not write over it.");
    return {};
}
