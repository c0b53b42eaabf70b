// The station's window as a Windows operator meets it, in a Windows process
// under Wine: Qt's windows platform on an X server, WinSCard through Wine to
// the Debian 13 root's pcscd, the screen copied through GDI. A Linux test
// (tests/wine) starts the X server, the pcscd and the virtual token, runs
// this program and checks the token afterwards; this program says through
// its environment what it was given:
//   STATION_READER   the reader holding the token
//   STATION_SERIAL   the token's serial number
//   STATION_SEED     the Base32 seed to burn
//   STATION_DATA     the Data folder (export files)
//   STATION_QR_IMAGE a PNG of an otpauth QR code, and STATION_QR_SECRET its secret
#include "BackgroundWorkDone.h"
#include "RecordingOperator.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

namespace {

QString Given(const char* name)
{
    return qEnvironmentVariable(name);
}

} // namespace

class TestWindowUnderWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void burnProgramsTheTokenOnTheReader();
    void scanScreenFindsTheCodeOnWinesDesktop();

private:
    QString text(const char* label) const
    {
        return m_window->findChild<QLabel*>(QString::fromLatin1(label))->text();
    }

    RecordingOperator m_operator;
    std::unique_ptr<MainWindow> m_window;
};

void TestWindowUnderWine::initTestCase()
{
    for (const char* name : {"STATION_READER", "STATION_SERIAL", "STATION_SEED", "STATION_DATA",
                             "STATION_QR_IMAGE", "STATION_QR_SECRET"})
        QVERIFY2(!Given(name).isEmpty(), name);
    m_window = std::make_unique<MainWindow>(m_operator, Given("STATION_DATA"));
    m_window->move(0, 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->startReaderMonitor();
}

void TestWindowUnderWine::cleanupTestCase()
{
    m_window.reset();
}

// Connect, the token shown, a typed seed, Burn: the outcome is counted a
// success, and the Linux side reads the seed back from the token.
void TestWindowUnderWine::burnProgramsTheTokenOnTheReader()
{
    m_window->findChild<QCheckBox*>("exportCheck")->setChecked(true);
    // The reader is connected once the window lists it, as the operator does.
    auto* lines = m_window->findChild<QTableWidget*>("readerTable");
    QTRY_VERIFY_WITH_TIMEOUT(!lines->findItems(Given("STATION_READER"), Qt::MatchExactly).isEmpty(),
                             30000);
    m_window->connectReader(Given("STATION_READER"), true);
    QTRY_COMPARE_WITH_TIMEOUT(text("serialNumberText"), Given("STATION_SERIAL"), 30000);
    m_window->setSeedText(Given("STATION_SEED"));

    auto* burn = m_window->findChild<QPushButton*>("burnButton");
    QTRY_VERIFY_WITH_TIMEOUT(burn->isEnabled(), 30000);
    QTest::mouseClick(burn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(text("successCount"), QString("1"), 30000);
    QCOMPARE(text("failCount"), QString("0"));
    QTRY_COMPARE(m_operator.texts(), QStringList{"Token successfully programmed!"});
}

// A code shown in a window of its own, away from the main window: Scan
// Screen copies the whole screen and finds its secret.
void TestWindowUnderWine::scanScreenFindsTheCodeOnWinesDesktop()
{
    const QImage code(Given("STATION_QR_IMAGE"));
    QVERIFY(!code.isNull());
    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(code));
    shown.setFixedSize(code.size());
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    shown.move(area.right() - code.width() - 40, area.bottom() - code.height() - 40);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QVERIFY(!m_window->frameGeometry().intersects(shown.frameGeometry()));
    // The screen shows the code's dark top-left module (the quiet zone is 16 pixels).
    const QPoint corner = shown.mapToGlobal(QPoint(17, 17)) - area.topLeft();
    QTRY_VERIFY(QGuiApplication::primaryScreen()
                    ->grabWindow(0, corner.x(), corner.y(), 1, 1)
                    .toImage()
                    .pixel(0, 0) == code.pixel(17, 17));

    m_operator.clear();
    m_window->scanScreen();
    QTRY_VERIFY_WITH_TIMEOUT(BackgroundWorkDone(m_window.get()), 60000);
    QCOMPARE(m_operator.texts(), QStringList());
    QCOMPARE(m_window->findChild<QLineEdit*>("seedEdit")->text(), Given("STATION_QR_SECRET"));
    QVERIFY(!m_window->isMinimized());
}

QTEST_MAIN(TestWindowUnderWine)
#include "TestWindowUnderWine.moc"
