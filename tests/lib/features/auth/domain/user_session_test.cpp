/*
 * Checks what a session derives from the user's names, what it holds when little is supplied, and
 * how a changed copy is made. Sessions are built from named fields, and whole-object equality
 * shows that a copy lost nothing.
 */
#include "lib/features/auth/domain/user_session.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

UserSession sessionNamed(const QString& firstName, const QString& lastName,
                         const QString& username) {
    return UserSession(
        {.userId = u"u1"_qs, .username = username, .firstName = firstName, .lastName = lastName});
}

// Blank name parts count as missing, so "  " with "" falls back to "jdoe", and "" with " Lee "
// gives "Lee" without a stray space. Initials come from the joined name: "Mary Ann" and "Lee" give
// "MA", not "ML".
TEST(UserSessionTest, DisplayNameFallsBackToTheUserNameAndDrivesTheInitials) {
    const struct {
        QString firstName, lastName, username;
        QString displayName, initials;
    } cases[] = {
        {u"ada"_qs, u""_qs, u"ada.l"_qs, u"ada"_qs, u"A"_qs},
        {u"  "_qs, u""_qs, u"jdoe"_qs, u"jdoe"_qs, u"J"_qs},
        {u""_qs, u""_qs, u""_qs, u""_qs, u"?"_qs},
        {u"Mary Ann"_qs, u"Lee"_qs, u"mlee"_qs, u"Mary Ann Lee"_qs, u"MA"_qs},
        {u""_qs, u" Lee "_qs, u"mlee"_qs, u"Lee"_qs, u"L"_qs},
    };
    for (const auto& c : cases) {
        const UserSession session = sessionNamed(c.firstName, c.lastName, c.username);
        EXPECT_EQ(session.displayName(), c.displayName) << c.username.toStdString();
        EXPECT_EQ(session.initials(), c.initials) << c.username.toStdString();
    }
}

TEST(UserSessionTest, StartsWithTheSignInDefaults) {
    const UserSession session({.userId = u"u1"_qs});
    EXPECT_EQ(session.queueStatus(), u"not_logged_in");
    EXPECT_FALSE(session.isAgent());
    EXPECT_FALSE(session.queueSessionStartedAt().has_value());
    EXPECT_FALSE(session.callerIdNumber().has_value());
    EXPECT_TRUE(session.callerIdOptions().isEmpty());
}

TEST(UserSessionTest, CopyWithReplacesOnlyTheGivenFields) {
    const UserSession original({.userId = u"u1"_qs,
                                .accountName = u"acme"_qs,
                                .firstName = u"Ada"_qs,
                                .dndEnabled = false,
                                .callerIdNumber = u"+15550100"_qs,
                                .callerIdOptions = {u"+15550100"_qs, u"+15550101"_qs},
                                .realm = u"acme.sip.example"_qs});

    const UserSession dnd = original.copyWith({.dndEnabled = true});
    EXPECT_TRUE(dnd.dndEnabled());
    // Switching the flag back must restore equality, which would fail if either copy had dropped a
    // compared field.
    EXPECT_EQ(dnd.copyWith({.dndEnabled = false}), original);

    // An empty string and an empty list count as given values and overwrite the old ones; fields
    // left out, such as realm, are carried over.
    const UserSession renumbered =
        original.copyWith({.callerIdNumber = u""_qs, .callerIdOptions = QList<QString>{}});
    EXPECT_EQ(renumbered.callerIdNumber(), u""_qs);
    EXPECT_TRUE(renumbered.callerIdOptions().isEmpty());
    EXPECT_EQ(renumbered.realm(), original.realm());
    EXPECT_EQ(renumbered.firstName(), u"Ada");
    EXPECT_FALSE(renumbered.dndEnabled());
}

}  // namespace
}  // namespace nembra
