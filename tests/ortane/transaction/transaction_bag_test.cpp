/*
 * Checks a bag that finds transactions by kind and branch together and gives them back in the
 * order they were added. Two tests fill a bag of their own with server transactions; the last one
 * empties the user agent's bag, which transactions enter by themselves on creation. The transport
 * is connected in the fixture's constructor, before a transaction is made.
 */
#include <gtest/gtest.h>

#include "ortane/message/outgoing_request.h"
#include "ortane/transaction/invite_client_transaction.h"
#include "ortane/transaction/invite_server_transaction.h"
#include "ortane/transaction/non_invite_server_transaction.h"
#include "ortane/transaction/server_transaction_lookup.h"
#include "transaction_fixture.h"

namespace ortane::testing {
namespace {

using Strings = std::vector<std::string>;

Strings idsOf(const std::vector<std::shared_ptr<TransactionBase>>& transactions) {
    Strings ids;
    for (const auto& transaction : transactions) {
        ids.push_back(std::string(transaction->typeName()) + ":" + transaction->id());
    }
    return ids;
}

class TransactionBagTest : public ::testing::Test {
protected:
    TransactionBagTest() { ua.messages.connectTransport(); }

    std::shared_ptr<TransactionBase> server(SipMethod method, const std::string& branch) {
        auto request = makeRequest(ua, method, branch);
        // The kind follows from the method: INVITE has its own server transaction, while OPTIONS
        // and BYE, for example, share the other kind.
        if (method == SipMethod::INVITE) {
            return InviteServerTransaction::create(ua, ua.transport(), request);
        }
        return NonInviteServerTransaction::create(ua, ua.transport(), request);
    }

    FakeTransactionUa ua;
    TransactionBag bag;  // filled by hand, apart from the user agent's
};

TEST_F(TransactionBagTest, KeysByKindAndBranchInInsertionOrder) {
    auto inviteA = server(SipMethod::INVITE, "z9hG4bKa");
    auto optionsA = server(SipMethod::OPTIONS, "z9hG4bKa");  // same branch, other kind
    auto inviteB = server(SipMethod::INVITE, "z9hG4bKb");
    for (const auto& transaction : {inviteA, optionsA, inviteB}) {
        bag.addTransaction(transaction);
    }

    EXPECT_EQ(bag.countTransactions(), 3u);
    EXPECT_EQ(bag.getTransaction<InviteServerTransaction>("z9hG4bKa"), inviteA);
    EXPECT_EQ(bag.getTransaction<NonInviteServerTransaction>("z9hG4bKa"), optionsA);
    EXPECT_EQ(bag.getTransaction("InviteServerTransaction", "z9hG4bKb"), inviteB);
    // Branch z9hG4bKb was used by the INVITE alone, and a client transaction is another kind than
    // a server one with the same branch, so both lookups give null.
    EXPECT_EQ(bag.getTransaction<NonInviteServerTransaction>("z9hG4bKb"), nullptr);
    EXPECT_EQ(bag.getTransaction<InviteClientTransaction>("z9hG4bKa"), nullptr);
    EXPECT_EQ(idsOf(bag.getAll("InviteServerTransaction")),
              (Strings{"InviteServerTransaction:z9hG4bKa", "InviteServerTransaction:z9hG4bKb"}));
    EXPECT_EQ(bag.getAll<NonInviteServerTransaction>().size(), 1u);

    // The same lookups as messages and sanity checks make them.
    EXPECT_EQ(findServerTransaction(bag, ServerTransactionKind::nonInvite, "z9hG4bKa"),
              std::dynamic_pointer_cast<ServerTransaction>(optionsA));
    EXPECT_EQ(findServerTransaction(bag, ServerTransactionKind::invite, "z9hG4bKc"), nullptr);
    EXPECT_EQ(serverTransactions(bag, ServerTransactionKind::invite).size(), 2u);
}

TEST_F(TransactionBagTest, ReplacingKeepsThePlaceAndRemovingAnAbsentOneIsHarmless) {
    auto first = server(SipMethod::INVITE, "z9hG4bK1");
    auto second = server(SipMethod::INVITE, "z9hG4bK2");
    // Same kind and branch as first but another object, so adding it takes over the entry: the
    // count stays 2 and the new object stands at the front, before second.
    auto firstAgain = server(SipMethod::INVITE, "z9hG4bK1");
    bag.addTransaction(first);
    bag.addTransaction(second);
    bag.addTransaction(firstAgain);

    EXPECT_EQ(bag.countTransactions(), 2u);
    EXPECT_EQ(bag.getTransaction<InviteServerTransaction>("z9hG4bK1"), firstAgain);
    EXPECT_EQ(bag.getAll("InviteServerTransaction").front(), firstAgain);

    auto stranger = server(SipMethod::BYE, "z9hG4bK9");
    // Neither a transaction that was not added nor a second removal of the same one disturbs the
    // entry that is left.
    bag.removeTransaction(*stranger);
    bag.removeTransaction(*second);
    bag.removeTransaction(*second);
    // Hands over what it removes, so the caller still holds the transactions once the bag is
    // empty.
    EXPECT_EQ(idsOf(bag.removeAll()), Strings{"InviteServerTransaction:z9hG4bK1"});
    EXPECT_EQ(bag.countTransactions(), 0u);
    EXPECT_TRUE(bag.removeAll().empty());
    EXPECT_EQ(bag.getTransaction<InviteServerTransaction>("z9hG4bK1"), nullptr);
}

TEST_F(TransactionBagTest, RemoveAllGivesEveryTransactionInOrder) {
    // Created without handlers and not sent: creation alone is enough to enter the bag.
    auto request = std::make_shared<OutgoingRequest>(SipMethod::INVITE,
                                                     URI{"sip", "bob", "example.com"}, ua.messages);
    auto client = InviteClientTransaction::create(ua, ua.transport(), request, nullptr);
    auto invite = server(SipMethod::INVITE, "z9hG4bKs");
    auto bye = server(SipMethod::BYE, "z9hG4bKt");

    // Client and server kinds come back in one list, in the order of their creation.
    EXPECT_EQ(idsOf(ua.bag.removeAll()),
              (Strings{"InviteClientTransaction:" + client->id(),
                       "InviteServerTransaction:z9hG4bKs", "NonInviteServerTransaction:z9hG4bKt"}));
    EXPECT_EQ(ua.bag.countTransactions(), 0u);
}

}  // namespace
}  // namespace ortane::testing
