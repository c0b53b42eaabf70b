/*
 * Reads a key or passphrase file the operator names, refusing anything that is not a regular file,
 * that is over 4096 bytes, or that others may read when OwnerOnly is asked for. ReadSecretFile
 * opens the file with that size limit and checks the rights on the open handle. It then reads into
 * one buffer sized once, wiping the whole buffer on any failure and only its unused tail on
 * success. ReadPassphraseFile builds on it: it keeps the first line without its LF or CR LF,
 * decodes that as UTF-8 and wipes the raw bytes before returning.
 */
#include "SecretFile.h"

#include "SecretText.h"
#include "platform/FileContent.h"
#include "platform/FileFacts.h"
#include "platform/RegularFileRead.h"

#include <QStringDecoder>
#include <cstring>

namespace {

// The read buffer below is one byte longer than this, so a file that grew past the limit after the
// open is caught by reading more bytes than allowed.
constexpr int64_t kSecretFileMaxBytes = 4096;

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QByteArray> ReadSecretFile(const QString& path, const QString& what,
                                         SecretFileReaders readers, QString& problem)
{
    platform::FileHandle file;
    int64_t size = 0;
    int error = 0;
    switch (platform::OpenRegularFileToRead(path.toStdString(), kSecretFileMaxBytes, file, size,
                                            error)) {
    case platform::RegularFileStatus::Opened:
        break;
    case platform::RegularFileStatus::CannotOpen:
        problem = QStringLiteral("%1 %2 cannot be read: %3.").arg(what, path, ErrorText(error));
        return std::nullopt;
    case platform::RegularFileStatus::NotRegularFile:
        problem = QStringLiteral("%1 %2 is not a regular file.").arg(what, path);
        return std::nullopt;
    case platform::RegularFileStatus::TooLarge:
        problem = QStringLiteral("%1 %2 is larger than 4 KiB: it is not a key or a passphrase.")
                      .arg(what, path);
        return std::nullopt;
    }
    if (readers == SecretFileReaders::OwnerOnly) {
        platform::FileFacts facts;
        // The rights are taken from the open handle, so they belong to the same file whose bytes
        // are read next.
        if (const int failed = platform::ExamineFile(file, facts); failed != 0) {
            problem =
                QStringLiteral("%1 %2 cannot be examined: %3.").arg(what, path, ErrorText(failed));
            return std::nullopt;
        }
        if (facts.othersMayRead) {
            problem = QStringLiteral("%1 %2 may be read by other users than its owner; make it "
                                     "the owner's only (chmod 600) and give it again.")
                          .arg(what, path);
            return std::nullopt;
        }
    }
    // Reserved once, so that no partial copy of the secret is left unwiped.
    QByteArray bytes;
    // The spare byte past the limit lets the loop tell a file of exactly 4096 bytes from a longer
    // one: only a longer file makes used exceed the limit.
    bytes.reserve(kSecretFileMaxBytes + 1);
    bytes.resize(kSecretFileMaxBytes + 1);
    qsizetype used = 0;
    for (;;) {
        size_t got = 0;
        if (const int failed =
                platform::ReadSome(file, bytes.data() + used, size_t(bytes.size() - used), got);
            failed != 0) {
            WipeText(bytes);
            problem =
                QStringLiteral("%1 %2 cannot be read: %3.").arg(what, path, ErrorText(failed));
            return std::nullopt;
        }
        // A read may return fewer bytes than asked, so the loop goes on until a read returns none,
        // which is the end of the file.
        if (got == 0)
            break;
        used += qsizetype(got);
        if (used > kSecretFileMaxBytes) {
            WipeText(bytes);
            problem = QStringLiteral("%1 %2 is larger than 4 KiB: it is not a key or a "
                                     "passphrase.")
                          .arg(what, path);
            return std::nullopt;
        }
    }
    // Only the unused tail is wiped here; the kept bytes are the caller's to wipe.
    WipeMemory(bytes.data() + used, size_t(bytes.size() - used));
    bytes.truncate(used);
    return bytes;
}

std::optional<QString> ReadPassphraseFile(const QString& path, const QString& what,
                                          QString& problem)
{
    std::optional<QByteArray> bytes =
        ReadSecretFile(path, what, SecretFileReaders::OwnerOnly, problem);
    if (!bytes)
        return std::nullopt;
    // Only the first line counts. For "secret\r\nmore", indexOf gives 7, the CR at 6 is dropped,
    // and the passphrase is "secret". A file without LF is taken whole.
    qsizetype end = bytes->indexOf('\n');
    if (end < 0)
        end = bytes->size();
    if (end > 0 && bytes->at(end - 1) == '\r')
        --end;
    // Stateless decoding keeps no bytes back for a later call, so a sequence cut off at the line's
    // end counts as an error that hasError reports.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString passphrase = utf8.decode(QByteArrayView(bytes->constData(), end));
    const bool valid = !utf8.hasError();
    // The raw bytes are wiped whether or not the text decoded.
    WipeText(*bytes);
    if (!valid) {
        WipeText(passphrase);
        problem = QStringLiteral("%1 %2 does not hold UTF-8 text.").arg(what, path);
        return std::nullopt;
    }
    return passphrase;
}
