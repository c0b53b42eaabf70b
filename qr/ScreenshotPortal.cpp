/*
 * Asks the freedesktop Screenshot portal on the session bus for a picture, and waits for its
 * Response signal. A random token fixes the request object's path, and the Response signal on that
 * path is subscribed before the call is sent. The call then goes out asynchronously, and a nested
 * event loop runs until one of three things happens: the signal arrives, the call fails, or the
 * deadline fires. If the reply names a different request path, the subscription moves there. The
 * outcome is then mapped to a PortalScreenshot, by FromResponse for an answer or FromError for a
 * failed call.
 */
#include "qr/ScreenshotPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// The portal's Response signal ends the wait.
class ResponseWait : public QObject
{
    Q_OBJECT

public:
    // This is the nested loop run by TakePortalScreenshot. It is quit by the first Response, by a
    // failed call or by the deadline.
    QEventLoop loop;
    bool answered = false;
    uint response = 0;
    QVariantMap results;

public slots:
    void onResponse(uint code, const QVariantMap& values)
    {
        // Only the first Response is kept, so a late second signal cannot overwrite a result
        // already taken.
        if (answered)
            return;
        answered = true;
        response = code;
        results = values;
        loop.quit();
    }
};

// The request object the portal will create for this token: the caller's
// unique name without its ':' and with '_' for '.', then the token. Listening
// there before the call means an early answer cannot be missed.
QString RequestPath(const QDBusConnection& bus, const QString& token)
{
    // For example, the unique name ":1.42" and the token "station7" give the path
    // /org/freedesktop/portal/desktop/request/1_42/station7.
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kObject + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

bool Subscribe(QDBusConnection& bus, const QString& path, ResponseWait& wait)
{
    // Only Response signals from the portal service on that one object path reach the slot.
    return bus.connect(kService, path, kRequest, QStringLiteral("Response"), &wait,
                       SLOT(onResponse(uint, QVariantMap)));
}

void Unsubscribe(QDBusConnection& bus, const QString& path, ResponseWait& wait)
{
    bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &wait,
                   SLOT(onResponse(uint, QVariantMap)));
}

PortalScreenshot FromError(const QDBusError& error)
{
    PortalScreenshot shot;
    // These error types mean nothing on the bus provides the portal or its method, so the result
    // is NoPortal.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::Disconnected:
        shot.status = PortalScreenshotStatus::NoPortal;
        break;
    // A call that ran out of the asyncCall timeout lands here, as NoAnswer.
    case QDBusError::NoReply:
    case QDBusError::Timeout:
        shot.status = PortalScreenshotStatus::NoAnswer;
        break;
    default:
        // A bus without activation of the name says so in words of its own.
        shot.status = error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                          ? PortalScreenshotStatus::NoPortal
                          : PortalScreenshotStatus::Failed;
        break;
    }
    // The bus's message is kept as detail for every status, NoPortal included.
    shot.detail = error.message();
    return shot;
}

PortalScreenshot FromResponse(uint response, const QVariantMap& results)
{
    PortalScreenshot shot;
    switch (response) {
    // Response 0 counts as Taken only with a valid file: URI that has a non-empty local path.
    // Anything else, such as an http URI or no "uri" entry, is Failed with the URI in detail.
    case 0: {
        const QString uri = results.value(QStringLiteral("uri")).toString();
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            shot.status = PortalScreenshotStatus::Taken;
            shot.path = url.toLocalFile();
        } else {
            shot.status = PortalScreenshotStatus::Failed;
            shot.detail = uri.isEmpty()
                              ? QStringLiteral("the answer names no picture file")
                              : QStringLiteral("the answer names no local file: %1").arg(uri);
        }
        break;
    }
    case 1:
        shot.status = PortalScreenshotStatus::Refused;
        break;
    case 2:
        shot.status = PortalScreenshotStatus::Ended;
        break;
    default:
        shot.status = PortalScreenshotStatus::Failed;
        shot.detail = QStringLiteral("unknown response %1").arg(response);
        break;
    }
    return shot;
}

} // namespace

PortalScreenshot TakePortalScreenshot(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The default PortalScreenshot has status NoPortal, so no session bus reads as no portal.
    if (!bus.isConnected())
        return {};

    // The random number keeps each request's object path distinct from earlier ones on the same
    // connection.
    const QString token = QStringLiteral("station%1").arg(QRandomGenerator::global()->generate());
    QString requestPath = RequestPath(bus, token);
    ResponseWait wait;
    Subscribe(bus, requestPath, wait);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kScreenshot,
                                                       QStringLiteral("Screenshot"));
    call << QString() // no parent window: ours is minimised meanwhile
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false}};
    // The method call itself is bounded by the same timeout as the overall wait.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeoutMs));
    bool callFailed = false;
    // The wait object is the context, so the slot runs on this thread while the nested loop spins.
    // The locals it captures by reference outlive that loop.
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &wait, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            callFailed = true;
            wait.loop.quit();
            return;
        }
        // Portals older than the handle_token option make a path of their own.
        const QString handle = reply.value().path();
        // The subscription moves only while no answer has come. Once the answer is in, there is
        // nothing left to listen for on the new path.
        if (!handle.isEmpty() && handle != requestPath && !wait.answered) {
            Unsubscribe(bus, requestPath, wait);
            requestPath = handle;
            Subscribe(bus, requestPath, wait);
        }
    });

    // One deadline covers the whole wait, including any time the desktop's user takes to decide.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait.loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    wait.loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Drops the subscription on whichever path was current last, the token path or the portal's
    // own.
    Unsubscribe(bus, requestPath, wait);

    // An answer takes precedence over a failed call. A failed call takes precedence over the
    // timeout.
    if (wait.answered)
        return FromResponse(wait.response, wait.results);
    if (callFailed)
        return FromError(watcher.error());

    // Nobody answered: take the question off the desktop, if it still asks.
    bus.call(
        QDBusMessage::createMethodCall(kService, requestPath, kRequest, QStringLiteral("Close")),
        QDBus::NoBlock);
    // The Close above is sent without waiting for a reply, so an unresponsive portal cannot extend
    // the timeout.
    PortalScreenshot shot;
    shot.status = PortalScreenshotStatus::NoAnswer;
    return shot;
}

#include "ScreenshotPortal.moc"
