#pragma once

#include <QString>
#include <exception>
#include <string>

namespace nembra {

// A photo failure, told to the user as its one complete sentence.
class AvatarException : public std::exception {
public:
    explicit AvatarException(QString message)
        : message_(std::move(message)), text_(message_.toStdString()) {}

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    QString message_;
    std::string text_;
};

}  // namespace nembra
