#pragma once

#include <QString>
#include <functional>

namespace nembra::host {

// Makes this program the desktop's default handler of a URL scheme.
class DefaultLinkHandler {
public:
    virtual ~DefaultLinkHandler() = default;
    // `done` runs later on the event loop with whether the desktop took the setting.
    virtual void makeDefault(const QString& scheme, std::function<void(bool)> done) = 0;
};

// Through `xdg-mime default <desktop file> x-scheme-handler/<scheme>`, run directly (no shell)
// with a fixed argument list.
class XdgDefaultLinkHandler final : public DefaultLinkHandler {
public:
    void makeDefault(const QString& scheme, std::function<void(bool)> done) override;
};

}  // namespace nembra::host
