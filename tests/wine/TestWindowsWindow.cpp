// The window of the Windows build under Wine on an X server of the test's
// own: test_window_under_wine.exe (tests/windows) drives the real window in
// its Windows process, Burn on a token of the root's pcscd and Scan Screen
// on a code shown on Wine's desktop; this side gives it the screen, the
// reader, the token and the code, and reads back what the token holds.
#include "CommandLineTokens.h"
#include "QrCodeImages.h"
#include "RootPcscd.h"
#include "WindowsPrograms.h"
#include "XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kSeed = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString kQrSecret = QStringLiteral("JBSWY3DPEHPK3PXP");
const std::string kOtpauth = "otpauth://totp/Station:alice?secret=JBSWY3DPEHPK3PXP&issuer=Station";

TEST(WindowsWindow, BurnProgramsATokenAndScanScreenFindsACodeOnWinesDesktop)
{
    QString problem;
    const QString program = WindowsProgram(QStringLiteral("test_window_under_wine"), &problem);
    ASSERT_FALSE(program.isEmpty()) << problem.toStdString();
    XvfbServer xvfb;
    const QString started = xvfb.start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    RootPcscd pcsc;
    ASSERT_TRUE(pcsc.ok()) << pcsc.failure();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/station-wine-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(QrCodeImage(kOtpauth).save(picture));

    const QString prefix = folder.filePath(QStringLiteral("prefix"));
    const QString copied = CopyWinePrefix(prefix);
    ASSERT_TRUE(copied.isEmpty()) << copied.toStdString();
    const QString results = folder.filePath(QStringLiteral("results.txt"));

    auto token = Token("WW0001");
    ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
    // Qt Test writes to a console Wine does not give a program started this
    // way: its results go to a file.
    StationCommand window(
        InRoot(), {QStringLiteral("--wine"), program, "-o", WindowsPath(results) + ",txt"},
        pcsc.environment() +
            QStringList{"WINEPREFIX=" + prefix, "QT_QPA_PLATFORM=windows",
                        "DISPLAY=" + xvfb.display(), "STATION_READER=" + RootPcscd::readerName(0),
                        "STATION_SERIAL=WW0001", "STATION_SEED=" + kSeed,
                        "STATION_DATA=" + WindowsPath(folder.filePath(QStringLiteral("Data"))),
                        "STATION_QR_IMAGE=" + WindowsPath(picture),
                        "STATION_QR_SECRET=" + kQrSecret});
    const int status = window.finish(std::chrono::minutes(3));
    EndWineSession(prefix);
    QFile log(results);
    EXPECT_EQ(status, 0) << (log.open(QIODevice::ReadOnly) ? log.readAll().toStdString()
                                                           : "no results from the window's test")
                         << window.errorText().toStdString();

    EXPECT_EQ(token->state().seed, SeedBytes(kSeed));
    const QDir data(folder.filePath(QStringLiteral("Data")));
    const QStringList files = data.entryList({"*.b32.csv"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile records(data.filePath(files.first()));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    EXPECT_EQ(records.readAll(), "WW0001," + kSeed.toLatin1() + "\r\n");
}

} // namespace
