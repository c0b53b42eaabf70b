#pragma once

// PSKC seed deliveries as token vendors write them, made for a test by
// python-pskc (and pskctool, when asked to sign): tests/seed/pskc_make.py
// says what a delivery's description holds. A file that cannot be made is a failure.
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

// Writes the delivery that the description describes to path.
::testing::AssertionResult MakePskcDelivery(const QString& path, const QJsonObject& description);

// One token of a description: serial number, Key Id, secret as hex, and the rest
// as its "tokens" take it.
QJsonObject PskcToken(const QString& serial, const QString& secretHex, int step = 30,
                      int digits = 6, const QString& suite = QStringLiteral("SHA1"));
