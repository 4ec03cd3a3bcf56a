#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "support/qt_test_application.h"

namespace nembra::testing {

// A fixture's first member, so the application exists before any database object.
struct WithCoreApplication {
    WithCoreApplication() { ensureCoreApplication(); }
};

// Drives a task to its end on the loop and gives its result, rethrowing its failure.
template <class T>
T await(QCoro::Task<T> task) {
    ensureCoreApplication();
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> result;
    std::exception_ptr failure;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace();
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    if (!processEventsUntil([&] { return done; })) {
        throw std::runtime_error("the task did not finish");
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// The message of the failure `action` ends with; empty when it succeeds.
template <class Action>
std::string failureOf(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// A key in the vault's form: the base64url text of 32 bytes.
inline QString vaultStyleKey(char seed = 'k') {
    return QString::fromLatin1(QByteArray(32, seed).toBase64(QByteArray::Base64UrlEncoding |
                                                             QByteArray::OmitTrailingEquals));
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifdef NEMBRA_STORAGE_WRITER
// Runs the writer until its output holds `enough` lines, then kills it with SIGKILL; returns
// the lines it reported.
inline QStringList runWriterAndKill(const QString& folder, const QString& key, const QString& mode,
                                    const std::function<bool(const QStringList&)>& enough) {
    ensureCoreApplication();
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(NEMBRA_STORAGE_WRITER, {folder, key, mode});
    EXPECT_TRUE(writer.waitForStarted());
    QByteArray output;
    QStringList lines;
    while (!enough(lines)) {
        if (!writer.waitForReadyRead(20'000)) {
            ADD_FAILURE() << "the writer stopped reporting";
            break;
        }
        output += writer.readAllStandardOutput();
        lines = QString::fromUtf8(output.left(output.lastIndexOf('\n'))).split('\n');
    }
    writer.kill();
    writer.waitForFinished();
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    return lines;
}
#endif

}  // namespace nembra::testing
