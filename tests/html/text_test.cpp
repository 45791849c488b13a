// The text forms of the page writers: markup escaping, percent-encoding,
// JavaScript strings and the URLs that may become links.
#include <gtest/gtest.h>

#include "kel/html/htmlesc.h"

namespace {

// The second argument of htmlEscape selects attribute mode; without it, double quotes pass through
// unchanged, which is enough for text between tags.
TEST(HtmlEscape, MarkupCharactersBecomeReferencesQuotesOnlyInAttributes) {
    EXPECT_EQ(htmlEscape(std::string_view("a & b <c> \"d\"")), "a &amp; b &lt;c&gt; \"d\"");
    EXPECT_EQ(htmlEscape(std::string_view("a & \"d\""), true), "a &amp; &quot;d&quot;");
    // Wide input comes out as UTF-8, so U+00E9 turns into the two bytes C3 A9 while the ampersand
    // still becomes a reference.
    EXPECT_EQ(htmlEscape(std::wstring(L"Gr\u00e9gorien & \u00df <\u4e2d>")),
              "Gr\xc3\xa9gorien &amp; \xc3\x9f &lt;\xe4\xb8\xad&gt;");
    EXPECT_EQ(htmlEscape(std::string_view("plain text")), "plain text");
}

TEST(HtmlEscape, CharactersThatXmlCannotCarryBecomeReplacementCharacters) {
    const std::string fffd = "\xef\xbf\xbd";
    // The literal is split because a hex escape takes every hex digit after it: joined up, \x01
    // and b would be the single character 0x1B.
    EXPECT_EQ(htmlEscape(std::wstring(L"a\x01"
                                      L"b\x1f"
                                      L"c")),
              "a" + fffd + "b" + fffd + "c");
    // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows,
    // so they must survive.
    EXPECT_EQ(htmlEscape(std::wstring(L"\t\n\r")), "\t\n\r");
    EXPECT_EQ(htmlEscape(std::wstring(1, wchar_t(0xFFFE))), fffd);
    EXPECT_EQ(htmlEscape(std::wstring(1, wchar_t(0xD800))), fffd);
    // Broken UTF-8 in a narrow text.
    EXPECT_EQ(htmlEscape(std::string_view("x\xff")), "x" + fffd);
    EXPECT_EQ(htmlEscape(std::string_view("\x02")), fffd);
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(percentEncode("Sainte Marie"), "Sainte%20Marie");
    // The percent sign is encoded too, as %25, so decoding gives back the original text: $2%
    // becomes %24, 2, %25.
    EXPECT_EQ(percentEncode("a&b#c?d=e/f$2%"), "a%26b%23c%3Fd%3De%2Ff%242%25");
    EXPECT_EQ(percentEncode("AZaz09-._~"), "AZaz09-._~");
    // Encoding works on UTF-8 bytes, so one accented letter gives two escapes, with upper-case hex
    // digits.
    EXPECT_EQ(percentEncode("\xc3\x8e"
                            "le"),
              "%C3%8Ele");
}

TEST(JsStringEscape, OnlySafeCharactersStayLiteral) {
    EXPECT_EQ(jsStringEscape("project.xml"), "project.xml");
    EXPECT_EQ(jsStringEscape("Jul 14 1789 00:00:00 GMT"), "Jul 14 1789 00:00:00 GMT");
    EXPECT_EQ(jsStringEscape("a\"b'c\\d"), "a\\u0022b\\u0027c\\u005Cd");
    // The slash stays literal. Escaping the angle brackets and hyphens is enough to keep a closing
    // script tag or a comment mark out of the result.
    EXPECT_EQ(jsStringEscape("</script>--"), "\\u003C/script\\u003E\\u002D\\u002D");
    EXPECT_EQ(jsStringEscape("x\ny"), "x\\u000Ay");
    // U+2028 is a line separator, which JavaScript has treated as a line end inside string
    // literals.
    EXPECT_EQ(jsStringEscape("\xe2\x80\xa8"), "\\u2028");
    // Characters above U+FFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
    // ten bits give D83D and lower ten DE00.
    EXPECT_EQ(jsStringEscape("\xf0\x9f\x98\x80"), "\\uD83D\\uDE00");
}

TEST(LinkableUrl, RelativeUrlsAndAllowedSchemesOnly) {
    // A colon marks a scheme only before any slash or question mark, so pictures/a:b.png is
    // relative. Schemes match in any case, and a leading space or an inner tab must not hide one,
    // since browsers drop such characters. A drive letter counts as an unknown scheme.
    const struct {
        const char* url;
        bool linkable;
    } cases[] = {
        {"http://example.org/a.jpg", true},
        {"HTTPS://example.org/", true},
        {"ftp://host/file", true},
        {"file:///data/x.jpg", true},
        {"mailto:someone@example.org", true},
        {"./pictures/a.png", true},
        {"pictures/a:b.png", true},
        {"a.png?x=y:z", true},
        {"", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html;base64,PHNjcmlwdD4=", false},
        {"vbscript:x", false},
        {" javascript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {":nothing", false},
        {"C:\\pictures\\a.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLinkableUrl(c.url), c.linkable) << c.url;
}

// Only markup counts: a page that merely mentions a script in its text
// (escaped, as every model text is) has none.
TEST(ScriptElement, OnlyAScriptTagOutsideCommentsCounts) {
    // The tag name must end after "script", by a space, line break, slash, bracket or the end of
    // the text, which rules out "scripture". A comment that is never closed hides the rest of the
    // markup.
    const struct {
        const char* markup;
        bool script;
    } cases[] = {
        {"<head><script src=\"timeline-api.js\"></script></head>", true},
        {"<SCRIPT>", true},
        {"<Script\ntype=\"text/javascript\">", true},
        {"<script/>", true},
        {"<p><script", true},
        {"<!-- old --><script>", true},
        {"<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>", false},
        {"<scripture>Psalms</scripture>", false},
        {"<!-- <script src=\"old.js\"> -->", false},
        {"<!-- <script> never closed", false},
        {"</script>", false},
        {"<scrip", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlHasScriptElement(c.markup), c.script) << c.markup;
    // The note of an object, as its page writes it.
    EXPECT_FALSE(htmlHasScriptElement(htmlEscape(std::string_view("<script>alert(1)</script>"))));
}

}  // namespace
