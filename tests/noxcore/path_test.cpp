/*
 * Checks how paths and URLs are split into components, changed and written back as text. Most
 * tests are tables of inputs with the expected parts, flags and text, run through one loop. The
 * parts() helper turns a path or URL into a plain list for comparison, and make() builds a path
 * without going through the parser. Rules fixed by the parsing tables, such as the leading "." of
 * a relative path, carry over to the later tests on resolving, rebasing and URLs.
 */
#include "capture.h"
#include "noxcore/noxpath.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using Parts = std::vector<std::string>;

Parts parts(const NoxPath& p) {
    Parts out;
    for (unsigned i = 0; i < p.size(); ++i)
        out.push_back(p.getComponent(i));
    return out;
}

// Appends the components one by one, so a case starts from exactly the list it names and the
// parser adds no "." of its own.
NoxPath make(const Parts& components, char sep = '/') {
    NoxPath p("", sep);
    for (const auto& c : components)
        p.append(c);
    return p;
}

// A sep of 0 names no separator. The written text is what toString() must give, which may differ
// from the input: "x" comes back as "./x".
struct ParseCase {
    const char* text;
    char sep;
    Parts components;
    bool absolute;
    bool null;
    const char* written;
};

// Without an explicit separator a relative text gets a leading "." unless it starts with "." or
// with ".." and more, so "../data" stays but ".." alone becomes "./..". A drive such as "C:" makes
// a path absolute. Doubled and trailing separators vanish. "/" has no components and yet is not
// null, unlike the empty text.
TEST(NoxPathTest, ParsesAndWritesTexts) {
    const ParseCase cases[] = {
        {"/data/x", 0, {"data", "x"}, true, false, "/data/x"},
        {"data/x", 0, {".", "data", "x"}, false, false, "./data/x"},
        {"./data", 0, {".", "data"}, false, false, "./data"},
        {"../data", 0, {"..", "data"}, false, false, "../data"},
        {".", 0, {"."}, false, false, "."},
        {"..", 0, {".", ".."}, false, false, "./.."},
        {"x", 0, {".", "x"}, false, false, "./x"},
        {"/", 0, {}, false, false, "/"},
        {"", 0, {}, false, true, ""},
        {"C:/x", 0, {"C:", "x"}, true, false, "C:/x"},
        {"//a//b/", 0, {"a", "b"}, true, false, "/a/b"},
        // An explicit separator never adds the ".".
        {"a/b", '/', {"a", "b"}, true, false, "/a/b"},
        {"C:\\data\\x", '\\', {"C:", "data", "x"}, true, false, "C:\\data\\x"},
        {"\\data\\x", '\\', {"data", "x"}, true, false, "\\data\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const NoxPath p(c.text, c.sep);
        EXPECT_EQ(parts(p), c.components);
        EXPECT_EQ(p.isAbsolute(), c.absolute);
        EXPECT_EQ(p.isNull(), c.null);
        EXPECT_EQ(p.toString(), c.written);
    }
}

TEST(NoxPathTest, WritesWithAnotherSeparatorWithoutChangingItsOwn) {
    const NoxPath p("/a/b");
    EXPECT_EQ(p.toString('\\'), "\\a\\b");
    EXPECT_EQ(p.getSeparator(), '/');
    std::ostringstream os;
    os << p;
    EXPECT_EQ(os.str(), "/a/b");
}

// The extension follows the last dot of the last component, and a query is left out:
// "/img.php?id=1.2" gives "php", not "2". A dot in a folder name does not count.
TEST(NoxPathTest, Extensions) {
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"/photo.tar.gz", "gz"}, {"/img.php?id=1.2", "php"},
        {"/README", ""},         {"/a.b/README", ""},
        {"/x?y.z", ""},          {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoxPath(c.path).getExtension(), c.ext) << c.path;

    NoxPath p("/dir/photo.tar.gz");
    p.replaceExtension("bz2");
    EXPECT_EQ(p.toString(), "/dir/photo.tar.bz2");
    // With no dot there is nothing to replace, so the path stays as it is instead of gaining an
    // extension.
    NoxPath noDot("/dir/README");
    noDot.replaceExtension("txt");
    EXPECT_EQ(noDot.toString(), "/dir/README");
}

