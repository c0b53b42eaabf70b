#include "SecretFile.h"

#include "platform/FileContent.h"
#include "platform/FileFacts.h"
#include "platform/FileHandle.h"
#include "platform/RegularFileRead.h"

#include <cstring>

namespace {

// A key or a passphrase with its line end; anything larger is not one.
constexpr std::int64_t kSecretFileMaxBytes = 4096;

} // namespace

QString ReadSecretFile(const QString& path, const QString& what, QByteArray& text)
{
    platform::FileHandle file;
    std::int64_t size = 0;
    int error = 0;
    switch (platform::OpenRegularFileToRead(path.toStdString(), kSecretFileMaxBytes, file, size,
                                            error)) {
    case platform::RegularFileStatus::Opened:
        break;
    case platform::RegularFileStatus::CannotOpen:
        return QStringLiteral("cannot read the %1 file %2: %3")
            .arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
    case platform::RegularFileStatus::NotRegularFile:
        return QStringLiteral("the %1 file %2 is not a regular file.").arg(what, path);
    case platform::RegularFileStatus::TooLarge:
        return QStringLiteral("the %1 file %2 is larger than a %1 can be.").arg(what, path);
    }
    platform::FileFacts facts;
    if (const int examined = platform::ExamineFile(file, facts); examined != 0)
        return QStringLiteral("cannot read the %1 file %2: %3")
            .arg(what, path, QString::fromLocal8Bit(std::strerror(examined)));
    if (facts.othersMayRead)
        return QStringLiteral("the %1 file %2 may be read by other users; make it yours "
                              "alone (chmod 600 on Linux) and try again.")
            .arg(what, path);
    text.resize(static_cast<qsizetype>(size));
    std::int64_t done = 0;
    while (done < size) {
        std::size_t got = 0;
        if (platform::ReadSome(file, text.data() + done, static_cast<std::size_t>(size - done),
                               got) != 0 ||
            got == 0)
            break;
        done += static_cast<std::int64_t>(got);
    }
    if (done != size) {
        text.fill('\0');
        text.clear();
        return QStringLiteral("cannot read the %1 file %2.").arg(what, path);
    }
    return {};
}
