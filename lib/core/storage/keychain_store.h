#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace nembra {

// The three things one can ask of the keychain.
enum class KeychainAction { read, write, remove };

// "read", "write" or "delete".
QString keychainActionName(KeychainAction action);

// A refusal reported by the keychain itself, with its status code as text (whatever form the
// platform uses) and its own message. Neither ever holds an item's value.
class KeychainFailure : public std::exception {
public:
    KeychainFailure(KeychainAction action, QString code, QString message,
                    bool serviceMissing = false);

    KeychainAction action() const { return action_; }
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    // No keychain service answers at all (on Linux: no Secret Service on the session bus).
    bool serviceMissing() const { return serviceMissing_; }
    // "Keychain <action> failed (code <code>): <message>"
    const char* what() const noexcept override { return text_.c_str(); }

private:
    KeychainAction action_;
    QString code_;
    QString message_;
    bool serviceMissing_;
    std::string text_;
};

// A keychain that keeps text values under text names, all under one fixed service name. Every
// refusal fails with KeychainFailure.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // None when there is no item of that name.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an item that does not exist succeeds.
    [[nodiscard]] virtual QCoro::Task<> remove(QString key) = 0;
};

}  // namespace nembra
