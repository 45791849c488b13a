#include "kel/lang/klocale.h"

#include <atomic>
#include <climits>
#include <mutex>

#include "kel/lang/kmlstr.h"

namespace {

// Texts are read from several threads at once, so the languages are atomic.
constexpr int kUnset = INT_MIN;
std::atomic<int> currentLanguage{kUnset};
std::atomic<int> defaultLanguage{kUnset};

std::mutex& homeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& home() {
    static std::string path;
    return path;
}

}  // namespace

int KelLocale::getCurrentLanguage() {
    const int language = currentLanguage.load(std::memory_order_acquire);
    return language == kUnset ? getFrenchLanguageId() : language;
}

int KelLocale::getDefaultLanguage() {
    const int language = defaultLanguage.load(std::memory_order_acquire);
    return language == kUnset ? getEnglishLanguageId() : language;
}

std::string KelLocale::getHomeDir() {
    std::lock_guard<std::mutex> lock(homeMutex());
    return home();
}

void KelLocale::set(int current, int defaultOne, const std::string& homeDir) {
    {
        std::lock_guard<std::mutex> lock(homeMutex());
        home() = homeDir;
    }
    currentLanguage.store(current, std::memory_order_release);
    defaultLanguage.store(defaultOne, std::memory_order_release);
}

void KelLocale::reset() {
    {
        std::lock_guard<std::mutex> lock(homeMutex());
        home().clear();
    }
    currentLanguage.store(kUnset, std::memory_order_release);
    defaultLanguage.store(kUnset, std::memory_order_release);
}
