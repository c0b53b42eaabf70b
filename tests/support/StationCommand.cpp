/*
 * Runs the station program, either this build's or a given program, as a child whose output is
 * gathered while waiting. waitUntil serves that output until a condition over it holds.
 * waitForEvents and waitForError are conditions on the gathered standard output and standard
 * error, and events parses standard output line by line as JSON.
 */
#include "StationCommand.h"

#include <QJsonDocument>

StationCommand::StationCommand(const QStringList& arguments, const QStringList& environment)
    : m_program(ProgramPath(), arguments, environment)
{}

StationCommand::StationCommand(const QString& program, const QStringList& arguments,
                               const QStringList& environment)
    : m_program(program, arguments, environment)
{}

QString StationCommand::ProgramPath()
{
    return QStringLiteral(STATION_PROGRAM);
}

bool StationCommand::waitUntil(const std::function<bool()>& condition)
{
    // One deadline covers the whole wait, so repeated serve calls together take at most 20 s.
    const auto deadline = ChildProgram::Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        // When serve gives up because the program ended or the deadline passed, the condition is
        // checked once more so output from the last serve still counts.
        if (!m_program.serve(deadline))
            return condition();
    }
    return true;
}

bool StationCommand::waitForEvents(int count)
{
    return waitUntil([&] { return events().size() >= count; });
}

bool StationCommand::waitForError(const QString& text)
{
    return waitUntil([&] { return errorText().contains(text); });
}

QList<QJsonObject> StationCommand::events() const
{
    QList<QJsonObject> events;
    // A line that is not a JSON object still adds an empty object, so waitForEvents counts
    // non-empty lines.
    for (const QByteArray& line : output().split('\n'))
        if (!line.isEmpty())
            events << QJsonDocument::fromJson(line).object();
    return events;
}
