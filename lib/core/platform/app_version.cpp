/*
 * Obtains the application's version texts, checks their shape and turns them into display text and
 * key-value pairs. A load starts a timer and the platform request, both holding the same
 * FirstAnswer, then waits until one of them settles it. Platform texts pass through
 * fromPackageInfo, so a malformed one has become kUnavailable before label() or toJson() reads it.
 */
#include "lib/core/platform/app_version.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QVariant>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace nembra {
namespace {

constexpr std::chrono::milliseconds kLoadLimit{2000};

bool looksLikeVersion(const QString& text) {
    // The whole text must match: one digit, then at most 63 further characters, so 1 to 64 in all.
    // "57" passes, while "v1.4" and an empty text do not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9][a-zA-Z0-9.+_-]{0,63}")));
    return pattern.match(text).hasMatch();
}

// The package answer and the time-out race; whichever comes first settles the load.
class FirstAnswer {
public:
    void settle(const AppVersion& version) {
        if (result_) {
            return;
        }
        // Stored before the waiter resumes, because await_resume reads it at once.
        result_ = version;
        if (waiter_) {
            // The handle is cleared first, since resume() runs the waiting load onwards from
            // inside this call.
            std::exchange(waiter_, {}).resume();
        }
    }

    struct Awaiter {
        std::shared_ptr<FirstAnswer> answer;
        bool await_ready() const noexcept { return answer->result_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { answer->waiter_ = waiter; }
        AppVersion await_resume() const { return *answer->result_; }
    };

private:
    std::optional<AppVersion> result_;
    std::coroutine_handle<> waiter_;
};

QCoro::Task<> askPlatform(AppVersion::PackageInfoSource source,
                          std::shared_ptr<FirstAnswer> answer) {
    try {
        const AppVersion::PackageInfo info = co_await source();
        answer->settle(AppVersion::fromPackageInfo(info));
    } catch (...) {
        // Any failure of the platform means the version is simply unknown.
        answer->settle(AppVersion::unavailable());
    }
}

}  // namespace

AppVersion::AppVersion(QString version, QString buildNumber)
    : version_(std::move(version)), buildNumber_(std::move(buildNumber)) {}

AppVersion AppVersion::unavailable() {
    return AppVersion(kUnavailable, kUnavailable);
}

AppVersion AppVersion::fromPackageInfo(const PackageInfo& info) {
    return AppVersion(looksLikeVersion(info.version) ? info.version : kUnavailable,
                      looksLikeVersion(info.buildNumber) ? info.buildNumber : kUnavailable);
}

QCoro::Task<AppVersion::PackageInfo> AppVersion::applicationPackageInfo() {
    PackageInfo info{QCoreApplication::applicationVersion(), QString()};
    if (const auto* application = QCoreApplication::instance()) {
        // An unset property reads as an empty text, which fromPackageInfo turns into kUnavailable.
        info.buildNumber = application->property("buildNumber").toString();
    }
    co_return info;
}

QCoro::Task<AppVersion> AppVersion::load(TimerSource& timers, PackageInfoSource source) {
    auto answer = std::make_shared<FirstAnswer>();
    const auto timeout =
        timers.singleShot(kLoadLimit, [answer] { answer->settle(AppVersion::unavailable()); });
    // A QCoro task starts running at once, so a source that does not suspend settles the answer
    // during this call; await_ready then sees the result and load goes on without suspending.
    askPlatform(std::move(source), answer);
    // A named awaiter: g++ 12 destroys a temporary one in a co_await expression twice.
    FirstAnswer::Awaiter settled{answer};
    co_return co_await settled;
}

QString AppVersion::label() const {
    // Without a version, a known build number is not shown either.
    if (version_ == kUnavailable) {
        return QStringLiteral("Version unavailable");
    }
    if (buildNumber_ == kUnavailable) {
        return QStringLiteral("Version ") + version_;
    }
    return QStringLiteral("Version %1 (build %2)").arg(version_, buildNumber_);
}

QList<std::pair<QString, QString>> AppVersion::toJson() const {
    return {{QStringLiteral("version"), version_}, {QStringLiteral("build"), buildNumber_}};
}

}  // namespace nembra