// Both positions are counted from 0 and the last one is included. An end of -1 means the last
// component, and an end beyond it is cut back. The parent of a single component is the path
// itself, and an index out of range reads as an empty text.
TEST(NoxPathTest, SubPathsAndParents) {
    const NoxPath p("/a/b/c");
    EXPECT_EQ(parts(p.getSubPath(1, 1)), (Parts{"b"}));
    EXPECT_EQ(parts(p.getSubPath(0, -1)), (Parts{"a", "b", "c"}));
    EXPECT_EQ(parts(p.getSubPath(2, 9)), (Parts{"c"}));
    EXPECT_EQ(parts(p.getParent()), (Parts{"a", "b"}));
    EXPECT_EQ(NoxPath("/x").getParent().toString(), "/x");
    EXPECT_EQ(p.getLastComponent(), "c");
    EXPECT_EQ(p.getComponent(7), "");
    EXPECT_EQ(NoxPath().getLastComponent(), "");

    ErrCapture err;
    // A start after the end gives a null path and a message. So does the whole range of "/", which
    // has no components to take.
    EXPECT_TRUE(p.getSubPath(2, 1).isNull());
    EXPECT_TRUE(err.contains("Bad param: pos0=2,pos1=1"));
    EXPECT_TRUE(NoxPath("/").getSubPath(0, -1).isNull());
    EXPECT_TRUE(err.contains("Bad param: pos0=0,pos1=-1"));
}

// Only "." entries after the first place are dropped. A ".." stays even behind a name it could
// cancel; taking it out is left to resolve().
TEST(NoxPathTest, NormalizeKeepsTheFirstComponentAndDotDot) {
    NoxPath p(make({".", "a", ".", "..", ".", "b"}));
    p.normalize();
    EXPECT_EQ(parts(p), (Parts{".", "a", "..", "b"}));
}

// In the last table row the first two ".." cancel "b" and "a", the third removes "y" from the
// base, and {"x", "c"} remains. Climbing further than the base reaches is no error: three ".." on
// {"a"} just leave {"x"}.
TEST(NoxPathTest, Resolve) {
    const struct {
        Parts path, base, result;
    } cases[] = {
        {{"..", "..", "x"}, {"C:", "a", "b", "c"}, {"C:", "a", "x"}},
        {{".", ".", "x"}, {"C:", "a"}, {"C:", "a", "x"}},
        {{"..", "..", "..", "x"}, {"a"}, {"x"}},
        // A ".." first cancels what this path added, then climbs the base.
        {{".", "a", "..", "b"}, {"x", "y"}, {"x", "y", "b"}},
        {{".", "a", "b", "..", "..", "..", "c"}, {"x", "y"}, {"x", "c"}},
    };
    for (const auto& c : cases) {
        NoxPath p = make(c.path);
        p.resolve(make(c.base));
        EXPECT_EQ(parts(p), c.result);
    }
    NoxPath rel("./a/../b");
    // The result tells whether the path was relative and has been joined to the base; an absolute
    // one is left alone and gives false.
    EXPECT_TRUE(rel.makeAbsolute(NoxPath("/x/y")));
    EXPECT_EQ(rel.toString(), "/x/y/b");
    NoxPath abs("/q");
    EXPECT_FALSE(abs.makeAbsolute(NoxPath("/x/y")));
    EXPECT_EQ(abs.toString(), "/q");
}

// On a match the rest comes back as a relative path with its leading ".". A prefix longer than the
// path does not match.
TEST(NoxPathTest, PrefixAndRebase) {
    NoxPath rest;
    EXPECT_TRUE(NoxPath("/a/b").isPrefixOf(NoxPath("/a/b/c/d"), rest));
    EXPECT_EQ(rest.toString(), "./c/d");
    EXPECT_FALSE(NoxPath("/a/b").isPrefixOf(NoxPath("/a/c/d"), rest));
    EXPECT_FALSE(NoxPath("/a/b/c").isPrefixOf(NoxPath("/a/b"), rest));

    // A file under the new folder becomes relative to it; one outside keeps
    // its place as an absolute path.
    NoxPath inside("./b/pics/x.jpg");
    // The path is first placed under the old folder, giving "/a/b/pics/x.jpg", and then cut by the
    // new one, "/a/b", which leaves "./pics/x.jpg".
    inside.rebase(NoxPath("/a"), NoxPath("/a/b"));
    EXPECT_EQ(inside.toString(), "./pics/x.jpg");
    NoxPath outside("./pics/x.jpg");
    outside.rebase(NoxPath("/old"), NoxPath("/new"));
    EXPECT_EQ(outside.toString(), "/old/pics/x.jpg");
    NoxPath absolute("/z");
    absolute.rebase(NoxPath("/old"), NoxPath("/new"));
    EXPECT_EQ(absolute.toString(), "/z");
}

