#pragma once

#include <QString>
#include <optional>

#include "lib/features/phone_links/domain/external_dial_facts.h"
#include "lib/features/softphone/domain/app_appearance.h"

namespace nembra {

// Where the session stands, as the root view switches its page by it.
enum class RootSessionStatus { restoring, signedOut, signingIn, signedIn };

// What the root view needs of the session controller.
class RootSessionView {
public:
    virtual ~RootSessionView() = default;

    virtual RootSessionStatus status() const = 0;
    virtual AppAppearance appearance() const = 0;
    virtual ExternalDialFacts externalDialFacts() const = 0;
    // The application is in the foreground again: the voice connection, the queue connection
    // and the account data are brought up to date, none of them awaited.
    virtual void resume() = 0;
};

}  // namespace nembra
