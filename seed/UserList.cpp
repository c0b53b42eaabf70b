/*
 * Reads a list of token users, one per line, either from bytes already in memory or from a file.
 * LoadUserList opens the path through the platform's regular-file check with the size cap, reads
 * it in 64 KiB pieces, and hands the bytes to ReadUserList, which checks each line as a user name.
 * UserListResult::message turns the resulting status into a sentence for the operator.
 */
#include "UserList.h"

#include "UserName.h"
#include "platform/FileContent.h"
#include "platform/RegularFileRead.h"

#include <cerrno>
#include <cstring>

QString UserListResult::message() const
{
    switch (status) {
    case UserListStatus::Loaded:
        return {};
    case UserListStatus::CannotOpen:
        return QStringLiteral("The file cannot be opened (%1).")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    case UserListStatus::NotRegularFile:
        return QStringLiteral("It is not a regular file.");
    case UserListStatus::TooLarge:
        return QStringLiteral("The file is larger than any batch: a user list may hold at most "
                              "16 MiB.");
    case UserListStatus::BadUser:
        return QStringLiteral("Line %1 cannot be a token's user (UTF-8 text of at most %2 "
                              "characters, without control characters, spaces at either end, "
                              "\",\" or '\"', not starting with \"=\", \"+\", \"-\" or \"@\").")
            .arg(line)
            .arg(kUserNameMaxLength);
    case UserListStatus::ReadError:
        return QStringLiteral("The file could not be read to its end (%1).")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    case UserListStatus::NoUsers:
        return QStringLiteral("The file names no user.");
    }
    // Reached only for a status value that no case above names.
    return {};
}

UserListResult ReadUserList(const QByteArray& bytes)
{
    UserListResult result;
    QByteArrayView rest(bytes);
    // A UTF-8 byte-order mark at the start is skipped, so a list saved with one reads the same as
    // one without.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    while (!rest.isEmpty()) {
        ++result.line;
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        // Both LF and CR LF endings are read, and a last line with no end is taken whole.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QString name;
        // A name must decode as UTF-8 and also pass UserNameProblem; the first line that fails
        // discards every name read before it, so a bad list yields no users at all.
        if (!UserNameFromUtf8(line.toByteArray(), name) || !UserNameProblem(name).isEmpty()) {
            result.status = UserListStatus::BadUser;
            result.users.clear();
            return result;
        }
        result.users << name;
    }
    // Reset so that line only names a line when the status is BadUser.
    result.line = 0;
    if (result.users.isEmpty())
        result.status = UserListStatus::NoUsers;
    return result;
}

UserListResult LoadUserList(const QString& path)
{
    UserListResult result;
    platform::FileHandle file;
    int64_t size = 0;
    switch (platform::OpenRegularFileToRead(path.toStdString(), kUserListMaxBytes, file, size,
                                            result.error)) {
    case platform::RegularFileStatus::Opened:
        break;
    case platform::RegularFileStatus::CannotOpen:
        result.status = UserListStatus::CannotOpen;
        return result;
    case platform::RegularFileStatus::NotRegularFile:
        result.status = UserListStatus::NotRegularFile;
        return result;
    case platform::RegularFileStatus::TooLarge:
        result.status = UserListStatus::TooLarge;
        return result;
    }
    QByteArray bytes;
    char piece[64 * 1024];
    for (;;) {
        size_t got = 0;
        if (const int error = platform::ReadSome(file, piece, sizeof piece, got); error != 0) {
            result.status = UserListStatus::ReadError;
            result.error = error;
            return result;
        }
        if (got == 0)
            break;
        bytes.append(piece, static_cast<qsizetype>(got));
        // Checked again on the bytes actually read, because the size checked at open may no longer
        // match what the file holds while it is being read.
        if (bytes.size() > kUserListMaxBytes) { // the file grew while being read
            result.status = UserListStatus::TooLarge;
            return result;
        }
    }
    return ReadUserList(bytes);
}
