#pragma once

#include <map>
#include <string>

// The words of one dictionary file, per key and language.
class KelDictionary {
public:
    KelDictionary();
    explicit KelDictionary(const std::string& name);
    KelDictionary(const KelDictionary& other);
    KelDictionary& operator=(const KelDictionary& other);

    bool load(const std::string& file);
    void clear();
    void addWord(int language, const std::string& key, const std::wstring& text);
    const std::wstring& getWord(const std::string& key, int language) const;
    const std::string& getName() const { return name; }
    std::size_t size() const { return words.size(); }

private:
    std::string name;
    // The words by key, then by language: looked up in the exact language.
    std::map<std::string, std::map<int, std::wstring>> words;
};

// One dictionary per language, looked up with a fall-back to the default
// language of the application.
class KelDictionaryRepository {
public:
    static KelDictionaryRepository* getInstance();

    bool load(int language);
    void unload(int language);
    const std::wstring& lookup(const std::string& key, int language) const;
    const std::wstring& getOrdinalSuffix(int n, int language) const;
    void clear();

    static std::string getDictionaryPath(int language);
    static bool isPlainLanguageCode(const std::string& code);

private:
    KelDictionaryRepository() = default;

    std::map<int, KelDictionary> dictionaries;
    KelDictionary defaultDictionary;
};