TEST(NoxPathTest, ConcatenationAndOrder) {
    // Joining drops the leading "." of the right side but does not resolve its "..".
    const NoxPath sum = NoxPath("/a") + NoxPath("./b/../c");
    EXPECT_EQ(parts(sum), (Parts{"a", "b", "..", "c"}));
    EXPECT_TRUE((NoxPath() + NoxPath()).isNull());
    EXPECT_FALSE((NoxPath() + NoxPath("/x")).isNull());
    EXPECT_TRUE(NoxPath("/a/b") < NoxPath("/a/c"));
    EXPECT_TRUE(NoxPath("/a") < NoxPath("/a/b"));
    // With an explicit separator both texts parse to the same absolute path, so neither is less
    // than the other.
    EXPECT_FALSE(NoxPath("/a", '/') < NoxPath("a", '/'));
}

// Quotes let a token hold a blank. Each read replaces the former content of p, and a bare word
// becomes an absolute path, as with an explicit separator in the parsing table.
TEST(NoxPathTest, ReadsOneTokenAndNormalises) {
    std::istringstream in("\"/my dir/./x\" next");
    NoxPath p;
    in >> p;
    EXPECT_EQ(parts(p), (Parts{"my dir", "x"}));
    in >> p;
    EXPECT_EQ(parts(p), (Parts{"next"}));
    EXPECT_TRUE(p.isAbsolute());
}

// Blanks become %20, and with a backslash as separator the URL still uses slashes. A relative path
// and a URL of another scheme come back unchanged.
TEST(NoxPathTest, FileUrls) {
    EXPECT_EQ(toFileUrl("/data/x.jpg"), "file:///data/x.jpg");
    EXPECT_EQ(fromFileUrl("file:///data/x.jpg"), "/data/x.jpg");
    EXPECT_EQ(toFileUrl("/My Pictures/a b.jpg"), "file:///My%20Pictures/a%20b.jpg");
    EXPECT_EQ(fromFileUrl("file:///My%20Pictures/a%20b.jpg"), "/My Pictures/a b.jpg");
    EXPECT_EQ(toFileUrl("C:\\My Pictures\\a.jpg", '\\'), "file:///C:/My%20Pictures/a.jpg");
    EXPECT_EQ(fromFileUrl("file:///C:/My%20Pictures/a.jpg", '\\'), "C:\\My Pictures\\a.jpg");
    EXPECT_EQ(toFileUrl("pics/a.jpg"), "pics/a.jpg");
    EXPECT_EQ(fromFileUrl("http://h/a.jpg"), "http://h/a.jpg");
}

// A "%" in a name must itself be written as %25. Otherwise a file really called "Scan%201.jpg"
// would be read back as "Scan 1.jpg". Bytes outside ASCII are written as they are.
TEST(NoxPathTest, FileUrlsRoundTripEveryName) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/u/Scan%201.jpg", "file:///home/u/Scan%25201.jpg"},
        {"/home/u/100%.txt", "file:///home/u/100%25.txt"},
        {"/home/u/%", "file:///home/u/%25"},
        {"/home/u/a b%2.txt", "file:///home/u/a%20b%252.txt"},
        {"/home/u/plain.jpg", "file:///home/u/plain.jpg"},
        {"/home/u/\xC3\x89t\xC3\xA9 1.jpg", "file:///home/u/\xC3\x89t\xC3\xA9%201.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toFileUrl(c.path), c.url);
        EXPECT_EQ(fromFileUrl(toFileUrl(c.path)), c.path);
    }
    // Other escapes of other writers read as their characters; a "%" that
    // starts no escape stays.
    EXPECT_EQ(fromFileUrl("file:///home/u/a%23b%C3%A9.jpg"), "/home/u/a#b\xC3\xA9.jpg");
    EXPECT_EQ(fromFileUrl("file:///home/u/50%.jpg"), "/home/u/50%.jpg");
    EXPECT_EQ(fromFileUrl("file:///home/u/a%2.jpg"), "/home/u/a%2.jpg");
    EXPECT_EQ(fromFileUrl("file:///home/u/a%zz.jpg"), "/home/u/a%zz.jpg");
    // No file name holds a NUL byte; decoding one would cut the path short.
    EXPECT_EQ(fromFileUrl("file:///home/u/a%00b.jpg"), "/home/u/a%00b.jpg");
    EXPECT_EQ(toNativePath("conf\\pref.ini"), "conf/pref.ini");
    EXPECT_TRUE(isDotRelative("./a"));
    EXPECT_FALSE(isDotRelative(""));
    // The cut is at the first "?", so a second one goes with it.
    EXPECT_EQ(removeQuery("a.php?x=1?y"), "a.php");
    EXPECT_EQ(removeQuery("a.php"), "a.php");
}

