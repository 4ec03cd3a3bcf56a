/*
 * Shows the desktop's open and save dialogs through the XDG portal and gives back one local path,
 * or none when the user cancels. openFile and saveFile take a fresh token, build the options and
 * hand over to choose, a coroutine that listens for the request's Response, makes the D-Bus call,
 * then waits for its reply and after that for the Response. ResponseWaiter keeps that answer, and
 * ResponseSubscription ties the listening to a scope. Other outcomes are thrown as
 * std::runtime_error.
 */
#include "lib/core/portal/portal_file_chooser.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QUrl>
#include <QVariantMap>
#include <limits>
#include <stdexcept>

namespace nembra {
namespace {

// The portal's filter: a name and its (kind, pattern) rules, kind 0 a glob and 1 a media type.
struct FilterRule {
    uint kind = 0;
    QString pattern;
};
struct Filter {
    QString name;
    QList<FilterRule> rules;
};

}  // namespace
}  // namespace nembra

// The macro specialises a Qt template and so must stand outside the namespace, which is closed and
// reopened around it.
Q_DECLARE_METATYPE(nembra::FilterRule)
Q_DECLARE_METATYPE(nembra::Filter)

namespace nembra {
namespace {

// The order of the fields is the wire format: a rule travels as (us) and a filter as (sa(us)).
// Each reading operator must keep the order of its writing one.
QDBusArgument& operator<<(QDBusArgument& out, const FilterRule& rule) {
    out.beginStructure();
    out << rule.kind << rule.pattern;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, FilterRule& rule) {
    in.beginStructure();
    in >> rule.kind >> rule.pattern;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const Filter& filter) {
    out.beginStructure();
    out << filter.name << filter.rules;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Filter& filter) {
    in.beginStructure();
    in >> filter.name >> filter.rules;
    in.endStructure();
    return in;
}

void registerTypes() {
    // A static local runs this once per process, however many choosers are made. Without it Qt
    // D-Bus could not marshal the filters put into the options.
    static const bool registered = [] {
        qDBusRegisterMetaType<FilterRule>();
        qDBusRegisterMetaType<QList<FilterRule>>();
        qDBusRegisterMetaType<Filter>();
        qDBusRegisterMetaType<QList<Filter>>();
        return true;
    }();
    (void)registered;
}

// Globs come before media types: a glob "*.png" and a type "image/png" give the rules (0, "*.png")
// and (1, "image/png").
Filter portalFilter(const PortalFileFilter& filter) {
    Filter out{.name = filter.name};
    for (const QString& glob : filter.globs) {
        out.rules.append({0, glob});
    }
    for (const QString& type : filter.mimeTypes) {
        out.rules.append({1, type});
    }
    return out;
}

// Keeps the portal's answer to one request, also one that comes before the call returns.
class ResponseWaiter final : public QObject {
    Q_OBJECT
public:
    std::optional<std::pair<uint, QVariantMap>> answer;

signals:
    void answered();

public slots:
    void onResponse(uint response, const QVariantMap& results) {
        // The first answer stays. It is stored before the signal, so whoever wakes on answered
        // finds it set.
        if (!answer) {
            answer = std::pair(response, results);
            Q_EMIT answered();
        }
    }
};

// Listens to the Response of one request object for as long as it lives.
class ResponseSubscription {
public:
    ResponseSubscription(QDBusConnection bus, QString service, QString path, ResponseWaiter& to)
        : bus_(std::move(bus)), service_(std::move(service)), path_(std::move(path)), to_(&to) {
        subscribed_ =
            bus_.connect(service_, path_, PortalFileChooser::kRequestInterface,
                         QStringLiteral("Response"), to_, SLOT(onResponse(uint, QVariantMap)));
    }
    ~ResponseSubscription() {
        // Takes away only a connection that was made, with the same path and slot signature as in
        // the constructor.
        if (subscribed_) {
            bus_.disconnect(service_, path_, PortalFileChooser::kRequestInterface,
                            QStringLiteral("Response"), to_, SLOT(onResponse(uint, QVariantMap)));
        }
    }
    ResponseSubscription(const ResponseSubscription&) = delete;
    ResponseSubscription& operator=(const ResponseSubscription&) = delete;

    bool subscribed() const { return subscribed_; }
    const QString& path() const { return path_; }

private:
    QDBusConnection bus_;
    QString service_;
    QString path_;
    // Not owned; the waiter has to outlive the subscription, so choose declares it first.
    QObject* to_;
    bool subscribed_ = false;
};

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

}  // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), service_(std::move(service)) {
    registerTypes();
}

