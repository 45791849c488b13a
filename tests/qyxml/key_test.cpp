/*
 * Covers exception names, the order and text form of keys, and the key server that links keys to
 * unique ids, pointers and parents. The server is reached through instance() and shared by its
 * tests, so what one test records can still be there in the next; the tests use different key
 * numbers and spaces. A throw also writes to the error stream, so the tests that provoke one hold
 * a CapturedErr meanwhile, and the table of failures reads the captured text as well as the code.
 */
#include "capturederr.h"

#include "qycore/keyserver.h"
#include "qycore/qyexcept.h"
#include "qycore/qykey.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(QyException, CodeNames) {
    const struct {
        int code;
        const char* name;
    } cases[] = {{0, "UNKNOWN"},          {1, "CYCLIC_REF"},         {10, "BAD_ID"},
                 {11, "BAD_KEY"},         {12, "BAD_DATA"},          {13, "BAD_PARAM"},
                 {100, "NO_IMPL"},        {101, "NULL_REF"},         {200, "SYSTEM_ERROR"},
                 {300, "SEMANTIC_ERROR"}, {400, "REPOSITORY_ERROR"}, {5, "UNKNOWN"},
                 {-1, "UNKNOWN"}};
    for (const auto& c : cases)
        EXPECT_EQ(QyException::getCodeName(c.code), c.name) << c.code;
}

TEST(QyException, WritesItsNameInBrackets) {
    CapturedErr err;
    *QYIO::err() << QyException(12);
    EXPECT_EQ(err.text(), "[BAD_DATA]");
}

TEST(QyKey, DefinitionAndIncrement) {
    QyKey none;
    EXPECT_FALSE(none.isDefined());
    EXPECT_TRUE(none.isNull());
    QyKey k(4, 2);
    EXPECT_TRUE(k.isDefined());
    // A key is defined by its number and space; the unique id is separate and comes from
    // generate().
    EXPECT_FALSE(k.hasUniqueId());
    // The number goes from 4 to 5 here. The postfix form below returns the key with 5 and leaves k
    // at 6, still in space 2.
    ++k;
    EXPECT_EQ(k.getNumber(), 5);
    const QyKey old = k++;
    EXPECT_EQ(old.getNumber(), 5);
    EXPECT_EQ(old.getSpace(), 0);
    EXPECT_EQ(k.getNumber(), 6);
    EXPECT_EQ(k.getSpace(), 2);
}

TEST(QyKey, ComparesDefinedKeysBySpaceAndNumberOthersByUniqueId) {
    QyKey a(7, 1), b(7, 1);
    a.generate();
    b.generate();
    EXPECT_NE(a.getUniqueId(), b.getUniqueId());
    EXPECT_EQ(a, b);  // unique ids are not compared
    EXPECT_FALSE(a < b || b < a);

    // Space 1 sorts before space 2, although the number 9 is larger than 1.
    EXPECT_LT(QyKey(9, 1), QyKey(1, 2));  // space first
    EXPECT_LT(QyKey(1, 2), QyKey(3, 2));

    // As soon as one side is undefined, the unique ids decide both equality and order.
    QyKey undefined;
    undefined.generate();
    QyKey defined(3);
    defined.generate();
    EXPECT_NE(undefined, defined);
    // Compares the two orders with each other, so the test does not assume which id is larger.
    EXPECT_EQ(undefined < defined, undefined.getUniqueId() < defined.getUniqueId());
    // Neither key has generated an id, so both compare with the same initial one.
    EXPECT_EQ(QyKey(), QyKey());
}

TEST(QyKey, TextForms) {
    QyKey k(42, 7);
    EXPECT_EQ(k.toString(true), "7:42");
    EXPECT_EQ(k.toString(false), "42");
    // The full form adds the unique id in brackets, 0 while none has been generated.
    EXPECT_EQ(k.toFullString(), "7:42(0)");
}