// The one decoder of URL escapes: file URLs keep an encoded NUL, download
// names ask for it to be decoded so that they can refuse it.
TEST(NoxPathTest, PercentDecodeReadsEscapesAndLeavesBrokenOnes) {
    const struct {
        const char* text;
        const char* kept;     // decodeNul false
        // A std::string with an explicit length, since a plain C string would end at the NUL in
        // "a\0b" and hide the last letter.
        std::string decoded;  // decodeNul true
    } cases[] = {
        {"my%20tree.ged", "my tree.ged", "my tree.ged"},
        {"a%2Fb%2fc", "a/b/c", "a/b/c"},
        {"%C3%A9t%C3%a9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"%41", "A", "A"},
        {"%25", "%", "%"},
        {"%2525", "%25", "%25"},
        {"%", "%", "%"},
        {"100%", "100%", "100%"},
        {"a%2", "a%2", "a%2"},
        {"a%zz", "a%zz", "a%zz"},
        {"a%4g", "a%4g", "a%4g"},
        {"a%g4", "a%g4", "a%g4"},
        {"%%41", "%A", "%A"},
        {"a%00b", "a%00b", std::string("a\0b", 3)},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecode(c.text), c.kept) << c.text;
        EXPECT_EQ(percentDecode(c.text, true), c.decoded) << c.text;
    }
}

// The port is not split off: it stays in the host text and getPort() gives -1. A URL without a
// scheme counts as a file and is written with an empty one, as ":///data/x.jpg". A host alone gets
// a closing slash but is not absolute, and a host that starts with a dot is read as empty.
TEST(NoxUrlTest, Parses) {
    const struct {
        const char* text;
        const char* scheme;
        const char* host;
        Parts path;
        bool absolute;
        const char* written;
        bool file;
    } cases[] = {
        {"http://example.org:8080/a/b",
         "http",
         "example.org:8080",
         {"a", "b"},
         true,
         "http://example.org:8080/a/b",
         false},
        {"file:///data/x.jpg", "file", "", {"data", "x.jpg"}, true, "file:///data/x.jpg", true},
        {"./x/y", "", "", {".", "x", "y"}, false, ":///./x/y", true},
        {"/data/x.jpg", "", "", {"data", "x.jpg"}, true, ":///data/x.jpg", true},
        {"http://host", "http", "host", {}, false, "http://host/", false},
        {"ftp://.hidden/a", "ftp", "", {"a"}, true, "ftp:///a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const NoxUrl u(c.text);
        EXPECT_EQ(u.getScheme(), c.scheme);
        EXPECT_EQ(u.getHost(), c.host);
        EXPECT_EQ(u.getPort(), -1);
        EXPECT_EQ(parts(u), c.path);
        EXPECT_EQ(u.isAbsolute(), c.absolute);
        EXPECT_EQ(u.toString(), c.written);
        EXPECT_EQ(u.isFile(), c.file);
    }
}

TEST(NoxUrlTest, ParentResolveAndRebase) {
    const NoxUrl u("http://h/a/b/c.html");
    // With true, the text leaves out the last component, which here equals the text of the parent.
    EXPECT_EQ(u.toString(true), "http://h/a/b");
    EXPECT_EQ(u.getParentUrl().toString(), "http://h/a/b");

    // A relative URL takes scheme and folder from the base, and "pics/.." cancels itself on the
    // way. One with its own scheme ignores the base.
    NoxUrl rel("./pics/../img/x.jpg");
    rel.resolve("file:///data/db");
    EXPECT_EQ(rel.toString(), "file:///data/db/img/x.jpg");
    NoxUrl abs("http://h/x");
    abs.resolve("file:///data");
    EXPECT_EQ(abs.toString(), "http://h/x");

    // True means the URL was relative and has been handled, even when it stays relative as
    // "./x.jpg" does below "/a/b". If it is not under the new base, or that base is on another
    // scheme, it becomes a full URL on the old one.
    NoxUrl moved("./pics/x.jpg");
    EXPECT_TRUE(moved.rebase(NoxUrl("file:///old"), NoxUrl("file:///new")));
    EXPECT_EQ(moved.toString(), "file:///old/pics/x.jpg");
    NoxUrl under("./b/x.jpg");
    EXPECT_TRUE(under.rebase(NoxUrl("file:///a"), NoxUrl("file:///a/b")));
    EXPECT_EQ(under.toString(), ":///./x.jpg");
    NoxUrl remote("./x.jpg");
    EXPECT_TRUE(remote.rebase(NoxUrl("http://h/db"), NoxUrl("file:///local")));
    EXPECT_EQ(remote.toString(), "http://h/db/x.jpg");
    NoxUrl fixed("file:///a.jpg");
    EXPECT_FALSE(fixed.rebase(NoxUrl("file:///old"), NoxUrl("file:///new")));
}

}  // namespace
