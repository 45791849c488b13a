/*
 * Checks how a KelNotifier hands queued notifications to its listeners. Each notifier test
 * registers probes, posts and dispatches, then compares a shared log in which an update leaves one
 * entry such as "a:17", the probe's name and the op numbers it got. The log thus shows who was
 * called, in which order and with what. A probe can also run an action inside its update, which is
 * how tests change the notifier in the middle of a dispatch.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kel/model/knotify.h"
#include "model/modelfix.h"

namespace {

// A listener that logs its name and the ops it received, then runs an
// optional action inside its update.
class Probe : public KelListener {
public:
    // The log is kept by reference, so the vector must outlive the probe; sharing one vector is
    // what puts the calls of several probes in one order.
    Probe(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void update(const std::list<KelNotification>& queue, KelListener* sender) override {
        // Op numbers are joined without a separator: CREATE and MODIFIED in one queue give "17",
        // and SELECT alone gives "12", so a test has to choose ops whose digits cannot be misread.
        std::string entry = name + ":";
        for (const KelNotification& n : queue)
            entry += std::to_string(n.getOp());
        // Logged before the action runs, so an action that throws still leaves the entry.
        log.push_back(entry);
        if (action) action();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> action;
};

KelNotification note(std::int32_t op) {
    return KelNotification(op, KelUIdent(1, KelLIdent(2, KelObjectKind::EVENT)));
}

class KelNotifierTest : public ::testing::Test {
protected:
    KelNotifier notifier;
    std::vector<std::string> log;
    Probe a{"a", log}, b{"b", log}, c{"c", log};
};

TEST_F(KelNotifierTest, EmptyQueueCallsNoListener) {
    notifier.addListener(&a);
    notifier.dispatch();
    EXPECT_TRUE(log.empty());
}

TEST_F(KelNotifierTest, OrderWithListenersAtFrontAndEnd) {
    // The flag true appends and false puts in front: a, then a b, then c a b. Both posts arrive in
    // a single update for each listener, hence one entry with two digits.
    notifier.addListener(&a, true);
    notifier.addListener(&b, true);
    notifier.addListener(&c, false);
    notifier.post(note(KelNotification::CREATE));
    notifier.post(note(KelNotification::MODIFIED));
    notifier.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"c:17", "a:17", "b:17"}));
    EXPECT_TRUE(notifier.getQueue().empty());
}

TEST_F(KelNotifierTest, SenderIsSkipped) {
    notifier.addListener(&a);
    notifier.addListener(&b);
    notifier.postAndDispatch(note(KelNotification::SAVE), &a);
    EXPECT_EQ(log, (std::vector<std::string>{"b:9"}));
}

TEST_F(KelNotifierTest, SuspendKeepsTheQueue) {
    notifier.addListener(&a);
    notifier.suspend();
    // While suspended, the dispatch half does nothing and the notification stays queued. Resuming
    // does not deliver it either, so ops 3 and 4 arrive together at the next explicit dispatch.
    notifier.postAndDispatch(note(KelNotification::ADD));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(notifier.getQueue().size(), 1u);
    notifier.post(note(KelNotification::REMOVE));
    notifier.resume();
    EXPECT_TRUE(log.empty());
    notifier.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"a:34"}));
}

TEST_F(KelNotifierTest, DiscardAndClear) {
    notifier.addListener(&a);
    notifier.post(note(KelNotification::ADD));
    notifier.discardPending();
    notifier.dispatch();
    notifier.post(note(KelNotification::ADD));
    notifier.clearQueue();
    notifier.dispatch();
    EXPECT_TRUE(log.empty());
}

TEST_F(KelNotifierTest, PostsDuringDispatchAreDropped) {
    notifier.addListener(&a);
    notifier.addListener(&b);
    // Posted while a is being updated: b must see only op 1, and the queue must not keep the
    // DELETE for a later round, which the second dispatch confirms.
    a.action = [&] { notifier.post(note(KelNotification::DELETE)); };
    notifier.postAndDispatch(note(KelNotification::CREATE));
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1"}));
    EXPECT_TRUE(notifier.getQueue().empty());
    log.clear();
    a.action = nullptr;
    notifier.dispatch();
    EXPECT_TRUE(log.empty());
}

TEST_F(KelNotifierTest, NestedDispatchReturnsAtOnce) {
    notifier.addListener(&a);
    notifier.addListener(&b);
    a.action = [&] { notifier.dispatch(); };
    notifier.postAndDispatch(note(KelNotification::SELECT));
    EXPECT_EQ(log, (std::vector<std::string>{"a:12", "b:12"}));
    EXPECT_TRUE(notifier.getQueue().empty());
}

TEST_F(KelNotifierTest, ListenerRemovesItselfAndOthers) {
    notifier.addListener(&a);
    notifier.addListener(&b);
    notifier.addListener(&c);
    // Removes the listener being called and the next one in line. The walk must skip b yet still
    // reach c.
    a.action = [&] {
        notifier.removeListener(&a);
        notifier.removeListener(&b);
    };
    notifier.postAndDispatch(note(KelNotification::ALL));
    EXPECT_EQ(log, (std::vector<std::string>{"a:22", "c:22"}));
    EXPECT_EQ(notifier.getListenerCount(), 1u);
    log.clear();
    notifier.postAndDispatch(note(KelNotification::ALL));
    EXPECT_EQ(log, (std::vector<std::string>{"c:22"}));
}

TEST_F(KelNotifierTest, LaterListenerRemovesAnEarlierOne) {
    notifier.addListener(&a);
    notifier.addListener(&b);
    notifier.addListener(&c);
    // Removing an entry before the current one shifts the rest down; a walk by plain index would
    // then pass over c.
    b.action = [&] { notifier.removeListener(&a); };
    notifier.postAndDispatch(note(KelNotification::SORT));
    EXPECT_EQ(log, (std::vector<std::string>{"a:14", "b:14", "c:14"}));
    log.clear();
    b.action = nullptr;
    notifier.postAndDispatch(note(KelNotification::SORT));
    EXPECT_EQ(log, (std::vector<std::string>{"b:14", "c:14"}));
}

TEST_F(KelNotifierTest, ListenersAddedDuringDispatch) {
    notifier.addListener(&a);
    a.action = [&] {
        notifier.addListener(&b, true);
        notifier.addListener(&c, false);
        // Makes the action run once, so the second dispatch adds nothing. It comes last because
        // the assignment destroys the running closure and its captures.
        a.action = nullptr;
    };
    notifier.postAndDispatch(note(KelNotification::LINK));
    // The appended one is reached by this dispatch; the one put in front
    // is not, and a is not called twice.
    EXPECT_EQ(log, (std::vector<std::string>{"a:5", "b:5"}));
    log.clear();
    notifier.postAndDispatch(note(KelNotification::LINK));
    EXPECT_EQ(log, (std::vector<std::string>{"c:5", "a:5", "b:5"}));
}

TEST_F(KelNotifierTest, ResetAndClearAllDuringDispatch) {
    notifier.addListener(&a);
    notifier.addListener(&b);
    a.action = [&] {
        notifier.resetQueue();
        notifier.clearAll();
    };
    notifier.postAndDispatch(note(KelNotification::RESET_EVV));
    EXPECT_EQ(log, (std::vector<std::string>{"a:20"}));
    EXPECT_EQ(notifier.getListenerCount(), 0u);
    EXPECT_TRUE(notifier.getQueue().empty());
}

TEST_F(KelNotifierTest, ListenerThatThrowsLeavesTheNotifierUsable) {
    // Model lookups throw the integer 0; one escaping an update must not
    // leave the notifier dispatching for good, dropping every later post.
    notifier.addListener(&a);
    notifier.addListener(&b);
    // The removal precedes the throw, so the count of 1 below shows that it takes effect although
    // the dispatch ended by an exception.
    a.action = [&] {
        notifier.removeListener(&b);
        throw 0;
    };
    notifier.post(note(KelNotification::DELETE));
    EXPECT_THROW(notifier.dispatch(), int);
    EXPECT_FALSE(notifier.isDispatching());
    EXPECT_TRUE(notifier.getQueue().empty());
    EXPECT_EQ(notifier.getListenerCount(), 1u);
    log.clear();
    a.action = nullptr;
    notifier.postAndDispatch(note(KelNotification::CREATE));
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
}

TEST_F(KelNotifierTest, DuplicateAndAbsentListeners) {
    // Removing an absent listener changes nothing. Adding a twice calls it twice per dispatch, and
    // one removal takes away one of the two entries: log sizes 2, then 1.
    notifier.removeListener(&a);
    notifier.addListener(&a);
    notifier.addListener(&a);
    notifier.postAndDispatch(note(KelNotification::CREATE));
    EXPECT_EQ(log.size(), 2u);
    notifier.removeListener(&a);
    log.clear();
    notifier.postAndDispatch(note(KelNotification::CREATE));
    EXPECT_EQ(log.size(), 1u);
}

TEST(KelNotificationTest, TextForm) {
    KelNotification n(KelNotification::STATE_CHANGED,
                      KelUIdent(1, KelLIdent(2, KelObjectKind::EVENT)),
                      KelUIdent(1, KelLIdent(3, KelObjectKind::PERSON)), true);
    EXPECT_EQ(streamText(n), "[id=1:event:2,pid=1:person:3,op=STATE_CHANGED,ref=true]");
    // 57 has no name, so the number itself is printed; empty identities print as 0:none:0.
    EXPECT_EQ(streamText(KelNotification(57, KelUIdent(), KelUIdent(), false)),
              "[id=0:none:0,pid=0:none:0,op=57,ref=false]");
    KelNotification none;
    EXPECT_EQ(none.getOp(), KelNotification::NONE);
    EXPECT_TRUE(none.getRef());
    const std::pair<std::int32_t, const char*> names[] = {
        {10, "STATE_CHANGED"}, {11, "RELOAD"}, {20, "RESET_EVV"}, {21, "MODIFIED_LG"}, {22, "ALL"}};
    for (const auto& [op, name] : names)
        EXPECT_STREQ(KelNotification::opName(op), name);
}

}  // namespace
