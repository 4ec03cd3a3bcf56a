#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace nembra {

// Removes secrets and personal data from every text before it reaches the troubleshooting log.
// The log owns the one instance; components that learn credentials or identifiers register them
// through it so they are masked wherever they later appear. Lengths count UTF-16 code units.
class LogRedactor {
public:
    static constexpr int kDefaultLimit = 4096;
    static constexpr int kInputLimit = 65536;
    static constexpr int kMaxSecrets = 256;
    static inline const QString kUnprintable = QStringLiteral("[unprintable error]");

    // Produces the text form of a value that is not text yet; it may throw.
    using TextForm = std::function<QString()>;

    // The salt is mixed into every pseudonym, so pseudonyms change from one run to the next.
    explicit LogRedactor(QString salt);

    // Redacted text of at most `limit` code units, plus "…" when it had to be cut. A null or
    // empty text gives the empty text. Never fails.
    QString clean(const QString& text, int limit = kDefaultLimit) const;
    QString clean(const std::exception& error, int limit = kDefaultLimit) const;
    // A null pointer gives the empty text; an error without a text form "[unprintable error]".
    QString clean(const std::exception_ptr& error, int limit = kDefaultLimit) const;
    // Runs `textForm`; if it throws the result is "[unprintable error]", with no further rule.
    QString clean(const TextForm& textForm, int limit = kDefaultLimit) const;

    // Adds every non-empty text, unaltered. The set keeps the most recently registered
    // kMaxSecrets texts; registering a known text again makes it the most recent.
    void registerSecrets(const QStringList& secrets);

    // "ref_" and 12 letters a-p: a pseudonym that stays the same for the salt's lifetime.
    QString correlation(const QString& value) const;

    const QString& salt() const { return salt_; }
    // Oldest first.
    const QStringList& secrets() const { return secrets_; }

private:
    QString applyRules(const QString& text, int limit) const;
    QString redactSecrets(const QString& text) const;
    static QString redactNumbers(const QString& text);

    QString salt_;
    QStringList secrets_;
};

}  // namespace nembra
