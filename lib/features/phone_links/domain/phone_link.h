#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

namespace nembra {

// A phone link that was refused; the message is shown to the user as it stands.
class PhoneLinkFormatError : public std::runtime_error {
public:
    explicit PhoneLinkFormatError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A tel: or callto: link reduced to what can be dialled: the number (an optional "+" and 1 to
// 32 decimal digits) and the phone system it belongs to, when the link names one.
struct PhoneLink {
    QString number;
    std::optional<QString> context;  // lower case

    // Accepts only links that are plainly a phone number; anything else fails with a
    // PhoneLinkFormatError that says why.
    static PhoneLink parse(const QString& link);

    // The number and the context joined by ";" (the context empty when none).
    QString fingerprint() const;

    bool operator==(const PhoneLink&) const = default;
};

}  // namespace nembra
