// The window's Journal setting: kept in the user's settings, refused when the
// station could not start with it, and the watch that shows whether the
// journal answers, against a real PostgreSQL server going away and back.
#include "FleetKey.h"
#include "JournalSetting.h"
#include "JournalSettingsDialog.h"
#include "JournalWatch.h"
#include "PostgresFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class TestJournalSetting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        const QString why = MakeFleetKey(m_folder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QFile garbage(path("garbage.pem"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
    }

    // Writes through one QSettings inside an inner scope so it is destroyed, and its values reach
    // the INI file, before a second instance reads the same file back from disk; the first read
    // shows that a file with no journal keys gives a default JournalSetting.
    void theSettingOutlivesTheWindow()
    {
        // The service-style connection text and the certificate path are kept as given, so the
        // round trip must return both fields unchanged.
        const JournalSetting written{"service=tokens", path("cert.pem")};
        {
            QSettings settings(path("station.conf"), QSettings::IniFormat);
            QCOMPARE(JournalSetting::read(settings), JournalSetting{});
            written.write(settings);
        }
        const QSettings settings(path("station.conf"), QSettings::IniFormat);
        QCOMPARE(JournalSetting::read(settings), written);
    }

    // Each row types a journal and a certificate path into the dialog; an empty problem means OK
    // must accept, otherwise OK must refuse and show a text containing that phrase.
    void okKeepsOnlyWhatTheStationCanStartWith_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("sealTo");
        QTest::addColumn<QString>("problem"); // empty: accepted

        QTest::newRow("the Data folder's journal") << ""
                                                   << ""
                                                   << "";
        // The server named here cannot be reached, yet the row expects acceptance: OK judges only
        // what the station needs to start, not whether the server answers now.
        QTest::newRow("a server that is down now, sealed")
            << "host=/nonexistent dbname=tokens" << path("cert.pem") << "";
        QTest::newRow("a journal file") << path("fleet.sqlite") << ""
                                        << "";
        QTest::newRow("a file in no folder") << path("no/such/folder/fleet.sqlite") << ""
                                             << "cannot be used";
        // Sticky and open to every user, as /tmp: the station refuses it at start.
        QVERIFY(QDir().mkpath(path("shared")));
        // Mode 01777 is the sticky bit plus read, write and search for every user; it is set here
        // in the data function so the folder already exists when its row runs.
        QVERIFY(chmod(QFile::encodeName(path("shared")).constData(), 01777) == 0);
        QTest::newRow("a file in a folder every user may write")
            << path("shared/fleet.sqlite") << ""
            << "is shared by every user";
        // Only the certificate field is filled, so the empty journal cannot be the cause of the
        // refusal.
        QTest::newRow("no certificate there") << "" << path("missing.pem") << "cannot be read";
        QTest::newRow("not a certificate") << "" << path("garbage.pem") << "not an X.509";
    }
    // The journal is typed with a space on each side while the kept setting must equal the bare
    // text, so the dialog has to trim it before checking or storing.
    void okKeepsOnlyWhatTheStationCanStartWith()
    {
        QFETCH(QString, journal);
        QFETCH(QString, sealTo);
        QFETCH(QString, problem);

        JournalSettingsDialog dialog(JournalSetting{}, QStringLiteral("journal.sqlite"));
        dialog.findChild<QLineEdit*>("journalEdit")->setText(" " + journal + " ");
        dialog.findChild<QLineEdit*>("sealToEdit")->setText(sealTo);
        // Showing the dialog first matters because isVisible on the problem label is true only
        // when its window is shown too.
        dialog.show();
        dialog.accept();

        const auto* problemText = dialog.findChild<QLabel*>("problemText");
        QCOMPARE(dialog.result() == QDialog::Accepted, problem.isEmpty());
        QCOMPARE(problemText->isVisible(), !problem.isEmpty());
        // For accepted rows the problem is empty and contains() is then always true, so only
        // refused rows really test the wording.
        QVERIFY2(problemText->text().contains(problem), qPrintable(problemText->text()));
        if (problem.isEmpty())
            QCOMPARE(dialog.setting(), (JournalSetting{journal, sealTo}));
    }

    // Runs against a real server that the fixture stops and starts; each checked signal carries
    // the reachability first and, as the checks show, an empty reason when reachable.
    void theWatchSeesTheServerGoAndComeBack()
    {
        PostgresFixture postgres;
        QVERIFY2(postgres.ok(), postgres.failure().c_str());
        JournalWatch watch;
        QSignalSpy checked(&watch, &JournalWatch::checked);
        // The reachability of the latest probe, after the first that says reachable.
        const auto waitForReachable = [&](bool reachable) {
            // qWaitFor keeps processing events while it polls, so the watch's probes can deliver
            // their signals; it gives up after 60 seconds.
            return QTest::qWaitFor(
                [&] { return !checked.isEmpty() && checked.last().at(0).toBool() == reachable; },
                60000);
        };

        watch.watch(JournalLocation{postgres.connection(), {}});
        QVERIFY(waitForReachable(true));
        QCOMPARE(checked.last().at(1).toString(), QString());

        QVERIFY2(postgres.stop(), postgres.failure().c_str());
        // Asks for a probe at once after the stop, so the wait does not depend on when the watch
        // would probe by itself.
        watch.checkNow();
        QVERIFY(waitForReachable(false));
        QCOMPARE(checked.last().at(1).toString(), QStringLiteral("the server does not answer"));

        QVERIFY2(postgres.start(), postgres.failure().c_str());
        watch.checkNow();
        QVERIFY(waitForReachable(true));
    }

private:
    // Every file the tests make lives in the temporary folder, which is removed with m_folder at
    // the end.
    QString path(const QString& name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
};

// Supplies main() with an application object, which the dialog tests need; the moc include is
// needed because the QObject class is declared in this .cpp file.
QTEST_MAIN(TestJournalSetting)
#include "TestJournalSetting.moc"
