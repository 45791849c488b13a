/*
 * Checks the conversions between UTF-8, wide and UTF-16 text, then the scanning of single words
 * out of UTF-8. The rows of kRoundTrips hold the same text in three encodings and are used twice:
 * for conversion in each direction and as the reference for appendUtf8. Malformed and
 * unrepresentable input has to come out as U+FFFD instead of stopping the conversion. The wide
 * texts hold characters above U+FFFF in one wchar_t, so the expectations need a 32-bit wchar_t.
 */
#include "qycore/qyxml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The three members must spell the same code points, as each serves both as an input and as the
// expected result of the others.
struct RoundTrip {
    const char* utf8;
    std::wstring wide;
    // Characters above U+FFFF take two units here. For U+1D11E, subtracting 0x10000 leaves 0xD11E;
    // its upper bits 0x34 give D834 and its lower ten bits 0x11E give DD1E.
    std::u16string utf16;
};

// The texts are spelled out in code points, so the test does not depend on
// how the compiler or the locale reads the source.
const RoundTrip kRoundTrips[] = {
    {"", L"", u""},
    {"plain ASCII", L"plain ASCII", u"plain ASCII"},
    {"Gr\xC3\xA9gorien", L"Gr\u00E9gorien", u"Gr\u00E9gorien"},
    {"F\xC3\xA9vrier", L"F\u00E9vrier", u"F\u00E9vrier"},
    {"\xC3\x9F", L"\u00DF", u"\u00DF"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", L"\u65E5\u672C\u8A9E", u"\u65E5\u672C\u8A9E"},
    {"clef \xF0\x9D\x84\x9E!", L"clef \U0001D11E!", u"clef \xD834\xDD1E!"},
    {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", L"\uFFFF\U0010FFFF", u"\uFFFF\xDBFF\xDFFF"},
};

TEST(QyXmlConversion, RoundTripsBetweenUtf8WideAndUtf16) {
    QyXml::terminate();  // the conversions do not need the XML library
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(QyXml::toWideString(c.utf8), c.wide);
        EXPECT_EQ(QyXml::toNarrowString(c.wide), c.utf8);
        EXPECT_EQ(QyXml::toXmlText(std::string_view(c.utf8)), c.utf16);
        EXPECT_EQ(QyXml::toXmlText(std::wstring_view(c.wide)), c.utf16);
        EXPECT_EQ(QyXml::fromXmlText(c.utf16.c_str()), c.utf8);
        EXPECT_EQ(QyXml::fromXmlTextW(c.utf16.c_str()), c.wide);

        std::wstring w;
        // This form fills the caller's string and also returns the text, so the result can be used
        // directly.
        EXPECT_EQ(QyXml::utf8ToWide(c.utf8, w), c.wide);
        std::string n;
        EXPECT_EQ(QyXml::wideToUtf8(c.wide.c_str(), n), c.utf8);

        // The temporary QyXmlString lives until the end of the full expression, so its XML form
        // can still be read while QyLocalString converts it.
        EXPECT_EQ(QyLocalString(QyXmlString(c.utf8).xmlForm()).str(), c.utf8);
        EXPECT_EQ(QyLocalString(QyXmlString(c.wide).xmlForm()).str(), c.utf8);
    }
}

TEST(QyXmlConversion, LongTextsAreNotCut) {
    std::string utf8;
    std::wstring wide;
    for (int i = 0; i < 10000; ++i) {
        // Each é takes two bytes, so 20000 bytes become 10000 wide characters; a fixed buffer or a
        // mix-up of bytes and characters would show in the size.
        utf8 += "\xC3\xA9";
        wide += L'\u00E9';
    }
    std::wstring w;
    EXPECT_EQ(QyXml::utf8ToWide(utf8.c_str(), w).size(), 10000u);
    EXPECT_EQ(w, wide);
    std::string n;
    EXPECT_EQ(QyXml::wideToUtf8(wide.c_str(), n), utf8);
}

// Both texts are string objects and not pointers, so that they can carry a zero in the middle.
struct Malformed {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

// A cut sequence that began correctly becomes one U+FFFD, so E6 97 before z gives one. A byte that
// cannot continue what came before starts afresh: 80 may not follow E0, so E0 80 AF gives three.
// The literal with FF is split because the hex escape would otherwise swallow the b.
const Malformed kMalformed[] = {
    {"truncated", "a\xC3", L"a\uFFFD"},
    {"stray continuation", "a\x80z", L"a\uFFFDz"},
    {"invalid byte",
     "a\xFF"
     "b",
     L"a\uFFFDb"},
    {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"cut before ASCII", "\xE6\x97z", L"\uFFFDz"},
    {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
};

TEST(QyXmlConversion, MalformedUtf8BecomesReplacementCharacters) {
    for (const auto& c : kMalformed) {
        SCOPED_TRACE(c.name);
        // The view passes the length along, so the row with the embedded zero is not cut at its
        // first byte.
        EXPECT_EQ(QyXml::utf8ToWide(std::string_view(c.utf8)), c.wide);
        EXPECT_EQ(QyXml::fromXmlTextW(QyXml::toXmlText(std::string_view(c.utf8))), c.wide);
    }
}

TEST(QyXmlConversion, UnrepresentableCharactersBecomeReplacementCharacters) {
    // D800 is half of a surrogate pair and 0x110000 lies above the last code point, so neither can
    // be encoded.
    const std::wstring wide = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                               L'b'};
    // EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(QyXml::wideToUtf8(std::wstring_view(wide)),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(QyXml::toXmlText(std::wstring_view(wide)), u"a\uFFFD\uFFFDb");

    // One low half stands without a high half before it, and one high half is the last unit, where
    // the decoder must not look for a partner behind the end.
    const std::u16string lone = {u'x', 0xDC00, u'y', 0xD800};
    EXPECT_EQ(QyXml::fromXmlText(lone.c_str()), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(QyXml::fromXmlTextW(lone.c_str()), L"x\uFFFDy\uFFFD");
}

// Texts gathered in one buffer come out as each converted on its own.
TEST(QyXmlConversion, AppendUtf8AddsToWhatIsThere) {
    const std::wstring unrepresentable = {static_cast<wchar_t>(0xDFFF), L'z',
                                          static_cast<wchar_t>(0x7FFFFFFF)};
    std::string all = "head:";
    std::string expected = "head:";
    for (const auto& c : kRoundTrips) {
        QyXml::appendUtf8(all, c.wide);
        expected += c.utf8;
    }
    QyXml::appendUtf8(all, unrepresentable);
    expected += "\xEF\xBF\xBDz\xEF\xBF\xBD";
    EXPECT_EQ(all, expected);
    // Appending to an empty string has to match the one-shot conversion row by row.
    for (const auto& c : kRoundTrips) {
        std::string one;
        QyXml::appendUtf8(one, c.wide);
        EXPECT_EQ(one, QyXml::wideToUtf8(std::wstring_view(c.wide))) << c.utf8;
    }
}

TEST(QyXmlConversion, NullTextsGiveEmptyOrLeaveTheOutputAlone) {
    EXPECT_STREQ(QyLocalString(nullptr).localForm(), "");
    // The cast picks the pointer overload, since a bare nullptr does not name a character type.
    EXPECT_EQ(QyXml::fromXmlText(static_cast<const XMLCh*>(nullptr)), "");
    EXPECT_EQ(QyXmlString(static_cast<const char*>(nullptr)).xmlForm()[0], 0);
    std::wstring w = L"kept";
    // The forms with an output string leave it untouched on null, unlike the value forms above,
    // which give an empty text.
    EXPECT_EQ(QyXml::utf8ToWide(nullptr, w), L"kept");
    std::string n = "kept";
    EXPECT_EQ(QyXml::wideToUtf8(nullptr, n), "kept");
}

TEST(QyXmlScanWord, ReadsOneWordAndReturnsThePositionBehindIt) {
    const char* text = "abc def";
    std::string word;
    // The third argument is an offset into the text, while the result is a pointer: 3 letters from
    // offset 0 end at text + 3.
    EXPECT_EQ(scanWord(text, word, 0), text + 3);
    EXPECT_EQ(word, "abc");
    EXPECT_EQ(scanWord(text, word, 4), text + 7);
    EXPECT_EQ(word, "def");
    // Blanks before the word are skipped and counted.
    EXPECT_EQ(scanWord(text, word, 3), text + 7);
    EXPECT_EQ(word, "def");

    word = "old";
    EXPECT_EQ(scanWord(nullptr, word, 0), nullptr);
    EXPECT_EQ(word, "old");
    EXPECT_EQ(scanWord(text, word, -1), nullptr);

    const char* blanks = "   ";
    // With blanks alone the word is emptied and the start comes back, so the position does not
    // advance.
    EXPECT_EQ(scanWord(blanks, word, 0), blanks);
    EXPECT_EQ(word, "");
}

TEST(QyXmlScanWord, LongWordsComeInPiecesOf256Bytes) {
    const std::string text(300, 'x');
    std::string word;
    // A caller reads a long word by passing the returned pointer in again: 300 bytes come as 256
    // and then 44.
    const char* next = scanWord(text.c_str(), word, 0);
    EXPECT_EQ(next, text.c_str() + 256);
    EXPECT_EQ(word, std::string(256, 'x'));
    EXPECT_EQ(scanWord(next, word, 0), text.c_str() + 300);
    EXPECT_EQ(word, std::string(44, 'x'));

    // A cut never splits a UTF-8 character.
    const std::string accented = std::string(255, 'a') + "\xC3\xA9";
    next = scanWord(accented.c_str(), word, 0);
    EXPECT_EQ(word, std::string(255, 'a'));
    std::wstring wide;
    scanWordW(next, wide, 0);
    EXPECT_EQ(wide, L"\u00E9");
}

TEST(QyXmlScanWord, WideWordsAreDecodedFromUtf8) {
    const char* text = "F\xC3\xA9vrier 1789";
    std::wstring word;
    const char* next = scanWordW(text, word, 0);
    EXPECT_EQ(word, L"F\u00E9vrier");
    // The position counts bytes, not characters: the seven letters take 8 bytes because é needs
    // two.
    EXPECT_EQ(next, text + 8);
    EXPECT_EQ(scanWordW(nullptr, word, 0), nullptr);
}

}  // namespace