TEST(QyKey, ReadsFromText) {
    // Every row starts from number 1 in space 8, which shows what reading leaves alone. Without a
    // colon the space becomes 0. With one, a side that cannot be read keeps its old value: "x:9"
    // sets the number to 9 and stays in space 8. A number too large for an int counts as
    // unreadable, so 99999999999 leaves 1.
    const struct {
        const char* text;
        int number, space;
    } cases[] = {
        {"7:42", 42, 7}, {"42", 42, 0}, {"  -3:+5 rest", 5, -3}, {"abc", 1, 0},
        {"x:9", 9, 8},   {"8:x", 1, 8}, {"12abc", 12, 0},        {"99999999999", 1, 0},
    };
    for (const auto& c : cases) {
        QyKey k(1, 8);
        std::istringstream in(c.text);
        in >> k;
        EXPECT_EQ(k.getNumber(), c.number) << c.text;
        EXPECT_EQ(k.getSpace(), c.space) << c.text;
    }
    QyKey back;
    std::istringstream in(QyKey(42, 7).toString(true));
    in >> back;
    EXPECT_EQ(back, QyKey(42, 7));
}

TEST(QyKeyServer, UniqueIdsAndTheirKeys) {
    QyKeyServer& server = QyKeyServer::instance();
    const int first = server.GenerateUniqueId(QyKey());
    // The ids are consecutive even though both keys are undefined, so each call has to hand out a
    // new one.
    const int second = server.GenerateUniqueId(QyKey());
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);

    CapturedErr err;
    // An undefined key gets an id but is not recorded.
    try {
        server.getKeyOfId(second);
        FAIL() << "no throw";
    } catch (const QyException& e) {
        EXPECT_EQ(e.getCode(), QyException::BAD_ID);
    }

    QyKey k(1234, 55);
    // generate() also records the key at the server, which is why both lookups below succeed
    // without another call.
    k.generate();
    EXPECT_EQ(server.getIdOfKey(k), k.getUniqueId());
    EXPECT_EQ(server.getKeyOfId(k.getUniqueId()), k);
    try {
        // This number has never been generated, and a lookup must not create an entry for it.
        server.getIdOfKey(QyKey(1235, 55));
        FAIL() << "no throw";
    } catch (const QyException& e) {
        EXPECT_EQ(e.getCode(), QyException::BAD_KEY);
    }
}

TEST(QyKeyServer, PointersAndParents) {
    QyKeyServer& server = QyKeyServer::instance();
    // The address alone matters here; the value of the object plays no part.
    int object = 0;
    server.keyForPointer(QyKey(5, 6), &object);
    EXPECT_EQ(server.getKeyOfPointer(&object), QyKey(5, 6));
    server.setParentKey(QyKey(5, 6), QyKey(1, 6));
    EXPECT_EQ(server.getParentKey(QyKey(5, 6)), QyKey(1, 6));

    const struct {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so each call has to
        // fetch the server itself.
        void (*call)();
        int code;
        // Null means that the row checks the code alone and not the wording.
        const char* message;
    } failures[] = {
        {"null pointer", [] { QyKeyServer::instance().keyForPointer(QyKey(1), nullptr); }, 101,
         "Pointer is null."},
        {"unknown pointer",
         [] {
             // Being static, x cannot share its address with a local variable that was recorded
             // earlier.
             static int x;
             QyKeyServer::instance().getKeyOfPointer(&x);
         },
         101, nullptr},
        {"undefined child", [] { QyKeyServer::instance().setParentKey(QyKey(), QyKey(1)); }, 11,
         "Key is undefined."},
        {"undefined parent", [] { QyKeyServer::instance().setParentKey(QyKey(1), QyKey()); }, 11,
         "Key is undefined."},
        {"undefined key", [] { QyKeyServer::instance().getParentKey(QyKey()); }, 11,
         "Key is undefined."},
        {"no parent", [] { QyKeyServer::instance().getParentKey(QyKey(777, 3)); }, 11,
         "No parent for key."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // A new capture for each row keeps the text of one failure out of the search for the next.
        CapturedErr err;
        try {
            f.call();
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "no throw";
        } catch (const QyException& e) {
            EXPECT_EQ(e.getCode(), f.code);
        }
        const std::string text = err.text();
        // For code 11 this is "[THROW] [BAD_KEY]".
        const std::string throwLine = "[THROW] [" + QyException::getCodeName(f.code) + "]";
        EXPECT_NE(text.find(throwLine), std::string::npos) << text;
        if (f.message) {
            const auto at = text.find(f.message);
            ASSERT_NE(at, std::string::npos) << text;
            // The message has to be written before the throw line, so swapping the two outputs
            // breaks this check.
            EXPECT_LT(at, text.find(throwLine));
        }
    }
}

}  // namespace
