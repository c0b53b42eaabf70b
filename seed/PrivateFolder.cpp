/*
 * Turns each refusal of platform::OpenOwnFolder into a sentence for the operator, adding the
 * system's error text for the refusals that carry an errno.
 */
#include "PrivateFolder.h"

#include "platform/OwnFolder.h"

#include <QDir>
#include <cstring>

QString ErrnoText(int error)
{
    // strerror gives its text in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

platform::FolderHandle OpenPrivateFolder(const QString& folder, QString& reason)
{
    platform::FolderHandle opened;
    int error = 0;
    // The path is cleaned first, so "Data/./x/" reaches the platform as "Data/x"; error is filled
    // by the platform call and is read only for CannotCreate, CannotExamine and CannotTighten.
    switch (platform::OpenOwnFolder(QDir::cleanPath(folder).toStdString(), opened, error)) {
    case platform::FolderRefusal::None:
        return opened;
    case platform::FolderRefusal::Link:
        reason = QStringLiteral("The folder %1 is a link.").arg(folder);
        break;
    case platform::FolderRefusal::NotFolder:
        reason = QStringLiteral("%1 is not a folder.").arg(folder);
        break;
    case platform::FolderRefusal::CannotCreate:
        reason =
            QStringLiteral("The folder %1 cannot be created (%2).").arg(folder, ErrnoText(error));
        break;
    case platform::FolderRefusal::CannotExamine:
        reason =
            QStringLiteral("The folder %1 cannot be examined (%2).").arg(folder, ErrnoText(error));
        break;
    case platform::FolderRefusal::OtherUser:
        reason = QStringLiteral("The folder %1 belongs to another user.").arg(folder);
        break;
    case platform::FolderRefusal::Shared:
        reason = QStringLiteral("The folder %1 is shared by every user: choose a folder of "
                                "your own.")
                     .arg(folder);
        break;
    case platform::FolderRefusal::CannotTighten:
        reason = QStringLiteral("The folder %1 cannot be made the owner's only (%2).")
                     .arg(folder, ErrnoText(error));
        break;
    }
    // Reached after every refusal; the default-constructed handle is the closed one that callers
    // test with isOpen() before they read reason.
    return {};
}
