#pragma once

#include <QRegularExpression>

namespace nembra {

// The regular expressions of the log redactor, compiled once for the process and never changed.
// They are written for ECMAScript semantics: \s, "." and the multi-line ^ and $ are spelled out
// below because PCRE2 reads them differently (ASCII-only white space, "." matching "\r").
struct LogRedactionPatterns {
    QRegularExpression utcTimestamp;
    QRegularExpression phone;
    QRegularExpression uuid;
    QRegularExpression ipv6;
    QRegularExpression terminalEscape;
    QRegularExpression controlCharacter;
    QRegularExpression authenticationHeader;
    QRegularExpression bearerCredential;
    QRegularExpression privateField;
    QRegularExpression endpoint;
    QRegularExpression sipAddress;
    QRegularExpression mediaDescriptionLine;
    QRegularExpression sipIdentityLine;
    QRegularExpression ipv4;
    QRegularExpression outputDeviceGuid;
    QRegularExpression webToken;
    QRegularExpression longHexRun;
    QRegularExpression homeFolder;
    QRegularExpression emailAddress;
    QRegularExpression sipFirstLine;
    QRegularExpression blankLine;
};

const LogRedactionPatterns& logRedactionPatterns();

}  // namespace nembra