PortalFileChooser::~PortalFileChooser() = default;

// Works out where the portal will put the request object, so that choose can listen before it
// calls. A bus name ":1.42" loses its colon and becomes "1_42", and with token "nembra5" the path
// ends in "/request/1_42/nembra5".
QString PortalFileChooser::requestPath(const QString& token) const {
    QString sender = bus_.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

namespace {

QVariantMap dialogOptions(const QString& token, const QString& acceptLabel,
                          const QList<PortalFileFilter>& chosenFilters) {
    QList<Filter> filters;
    for (const PortalFileFilter& filter : chosenFilters) {
        filters.append(portalFilter(filter));
    }
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("accept_label"), acceptLabel},
                        {QStringLiteral("modal"), true}};
    // Without filters both keys are left out, as an empty list has no first entry to preselect.
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    return options;
}

}  // namespace

QCoro::Task<std::optional<QString>> PortalFileChooser::openFile(PortalOpenFileRequest request) {
    const QString token = nextToken();
    QVariantMap options = dialogOptions(token, request.acceptLabel, request.filters);
    // Only one file may be picked, which matches the check for exactly one address in choose.
    options.insert(QStringLiteral("multiple"), false);
    co_return co_await choose(QStringLiteral("OpenFile"), request.title, token, options);
}

QCoro::Task<std::optional<QString>> PortalFileChooser::saveFile(PortalSaveFileRequest request) {
    const QString token = nextToken();
    QVariantMap options = dialogOptions(token, request.acceptLabel, request.filters);
    options.insert(QStringLiteral("current_name"), request.currentName);
    co_return co_await choose(QStringLiteral("SaveFile"), request.title, token, options);
}

// Counts up before use, so two requests of one chooser do not share a request path.
QString PortalFileChooser::nextToken() {
    return QStringLiteral("nembra%1").arg(++lastToken_);
}

// The parameters are taken by value because the coroutine suspends, and references to the caller's
// strings could dangle by then.
QCoro::Task<std::optional<QString>> PortalFileChooser::choose(QString method, QString title,
                                                              QString token, QVariantMap options) {
    if (!bus_.isConnected()) {
        throw failure(QStringLiteral("No session bus for the file dialog"));
    }
    ResponseWaiter waiter;
    std::optional<ResponseSubscription> subscription;
    // Must come before the call: the portal may send its Response before the method reply is
    // handled here, and a later subscription would miss it.
    subscription.emplace(bus_, service_, requestPath(token), waiter);
    if (!subscription->subscribed()) {
        throw failure(QStringLiteral("Cannot listen to the file dialog's answer"));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service_, kPath, kInterface, method);
    call.setArguments({QString(), title, options});

    // The longest possible timeout, so that a slow portal is not turned into an error by the usual
    // D-Bus limit.
    QDBusPendingCallWatcher watcher(bus_.asyncCall(call, std::numeric_limits<int>::max()));
    // A call that has already finished will not signal again, so waiting for it would never end.
    if (!watcher.isFinished()) {
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusMessage reply = watcher.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw failure(QStringLiteral("The file dialog could not be opened: %1 (%2)")
                          .arg(reply.errorMessage(), reply.errorName()));
    }
    // Portals older than the handle token answer on a path of their own choosing.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // Moves the subscription to the path the portal named; emplace drops the old one first. With
    // the expected path, or an answer already at hand, nothing needs to change.
    if (!handle.isEmpty() && handle != subscription->path() && !waiter.answer) {
        subscription.emplace(bus_, service_, handle, waiter);
    }
    // The Response may have come while the reply was awaited; its signal is then past, and only
    // the stored answer tells of it.
    if (!waiter.answer) {
        co_await qCoro(&waiter, &ResponseWaiter::answered);
    }
    const auto [response, results] = *waiter.answer;
    // 1 is the user's cancel, an ordinary result and not an error. 0 is success, and other codes
    // are thrown below.
    if (response == 1) {
        co_return std::nullopt;
    }
    if (response != 0) {
        throw failure(QStringLiteral("The file dialog ended without a file (%1)").arg(response));
    }
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // value(0) gives an empty string for an empty list, so a missing address reaches the check
    // below instead of reading out of range.
    const QUrl chosen(uris.value(0));
    if (uris.size() != 1 || !chosen.isLocalFile()) {
        throw failure(QStringLiteral("The file dialog did not give one local file"));
    }
    co_return chosen.toLocalFile();
}

}  // namespace nembra

#include "portal_file_chooser.moc"
