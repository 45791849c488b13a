#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qycore/qypool.h"

class QyOstream;

// The language id that stands for the application's default language.
inline constexpr int KEL_UNDEFINED_LANGUAGE = -1;

// Ids of "fr" and "en" once registered; before that they match no language.
int getFrenchLanguageId();
int getEnglishLanguageId();

int getLanguageId(const std::string& code, bool ukIsEn = false);
std::string getLanguageCode(int language);
std::wstring getLanguageName(int language, int displayLanguage);

// One text of a multilingual string. Its characters come from the pool: a
// database holds a name or two and a comment for each of its objects, and
// opening a file would otherwise spend much of its time in the first touch
// of fresh heap pages.
using KelText = std::basic_string<wchar_t, std::char_traits<wchar_t>, QyPoolAllocator<wchar_t>>;

// A text in several languages, one wide string per language id.
class KelMLString {
public:
    // By ascending language id. An object has one or two texts: a sorted
    // array is a third of the size of a tree and is read in one go.
    using Texts = std::vector<std::pair<int, KelText>, QyPoolAllocator<std::pair<int, KelText>>>;

    KelMLString() = default;
    KelMLString(const KelMLString& other) noexcept;
    KelMLString(KelMLString&& other) noexcept : shared(other.shared) { other.shared = nullptr; }
    KelMLString& operator=(const KelMLString& other) noexcept;
    KelMLString& operator=(KelMLString&& other) noexcept;
    ~KelMLString() { release(); }

    void setText(std::wstring_view text, int language);
    void setText(const wchar_t* text, int language) { setText(std::wstring_view(text), language); }
    void setText(KelText&& text, int language);
    void setText(std::wstring_view text, const std::string& code);
    std::wstring_view getText(int language = KEL_UNDEFINED_LANGUAGE, bool exact = false) const;
    const Texts& getTexts() const { return shared ? shared->texts : noTexts(); }
    bool hasText(int language) const;
    void getLanguageIds(std::list<int>& ids) const;
    void transformTexts(const std::function<std::wstring(const std::wstring&)>& transform);

private:
    // The texts are shared between copies until one of them changes: a
    // relation carries the names of its target, every birth event the same
    // label, and a database holds millions of them.
    struct Shared {
        static void* operator new(std::size_t size) { return QyPool::allocate(size); }
        static void operator delete(void* pointer, std::size_t size) noexcept {
            QyPool::deallocate(pointer, size);
        }

        std::atomic<long> refs{1};
        Texts texts;
    };

    static const Texts& noTexts();
    void release() noexcept;
    // Shares the texts of an empty text in the language; false when this
    // string has texts or the text is not empty.
    bool shareEmpty(std::wstring_view text, int language);
    // The texts of this string alone, for a change.
    Texts& own();
    KelText& slot(int language);
    const KelText* find(int language) const;

    Shared* shared = nullptr;
};

QyOstream& operator<<(QyOstream& out, const KelMLString& text);

// The languages known to the process: code <-> id, ISO and country codes,
// and the name of each language in the other languages.
class KelLanguageRegistry {
public:
    static KelLanguageRegistry* getInstance();
    static void deleteInstance();

    int registerLanguage(const std::string& code, const std::string& isoCode = "",
                         const std::string& countryCode = "");
    int getLanguageId(const std::string& code);
    std::string getLanguageCode(int id) const;
    std::string getIsoCode(int id) const;
    std::string getCountryCode(int id) const;
    void setLanguageName(const int& language, const int& displayLanguage, const std::wstring& name);
    const KelMLString& getLanguageNames(int id) const;
    std::wstring_view getLanguageName(int language, int displayLanguage, bool exact = false) const;
    const std::map<int, std::string>& getLanguages() const { return codes; }

    int getFrenchId() const { return frenchId; }
    int getEnglishId() const { return englishId; }

private:
    KelLanguageRegistry() = default;

    // A file read beside the window registers the languages it meets while
    // the window looks them up.
    mutable std::recursive_mutex guard;
    std::map<int, std::string> codes;
    std::map<std::string, int> ids;
    std::map<int, std::string> isoCodes;
    std::map<int, std::string> countryCodes;
    std::map<int, KelMLString> names;
    int frenchId = -2;
    int englishId = -3;
};
