/*
 * Makes PSKC delivery files for tests by running pskc_make.py under /usr/bin/python3, passing the
 * target path and the description as one compact JSON argument, and turns a failed start or a
 * nonzero exit into a gtest assertion failure that carries the script's error output; PskcToken
 * builds one token entry of such a description.
 */
#include "PskcDelivery.h"

#include "ChildProgram.h"

#include <QJsonDocument>

::testing::AssertionResult MakePskcDelivery(const QString& path, const QJsonObject& description)
{
    // Debian's own python3 holds python-pskc; one earlier on PATH may not.
    ChildProgram maker(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(STATION_PSKC_MAKER), path,
         QString::fromUtf8(QJsonDocument(description).toJson(QJsonDocument::Compact))});
    if (!maker.started())
        return ::testing::AssertionFailure()
               << "/usr/bin/python3 cannot be started: " << maker.startError().toStdString();
    // The script gets everything from its arguments, so its standard input is closed before the
    // wait.
    maker.closeInput();
    const int exitCode = maker.finish(std::chrono::minutes(2));
    // Any nonzero code from finish fails the assertion, and the script's standard error is quoted
    // with it.
    if (exitCode != 0)
        return ::testing::AssertionFailure()
               << "pskc_make.py (python3-pskc, pskctool) failed, exit " << exitCode << ": "
               << maker.errorOutput().toStdString();
    return ::testing::AssertionSuccess();
}

QJsonObject PskcToken(const QString& serial, const QString& secretHex, int step, int digits,
                      const QString& suite)
{
    return QJsonObject{{"serial", serial},
                       {"secret", secretHex},
                       {"step", step},
                       {"digits", digits},
                       {"suite", suite}};
}
