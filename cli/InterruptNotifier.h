#pragma once

#include <QObject>
#include <memory>

// Turns the terminal's interrupt into a signal on the event loop's thread, so
// Ctrl+C can let the token under way finish instead of killing the process
// in the middle of it: SIGINT and SIGTERM on POSIX
// (InterruptNotifier_posix.cpp); Ctrl+C, Ctrl+Break and closing the console
// on Windows (InterruptNotifier_windows.cpp). One at a time per process.
class InterruptNotifier : public QObject
{
    Q_OBJECT

public:
    InterruptNotifier();
    ~InterruptNotifier() override;
    bool ok() const;

signals:
    void interrupted();

private:
    struct Platform; // how the platform's interrupt reaches the event loop
    std::unique_ptr<Platform> m_platform;
};
