/*
 * Picks the folder that receives the export files and gives the window an action that opens it.
 * ChooseDataFolder tests the program's folder itself: a Data folder inside it when it is a
 * writable directory outside the system's program folders, else a folder named by
 * kInstalledProgramName under UserDataFolder. OpenDataFolder makes the folder on demand and
 * reports through the Operator.
 */
#include "DataFolder.h"

#include "DesktopPlatform.h"
#include "Operator.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

QString ChooseDataFolder(const QString& programFolder)
{
    const QFileInfo program(programFolder);
    // A writable /opt/station/bin gives /opt/station/bin/Data; /usr/bin fails on
    // IsSystemProgramFolder even for root.
    if (program.isDir() && program.isWritable() && !IsSystemProgramFolder(programFolder))
        return QDir(programFolder).filePath(QStringLiteral("Data"));
    return QDir(UserDataFolder())
        .filePath(QLatin1String(kInstalledProgramName) + QStringLiteral("/Data"));
}

QString DataFolder()
{
    return ChooseDataFolder(QCoreApplication::applicationDirPath());
}

void OpenDataFolder(const QString& folder, Operator& op)
{
    // mkpath also returns true for a folder that is already there, so only a real failure is
    // reported.
    if (!QDir().mkpath(folder)) {
        op.showMessage(QCoreApplication::translate("DataFolder", "Cannot create the data folder %1")
                           .arg(QDir::toNativeSeparators(folder)),
                       QStringLiteral("ERROR"), MessageIcon::Stop);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        op.showMessage(QCoreApplication::translate(
                           "DataFolder", "The desktop has no program to show the data folder %1")
                           .arg(QDir::toNativeSeparators(folder)),
                       QStringLiteral("ERROR"), MessageIcon::Stop);
    }
}

QAction* MakeOpenDataFolderAction(QWidget* window, const QString& folder, Operator& op)
{
    auto* action =
        new QAction(QCoreApplication::translate("DataFolder", "Open Data Folder"), window);
    action->setObjectName(QStringLiteral("openDataFolderAction"));
    QObject::connect(action, &QAction::triggered, window,
                     [folder, &op] { OpenDataFolder(folder, op); });
    return action;
}
