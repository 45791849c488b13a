/*
 * Checks the language layer bottom up: the registry that turns language codes into numeric ids,
 * the strings that hold one text per language, the dictionaries read from XML files, and the
 * application model that sets languages and home directory for all of them. Ids are handed out in
 * the order codes are first asked for, so the getLanguageId calls at the head of a test fix the
 * numbers it relies on. Dictionary tests write small files below a temporary home, point
 * application 0 at it and then load by language id. The registry, the dictionary repository, the
 * locale settings and the applications are shared by the whole process, so a test must not count
 * on what another one registered or loaded.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "kel/lang/kdict.h"
#include "kel/lang/klocale.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"
#include "support/tempdir.h"

namespace {

// Every test starts with no languages, no dictionaries and no application
// (support/teststate.h).
class Lang : public ::testing::Test {};

// Collects what is written to one of the core streams.
class Capture {
public:
    // The stream is borrowed and must outlive the capture. Lowering the threshold to DEBUG matters
    // as much as binding the buffer, since the stream may otherwise drop the messages a test looks
    // for.
    explicit Capture(QyOstream* stream) : stream(stream) {
        stream->bind(&text);
        stream->setThreshold(QyLevel::DEBUG);
    }
    // Unbinds while the buffer still exists, as members are destroyed only after this body. The
    // stream ends up disabled, not restored to its earlier state, so two captures of one stream
    // must not be nested: the end of the inner one would silence the outer.
    ~Capture() {
        stream->bind(nullptr);
        stream->disable();
    }
    // Gives a copy of what has arrived so far, so a test can read it while the capture is still
    // running.
    std::string str() const { return text.str(); }

private:
    QyOstream* stream;
    std::ostringstream text;
};

std::string fixture(const char* name) {
    return std::string(KEL_TEST_DATA) + "/" + name;
}

// The words go in as they are, so the caller passes complete elements, usually several word()
// results joined with +.
std::string dictionaryFile(const std::string& words) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dictionary>\n" + words + "</dictionary>\n";
}

// Nothing is escaped: a quote, an ampersand or a < in an argument would make the XML malformed.
std::string word(const std::string& key, const std::string& code, const std::string& text) {
    return "  <word label=\"" + key + "\" lg=\"" + code + "\" val=\"" + text + "\"/>\n";
}

}  // namespace

// Ids start at 1 and follow the first registration of a code; registering a code again returns its
// old id and updates its details.
TEST_F(Lang, RegistryNumbersCodesInOrder) {
    KelLanguageRegistry* registry = KelLanguageRegistry::getInstance();
    EXPECT_EQ(registry->registerLanguage("fr", "fra", "FR"), 1);
    EXPECT_EQ(registry->registerLanguage("en"), 2);
    // The empty ISO code leaves "fra" in place while the country changes from FR to BE; a
    // non-empty one, as in "fre" below, replaces it.
    EXPECT_EQ(registry->registerLanguage("fr", "", "BE"), 1);
    EXPECT_EQ(registry->getIsoCode(1), "fra");
    EXPECT_EQ(registry->getCountryCode(1), "BE");
    EXPECT_EQ(registry->registerLanguage("fr", "fre"), 1);
    EXPECT_EQ(registry->getIsoCode(1), "fre");
    // An empty code gives 0 and uses up no number, which is why "de" gets 3 next.
    EXPECT_EQ(registry->registerLanguage(""), 0);
    // Asking for the id of an unknown code registers it, with no ISO code.
    EXPECT_EQ(getLanguageId("de"), 3);
    EXPECT_EQ(registry->getIsoCode(3), "");
    EXPECT_EQ(getFrenchLanguageId(), 1);
    EXPECT_EQ(getEnglishLanguageId(), 2);
    EXPECT_EQ(getLanguageCode(3), "de");
    EXPECT_EQ(getLanguageCode(99), "default");
    EXPECT_EQ(getLanguageCode(KEL_UNDEFINED_LANGUAGE), "default");
    EXPECT_EQ(registry->getLanguages().size(), 3u);
    // With true as second argument "uk" answers with the id of "en"; with false it is a language
    // of its own and takes the next free number, 4 after fr, en and de.
    EXPECT_EQ(getLanguageId("uk", true), getLanguageId("en", false));
    const int uk = getLanguageId("uk", false);
    EXPECT_NE(uk, getLanguageId("en"));
    EXPECT_EQ(uk, 4);
}

// Until "fr" and "en" are registered their getters give two distinct placeholder ids. These must
// differ from the undefined id, which stands for the default language, and from every id the
// registry hands out here, or a German text could pass for a French one.
TEST_F(Lang, FrenchAndEnglishMatchNoLanguageBeforeTheyAreRegistered) {
    const int fr = getFrenchLanguageId();
    const int en = getEnglishLanguageId();
    EXPECT_NE(fr, KEL_UNDEFINED_LANGUAGE);
    EXPECT_NE(en, KEL_UNDEFINED_LANGUAGE);
    EXPECT_NE(fr, en);
    EXPECT_EQ(getLanguageCode(fr), "default");
    EXPECT_EQ(getLanguageCode(en), "default");
    const int de = getLanguageId("de");
    EXPECT_NE(de, fr);
    EXPECT_NE(de, en);
    // Compares with the placeholder taken before registration, so a freshly given id must not run
    // into it either.
    EXPECT_NE(getLanguageId("en"), fr);
}

// The second argument of getText asks for a strict answer: true gives the text of just that
// language or an empty one, false goes on to the default language and then to any text there is.
TEST_F(Lang, TextsFallBackToTheDefaultLanguageThenToAnyLanguage) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    const int de = getLanguageId("de");
    // The cases below only hold while English is the default, so a different start setting stops
    // the test here.
    ASSERT_EQ(KelApplication::instance(0)->getDefaultLanguage(), en);

    KelMLString onlyFrench;
    onlyFrench.setText(L"Février", "fr");
    EXPECT_EQ(onlyFrench.getText(de, false), L"Février");
    EXPECT_EQ(onlyFrench.getText(de, true), L"");
    EXPECT_EQ(onlyFrench.getText(KEL_UNDEFINED_LANGUAGE, false), L"Février");

    // With February added in English, a lenient request for German gets it before the French text:
    // the default language comes ahead of any other.
    KelMLString both(onlyFrench);
    both.setText(L"February", en);
    EXPECT_EQ(both.getText(de, false), L"February");
    EXPECT_EQ(both.getText(fr, false), L"Février");
    EXPECT_EQ(both.getText(KEL_UNDEFINED_LANGUAGE, true), L"February");
    // The English text went into the copy alone; the source still has its single French one.
    EXPECT_EQ(onlyFrench.getTexts().size(), 1u);

    const KelMLString empty;
    EXPECT_EQ(empty.getText(en, false), L"");
    EXPECT_EQ(empty.getText(KEL_UNDEFINED_LANGUAGE, false), L"");

    // Without a default-language text the smallest language id answers.
    KelMLString two;
    // German goes in first although French has the smaller id (2 against 3 in a fresh registry),
    // so an answer by order of insertion would show up as "Januar".
    two.setText(L"Januar", de);
    two.setText(L"janvier", fr);
    EXPECT_EQ(two.getText(KEL_UNDEFINED_LANGUAGE, false), fr < de ? L"janvier" : L"Januar");
    EXPECT_TRUE(two.hasText(de));
    EXPECT_FALSE(two.hasText(en));
    std::list<int> ids;
    two.getLanguageIds(ids);
    // The ids come out ascending, whatever the order in which the texts were set.
    EXPECT_EQ(ids, (std::list<int>{std::min(fr, de), std::max(fr, de)}));
    two.transformTexts([](const std::wstring& s) { return s + L"!"; });
    EXPECT_EQ(two.getText(de, true), L"Januar!");
    // Assigning a string to itself must not release its texts before they are taken over again.
    two = two;
    EXPECT_EQ(two.getText(fr, true), L"janvier!");
}

// Copies share their texts until one of them changes.
TEST_F(Lang, CopiesOfTextsChangeApart) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    KelMLString a;
    a.setText(L"Paris", fr);
    KelMLString b(a), c;
    c = a;
    // Each copy is changed in a different way, by replacing a text, adding a language and
    // transforming all texts, and every one of them has to detach from the texts of a first.
    b.setText(L"Parigi", fr);
    c.setText(L"Paris", en);
    c.transformTexts([](const std::wstring& s) { return s + L"?"; });
    EXPECT_EQ(a.getText(fr, true), L"Paris");
    EXPECT_FALSE(a.hasText(en));
    EXPECT_EQ(b.getText(fr, true), L"Parigi");
    EXPECT_EQ(c.getText(fr, true), L"Paris?");
    EXPECT_EQ(c.getText(en, true), L"Paris?");

    KelMLString moved(std::move(b));
    EXPECT_EQ(moved.getText(fr, true), L"Parigi");
    // b was moved from just before; assigning to it must make it fully usable again.
    b = moved;
    moved = std::move(c);
    EXPECT_EQ(moved.getTexts().size(), 2u);
    EXPECT_EQ(b.getText(fr, true), L"Parigi");

    // Empty texts share one set of texts, and stay apart when set.
    KelMLString e1, e2;
    // One empty text comes from a literal and one from a std::wstring, as both overloads have to
    // end in the same state. An empty text still counts as set, so hasText is true.
    e1.setText(L"", en);
    e2.setText(std::wstring(), en);
    EXPECT_TRUE(e1.hasText(en));
    EXPECT_EQ(e2.getTexts().size(), 1u);
    // If the shared set were changed in place, e2 would now read "note" in English, and e3 below
    // would start out with a French text it was never given.
    e1.setText(L"note", en);
    e2.setText(L"", fr);
    EXPECT_EQ(e1.getText(en, true), L"note");
    EXPECT_EQ(e2.getText(en, true), L"");
    EXPECT_TRUE(e2.hasText(fr));
    KelMLString e3;
    e3.setText(L"", en);
    EXPECT_EQ(e3.getTexts().size(), 1u);
    EXPECT_FALSE(e3.hasText(fr));
}

// getText hands out a view into the string's own texts: setting another
// language from it must not read the texts the change moves or frees.
TEST_F(Lang, TextsSetFromAViewOfTheirOwnTexts) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    const int de = getLanguageId("de");
    // The last, of megabytes, takes its storage another way.
    const std::wstring huge = std::wstring((1u << 20) + 5, L'n') + L"\u00e9";
    for (const wchar_t* text : {L"Ys", L"Lyon", L"Saint-Germain-des-Pr\u00e9s", huge.c_str()}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        KelMLString own;
        own.setText(text, fr);
        // The argument points into own's French text while the call makes room for an English
        // entry, so the characters have to be copied before the old storage is given up.
        own.setText(own.getText(fr, true), en);
        own.setText(own.getText(en, true), de);
        EXPECT_EQ(own.getText(en, true), text);
        EXPECT_EQ(own.getText(de, true), text);

        KelMLString shared;
        shared.setText(text, fr);
        {
            // While copy lives, the texts have two owners, so setting English must first detach
            // shared. The view still points into the old set, which then goes away with copy at
            // the end of the block; the checks after it would reveal any text still depending on
            // it.
            const KelMLString copy(shared);
            shared.setText(shared.getText(fr, true), en);
        }
        EXPECT_EQ(shared.getText(en, true), text);
        // Now shared is the only owner and the language already has a text, so this replaces an
        // entry in place from a view of its neighbour.
        shared.setText(shared.getText(en, true), fr);
        EXPECT_EQ(shared.getText(fr, true), text);
    }
}

// The threads only read source, but copying and dropping its copies changes the ownership of the
// shared texts from four threads at once. A lost update there could free the texts too early, and
// a setText that failed to detach would show a thread number instead of "shared".
TEST_F(Lang, SharedTextsCopiedAndChangedInThreads) {
    const int en = getLanguageId("en");
    KelMLString source;
    source.setText(L"shared", en);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&source, en, t] {
            for (int i = 0; i < 2000; ++i) {
                KelMLString copy(source);
                copy.setText(std::to_wstring(t), en);
                KelMLString again = source;
                EXPECT_EQ(again.getText(en, true), L"shared");
            }
        });
    // The threads hold source by reference, so they must end before it is read here and destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(source.getText(en, true), L"shared");
}

// Texts of every size around a pool slot (127 characters and the end
// mark), set in each of the ways, in so many languages that their array
// outgrows a slot; made in one thread, copied, changed and freed in others.
TEST_F(Lang, TextsOfEverySizeMadeChangedAndFreedInOtherThreads) {
    std::vector<int> languages;
    // The ids rise with the index, so filling from the last language to the first puts each new
    // entry ahead of the others.
    for (int i = 0; i < 20; ++i)
        languages.push_back(getLanguageId("l" + std::to_string(i)));
    const std::size_t lengths[] = {0, 1, 3, 4, 126, 127, 128, 129, 255, 256, 1000};
    // Every seventh character, from index 3 on, lies outside the 16-bit range; the others are
    // letters shifted by the seed. Seed 0 starts with a, b, c, the wide character, e, and seed 1
    // with b, c, d, the wide character, f, so texts of equal length still differ between
    // neighbouring languages.
    const auto textOf = [](std::size_t length, std::size_t seed) {
        std::wstring text;
        for (std::size_t i = 0; i < length; ++i)
            text += i % 7 == 3 ? L'\U0001F600' : static_cast<wchar_t>(L'a' + (i + seed) % 26);
        return text;
    };
    // An empty changed means that the first language should still hold its original text. The
    // ASSERT leaves only this lambda, not the test.
    const auto check = [&](const KelMLString& texts, std::size_t k, const std::wstring& changed) {
        ASSERT_EQ(texts.getTexts().size(), languages.size());
        for (std::size_t j = 0; j < languages.size(); ++j) {
            const std::wstring expected =
                j == 0 && !changed.empty() ? changed : textOf(lengths[k], j);
            EXPECT_EQ(std::wstring(texts.getText(languages[j], true)), expected) << k << " " << j;
        }
    };

    std::vector<KelMLString> made;
    std::thread maker([&] {
        for (std::size_t k = 0; k < std::size(lengths); ++k) {
            KelMLString texts;
            // From the last language to the first: each text goes in front.
            for (std::size_t j = languages.size(); j-- > 0;) {
                // A text of another size first, then the one kept.
                texts.setText(textOf(lengths[(k + j) % std::size(lengths)], j + 1), languages[j]);
                // Needs a name of its own: the view and the C string below point into it until
                // setText returns. The remainder of j by 3 picks the overload, so each length is
                // set through all three.
                const std::wstring text = textOf(lengths[k], j);
                if (j % 3 == 0)
                    texts.setText(std::wstring_view(text), languages[j]);
                else if (j % 3 == 1)
                    texts.setText(text.c_str(), languages[j]);
                else
                    texts.setText(KelText(text), languages[j]);
            }
            made.push_back(std::move(texts));
        }
    });
    // The join is what makes the vector filled by the thread readable here without a lock; the
    // same holds for the joins below.
    maker.join();
    for (std::size_t k = 0; k < made.size(); ++k)
        check(made[k], k, L"");

    std::vector<KelMLString> copies;
    std::thread changer([&] {
        for (std::size_t k = 0; k < made.size(); ++k) {
            KelMLString copy(made[k]);
            // One more character moves 126 to 127, which still fits a slot with its end mark, and
            // 127 to 128, which does not. For length 0 it gives "+", so check never receives an
            // empty changed for the copies.
            copy.setText(textOf(lengths[k], 0) + L"+", languages[0]);
            copies.push_back(std::move(copy));
        }
    });
    changer.join();
    // The originals end in a thread of their own, the copies in this one.
    std::thread freer([&] {
        // Confirms that the changes made to the copies did not reach the originals before those
        // are freed.
        for (std::size_t k = 0; k < made.size(); ++k)
            check(made[k], k, L"");
        made.clear();
    });
    freer.join();
    // The copies still shared the other nineteen texts with the originals, which are gone by now.
    for (std::size_t k = 0; k < copies.size(); ++k)
        check(copies[k], k, textOf(lengths[k], 0) + L"+");
}

// Names are themselves texts per language: the first id says which language is named, the second
// in which language the name is written.
TEST_F(Lang, LanguageNamesAndTheirStreamForm) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    KelLanguageRegistry* registry = KelLanguageRegistry::getInstance();
    registry->setLanguageName(fr, en, L"French");
    registry->setLanguageName(fr, fr, L"Français");
    registry->setLanguageName(en, en, L"English");
    // Id 0 is no language, so the name is dropped and getLanguageNames(0) stays empty.
    registry->setLanguageName(0, en, L"nobody");
    EXPECT_EQ(getLanguageName(fr, fr), L"Français");
    // No German name was given, so the English one answers; the strict request right after stays
    // empty.
    EXPECT_EQ(getLanguageName(fr, getLanguageId("de")), L"French");
    EXPECT_EQ(registry->getLanguageName(fr, getLanguageId("de"), true), L"");
    EXPECT_TRUE(registry->getLanguageNames(0).getTexts().empty());

    KelMLString text;
    text.setText(L"Straße", en);
    text.setText(L"Février", fr);
    Capture out(QYIO::out());
    *QYIO::out() << text;
    // One line per text, led by the language's name in English and written as UTF-8. The literal
    // is split because the e after \x9f would otherwise be read as part of the hexadecimal escape.
    EXPECT_EQ(out.str(),
              "[English: Stra\xc3\x9f"
              "e]\n[French: F\xc3\xa9vrier]\n");
}

TEST_F(Lang, DictionaryFileReading) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    KelDictionary dictionary("test");
    ASSERT_TRUE(dictionary.load(fixture("words.xml")));
    // Taken only after the load: German words are found even though nobody registered the language
    // beforehand.
    const int de = getLanguageId("de");
    EXPECT_EQ(dictionary.getWord("january", en), L"january");
    EXPECT_EQ(dictionary.getWord("january", fr), L"janvier");
    EXPECT_EQ(dictionary.getWord("january", de), L"Januar");
    // No language asks for the application's default one.
    EXPECT_EQ(dictionary.getWord("january", KEL_UNDEFINED_LANGUAGE), L"january");
    // A word without a language keeps only its names.
    EXPECT_EQ(dictionary.getWord("only-names", fr), L"seulement");
    // A single dictionary does not fall back to another language; that is the work of the
    // repository's lookup.
    EXPECT_EQ(dictionary.getWord("only-names", en), L"");
    EXPECT_EQ(dictionary.getWord("no-language", en), L"");
    EXPECT_EQ(dictionary.getWord("empty", en), L"");
    EXPECT_EQ(dictionary.getWord("twice", en), L"second");
    // Elements that are not children of their place are ignored.
    EXPECT_EQ(dictionary.getWord("nested", en), L"outer");
    EXPECT_EQ(dictionary.getWord("nested", fr), L"externe");
    EXPECT_EQ(dictionary.getWord("inner", en), L"");
    EXPECT_EQ(dictionary.getWord("in-other", en), L"");
    // The key is given in UTF-8 bytes while the word comes back as a wide text.
    EXPECT_EQ(dictionary.getWord("\xc3\x9f", en), L"Straße 東京");
    EXPECT_EQ(dictionary.getWord("missing", en), L"");
    EXPECT_EQ(dictionary.getName(), "test");

    // Another root element loads nothing but reads fine.
    EXPECT_TRUE(dictionary.load(fixture("notdict.xml")));
    // The words of the first file are gone too: a load starts from an empty dictionary.
    EXPECT_EQ(dictionary.size(), 0u);
}

// A failed load also drops the words held before it, so a caller cannot go on with stale ones by
// mistake.
TEST_F(Lang, BrokenOrMissingDictionaryFilesLeaveNoWords) {
    const int en = getLanguageId("en");
    KelDictionary dictionary;
    dictionary.addWord(en, "year", L"old");
    EXPECT_FALSE(dictionary.load(fixture("broken.xml")));
    EXPECT_EQ(dictionary.size(), 0u);
    {
        Capture out(QYIO::out());
        dictionary.addWord(en, "year", L"old");
        EXPECT_FALSE(dictionary.load(fixture("absent.xml")));
        EXPECT_NE(out.str().find("Cannot open dictionary: \"" + fixture("absent.xml") + "\""),
                  std::string::npos);
    }
    EXPECT_EQ(dictionary.size(), 0u);
    KelDictionary copy(dictionary);
    // The copy has words of its own; adding one leaves the source empty.
    copy.addWord(en, "year", L"new");
    EXPECT_EQ(dictionary.getWord("year", en), L"");
    EXPECT_EQ(copy.getWord("year", en), L"new");
}

// The repository's lookup tries the given language and then the default one, but only among
// dictionaries loaded by then. The French file lacks "year", "nd" and "rd" on purpose, so that
// these must come from the English one.
TEST_F(Lang, LookupFallsBackToTheDefaultLanguage) {
    TempDir home;
    home.write("config/en_dc.xml", dictionaryFile(word("year", "en", "year") +
                                                  word("st", "en", "st") + word("nd", "en", "nd") +
                                                  word("rd", "en", "rd") + word("th", "en", "th")));
    home.write("config/fr_dc.xml", dictionaryFile(word("day", "fr", "jour") +
                                                  word("st", "fr", "er") + word("th", "fr", "e")));
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    const int de = getLanguageId("de");
    KelApplication::instance(0)->setHomeDir(home.str());
    KelDictionaryRepository* words = KelDictionaryRepository::getInstance();
    ASSERT_TRUE(words->load(fr));
    // Without the default language's dictionary a missing word stays empty.
    EXPECT_EQ(words->lookup("day", fr), L"jour");
    EXPECT_EQ(words->lookup("year", fr), L"");
    ASSERT_TRUE(words->load(en));
    EXPECT_EQ(words->lookup("year", fr), L"year");
    EXPECT_EQ(words->lookup("year", KEL_UNDEFINED_LANGUAGE), L"year");
    // The fallback goes one way: a word that only French has is not offered for English.
    EXPECT_EQ(words->lookup("day", en), L"");
    // German has no dictionary loaded, and then not even the default language is asked.
    EXPECT_EQ(words->lookup("year", de), L"");
    EXPECT_EQ(words->getOrdinalSuffix(1, fr), L"er");
    // French has no "nd", so the English suffix answers. For 21 the French dictionary's "th"
    // entry, "e", is used and not its "er".
    EXPECT_EQ(words->getOrdinalSuffix(2, fr), L"nd");
    EXPECT_EQ(words->getOrdinalSuffix(3, en), L"rd");
    EXPECT_EQ(words->getOrdinalSuffix(4, en), L"th");
    EXPECT_EQ(words->getOrdinalSuffix(21, fr), L"e");
    EXPECT_EQ(words->getOrdinalSuffix(11, en), L"th");

    // Loading again replaces the words.
    home.write("config/fr_dc.xml", dictionaryFile(word("month", "fr", "mois")));
    ASSERT_TRUE(words->load(fr));
    EXPECT_EQ(words->lookup("month", fr), L"mois");
    // The new file has only "month": a second load replaces the words of that language and does
    // not merge them.
    EXPECT_EQ(words->lookup("day", fr), L"");
    words->unload(fr);
    EXPECT_EQ(words->lookup("month", fr), L"");
    words->clear();
    EXPECT_EQ(words->lookup("year", en), L"");
}

TEST_F(Lang, OnlyPlainLanguageCodesNameADictionaryFile) {
    TempDir home;
    KelApplication::instance(0)->setHomeDir(home.str());
    home.write("config/evil_dc.xml", dictionaryFile(word("year", "evil", "year")));
    // This file lies exactly where the code "../x/a" would lead from config, so the refusal below
    // comes from the check of the code and not from a missing file.
    home.write("x/a_dc.xml", dictionaryFile(word("year", "../x/a", "year")));
    KelDictionaryRepository* words = KelDictionaryRepository::getInstance();
    EXPECT_TRUE(words->load(getLanguageId("evil")));
    // Path separators, a space, 17 letters, letters outside ASCII and no code at all; the 16
    // characters of "zh_Hant_16chars_" below are still accepted.
    for (const std::string code :
         {"../x/a", "a/b", "x y", "abcdefghijklmnopq", "\xc3\xa9t\xc3\xa9", ""}) {
        Capture out(QYIO::out());
        const int id = getLanguageId(code);
        EXPECT_FALSE(words->load(id)) << code;
        EXPECT_EQ(words->lookup("year", id), L"") << code;
        // The empty code is refused as well, but no message is expected for it.
        if (!code.empty()) {
            EXPECT_NE(out.str().find("not a plain code"), std::string::npos) << code;
        }
    }
    EXPECT_TRUE(KelDictionaryRepository::isPlainLanguageCode("pt-BR"));
    EXPECT_TRUE(KelDictionaryRepository::isPlainLanguageCode("zh_Hant_16chars_"));
    EXPECT_EQ(KelDictionaryRepository::getDictionaryPath(getLanguageId("fr")),
              home.str() + "/config/fr_dc.xml");
    // A home directory with or without a closing slash gives the same path, and an empty one gives
    // a path relative to the working directory.
    KelApplication::instance(0)->setHomeDir(home.str() + "/");
    EXPECT_EQ(KelDictionaryRepository::getDictionaryPath(getLanguageId("fr")),
              home.str() + "/config/fr_dc.xml");
    KelApplication::instance(0)->setHomeDir("");
    EXPECT_EQ(KelDictionaryRepository::getDictionaryPath(getLanguageId("fr")), "config/fr_dc.xml");
    // An id nobody registered has the code "default", which then names the file.
    EXPECT_EQ(KelDictionaryRepository::getDictionaryPath(12345), "config/default_dc.xml");
}

TEST_F(Lang, ShippedDictionariesHoldEveryWordTheProgramLooksUp) {
    KelApplication::instance(0)->setHomeDir(KEL_DATA_HOME);
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    KelDictionaryRepository* words = KelDictionaryRepository::getInstance();
    ASSERT_TRUE(words->load(en));
    ASSERT_TRUE(words->load(fr));
    const char* keys[] = {"st",         "nd",         "rd",         "th",
                          "year",       "day",        "ar.",        "beg.",
                          "mid.",       "end.",       "bef.",       "aft.",
                          "death",      "from.",      "to.",        "gregorian-cal",
                          "julian-cal", "french-cal", "indian-cal", "january",
                          "february",   "march",      "april",      "may",
                          "june",       "july",       "august",     "september",
                          "october",    "november",   "december",   "monday",
                          "tuesday",    "wednesday",  "thursday",   "friday",
                          "saturday",   "sunday"};
    // Words of the tool tip and the window's labels.
    const char* shown[] = {"age", "read-only", "remote", "unloaded", "genealogical-view - "};
    std::vector<const char*> all(std::begin(keys), std::end(keys));
    all.insert(all.end(), std::begin(shown), std::end(shown));
    for (const char* key : all) {
        EXPECT_FALSE(KelDictionaryRepository::getInstance()->lookup(key, en).empty()) << key;
        // French is checked in a dictionary of its own, because the repository would answer a
        // missing French word with the English one and hide the gap.
        KelDictionary frOnly;
        ASSERT_TRUE(frOnly.load(KelDictionaryRepository::getDictionaryPath(fr)));
        EXPECT_FALSE(frOnly.getWord(key, fr).empty()) << key;
    }
    EXPECT_EQ(words->lookup("february", fr), L"février");
    EXPECT_EQ(words->getOrdinalSuffix(1, fr), L"er");
}

// Choosing the current language also loads its dictionary, so the home directory has to be set
// before it.
TEST_F(Lang, ApplicationRegistryAndLanguages) {
    KelApplication* app = KelApplication::instance(0);
    EXPECT_EQ(KelApplication::instance(0), app);
    EXPECT_NE(KelApplication::instance(1), app);
    EXPECT_EQ(app->getHomeDir(), "");

    TempDir home;
    home.write("config/fr_dc.xml", dictionaryFile(word("day", "fr", "jour")));
    app->setHomeDir(home.str());
    EXPECT_EQ(app->getHomeDir(), home.str());

    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    {
        Capture log(QYIO::log());
        app->setDefaultLanguage(en);
        const std::string line = log.str();
        // Compares only the end of the line, as something variable may stand before the message. A
        // log shorter than the expected text would make substr throw.
        EXPECT_EQ(line.substr(line.size() - std::string("SET DEFAULT LANGUAGE en\n").size()),
                  "SET DEFAULT LANGUAGE en\n");
    }
    EXPECT_EQ(app->getDefaultLanguage(), en);
    {
        Capture log(QYIO::log());
        app->setCurrentLanguage(fr);
        EXPECT_NE(log.str().find(": SET CURRENT LANGUAGE fr"), std::string::npos);
    }
    EXPECT_EQ(app->getCurrentLanguage(), fr);
    EXPECT_EQ(KelDictionaryRepository::getInstance()->lookup("day", fr), L"jour");
    // The undefined id selects the default language, and the French dictionary is unloaded with
    // the switch: "jour" is no longer found.
    app->setCurrentLanguage(KEL_UNDEFINED_LANGUAGE);
    EXPECT_EQ(app->getCurrentLanguage(), en);
    EXPECT_EQ(KelDictionaryRepository::getInstance()->lookup("day", fr), L"");
}

TEST_F(Lang, ANewApplicationStartsWithFrenchAndEnglish) {
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    KelApplication* app = KelApplication::instance(0);
    EXPECT_EQ(app->getCurrentLanguage(), fr);
    EXPECT_EQ(app->getDefaultLanguage(), en);
    // app dangles from here on; the next call to instance builds a new application.
    KelApplication::destroyAll();
    EXPECT_NE(KelApplication::instance(0), nullptr);
}

// Texts and words read the language setting; they must not build the
// application model (which would register French and English on the way).
TEST_F(Lang, TextsAndWordsLeaveTheApplicationUnmade) {
    const int de = getLanguageId("de");
    KelMLString text;
    text.setText(L"Januar", de);
    EXPECT_EQ(text.getText(), L"Januar");
    EXPECT_EQ(KelDictionaryRepository::getInstance()->lookup("day", KEL_UNDEFINED_LANGUAGE), L"");
    EXPECT_EQ(KelDictionaryRepository::getDictionaryPath(de), "config/de_dc.xml");
    // Had any call above built the model, "fr" would be registered and this would give "fr"
    // instead of "default".
    EXPECT_EQ(getLanguageCode(getFrenchLanguageId()), "default");
    EXPECT_EQ(getLanguageCode(getEnglishLanguageId()), "default");
}

// Application 0 passes its settings down to KelLocale, which the texts and dictionaries read
// without knowing the model.
TEST_F(Lang, TheApplicationSetsTheLanguagesAndHomeBelowIt) {
    KelApplication* app = KelApplication::instance(0);
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    const int de = getLanguageId("de");
    EXPECT_EQ(KelLocale::getCurrentLanguage(), fr);
    EXPECT_EQ(KelLocale::getDefaultLanguage(), en);
    EXPECT_EQ(KelLocale::getHomeDir(), "");

    app->setHomeDir("/home/z");
    app->setDefaultLanguage(de);
    // Follows the change of the default language, so the current language becomes German and not
    // English.
    app->setCurrentLanguage(KEL_UNDEFINED_LANGUAGE);
    EXPECT_EQ(KelLocale::getHomeDir(), "/home/z");
    EXPECT_EQ(KelLocale::getDefaultLanguage(), de);
    EXPECT_EQ(KelLocale::getCurrentLanguage(), de);
    EXPECT_EQ(KelDictionaryRepository::getDictionaryPath(de), "/home/z/config/de_dc.xml");

    // Another model does not speak for the application.
    KelApplication::instance(1)->setHomeDir("/elsewhere");
    // French differs from both the German set above and the English start value, so a value
    // leaking from application 1 would be seen.
    KelApplication::instance(1)->setDefaultLanguage(fr);
    EXPECT_EQ(KelLocale::getHomeDir(), "/home/z");
    EXPECT_EQ(KelLocale::getDefaultLanguage(), de);

    // Destroying the applications puts the settings back to their start values, while the ids in
    // the registry stay valid.
    KelApplication::destroyAll();
    EXPECT_EQ(KelLocale::getHomeDir(), "");
    EXPECT_EQ(KelLocale::getDefaultLanguage(), en);
}

// The undefined id is the default language wherever a language is given, so
// a text set under it is written and read back under the default's code.
TEST_F(Lang, TheUndefinedLanguageIsTheDefaultLanguage) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    KelLanguageRegistry* registry = KelLanguageRegistry::getInstance();
    registry->setLanguageName(en, en, L"English");
    // The name is filed under English, the default, so the strict request for an English name
    // further down finds it.
    registry->setLanguageName(fr, KEL_UNDEFINED_LANGUAGE, L"French");

    KelMLString viewSet;
    viewSet.setText(L"Straße", KEL_UNDEFINED_LANGUAGE);
    KelMLString movedIn;
    movedIn.setText(KelText(L"Straße"), KEL_UNDEFINED_LANGUAGE);
    KelMLString emptySet;
    emptySet.setText(L"", KEL_UNDEFINED_LANGUAGE);
    KelMLString english;
    english.setText(L"Straße", en);
    // The cases refer to the strings above instead of copying them, so those must outlive the
    // table.
    struct Case {
        const char* what;
        const KelMLString& text;
        std::wstring_view expected;
    } const cases[] = {
        {"set from a view", viewSet, L"Straße"},
        {"set by moving a text in", movedIn, L"Straße"},
        {"set empty", emptySet, L""},
        {"set in the default language", english, L"Straße"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.text.getTexts().size(), 1u);
        // The stored id is the real one of English; keeping the undefined id would lose the text's
        // language once the default changes.
        EXPECT_EQ(c.text.getTexts().front().first, en);
        EXPECT_EQ(getLanguageCode(c.text.getTexts().front().first), "en");
        EXPECT_TRUE(c.text.hasText(KEL_UNDEFINED_LANGUAGE));
        EXPECT_TRUE(c.text.hasText(en));
        EXPECT_FALSE(c.text.hasText(fr));
        EXPECT_EQ(c.text.getText(en, true), c.expected);
    }
    EXPECT_FALSE(KelMLString().hasText(KEL_UNDEFINED_LANGUAGE));

    EXPECT_EQ(getLanguageName(KEL_UNDEFINED_LANGUAGE, en), L"English");
    EXPECT_EQ(getLanguageName(KEL_UNDEFINED_LANGUAGE, KEL_UNDEFINED_LANGUAGE), L"English");
    EXPECT_EQ(registry->getLanguageName(fr, en, true), L"French");
    EXPECT_EQ(registry->getLanguages().count(getLanguageId("en")), 1u);
    // Using the undefined id has not added a language: just en and fr are registered.
    EXPECT_EQ(registry->getLanguages().size(), 2u);
}
